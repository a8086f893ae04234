#pragma once
// Helpers of the Standard MIDI File importer and writer: the voices and effect columns of one
// track list during an import, and the writer's variable-length numbers and tempo event.
#include <cstdint>
#include <cmath>
#include <cstdio>

namespace Qx {

// During an import, the state of one track list: its voices (one pattern channel each) and which
// effect column each controller's changes go to, in order of first use.
struct MIDIChannels
{
    static constexpr int kColumns = 10;
    static constexpr int kVoices = 64;

    // Controller keys: the two pressures, then controller n as n + 2.
    static constexpr int kChannelPressure = 0;
    static constexpr int kPolyPressure = 1;
    static constexpr int controllerKey(int controller) { return controller + 2; }

    struct Voice
    {
        uint8_t sounding = 0;
        int8_t note = -1; // the last note it played; -1 never
    };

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
    Voice voices[kVoices] = {};
    int voiceCount = 0;
};

// `value` (below 2^28) as a variable-length quantity: seven bits a byte, most significant first,
// bit 7 set on all but the last. False when the stream reports a write error.
bool fputvari(FILE* file, uint32_t value);

// The writer's state: the time of the last written event (ticks) and the output file.
struct MIDIFile
{
    // A tempo meta event at `time`: the delta since the last event as a variable-length
    // quantity, then FF 51 03 and the microseconds per quarter note in three bytes.
    void tempo(double time, double bpm);
    // Seven bits a byte, most significant first, bit 7 set on all but the last.
    void writeVariable(uint32_t value);
    // The whole tick of a time: its fraction cut, where a time summed from subrows a hair
    // below a whole tick counts as that tick.
    static double wholeTick(double time) { return std::trunc(time + 1e-6); }

    double last = 0.0;
    FILE* file = nullptr;
};

} // namespace Qx
