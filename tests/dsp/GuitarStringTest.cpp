/*
 * Plays a plucked string through timed actions (pluck, retune, release) and measures what comes
 * out: pitch, peak, level, step size and silence. A test queues actions on a string, and they take
 * effect inside process(), so state such as the resonator's frequency or the pluck's envelope is
 * read after a process() call, sometimes one of 0 frames. Small helpers build the noise body, the
 * preset, the actions and the string, and render() joins blocks into one signal. The string keeps
 * its state between calls, so consecutive renders continue the same note. An action carries a
 * pointer to its body, and the tests keep that body alive while the string plays.
 */
#include "dsp/GuitarString.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Qx::GuitarDsp::Body;
using String = Qx::GuitarDsp::StringT<float>;

// A small body: a decaying noise burst with a low resonance, peak 0.5.
struct NoiseBody
{
    explicit NoiseBody(int frames = 4000, float rate = 44100.0f)
    {
        samples.resize(size_t(frames));
        uint32_t seed = 12345;
        float lp = 0.0f, peak = 0.0f;
        for (int i = 0; i < frames; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run and
            // platform; read as a signed number and divided by 2^31 it lies in -1..1.
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(int32_t(seed)) / 2147483648.0f;
            // A one-pole low-pass: the state moves 30 % of the way to the noise at each sample,
            // which leaves more low frequencies than high ones.
            lp += 0.3f * (noise - lp);
            // The decay scales with the length: 4000 frames give a time constant of 600 samples,
            // and the burst ends near exp(-6.7), about 0.001 of its start.
            samples[size_t(i)] = lp * std::exp(-float(i) / (0.15f * float(frames)));
            peak = std::fmax(peak, std::fabs(samples[size_t(i)]));
        }
        // The peak is known once the whole burst is made, so scaling needs a second pass.
        for (float& s : samples)
            s *= 0.5f / peak;
        // The pointer is taken once the vector has its final size; resizing samples later could
        // move the data away from it.
        body = {samples.data(), frames, rate};
    }
    std::vector<float> samples;
    Body body;
};

// The tests below show what the slots do: 0 picks the damping filter (1 is FIR), 1 is material, 2
// resonance, 4 fade-in, 5 end trim, 6 hardness and 7 pluck position.
String::Preset acoustic()
{
    String::Preset p;
    const float v[8] = {0, 80, 124, 0, 0, 127, 112, 24};
    for (int i = 0; i < 8; ++i)
        p[i] = v[i];
    return p;
}

// The semitone fills the low 8 bits and the cents the bits above: 69 and 50 give 69 + 50 * 256 =
// 12869. A semitone outside 0..255 would spill into the cents.
uint32_t pitchCode(int semitone, int cents = 0)
{
    return uint32_t(semitone) | uint32_t(cents) << 8;
}

String::Action pluck(uint32_t pitch, const Body* body, String::Preset p = acoustic(), int time = 0,
                     int velocity = 127)
{
    String::Action a;
    // The time is a sample offset into the next processed block and is narrowed to 16 bits, so
    // offsets above 32767 do not fit.
    a.time = int16_t(time);
    a.kind = String::Pluck;
    a.pitch = pitch;
    a.preset = p;
    a.velocity = velocity;
    a.impulse = body;
    return a;
}

// A retune or release of the acoustic block.
String::Action change(uint32_t kind, uint32_t pitch, int time = 0, int velocity = 0)
{
    String::Action a;
    a.kind = kind;
    a.pitch = pitch;
    a.preset = acoustic();
    a.time = int16_t(time);
    a.velocity = velocity;
    return a;
}

// Heap-held: a string carries its work buffer inline.
std::unique_ptr<String> makeString(float rate, String::Preset p = acoustic())
{
    auto s = std::make_unique<String>();
    s->preset = p;
    s->init(rate);
    return s;
}

