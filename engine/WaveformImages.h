#pragma once
// The pattern screen's waveform images as the engine sees them: the screen registers its
// renderer with the engine, and every start of playback sends each channel's image back to be
// rendered again.
#include <cstdint>
#include <cstring>

namespace Qx {

struct WaveformImages
{
    static constexpr int kChannels = 64;
    static constexpr int kImageBytes = 524288;

    struct Channel
    {
        uint8_t data[kImageBytes];
        bool dirty = true; // render again
        int32_t first = -1;
        int32_t count = 0;
        float level = -1.0f;
    };

    // Every image empty and marked for rendering; progress back to its start.
    void restart()
    {
        for (Channel& c : channels) {
            std::memset(c.data, 0, sizeof c.data);
            c.dirty = true;
            c.first = -1;
            c.count = 0;
            c.level = -1.0f;
        }
        progress = -1;
        done = 0;
    }

    int32_t progress = -1;
    int32_t done = 0;
    Channel channels[kChannels];
};

} // namespace Qx
