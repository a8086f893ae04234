#pragma once
// The output bus that the playback contexts mix every channel into once per block.
// render thread: no allocation, no waiting.
#include "base/ZeroPages.h"
#include "dsp/Buffer.h"

#include <cmath>
#include <cstdint>

namespace Qx {

struct PelornOutput
{
    // The bus's two channels, left as the storage gives them: the owners are made on zero pages,
    // which keeps the frames past the blocks a render uses off the resident set unread. Elsewhere
    // value-initialise (`PelornOutput out{};`) for zeros.
    float bus[2][Buffer::kSamples];
    // Frames of the current block.
    uint32_t frames = 0;
    // Channels of the bus in use: 0, 1 or 2.
    int32_t channels = 2;
    // Set once a block (or an offline tick) has been mixed into the bus.
    bool ready = false;
    // Peak magnitude of each channel over the last block.
    float peak[2] = {};
    // A gain that moves 1 % of the way to its target once a block.
    struct Smoother
    {
        float target = 1.0f;
        float current = 1.0f;
        // A target that is not finite is passed over.
        float step()
        {
            if (std::isfinite(target)) current += (target - current) * 0.01f;
            return current;
        }
    };
    // The song's master level, then its master gain.
    Smoother level, gain;

    // Starts a block of `frames` (cut to the bus): those frames of each channel are zeroed and the
    // ready flag is cleared.
    void clear(int frames);
    // Adds `frames` samples of each channel from the pair (left first) into the bus, both
    // from `offset`. Counts outside the buffers are cut to fit.
    void add(const Buffer* pair, int frames, int offset);
};

} // namespace Qx
