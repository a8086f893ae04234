/*
 * Checks strided and contiguous float routines against plain scalar loops. The two shims get small
 * hand-worked arrays; the Platform::Vector routines get a table of lambdas, each paired with a
 * formula for one element, swept over counts, strides and start offsets. Outputs are filled
 * beforehand with a value no result can take, so a write into a stride gap or past the end shows
 * up. Later tests cover peak magnitude, scaling with a peak, and clearing of non-finite samples,
 * comparing bits where NaN or the sign of zero matters.
 */
#include "platform/accelerate/Accelerate.h"

#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

TEST(VectorShims, HonourStridesAndCounts)
{
    const float a[] = {1, 2, 3, 4, 5, 6};
    const float b[] = {10, 20, 30, 40, 50, 60};
    float out[6] = {-1, -1, -1, -1, -1, -1};
    // Each stride applies to its own array: the second result is a[2] + b[1] = 3 + 20 and lands in
    // out[3].
    ippsAdd_32f(a, 2, b, 1, out, 3, 2);
    EXPECT_EQ(out[0], 11.0f);
    EXPECT_EQ(out[3], 23.0f);
    for (int i : {1, 2, 4, 5})
        EXPECT_EQ(out[i], -1.0f);
    ippsAdd_32f(a, 1, b, 1, out, 1, 0);
    EXPECT_EQ(out[1], -1.0f);

    // The nines sit in the gaps, so ignoring the stride would put 9 in f[1]. The other values are
    // exact in float, which lets the checks use equality.
    const double in[] = {0.5, 9, 1.25, 9, 2.75};
    float f[4] = {-1, -1, -1, -1};
    vDSP_vdpsp(in, 2, f, 1, 3);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 1.25f);
    EXPECT_EQ(f[2], 2.75f);
    EXPECT_EQ(f[3], -1.0f);
    vDSP_vdpsp(in, 1, f, 1, 0);
    EXPECT_EQ(f[0], 0.5f);
}

namespace {
namespace V = Platform::Vector;

// One routine under test beside the plain loop it must equal; i is the element index.
struct Routine
{
    const char* name;
    // One stride serves inputs and output alike. The lambdas in the table capture nothing, which
    // is what lets them convert to plain function pointers.
    void (*run)(const float* a, const float* b, float* out, int stride, int count);
    float (*expected)(const float* a, const float* b, int i, int stride);
};

const Routine kRoutines[] = {
    {"clear",
     [](const float*, const float*, float* out, int s, int n) {
         // Stride 1 takes the contiguous overload and other strides the strided one, so each entry
         // exercises both forms.
         s == 1 ? V::clear(out, n) : V::clear(out, s, n);
     },
     [](const float*, const float*, int, int) { return 0.0f; }},
    {"multiply",
     [](const float* a, const float*, float* out, int s, int n) {
         s == 1 ? V::multiply(a, -1.5f, out, n) : V::multiply(a, s, -1.5f, out, s, n);
     },
     [](const float* a, const float*, int i, int s) { return a[i * s] * -1.5f; }},
    {"add",
     [](const float* a, const float* b, float* out, int s, int n) {
         s == 1 ? V::add(a, b, out, n) : V::add(a, s, b, s, out, s, n);
     },
     [](const float* a, const float* b, int i, int s) { return a[i * s] + b[i * s]; }},
    {"addScalar",
     [](const float* a, const float*, float* out, int s, int n) {
         s == 1 ? V::addScalar(a, 0.25f, out, n) : V::addScalar(a, s, 0.25f, out, s, n);
     },
     [](const float* a, const float*, int i, int s) { return a[i * s] + 0.25f; }},
    {"copy",
     [](const float* a, const float*, float* out, int s, int n) {
         // Adding zero acts as a copy. It turns -0 into +0, which the equality check accepts
         // because the two compare equal.
         s == 1 ? V::addScalar(a, 0.0f, out, n) : V::addScalar(a, s, 0.0f, out, s, n);
     },
     [](const float* a, const float*, int i, int s) { return a[i * s]; }},
};
} // namespace

