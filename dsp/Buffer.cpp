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
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#include <immintrin.h>
#define QX_HAVE_AVX 1
#endif

namespace Qx {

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

// The glide's length in samples: past it the rest of the distance is below 2^-59 of the start.
constexpr int kGlideSteps = 4096;
// Before this step (0.99^n above 1/2) a gain is reckoned from the start, after it from the
// target, so that the part of the distance it has gone is exact where it is small.
constexpr int kFromTarget = 69;

// For the steps of a glide: 0.99^n, the part of the distance left, and 1 - 0.99^n, the part
// gone; each rounded once from a double, so that a gain depends on its step alone.
struct GlidePowers
{
    float left[kGlideSteps + 1];
    float gone[kFromTarget];
    constexpr GlidePowers() : left(), gone()
    {
        const double factor = 1.0 - double(0.01f);
        double q = 1.0;
        for (int n = 0; n <= kGlideSteps; ++n) {
            left[n] = float(q);
            if (n < kFromTarget) gone[n] = float(1.0 - q);
            q *= factor;
        }
    }
};
constexpr GlidePowers kPowers;

// The glide's gain at step n.
inline float glideGain(const Smoothed<float>& gain, int n)
{
    if (n < kFromTarget) return gain.from + (gain.to - gain.from) * kPowers.gone[n];
    return gain.to + (gain.from - gain.to) * kPowers.left[n];
}

#ifdef QX_HAVE_AVX
// multiplyGlide's loop on groups of 16 from i on, where the processor has 256-bit vectors: the
// same multiplications and additions lane by lane (no fused multiply-add is enabled).
__attribute__((target("avx2"))) float multiplyGlideWide(float* samples, float base, float scale,
                                                        const float* parts, int count, int& i)
{
    const __m256 b = _mm256_set1_ps(base), k = _mm256_set1_ps(scale), sign = _mm256_set1_ps(-0.0f);
    __m256 m0 = _mm256_setzero_ps(), m1 = _mm256_setzero_ps();
    for (; i + 16 <= count; i += 16) {
        const __m256 g0 = _mm256_add_ps(b, _mm256_mul_ps(k, _mm256_loadu_ps(parts + i)));
        const __m256 g1 = _mm256_add_ps(b, _mm256_mul_ps(k, _mm256_loadu_ps(parts + i + 8)));
        const __m256 x0 = _mm256_mul_ps(_mm256_loadu_ps(samples + i), g0);
        const __m256 x1 = _mm256_mul_ps(_mm256_loadu_ps(samples + i + 8), g1);
        _mm256_storeu_ps(samples + i, x0);
        _mm256_storeu_ps(samples + i + 8, x1);
        m0 = _mm256_max_ps(_mm256_andnot_ps(sign, x0), m0);
        m1 = _mm256_max_ps(_mm256_andnot_ps(sign, x1), m1);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, _mm256_max_ps(m0, m1));
    float m = 0.0f;
    for (float x : lanes)
        m = x > m ? x : m;
    return m;
}
#endif

// out[i] = in[i] * (base + scale * parts[i]) as glideGain makes each gain, lane by lane the
// same operations as the scalar tail, so that the gains do not depend on where a block starts;
// gives the largest |out[i]|.
float multiplyGlide(float* samples, float base, float scale, const float* parts, int count)
{
    float m = 0.0f;
    int i = 0;
#ifdef QX_HAVE_AVX
    if (count >= 16 && __builtin_cpu_supports("avx2"))
        m = multiplyGlideWide(samples, base, scale, parts, count, i);
#endif
#ifdef QX_HAVE_SSE
    if (count - i >= 8) {
        const __m128 b = _mm_set1_ps(base), k = _mm_set1_ps(scale), sign = _mm_set1_ps(-0.0f);
        __m128 m0 = _mm_setzero_ps(), m1 = _mm_setzero_ps();
        for (; i + 8 <= count; i += 8) {
            const __m128 g0 = _mm_add_ps(b, _mm_mul_ps(k, _mm_loadu_ps(parts + i)));
            const __m128 g1 = _mm_add_ps(b, _mm_mul_ps(k, _mm_loadu_ps(parts + i + 4)));
            const __m128 x0 = _mm_mul_ps(_mm_loadu_ps(samples + i), g0);
            const __m128 x1 = _mm_mul_ps(_mm_loadu_ps(samples + i + 4), g1);
            _mm_storeu_ps(samples + i, x0);
            _mm_storeu_ps(samples + i + 4, x1);
            m0 = _mm_max_ps(_mm_andnot_ps(sign, x0), m0);
            m1 = _mm_max_ps(_mm_andnot_ps(sign, x1), m1);
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, _mm_max_ps(m0, m1));
        for (float x : lanes)
            m = x > m ? x : m;
    }
#endif
    for (; i < count; ++i) {
        samples[i] *= base + scale * parts[i];
        const float x = std::fabs(samples[i]);
        m = x > m ? x : m;
    }
    return m;
}

// Scales samples by the gains of steps first to first + count - 1, each as glideGain makes it.
float multiplySteps(const Smoothed<float>& gain, float* samples, int first, int count)
{
    const int early = std::clamp(kFromTarget - first, 0, count);
    float a = 0.0f;
    if (early > 0) a = multiplyGlide(samples, gain.from, gain.to - gain.from, kPowers.gone + first, early);
    const float b = multiplyGlide(samples + early, gain.to, gain.from - gain.to, kPowers.left + first + early,
                                  count - early);
    return std::max(a, b);
}

// Silence from here on: the gain, its target and its glide at 0.
void silence(Smoothed<float>& gain)
{
    gain = {0.0f, 0.0f, 0.0f, 0.0f, 0, 0};
}

// Starts a glide toward a new target from the latest gain; a distance too small to hear is
// covered at once. True when the gain is settled on a gain that is not silence; a gain settled
// on silence is set to 0.
bool settle(Smoothed<float>& gain)
{
    if (gain.steps < 0 || gain.target != gain.to) {
        gain.from = gain.value;
        gain.to = gain.target;
        gain.steps = 0;
        gain.end = 0;
    }
    if (negligible(gain.from - gain.to)) {
        gain.value = gain.from = gain.to;
        gain.steps = 0;
    }
    if (gain.from != gain.to) return false;
    if (!negligible(gain.to)) return true;
    silence(gain);
    return false;
}

// The first step after `steps` at which the glide is done: its gain reckoned from the target
// rounds to the target, or when the target is silence, it became silence. Those gains approach
// the target monotonically, so the steps are searched by halves.
int glideEnd(const Smoothed<float>& gain)
{
    const float to = gain.to, distance = gain.from - gain.to;
    const bool toSilence = negligible(to);
    auto done = [&](int n) {
        const float g = to + distance * kPowers.left[n];
        return toSilence ? negligible(g) : g == to;
    };
    int lo = gain.steps + 1, hi = kGlideSteps;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (done(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

} // namespace

bool applyGain(Smoothed<float>& gain, float* samples, int frames)
{
    if (frames <= 0) return false;
    if (settle(gain))
        return !negligible(Platform::Vector::multiplyMagnitude(samples, gain.value, samples, frames));
    if (gain.from == gain.to) { // settled on silence
        Platform::Vector::clear(samples, frames);
        return false;
    }
    // Sample i takes the gain of step steps + 1 + i.
    if (gain.end <= gain.steps) gain.end = glideEnd(gain);
    const int gliding = std::min(frames, gain.end - gain.steps - 1);
    float peak = multiplySteps(gain, samples, gain.steps + 1, gliding);
    if (gliding == frames) {
        gain.steps += frames;
        gain.value = glideGain(gain, gain.steps);
        return !negligible(peak);
    }
    const int rest = frames - gliding;
    if (negligible(gain.to)) {
        silence(gain);
        Platform::Vector::clear(samples + gliding, rest);
    } else {
        gain.value = gain.from = gain.to;
        gain.steps = 0;
        peak = std::max(peak, Platform::Vector::multiplyMagnitude(samples + gliding, gain.value,
                                                                  samples + gliding, rest));
    }
    return !negligible(peak);
}

bool applyGainsFromMono(Smoothed<float>& left, Smoothed<float>& right, float* l, float* r, int frames)
{
    if (frames > 0 && settle(left) && settle(right)) {
        float peaks[2];
        Platform::Vector::multiplyPair(l, left.value, right.value, l, r, frames, peaks);
        return !negligible(peaks[0]) || !negligible(peaks[1]);
    }
    Platform::Vector::addScalar(l, 0.0f, r, frames);
    return applyGains(left, right, l, r, frames);
}

bool applyGains(Smoothed<float>& left, Smoothed<float>& right, float* l, float* r, int frames)
{
    const bool a = applyGain(left, l, frames);
    const bool b = applyGain(right, r, frames);
    return a || b;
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
