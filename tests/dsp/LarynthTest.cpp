/*
 * Drives a formant speech voice and checks what it says and how it sounds. A phrase is read as
 * syllables; tick() steps through their phonemes and sets a target frame of seven resonators and a
 * few gains, and the process calls glide the current frame to that target while filtering the
 * input in place. Some tests hold a voice on one phoneme and measure its spectrum or level, others
 * step it with tick() and read its cursor, state and phoneme. The sample rate constants and the
 * trace ring are shared by the voices, so the fixture resets both around each test. The trace
 * tests also cover the thread that prints the lines.
 */
#include "dsp/Larynth.h"
#include "dsp/LarynthTrace.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using Larynth::Frame;
using Larynth::Phonemes;
using Larynth::Voice;

namespace {

const double kPi = 3.14159265358979323846;

// Restores the shared rate and takes stray trace lines out of the ring, before and after.
class Speech : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Voice::setSR(44100);
        drain();
    }
    void TearDown() override
    {
        Voice::setSR(44100);
        drain();
    }
    static std::string drain()
    {
        std::string out, err;
        Larynth::Trace::drainTo(out, err);
        return out + err;
    }
};

std::vector<float> whiteNoise(std::size_t n, unsigned seed)
{
    std::vector<float> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly; divided by 2^23, less 1, they land in -1 up to but
        // not including 1.
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

// A voice whose frames both hold phoneme p.
Voice heldOn(int p, const float* settings = nullptr)
{
    Voice v;
    v.init();
    v.setSettings(settings);
    // The same phoneme on both sides means there is nothing to blend. The frame is written
    // directly, without a phrase or a tick, so it stays put while audio is processed.
    Voice::setFrame(settings, p, p, 0.0f, v.target);
    // Starting on the target avoids a glide in the first block.
    v.current = v.target;
    return v;
}

// Ticks until the state changes away from speaking or a limit is reached; returns the ticks.
int ticksWhile(Voice& v, int phoneme, int limit = 100000)
{
    // The tick that leaves the phoneme has run but is not counted, so the result is the number of
    // ticks on which the phoneme was held, and the voice already stands on what follows.
    int n = 0;
    for (; n < limit; ++n) {
        v.tick(1);
        if (v.currentPhoneme != phoneme || v.state != Voice::Speaking) break;
    }
    return n;
}

TEST_F(Speech, FramesFollowTheResonatorFormulaAtBothRates)
{
    for (int rate : {44100, 48000}) {
        // Frames are computed from the shared rate constants, so the rate is set before
        // setFrame().
        Voice::setSR(rate);
        for (int p : {0, 36, 54}) {
            Frame f;
            Voice::setFrame(nullptr, p, p, 0.0f, f);
            const Larynth::Phoneme& ph = Phonemes[p];
            // Frequency, bandwidth and level per resonator. The first takes its bandwidth from a
            // constant, the last three take both frequency and bandwidth from constants, and the
            // last two share one level.
            const float expected[7][3] = {{ph.FN, 100, ph.AN},   {ph.F1, ph.B1, ph.A1}, {ph.F2, ph.B2, ph.A2},
                                          {ph.F3, ph.B3, ph.A3}, {3200, 200, ph.A4},    {4000, 500, ph.A5},
                                          {8000, 800, ph.A5}};
            for (int k = 0; k < 7; ++k) {
                SCOPED_TRACE(::testing::Message() << rate << " Hz, phoneme " << p << ", resonator " << k);
                const auto& r = f.resonator[k];
                // Levels count 6 units to a doubling with 70 as unity: 76 gives 2 and 64 gives
                // 0.5.
                const double gain = std::pow(2.0, (expected[k][2] - 70.0) / 6.0);
                // A two-pole resonator: the bandwidth sets the pole radius, the frequency its
                // angle. A bandwidth of 100 Hz at 44100 Hz gives a radius of about 0.993.
                const double radius = std::exp(-kPi * expected[k][1] / rate);
                const double B = 2 * radius * std::cos(2 * kPi * expected[k][0] / rate);
                const double C = -radius * radius;
                EXPECT_FLOAT_EQ(r.frequency, expected[k][0]);
                EXPECT_FLOAT_EQ(r.bandwidth, expected[k][1]);
                // The tolerance follows the gain, since the levels span many octaves; the small
                // constant covers gains close to 0.
                EXPECT_NEAR(r.amplitude, gain, 1e-6 * gain + 1e-9);
                EXPECT_NEAR(r.negR, -radius, 1e-6);
                EXPECT_NEAR(r.B, B, 2e-6);
                EXPECT_NEAR(r.C, C, 2e-6);
                // With this A the filter's gain at 0 Hz, A / (1 - B - C), equals the resonator's
                // amplitude.
                EXPECT_NEAR(r.A, (1 - B - C) * gain, 1e-5 * gain + 1e-9);
            }
            EXPECT_NEAR(f.voicing, std::pow(2.0, (ph.voicing - 70) / 6.0), 1e-6);
            EXPECT_NEAR(f.aspiration, std::pow(2.0, (ph.aspiration - 70) / 6.0), 1e-6);
            EXPECT_NEAR(f.frication, std::pow(2.0, (ph.frication - 70) / 6.0), 1e-6);
            EXPECT_NEAR(f.bypass, std::pow(2.0, (ph.bypass - 70) / 6.0), 1e-6);
        }
    }
}

TEST_F(Speech, SettingsScaleTheFrameAndValuesInterpolate)
{
    // voicing, aspiration, frication, bypass offset, bandwidth scale, frequency scale, noise, tone
    const float settings[8] = {2.0f, 0.5f, 3.0f, 0.25f, 1.5f, 0.8f, 0.0f, 12000.0f};
    Frame plain, scaled;
    Voice::setFrame(nullptr, 54, 54, 0.0f, plain);
    Voice::setFrame(settings, 54, 54, 0.0f, scaled);
    for (int k = 0; k < 7; ++k) {
        EXPECT_FLOAT_EQ(scaled.resonator[k].frequency, plain.resonator[k].frequency * 0.8f) << k;
        EXPECT_FLOAT_EQ(scaled.resonator[k].bandwidth, plain.resonator[k].bandwidth * 1.5f) << k;
        EXPECT_FLOAT_EQ(scaled.resonator[k].amplitude, plain.resonator[k].amplitude) << k;
        // The coefficients must come from the scaled frequency and bandwidth, not just the
        // reported fields.
        const double radius = std::exp(-kPi * scaled.resonator[k].bandwidth / 44100.0);
        EXPECT_NEAR(scaled.resonator[k].B,
                    2 * radius * std::cos(2 * kPi * scaled.resonator[k].frequency / 44100), 2e-6);
    }
    EXPECT_FLOAT_EQ(scaled.voicing, plain.voicing * 2.0f);
    EXPECT_FLOAT_EQ(scaled.aspiration, plain.aspiration * 0.5f);
    EXPECT_FLOAT_EQ(scaled.frication, plain.frication * 3.0f);
    // The bypass setting is added, where the other three gains are multiplied.
    EXPECT_FLOAT_EQ(scaled.bypass, plain.bypass + 0.25f);

    // P1 + (P2 - P1) t, in Hz and in amplitude units, between phonemes 0 and 36.
    Frame mixed;
    Voice::setFrame(nullptr, 0, 36, 0.25f, mixed);
    // A quarter of the way from phoneme 0 to 36: 490 Hz becomes 487.5, 1480 becomes 1360 and 270
    // becomes 292.5.
    EXPECT_FLOAT_EQ(mixed.resonator[1].frequency, 490 + (480 - 490) * 0.25f);
    EXPECT_FLOAT_EQ(mixed.resonator[2].frequency, 1480 + (1000 - 1480) * 0.25f);
    EXPECT_FLOAT_EQ(mixed.resonator[0].frequency, 270 + (360 - 270) * 0.25f);
    // Blending comes before the conversion to a gain: -16 and 56 mix to 2, which converts to about
    // 0.0004. Mixing the two converted gains would give a much larger value.
    EXPECT_NEAR(mixed.resonator[0].amplitude, std::pow(2.0, (-16 + (56 + 16) * 0.25 - 70) / 6.0), 1e-6);
}

TEST_F(Speech, PhonemeZeroShapesNoiseIntoItsFormants)
{
    Voice v = heldOn(0);
    const int rate = 44100, block = 512, blocks = 64;
    std::vector<float> input = whiteNoise(std::size_t(block) * blocks, 7);
    std::vector<float> output = input;
    for (int b = 0; b < blocks; ++b)
        v.processMono(output.data() + b * block, block);
    // The magnitude spectrum below 2 kHz, averaged over 4096-sample segments.
    std::vector<double> spectrum(200, 0.0);
    // The 32768 samples hold eight segments; the first is skipped because the filters are still
    // settling in it. Entry i of the spectrum stands for 10 * i Hz.
    for (std::size_t start = 4096; start + 4096 <= output.size(); start += 4096)
        for (int i = 0; i < 200; ++i)
            spectrum[i] += QxTest::magnitudeAt(output.data() + start, 4096, 10.0 * i, rate);
    auto peakBetween = [&](int lo, int hi) {
        int best = lo / 10;
        for (int i = lo / 10; i < hi / 10; ++i)
            if (spectrum[i] > spectrum[best]) best = i;
        return 10.0 * best;
    };
    // 5 % of 490 Hz is 24.5 Hz, so the peak may lie on 470 to 510 Hz in the 10 Hz grid.
    EXPECT_NEAR(peakBetween(100, 1000), 490, 0.05 * 490);
    EXPECT_NEAR(peakBetween(1000, 2000), 1480, 0.05 * 1480);
    // And those two are peaks of the whole range: nothing below 2 kHz outdoes the first.
    EXPECT_NEAR(peakBetween(100, 2000), 490, 0.05 * 490);
}

TEST_F(Speech, SilenceIsSixtyDecibelsDown)
{
    // Phoneme 18 is silence, the one that unknown characters also fall back to.
    Voice v = heldOn(18);
    std::vector<float> input = whiteNoise(16384, 3);
    std::vector<float> output = input;
    for (int b = 0; b < 32; ++b)
        v.processMono(output.data() + b * 512, 512);
    // A factor of 0.001 in level is -60 dB.
    EXPECT_LT(QxTest::rmsOf(output.data(), output.size()), QxTest::rmsOf(input.data(), input.size()) * 1e-3);
}

TEST_F(Speech, StereoReadsTheLeftChannelAndWritesBoth)
{
    Voice stereo = heldOn(0);
    std::vector<float> left = whiteNoise(512, 11), right = whiteNoise(512, 12);
    std::vector<float> interleaved(1024);
    for (int i = 0; i < 512; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    stereo.processStereo(interleaved.data(), 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(interleaved[2 * i], interleaved[2 * i + 1]) << i;
    // The right channel's content does not matter.
    Voice again = heldOn(0);
    std::vector<float> other(1024);
    for (int i = 0; i < 512; ++i)
        other[2 * i] = left[i];
    // The right channel is all zeros here, yet the output must equal the first one exactly.
    again.processStereo(other.data(), 512);
    EXPECT_EQ(other, interleaved);
    // Two silent outputs would pass the comparisons above, so the sound itself is checked too.
    EXPECT_GT(QxTest::rmsOf(interleaved.data(), 1024), 0.0);
}

TEST_F(Speech, TheFrameGlidesInEqualStepsToItsTarget)
{
    // Only the bypass speaks: its gain is heard directly on an alternating input.
    Voice v;
    v.init();
    // With all gains at 0 the resonators add nothing to the output.
    Frame silent = {};
    v.current = silent;
    v.target = silent;
    v.current.bypass = 0.0f;
    v.target.bypass = 1.0f;
    // A second field far from its start shows that resonator values glide as well; its amplitude
    // stays 0, so it is not heard.
    v.target.resonator[3].frequency = 640.0f;
    v.outA = v.outB = v.outC = 0.0f; // output filter off: the sample is -u2
    const int n = 64;
    std::vector<float> buffer(n);
    for (int i = 0; i < n; ++i)
        buffer[i] = i % 2 ? -1.0f : 1.0f;
    v.processMono(buffer.data(), n);
    // The gain grows by 1/64 per sample: about 1/64 at the first and 1 at the last. The sign
    // alternates with the input, so magnitudes are compared.
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(std::fabs(buffer[i]), float(i + 1) / n, 0.02) << i;
    // Exact equality: the glide must land on the target itself, without leftover rounding from 64
    // additions.
    EXPECT_EQ(v.current.bypass, 1.0f);
    EXPECT_EQ(v.current.resonator[3].frequency, 640.0f);
}

TEST_F(Speech, SyllablesAreReadByWholeNamesInAnyCase)
{
    struct Case
    {
        const char* phrase;
        int phoneme;
        int advance;
    } cases[] = {{"th", 57, 2},  {"TH", 57, 2},  {"Th", 57, 2},  {"aa", 4, 2}, {"dh", 12, 2},
                 {" aa", 18, 1}, {",aa", 18, 1}, {".aa", 18, 1}, {"?", 18, 1}, {"\xe9", 18, 1}};
    // A two-letter name is taken whole, so the cursor moves by 2. Spaces, punctuation and bytes
    // above 127, which are negative where char is signed, read as one character of silence.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        Voice v;
        v.setPhrase(c.phrase);
        v.noteOn();
        v.tick(1);
        EXPECT_EQ(v.currentPhoneme, c.phoneme);
        EXPECT_EQ(v.cursor - v.phraseStart, c.advance);
        EXPECT_EQ(v.state, Voice::Speaking);
        EXPECT_EQ(v.remaining, 0); // the first step after a note-on from idle lasts one step
    }
    // In a speaking voice it is one syllable like any other: silence for its duration.
    Voice v;
    // The unknown "q" takes up the single step a voice starts with, so the space after it is
    // measured at its full duration.
    v.setPhrase("q aa");
    v.noteOn();
    v.tick(1);
    EXPECT_EQ(ticksWhile(v, 18), static_cast<int>(Phonemes[18].duration));
    // The last tick inside ticksWhile() has already read "aa", which puts the cursor behind it.
    EXPECT_EQ(v.cursor - v.phraseStart, 4);
    EXPECT_EQ(v.currentPhoneme, 4);
}

TEST_F(Speech, RepeatCountsMultiplyTheDurationOfASpeakingVoice)
{
    const int aa = static_cast<int>(Phonemes[4].duration);
    struct Case
    {
        const char* phrase;
        int ticks;
    } cases[] = {{"q3aa", 3 * aa},
                 {"q0aa", aa},
                 {"q1aa", aa},
                 {"qaa", aa},
                 {"q99999999999999999999aa", Voice::kMaxRepeat * aa}};
    // A count of 0 acts as 1, and a count too long for an int is held at kMaxRepeat. The leading
    // "q" again absorbs the short first step, so the phoneme under test lasts its full time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        Voice v;
        v.setPhrase(c.phrase);
        v.noteOn();
        v.tick(1); // "q" starts the voice with one step
        ASSERT_EQ(v.state, Voice::Speaking);
        // ticksWhile() gives up after 100000 ticks, so kMaxRepeat durations of aa have to stay
        // below that for the last case to hold.
        EXPECT_EQ(ticksWhile(v, 4), c.ticks);
        // The phrase ended: it is rewound.
        EXPECT_EQ(v.state, Voice::Idle);
        EXPECT_EQ(v.cursor, v.phraseStart);
        EXPECT_EQ(v.stepIndex, 0);
        EXPECT_EQ(v.syllable, Larynth::kFallbackSyllable);
        EXPECT_EQ(v.repeat, 1);
    }
}

TEST_F(Speech, DistantRanksJumpAndCloseRanksBlend)
{
    // s (rank 18) then aa (rank 2): the target is aa alone.
    Voice v;
    v.setPhrase("qsaa");
    v.noteOn();
    v.tick(1);
    // Runs through the whole of s; the tick that ends it loads aa.
    ticksWhile(v, 54);
    ASSERT_EQ(v.currentPhoneme, 4);
    Frame aa;
    Voice::setFrame(nullptr, 4, 4, 0.0f, aa);
    // Compared byte for byte, so even a slight blend with s would show.
    EXPECT_EQ(std::memcmp(&v.target, &aa, sizeof aa), 0);

    // aa then ax (both rank 2): the first step of ax sits (steps - 1) / steps of the way back.
    Voice w;
    // Names are matched from the left, so this reads as q, aa, ax.
    w.setPhrase("qaaax");
    w.noteOn();
    w.tick(1);
    ticksWhile(w, 4);
    ASSERT_EQ(w.currentPhoneme, 0);
    const float steps = Phonemes[0].duration;
    Frame blend;
    // The blend runs from the new phoneme towards the old one: with 10 steps the first would sit
    // at 0.9, still mostly aa, so the sound moves on without a jump.
    Voice::setFrame(nullptr, 0, 4, (steps - 1) / steps, blend);
    for (int k = 0; k < 7; ++k)
        EXPECT_FLOAT_EQ(w.target.resonator[k].frequency, blend.resonator[k].frequency) << k;
    EXPECT_FLOAT_EQ(w.target.voicing, blend.voicing);
}

TEST_F(Speech, APauseStopsThePhraseUntilTheNextNoteOn)
{
    Voice v;
    v.setPhrase("!DHAX_ !kwIH_k");
    v.noteOn();
    v.tick(1);
    EXPECT_EQ(v.currentPhoneme, 12);
    int ticks = 0;
    // The limit makes a voice that never pauses fail at the assertion below instead of looping
    // forever.
    while (v.state != Voice::Paused && ticks < 1000) {
        v.tick(1);
        ++ticks;
    }
    ASSERT_EQ(v.state, Voice::Paused);
    EXPECT_STREQ(v.cursor, " !kwIH_k");
    const Voice before = v;
    for (int i = 0; i < 20; ++i)
        v.tick(1);
    // Compared as offsets, because the copy's cursor points into the copy's own phrase.
    EXPECT_EQ(v.cursor - v.phrase, before.cursor - before.phrase);
    EXPECT_EQ(v.currentPhoneme, before.currentPhoneme);
    EXPECT_EQ(v.state, Voice::Paused);

    v.noteOn();
    EXPECT_EQ(v.state, Voice::Starting);
    // The phrase starts over instead of going on behind the pause: dh again, with the cursor 3
    // characters in, after "!DH".
    v.tick(1);
    EXPECT_EQ(v.currentPhoneme, 12);
    EXPECT_EQ(v.cursor - v.phrase, 3);
}

TEST_F(Speech, NoteOnNoteOffAndSetPhraseMoveBetweenStates)
{
    // States by number: 0 idle, 2 starting, 3 speaking, 4 paused, and 5 the one a note-off leads
    // to from 2, 3 or 4. From 5 a note-on goes back to speaking and a second note-off to idle.
    struct Case
    {
        int from, afterOn, afterOff, afterPhrase;
    } cases[] = {{0, 2, 0, 0}, {2, 3, 5, 2}, {3, 3, 5, 3}, {4, 2, 5, 3}, {5, 3, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Voice v;
        v.setPhrase("aa eh");
        v.tick(1);
        v.tick(1);
        Voice on = v, off = v, phrase = v;
        // The state is set by hand, so each row tests its transition whatever led up to it.
        on.state = off.state = phrase.state = c.from;
        on.noteOn();
        EXPECT_EQ(on.state, c.afterOn);
        EXPECT_EQ(on.cursor, on.phraseStart);
        off.noteOff();
        EXPECT_EQ(off.state, c.afterOff);
        // A new phrase sends a paused voice back to speaking and leaves the other states as they
        // are; the cursor moves to the start of the new text.
        phrase.setPhrase("ih");
        EXPECT_EQ(phrase.state, c.afterPhrase);
        EXPECT_EQ(phrase.cursor, phrase.phrase);
    }
    // Two note-offs bring a speaking voice back to idle with the cursor at the start.
    Voice v;
    v.setPhrase("aa eh");
    v.noteOn();
    for (int i = 0; i < 5; ++i)
        v.tick(1);
    ASSERT_EQ(v.state, Voice::Speaking);
    v.noteOff();
    v.noteOff();
    EXPECT_EQ(v.state, Voice::Idle);
    EXPECT_EQ(v.cursor, v.phraseStart);
    EXPECT_EQ(v.countdown, 1);
    EXPECT_EQ(v.stepIndex, 0);
    EXPECT_EQ(v.syllable, Larynth::kFallbackSyllable);
}

TEST_F(Speech, TraceLinesComeOutInCallOrder)
{
    Voice fresh; // never initialised: it initialises itself first
    fresh.noteOn();
    Voice v;
    v.setPhrase("aa");
    v.noteOn();
    v.tick(1);
    v.noteOff();
    // Neither this assignment nor the tick that took the voice from 2 to 3 writes a line, so the
    // trace jumps from 0 -> 2 to 3 -> 5.
    v.state = Voice::Paused;
    v.setPhrase("aa");
    std::string out, err;
    Larynth::Trace::drainTo(out, err);
    EXPECT_EQ(out, "Voice::noteOn() [0 -> 2]\n"
                   "Voice::setPhrase(\"aa\") [0 -> 0]\n"
                   "Voice::noteOn() [0 -> 2]\n"
                   "Voice::noteOff() [3 -> 5]\n"
                   "Voice::setPhrase(\"aa\") [4 -> 3]\n");
    EXPECT_EQ(err, "");

    // A 1023-character phrase fits one line whole.
    std::string longPhrase(1023, 'a');
    v.setPhrase(longPhrase.c_str());
    out.clear();
    Larynth::Trace::drainTo(out, err);
    EXPECT_EQ(out, "Voice::setPhrase(\"" + longPhrase + "\") [3 -> 3]\n");
}

TEST_F(Speech, AFullRingDropsAndCounts)
{
    // The counter keeps running across tests, so the change is checked, not the total.
    const auto dropped = Larynth::Trace::dropped();
    Voice v;
    // A note-off on an idle voice still writes its line. The fixture emptied the ring, so kSlots
    // lines fit and the 10 others are dropped and counted.
    for (int i = 0; i < Larynth::Trace::kSlots + 10; ++i)
        v.noteOff();
    EXPECT_EQ(Larynth::Trace::dropped(), dropped + 10);
    std::string out, err;
    EXPECT_EQ(Larynth::Trace::drainTo(out, err), std::size_t(Larynth::Trace::kSlots));
}

// The writer runs while any engine holds it: the first acquire starts it, the last release
// joins it after printing what was left.
TEST_F(Speech, TheWriterLivesFromTheFirstAcquireToTheLastRelease)
{
    using Larynth::Trace;
    Trace::acquireWriter();
    Trace::acquireWriter();
    // One of the two holds is left, so the writer must still be running for the next line.
    Trace::releaseWriter();
    Trace::print(Trace::Out, ""); // an empty line: the writer takes it and prints nothing
    EXPECT_TRUE(QxTest::waitUntil([] { return Trace::pending() == 0; }));
    Trace::releaseWriter();
    Trace::print(Trace::Out, "");
    // The last release joined the writer, so nothing can race with this check. The fixture takes
    // the line out afterwards.
    EXPECT_EQ(Trace::pending(), 1u); // nobody takes it now
}

// The writer sleeps while the ring is empty, and every line, from whichever thread, wakes it.
TEST_F(Speech, EveryLineWakesTheSleepingWriter)
{
    using Larynth::Trace;
    Trace::acquireWriter();
    // Two threads print at once, and the ring is drained before the next round, so the writer gets
    // many chances to fall asleep just as a line arrives. A lost wake-up would leave a line
    // pending until the wait runs out.
    for (int round = 0; round < 300; ++round) {
        std::thread other([] { Trace::print(Trace::Out, ""); });
        Trace::print(Trace::Out, "");
        other.join();
        ASSERT_TRUE(QxTest::waitUntil([] { return Trace::pending() == 0; }, 5000)) << "round " << round;
    }
    Trace::releaseWriter();
}

// The render thread never touches stdio: a voice works on while another thread holds the
// stream's lock, and the writer prints the line once the lock is free.
TEST_F(Speech, TracingNeverWaitsForStandardOutput)
{
    // Text already buffered goes to the real output before the descriptor is swapped.
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    const int file = fileno(capture);
    const int saved = dup(1);
    // From here on whatever goes to standard output lands in the temporary file; the duplicate
    // kept above brings the old target back at the end.
    dup2(file, 1);

    Larynth::Trace::acquireWriter();
    // The lock belongs to this thread, so a stdio call on these streams from the render thread or
    // the writer would block until it is released.
    flockfile(stdout);
    flockfile(stderr);
    std::atomic<bool> done{false};
    std::thread render([&] {
        std::vector<Voice> voices(4);
        float block[1024] = {};
        for (auto& v : voices) {
            v.setPhrase("hEHlOW");
            v.noteOn();
        }
        for (int b = 0; b < 50; ++b)
            for (auto& v : voices) {
                v.tick(1);
                v.processStereo(block, 512);
            }
        // The expected line says 3 -> 5, so the phrase must still be speaking after 50 ticks.
        voices[0].noteOff();
        done = true;
    });
    const bool returned = QxTest::waitUntil([&] { return done.load(); }, 5000);
    // Unlocked before the join: a render thread stuck on the lock could finish only now, and
    // joining first would hang the test. The result was stored beforehand for the check below.
    funlockfile(stderr);
    funlockfile(stdout);
    render.join();
    EXPECT_TRUE(returned);

    auto contents = [&] {
        std::string s(4096, '\0');
        // pread() leaves the file offset alone. Descriptor 1 shares that offset, so an ordinary
        // seek and read would move the place where the writer appends.
        const ssize_t n = pread(file, s.data(), s.size(), 0);
        s.resize(n > 0 ? std::size_t(n) : 0);
        return s;
    };
    EXPECT_TRUE(QxTest::waitUntil(
        [&] { return contents().find("Voice::noteOff() [3 -> 5]\n") != std::string::npos; }));
    Larynth::Trace::releaseWriter();
    // The flush comes before the swap back, so remaining captured text does not reach the real
    // output.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(capture);
}

TEST_F(Speech, AChangedToneRecomputesTheOutputFilterOnTheNextTick)
{
    float settings[8] = {1, 1, 1, 0, 1, 1, 0, 12000};
    Voice v;
    v.init();
    v.setSettings(settings);
    const float initial[3] = {v.outA, v.outB, v.outC};
    v.tick(1);
    EXPECT_EQ(v.outA, initial[0]); // 12000 Hz and 4000 Hz are the initial filter
    // The voice keeps the pointer it was given and reads the array on its ticks, so this write
    // reaches it without another setSettings(). The array must live as long as the voice uses it.
    settings[Larynth::OutputFrequency] = 9000;
    v.tick(1);
    // The bandwidth follows the frequency at a third of it: 3000 Hz for 9000 Hz, as 4000 Hz for
    // 12000 Hz.
    const double r = std::exp(-kPi * 3000 / 44100), B = 2 * r * std::cos(2 * kPi * 9000 / 44100), C = -r * r;
    EXPECT_NEAR(v.outB, B, 1e-6);
    EXPECT_NEAR(v.outC, C, 1e-6);
    EXPECT_NEAR(v.outA, 2 * (1 - B - C), 1e-5);
    EXPECT_EQ(v.outFrequency, 9000.0f);
    EXPECT_EQ(v.outBandwidth, 3000.0f);
}

TEST_F(Speech, ThePhonemeTableIsSane)
{
    const int vowels[] = {0,  1,  2,  3,  4,  5,  16, 17, 19, 25, 26, 27,
                          28, 39, 40, 41, 42, 43, 44, 45, 46, 60, 61, 64};
    for (int p : vowels) {
        const auto& ph = Phonemes[p];
        EXPECT_LT(ph.F1, ph.F2) << p;
        EXPECT_LT(ph.F2, ph.F3) << p;
        EXPECT_GT(ph.voicing, 0) << p;
        EXPECT_EQ(ph.rank, 2) << p;
    }
    for (const char* name : {"f", "s", "sh", "th"}) {
        for (const auto& syllable : Larynth::Syllables) {
            if (std::strcmp(syllable.name, name) != 0) continue;
            // The phoneme is found through the syllable table, by the first phoneme its name maps
            // to.
            const auto& ph = Phonemes[syllable.phonemes[0]];
            EXPECT_EQ(ph.voicing, 0) << name;
            EXPECT_GT(ph.frication, 0) << name;
        }
    }
    for (int p = 0; p < Larynth::kPhonemes; ++p) {
        // A duration below 1 would leave a phoneme without a step, and the blend divides by the
        // number of steps.
        EXPECT_GE(Phonemes[p].duration, 1) << p;
        EXPECT_GT(Phonemes[p].rank, 0) << p;
    }
    // Every phoneme a syllable names exists.
    for (const auto& syllable : Larynth::Syllables) {
        for (int i = 0; i < 4; ++i) {
            // 255 marks an unused slot of the four.
            if (syllable.phonemes[i] == 255) continue;
            EXPECT_LT(syllable.phonemes[i], Larynth::kPhonemes) << syllable.name;
        }
    }
}

TEST_F(Speech, BadInputGivesDefinedResults)
{
    // Phrases past 1023 characters are cut and stay terminated; any byte can be spoken.
    std::string text(3000, 'a');
    // Every seventh byte lies in 0x80..0xFF, so negative chars turn up throughout the phrase.
    for (int i = 0; i < 3000; i += 7)
        text[i] = char(0x80 + i % 128);
    Voice v;
    v.setPhrase(text.c_str());
    EXPECT_EQ(std::strlen(v.phrase), 1023u);
    v.noteOn();
    for (int i = 0; i < 5000; ++i)
        v.tick(1);
    EXPECT_GE(v.cursor, v.phrase);
    // The cursor may stand on the terminator at 1023 but not beyond it.
    EXPECT_LE(v.cursor, v.phrase + 1023);

    // Rates of 0 and below leave the shared constants alone.
    Voice::setSR(48000);
    const Voice::Globals before = Voice::g;
    // The constants are divided by the rate, so 0 would make them infinite and a negative rate
    // would flip their signs.
    Voice::setSR(0);
    Voice::setSR(-44100);
    EXPECT_EQ(Voice::g.SR, before.SR);
    EXPECT_EQ(Voice::g.negPiOverSR, before.negPiOverSR);
    EXPECT_EQ(Voice::g.twoPiOverSR, before.twoPiOverSR);

    // A non-finite input spoils at most its own block.
    Voice n = heldOn(0);
    for (float poison : {NAN, INFINITY, -INFINITY}) {
        std::vector<float> block = whiteNoise(512, 5);
        block[100] = poison;
        // The output of this block is not checked. The filters feed back on themselves, so a NaN
        // left in their state would otherwise spoil every later sample; the next block must be
        // finite again.
        n.processMono(block.data(), 512);
        block = whiteNoise(512, 6);
        n.processMono(block.data(), 512);
        for (float x : block)
            ASSERT_TRUE(std::isfinite(x)) << poison;
        // Recovering must not mean staying mute.
        EXPECT_GT(QxTest::rmsOf(block.data(), 512), 0.0);
    }
}

TEST_F(Speech, ExtremeSettingsKeepTheResonatorsStable)
{
    for (float value : {0.0f, -1.0f, -1e9f, NAN, INFINITY, 1e9f}) {
        // One setting at a time goes out of range while the others keep ordinary values, so a
        // failure names its cause.
        for (int which = 0; which < Larynth::kSettings; ++which) {
            SCOPED_TRACE(::testing::Message() << "setting " << which << " = " << value);
            float settings[8] = {1, 1, 1, 0, 1, 1, 0.1f, 12000};
            settings[which] = value;
            Voice v;
            v.setSettings(settings);
            v.setPhrase("hEHlOW wERld");
            v.noteOn();
            std::vector<float> block;
            for (int b = 0; b < 40; ++b) {
                v.tick(1);
                // negR is the negated pole radius. Above -1 the poles lie inside the unit circle
                // and the resonator decays; a NaN fails the comparison too.
                for (const auto& r : v.target.resonator)
                    ASSERT_GT(r.negR, -1.0f);
                block = whiteNoise(256, b);
                v.processMono(block.data(), 256);
            }
            for (float x : block)
                ASSERT_TRUE(std::isfinite(x));
        }
    }
}

TEST_F(Speech, SettingsBeyondTheirRangeActAsItsBounds)
{
    // Every gain and scale setting: a huge value speaks exactly as the top of its range 0..16,
    // a negative one as 0.
    auto speak = [](int which, float value) {
        float settings[8] = {1, 1, 1, 0, 1, 1, 0.1f, 12000};
        settings[which] = value;
        Voice v;
        v.setSettings(settings);
        v.setPhrase("hEHlOW wERld");
        v.noteOn();
        std::vector<float> out;
        for (int b = 0; b < 40; ++b) {
            v.tick(1);
            // The noise is seeded with the block number, so both runs of a comparison hear the
            // same input.
            std::vector<float> block = whiteNoise(256, b);
            for (float& x : block)
                x *= 0.3f;
            v.processMono(block.data(), 256);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    // The output frequency is left out: it is given in Hz and does not share the 0..16 range.
    for (int which = 0; which < Larynth::OutputFrequency; ++which) {
        SCOPED_TRACE(::testing::Message() << "setting " << which);
        // Equal to the bit over 40 blocks, so the limit has to apply before the value is used
        // anywhere.
        EXPECT_EQ(speak(which, 1e9f), speak(which, 16.0f));
        EXPECT_EQ(speak(which, -5.0f), speak(which, 0.0f));
    }
}

// 65 channels with two voices each, speaking: no heap allocation, and no lock (standard output
// and standard error stay locked by this thread while the voices run on another).
TEST_F(Speech, ManyVoicesSpeakWithoutAllocatingOrLocking)
{
    std::vector<Voice> voices(130);
    const float settings[8] = {1, 1, 1, 0, 1.2f, 0.9f, 0.05f, 9000};
    const char* phrases[] = {"!DHAX_ kwIHk", "hEHlOW wERld", "3aa 12s 99999999999999999999th",
                             "\xff\x80!!__ "};
    std::vector<float> mono(512), stereo(1024);
    std::atomic<bool> done{false};
    // A plain integer is enough: the render thread writes it, and it is read after the join.
    std::size_t allocations = 0;
    flockfile(stdout);
    flockfile(stderr);
    std::thread render([&] {
        {
            // The voices and buffers were allocated before this scope, and it closes before done
            // is set.
            QxTest::NoAllocScope scope("speaking voices");
            for (std::size_t i = 0; i < voices.size(); ++i) {
                // Every third voice, from the first, runs without settings.
                voices[i].setSettings(i % 3 ? settings : nullptr);
                voices[i].setPhrase(phrases[i % 4]);
                voices[i].noteOn();
            }
            // Many blocks, short ones: allocation does not depend on a block's length.
            for (int b = 0; b < 1000; ++b) {
                for (std::size_t i = 0; i < voices.size(); ++i) {
                    Voice& v = voices[i];
                    v.tick(1);
                    if (i % 2)
                        v.processStereo(stereo.data(), 8);
                    else
                        v.processMono(mono.data(), 8);
                    // 97 and 131 share no factor, so within 1000 blocks the two calls meet only at
                    // block 0 and otherwise reach the voices at different points of their phrases.
                    // No writer runs here, so lines stay in the ring or are dropped once it is
                    // full, and neither may block.
                    if (b % 97 == 0) v.noteOff();
                    if (b % 131 == 0) v.noteOn();
                }
            }
            allocations = scope.allocations();
        }
        done = true;
    });
    const bool finished = QxTest::waitUntil([&] { return done.load(); }, 60000);
    // As above, the streams are unlocked before the join, so a blocked thread can still end and
    // the test fails instead of hanging.
    funlockfile(stderr);
    funlockfile(stdout);
    render.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(allocations, 0u);
}

} // namespace
