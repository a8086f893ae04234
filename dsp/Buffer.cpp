#include "dsp/Buffer.h"

#include "base/ZeroPages.h"

#include "platform/accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QX_HAVE_SSE 1
#endif

namespace Qx {

Buffer::Buffer() noexcept
{
    ZeroPages::clear(data, sizeof data);
}

void Buffer::clear()
{
    ZeroPages::clear(data, sizeof data);
}

void Buffer::clear(int count)
{
    clear(count, 0);
}

void Buffer::clear(int count, int start)
{
    if (count <= 0 || start < 0 || start >= kSize) return;
    count = std::min(count, kSize - start);
    std::memset(data + start, 0, sizeof(float) * static_cast<size_t>(count));
}

void Buffers::add(const Buffers& source, int offset, int count)
{
    if (!buffers || !source.buffers || offset < 0 || offset >= Buffer::kSamples) return;
    count = std::min(count, Buffer::kSamples - offset);
    if (count <= 0) return;
    const uint32_t n = std::min(channels, source.channels);
    for (uint32_t c = 0; c < n; ++c) {
        float* out = buffers[c].data + offset;
        Platform::Vector::add(out, source.buffers[c].data + offset, out, count);
    }
}

namespace {

// A moving gain stepped through its block sample by sample. Two of them step side by side, so
// that their chains of additions overlap.
class Glide
{
public:
    Glide(Smoothed<float>& gain, float* samples, int frames) : gain(gain), samples(samples), frames(frames) {}

    // Sample i of the glide; false once the block is done, the step is lost to rounding a few
    // ulps short of the target (the value then holds), or the value fell into silence.
    bool step(int i)
    {
        samples[i] *= gain.value;
        audible = audible || !negligible(samples[i]);
        if (i + 1 == frames) return false;
        const float next = gain.value + (gain.target - gain.value) * 0.01f;
        if (next == gain.value) {
            held = i + 1;
            return false;
        }
        gain.value = next;
        if (negligible(gain.value)) {
            gain.value = gain.target = 0.0f;
            Platform::Vector::clear(samples + i + 1, frames - i - 1);
            return false;
        }
        return true;
    }

    // After the last step: a held value scales the rest with one vector multiply.
    bool finish() const
    {
        if (held < 0) return audible;
        const int rest = frames - held;
        const float peak =
            Platform::Vector::multiplyMagnitude(samples + held, gain.value, samples + held, rest);
        return audible || !negligible(peak);
    }

private:
    Smoothed<float>& gain;
    float* samples;
    int frames;
    int held = -1;
    bool audible = false;
};

// A gain that start() would leave settled, scaling its block with one multiply: the value it
// scales with, which start() also stores.
bool settles(const Smoothed<float>& gain, float& value)
{
    const float d = gain.target - gain.value;
    if (!negligible(d) || (gain.target == 0.0f && std::fabs(gain.value) < 0x1p-44f)) return false;
    value = gain.value + d * 0.01f;
    return true;
}

// Everything but the steps of a moving gain. True when the gain moves: its first step is taken
// and the samples are left to a Glide; otherwise `audible` holds the result.
bool start(Smoothed<float>& gain, float* samples, int frames, bool& audible)
{
    audible = false;
    if (frames <= 0) return false;
    const float d = gain.target - gain.value;
    if (!negligible(d)) {
        gain.value += d * 0.01f;
        if (!negligible(gain.value)) return true;
        gain.value = gain.target = 0.0f;
        Platform::Vector::clear(samples, frames);
        return false;
    }
    if (gain.target == 0.0f && std::fabs(gain.value) < 0x1p-44f) {
        gain.value = gain.target = 0.0f;
        Platform::Vector::clear(samples, frames);
        return false;
    }
    gain.value += d * 0.01f;
    audible = !negligible(Platform::Vector::multiplyMagnitude(samples, gain.value, samples, frames));
    return false;
}

} // namespace

bool applyGain(Smoothed<float>& gain, float* samples, int frames)
{
    bool audible;
    if (!start(gain, samples, frames, audible)) return audible;
    Glide glide(gain, samples, frames);
    for (int i = 0; glide.step(i); ++i) {
    }
    return glide.finish();
}

bool applyGainsFromMono(Smoothed<float>& left, Smoothed<float>& right, float* l, float* r, int frames)
{
    float a = 0.0f, b = 0.0f;
    if (frames > 0 && settles(left, a) && settles(right, b)) {
        left.value = a;
        right.value = b;
        float peaks[2];
        Platform::Vector::multiplyPair(l, a, b, l, r, frames, peaks);
        return !negligible(peaks[0]) || !negligible(peaks[1]);
    }
    Platform::Vector::addScalar(l, 0.0f, r, frames);
    return applyGains(left, right, l, r, frames);
}

bool applyGains(Smoothed<float>& left, Smoothed<float>& right, float* l, float* r, int frames)
{
    bool audible[2];
    const bool moving[2] = {start(left, l, frames, audible[0]), start(right, r, frames, audible[1])};
    if (!moving[0] && !moving[1]) return audible[0] || audible[1];
    Glide a(left, l, frames), b(right, r, frames);
    bool onA = moving[0], onB = moving[1];
    int i = 0;
    for (; onA && onB; ++i) {
        onA = a.step(i);
        onB = b.step(i);
    }
    // The one still moving goes on alone.
    for (; onA; ++i)
        onA = a.step(i);
    for (; onB; ++i)
        onB = b.step(i);
    if (moving[0]) audible[0] = a.finish();
    if (moving[1]) audible[1] = b.finish();
    return audible[0] || audible[1];
}

namespace ram {

template <> void samples<4>::hermiteSSE(float* out) const
{
#ifdef QX_HAVE_SSE
    // Lanes are loaded high to low, so the stored result comes out reversed.
    const __m128 T = _mm_setr_ps(t[3], t[2], t[1], t[0]);
    const __m128 A = _mm_setr_ps(a[3], a[2], a[1], a[0]);
    const __m128 B = _mm_setr_ps(b[3], b[2], b[1], b[0]);
    const __m128 C = _mm_setr_ps(c[3], c[2], c[1], c[0]);
    const __m128 D = _mm_setr_ps(d[3], d[2], d[1], d[0]);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 c1 = _mm_mul_ps(_mm_sub_ps(C, A), half);
    const __m128 c3 =
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(D, A), half), _mm_mul_ps(_mm_sub_ps(B, C), _mm_set1_ps(1.5f)));
    const __m128 c2 = _mm_sub_ps(_mm_add_ps(A, c1), _mm_add_ps(B, c3));
    __m128 r = _mm_add_ps(c2, _mm_mul_ps(c3, T));
    r = _mm_add_ps(_mm_mul_ps(r, T), c1);
    r = _mm_add_ps(_mm_mul_ps(r, T), B);
    _mm_storeu_ps(out, r);
#else
    hermiteScalar(out);
#endif
}

} // namespace ram

} // namespace Qx
