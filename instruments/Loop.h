#pragma once
// A loop over a sample's frames or an envelope's nodes, with its `loop`/`sustain` element.
#include <cstdint>
#include <cstdio>

namespace Qx {

struct XMLTag;

// A fixed-point play position: whole frames and a fraction in units of 2^-32.
struct Phase
{
    uint32_t whole = 0;
    uint32_t fraction = 0;
};

struct Loop
{
    enum Type : uint32_t
    {
        Off = 0,
        Forward = 1,
        PingPong = 2,
        Reverse = 3,
    };

    uint32_t type = Off;
    uint32_t begin = 0; // frames for samples, node numbers for envelopes
    uint32_t end = 0;
    Phase beginPosition; // {begin, 0}, set by every load and copy
    Phase endPosition;   // {end, 0}

    Loop() = default;
    Loop(const Loop& other) { *this = other; }
    // Copies type, begin and end; the play positions are set from them.
    Loop& operator=(const Loop& other);
    bool operator==(const Loop& other) const
    {
        return type == other.type && begin == other.begin && end == other.end;
    }

    void clear() { *this = Loop(); }
    // Play positions from begin and end.
    void prepare();
    // Reads "type", "begin" and "end" (absent = 0) of a `loop` or `sustain` tag.
    void load(const XMLTag* tag);
    // Writes the empty element `loop` (or `sustain`) with type, begin and end.
    void save(FILE* file, bool sustain) const;
};

} // namespace Qx
