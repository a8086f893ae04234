// The voice filter: tables, conversions, coefficients, the channel forms against a scalar
// reference, and its response measured on sines and a step.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/PelornFilter.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Measure.h"

using namespace Qx;

namespace {

// The measured limits and table values below hold at this rate.
constexpr float kRate = 44100.0f;

struct FilterTest : ::testing::Test
{
    // The rate and the tables built from it are static, shared by all filters. One test switches
    // to 48000, so the rate is set before each test here and put back afterwards for whatever runs
    // next.
    void SetUp() override { PelornFilter::setSampleRate(kRate); }
    void TearDown() override { PelornFilter::setSampleRate(kRate); }
};

TEST_F(FilterTest, TablesAndConversions)
{
    // The three ranges share their lowest frequency and spread apart above it, so entry 0 is
    // checked with one number and entries 64 and 127 with one per range.
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(PelornFilter::CutoffToFrequency(r, 0), 130.81, 0.01) << r;
    const double at127[] = {5123.9, 10670.6, 23201.8}, at64[] = {830.6, 1202.1, 1778.0};
    for (int r = 0; r < 3; r++) {
        EXPECT_NEAR(PelornFilter::CutoffToFrequency(r, 127), at127[r], 0.05) << r;
        EXPECT_NEAR(PelornFilter::CutoffToFrequency(r, 64), at64[r], 0.05) << r;
    }
    // The damping values fit 10^(-1.2 r / 128): r = 64 gives 10^-0.6 = 0.2512 and r = 127 gives
    // 0.0645.
    EXPECT_EQ(PelornFilter::_DampingFactor[0], 1.0f);
    EXPECT_NEAR(PelornFilter::_DampingFactor[64], 0.2512, 5e-5);
    EXPECT_NEAR(PelornFilter::_DampingFactor[127], 0.0645, 5e-5);
    // Samples per radian at the lowest cutoff: 44100 / (2 pi 130.81) is about 53.66.
    EXPECT_NEAR(PelornFilter::_InvPoleAngle[0][0], kRate / (2 * M_PI * 130.81), 0.01);

    // The results fit the first damping entry at or below 1/Q. For Q = 2 that is 0.5: entry 32 is
    // about 0.5012, still above it, and entry 33 about 0.4905. A Q below 1 asks for damping above
    // 1, so it ends at entry 0.
    EXPECT_EQ(PelornFilter::QToResonance(2.0f), 33);
    EXPECT_EQ(PelornFilter::QToResonance(4.0f), 65);
    EXPECT_EQ(PelornFilter::QToResonance(0.707f), 0);
    EXPECT_EQ(PelornFilter::dBToResonance(-6.0206f), PelornFilter::QToResonance(1.0f));
    // The search starts at the top for cutoffs.
    EXPECT_EQ(PelornFilter::FrequencyToCutoff(0, 1e6f), 127);
    // A frequency taken straight from the table must find its own entry again, not a neighbour.
    EXPECT_EQ(PelornFilter::FrequencyToCutoff(2, PelornFilter::CutoffToFrequency(2, 64)), 64);
    // Bad ranges and cutoffs are held to the tables.
    EXPECT_EQ(PelornFilter::CutoffToFrequency(7, 300), PelornFilter::CutoffToFrequency(2, 127));
    EXPECT_EQ(PelornFilter::CutoffToFrequency(-3, -4), PelornFilter::CutoffToFrequency(0, 0));

    // A rate of zero or below must be ignored. The first table entry still has its value for 44100
    // afterwards.
    PelornFilter::setSampleRate(0.0f);
    PelornFilter::setSampleRate(-5.0f);
    EXPECT_NEAR(PelornFilter::_InvPoleAngle[0][0], kRate / (2 * M_PI * 130.81), 0.01);
}

TEST_F(FilterTest, CoefficientsOnChangeOnly)
{
    PelornFilter f;
    for (int r : {0, 1, 2})
        for (int q : {0, 64, 127}) {
            // Moving away first makes the next call calculate again. Without it, the 1, 0, 0 left
            // by the previous pass would satisfy the checks.
            f.set(60, 10, 1);
            f.set(127, q, r);
            // At cutoff 127 the recurrence reduces to y = x, whatever the range or resonance, even
            // in range 0 where the table says 5123.9 Hz.
            EXPECT_EQ(f.a, 1.0f);
            EXPECT_EQ(f.b, 0.0f);
            EXPECT_EQ(f.c, 0.0f);
        }

    f.set(50, 20, 1);
    const float a = f.a, b = f.b, c = f.c;
    // With a constant input x the output settles where y = a x + b y + c y, so y = a x / (1 - b -
    // c). That equals x exactly when the three add up to 1.
    EXPECT_FLOAT_EQ(a + b + c, 1.0f) << "unity gain at rest";
    // New tables alone do not reach a filter that has its coefficients already; a call with the
    // same settings does not fetch them either.
    PelornFilter::setSampleRate(48000.0f);
    f.set(50, 20, 1);
    EXPECT_EQ(f.a, a) << "unchanged settings keep the coefficients";
    // A negative range means "keep the present one", so this counts as no change.
    f.set(50, 20, -1);
    EXPECT_EQ(f.a, a);
    EXPECT_EQ(f.range, 1);
    // A real change calculates from the 48000 tables. A new filter given the same settings must
    // agree, which shows that nothing of the old coefficients remains.
    f.set(50, 20, 2);
    EXPECT_NE(f.a, a);
    PelornFilter g;
    g.set(50, 20, 2);
    EXPECT_EQ(f.a, g.a);
    EXPECT_EQ(f.b, g.b);
    EXPECT_EQ(f.c, g.c);

    // Values from files and formulas are held to the tables.
    const struct
    {
        int cutoff, resonance, range;
        int wantCutoff, wantResonance, wantRange;
    } bad[] = {{500, -9, 9, 127, 0, 2}, {-1, 300, -7, 0, 127, 0}};
    // Each case needs a new filter: a negative range on one already in use would keep its range,
    // while here -7 ends as 0.
    for (const auto& x : bad) {
        PelornFilter h;
        h.set(x.cutoff, x.resonance, x.range);
        EXPECT_EQ(h.cutoff, x.wantCutoff);
        EXPECT_EQ(h.resonance, x.wantResonance);
        EXPECT_EQ(h.range, x.wantRange);
        EXPECT_TRUE(std::isfinite(h.a) && std::isfinite(h.b) && std::isfinite(h.c));
    }
}

// The recurrence per channel, as a plain loop.
void reference(const PelornFilter& f, std::vector<std::vector<float>>& data)
{
    for (auto& ch : data) {
        // The history starts at zero for each channel, as in a new filter, so this matches only
        // filters that have not run yet.
        float y1 = 0.0f, y2 = 0.0f;
        for (float& x : ch) {
            // The terms are added from left to right. Float addition rounds at each step, so
            // regrouping them could change the last bit and fail the exact comparison.
            const float y = f.a * x + f.b * y1 + f.c * y2;
            // The older output must be moved before y1 is overwritten, or both would hold the
            // newest one.
            y2 = y1;
            y1 = y;
            x = y;
        }
    }
}

TEST_F(FilterTest, EveryFormMatchesTheScalarRecurrenceToTheBit)
{
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    enum Form
    {
        X,
        V1,
        Two,
        Four,
        Six,
        Eight
    };
    // processSSE_X is tried with the counts it accepts: 1, 2, 4, 6 and 8. A count of 3 belongs to
    // processSSE_v1 alone, which takes 1 to 4.
    const struct
    {
        Form form;
        int count;
    } cases[] = {{Two, 2}, {Four, 4}, {Six, 6}, {Eight, 8}, {V1, 1}, {V1, 2}, {V1, 3},
                 {V1, 4},  {X, 1},    {X, 2},   {X, 4},     {X, 6},  {X, 8}};
    constexpr int kFrames = 300;
    for (const auto& c : cases) {
        PelornFilter f;
        f.set(70, 90, 1);
        std::vector<std::vector<float>> data(c.count, std::vector<float>(kFrames));
        for (auto& ch : data)
            for (float& x : ch)
                x = noise(random);
        // Copied before filtering, because both the filter and the reference write over their
        // input.
        auto expected = data;
        reference(f, expected);
        std::vector<float*> ptrs;
        for (auto& ch : data)
            ptrs.push_back(ch.data());
        {
            // The vectors are filled before this scope opens and compared after it closes, since
            // both steps may allocate.
            QxTest::NoAllocScope noAlloc("filter");
            // Two calls: the history carries over between blocks.
            for (int part : {0, 1}) {
                std::vector<float*>::value_type* p = ptrs.data();
                float* shifted[8];
                for (int k = 0; k < c.count; k++)
                    shifted[k] = p[k] + part * 100;
                // The first call takes frames 0 to 99 and the second frames 100 to 299, so a lost
                // history shows from frame 100 on.
                const int n = part == 0 ? 100 : kFrames - 100;
                switch (c.form) {
                case X:
                    f.processSSE_X(shifted, n, c.count);
                    break;
                case V1:
                    f.processSSE_v1(shifted, n, c.count);
                    break;
                case Two:
                    f.processSSE_2(shifted, n);
                    break;
                case Four:
                    f.processSSE_4(shifted, n);
                    break;
                case Six:
                    f.processSSE_6(shifted, n);
                    break;
                case Eight:
                    f.processSSE_8(shifted, n);
                    break;
                }
            }
        }
        // Comparing bytes is stricter than ==, which would let -0.0 pass for 0.0.
        for (int k = 0; k < c.count; k++)
            EXPECT_EQ(std::memcmp(data[k].data(), expected[k].data(), kFrames * sizeof(float)), 0)
                << "form " << c.form << " count " << c.count << " channel " << k;
    }
}

TEST_F(FilterTest, OneChannelTouchesNoSecond)
{
    PelornFilter f;
    f.set(40, 100, 0);
    // make_unique clears the array, so setting the first sample makes a single impulse.
    auto mono = std::make_unique<float[]>(64);
    mono[0] = 1.0f;
    auto ptrs = std::make_unique<float*[]>(1); // exactly one pointer: ASan sees any reach past it
    ptrs[0] = mono.get();
    f.processSSE_X(ptrs.get(), 64, 1);
    f.processSSE_v1(ptrs.get(), 64, 1);
    // The impulse has to ring on into later frames, which proves that the calls did filter and did
    // not just return.
    EXPECT_NE(mono[5], 0.0f);
}

// Eight channels of 32 frames holding one value.
struct EightChannels
{
    static constexpr int kFrames = 32;
    float data[8][kFrames];
    // The pointers lead into this object's own data, so a copy would still point at the original.
    // Use it where it is built.
    float* ptrs[8];