TEST(Vector, EachRoutineEqualsThePlainLoop)
{
    // The longest run, 16384 elements at stride 2, spans 32768 floats; the 8 beyond it leave room
    // to look for overruns.
    const int kMax = 16384 * 2 + 8;
    std::vector<float> a(kMax), b(kMax), out(kMax);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int i = 0; i < kMax; ++i) {
        a[i] = value(random);
        b[i] = value(random);
    }
    // Inputs lie within 2 of zero, so no product or sum here comes near this value.
    const float kUntouched = 1234.5f;
    for (const Routine& r : kRoutines)
        for (int count : {0, 1, 7, 31, 16384})
            for (int stride : {1, 2})
                for (int start : {0, 1}) { // aligned and unaligned
                    std::fill(out.begin(), out.end(), kUntouched);
                    r.run(a.data() + start, b.data() + start, out.data() + start, stride, count);
                    // Looks up to 8 floats past the span. With start 1 and the longest run, the
                    // buffer's end cuts this to 32775.
                    const int checked = std::min(kMax - start, count * stride + 8);
                    for (int i = 0; i < checked; ++i) {
                        // With stride 2 and count 7, offset 12 holds element 6 and is written, 13
                        // is a gap, and 14 would be element 7, past the end.
                        bool written = i % stride == 0 && i / stride < count;
                        float want = written
                                         ? r.expected(a.data() + start, b.data() + start, i / stride, stride)
                                         : kUntouched;
                        ASSERT_EQ(out[start + i], want) << r.name << " count " << count << " stride "
                                                        << stride << " start " << start << " at " << i;
                    }
                    // The float just before an offset output must survive too.
                    if (start) {
                        ASSERT_EQ(out[0], kUntouched) << r.name;
                    }
                }
}

TEST(Vector, MaximumMagnitude)
{
    std::vector<float> v(16384 * 2 + 2);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (float& x : v)
        x = value(random);
    for (int count : {0, 1, 7, 31, 16384})
        for (int stride : {1, 2})
            for (int start : {0, 1}) {
                // Starting from 0 also fixes the answer for an empty run.
                float want = 0;
                for (int i = 0; i < count; ++i)
                    want = std::max(want, std::fabs(v[start + i * stride]));
                float got = stride == 1 ? V::maxMagnitude(v.data() + start, count)
                                        : V::maxMagnitude(v.data() + start, stride, count);
                EXPECT_EQ(got, want) << count << " " << stride << " " << start;
            }
    const float negative[] = {-0.5f, -3.25f, -1.0f};
    EXPECT_EQ(V::maxMagnitude(negative, 3), 3.25f);
    // Stride 2 reads -0.5 and -1.0 and must skip the larger -3.25 between them.
    EXPECT_EQ(V::maxMagnitude(negative, 2, 2), 1.0f);
    // A NaN is passed over, in the blocks of eight as in the rest.
    std::vector<float> holes(19, 0.5f);
    // In 19 values, index 3 falls in the first block of eight and 17 in the three left over; the
    // peak at 10 is in the second block.
    holes[3] = holes[17] = std::nanf("");
    holes[10] = -2.0f;
    EXPECT_EQ(V::maxMagnitude(holes.data(), 19), 2.0f);
    // And in each of the widths a long run passes through: 16, 8, then one at a time.
    std::vector<float> run(35, 0.5f);
    // Each NaN but the first comes just before a place where the peak is put, at 21 and then at
    // 34, so a NaN that stuck in the running maximum would hide it.
    run[3] = run[20] = run[33] = std::nanf("");
    run[21] = -2.0f;
    EXPECT_EQ(V::maxMagnitude(run.data(), 35), 2.0f);
    run[21] = 0.25f;
    run[34] = 3.0f;
    EXPECT_EQ(V::maxMagnitude(run.data(), 35), 3.0f);

    // The scaling forms give the largest magnitude of what they wrote, NaN passed over alike.
    std::copy(holes.begin(), holes.end(), v.begin() + 40);
    // Start 40 begins at the values copied from holes, so even a count of 7 meets the NaN at
    // offset 3.
    for (int count : {0, 1, 7, 31, 16384})
        for (int start : {0, 1, 40}) {
            const float* in = v.data() + start;
            std::vector<float> a(size_t(count) + 1, 5.0f), b(a), scaled(a);
            // No magnitude is negative, so a peak left unwritten is noticed, even for count 0,
            // where 0 is expected.
            float peaks[2] = {-1.0f, -1.0f};
            V::multiplyPair(in, 0.5f, -1.5f, a.data(), b.data(), count, peaks);
            const float peak = V::multiplyMagnitude(in, 0.5f, scaled.data(), count);
            for (int i = 0; i < count; ++i) {
                // Bits are compared because NaN never equals itself and -0 equals +0 under ==.
                ASSERT_EQ(std::memcmp(&a[i], &scaled[i], sizeof(float)), 0)
                    << count << " " << start << " " << i;
                // Adding +0 first makes a -0 input +0, so its product with -1.5 is -0; without the
                // addition it would be +0.
                const float want = (in[i] + 0.0f) * -1.5f;
                ASSERT_EQ(std::memcmp(&b[i], &want, sizeof(float)), 0) << count << " " << start << " " << i;
            }
            EXPECT_EQ(a[size_t(count)], 5.0f);
            EXPECT_EQ(b[size_t(count)], 5.0f);
            EXPECT_EQ(peak, V::maxMagnitude(a.data(), count)) << count << " " << start;
            EXPECT_EQ(peaks[0], peak) << count << " " << start;
            EXPECT_EQ(peaks[1], V::maxMagnitude(b.data(), count)) << count << " " << start;
        }
}

