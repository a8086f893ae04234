#pragma once
// The global volume commands of the effect column, which move a song's global volume (its
// `globalVolume` and `globalRange`) as a tracker's do: "=" sets it to the parameter, a value
// above the song's range changing nothing; "~" slides it, x0 up and 0x down by the digit on
// every tick after a row's first, xF up and Fx down by the other digit once on the row's first
// tick; any other pair, and a parameter that is not two hex digits, does nothing.
#include "model/PelornRow.h"

#include <algorithm>

namespace Qx {

constexpr char kGlobalVolumeEffect = '=';
constexpr char kGlobalSlideEffect = '~';

// Where a row leaves the global volume: its value once the row's first tick has run, and what
// each later tick adds (the sum of the row's slides).
struct GlobalVolumeRow
{
    int value;
    int step = 0;
};

// One cell's command on the row's global volume.
inline void applyGlobalCommand(char type, const char* parameter, int range, GlobalVolumeRow& row)
{
    if (type != kGlobalVolumeEffect && type != kGlobalSlideEffect) return;
    const int hi = HexValues[uint8_t(parameter[0])], lo = HexValues[uint8_t(parameter[1])];
    if (hi < 0 || lo < 0) return;
    if (type == kGlobalVolumeEffect) {
        if (hi * 16 + lo <= range) row.value = hi * 16 + lo;
    } else if (lo == 15 && hi != 0) {
        row.value = std::min(row.value + hi, range);
    } else if (hi == 15 && lo != 0) {
        row.value = std::max(row.value - lo, 0);
    } else if (lo == 0) {
        row.step += hi;
    } else if (hi == 0) {
        row.step -= lo;
    }
}

// The global volume after `ticks` ticks of a step, within 0 to the range.
inline int slidGlobalVolume(int value, int step, int ticks, int range)
{
    return std::clamp(value + step * std::max(ticks, 0), 0, range);
}

} // namespace Qx
