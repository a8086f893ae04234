/*
 * Runs the synth's oscillator, filter and distortion units one at a time and checks their samples
 * against shapes, levels and frequencies worked out by hand. Each test makes an instance holding
 * the rate-derived constants, gets a configured unit from a helper, renders into a buffer and
 * measures that. The units keep a pointer to the instance, so it has to outlive them. Rendering
 * moves a unit's state on, so a comparison needs a new unit or a copy taken before the first
 * render.
 */
#include "dsp/V2Units.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<V2::Instance> instanceAt(int rate)
{
    auto in = std::make_unique<V2::Instance>();
    in->calcNewSampleRate(rate);
    return in;
}

// Parameters go in by position: mode, ring, transpose, detune, width, gain. Transpose and detune
// of 64 mean no shift and gain 128 is full level.
V2::Oscillator oscillator(const V2::Instance& in, float mode, float width, float note = 60, float ring = 0)
{
    V2::Oscillator o;
    o.instance = &in;
    o.reset(V2::Oscillator::kSeeds[0]);
    const float values[6] = {mode, ring, 64, 64, width, 128};
    o.set(values, note);
    return o;
}

// The buffer is input as well as output: ring mode multiplies what fill left there, and a non-ring
// aux oscillator overwrites it.
std::vector<float> render(V2::Oscillator& o, int n, float fill = 0.0f)
{
    std::vector<float> out(size_t(n), fill);
    o.render(out.data(), n);
    return out;
}

TEST(SynthOscillator, TriangleToSawFollowsItsWidth)
{
    auto in = instanceAt(44100);
    // Note 33: 27.5 Hz, long periods for a clean shape.
    struct Case
    {
        float width;
        int rising; // sign of the slope over most of the cycle: -1 falling, +1 rising, 0 both
    };
    for (Case c : {Case{0, -1}, Case{127, 1}, Case{64, 0}}) {
        V2::Oscillator o = oscillator(*in, 1, c.width, 33);
        const std::vector<float> x = render(o, 1604); // one period
        // 1604 samples give 1603 differences, and an equal pair counts as down. Width 64 splits
        // them near 802 each; the ends of the width range leave only a few for the short edge.
        int up = 0, down = 0;
        for (size_t i = 1; i < x.size(); ++i)
            (x[i] > x[i - 1] ? up : down)++;
        if (c.rising < 0) {
            EXPECT_GT(down, 1590) << c.width;
        } else if (c.rising > 0) {
            EXPECT_GT(up, 1570) << c.width;
        } else {
            EXPECT_NEAR(up, 802, 4);
            EXPECT_NEAR(down, 802, 4);
        }
        EXPECT_NEAR(QxTest::peakOf(x.data(), x.size()), 1.0, 0.01) << c.width;
    }
    // Every width (128 too, reachable by modulation) and every note up to half the rate renders
    // without reaching the two impossible cases, and stays bounded.
    for (float mode : {1.0f, 2.0f})
        for (int w = 0; w <= 128; w += 4)
            for (float note : {-1.0f, 0.0f, 40.0f, 100.0f, 124.0f, 136.0f, 160.0f}) {
                V2::Oscillator o = oscillator(*in, mode, float(w), note);
                const std::vector<float> x = render(o, 2000);
                EXPECT_LE(QxTest::peakOf(x.data(), x.size()), 4.0f) << mode << " " << w << " " << note;
            }
}

TEST(SynthOscillator, PulseIsASquareWithLinearRamps)
{
    auto in = instanceAt(44100);
    V2::Oscillator o = oscillator(*in, 2, 64, 60);
    const std::vector<float> x = render(o, 4000);
    int ramps = 0;
    for (float v : x) {
        // Flat parts sit within 1e-5 of 1 or -1, so anything lower is a ramp. Note 60 has a period
        // of about 337 samples, so 4000 samples hold about 23.7 transitions.
        if (std::fabs(v) < 0.99999f) ++ramps;
        EXPECT_LE(std::fabs(v), 1.0f + 1e-6f);
    }
    // One ramp sample per transition, two transitions per period.
    const double period = 44100.0 / (130.81279 * std::pow(2.0, 60.0 / 12 - 5));
    EXPECT_NEAR(ramps, 2 * 4000 / period, 2);
    EXPECT_NEAR(QxTest::rmsOf(x.data(), x.size()), 1.0, 0.01);
}

