#include "dsp/Buffer.h"
#include "platform/accelerate/Accelerate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

TEST(SmoothedGain, GlidesOnePercentPerSampleTowardItsTarget)
{
    std::vector<float> ones(1024, 1.0f);
    Qx::Smoothed<float> gain{0.0f, 1.0f};
    EXPECT_TRUE(Qx::applyGain(gain, ones.data(), int(ones.size())));
    EXPECT_NEAR(ones[99], 1.0 - std::pow(0.99, 100), 1e-4);
    EXPECT_NEAR(ones[1023], 0.99996, 1e-4);
    EXPECT_LT(ones[0], ones[1]);
    EXPECT_EQ(gain.target, 1.0f);
}

// A glide's gains depend on how far it has gone alone, not on the blocks it is applied in: the
// same targets at the same samples give the same bits for blocks of any size, also when the
// target moves in the middle of a glide or the gain falls into silence.
TEST(SmoothedGain, AGlideGivesTheSameGainsInBlocksOfAnySize)
{
    struct Change
    {
        int at;
        float target;
    };
    const Change changes[] = {{0, 1.0f}, {300, 0.25f}, {301, 0.6f}, {2000, 0.0f}, {5200, 0.8f}, {9000, 0.8f}};
    constexpr int kFrames = 12000;
    auto render = [&](int block) {
        std::vector<float> out(kFrames);
        for (int i = 0; i < kFrames; ++i)
            out[size_t(i)] = std::sin(0.003f * float(i)) + 0.5f;
        Qx::Smoothed<float> gain{0.1f, 0.1f};
        for (int start = 0; start < kFrames;) {
            float target = gain.target;
            int end = std::min(kFrames, start + block);
            for (const Change& c : changes) {
                if (c.at <= start) target = c.target;
                if (c.at > start) end = std::min(end, c.at);
            }
            gain.target = target;
            Qx::applyGain(gain, out.data() + start, end - start);
            start = end;
        }
        EXPECT_EQ(gain.value, 0.8f) << block; // ends on its target
        return out;
    };
    const std::vector<float> whole = render(kFrames);
    for (int block : {1, 7, 64, 256, 512, 1000}) {
        const std::vector<float> cut = render(block);
        ASSERT_EQ(std::memcmp(cut.data(), whole.data(), sizeof(float) * kFrames), 0) << block;
    }
    // The fall to 0 cleared the samples until the next rise.
    EXPECT_EQ(whole[5199], 0.0f);
    EXPECT_NE(whole[5201], 0.0f);
}

TEST(SmoothedGain, AFallingGainSnapsToZeroAndClearsTheRest)
{
    std::vector<float> ones(4096, 1.0f);
    Qx::Smoothed<float> gain{0.5f, 0.0f};
    EXPECT_TRUE(Qx::applyGain(gain, ones.data(), int(ones.size())));
    EXPECT_EQ(gain.value, 0.0f);
    EXPECT_EQ(gain.target, 0.0f);
    int firstZero = -1;
    for (int i = 0; i < int(ones.size()) && firstZero < 0; ++i)
        if (ones[i] == 0.0f) firstZero = i;
    EXPECT_NEAR(firstZero, 2900, 60);
    for (int i = firstZero; i < int(ones.size()); ++i)
        ASSERT_EQ(ones[i], 0.0f) << i;
}

TEST(SmoothedGain, SettledGainsScaleTheBlockOrSilenceIt)
{
    struct Case
    {
        Qx::Smoothed<float> gain;
        float sample;   // every input sample
        float expected; // every output sample
        bool audible;
    };
    const Case cases[] = {
        {{0.5f, 0.5f}, 1.0f, 0.5f, true},
        {{0.0f, 0.0f}, 1.0f, 0.0f, false},         // silence clears the block
        {{0x1p-45f, 0.0f}, 1.0f, 0.0f, false},     // a remnant below 2^-44 snaps to 0
        {{1.0f, 1.0f}, 0x1p-50f, 0x1p-50f, false}, // scaled, but nothing audible
    };
    for (const Case& c : cases) {
        std::vector<float> block(64, c.sample);
        Qx::Smoothed<float> gain = c.gain;
        EXPECT_EQ(Qx::applyGain(gain, block.data(), 64), c.audible) << c.gain.value;
        for (float x : block)
            ASSERT_FLOAT_EQ(x, c.expected) << c.gain.value;
    }
    float none = 1.0f;
    Qx::Smoothed<float> moving{0.0f, 1.0f};
    EXPECT_FALSE(Qx::applyGain(moving, &none, 0));
    EXPECT_EQ(moving.value, 0.0f);
}

