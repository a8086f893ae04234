#pragma once
// Small steps shared by the SoundFont and SFZ importers.
#include <algorithm>
#include <cmath>

#include "instruments/PelornSample.h"

namespace Qx {

// Adds 0.5 and truncates toward zero, limited to lo..hi (lo for a NaN).
inline int rounded(double x, int lo, int hi)
{
    if (!(x == x)) return lo;
    return int(std::clamp(std::trunc(x + 0.5), double(lo), double(hi)));
}

// A MIDI velocity bound on the key map's scale 0..64: halved, with 127 the full 64.
inline int halfVelocity(int v)
{
    return v == 127 ? 64 : v / 2;
}

// The first free slot of the 2000 at or after `from`; -1 when none is left.
inline int freeSlot(const PelornSample* samples, int from)
{
    for (int i = std::max(from, 0); i < 2000; i++)
        if (samples[i].isEmpty()) return i;
    return -1;
}

} // namespace Qx