TEST(SynthOscillator, NoiseSineFMAndAux)
{
    auto in = instanceAt(44100);
    // Width 0 (term 1): high + low + band, the white source plus one filter step.
    V2::Oscillator white = oscillator(*in, 4, 0);
    const std::vector<float> w = render(white, 64);
    uint32_t seed = 0xDEADBEEFu;
    for (float v : w) {
        // Repeats the oscillator's generator from its first seed. The top 23 bits, less 0x400000
        // and divided by it, run from -1 to just below 1; the 0.1 tolerance leaves room for the
        // filter step.
        seed = seed * 196314165u + 907633515u;
        EXPECT_NEAR(v, float(int32_t(seed >> 9) - 0x400000) / float(0x400000), 0.1f);
    }
    // Width 128 (term 0): the band-pass alone, far smoother than white.
    V2::Oscillator band = oscillator(*in, 4, 128, 60);
    const std::vector<float> b = render(band, 4096);
    std::vector<float> diff(b.size() - 1);
    for (size_t i = 1; i < b.size(); ++i)
        diff[i - 1] = b[i] - b[i - 1];
    // The change between samples measures smoothness: for white noise its rms would be about 1.41
    // times the signal's.
    EXPECT_LT(QxTest::rmsOf(diff.data(), diff.size()), 0.2 * QxTest::rmsOf(b.data(), b.size()));

    // FM with index 0: a plain sine, or sine x buffer with ring.
    V2::Oscillator sine = oscillator(*in, 3, 0);
    V2::Oscillator fm = oscillator(*in, 5, 0);
    V2::Oscillator ring = oscillator(*in, 5, 0, 60, 1);
    const std::vector<float> s = render(sine, 500), f = render(fm, 500), r = render(ring, 500, 0.5f);
    for (int i = 0; i < 500; ++i) {
        EXPECT_NEAR(f[i], s[i], 1e-4f) << i;
        EXPECT_NEAR(r[i], 0.5f * s[i], 1e-4f) << i;
    }

    // A non-ring aux oscillator replaces the buffer with 0.6 g (L + R) of its bus.
    in->auxB.clear(64);
    for (int i = 0; i < 64; ++i)
        in->auxB[i] = {0.25f * i, -0.1f};
    V2::Oscillator aux = oscillator(*in, 7, 0);
    // The starting 9 must not survive. At i = 4 the bus holds 1.0 and -0.1, which gives 0.6 * 0.9
    // = 0.54.
    const std::vector<float> a = render(aux, 64, 9.0f);
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ(a[i], 0.6f * (0.25f * i - 0.1f));
}

// Steady-state gain of a filter for a sine at `hz`.
double response(V2::Filter f, double hz, int rate, int stride = 1)
{
    // The filter is passed by value, so repeated calls start from the caller's untouched state.
    // The first half of the run is skipped to let the start-up transient die out, and dividing by
    // the input amplitude 0.01 turns the magnitude into a gain.
    const int n = 16384;
    std::vector<float> x(size_t(n) * size_t(stride), 0.0f);
    for (int i = 0; i < n; ++i)
        x[size_t(i) * size_t(stride)] = float(0.01 * std::sin(2 * M_PI * hz * i / rate));
    f.render(x.data(), x.data(), n, stride);
    const int skip = n / 2;
    return QxTest::magnitudeAt(x.data() + size_t(skip) * size_t(stride), size_t(n - skip), hz, rate,
                               size_t(stride)) /
           0.01;
}

V2::Filter filter(const V2::Instance& in, float mode, float cutoff, float resonance)
{
    V2::Filter f;
    f.instance = &in;
    f.set(mode, cutoff, resonance);
    return f;
}

TEST(SynthFilter, StateVariableResponses)
{
    auto in = instanceAt(44100);
    // Solves 2 sin(pi f / 88200) = 2^-5 for f, the frequency that cutoff 64 stands for at this
    // rate.
    const double f0 = 2 * 44100 / M_PI * std::asin(std::pow(2.0, -5) / 2);
    EXPECT_NEAR(f0, 438.7, 0.1);
    struct Case
    {
        float mode, resonance;
        double hz, db, tolerance;
    };
    // Mode 1 falls by roughly 12 dB per octave above f0 and mode 3 mirrors it below. Resonance 127
    // lifts f0 itself by 42 dB.
    const Case cases[] = {
        {1, 0, f0, 0.0, 0.3}, {1, 0, 2 * f0, -11.0, 0.5}, {1, 0, 4 * f0, -23.7, 0.7}, {1, 127, f0, 42.0, 1.0},
        {3, 0, f0, 0.0, 0.3}, {3, 0, f0 / 2, -11.0, 0.5}, {3, 0, f0 / 4, -23.7, 0.7}, {2, 0, f0, 0.0, 0.3},
    };
    for (const Case& c : cases) {
        const double db = QxTest::decibels(response(filter(*in, c.mode, 64, c.resonance), c.hz, 44100));
        EXPECT_NEAR(db, c.db, c.tolerance) << "mode " << c.mode << " res " << c.resonance << " at " << c.hz;
    }
}

