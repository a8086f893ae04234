#pragma once
// One instrument of a song or of the engine's library: name, two-character label, key map,
// four envelopes and the MIDI output settings. This holds the fields that the song model reads
// and writes; the instrument editor's settings come with the instrument element's own reader.
#include <cstdint>
#include <cstdio>
#include <string>

#include "model/PelornTrack.h"

namespace Qx {

class CMemoryFile;
class PelornSample;
struct XMLTag;
enum SAVE_MODE : int32_t;

// The key map: one key row per key 0..119 (pitch = the note played, instrument number = the
// sample number) and up to four velocity regions per key.
class PelornKeyMap
{
public:
    static constexpr int kKeys = 120;
    static constexpr int kRegions = 4;

    struct Region
    {
        uint8_t low = 0;
        uint8_t high = 0;
        int16_t sample = 0;
        bool isZero() const { return low == 0 && high == 0 && sample == 0; }
    };

    PelornKeyMap();

    // Every key plays its own note on `sample` (1-based, 0 = none); no velocity regions.
    void reset(int sample);
    // Sample number of a key's row (0 when the row holds none).
    int keySample(int key) const;
    void setKey(int key, int pitch, int sample);
    bool hasRegions() const;

    PelornTrack rows;
    Region regions[kKeys][kRegions];
};

class PelornInstrument
{
public:
    struct Envelope
    {
        struct Node
        {
            uint16_t tick = 0, value = 0, value2 = 0;
        };
        uint8_t enabled = 0;
        uint8_t carry = 0;
        int loopBegin = 0, loopEnd = 0, loopOn = 0;
        int sustainBegin = 0, sustainEnd = 0, sustainOn = 0;
        int count = 0;
        Node nodes[32];
        void clear() { *this = Envelope(); }
        bool isEmpty() const;
    };

    PelornInstrument();
    PelornInstrument(const PelornInstrument& other);
    // Copies everything but the index.
    PelornInstrument& operator=(const PelornInstrument& other);

    void clear();
    bool isEmpty() const;
    // The sample of this instrument whose name matches (or the lowest-numbered one when the
    // instrument itself bears the name); null when none.
    const PelornSample* findSample(const char* name, const PelornSample* samples, int count = 2000) const;
    // Reads one `instrument` element whose start tag is in `tag`, up to its end tag; false when
    // the file ended first.
    bool load(CMemoryFile& file, XMLTag* tag);
    void save(int slot, FILE* file, SAVE_MODE mode) const;

    bool isSingleSample() const { return label[0] == '$'; }
    // The sample that a cleared instrument's keys play: its own number counted from 1.
    long long defaultSample() const { return static_cast<long long>(index) + 1; }
    std::string trimmedName() const;
    void setName(const char* text); // cut or blank-padded to 25 characters

    int index;
    char name[26];
    std::string category;
    char label[3];
    uint32_t colour;
    uint8_t newNoteAction;
    uint8_t midiOut;
    std::string midiPortName;
    int midiPortIndex;
    int midiChannel;
    int midiProgram;
    PelornKeyMap keyMap;
    Envelope envelopes[4]; // volume, panning, pitch, filter
};

} // namespace Qx