// Bad samples in the vector body and in the tail, at aligned and unaligned starts: each becomes
// 0, the peak is that of the rest, and the copy is the cleared data with -0 as +0.
TEST(Vector, ClearNonFiniteGivesThePeakOfTheRestAndItsCopy)
{
    const float kInf = std::numeric_limits<float>::infinity();
    // Counts that reach the runs of 8 and of 4 and the single values, each with bad samples.
    for (int count : {0, 3, 8, 19, 29})
        for (int start : {0, 1}) {
            std::vector<float> data(32, 0.25f), copy(32, 9.0f);
            float* d = data.data() + start;
            for (int i = 0; i < count; ++i)
                d[i] = float(i % 5) * (i % 2 ? -0.5f : 0.5f);
            // A count of 3 reaches only index 1, 8 adds index 6, 19 adds 17 and 18, and 29 takes
            // in all six.
            const int bad[] = {1, 6, 17, 18, 25, 28};
            const float kinds[] = {std::nanf(""), kInf, -kInf, std::nanf(""), kInf, std::nanf("")};
            for (int k = 0; k < 6; ++k)
                if (bad[k] < count) d[bad[k]] = kinds[k];
            // Index 2 is never a bad one, so this -0 survives to test the sign of zero, even at
            // count 3.
            if (count > 2) d[2] = -0.0f;
            // Taken before the call, since the routine clears d in place.
            std::vector<float> cleared(d, d + count);
            for (float& x : cleared)
                x = std::isfinite(x) ? x : 0.0f;
            float want = 0.0f;
            for (float x : cleared)
                want = std::max(want, std::fabs(x));
            EXPECT_EQ(V::clearNonFinite(d, copy.data(), count), want) << count << " " << start;
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(std::memcmp(&d[i], &cleared[i], sizeof(float)), 0)
                    << count << " " << start << " at " << i;
                // The data keeps its -0 while the copy must hold +0; adding +0 changes no other
                // finite value.
                const float copied = cleared[i] + 0.0f;
                EXPECT_EQ(std::memcmp(&copy[i], &copied, sizeof(float)), 0)
                    << count << " " << start << " at " << i;
            }
            EXPECT_EQ(copy[count], 9.0f);
            // The copy is optional. The data is already cleared by now, so the same peak is
            // expected.
            EXPECT_EQ(V::clearNonFinite(d, nullptr, count), want);
        }
}

TEST(Vector, RunsWithoutAllocating)
{
    // These arrays are on the stack, so they need no heap; out is filled by clear before anything
    // reads it.
    float a[64] = {}, b[64] = {}, out[64];
    QxTest::NoAllocScope scope("vector routines");
    V::clear(out, 64);
    V::multiply(a, 2, 2.0f, out, 2, 32);
    V::add(a, b, out, 64);
    // a is all zeros, so this overwrites out with ones, giving the peak of 1 expected by both
    // checks below.
    V::addScalar(a, 1, 1.0f, out, 1, 64);
    EXPECT_EQ(V::maxMagnitude(out, 64), 1.0f);
    EXPECT_EQ(V::clearNonFinite(out, a, 64), 1.0f);
}
