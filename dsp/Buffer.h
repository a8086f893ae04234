#pragma once
// Float channel buffers, their meters, views of consecutive buffers and the sample
// interpolation kernels.
// render thread: no allocation, no waiting.

#include "base/ZeroPages.h"
#include "platform/accelerate/Accelerate.h"

#include <cmath>
#include <cstdint>

namespace Qx {

// One channel of 16384 samples followed by a guard value. No virtual members: a buffer on fresh
// zero pages stays wholly unwritten until it is used (a table pointer would make one page of
// every buffer resident).
class Buffer
{
public:
    static constexpr int kSamples = 16384;
    static constexpr int kSize = kSamples + 1;

    // Leaves the samples as the storage gives them, neither read nor written: the owners are made
    // on zero pages, where the samples past the blocks a render uses never become resident.
    // Elsewhere value-initialise (`Buffer()`, `new Buffer[n]()`) for zeros.
    Buffer() = default;
    Buffer(const Buffer&) = default;
    Buffer& operator=(const Buffer&) = default;
    // All samples and the guard; pages that are zero already stay unwritten.
    void clear();
    // The first count samples.
    void clear(int count);
    // count samples from start; clamped so that nothing past the guard is written.
    void clear(int count, int start);

    float& operator[](int i) { return data[i]; }
    float operator[](int i) const { return data[i]; }

    float data[kSize];
};

// A buffer of N samples and a guard value.
template <int N> class BufferT
{
public:
    static constexpr int kSamples = N;

    // Left as the storage gives it, as for Buffer.
    BufferT() = default;
    BufferT(const BufferT&) = default;
    BufferT& operator=(const BufferT&) = default;
    // Pages still zero are left unwritten: a string that never sounds keeps its work buffer
    // off the resident set.
    void clear() { ZeroPages::clear(data, sizeof data); }

    float data[N + 1];
};

// Channel meter: peaks and the number of channels metered (at most 2).
struct Level
{
    float left = 0.0f;
    float right = 0.0f;
    int32_t channels = 0;
};

// A meter's fall in a block without a louder peak: by 10 %, and to 0 once below 0.0001.
inline float decayPeak(float peak)
{
    return peak < 0.0001f ? 0.0f : peak * 0.9f;
}

// A meter after a block whose peak is `peak`: the peak when at least as loud, else the fall. An
// equal peak holds, so a steady tone shows a steady meter.
inline float followPeak(float meter, float peak)
{
    return peak >= meter ? peak : decayPeak(meter);
}

// The largest magnitude of n samples after the non-finite ones were set to 0, so that one bad
// sample cannot poison a peak limit that only grows.
inline float finitePeak(float* data, int n)
{
    return Platform::Vector::clearNonFinite(data, nullptr, n);
}

// A view of consecutive channel buffers: a send bus, or one channel's pair while mixing.
struct Buffers
{
    // The channel pointers handed to a synth, each at the first frame it is to render. A synth
    // with more channels than the iterator holds renders only the held ones.
    struct Iterator
    {
        static constexpr int kChannels = 2;
        float* channels[kChannels] = {};
        int count = 0;

        float* operator[](int c) const { return channels[c]; }
        // The same channels `frames` further on.
        Iterator operator+(int frames) const
        {
            Iterator moved = *this;
            for (int c = 0; c < count; ++c)
                moved.channels[c] += frames;
            return moved;
        }
    };

    // Up to the first two channels of the view from a frame offset on.
    Iterator at(int offset) const
    {
        Iterator it;
        it.count = buffers ? int(channels < 2 ? channels : 2) : 0;
        for (int c = 0; c < it.count; ++c)
            it.channels[c] = buffers[c].data + offset;
        return it;
    }

    // For every channel of this set, adds `frames` samples of the source's same channel, both
    // from `offset`; counts past the buffers are cut to fit.
    void add(const Buffers& source, int offset, int frames);

    uint32_t frames = 0;
    uint32_t channels = 0;
    Buffer* buffers = nullptr;
};

// A gain that glides toward its target by 1 % of the distance per sample. The glide is kept as
// where it started, where it heads and the samples it has taken, and each of its gains is worked
// out from those alone, so a glide cut into blocks of any size gives the same gains to the bit.
template <class T> struct Smoothed
{
    T value = T();  // the gain of the latest sample
    T target = T(); // set by the owner; a new one starts a glide from `value`
    T from = T();
    T to = T();
    int32_t steps = -1; // samples into the glide; below 0 none is under way
    int32_t end = 0;    // the step it ends on, once worked out (until then at most `steps`)
};

// Below 2^-43 a sample or gain counts as silence.
inline bool negligible(float x)
{
    return x < 0x1p-43f && x > -0x1p-43f;
}

// Multiplies the samples by the smoothed gain: a moving gain by the glide's gain of each sample,
// a settled one with a single vector multiply. A glide ends on its target once its gain rounds to
// it (or after 4096 samples). A gain that falls into silence snaps to 0 and clears the rest of
// the samples. True when any sample stays audible.
bool applyGain(Smoothed<float>& gain, float* samples, int frames);
// The same for a pair of channels with a gain each, both in one pass: the same samples, gains
// and result as two applyGain calls.
bool applyGains(Smoothed<float>& left, Smoothed<float>& right, float* l, float* r, int frames);
// The pair from one channel: r becomes a copy of l (an add of 0), then both are scaled as
// applyGains scales them. Settled gains take one pass over l for both.
bool applyGainsFromMono(Smoothed<float>& left, Smoothed<float>& right, float* l, float* r, int frames);

namespace ram {

// Four-point, third-order Hermite through b (t = 0) and c (t = 1).
inline float hermite(float t, float a, float b, float c, float d)
{
    const float c1 = (c - a) * 0.5f;
    const float c3 = (d - a) * 0.5f + (b - c) * 1.5f;
    const float c2 = a + c1 - (b + c3);
    return ((c2 + c3 * t) * t + c1) * t + b;
}

// Interpolation input of N lanes: the fraction and four neighbouring samples per lane.
template <int N> struct samples
{
    float t[N];
    float a[N]; // before the current sample
    float b[N]; // current sample
    float c[N]; // next sample
    float d[N]; // the one after

    // Lane 0.
    void hermite1(float* out) const { out[0] = hermite(t[0], a[0], b[0], c[0], d[0]); }

    // All four lanes at once; out[k] holds lane 3 - k. Defined for four lanes only (below); left
    // unconstrained because some compilers cannot match a specialisation to a constrained member.
    void hermiteSSE(float* out) const;

    // The same without vector instructions, for targets that have none.
    void hermiteScalar(float* out) const requires(N == 4)
    {
        for (int k = 0; k < 4; ++k)
            out[k] = hermite(t[3 - k], a[3 - k], b[3 - k], c[3 - k], d[3 - k]);
    }
};

template <> void samples<4>::hermiteSSE(float* out) const;

} // namespace ram

} // namespace Qx
