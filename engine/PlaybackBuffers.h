#pragma once
// The mixing buffers shared by the playback contexts of an engine, with their meters, and the
// offline render state.
// render thread: no allocation, no waiting.
#include "dsp/Buffer.h"
#include "engine/PelornNotes.h"

#include <cstdint>

namespace Qx {

// The mixing buffers shared by all playback contexts of an engine: a stereo pair for each
// of the 65 mixing channels, their meters and the voices rendered per channel this block.
struct PlaybackBuffers
{
    static constexpr int kChannels = 65;

    PlaybackBuffers();

    Buffer* pair(int channel) { return &buffers[channel * 2]; }

    Buffer buffers[kChannels * 2];
    Level levels[kChannels];
    // Written by the mixing at the start of each block before anything reads them.
    int32_t voices[kChannels];
};

// The engine's scratch state for rendering one instrument note outside playback.
struct RenderState
{

    struct Format
    {
        int32_t frames = Buffer::kSamples;
        uint8_t bytes[4] = {2, 2, 2, 0};
    };

    RenderState();
    ~RenderState();
    RenderState(const RenderState&) = delete;
    RenderState& operator=(const RenderState&) = delete;

    // Leaves the note list holding one silent group; the argument is not used.
    void reset(int = 0);

    Notes notes;
    PlaybackBuffers* buffers;
    State* state;  // own state block, in place of the shared one
    State* state2; // second scratch block
    int32_t stateCount = 1;
    int32_t count = -1;
    Format format;
};

} // namespace Qx
