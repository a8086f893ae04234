/*
 * Converts a wave's float channels to unsigned 16-bit ones. The vector path takes blocks of eight
 * and hands the rest to the scalar path, so both must round, limit and treat NaN alike.
 */
#include "instruments/Compact.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Qx {

namespace {

// Limits in floating point before converting: converting an out-of-range float to an integer is
// undefined.
inline uint16_t toShort(float x)
{
    float y = x * 32767.0f + 32768.0f;
    // NaN would pass through the limits below, as its comparisons are false. Otherwise 0 gives
    // 32768, 1 gives 65535 and -1 gives 1.
    if (std::isnan(y)) return 32768;
    y = y < 0.0f ? 0.0f : y > 65535.0f ? 65535.0f : y;
    return uint16_t(int32_t(y));
}

} // namespace

void compactScalar(const float* in, uint16_t* out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        out[i] = toShort(in[i]);
}

void compactVector(const float* in, uint16_t* out, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32767.0f);
    const __m128 middle = _mm_set1_ps(32768.0f);
    const __m128 top = _mm_set1_ps(65535.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128i bias = _mm_set1_epi32(32768);
    auto four = [&](const float* p) {
        __m128 y = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p), scale), middle);
        const __m128 ordered = _mm_cmpord_ps(y, y);
        // Lanes holding NaN take the middle value here, before the limits.
        y = _mm_or_ps(_mm_and_ps(ordered, y), _mm_andnot_ps(ordered, middle));
        y = _mm_min_ps(_mm_max_ps(y, zero), top);
        // Shifted into the signed 16-bit range so that the signed pack keeps every value.
        return _mm_sub_epi32(_mm_cvttps_epi32(y), bias);
    };
    for (; i + 8 <= n; i += 8) {
        const __m128i packed = _mm_packs_epi32(four(in + i), four(in + i + 4));
        // Flipping the top bit undoes the bias: 65535 was packed as 32767 and becomes 65535 again.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(packed, _mm_set1_epi16(-32768)));
    }
#endif
    // With n = 19 this converts the last 3; without SSE2 it converts them all.
    compactScalar(in + i, out + i, n - i);
}

bool compact(PelornWave& wave)
{
    uint16_t* shorts[2] = {};
    for (int c = 0; c < 2; c++) {
        if (!wave.data[c]) continue;
        // Both channels are converted before any float is freed, so a failed second allocation
        // leaves the wave as it was.
        shorts[c] = PelornWave::allocShorts(wave.frames);
        if (!shorts[c]) {
            for (uint16_t*& p : shorts)
                PelornWave::freeBuffer(p);
            return false;
        }
        compactVector(wave.data[c], shorts[c], wave.frames);
    }
    for (int c = 0; c < 2; c++) {
        if (!wave.data[c]) continue;
        PelornWave::freeBuffer(wave.data[c]);
        PelornWave::freeBuffer(wave.data16[c]);
        wave.data16[c] = shorts[c];
    }
    return true;
}

} // namespace Qx
