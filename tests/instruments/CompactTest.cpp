// The compact 16-bit form of library samples.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/Compact.h"

using namespace Qx;

namespace {

TEST(CompactTest, ScalesOffsetsAndLimitsEachValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The expected values follow 32768 + 32767 * x with the fraction dropped, then limited to
    // 0..65535. So 0.5 gives 49151.5 and then 49151, and -1 gives 1, which leaves 0 for values
    // below -1. NaN comes out as the middle, 32768.
    const struct
    {
        float x;
        uint16_t u;
    } cases[] = {
        {1.0f, 65535},   {-1.0f, 1},     {0.0f, 32768}, {1.5f, 65535},  {-1.5f, 0},  {0.5f, 49151},
        {-0.25f, 24576}, {inf, 65535},   {-inf, 0},     {1e20f, 65535}, {-1e20f, 0}, {std::nanf(""), 32768},
        {-0.99999f, 1},  {1e-9f, 32768},
    };
    for (const auto& c : cases) {
        // Also through the vector path: at every lane position of a block of eight.
        for (int lane = 0; lane < 8; lane++) {
            // Nine elements are one full block of eight and one left over, so the vector function
            // also has a remainder to handle.
            float in[9] = {};
            uint16_t scalar[9] = {}, vector[9] = {};
            in[lane] = c.x;
            compactScalar(in, scalar, 9);
            compactVector(in, vector, 9);
            EXPECT_EQ(scalar[lane], c.u) << c.x;
            EXPECT_EQ(vector[lane], c.u) << c.x << " in lane " << lane;
        }
    }
}

TEST(CompactTest, VectorPathGivesTheScalarValues)
{
    // A fixed seed keeps the inputs the same from run to run, so a failing index can be looked at
    // again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> near(-2.0f, 2.0f);
    std::uniform_real_distribution<float> far(-1e11f, 1e11f);
    const float specials[] = {std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::nanf(""),
                              1e10f,
                              -1e10f,
                              3e38f,
                              -3e38f,
                              65535.0f};
    // 1000003 is 125000 blocks of eight and three more, so the tail is compared too.
    std::vector<float> in(1000003);
    for (size_t i = 0; i < in.size(); i++) {
        const unsigned pick = rng() % 16;
        // One value in sixteen is a special and one is far out of range. The rest lie within
        // -2..2, so about half of them need no limiting and the others do.
        in[i] = pick == 0 ? specials[rng() % 8] : pick == 1 ? far(rng) : near(rng);
    }
    std::vector<uint16_t> scalar(in.size()), vector(in.size());
    compactScalar(in.data(), scalar.data(), in.size());
    compactVector(in.data(), vector.data(), in.size());
    for (size_t i = 0; i < in.size(); i++)
        ASSERT_EQ(vector[i], scalar[i]) << "at " << i << " for " << in[i];
}

TEST(CompactTest, AWaveKeepsEveryFrameAsShortsAndFreesItsFloats)
{
    PelornSampleFile f;
    ASSERT_TRUE(f.create(2, 16, 44100, 10));
    PelornWave& w = f.data;
    // Kept aside because the count is compared again after the conversion, which must not change
    // it.
    const uint32_t frames = w.frames; // guard frames included
    ASSERT_EQ(frames, 10u + PelornSampleFile::kGuardFrames);
    for (uint32_t i = 0; i < frames; i++) {
        w.data[0][i] = 1.0f;
        w.data[1][i] = -1.0f;
    }
    ASSERT_TRUE(compact(w));
    // The floats must be gone from both channels, since the pointers show which form the wave
    // holds.
    EXPECT_EQ(w.data[0], nullptr);
    EXPECT_EQ(w.data[1], nullptr);
    ASSERT_NE(w.data16[0], nullptr);
    ASSERT_NE(w.data16[1], nullptr);
    // The shorts have one readable element in front of frame 0, and it must be zero. An allocation
    // that starts at frame 0 would break this read.
    EXPECT_EQ(w.data16[0][-1], 0) << "the element before frame 0";
    EXPECT_EQ(w.data16[1][-1], 0);
    // Runs over the guard frames as well, so they must be converted along with the real ones.
    for (uint32_t i = 0; i < frames; i++) {
        EXPECT_EQ(w.data16[0][i], 65535) << i;
        EXPECT_EQ(w.data16[1][i], 1) << i;
    }
    EXPECT_EQ(w.frames, frames);
    // A wave that holds only shorts still counts as filled, so empty() can't go by the float
    // pointers alone.
    EXPECT_FALSE(w.empty());
}

} // namespace
