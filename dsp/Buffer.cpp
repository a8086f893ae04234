#include "dsp/Buffer.h"

#include "platform/accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QX_HAVE_SSE 1
#endif

namespace Qx {

void Buffer::clear()
{
    std::memset(data, 0, sizeof(data));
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

bool applyGain(Smoothed<float>& gain, float* samples, int frames)
{
    if (frames <= 0) return false;
    const float d = gain.target - gain.value;
    if (!negligible(d)) {
        gain.value += d * 0.01f;
        if (negligible(gain.value)) {
            gain.value = gain.target = 0.0f;
            Platform::Vector::clear(samples, frames);
            return false;
        }
        bool audible = false;
        for (int i = 0; i < frames; ++i) {
            samples[i] *= gain.value;
            audible = audible || !negligible(samples[i]);
            if (i + 1 == frames) break;
            gain.value += (gain.target - gain.value) * 0.01f;
            if (negligible(gain.value)) {
                gain.value = gain.target = 0.0f;
                Platform::Vector::clear(samples + i + 1, frames - i - 1);
                break;
            }
        }
        return audible;
    }
    if (gain.target == 0.0f && std::fabs(gain.value) < 0x1p-44f) {
        gain.value = gain.target = 0.0f;
        Platform::Vector::clear(samples, frames);
        return false;
    }
    gain.value += d * 0.01f;
    Platform::Vector::multiply(samples, gain.value, samples, frames);
    return !negligible(Platform::Vector::maxMagnitude(samples, frames));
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
