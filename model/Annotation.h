#pragma once
// Annotations laid over regions of a pattern, and the automation envelope of a track.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Types.h"
#include "model/Position.h"

namespace Qx {

struct XMLTag;
class CMemoryFile;
class Channel;

// A change mark that consumers of derived state read and reset.
class Data
{
public:
    virtual ~Data() = default;
    virtual void setChanged(int value) { changed = value; }
    virtual int hasChanged() const { return changed; }

    std::int32_t changed = 0;
};

class Annotation
{
public:
    Annotation();
    virtual ~Annotation() = default;
    // False when a corner's number does not fit 16 bits: the reader drops such an annotation.
    virtual bool load(XMLTag* tag);
    virtual void save(FILE* file) const;

    // Widens the annotation to whole channel groups of the 64 records; true when a corner moved.
    bool check(const Channel* channels);
    bool contains(int channel, int row) const;

    Position start;
    Position end;
    std::string text;
    ColourRGB colour;
    double value;
};

// Sorting order of annotations: by start, then end.
bool operator<(const Annotation& a, const Annotation& b);

class Annotations : public Data, public std::vector<Annotation>
{
public:
    // Replaces the annotation that starts at a's start or whose region holds it, else appends.
    void add(const Annotation& a);
    iterator find(const Position& p);
    Annotation* get(const Position& p);
    // First annotation whose region meets the rectangle a..b.
    const Annotation* between(const Position& a, const Position& b) const;
    // The annotation that starts exactly at p's channel and row.
    Annotation* at(const Position& p);
    const Annotation* at(const Position& p) const;
    // Exact text first, then ignoring case.
    Annotation* get(const char* text);
    void insertTrack(int channel);
    void deleteTrack(int channel);

private:
    void sortAnnotations();
    void place(std::size_t changed);
    std::ptrdiff_t search(const Position& p) const;
};

struct EnvelopePoint
{
    std::uint8_t time = 0;
    std::uint8_t value = 0;
    std::int32_t curve = 0; // shape of the segment that follows; 0 = straight

    // "time" and "value" are required.
    bool load(XMLTag& tag);
};

class Envelope : public std::vector<EnvelopePoint>
{
public:
    using Point = EnvelopePoint;

    // Replaces the value of a point at the same time, else inserts the point in time order.
    void add(const Point& point);
    bool load(CMemoryFile& file, XMLTag* tag);
    void save(FILE* file) const;
};

} // namespace Qx
