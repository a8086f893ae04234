#pragma once
// The pattern images' store: for each of the 64 channels a level and a pitch history indexed
// by pattern row and tick within the row. The render thread records into it once per block
// through the engine's pointer, without a lock; the editor draws, clears and resamples it on
// the main thread meanwhile. Every value both threads touch is loaded and stored as a relaxed
// atomic (`load`/`store` below), so a drawn frame may mix two blocks but never races. The
// editor clears the engine's pointer under the song lock before the store goes.
#include <atomic>
#include <cstdint>
#include <memory>

namespace Qx {

class PelornPlayback;
class PelornPlaybacks;

class Imagery
{
public:
    static constexpr int kChannels = 64;
    static constexpr int kRows = 256;
    static constexpr int kTicks = 256;
    static constexpr int kValues = kRows * kTicks; // 256 rows at the largest resolution
    // The histories fade by this much in every 512 frames at 44.1 kHz, so that a trail lasts
    // as long whatever block size and rate the host plays at.
    static constexpr float kFade = 0.99f;
    static constexpr double kFadeFrames = 512.0;
    static constexpr double kFadeRate = 44100.0;

    // A playback position in image coordinates; -1 = none.
    struct Offset
    {
        std::int16_t row = -1;
        std::int16_t tick = -1;
    };

    // Relaxed atomic access to a value the other thread may touch at the same time.
    template <class T> static T load(const T& v)
    {
        return std::atomic_ref<T>(const_cast<T&>(v)).load(std::memory_order_relaxed);
    }
    template <class T> static void store(T& v, T x)
    {
        std::atomic_ref<T>(v).store(x, std::memory_order_relaxed);
    }

    struct ChannelImage
    {
        explicit ChannelImage(Imagery* store) : owner(store), owner2(store) { clear(); }
        // Both histories 0, no last position, last level 0, last pitch -1, cleared.
        void clear();
        // Rows 0..63 of the level history from resolution `from` to `to` ticks per row, by
        // linear interpolation; rows 64 and up keep their values.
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

    // The fade of one block of `frames` frames at `sampleRate`; kFade for a block of 512
    // frames at 44.1 kHz, and for a rate that is not set.
    static float fadeFor(int frames, double sampleRate);
    // Records one block of every playing context: context 0 when it exists, then each of
    // contexts 1..63 that exists and is not idle. Render thread: no allocation, no waiting.
    void update(const PelornPlaybacks& playbacks, float fade = kFade);
    // Records the position, level and pitch of every active channel of one playing context,
    // interpolating from the last recorded position, then fades every level history once by
    // `fade`. Render thread: no allocation, no waiting.
    void update(const PelornPlayback& playback, float fade = kFade);
    // Every channel image cleared; the position, mode and peak stay.
    void clearAll();
    // Position none and every channel image cleared.
    void clear();
    // A new number of ticks per row; the recorded level curves are stretched to it.
    void setResolution(int ticks);
    // The position last recorded, as the render thread left it.
    Offset getPosition() const { return Offset{load(position.row), load(position.tick)}; }

    std::uint8_t shape[256];
    std::int32_t resolution = 6;
    float peak = 0.0f;
    std::int32_t mode = 0;
    Offset position;
    Imagery* owner = this;
    std::unique_ptr<ChannelImage> channels[kChannels];
};

} // namespace Qx
