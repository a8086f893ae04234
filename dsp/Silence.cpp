#include "dsp/Silence.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace Qx::Silence {

// Asked of every sounding channel's buffers every block: 256-bit vectors where there are some.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
bool isZero(const float* x, int n)
{
    // Branch-free within a run so that it vectorises, with a look between runs so that sound
    // ends the walk early; NaN compares unequal and wakes the caller.
    constexpr int kRun = 64;
    for (int at = 0; at < n; at += kRun) {
        const int end = n - at < kRun ? n : at + kRun;
        int nonZero = 0;
        for (int i = at; i < end; ++i)
            nonZero |= x[i] != 0.0f;
        if (nonZero) return false;
    }
    return true;
}

float peak(const float* x, int n)
{
    float p = 0.0f;
    bool nan = false;
    for (int i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        p = a > p ? a : p;
        nan |= a != a;
    }
    return nan ? NAN : p;
}

#if defined(__SSE__) || defined(__x86_64__)
namespace {
constexpr unsigned kFlushBits = 0x8040; // flush-to-zero (15), denormals-are-zero (6)
}
ScopedNoDenormals::ScopedNoDenormals() : saved(_mm_getcsr())
{
    _mm_setcsr(unsigned(saved) | kFlushBits);
}
ScopedNoDenormals::~ScopedNoDenormals()
{
    // The exception flags raised meanwhile are kept; only the two mode bits go back.
    _mm_setcsr((_mm_getcsr() & ~kFlushBits) | (unsigned(saved) & kFlushBits));
}
#elif defined(__aarch64__)
namespace {
constexpr unsigned long kFlushBit = 1ul << 24; // FPCR.FZ
unsigned long readControl()
{
    unsigned long v;
    asm volatile("mrs %0, fpcr" : "=r"(v));
    return v;
}
void writeControl(unsigned long v)
{
    asm volatile("msr fpcr, %0" : : "r"(v));
}
} // namespace
ScopedNoDenormals::ScopedNoDenormals() : saved(readControl())
{
    writeControl(saved | kFlushBit);
}
ScopedNoDenormals::~ScopedNoDenormals()
{
    writeControl(saved);
}
#else
ScopedNoDenormals::ScopedNoDenormals() : saved(0) {}
ScopedNoDenormals::~ScopedNoDenormals() = default;
#endif

} // namespace Qx::Silence
