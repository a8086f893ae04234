/*
 * Zeroes the output bus for a new block, then sums rendered pairs into it and records how long
 * each sum took.
 */
#include "engine/PelornOutput.h"

#include "engine/Global.h"
#include "platform/accelerate/Accelerate.h"
#include "platform/clock/Clock.h"

#include <algorithm>

namespace Qx {

void PelornOutput::clear(int count)
{
    count = std::clamp(count, 0, Buffer::kSamples);
    frames = uint32_t(count);
    // Both channels are zeroed whatever `channels` says.
    for (float* channel : bus)
        Platform::Vector::clear(channel, count);
    ready = false;
}

void PelornOutput::add(const Buffer* pair, int frames, int offset)
{
    if (!pair || offset < 0 || offset >= Buffer::kSamples) return;
    const uint64_t start = Platform::Clock::nanoseconds();
    // At offset kSamples - 10, a request for 64 frames adds 10.
    frames = std::min(frames, Buffer::kSamples - offset);
    // With 2 channels, `pair` must point at two adjacent buffers; with 1, only the left is read.
    const int k = std::clamp(int(channels), 0, 2);
    for (int c = 0; c < k; ++c) {
        float* out = bus[c] + offset;
        Platform::Vector::add(out, pair[c].data + offset, out, frames);
    }
    if (_global) _global->profile.output.laps.add(double(Platform::Clock::nanoseconds() - start) * 1e-9);
}

} // namespace Qx