TEST(SmoothedGain, APairInOnePassMatchesTwoSingleChannels)
{
    using G = Qx::Smoothed<float>;
    const float nearOne = std::nextafter(std::nextafter(1.0f, 0.0f), 0.0f); // held a few ulps short
    struct Case
    {
        G left, right;
        int frames;
    } cases[] = {
        {{0.0f, 1.0f}, {0.0f, 0.25f}, 4096}, // both glide, then hold short of their targets
        {{0.5f, 0.0f}, {0.0f, 0.7f}, 4096},  // one falls into silence while the other moves
        {{0.7f, 0.7f}, {0.2f, 0.9f}, 512},   // settled beside moving
        {{0.7f, 0.7f}, {0.3f, 0.3f}, 515},   // both settled
        {{0.3f, 0.9f}, {0.6f, 0.6f}, 512},    {{nearOne, 1.0f}, {0.0f, 1.0f}, 300},
        {{0x1p-45f, 0.0f}, {0.1f, 0.0f}, 64}, // a remnant snaps to 0 at once
        {{0.5f, 0.5f}, {0.5f, 0.5f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left.value << "->" << c.left.target << ", " << c.right.value
                                        << "->" << c.right.target);
        std::vector<float> one[2], pair[2];
        for (int ch = 0; ch < 2; ++ch) {
            one[ch].resize(size_t(std::max(c.frames, 1)));
            for (size_t i = 0; i < one[ch].size(); ++i)
                one[ch][i] = std::sin(0.01f * float(i) + float(ch));
            pair[ch] = one[ch];
        }
        G singles[2] = {c.left, c.right}, both[2] = {c.left, c.right};
        const bool a = Qx::applyGain(singles[0], one[0].data(), c.frames);
        const bool b = Qx::applyGain(singles[1], one[1].data(), c.frames);
        EXPECT_EQ(Qx::applyGains(both[0], both[1], pair[0].data(), pair[1].data(), c.frames), a || b);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(both[ch].value, singles[ch].value) << ch;
            EXPECT_EQ(both[ch].target, singles[ch].target) << ch;
            EXPECT_EQ(pair[ch], one[ch]) << ch;
        }

        // A pair made from one channel (with a -0 in it, which the copy makes +0) gives what
        // the copy and the pair's pass give, to the bit.
        std::vector<float> copied[2], made[2];
        copied[0] = made[0] = pair[0];
        copied[1].assign(copied[0].size(), 7.0f);
        made[1] = copied[1];
        copied[0][0] = made[0][0] = -0.0f;
        G viaCopy[2] = {c.left, c.right}, fromMono[2] = {c.left, c.right};
        Platform::Vector::addScalar(copied[0].data(), 0.0f, copied[1].data(), c.frames);
        const bool expected =
            Qx::applyGains(viaCopy[0], viaCopy[1], copied[0].data(), copied[1].data(), c.frames);
        EXPECT_EQ(Qx::applyGainsFromMono(fromMono[0], fromMono[1], made[0].data(), made[1].data(), c.frames),
                  expected);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(fromMono[ch].value, viaCopy[ch].value) << ch;
            EXPECT_EQ(fromMono[ch].target, viaCopy[ch].target) << ch;
            EXPECT_EQ(std::memcmp(made[ch].data(), copied[ch].data(), sizeof(float) * made[ch].size()), 0)
                << ch;
        }
    }
}

TEST(Meter, AnEqualPeakHoldsALouderOneRisesAQuieterOneLetsItFall)
{
    struct Case
    {
        float meter, peak, expected;
    } cases[] = {
        {0.5f, 0.5f, 0.5f},     // a steady tone holds
        {0.5f, 0.75f, 0.75f},   // up at once
        {0.5f, 0.25f, 0.45f},   // down by 10 %
        {0.00009f, 0.0f, 0.0f}, // to 0 below the floor
        {0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Qx::followPeak(c.meter, c.peak), c.expected) << c.meter << " " << c.peak;
}

TEST(BufferSets, AddSumsEveryChannelFromTheOffsetWithinTheBuffers)
{
    std::vector<Qx::Buffer> out(2), in(2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < Qx::Buffer::kSamples; ++i) {
            out[c][i] = 1.0f;
            in[c][i] = float(c + 1);
        }
    Qx::Buffers target{64, 2, out.data()}, source{64, 2, in.data()};
    target.add(source, 10, 5);
    EXPECT_EQ(out[0][9], 1.0f);
    EXPECT_EQ(out[0][10], 2.0f);
    EXPECT_EQ(out[1][14], 3.0f);
    EXPECT_EQ(out[1][15], 1.0f);
    // Past the end of the buffers nothing is written.
    target.add(source, Qx::Buffer::kSamples - 2, 100);
    EXPECT_EQ(out[0][Qx::Buffer::kSamples - 1], 2.0f);
    EXPECT_EQ(out[0][Qx::Buffer::kSamples], 0.0f); // the guard
}

} // namespace
