#include "platform/accelerate/Accelerate.h"

#include <atomic>
#include <cmath>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QX_VECTOR_SSE 1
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

// The unit-stride forms are separate loops so that the compiler vectorises them without a
// stride check; the strided forms serve interleaved channels.
namespace Platform::Vector {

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

void multiply(const float* in, float scalar, float* out, int count)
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

void multiplyAdd(const float* in, float scalar, const float* add, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = in[i] * scalar + add[i];
}

void multiply(const float* in, int strideIn, float scalar, float* out, int strideOut, int count)
{
    for (int i = 0; i < count; ++i)
        out[i * strideOut] = in[i * strideIn] * scalar;
}

void add(const float* a, const float* b, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = a[i] + b[i];
}

void add(const float* a, int strideA, const float* b, int strideB, float* out, int strideOut, int count)
{
    for (int i = 0; i < count; ++i)
        out[i * strideOut] = a[i * strideA] + b[i * strideB];
}

void addScalar(const float* in, float scalar, float* out, int count)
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
#ifdef QX_VECTOR_SSE
    // The compiler keeps this reduction scalar. maxps(a, b) is a > b ? a : b lane by lane, the
    // scalar rule below, so a NaN is passed over here just as there.
    if (count >= 8) {
        const __m128 sign = _mm_set1_ps(-0.0f);
        __m128 m0 = _mm_setzero_ps(), m1 = _mm_setzero_ps();
        for (; i + 8 <= count; i += 8) {
            m0 = _mm_max_ps(_mm_andnot_ps(sign, _mm_loadu_ps(in + i)), m0);
            m1 = _mm_max_ps(_mm_andnot_ps(sign, _mm_loadu_ps(in + i + 4)), m1);
        }
        float lanes[8];
        _mm_storeu_ps(lanes, m0);
        _mm_storeu_ps(lanes + 4, m1);
        for (float lane : lanes)
            m = lane > m ? lane : m;
    }
#endif
    for (; i < count; ++i)
        m = std::fabs(in[i]) > m ? std::fabs(in[i]) : m;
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