// Renders `seconds` of the string in blocks; returns the output.
std::vector<float> render(String& s, float rate, double seconds, int block = 512)
{
    std::vector<float> out(size_t(seconds * rate), 0.0f);
    for (size_t at = 0; at < out.size(); at += size_t(block)) {
        // The last block takes what is left: 22050 frames in blocks of 512 are 43 full blocks and
        // one of 34, so nothing is written past the end.
        const int n = int(std::min<size_t>(size_t(block), out.size() - at));
        s.process(out.data() + at, n);
    }
    return out;
}

// The pitch is measured from 0.2 s to 0.5 s, after the attack. The tolerance of 0.25 % is a little
// over 4 cents, far less than the 50 cents that set the last case apart from its neighbour.
TEST(GuitarString, SoundsAtThePitchItIsPlucked)
{
    NoiseBody body;
    struct Case
    {
        int semitone, cents;
        double hz;
    };
    // Equal temperament with 69 at 440 Hz: 40 is 440 * 2^(-29/12) = 82.41 Hz, and 50 cents above
    // 69 is 440 * 2^(50/1200) = 452.9 Hz.
    const Case cases[] = {{40, 0, 82.41}, {57, 0, 220.0}, {69, 0, 440.0}, {81, 0, 880.0}, {69, 50, 452.9}};
    for (float rate : {44100.0f, 48000.0f})
        for (const Case& c : cases) {
            auto s = makeString(rate);
            s->queue(pluck(pitchCode(c.semitone, c.cents), &body.body));
            const auto out = render(*s, rate, 0.6);
            const size_t from = size_t(0.2 * rate);
            // The search covers 0.7 to 1.4 times the expected pitch, which keeps both the octave
            // below and the octave above out of it.
            const double f = QxTest::autocorrelationFrequency(out.data() + from, size_t(0.3 * rate), rate,
                                                              c.hz * 0.7, c.hz * 1.4);
            EXPECT_NEAR(f / c.hz, 1.0, 0.0025) << c.semitone << "+" << c.cents << " at " << rate << ": " << f;
        }
}

TEST(GuitarString, TheFirDampingShortensTheLoopByOneWorkSample)
{
    for (int semitone : {45, 69, 90}) {
        auto lpf = makeString(44100.0f), fir = makeString(44100.0f);
        String::Preset p = acoustic();
        p[0] = 1;
        NoiseBody body;
        lpf->queue(pluck(pitchCode(semitone), &body.body));
        fir->queue(pluck(pitchCode(semitone), &body.body, p));
        float scratch[16] = {};
        // The resonator is tuned when the queued pluck runs, so a few samples are processed before
        // its length is read.
        lpf->process(scratch, 16);
        fir->process(scratch, 16);
        // The loop works at twice the output rate. For semitone 69 the period is 88200 / 440 =
        // 200.45 work samples, so the FIR loop must be 199.45 long, while the low-pass loop just
        // may not exceed the period.
        const double period = 2.0 * 44100.0 / fir->resonator.frequency();
        EXPECT_NEAR(fir->resonator.length(), period - 1.0, 1e-9) << semitone;
        EXPECT_LE(lpf->resonator.length(), period) << semitone;
    }
}

TEST(GuitarString, StoredRowsNeverGrowAndNeverGoSubnormal)
{
    // The stored rows' loop values most prone to growing: the highest resonances with the
    // least damping, and the FIR filter.
    const float rows[][8] = {{0, 80, 124, 0, 0, 127, 112, 24},
                             {1, 32, 126, 1, 0, 0, 79, 54},
                             {0, 32, 127, 1, 0, 127, 47, 74},
                             {0, 104, 127, 1, 0, 127, 96, 64}};
    NoiseBody body;
    const float rate = 44100.0f;
    for (const auto& row : rows)
        for (int semitone = 28; semitone <= 100; semitone += 12) {
            String::Preset p;
            for (int i = 0; i < 8; ++i)
                p[i] = row[i];
            auto s = makeString(rate, p);
            s->queue(pluck(pitchCode(semitone), &body.body, p));
            const auto out = render(*s, rate, 2.0);
            // The loudest sample of the first second bounds the next one: a loop gain even
            // slightly above 1 would build up and break this.
            const float first = QxTest::peakOf(out.data(), size_t(rate));
            for (int second = 1; second < 2; ++second)
                EXPECT_LE(QxTest::peakOf(out.data() + size_t(second * rate), size_t(rate)), first)
                    << "row " << row[1] << "/" << row[2] << " semitone " << semitone << " second " << second;
            // Subnormal numbers are very slow to compute with on many processors, so a decaying
            // tail must not pass through them.
            EXPECT_EQ(QxTest::subnormalCount(out.data(), out.size()), 0u) << semitone;
        }
}

