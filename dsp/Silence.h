#pragma once
// Silence: the level below which a decaying state counts as gone (-120 dBFS), the flush that
// keeps feedback paths out of subnormal numbers on threads without flush-to-zero, and the scope
// that sets flush-to-zero for a render call and gives the caller's mode back.
// render thread: no allocation, no waiting.
#include <cmath>

namespace Qx::Silence {

// A state whose every value lies below this is settled: cleared, it changes nothing audible.
constexpr float kThreshold = 1e-6f;
// Values below this in a feedback path are flushed to 0 (far below any float's audible part,
// far above the subnormal range).
constexpr float kFlush = 1e-15f;

// Off, every channel, send and compressor runs each block as if it carried sound; tests compare
// the two.
inline bool skipping = true;

inline float flush(float x)
{
    return std::fabs(x) < kFlush ? 0.0f : x;
}

// Every one of n samples is exactly 0 (a NaN or infinity is not).
bool isZero(const float* x, int n);
// The largest magnitude among n samples, NaN when one is NaN.
float peak(const float* x, int n);

// Flush-to-zero and denormals-are-zero while it lives; the caller's mode after.
class ScopedNoDenormals
{
public:
    ScopedNoDenormals();
    ~ScopedNoDenormals();
    ScopedNoDenormals(const ScopedNoDenormals&) = delete;
    ScopedNoDenormals& operator=(const ScopedNoDenormals&) = delete;

private:
    unsigned long saved;
};

} // namespace Qx::Silence
