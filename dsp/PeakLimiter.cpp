#include "dsp/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace Qx {

bool PeakLimiter::process(float* const* buffers, int channels, int frames, float peak, float rate)
{
    if (frames <= 0 || !buffers) return false;
    const float start = gain;
    // Recovery by e per 0.2 s: fast enough to be heard as the song, slow enough not to pump.
    const float recovery = rate > 0.0f ? std::exp(-float(frames) / (0.2f * rate)) : 0.0f;
    float end = 1.0f - (1.0f - start) * recovery;
    if (end > 0.999f) end = 1.0f; // within 0.01 dB: at rest
    if (std::isfinite(peak) && peak * end > kCeiling) end = kCeiling / peak;
    gain = end;
    if (start >= 1.0f && end >= 1.0f) return false;
    // Falling at once; rising gains stay below kCeiling / peak all the way.
    const float from = end <= start ? end : start;
    const float step = (end - from) / float(frames);
    for (int c = 0; c < channels; ++c) {
        float* x = buffers[c];
        if (!x) continue;
        for (int i = 0; i < frames; ++i)
            x[i] = std::clamp(x[i] * (from + step * float(i + 1)), -kCeiling, kCeiling);
    }
    return true;
}

} // namespace Qx
