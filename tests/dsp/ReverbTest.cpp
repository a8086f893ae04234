/*
 * Exercises a comb and all-pass reverb, a feedback delay network, the unit that loads a preset row
 * into one of them, and the idle state of the send effects. Test signals are impulses or
 * repeatable noise, mostly processed in place, and the results are held against sample positions
 * and gains worked out by hand or against a second instance with the same history. Both reverbs
 * keep their delay lines and gliding values from one block to the next, so the order of calls
 * matters: the network gets its rate before it computes. New parameters are only targets until
 * enough samples have run.
 */
#include "dsp/Reverb.h"
#include "dsp/Sends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

TEST(ReverbPresets, RowsHoldTheirKindsAndNames)
{
    EXPECT_EQ(Reverb::Presets[0].type, 0);
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(Reverb::Presets[row].type, 2) << row;
    EXPECT_EQ(Reverb::Presets[6].type, 1);
    // The remaining rows up to kPresets are unnamed and of kind 0, so code that reads Names has to
    // cope with a null pointer.
    for (int row = 7; row < Reverb::kPresets; ++row) {
        EXPECT_EQ(Reverb::Presets[row].type, 0) << row;
        EXPECT_EQ(Reverb::Names[row], nullptr) << row;
    }
    EXPECT_STREQ(Reverb::Names[1], "Cathedral");
    EXPECT_STREQ(Reverb::Names[6], "FDN Default");
}

// The expected targets are scaled values, not raw parameters: 0.5 * 0.28 + 0.7 gives the feedback
// of 0.84, and 0.5 * 0.4 the damping of 0.2.
TEST(ReverbMS, StartsFromTheDefaultParameters)
{
    ReverbMS ms;
    EXPECT_FLOAT_EQ(ms.gain, 0.015f);
    EXPECT_FLOAT_EQ(ms.damping.target, 0.2f);
    EXPECT_FLOAT_EQ(ms.feedback.target, 0.84f);
    EXPECT_FLOAT_EQ(ms.dry.target, 0.8f);
    EXPECT_FLOAT_EQ(ms.wet1.target, 0.99f);
    EXPECT_FLOAT_EQ(ms.wet2.target, 0.0f);
    // Nothing has been processed yet, so the dry gain still sits at 0 and will glide towards its
    // target of 0.8.
    EXPECT_EQ(ms.dry.current, 0.0f);
    EXPECT_EQ(ms.rate, 44100.0f);
}

// A row of kind 1 goes to the network; every other row sets the comb and all-pass reverb.
TEST(ReverbUnit, LoadingARowFollowsItsKind)
{
    Qx::ReverbUnit unit;
    unit.load(Reverb::Presets[1]); // Cathedral: 0.9, 0.25, 0.5, 1.0, width 0, freeze 0
    EXPECT_EQ(unit.parameters.type, 2);
    // The raw 0.9 becomes 0.9 * 0.28 + 0.7 = 0.952, which keeps the feedback under 1 so that the
    // tail dies away.
    EXPECT_FLOAT_EQ(unit.ms.feedback.target, 0.9f * 0.28f + 0.7f);
    EXPECT_FLOAT_EQ(unit.ms.damping.target, 0.25f * 0.4f);
    // The wet level 0.5 is scaled by 3 to 1.5. Width 0 splits it evenly, 0.75 for a side's own
    // signal and 0.75 for the opposite one; at full width, as in the defaults, wet2 is 0.
    EXPECT_FLOAT_EQ(unit.ms.wet1.target, 0.75f);
    EXPECT_FLOAT_EQ(unit.ms.wet2.target, 0.75f);
    EXPECT_FLOAT_EQ(unit.ms.dry.target, 2.0f);
    EXPECT_FLOAT_EQ(unit.ms.gain, 0.015f);

    Reverb::Preset frozen = Reverb::Presets[1];
    // Index 5 is the freeze parameter, and 0.5 is already enough to switch it on. Freezing
    // overrides the row's own feedback and damping: no input, no loss, no damping.
    frozen.parameters[5] = 0.5f;
    unit.load(frozen);
    EXPECT_EQ(unit.ms.gain, 0.0f);
    EXPECT_EQ(unit.ms.feedback.target, 1.0f);
    EXPECT_EQ(unit.ms.damping.target, 0.0f);

    Reverb::Preset fdn = Reverb::Presets[6];
    fdn.parameters[7] = 4.5f;
    // Keeps a copy of the comb reverb's state, to show that loading a network row leaves its
    // parameters as the frozen row set them.
    const ReverbMS before = unit.ms;
    unit.load(fdn);
    EXPECT_EQ(unit.fdn.midDecay, 4.5f);
    EXPECT_EQ(unit.fdn.eq2Frequency, 1500.0f);
    EXPECT_EQ(unit.fdn.delay, 60.0f);
    EXPECT_EQ(std::memcmp(unit.ms.parameters, before.parameters, sizeof(before.parameters)), 0);
}

