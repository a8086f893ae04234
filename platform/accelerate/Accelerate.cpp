#include "platform/accelerate/Accelerate.h"

#include <atomic>
#include <cmath>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QX_VECTOR_SSE 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#include <immintrin.h>
#define QX_VECTOR_AVX 1
#endif

void ippsAdd_32f(const float* a, int strideA, const float* b, int strideB, float* out, int strideOut,
                 int count)
{
    Platform::Vector::add(a, strideA, b, strideB, out, strideOut, count);
}

void vDSP_vdpsp(const double* in, int strideIn, float* out, int strideOut, int count)
{
    for (int i = 0; i < count; ++i)
        out[i * strideOut] = float(in[i * strideIn]);
}

// The mixing loops run every block on every sounding channel: where the processor has them they
// take 256-bit vectors, the same additions lane by lane (no fused multiply-add is enabled).
#ifdef QX_VECTOR_AVX
#define QX_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QX_WIDE_VECTORS
#endif

// The unit-stride forms are separate loops so that the compiler vectorises them without a
// stride check; the strided forms serve interleaved channels.
namespace Platform::Vector {

#ifdef QX_VECTOR_SSE
namespace {

__m128 magnitudes(__m128 x)
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}

// The largest of m and the lanes, which maxps kept free of NaN, by the scalar rule.
float largest(__m128 lanes, float m)
{
    alignas(16) float v[4];
    _mm_store_ps(v, lanes);
    for (float x : v)
        m = x > m ? x : m;
    return m;
}

} // namespace
#endif

#ifdef QX_VECTOR_AVX
namespace {

// Read from the processor model that libgcc fills in before any code of ours runs.
bool wide()
{
    return __builtin_cpu_supports("avx2");
}

// The largest magnitude of whole groups of 16 from in[i] on (i moves past them), maxed into m:
// the same comparisons as the narrower loops, whose order a maximum does not depend on.
__attribute__((target("avx2"))) float largestWide(const float* in, int count, int& i, float m)
{
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 m0 = _mm256_setzero_ps(), m1 = _mm256_setzero_ps();
    for (; i + 16 <= count; i += 16) {
        m0 = _mm256_max_ps(_mm256_andnot_ps(sign, _mm256_loadu_ps(in + i)), m0);
        m1 = _mm256_max_ps(_mm256_andnot_ps(sign, _mm256_loadu_ps(in + i + 8)), m1);
    }
    alignas(32) float v[8];
    _mm256_store_ps(v, _mm256_max_ps(m0, m1));
    for (float x : v)
        m = x > m ? x : m;
    return m;
}

// multiplyPair's vector loop on groups of 8 from i on.
__attribute__((target("avx2"))) void multiplyPairWide(const float* in, float a, float b, float* outA,
                                                      float* outB, int count, int& i, float& ma, float& mb)
{
    const __m256 zero = _mm256_setzero_ps(), ka = _mm256_set1_ps(a), kb = _mm256_set1_ps(b);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 m0 = zero, m1 = zero;
    for (; i + 8 <= count; i += 8) {
        const __m256 x = _mm256_loadu_ps(in + i);
        const __m256 xa = _mm256_mul_ps(x, ka), xb = _mm256_mul_ps(_mm256_add_ps(x, zero), kb);
        _mm256_storeu_ps(outA + i, xa);
        _mm256_storeu_ps(outB + i, xb);
        m0 = _mm256_max_ps(_mm256_andnot_ps(sign, xa), m0);
        m1 = _mm256_max_ps(_mm256_andnot_ps(sign, xb), m1);
    }
    alignas(32) float va[8], vb[8];
    _mm256_store_ps(va, m0);
    _mm256_store_ps(vb, m1);
    for (int k = 0; k < 8; ++k) {
        ma = va[k] > ma ? va[k] : ma;
        mb = vb[k] > mb ? vb[k] : mb;
    }
}

// clearNonFinite's vector loop on groups of 8 from i on.
__attribute__((target("avx2"))) float clearNonFiniteWide(float* data, float* copy, int count, int& i, float m)
{
    const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
    __m256 m0 = zero;
    for (; i + 8 <= count; i += 8) {
        __m256 x = _mm256_loadu_ps(data + i);
        x = _mm256_and_ps(x, _mm256_cmp_ps(_mm256_sub_ps(x, x), zero, _CMP_EQ_OQ));
        _mm256_storeu_ps(data + i, x);
        if (copy) _mm256_storeu_ps(copy + i, _mm256_add_ps(x, zero));
        m0 = _mm256_max_ps(_mm256_andnot_ps(sign, x), m0);
    }
    alignas(32) float v[8];
    _mm256_store_ps(v, m0);
    for (float x : v)
        m = x > m ? x : m;
    return m;
}

} // namespace
#endif

void clear(float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = 0.0f;
}

void clear(float* out, int strideOut, int count)
{
    for (int i = 0; i < count; ++i)
        out[i * strideOut] = 0.0f;
}

QX_WIDE_VECTORS void multiply(const float* in, float scalar, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = in[i] * scalar;
}

void multiplyShared(float* data, float scalar, int count)
{
    for (int i = 0; i < count; ++i) {
        std::atomic_ref<float> v(data[i]);
        v.store(v.load(std::memory_order_relaxed) * scalar, std::memory_order_relaxed);
    }
}

QX_WIDE_VECTORS void multiplyAdd(const float* in, float scalar, const float* add, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = in[i] * scalar + add[i];
}

void multiply(const float* in, int strideIn, float scalar, float* out, int strideOut, int count)
{
    for (int i = 0; i < count; ++i)
        out[i * strideOut] = in[i * strideIn] * scalar;
}

