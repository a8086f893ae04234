/*
 * Runs the equaliser and the compressor on sines, impulses and bad values, and compares the result
 * with gains worked out from the preset numbers. Most level checks go through sineGainDb(), which
 * feeds one channel's processor in blocks and returns the settled gain. The sample rate is
 * process-wide state: a test writes it before calling set(), and the fixture puts it back
 * afterwards. The remaining tests cover when set() may skip its work, how parameters are found by
 * label, and what stays behind in the filters after bad or fading input.
 */
#include "dsp/Faust.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using Qx::Compressor;
using Qx::EQ;

// Restores the process-wide rate after each test.
class Inserts : public ::testing::Test
{
protected:
    void TearDown() override { Faust::Context::SAMPLE_RATE = 44100; }
};

// Takes the level from index from to the end, which must lie inside the vector, or the division is
// by zero.
double rms(const std::vector<float>& x, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

// Gain in dB of a settled sine through one processor: one second to settle, one to measure.
template <class P> double sineGainDb(P& processor, double frequency, int rate, float amplitude = 0.5f)
{
    std::vector<float> in(size_t(2 * rate)), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    // Blocks of 512 with a shorter last one: at 44100 Hz the 88200 samples make 172 full blocks
    // and one of 136. The sine is computed beforehand over the whole length, so its phase runs on
    // across blocks.
    for (size_t i = 0; i < in.size(); i += 512) {
        float* x = in.data() + i;
        float* y = out.data() + i;
        processor.compute(int(std::min<size_t>(512, in.size() - i)), &x, &y);
    }
    // Both levels skip the first second, so the filter's start-up does not count, and dividing by
    // the measured input makes the result independent of the amplitude.
    return 20 * std::log10(rms(out, size_t(rate)) / rms(in, size_t(rate)));
}

double db(double gain)
{
    return 20 * std::log10(gain);
}

TEST_F(Inserts, NeutralEqualiserIsFlatAcrossTheAudibleRange)
{
    for (int rate : {44100, 48000}) {
        Faust::Context::SAMPLE_RATE = rate;
        for (double f : {20.0, 100.0, 1000.0, 2500.0, 10000.0, 19000.0}) {
            // A new equaliser for each frequency, so no filter state from the previous sine leaks
            // into the measurement.
            EQ<2> eq;
            // 64 is the neutral value: 64 * 0.234375 - 15 = 0 dB.
            eq.set({64, 64, 64});
            EXPECT_NEAR(sineGainDb(eq.effects[0].processor, f, rate), 0.0, 0.01) << rate << " Hz rate, " << f;
        }
    }
}

TEST_F(Inserts, EqualiserBandsMeetTheirCrossoverGains)
{
    struct Case
    {
        EQ<2>::Preset preset;
        double frequency;
        double band; // the value that sets the band under test
        bool shelf;  // the crossover: half the power of the shelf gain and unity
    };
    const Case cases[] = {
        {{0, 64, 64}, 100, 0, true},   {{128, 64, 64}, 100, 128, true},   {{96, 64, 64}, 100, 96, true},
        {{64, 0, 64}, 2500, 0, false}, {{64, 128, 64}, 2500, 128, false}, {{64, 30, 64}, 2500, 30, false},
        {{64, 64, 0}, 10000, 0, true}, {{64, 64, 128}, 10000, 128, true},
    };
    for (int rate : {44100, 48000}) {
        Faust::Context::SAMPLE_RATE = rate;
        for (const Case& c : cases) {
            EQ<2> eq;
            eq.set(c.preset);
            // Maps the range 0 to 128 onto -15 to +15 dB; 96 gives 7.5 dB.
            const double dB = c.band * 0.234375 - 15;
            const double g = std::pow(10.0, dB / 20);
            // At its crossover a shelf has the mean of two powers, 1 and g squared. Band value 128
            // means g squared = 31.6, mean 16.3, so 12.1 dB is expected there instead of 15; band
            // value 0 gives -2.9 dB. The mid band is measured at its centre and shows its full
            // gain.
            const double expected = c.shelf ? db(std::sqrt((1 + g * g) / 2)) : dB;
            EXPECT_NEAR(sineGainDb(eq.effects[1].processor, c.frequency, rate), expected, 0.1)
                << rate << " Hz rate, band value " << c.band << " at " << c.frequency;
        }
        // Far below the low crossover the shelf reaches its own gain.
        EQ<2> eq;
        eq.set({128, 64, 64});
        EXPECT_NEAR(sineGainDb(eq.effects[0].processor, 5, rate), 15.0, 0.5);
    }
}

TEST_F(Inserts, EqualiserFollowsRateChangesAndSurvivesOddRates)
{
    // Built at 44.1 kHz, run at 96 kHz with the same preset: the crossover must move with it.
    Faust::Context::SAMPLE_RATE = 44100;
    EQ<2> eq;
    eq.set({0, 64, 64});
    Faust::Context::SAMPLE_RATE = 96000;
    // The preset is the same but the rate is not, so set() may not treat this call as a repeat.
    // Coefficients left from 44.1 kHz would put the crossover at the wrong frequency.
    eq.set({0, 64, 64});
    const double g = std::pow(10.0, -15.0 / 20);
    EXPECT_NEAR(sineGainDb(eq.effects[0].processor, 100, 96000), db(std::sqrt((1 + g * g) / 2)), 0.1);

    // Rates where the mid band has no place: it stays at unit gain and everything stays finite.
    for (int rate : {0, 1, 3333, 5000, 384000}) {
        Faust::Context::SAMPLE_RATE = rate;
        EQ<2> boosted, neutral;
        boosted.set({64, 128, 64});
        neutral.set({64, 64, 64});
        // Sets the length and phase step of the test sine only; the filter keeps the odd rate.
        // Rates 0 and 1 would leave no usable sine to measure, so they run with 1000, and 384000
        // runs with 48000.
        const int run = std::clamp(rate, 1000, 48000);
        const double a = sineGainDb(boosted.effects[0].processor, 440, run);
        const double b = sineGainDb(neutral.effects[0].processor, 440, run);
        ASSERT_TRUE(std::isfinite(a)) << rate;
        // Up to 5000 Hz, the 2500 Hz mid band sits at or above half the rate, so a full boost must
        // measure the same as neutral.
        if (rate <= 5000) {
            EXPECT_NEAR(a, b, 1e-6) << rate;
        }
    }
}

TEST_F(Inserts, EqualPresetChangesNothing)
{
    EQ<2> eq;
    eq.set({100, 20, 64});
    // 3 dB is not what value 100 gives (8.4375), so finding it after the second set() proves that
    // the parameters were not rewritten.
    eq.effects[0].param("Low") = 3.0f; // as if something else wrote it
    eq.set({100, 20, 64});
    EXPECT_EQ(eq.effects[0].param("Low"), 3.0f);
    eq.set({101, 20, 64});
    EXPECT_FLOAT_EQ(eq.effects[0].param("Low"), 101 * 0.234375f - 15);
}

TEST_F(Inserts, CompressorReachesItsStaticCurve)
{
    struct Case
    {
        float threshold, ratio;
        double expected; // output level, dB, for a -10 dBFS sine
    };
    // The rows share one input level and vary threshold and ratio. Ratio 0 leaves the level at
    // -10, so that row checks that nothing else changes the gain.
    const Case cases[] = {{60, 16, -20.0}, {60, 128, -27.8}, {40, 128, -36.7}, {60, 0, -10.0}};
    const float amplitude = float(std::pow(10.0, -10.0 / 20));
    for (const Case& c : cases) {
        Compressor<2> comp;
        comp.set({5, 5, 10, c.threshold, c.ratio, 64});
        const double change = sineGainDb(comp.effects[0].processor, 1000, 44100, amplitude);
        EXPECT_NEAR(-10.0 + change, c.expected, 0.3) << c.threshold << "/" << c.ratio;
        // The processor also reports its gain change as a parameter, which must agree with the
        // change measured in the audio.
        EXPECT_NEAR(comp.effects[0].param("Compressor Level"), change, 0.3) << c.threshold << "/" << c.ratio;
    }
}

TEST_F(Inserts, CompressorMakeupAndUnsmoothedStages)
{
    // Ratio 0 takes compression out, leaving the makeup gain of 1.5 * makeup - 96 dB: 64 gives 0
    // dB, 50 gives -21 and 70 gives +9.
    for (float makeup : {0.0f, 50.0f, 64.0f, 70.0f}) {
        Compressor<2> comp;
        comp.set({5, 5, 10, 60, 0, makeup});
        float x[4] = {0.25f, -0.5f, 0.125f, 0.0f};
        float* p = x;
        // Input and output are the same buffer, so this also covers processing in place.
        comp.effects[0].processor.compute(4, &p, &p);
        const float gain = float(std::pow(10.0, (1.5 * makeup - 96) / 20));
        // The tolerance scales with the gain; at -96 dB a fixed one would accept nearly any
        // output.
        EXPECT_NEAR(x[1], -0.5f * gain, 1e-5f * gain) << makeup;
    }
    // With attack, release and knee 0 the first sample is already fully compressed.
    Compressor<2> comp;
    comp.set({0, 0, 0, 60, 16, 64});
    float x[1] = {float(std::pow(10.0, -10.0 / 20))};
    float* p = x;
    comp.effects[0].processor.compute(1, &p, &p);
    EXPECT_NEAR(db(x[0]), -20.0, 0.01);
}

TEST_F(Inserts, BitEqualCompressorPresetKeepsEvenTheLevel)
{
    Compressor<2> comp;
    const Compressor<2>::Preset preset{5, 0, 10, 20, 128, 64};
    comp.set(preset);
    // A marker value: it survives a set() that is skipped and returns to 0 when the preset is
    // really applied.
    comp.level = -6.0f;
    comp.set(preset);
    EXPECT_EQ(comp.level, -6.0f);
    Compressor<2>::Preset negativeZero = preset;
    negativeZero.release = -0.0f; // equal as a float, not as bits
    comp.set(negativeZero);
    EXPECT_EQ(comp.level, 0.0f);
}

TEST_F(Inserts, UnknownLabelGivesTheDummyWithoutAllocating)
{
    // Uses the effect directly, without a preset, so the fields still hold their initial 0 when
    // the unknown labels are written.
    Faust::Effect<Faust::EQ> eq;
    Faust::Effect<Faust::Compressor> comp;
    {
        QxTest::NoAllocScope scope("param");
        eq.param("Nothing") = 5.0f;
        comp.param("Gain") = 7.0f;
    }
    EXPECT_EQ(eq.processor.low, 0.0f);
    EXPECT_EQ(comp.processor.makeup, 0.0f);
    EXPECT_NE(&eq.param("Nothing"), &eq.param("Low"));
    EXPECT_EQ(&comp.param("Ratio"), &comp.processor.ratio);
}

TEST_F(Inserts, BadValuesAndSamplesLeaveLaterBlocksFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EQ<2> eq;
    eq.set({nan, inf, -inf});
    Compressor<2> comp;
    comp.set({nan, inf, -inf, nan, 1e30f, inf});
    std::vector<float> block(512, 0.1f);
    // Only the blocks after this one are checked. A recursive filter that kept a NaN in its state
    // would spoil all later output.
    block[7] = nan;
    block[9] = inf;
    float* p = block.data();
    eq.effects[0].processor.compute(512, &p, &p);
    comp.effects[0].processor.compute(512, &p, &p);
    for (int k = 0; k < 3; ++k) {
        // Refilled in each round because both processors write in place, and the previous output
        // would otherwise become the input.
        std::fill(block.begin(), block.end(), 0.1f);
        eq.effects[0].processor.compute(512, &p, &p);
        comp.effects[0].processor.compute(512, &p, &p);
        for (float v : block)
            ASSERT_TRUE(std::isfinite(v)) << k;
    }
}

TEST_F(Inserts, ImpulseTailsNeverTurnSubnormal)
{
    EQ<2> eq;
    eq.set({128, 0, 128});
    Compressor<2> comp;
    comp.set({5, 128, 128, 0, 128, 64});
    std::vector<float> block(512);
    block[0] = 1.0f;
    float* p = block.data();
    // 60 * 44100 / 512 gives 5167 blocks, about a minute at 44.1 kHz, long enough for a slow decay
    // to pass through the smallest floats. Exact zero is allowed; subnormal values are not, as
    // they can slow arithmetic badly.
    for (int b = 0; b < 60 * 44100 / 512; ++b) {
        eq.effects[0].processor.compute(512, &p, &p);
        comp.effects[0].processor.compute(512, &p, &p);
        for (float v : block)
            ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "block " << b;
        std::fill(block.begin(), block.end(), 0.0f);
    }
}

} // namespace
