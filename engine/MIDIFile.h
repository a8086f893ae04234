#pragma once
// Helpers of the Standard MIDI File importer and writer: the effect columns that controllers get
// during an import, and the writer's tempo event.
#include <cstdint>
#include <cstdio>

namespace Qx {

// During an import: which effect column each controller's changes go to, in order of first use.
struct MIDIChannels
{
    static constexpr int kColumns = 10;

    struct Entry
    {
        int controller;
        int column;
    };

    // The column of a controller; a new controller takes the next column while fewer than ten
    // are assigned, else -1 (and it is not added).
    int getEffect(int controller);

    Entry entries[kColumns] = {};
    int count = 0;
};

// The writer's state: the time of the last written event (ticks) and the output file.
struct MIDIFile
{
    // A tempo meta event at `time`: the delta since the last event as a variable-length
    // quantity, then FF 51 03 and the microseconds per quarter note in three bytes.
    void tempo(double time, double bpm);
    // Seven bits a byte, most significant first, bit 7 set on all but the last.
    void writeVariable(uint32_t value);

    double last = 0.0;
    FILE* file = nullptr;
};

} // namespace Qx
