#pragma once
// The host's transport record and the map of the bar segments it reported.
#include <cstdint>
#include <map>

namespace Qx {

struct Time
{
    // Position in quarter notes.
    using ppq = double;

    // One reported bar segment: tempo and signature in force from its start.
    struct Bar
    {
        int32_t bar = 0;
        double start = 0.0;
        double seconds = 0.0;
        int64_t samplePosition = 0;
        double tempo = 120.0;
        int32_t numerator = 4;
        int32_t denominator = 4;
    };

    // Bar segments by their start position, ascending; empty when created.
    class Map : public std::map<ppq, Bar>
    {
    };

    double samplePosition = 0.0;
    double sampleRate = 0.0;
    double nanoseconds = 0.0;
    double position = 0.0;
    double tempo = 0.0;
    double barStart = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    int32_t numerator = 0;
    int32_t denominator = 0;
    int32_t smpteOffset = 0;
    int32_t smpteFrameRate = 0;
    int32_t samplesToNextClock = 0;
    int32_t flags = 0;
    double seconds = 0.0;
    double derivedPosition = 0.0;
    int32_t bar = 0;
    int32_t beat = 0;
    double barStartWeight = 0.0;
};

} // namespace Qx
