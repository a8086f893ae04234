#pragma once
// The map of an arpeggio: which pitch each written template pitch becomes.
// Render thread: no allocation, no waiting.
#include <algorithm>
#include <cstdint>

namespace Qx::Formula {

struct PitchMap
{
    static constexpr int kUnmapped = 120;

    int32_t map[120];

    PitchMap() { std::fill(map, map + 120, kUnmapped); }

    // The mapped value of the nearest octave-equivalent of a pitch (the lower octave first at
    // each distance), moved back by the octaves between them; kUnmapped when none is mapped.
    int match(int pitch) const
    {
        for (int k = 1; k <= 9; ++k)
            for (int other : {pitch - 12 * k, pitch + 12 * k}) {
                if (other < 0 || other > 119 || map[other] == kUnmapped) continue;
                return std::clamp(map[other] + (pitch - other), 0, 119);
            }
        return kUnmapped;
    }
};

} // namespace Qx::Formula