TEST(SynthFilter, LadderResponseAndRecovery)
{
    auto in = instanceAt(44100);
    V2::Filter low = filter(*in, 6, 64, 0);
    EXPECT_NEAR(QxTest::decibels(response(low, 20, 44100)), 0.0, 0.1);
    const double at800 = QxTest::decibels(response(low, 800, 44100));
    const double at3200 = QxTest::decibels(response(low, 3200, 44100));
    EXPECT_GE(at800 - at3200, 30.0);

    V2::Filter resonant = filter(*in, 6, 64, 127);
    const double base = QxTest::decibels(response(resonant, 100, 44100));
    double peak = -1e9;
    // The peak's exact frequency is not assumed, so steps of 3 percent search for it; the gain at
    // 100 Hz is the reference.
    for (double hz = 150; hz < 3000; hz *= 1.03)
        peak = std::max(peak, QxTest::decibels(response(resonant, hz, 44100)));
    EXPECT_GT(peak - base, 20.0);

    for (float mode : {6.0f, 7.0f, 8.0f, 9.0f}) {
        V2::Filter f = filter(*in, mode, 100, 127);
        // The infinite sample must not stay in the filter's state: the two outputs after it have
        // to be finite, while x[1] itself is not checked.
        float x[4] = {0.5f, INFINITY, 0.25f, -0.25f};
        f.render(x, x, 4);
        EXPECT_TRUE(std::isfinite(x[2]) && std::isfinite(x[3])) << mode;
    }
}