TEST(Sends, StartIdleWithTheirRates)
{
    Qx::DistortionS distortion;
    Qx::DelayS delay;
    Qx::ReverbS reverb;
    EXPECT_FALSE(distortion.on);
    EXPECT_EQ(distortion.rate, 0.001f);
    EXPECT_EQ(delay.rate, 0.01f);
    EXPECT_EQ(reverb.rate, 0.01f);
    EXPECT_EQ(reverb.bus, &Qx::ReverbS::_bus);
    // Every field that reset() is checked on is first moved off its idle value; otherwise the
    // checks below would pass even if reset() did nothing.
    reverb.on = true;
    reverb.level = 0.5f;
    reverb.calls = 3;
    reverb.reset();
    EXPECT_FALSE(reverb.on);
    EXPECT_EQ(reverb.level, 0.0f);
    EXPECT_EQ(reverb.calls, 0);
}

} // namespace

namespace {

// Repeatable noise in [-0.5, 0.5): the same seed gives the same samples, and the unsigned
// arithmetic wraps by definition. The top 24 bits are centred on zero and fit a float exactly.
// Seed 1 first steps to 1015568748, shifts down to 3967065, and comes out near -0.2635.
std::vector<float> noise(int n, uint32_t seed)
{
    std::vector<float> out(static_cast<size_t>(n));
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23) * 0.5f;
    }
    return out;
}

