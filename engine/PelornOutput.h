#pragma once
// The output bus that the playback contexts mix every channel into once per block.
// render thread: no allocation, no waiting.
#include "dsp/Buffer.h"

#include <cstdint>

namespace Qx {

struct PelornOutput
{
    // Channels of the bus in use: 0, 1 or 2.
    int32_t channels = 2;
    // Frames of the current block.
    uint32_t frames = 0;
    // The bus's channel buffers, each holding at least offset + frames samples.
    float* bus[2] = {};

    // Adds `frames` samples of each channel from the pair (left first) into the bus, both
    // from `offset`. Counts outside the buffers are cut to fit.
    void add(const Buffer* pair, int frames, int offset);
};

} // namespace Qx
