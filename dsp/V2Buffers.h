#pragma once
// The synthesiser's block buffers, the constants that every unit derives from the sample rate,
// and the small numeric helpers they share.
// render thread: no allocation, no waiting.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace V2 {

// Added to signals at fixed points so that decaying states never become subnormal.
constexpr float kGuard = 3.8146973e-6f; // 2^-18
// Levels below this count as silence.
constexpr float kSilence = 0.00012207031f;     // 2^-13
constexpr float kVoiceSilence = 1.5848932e-5f; // -96 dBFS
constexpr int kMaxFrames = 16384;

// Stops the program with the condition's text, in the form the host's crash log expects.
[[noreturn]] void assertionFailed(const char* condition, const char* function);
#define V2_ASSERT(condition, function) ((condition) ? (void)0 : ::V2::assertionFailed(#condition, function))

// The value in [0, 1) whose mantissa is the top 23 bits of v.
inline float u(uint32_t v)
{
    const uint32_t bits = (v >> 9) | 0x3F800000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

// Float to integer conversions that saturate instead of overflowing; NaN gives 0.
inline int32_t toInt(double x)
{
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return int32_t(x);
}
inline uint32_t toU32(double x)
{
    if (!(x > 0.0)) return 0;
    if (x >= 4294967295.0) return UINT32_MAX;
    return uint32_t(x);
}
// The low 32 bits of trunc(x), for phases that wrap; NaN and huge values give 0.
inline uint32_t wrapU32(double x)
{
    if (!(std::fabs(x) < 9.0e15)) return 0;
    return uint32_t(uint64_t(int64_t(x)));
}

// A patch value as the units take it: NaN gives 0, everything else is held to 0..128.
inline float param(float x)
{
    if (!(x > 0.0f)) return 0.0f;
    return x < 128.0f ? x : 128.0f;
}

// A recursive state that has decayed to nothing becomes 0 before it turns subnormal.
inline void flush(float& state)
{
    if (std::fabs(state) < 1e-30f) state = 0.0f;
}

// sqrt for gains; 0 for arguments below the smallest normal float.
inline float gainRoot(float x)
{
    return x >= 1.17549435e-38f ? std::sqrt(x) : 0.0f;
}

// One-pole DC blocker y = x - x1 + c y1 over n samples `stride` apart, in place.
inline void blockDC(float* x, int n, int stride, float c, float& x1, float& y1)
{
    float px = x1, py = y1;
    for (int i = 0; i < n; ++i) {
        const float in = x[i * stride];
        py = in - px + c * py;
        px = in;
        x[i * stride] = py;
    }
    x1 = px;
    y1 = py;
    flush(y1);
}

// True when no sample of the block is NaN or infinite.
inline bool finiteBlock(const float* samples, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += samples[i] * 0.0f;
    return sum == 0.0f;
}

struct SampleFrame
{
    float l;
    float r;
};

// A block of up to kMaxFrames elements with its count. Users set the count to the block length
// before use; the block remembers how far it was ever written, so that a full clear touches
// only that much.
template <class Element> class Block
{
public:
    static constexpr int MaxSize() { return kMaxFrames; }

    // Zeroes the first n elements and makes n the count.
    void clear(int n)
    {
        setCount(n);
        std::memset(data, 0, sizeof(Element) * size_t(count));
    }
    void setCount(int n)
    {
        count = n < 0 ? 0 : n > kMaxFrames ? kMaxFrames : n;
        mark(count);
    }
    // Records that the first n elements are written, leaving the count alone.
    void mark(int n)
    {
        if (n > 0 && uint32_t(n) > written) written = uint32_t(n > kMaxFrames ? kMaxFrames : n);
    }
    // Every element back to 0, count MaxSize.
    void reset()
    {
        std::memset(data, 0, sizeof(Element) * written);
        written = 0;
        count = kMaxFrames;
    }
    Element& operator[](int i) { return data[i]; }
    const Element& operator[](int i) const { return data[i]; }

    Element data[kMaxFrames];
    int32_t count = 0;
    uint32_t written = 0; // elements written since the last full clear
};

// A mono buffer.
class AudioBuffer : public Block<float>
{
};

// Interleaved frames.
template <class Frame> class InterleavedBuffer : public Block<Frame>
{
public:
    // The samples, channel after channel within each frame.
    float* samples() { return &this->data[0].l; }
    const float* samples() const { return &this->data[0].l; }
};

using StereoBuffer = InterleavedBuffer<SampleFrame>;

// One per synthesiser: the rate constants and the shared work buffers, handed to every unit.
struct Instance
{
    // Constants for a sample rate. A rate of 0 or less, or one whose control frame would not
    // fit a buffer, is refused (false) and nothing changes.
    bool calcNewSampleRate(int rate);
    // Every shared buffer back to 0 with its count at the maximum.
    void clearBuffers();

    float sampleRate = 0.0f;
    float samplesPerMs = 0.0f;
    float baseIncrement = 0.0f; // phase increment per sample of a 130.81279 Hz tone
    float rateRatio = 0.0f;     // 44100 / rate
    float boostCos = 0.0f;      // of 2 pi 150 Hz / rate
    float boostSin = 0.0f;
    float dcCoefficient = 0.0f; // 1 - 126 / rate
    int32_t frameSize = 0;      // samples per control tick
    float frameReciprocal = 0.0f;

    AudioBuffer voiceBuffer;
    AudioBuffer voiceBuffer2;
    StereoBuffer levelBuffer; // detector output of whichever compressor runs
    StereoBuffer channelBuffer;
    AudioBuffer reverbBus;
    AudioBuffer delayBus;
    StereoBuffer mainMix;
    StereoBuffer auxA;
    StereoBuffer auxB;
    int32_t mode = 0; // 1: per-voice stereo mode; anything else: per-channel mode
};

} // namespace V2