TEST(ReverbMS, LinesFollowTheRateAndNeverOutgrowTheirRoom)
{
    auto ms = std::make_unique<ReverbMS>();
    EXPECT_EQ(ms->combs[0].length, 1116);
    // The lines from index 8 of the combs and index 4 of the all-passes serve the right side. They
    // are 23 samples longer than their left partners: 1116 and 1139 here, 225 and 248 for the last
    // all-pass pair.
    EXPECT_EQ(ms->combs[8].length, 1139);
    EXPECT_EQ(ms->allPasses[0].length, 556);
    EXPECT_EQ(ms->allPasses[7].length, 248);
    ms->setSampleRate(48000.0);
    // Lengths are scaled from 44100 Hz in whole numbers and cut, not rounded: 1214.69 becomes
    // 1214.
    EXPECT_EQ(ms->combs[0].length, 1116 * 48000 / 44100);
    // Rates beyond the units' range are held to its bounds.
    ms->setSampleRate(600000.0);
    EXPECT_EQ(ms->rate, 384000.0f);
    EXPECT_EQ(ms->allPasses[3].length, 225 * 384000 / 44100);
    // Checked at the highest rate, where the lines are longest. The length must stay strictly
    // below the storage size.
    for (const auto& line : ms->combs)
        EXPECT_LT(line.length, ReverbMS::kLineSize);
    ms->setSampleRate(1.0);
    EXPECT_EQ(ms->rate, 8000.0f);
    EXPECT_EQ(ms->combs[0].length, 1116 * 8000 / 44100);
    std::vector<float> left = noise(4096, 1), right = noise(4096, 2);
    ms->processStereo(left.data(), right.data(), 4096);
    ms->processMono(left.data(), 4096);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(ReverbMS, TheTailStartsAfterTheShortestCombAndDecays)
{
    auto ms = std::make_unique<ReverbMS>();
    std::vector<float> left(44100 * 3, 0.0f), right(left.size(), 0.0f);
    left[0] = 1.0f;
    ms->processStereo(left.data(), right.data(), int(left.size()));
    // A comb gives nothing back until its line has gone round once, so these samples must be
    // exactly zero. Sample 0 is left out because the dry impulse falls there.
    for (int n = 1; n < 1116; ++n)
        ASSERT_EQ(left[size_t(n)], 0.0f) << n;
    EXPECT_NE(left[1116], 0.0f);
    auto energy = [&](size_t from, size_t n) {
        double e = 0;
        for (size_t i = from; i < from + n; ++i)
            e += double(left[i]) * left[i];
        return e;
    };
    // Compares two half-second windows, one from 0.1 s and one from 2 s. A factor of 100 in energy
    // is a fall of 20 dB.
    EXPECT_GT(energy(4410, 22050), 100 * energy(44100 * 2, 22050));

    // The mono form runs the left side only: its first echo comes with the shortest left comb.
    auto mono = std::make_unique<ReverbMS>();
    std::vector<float> one(2000, 0.0f);
    one[0] = 1.0f;
    mono->processMono(one.data(), 2000);
    for (int n = 1; n < 1116; ++n)
        ASSERT_EQ(one[size_t(n)], 0.0f) << n;
    EXPECT_NE(one[1116], 0.0f);
}

TEST(ReverbMS, AFrozenTailHoldsAndTakesNoNewInput)
{
    // Only the last value, freeze, departs from the defaults: 0.33 * 3 is the 0.99 wet gain and
    // 0.4 * 2 the 0.8 dry gain.
    float frozen[6] = {0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 1.0f};
    std::unique_ptr<ReverbMS> a = std::make_unique<ReverbMS>(), b = std::make_unique<ReverbMS>();
    std::vector<float> l = noise(8000, 3), r = noise(8000, 4);
    // Both reverbs get the same noise, freeze and silence, so their tails are identical and later
    // differences can come only from the new input. Each works on copies because processing
    // overwrites its buffers.
    for (ReverbMS* ms : {a.get(), b.get()}) {
        std::vector<float> cl = l, cr = r;
        ms->processStereo(cl.data(), cr.data(), 8000);
        ms->setParameters(frozen);
        std::vector<float> silence(20000, 0.0f), silence2(20000, 0.0f);
        ms->processStereo(silence.data(), silence2.data(), 20000); // the smoothing settles
    }
    EXPECT_EQ(a->gain, 0.0f);
    // One is fed loud noise, the other silence: they differ by exactly the dry signal.
    std::vector<float> la = noise(4096, 5), ra = noise(4096, 6), lb(4096, 0.0f), rb(4096, 0.0f);
    const std::vector<float> input = la;
    a->processStereo(la.data(), ra.data(), 4096);
    b->processStereo(lb.data(), rb.data(), 4096);
    double tail = 0;
    for (size_t i = 0; i < 4096; ++i) {
        // Reading dry.current after the block is valid only because the gain has settled; during a
        // glide each sample would have had its own factor.
        EXPECT_NEAR(la[i] - lb[i], input[i] * a->dry.current, 1e-5) << i;
        tail += double(lb[i]) * lb[i];
    }
    EXPECT_GT(tail, 1e-6); // the tail is still there
}

// Runs a network over a left-channel block in blocks of 256; the right input is absent (the
// left one serves both) or silent.
std::vector<float> runNetwork(ReverbFDN& fdn, std::vector<float> signal, bool stereoOut = true,
                              bool silentRight = false)
{
    // The right output starts at -7, a value that shows whether the buffer was written to.
    std::vector<float> right(signal.size(), -7.0f), silence(signal.size(), 0.0f);
    for (size_t at = 0; at < signal.size(); at += 256) {
        const int n = int(std::min<size_t>(256, signal.size() - at));
        // Input and output share the signal's memory, so compute() must work in place. The last
        // block may be shorter: 2600 samples make ten blocks of 256 and one of 40.
        float* in[2] = {signal.data() + at, silentRight ? silence.data() + at : nullptr};
        float* out[2] = {signal.data() + at, stereoOut ? right.data() + at : nullptr};
        fdn.compute(n, in, out);
    }
    if (!stereoOut) {
        for (float v : right)
            EXPECT_EQ(v, -7.0f);
    }
    return signal;
}

TEST(ReverbFDN, ConstantsFollowTheRate)
{
    auto fdn = std::make_unique<ReverbFDN>();
    EXPECT_EQ(fdn->getSampleRate(), 0);
    fdn->instanceInit(44100);
    EXPECT_EQ(fdn->getSampleRate(), 44100);
    EXPECT_EQ(fdn->getInputRate(1), 1);
    EXPECT_EQ(fdn->getOutputRate(2), -1);
    std::unique_ptr<ReverbFDN> copy(fdn->clone());
    // A clone does not take over the rate; it needs its own instanceInit() before use, and the
    // caller owns it.
    EXPECT_EQ(copy->getSampleRate(), 0);
}

TEST(ReverbFDN, DefaultsGiveHalfTheDryInputUntilTheDelayedWetArrives)
{
    auto fdn = std::make_unique<ReverbFDN>();
    fdn->instanceInit(44100);
    const std::vector<float> input = noise(2600, 7);
    const std::vector<float> out = runNetwork(*fdn, input, false);
    // 60 ms of input delay is 2646 samples: until then only the dry half, under the level's
    // glide from silence.
    double level = 0;
    for (size_t n = 0; n < input.size(); ++n) {
        // The level follows a one-pole glide towards 1: 0.001 at the first sample, about 0.63
        // after a thousand. The 0.5 is the dry share at the default balance of 0.
        level = 0.999 * level + 0.001;
        ASSERT_NEAR(out[n], level * 0.5 * input[n], 1e-6) << n;
    }
}

TEST(ReverbFDN, TheInputDelayStopsAt8192Samples)
{
    auto fdn = std::make_unique<ReverbFDN>();
    fdn->instanceInit(44100);
    fdn->delay = 1000.0f; // 44100 samples asked
    fdn->balance = -1.0f; // wet only
    std::vector<float> impulse(12000, 0.0f);
    impulse[0] = 1.0f;
    // The balance glides from 0, so a trace of the dry impulse shows at sample 0 only; before
    // the delayed input arrives the lines hold nothing.
    // (The same signal in both inputs cancels in the first pass through the matrix.)
    const std::vector<float> out = runNetwork(*fdn, impulse, true, true);
    for (size_t n = 1; n < 8192; ++n)
        ASSERT_LT(std::fabs(out[n]), 1e-15f) << n;
    // The capped delay ends exactly here, and the network lets the first wet sample through
    // without further delay.
    EXPECT_GT(std::fabs(out[8192]), 1e-6f);
    double energy = 0;
    for (size_t n = 8192; n < out.size(); ++n) {
        ASSERT_TRUE(std::isfinite(out[n]));
        energy += double(out[n]) * out[n];
    }
    EXPECT_GT(energy, 0.0);
}

TEST(ReverbFDN, TheTailDecaysAtTheMidBandTime)
{
    auto fdn = std::make_unique<ReverbFDN>();
    fdn->instanceInit(44100);
    fdn->balance = -1.0f;
    std::vector<float> signal(44100 * 4, 0.0f);
    const std::vector<float> burst = noise(4410, 9);
    std::copy(burst.begin(), burst.end(), signal.begin());
    const std::vector<float> out = runNetwork(*fdn, signal);
    // Level over a tenth of a second, long enough to average out the noise. The first window
    // starts well after the 0.1 s burst has ended.
    auto rms = [&](double seconds) {
        const size_t from = size_t(seconds * 44100);
        double e = 0;
        for (size_t i = from; i < from + 4410; ++i)
            e += double(out[i]) * out[i];
        return std::sqrt(e / 4410);
    };
    // Two seconds of mid-band decay is 60 dB: one second apart the level falls by about 30 dB.
    const double fall = 20 * std::log10(rms(1.0) / rms(2.0));
    // The limits are wide around 30 dB because the noise also holds bands that decay at other
    // speeds than the middle one.
    EXPECT_GT(fall, 20.0);
    EXPECT_LT(fall, 40.0);
}

// A silent block into a settled network passes without computing, and what follows sounds the
// same as if it had been computed: the lines turn and the level glides on.
TEST(ReverbFDN, ASettledTailPassesSilenceAsComputingItWould)
{
    auto computed = std::make_unique<ReverbFDN>();
    computed->instanceInit(44100);
    computed->level = -3.0f;
    computed->balance = 0.25f;
    std::vector<float> left(512), right(512);
    auto block = [&](ReverbFDN& fdn, float impulse) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        // Opposite signs at different positions keep the two inputs from cancelling in the matrix,
        // as equal ones would.
        left[3] = impulse;
        right[100] = -impulse;
        float* io[2] = {left.data(), right.data()};
        fdn.compute(512, io, io);
    };
    block(*computed, 1.0f);
    EXPECT_FALSE(computed->passSilence(512)) << "the tail still sounds";
    int blocks = 1;
    // settle() is asked before each silent block, and the 60-second bound ends the loop if the
    // tail never dies. The count starts at 1 for the block with the impulse.
    for (; blocks < 60 * 44100 / 512 && !computed->settle(); ++blocks)
        block(*computed, 0.0f);
    // Three seconds of low-band decay take 180 dB in nine; the longest line waits on top.
    EXPECT_LT(blocks * 512, 12 * 44100);
    ASSERT_TRUE(computed->settle());

    // Copy construction takes the whole state, delay lines and glides included, unlike clone(),
    // which starts without a rate.
    auto passed = std::make_unique<ReverbFDN>(*computed);
    // Uneven lengths move the line positions by amounts that are not whole blocks. None may exceed
    // 512, the size of the buffers.
    for (int n : {512, 7, 300}) {
        ASSERT_TRUE(passed->passSilence(n));
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* io[2] = {left.data(), right.data()};
        computed->compute(n, io, io);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(left[size_t(i)] == 0.0f && right[size_t(i)] == 0.0f) << i;
    }
    for (float impulse : {0.5f, 0.0f, 0.0f}) {
        block(*computed, impulse);
        // Both networks render into the same two buffers, so the first result must be copied
        // before the second run overwrites it. The comparison is bit for bit.
        const std::vector<float> wantLeft = left, wantRight = right;
        block(*passed, impulse);
        ASSERT_EQ(std::memcmp(left.data(), wantLeft.data(), 512 * sizeof(float)), 0);
        ASSERT_EQ(std::memcmp(right.data(), wantRight.data(), 512 * sizeof(float)), 0);
    }
    EXPECT_FALSE(passed->passSilence(512)) << "sound arrived";
}

} // namespace