TEST(GuitarString, DecaysAndFallsSilent)
{
    NoiseBody body;
    const float rate = 44100.0f;
    for (int semitone = 40; semitone <= 88; semitone += 16) {
        auto s = makeString(rate);
        s->queue(pluck(pitchCode(semitone), &body.body));
        const auto out = render(*s, rate, 6.0);
        // Compares a window just after the attack with the last 0.1 s of the 6 s; -20 dB means the
        // level fell to less than a tenth.
        const double early = QxTest::rmsOf(out.data() + size_t(0.05 * rate), size_t(0.1 * rate));
        const double late = QxTest::rmsOf(out.data() + size_t(5.9 * rate), size_t(0.1 * rate));
        EXPECT_LT(QxTest::decibels(late / early), -20.0) << semitone;
    }
    for (int semitone : {57, 100}) { // the slowest to fall silent, and the fastest
        auto s = makeString(rate);
        s->queue(pluck(pitchCode(semitone), &body.body));
        float block[512];
        int blocks = 0;
        bool sounding = true;
        // The limit is 30 s of sound, 2583 blocks, so a string that never reports silence fails
        // the check below instead of hanging the test.
        while (sounding && blocks < int(30 * rate / 512)) {
            std::fill(std::begin(block), std::end(block), 0.0f);
            sounding = s->process(block, 512);
            ++blocks;
        }
        EXPECT_FALSE(sounding) << semitone;
    }
}

TEST(GuitarString, ARetuneCrossfadesWithoutAStep)
{
    NoiseBody body;
    const float rate = 44100.0f;
    auto s = makeString(rate);
    s->queue(pluck(pitchCode(57), &body.body));
    std::vector<float> before = render(*s, rate, 0.5);
    s->queue(change(String::Retune, pitchCode(58), 100));
    std::vector<float> around(512, 0.0f);
    s->process(around.data(), 512);
    const std::vector<float> after = render(*s, rate, 0.2);
    auto largestStep = [](const float* x, size_t n) {
        float m = 0.0f;
        for (size_t i = 1; i < n; ++i)
            m = std::fmax(m, std::fabs(x[i] - x[i - 1]));
        return m;
    };
    // The yardstick is the largest step between neighbouring samples in the steady tone, on either
    // side of the retune.
    const float steady =
        std::fmax(largestStep(before.data() + before.size() - 2048, 2048), largestStep(after.data(), 2048));
    // The retune falls on sample 100. Starting at 99 takes in the step from 99 to 100, where a
    // hard switch would show.
    EXPECT_LE(largestStep(around.data() + 99, 52), 1.5f * steady);
    const double f = QxTest::autocorrelationFrequency(after.data(), after.size(), rate, 150, 350);
    // One semitone above 220 Hz is 233.08 Hz.
    EXPECT_NEAR(f / (220.0 * std::exp2(1.0 / 12.0)), 1.0, 0.0025);
}

