#pragma once
// Several samples packed into one combined sample file: the list of their frame ranges, its
// `samples` element, cutting the samples out again and building the combined file.
#include <cstdint>
#include <cstdio>
#include <map>

namespace Qx {

class CMemoryFile;
class PelornInstruments;
class PelornSample;
class PelornSampleFile;
struct XMLTag;

class PelornSampleFiles
{
public:
    struct Range
    {
        uint32_t end;    // exclusive
        uint32_t sample; // the sample's number, from 0
        bool operator==(const Range& o) const { return end == o.end && sample == o.sample; }
    };

    // The instrument (0-based, through the chain) whose set receives the samples.
    uint32_t index = 0;
    std::map<uint32_t, Range> ranges; // by start frame
    uint32_t total = 0;               // frames of the combined file

    // Appends the sample's frames at the end of the combined file.
    void add(const PelornSample& sample);
    // The `samples` element whose start tag is `tag`; false when the data end before its close
    // tag. Ranges without both bounds, or whose end is not above their start, are skipped.
    bool load(CMemoryFile& xml, const XMLTag& tag);
    // Cuts the ranges out of the combined file into the samples they name; ranges that run past
    // the file or name no sample of the target array are skipped.
    void loadSamples(const PelornSampleFile& combined, PelornInstruments& set) const;
    // Writes the element and stores the combined file, in the first sample's format, as FLAC under
    // the preferences folder as `name`. Samples of another format are reported and written anyway.
    // `samples` holds `count` samples, which the range numbers index.
    void save(int index, FILE* file, const char* name, const PelornSample* samples, int count) const;
};

} // namespace Qx
