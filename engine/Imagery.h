#pragma once
// The pattern images' store: for each of the 64 channels a level and a pitch history indexed
// by pattern row and tick within the row. The render thread records into it once per block
// through the engine's pointer, without a lock; the editor reads it and resamples it on the
// main thread. The editor clears the engine's pointer under the song lock before the store goes.
#include <cstdint>
#include <memory>

namespace Qx {

class PelornPlayback;

class Imagery
{
public:
    static constexpr int kChannels = 64;
    static constexpr int kValues = 65536; // 256 rows at the largest resolution of 256 ticks

    // A playback position in image coordinates; -1 = none.
    struct Offset
    {
        std::int16_t row = -1;
        std::int16_t tick = -1;
    };

    struct ChannelImage
    {
        explicit ChannelImage(Imagery* store) : owner(store), owner2(store) { clear(); }
        // Both histories 0, no last position, cleared.
        void clear();
        // Rows 0..63 of the level history from resolution `from` to `to` ticks per row.
        void resample(int from, int to);

        Imagery* owner;
        float level[kValues];
        float pitch[kValues];
        std::uint8_t cleared = 1;
        float lastLevel = 0.0f;
        float lastPitch = -1.0f;
        std::int16_t lastRow = -1;
        std::int16_t lastTick = -1;
        Imagery* owner2;
    };

    Imagery();
    virtual ~Imagery() = default;
    Imagery(const Imagery&) = delete;
    Imagery& operator=(const Imagery&) = delete;

    // Records one block of a playing context. Render thread: no allocation, no waiting.
    virtual void update(const PelornPlayback&) {}
    // Every channel image cleared.
    void clearAll();
    // A new number of ticks per row; the recorded level curves are stretched to it.
    void setResolution(int ticks);

    std::uint8_t shape[256];
    std::int32_t resolution = 6;
    float peak = 0.0f;
    std::int32_t mode = 0;
    Offset position;
    Imagery* owner = this;
    std::unique_ptr<ChannelImage> channels[kChannels];
};

} // namespace Qx