TEST(GuitarString, AReleaseSetsMaterialAndResonanceFromItsVelocity)
{
    NoiseBody body;
    const float rate = 44100.0f;
    struct Case
    {
        int velocity;
        float resonance; // expected after the release
        float material;
    };
    // The resonance becomes 124 * (1 - velocity / 127): full velocity gives 0, velocity 0 keeps
    // 124, and 64 gives about 61.5. The material ends at 40 for each velocity, down from 80.
    const Case cases[] = {
        {127, 0.0f, 40.0f}, {0, 124.0f, 40.0f}, {64, 124.0f * (1.0f - 64.0f / 127.0f), 40.0f}};
    for (const Case& c : cases) {
        auto s = makeString(rate);
        s->queue(pluck(pitchCode(57), &body.body));
        std::vector<float> before = render(*s, rate, 1.0);
        s->queue(change(String::Release, pitchCode(57), 0, c.velocity));
        const std::vector<float> after = render(*s, rate, 0.2);
        // A release rewrites the string's own preset, so its effect can be read there.
        EXPECT_FLOAT_EQ(s->preset[2], c.resonance) << c.velocity;
        EXPECT_FLOAT_EQ(s->preset[1], c.material) << c.velocity;
        // With the resonance at 0 the string must be damped to below a thousandth of its level
        // within 0.1 s.
        if (c.velocity == 127) {
            const float level = QxTest::peakOf(before.data() + before.size() - 2048, 2048);
            const float later = QxTest::peakOf(after.data() + size_t(0.1 * rate), 2048);
            EXPECT_LT(QxTest::decibels(later / level), -60.0);
        }
    }
}

TEST(GuitarString, ActionsRunInTimeOrderAndOverflowIsDropped)
{
    NoiseBody body;
    auto s = makeString(44100.0f);
    String::Action late = pluck(pitchCode(69), &body.body, acoustic(), 300);
    String::Action early = pluck(pitchCode(57), &body.body, acoustic(), 100);
    // Queued in the wrong order on purpose: the pluck at 100 must still run before the one at 300.
    s->queue(late);
    s->queue(early);
    std::vector<float> out(512, 0.0f);
    s->process(out.data(), 512);
    EXPECT_EQ(QxTest::firstNonZero(out.data(), out.size()), 100u);
    EXPECT_NEAR(s->resonator.frequency(), 440.0f, 0.01f); // the later pluck tuned last

    // The queue holds 32 actions; of these 40 the 8 that do not fit are dropped without an error.
    for (int i = 0; i < 40; ++i)
        s->queue(pluck(pitchCode(40 + i), &body.body));
    EXPECT_EQ(s->actions.count(), 32);
    s->actions.zero();
    // An action timed past the end of the block is discarded, not kept for the next one: the queue
    // ends empty and the string stays at 440 Hz instead of moving to 880 Hz.
    s->queue(pluck(pitchCode(81), &body.body, acoustic(), 600)); // after the block
    s->process(out.data(), 512);
    EXPECT_EQ(s->actions.count(), 0);
    EXPECT_NEAR(s->resonator.frequency(), 440.0f, 0.01f);
}

TEST(GuitarString, PluckPositionAndHardnessShapeTheExcitation)
{
    NoiseBody body;
    const float rate = 44100.0f;
    // The level of the second harmonic relative to the fundamental. A string plucked at its middle
    // has almost no second harmonic, because that harmonic has a node there, so position 64 of 127
    // must lie at least 12 dB below position 0.
    auto harmonicRatio = [&](float position) {
        String::Preset p = acoustic();
        p[7] = position;
        p[6] = 127;
        auto s = makeString(rate, p);
        s->queue(pluck(pitchCode(45), &body.body, p));
        const auto out = render(*s, rate, 0.5);
        const size_t n = size_t(0.3 * rate);
        // The frequency is read back from the tuned string, so the two measurements sit exactly on
        // its harmonics.
        const double f = s->resonator.frequency();
        return QxTest::magnitudeAt(out.data() + size_t(0.15 * rate), n, 2 * f, rate) /
               QxTest::magnitudeAt(out.data() + size_t(0.15 * rate), n, f, rate);
    };
    EXPECT_LT(QxTest::decibels(harmonicRatio(64)), QxTest::decibels(harmonicRatio(0)) - 12.0);

    String::Preset p = acoustic();
    p[7] = 0;
    p[6] = 127;
    p[5] = 0;
    auto s = makeString(rate, p);
    s->queue(pluck(pitchCode(45), &body.body, p));
    float scratch[4] = {};
    // Zero frames still run the queued pluck, which leaves the excitation set up but not yet
    // consumed.
    s->process(scratch, 0);
    EXPECT_EQ(s->pluck.combDelay, 0.0);
    EXPECT_EQ(s->pluck.hardness.b, 1.0f);
    // Without hardness filter or comb, the excitation is the impulse itself.
    s->pluck.impulse.position = 10;
    EXPECT_FLOAT_EQ(s->pluck.generate(), body.samples[10]);
}

