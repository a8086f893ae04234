#include "engine/PelornOutput.h"

#include "engine/Global.h"
#include "platform/clock/Clock.h"

#include <algorithm>

namespace Qx {

void PelornOutput::add(const Buffer* pair, int frames, int offset)
{
    if (!pair || offset < 0 || offset >= Buffer::kSamples) return;
    const uint64_t start = Platform::Clock::nanoseconds();
    frames = std::min(frames, Buffer::kSamples - offset);
    const int k = std::clamp(int(channels), 0, 2);
    for (int c = 0; c < k; ++c) {
        float* out = bus[c];
        if (!out) continue;
        const float* in = pair[c].data + offset;
        out += offset;
        for (int i = 0; i < frames; ++i)
            out[i] += in[i];
    }
    if (_global) _global->profile.output.laps.add(double(Platform::Clock::nanoseconds() - start) * 1e-9);
}

} // namespace Qx