QX_WIDE_VECTORS void add(const float* a, const float* b, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = a[i] + b[i];
}

void add(const float* a, int strideA, const float* b, int strideB, float* out, int strideOut, int count)
{
    for (int i = 0; i < count; ++i)
        out[i * strideOut] = a[i * strideA] + b[i * strideB];
}

QX_WIDE_VECTORS void addScalar(const float* in, float scalar, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = in[i] + scalar;
}

void addScalar(const float* in, int strideIn, float scalar, float* out, int strideOut, int count)
{
    for (int i = 0; i < count; ++i)
        out[i * strideOut] = in[i * strideIn] + scalar;
}

float maxMagnitude(const float* in, int count)
{
    float m = 0.0f;
    int i = 0;
#ifdef QX_VECTOR_AVX
    if (count >= 16 && wide()) m = largestWide(in, count, i, m);
#endif
#ifdef QX_VECTOR_SSE
    // The compiler keeps this reduction scalar. maxps(a, b) is a > b ? a : b lane by lane, the
    // scalar rule below, so a NaN is passed over here just as there.
    if (count - i >= 8) {
        __m128 m0 = _mm_setzero_ps(), m1 = _mm_setzero_ps();
        for (; i + 8 <= count; i += 8) {
            m0 = _mm_max_ps(magnitudes(_mm_loadu_ps(in + i)), m0);
            m1 = _mm_max_ps(magnitudes(_mm_loadu_ps(in + i + 4)), m1);
        }
        m = largest(m1, largest(m0, m));
    }
#endif
    for (; i < count; ++i)
        m = std::fabs(in[i]) > m ? std::fabs(in[i]) : m;
    return m;
}

float multiplyMagnitude(const float* in, float scalar, float* out, int count)
{
    float m = 0.0f;
    int i = 0;
#ifdef QX_VECTOR_SSE
    // maxps passes over a NaN as maxMagnitude does.
    if (count >= 4) {
        const __m128 k = _mm_set1_ps(scalar);
        __m128 m0 = _mm_setzero_ps();
        for (; i + 4 <= count; i += 4) {
            const __m128 x = _mm_mul_ps(_mm_loadu_ps(in + i), k);
            _mm_storeu_ps(out + i, x);
            m0 = _mm_max_ps(magnitudes(x), m0);
        }
        m = largest(m0, m);
    }
#endif
    for (; i < count; ++i) {
        out[i] = in[i] * scalar;
        m = std::fabs(out[i]) > m ? std::fabs(out[i]) : m;
    }
    return m;
}

void multiplyPair(const float* in, float a, float b, float* outA, float* outB, int count, float peaks[2])
{
    float ma = 0.0f, mb = 0.0f;
    int i = 0;
#ifdef QX_VECTOR_AVX
    if (count >= 8 && wide()) multiplyPairWide(in, a, b, outA, outB, count, i, ma, mb);
#endif
#ifdef QX_VECTOR_SSE
    if (count - i >= 4) {
        const __m128 zero = _mm_setzero_ps(), ka = _mm_set1_ps(a), kb = _mm_set1_ps(b);
        __m128 m0 = zero, m1 = zero;
        for (; i + 4 <= count; i += 4) {
            const __m128 x = _mm_loadu_ps(in + i);
            const __m128 xa = _mm_mul_ps(x, ka), xb = _mm_mul_ps(_mm_add_ps(x, zero), kb);
            _mm_storeu_ps(outA + i, xa);
            _mm_storeu_ps(outB + i, xb);
            m0 = _mm_max_ps(magnitudes(xa), m0);
            m1 = _mm_max_ps(magnitudes(xb), m1);
        }
        ma = largest(m0, ma);
        mb = largest(m1, mb);
    }
#endif
    for (; i < count; ++i) {
        const float x = in[i];
        outA[i] = x * a;
        outB[i] = (x + 0.0f) * b;
        ma = std::fabs(outA[i]) > ma ? std::fabs(outA[i]) : ma;
        mb = std::fabs(outB[i]) > mb ? std::fabs(outB[i]) : mb;
    }
    peaks[0] = ma;
    peaks[1] = mb;
}

float clearNonFinite(float* data, float* copy, int count)
{
    float m = 0.0f;
    int i = 0;
#ifdef QX_VECTOR_AVX
    if (count >= 8 && wide()) m = clearNonFiniteWide(data, copy, count, i, m);
#endif
#ifdef QX_VECTOR_SSE
    // x - x is 0 for a finite sample and NaN for the others, whose lanes the mask clears.
    if (count - i >= 4) {
        const __m128 zero = _mm_setzero_ps();
        __m128 m0 = zero;
        for (; i + 4 <= count; i += 4) {
            __m128 x = _mm_loadu_ps(data + i);
            x = _mm_and_ps(x, _mm_cmpeq_ps(_mm_sub_ps(x, x), zero));
            _mm_storeu_ps(data + i, x);
            if (copy) _mm_storeu_ps(copy + i, _mm_add_ps(x, zero));
            m0 = _mm_max_ps(magnitudes(x), m0);
        }
        m = largest(m0, m);
    }
#endif
    for (; i < count; ++i) {
        if (!std::isfinite(data[i]))
            data[i] = 0.0f;
        else if (std::fabs(data[i]) > m)
            m = std::fabs(data[i]);
        if (copy) copy[i] = data[i] + 0.0f;
    }
    return m;
}

float maxMagnitude(const float* in, int strideIn, int count)
{
    float m = 0.0f;
    for (int i = 0; i < count; ++i)
        m = std::fabs(in[i * strideIn]) > m ? std::fabs(in[i * strideIn]) : m;
    return m;
}

} // namespace Platform::Vector