TEST(GuitarString, EnvelopeFollowsAttackAndReleaseTrim)
{
    NoiseBody body(1270);
    String::Preset p = acoustic();
    // 12.7 / 127 is a tenth of the 1270 frames, so the fade-in ends at 127; 63.5 / 127 is half, so
    // the release starts at 635.
    p[4] = 12.7f; // fade in over a tenth
    p[5] = 63.5f; // trim the second half
    // Hardness fully up and the position at 0 leave the body unfiltered, so the outputs below are
    // body times envelope.
    p[6] = 127;
    p[7] = 0;
    auto s = makeString(44100.0f, p);
    s->queue(pluck(pitchCode(60), &body.body, p));
    float scratch[1] = {};
    s->process(scratch, 0);
    EXPECT_EQ(s->pluck.impulse.fadeInEnd, 127);
    EXPECT_EQ(s->pluck.impulse.releaseStart, 635);
    std::vector<float> e(1270);
    for (float& x : e)
        x = s->pluck.generate();
    EXPECT_FLOAT_EQ(e[0], 0.0f);
    EXPECT_FLOAT_EQ(e[50], body.samples[50] * 50.0f / 127.0f);
    EXPECT_FLOAT_EQ(e[300], body.samples[300]);
    // Sample 952 is 317 samples into a fall of 635, so its gain is 1 - 317 / 635, about 0.5.
    EXPECT_NEAR(e[952], body.samples[952] * (1.0f - 317.0f / 635.0f), 1e-6f);
    // The 1270 calls above used up the whole impulse.
    EXPECT_FALSE(s->pluck.impulse.active());
}

TEST(GuitarString, BadValuesAreLimitedAndMissingImpulsesAreSilent)
{
    const float rate = 8000.0f;
    auto s = makeString(rate);
    String::Preset p;
    // NaN, values beyond both ends of the range and huge ones, mixed across the slots.
    const float bad[8] = {NAN, 500, -3, 1e9f, NAN, -1, 1e30f, NAN};
    for (int i = 0; i < 8; ++i)
        p[i] = bad[i];
    Body empty; // no data
    s->queue(pluck(pitchCode(127), &empty, p));
    // The largest 16-bit pitch code with a null body; neither pluck has anything to excite the
    // string with, so the output must be exactly 0.
    s->queue(pluck(0xFFFF, nullptr, p, 10));
    const auto out = render(*s, rate, 0.5);
    for (float x : out)
        ASSERT_TRUE(std::isfinite(x));
    for (int i = 0; i < 8; ++i) {
        // A comparison with NaN is false, so these two checks also catch a NaN left in the preset.
        EXPECT_GE(s->preset[i], 0.0f);
        EXPECT_LE(s->preset[i], i == 0 ? 1.0f : 127.0f);
    }
    EXPECT_EQ(QxTest::peakOf(out.data(), out.size()), 0.0f);
}

TEST(GuitarString, RendersWithoutAllocating)
{
    NoiseBody body;
    std::vector<std::unique_ptr<String>> strings;
    for (int i = 0; i < 6; ++i)
        strings.push_back(makeString(48000.0f));
    std::vector<float> out(512);
    // Opened once the strings, the body and the output buffer exist, so it covers just what
    // queue() and process() do.
    QxTest::NoAllocScope scope("strings");
    for (int block = 0; block < 200; ++block)
        for (int i = 0; i < 6; ++i) {
            // The first block plucks. Later blocks retune up and down by a semitone and switch the
            // damping filter on odd blocks, so crossfades and filter changes are covered as well.
            String::Action a = block == 0 ? pluck(pitchCode(40 + 5 * i), &body.body)
                                          : pluck(pitchCode(40 + 5 * i + block % 2), nullptr);
            if (block) a.kind = String::Retune;
            if (block % 2) a.preset[0] = 1;
            strings[size_t(i)]->queue(a);
            strings[size_t(i)]->process(out.data(), 512);
        }
}

} // namespace