TEST(SynthFilter, BypassSilentModesAndStride)
{
    auto in = instanceAt(44100);
    float x[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    filter(*in, 0, 64, 0).render(x, x, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(x[i], float(i + 1));
    for (float mode : {10.0f, 12.0f, 15.0f, 16.0f + 10.0f}) {
        // The 7s have to survive, which shows that in these modes the filter writes nothing, not
        // even silence.
        float out[4] = {7, 7, 7, 7};
        filter(*in, mode, 64, 0).render(out, x, 4);
        for (float v : out)
            EXPECT_EQ(v, 7.0f) << mode;
    }
    for (float mode : {0.0f, 1.0f, 6.0f}) {
        float frames[8] = {1, -1, 1, -1, 1, -1, 1, -1};
        // Starting at index 1 with stride 2 touches the odd samples only, so the even ones must
        // keep their 1.
        filter(*in, mode, 64, 0).render(frames + 1, frames + 1, 4, 2);
        for (int i = 0; i < 8; i += 2)
            EXPECT_EQ(frames[i], 1.0f) << mode;
    }
}

V2::Distortion distortion(const V2::Instance& in, float mode, float gain, float p1, float p2)
{
    V2::Distortion d;
    d.setInstance(&in);
    const float values[4] = {mode, gain, p1, p2};
    d.set(values);
    return d;
}

TEST(SynthDistortion, ShapersHoldTheirBounds)
{
    auto in = instanceAt(44100);
    // 1601 points from -8 to 8, so points i and 1600 - i are negatives of each other and odd
    // symmetry can be checked by index.
    std::vector<float> ramp;
    for (int i = 0; i <= 1600; ++i)
        ramp.push_back(float(i - 800) / 100.0f);
    std::vector<float> out(ramp.size());

    V2::Distortion od = distortion(*in, 1, 100, 100, 64);
    od.renderDist(out.data(), ramp.data(), int(ramp.size()));
    for (size_t i = 0; i < ramp.size(); ++i) {
        // 1.5707964 is pi / 2, the limit of the arc tangent, so the bound holds however large the
        // input is.
        EXPECT_LE(std::fabs(out[i]), od.outGain * 1.5707964f + 1e-6f);
        EXPECT_NEAR(out[i], -out[ramp.size() - 1 - i], 1e-5f);
    }

    V2::Distortion clip = distortion(*in, 2, 64, 64, 64);
    clip.renderDist(out.data(), ramp.data(), int(ramp.size()));
    EXPECT_FLOAT_EQ(out.front(), -0.5f);
    EXPECT_FLOAT_EQ(out.back(), 0.5f);

    V2::Distortion crush = distortion(*in, 3, 64, 10, 0);
    EXPECT_EQ(crush.crushMask, 0u);
    crush.renderDist(out.data(), ramp.data(), int(ramp.size()));
    for (float v : out) {
        EXPECT_LE(std::fabs(v), 32767.0f / 32768.0f);
        // In 16-bit units a value is a multiple of crushFactor, unless the limit of 32767 cut it
        // short.
        const float k = v * 32768.0f;
        EXPECT_TRUE(std::fmod(k, float(crush.crushFactor)) == 0.0f || std::fabs(k) == 32767.0f) << v;
    }

    V2::Distortion cubic = distortion(*in, 12, 0, 0, 0);
    cubic.renderDist(out.data(), ramp.data(), int(ramp.size()));
    // x - x^3 / 3 is 2/3 at x = 1, so an input of 8 gives the same result as 1 would.
    EXPECT_FLOAT_EQ(out.front(), -2.0f / 3.0f);
    EXPECT_FLOAT_EQ(out.back(), 2.0f / 3.0f);

    for (float mode : {13.0f, 100.0f, -3.0f, NAN}) {
        V2::Distortion off = distortion(*in, mode, 64, 64, 64);
        EXPECT_EQ(off.mode, 0);
        off.renderDist(out.data(), ramp.data(), int(ramp.size()));
        EXPECT_EQ(out, ramp);
    }
}

TEST(SynthDistortion, DecimatorHoldsAndFiltersSplitTheSides)
{
    auto in = instanceAt(44100);
    V2::Distortion dec = distortion(*in, 4, 0, 64, 0); // a wrap every 32 samples
    std::vector<float> x(256), y(256);
    for (int i = 0; i < 256; ++i)
        x[size_t(i)] = float(i);
    dec.renderDist(y.data(), x.data(), 256);
    // The held value is 0 until the wrap at sample 31, then changes every 32 samples: sample 40
    // still gives 31, and sample 63 gives 63.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(y[size_t(i)], i < 31 ? 0.0f : float(31 + 32 * ((i - 31) / 32))) << i;

    auto src = std::make_unique<V2::StereoBuffer>(), dst = std::make_unique<V2::StereoBuffer>();
    src->clear(256);
    for (int i = 0; i < 256; ++i)
        (*src)[i] = {float(i), -float(i)};
    // A new unit, because dec has already moved its state on. The right input is the negative of
    // the left, so the outputs stay opposite only if both sides latch on the same sample.
    V2::Distortion stereo = distortion(*in, 4, 0, 64, 0);
    stereo.render(*dst, *src);
    for (int i = 31; i < 256; i += 17)
        EXPECT_EQ((*dst)[i].l, -(*dst)[i].r) << i;

    // Filter modes: left through filter 1 and right through filter 2, nothing shaped.
    for (float mode = 5; mode <= 11; ++mode) {
        V2::Distortion d = distortion(*in, mode, 127, 50, 30);
        // Distortion modes 5 to 11 map to filter modes 1 to 7, with the last two values as cutoff
        // and resonance. The gain of 127 would spoil the match if it were applied.
        V2::Filter reference = filter(*in, mode - 4, 50, 30);
        for (int i = 0; i < 256; ++i)
            (*src)[i] = {float(std::sin(i * 0.3)), float(std::cos(i * 0.05))};
        d.render(*dst, *src);
        std::vector<float> left(256), right(256);
        for (int i = 0; i < 256; ++i)
            left[size_t(i)] = (*src)[i].l, right[size_t(i)] = (*src)[i].r;
        // Copied before reference renders, so both channels start from the same state.
        V2::Filter other = reference;
        reference.render(left.data(), left.data(), 256);
        other.render(right.data(), right.data(), 256);
        for (int i = 0; i < 256; ++i) {
            EXPECT_FLOAT_EQ((*dst)[i].l, left[size_t(i)]) << mode;
            EXPECT_FLOAT_EQ((*dst)[i].r, right[size_t(i)]) << mode;
        }
    }
}

} // namespace
