// The limiter above full scale: what stays below passes bit for bit, a loud block comes out just
// under full scale with its shape kept (no 16-bit top code), and the gain comes back without a
// sample reaching it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/PeakLimiter.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;

// Block `index` of a 441 Hz sine of the given amplitude on both sides.
void sineBlock(std::vector<float>& left, std::vector<float>& right, int index, float amplitude)
{
    for (int i = 0; i < kBlock; ++i) {
        const double t = double(index * kBlock + i) / kRate;
        left[size_t(i)] = right[size_t(i)] = amplitude * float(std::sin(2.0 * M_PI * 441.0 * t));
    }
}

float peakOf(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

} // namespace

TEST(PeakLimiter, BelowFullScaleNothingChangesAboveItTheBlockIsHeldUnderFullScale)
{
    struct Case
    {
        float amplitude;
        bool changed;
    } cases[] = {
        {0.25f, false}, {Qx::PeakLimiter::kCeiling, false}, {1.0f, true}, {2.0f, true}, {16.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude);
        Qx::PeakLimiter limiter;
        std::vector<float> left(kBlock), right(kBlock);
        sineBlock(left, right, 0, c.amplitude);
        const std::vector<float> before = left;
        float* buffers[2] = {left.data(), right.data()};
        const float peak = peakOf(before);
        EXPECT_EQ(limiter.process(buffers, 2, kBlock, peak, kRate), c.changed);
        if (!c.changed) {
            EXPECT_EQ(left, before);
            continue;
        }
        EXPECT_NEAR(peakOf(left), Qx::PeakLimiter::kCeiling, 1e-6f);
        // The host's 16-bit conversion writes no top code, which players count as clipped.
        EXPECT_LT(std::lrint(peakOf(left) * 32767.0f), 32767);
        // One gain for the whole block: the shape is the sine's.
        for (int i = 0; i < kBlock; ++i) {
            if (std::fabs(before[size_t(i)]) <= 0.1f) continue;
            ASSERT_NEAR(left[size_t(i)] / before[size_t(i)], Qx::PeakLimiter::kCeiling / peak, 1e-6f) << i;
        }
    }
}

TEST(PeakLimiter, TheGainComesBackWithinTwoSecondsAndNoSamplePassesFullScale)
{
    // One block at 4 times full scale, then the sine at 0.9 for two seconds.
    Qx::PeakLimiter limiter;
    std::vector<float> left(kBlock), right(kBlock);
    float* buffers[2] = {left.data(), right.data()};
    sineBlock(left, right, 0, 4.0f);
    limiter.process(buffers, 2, kBlock, peakOf(left), kRate);
    EXPECT_FLOAT_EQ(limiter.gain, Qx::PeakLimiter::kCeiling / 4.0f);
    float lastGain = limiter.gain;
    const int blocks = int(2.0f * kRate) / kBlock;
    for (int b = 1; b <= blocks; ++b) {
        sineBlock(left, right, b, 0.9f);
        limiter.process(buffers, 2, kBlock, peakOf(left), kRate);
        ASSERT_LE(peakOf(left), Qx::PeakLimiter::kCeiling) << "block " << b;
        ASSERT_GE(limiter.gain, lastGain) << "block " << b;
        lastGain = limiter.gain;
    }
    EXPECT_EQ(limiter.gain, 1.0f);
    sineBlock(left, right, blocks + 1, 0.9f);
    const std::vector<float> before = left;
    EXPECT_FALSE(limiter.process(buffers, 2, kBlock, peakOf(left), kRate));
    EXPECT_EQ(left, before);
}