namespace {

// Every sample of a stereo pass through unit `kind` (1 network, 2 comb and all-pass).
struct ReverbRun
{
    // Both reverbs are built whichever kind is asked for, but only the chosen one is given the
    // rate and run.
    std::unique_ptr<ReverbFDN> fdn = std::make_unique<ReverbFDN>();
    std::unique_ptr<ReverbMS> ms = std::make_unique<ReverbMS>();
    int kind;
    explicit ReverbRun(int k, double rate) : kind(k)
    {
        if (kind == 1)
            fdn->init(int(std::clamp(rate, -2e9, 2e9)));
        else
            ms->setSampleRate(rate);
    }
    // Returns the number of non-finite samples the block gave back.
    int block(std::vector<float> left, std::vector<float> right)
    {
        const int n = int(left.size());
        if (kind == 1) {
            float* in[2] = {left.data(), right.data()};
            fdn->compute(n, in, in);
        } else {
            ms->processStereo(left.data(), right.data(), n);
        }
        return int(std::count_if(left.begin(), left.end(), [](float v) { return !std::isfinite(v); }) +
                   std::count_if(right.begin(), right.end(), [](float v) { return !std::isfinite(v); }));
    }
};

} // namespace

TEST(ReverbUnits, BadRatesAreHeldToTheRangeAndStillRenderFiniteSound)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, 1 and the negative rate lie below the range and 1e9 above it; 44100 is the ordinary
    // case.
    for (int kind : {1, 2})
        for (double rate : {0.0, 1.0, -44100.0, nan, 1e9, 44100.0}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " rate " << rate);
            ReverbRun run(kind, rate);
            if (kind == 1) {
                EXPECT_GE(run.fdn->getSampleRate(), Reverb::kLowestRate);
                EXPECT_LE(run.fdn->getSampleRate(), Reverb::kHighestRate);
            } else {
                EXPECT_GE(run.ms->rate, float(Reverb::kLowestRate));
                EXPECT_LE(run.ms->rate, float(Reverb::kHighestRate));
            }
            double energy = 0;
            for (int b = 0; b < 20; ++b) {
                // Seeds 1 to 20 and 99 to 118 never meet, so left and right always differ and do
                // not cancel in the network.
                const std::vector<float> l = noise(512, uint32_t(b + 1)), r = noise(512, uint32_t(b + 99));
                EXPECT_EQ(run.block(l, r), 0) << "block " << b;
                for (float v : l)
                    energy += double(v) * v;
            }
            EXPECT_GT(energy, 0.0);
        }
}

TEST(ReverbUnits, ANonFiniteInputSampleLeavesNoTrace)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int kind : {1, 2})
        for (float x : bad) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " input " << x);
            ReverbRun run(kind, 44100.0);
            int broken = 0;
            for (int b = 0; b < 20; ++b) {
                std::vector<float> l = noise(512, uint32_t(b + 1)), r = noise(512, uint32_t(b + 99));
                // The bad sample arrives when the lines already hold sound. In a feedback loop it
                // would keep coming back, so the 16 blocks after it, 8192 samples, outlast the
                // network's 2646-sample input delay. Block 3 itself is counted too, so the dry
                // path must also stay finite.
                if (b == 3) l[100] = r[200] = x;
                broken += run.block(l, r);
            }
            EXPECT_EQ(broken, 0);
        }
}