    explicit EightChannels(float value)
    {
        for (int k = 0; k < 8; k++) {
            ptrs[k] = data[k];
            for (float& x : data[k])
                x = value;
        }
    }
};

TEST_F(FilterTest, OtherCountsLeaveTheDataAlone)
{
    PelornFilter f;
    f.set(40, 100, 0);
    EightChannels block(0.5f);
    float(&data)[8][EightChannels::kFrames] = block.data;
    float** ptrs = block.ptrs;
    // The count must be refused before any pointer is read: 9 is one more than the array holds.
    // Filtering would show, because from a zero history the first output is a * 0.5, not 0.5.
    for (int count : {0, 3, 5, 7, 9, -1}) {
        f.processSSE_X(ptrs, EightChannels::kFrames, count);
        if (count != 3) f.processSSE_v1(ptrs, EightChannels::kFrames, count);
    }
    for (auto& ch : data)
        for (float x : ch)
            EXPECT_EQ(x, 0.5f);
}

TEST_F(FilterTest, ResetClearsAllEightChannels)
{
    PelornFilter f;
    f.set(60, 60, 2);
    EightChannels block(1.0f);
    // A constant input of 1 leaves outputs in the history of all eight channels, so reset has
    // something to clear.
    f.processSSE_8(block.ptrs, EightChannels::kFrames);
    f.reset();
    for (auto& group : f.history)
        for (auto& line : group)
            for (float v : line)
                EXPECT_EQ(v, 0.0f);
}

// The filter's steady gain at a frequency, in dB.
double gainAt(int cutoff, int resonance, int range, double hz)
{
    PelornFilter f;
    f.set(cutoff, resonance, range);
    // The first 4096 frames, about 93 ms, let the start-up ringing die away. The 2048 after them
    // are measured.
    constexpr int kSettle = 4096, kMeasure = 2048;
    std::vector<float> x(kSettle + kMeasure);
    for (size_t i = 0; i < x.size(); i++)
        x[i] = float(std::sin(2.0 * M_PI * hz * double(i) / kRate));
    float* ptrs[2] = {x.data(), nullptr};
    f.processSSE_X(ptrs, int(x.size()), 1);
    return QxTest::decibels(QxTest::magnitudeAt(x.data() + kSettle, kMeasure, hz, kRate));
}

TEST_F(FilterTest, PassesDcAndCutsAboveTheCutoff)
{
    for (int range = 0; range < 3; range++)
        for (int cutoff = 0; cutoff < 127; cutoff += 9) {
            PelornFilter f;
            f.set(cutoff, 0, range);
            std::vector<float> step(8192, 1.0f);
            float* ptrs[1] = {step.data()};
            f.processSSE_X(ptrs, int(step.size()), 1);
            EXPECT_NEAR(step.back(), 1.0f, 1e-3) << cutoff << " " << range;
            // Two octaves above the cutoff a two-pole low-pass is down by about 24 dB, so -20
            // leaves some margin.
            const double hz = 4.0 * PelornFilter::CutoffToFrequency(range, cutoff);
            // A sine at or above half the rate cannot be represented, so high cutoffs skip this
            // part: a cutoff of 5512.5 Hz already puts the test tone at 22050.
            if (hz < kRate / 2) {
                EXPECT_LE(gainAt(cutoff, 0, range, hz), -20.0) << cutoff << " " << range;
            }
        }
}

TEST_F(FilterTest, FullResonancePeaksNearTheCutoff)
{
    for (int range : {0, 2})
        for (int cutoff = 40; cutoff <= 90; cutoff += 5) {
            const double centre = PelornFilter::CutoffToFrequency(range, cutoff);
            double peak = -100.0;
            // Looks in semitone steps up to half an octave either way, from 0.707 to 1.414 times
            // the cutoff, since the peak need not sit exactly on the table frequency.
            for (int k = -6; k <= 6; k++)
                peak = std::max(peak, gainAt(cutoff, 127, range, centre * std::exp2(k / 12.0)));
            EXPECT_GT(peak, 15.0) << cutoff << " " << range;
        }
}

} // namespace
