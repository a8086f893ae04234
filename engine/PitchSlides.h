#pragma once
// Pitch slide factors from the shared tables, so that slides need no powers while rendering.
// render thread: no allocation, no waiting.
#include "engine/Global.h"

#include <algorithm>
#include <cmath>

namespace Qx {

// 2^(k/192) (a sixteenth of a semitone per step) for k clamped to -255..255.
inline float pitchSlide(int k)
{
    k = std::clamp(k, -255, 255);
    if (_global) return k >= 0 ? _global->up[k] : _global->down[-k];
    return float(std::exp2(k / 192.0));
}

// 2^(k/768) for k clamped to -15..15.
inline float finePitchSlide(int k)
{
    k = std::clamp(k, -15, 15);
    if (_global) return k >= 0 ? _global->fineUp[k] : _global->fineDown[-k];
    return float(std::exp2(k / 768.0));
}

} // namespace Qx
