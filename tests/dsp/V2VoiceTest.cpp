/*
 * Checks the synth from its rate constants up to whole voices: set-up, globals, pitch and level,
 * modulation, per-voice rendering and a second init. Envelopes and LFOs run alone, one control
 * tick at a time, while the other tests drive a whole synth, often on a voice started by the
 * fixture. The tests write the synth's inner state directly to set up a case and read it back to
 * see the result. Globals count only after a first init.
 */
#include "SynthFixture.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace SynthTest;

TEST(SynthRate, ConstantsFollowTheRateAndBadRatesKeepThePrevious)
{
    struct Case
    {
        int rate;
        int frame;
    };
    auto synth = std::make_unique<V2::Synth>();
    // One synth is set up again at each rate. The frame is 128 samples scaled by rate / 44100 and
    // rounded: 139.3 becomes 139 at 48000, and 278.6 becomes 279 at 96000.
    for (Case c : {Case{44100, 128}, Case{48000, 139}, Case{96000, 279}}) {
        synth->init(nullptr, c.rate);
        const V2::Instance& in = synth->instance();
        EXPECT_EQ(in.frameSize, c.frame) << c.rate;
        EXPECT_FLOAT_EQ(in.frameReciprocal, 1.0f / float(c.frame));
        EXPECT_FLOAT_EQ(in.baseIncrement, float(561836654592.0 / c.rate));
        EXPECT_FLOAT_EQ(in.dcCoefficient, float(1.0 - 126.0 / c.rate));
        EXPECT_FLOAT_EQ(in.boostCos, float(std::cos(2 * M_PI * 150.0 / c.rate)));
        EXPECT_FLOAT_EQ(in.boostSin, float(std::sin(2 * M_PI * 150.0 / c.rate)));
        EXPECT_FLOAT_EQ(in.rateRatio, float(44100.0 / c.rate));
        EXPECT_EQ(synth->rate, c.rate);
    }
    // A host can hand any rate: those the synth cannot run at leave it where it was.
    for (int bad : {0, -44100, 100, 6000000, INT32_MAX}) {
        synth->init(nullptr, bad);
        EXPECT_EQ(synth->rate, 96000) << bad;
        EXPECT_EQ(synth->instance().frameSize, 279) << bad;
    }
    auto fresh = std::make_unique<V2::Synth>();
    // With no earlier rate to keep, a bad one falls back to 44100.
    fresh->init(nullptr, 0);
    EXPECT_EQ(fresh->rate, 44100);
}

TEST(SynthRate, GlobalsBeforeTheFirstInitChangeNothing)
{
    auto synth = std::make_unique<V2::Synth>();
    const uint8_t bytes[V2::kGlobals] = {64, 64, 32, 127, 100, 80, 64, 64, 0, 0, 64, 0, 127};
    // Before an init these bytes are dropped, not kept for later, so they have to be sent again
    // after it.
    synth->setGlobals(bytes);
    synth->updateGlobals();
    EXPECT_FALSE(synth->initialised());
    for (float g : synth->globals)
        EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(synth->delay().wet, 0.0f);
    synth->init(nullptr, 44100);
    synth->setGlobals(bytes);
    EXPECT_EQ(synth->globals[4], 100.0f);
    // 100 / 64 - 1 = 0.5625, which matches the 100 just checked in globals[4].
    EXPECT_FLOAT_EQ(synth->delay().wet, 0.5625f);
}

// Twelve notes double the frequency. Note 60 gives 130.81279 Hz, and note 69 gives 130.81279 *
// 2^0.75, about 220 Hz.
double expectedPitch(float note)
{
    return 130.81279 * std::pow(2.0, note / 12.0 - 5.0);
}

TEST(SynthVoice, PitchAndLevelOfTheTestPatch)
{
    struct Case
    {
        float note;
        float oscTranspose;
        float detune;
        double semitones; // from the note
    };
    // Transpose counts semitones from 64, so 76 is an octave up. Detune covers one semitone in 128
    // steps: 0 is -0.5 and 127 is about +0.49.
    const Case cases[] = {
        {69, 64, 64, 0.0},  {57, 64, 64, 0.0}, {40, 64, 64, 0.0},
        {69, 76, 64, 12.0}, {60, 64, 0, -0.5}, {60, 64, 127, 127 / 128.0 - 0.5},
    };
    for (int rate : {44100, 48000})
        for (const Case& c : cases) {
            V2::Patch patch = testPatch();
            patch.params[P::Osc1 + 2] = c.oscTranspose;
            patch.params[P::Osc1 + 3] = c.detune;
            auto synth = makeSynth(rate, patch);
            startVoice(*synth, 0, c.note);
            // Half a second, less the tenth skipped below, leaves about 16 cycles of the lowest
            // note (41.2 Hz) to measure.
            const int n = rate / 2;
            const std::vector<float> out = renderVoice(*synth, 0, n);
            const double want = expectedPitch(c.note) * std::pow(2.0, c.semitones / 12.0);
            // Past the DC blocker's start.
            const size_t skip = size_t(rate / 10);
            const double got = QxTest::zeroCrossingFrequency(out.data() + skip, size_t(n) - skip, rate);
            EXPECT_NEAR(got / want, 1.0, 0.0005) << rate << " note " << c.note << " want " << want;
            // The DC blocker takes a little off low notes. With coefficient 1 - 126 / rate a
            // one-pole blocker has its corner near 20 Hz and passes about 0.984 of 110 Hz, which
            // is outside the 0.01 tolerance.
            if (want > 200) {
                EXPECT_NEAR(QxTest::peakOf(out.data() + skip, size_t(n) - skip), 1.0, 0.01) << c.note;
            }
        }
    EXPECT_NEAR(expectedPitch(69), 220.0, 0.01);
    EXPECT_NEAR(expectedPitch(57), 110.0, 0.01);
}

V2::Envelope envelope(float attack, float decay, float sustain, float rate, float release)
{
    V2::Envelope e;
    const float values[6] = {attack, decay, sustain, rate, release, 128};
    e.set(values);
    return e;
}

// Counts gated ticks, starting at 1, until value first reaches 128, or gives -1 after 999. The
// envelope is passed by reference, so the caller's object is left at full level.
int ticksToFull(V2::Envelope& e)
{
    for (int t = 1; t < 1000; ++t) {
        e.tick(true);
        if (e.value >= 128.0f) return t;
    }
    return -1;
}

TEST(SynthEnvelope, AttackSustainAndReleaseInControlTicks)
{
    V2::Envelope fast = envelope(0, 0, 128, 64, 0);
    EXPECT_EQ(ticksToFull(fast), 1);
    EXPECT_EQ(fast.output, 128.0f);
    V2::Envelope slow = envelope(64, 0, 128, 64, 0);
    EXPECT_FLOAT_EQ(slow.attackStep, 2.0f);
    EXPECT_EQ(ticksToFull(slow), 64);

    // Sustain 128 with rate 64 holds; a faster rate climbs back to 128 and stays.
    for (float rate : {64.0f, 100.0f}) {
        V2::Envelope e = envelope(0, 0, rate == 64 ? 128 : 40, rate, 0);
        for (int t = 0; t < 400; ++t)
            e.tick(true);
        EXPECT_EQ(e.state, V2::Envelope::Sustain) << rate;
        EXPECT_EQ(e.value, 128.0f) << rate;
    }
    EXPECT_EQ(envelope(0, 0, 128, 64, 127).releaseFactor, 0.99f);

    V2::Envelope r = envelope(0, 0, 128, 64, 64);
    EXPECT_FLOAT_EQ(r.releaseFactor, float(1.0 - std::pow(2.0, -5.5)));
    r.tick(true);
    int ticks = 0;
    // Each released tick multiplies value by about 0.9779. From 128 it takes about 621 ticks to
    // reach 0.00012, where the envelope switches off and clears its value; the limit of 2000 ends
    // the loop if it never does.
    while (r.state != V2::Envelope::Off && ticks < 2000) {
        r.tick(false);
        ++ticks;
    }
    EXPECT_NEAR(ticks, 621, 1);
    EXPECT_EQ(r.value, 0.0f);
    EXPECT_EQ(r.output, 0.0f);
}

TEST(SynthVoice, OutputGainRampsLinearlyWithinAFrame)
{
    V2::Patch patch = testPatch();
    patch.params[P::Osc1] = 6; // aux A: a constant source
    // Attack 64 raises the envelope by 2 per tick, so the gain is still climbing in all four
    // frames.
    patch.params[P::Env1] = 64;
    auto synth = makeSynth(44100, patch);
    V2::Instance& in = synth->instance();
    // 0.6 * (0.5 + 0.5) makes the oscillator a constant 0.6, so the output's shape is that of the
    // gain.
    in.auxA.clear(V2::kMaxFrames);
    for (int i = 0; i < V2::kMaxFrames; ++i)
        in.auxA[i] = {0.5f, 0.5f};
    in.dcCoefficient = 1.0f; // lets the constant through the DC blocker
    V2::Voice& voice = startVoice(*synth, 0, 60);
    const std::vector<float> out = renderVoice(*synth, 0, 128 * 4);
    for (int frame = 0; frame < 4; ++frame) {
        const float* x = out.data() + 128 * frame;
        const float step = x[1] - x[0];
        EXPECT_GT(step, 0.0f);
        for (int i = 1; i < 128; ++i)
            EXPECT_NEAR(x[i] - x[i - 1], step, 1e-6f) << frame << ":" << i;
        // x[-1] is the last sample of the frame before, which the first frame does not have. An
        // equal step here means each ramp starts where the last one ended.
        if (frame > 0) {
            EXPECT_NEAR(x[0] - x[-1], step, 1e-6f) << "frame boundary " << frame;
        }
    }
    // One step past the last sample is the point the ramp was heading for: the stored gain times
    // the constant 0.6. The output also carries kGuard as an offset, so that comes off first.
    EXPECT_NEAR(voice.outGain * 0.6f, out.back() + (out[511] - out[510]) - V2::kGuard, 1e-5f);
    EXPECT_LT(voice.outGain, 1.0f);
}

V2::LFO lfo(float mode, float rate, float polarity = 0, float oneShot = 0, float gain = 1)
{
    V2::LFO l;
    const float values[7] = {mode, 0, oneShot, rate, 0, polarity, gain};
    l.set(values);
    return l;
}

TEST(SynthLFO, ShapesRateAndPolarity)
{
    V2::LFO saw = lfo(0, 64);
    // A step of 2^25 wraps the 32-bit counter after 2^32 / 2^25 = 128 ticks, the cycle length the
    // loops below count on.
    EXPECT_EQ(saw.rate, 1u << 25);
    float last = -1.0f;
    for (int t = 0; t < 128; ++t) {
        saw.tick();
        EXPECT_GE(saw.output, 0.0f);
        EXPECT_LT(saw.output, 1.0f);
        EXPECT_GT(saw.output, last) << t;
        last = saw.output;
    }
    EXPECT_EQ(saw.counter, 0u); // a whole cycle in 128 ticks

    V2::LFO pulse = lfo(2, 64);
    for (int t = 0; t < 128; ++t) {
        pulse.tick();
        EXPECT_TRUE(pulse.output == 0.0f || (pulse.output > 0.9999f && pulse.output < 1.0f)) << t;
        EXPECT_EQ(pulse.output == 0.0f, t < 64) << t;
    }
    V2::LFO sine = lfo(3, 64);
    for (int t = 0; t < 128; ++t) {
        // Tick t gives the output for phase t / 128, because a tick reads the counter before
        // moving it on.
        sine.tick();
        EXPECT_NEAR(sine.output, 0.5 + 0.5 * std::sin(2 * M_PI * t / 128.0), 2e-4) << t;
    }
    V2::LFO tri = lfo(1, 64);
    for (int t = 0; t < 128; ++t) {
        tri.tick();
        EXPECT_NEAR(tri.output, t < 64 ? t / 64.0 : 2.0 - t / 64.0, 1e-5) << t;
    }
    // These modes have no shape of their own and must match mode 0 tick for tick.
    for (float mode : {5.0f, 6.0f, 7.0f, 13.0f}) {
        V2::LFO odd = lfo(mode, 30), ref = lfo(0, 30);
        for (int t = 0; t < 50; ++t) {
            odd.tick();
            ref.tick();
            EXPECT_EQ(odd.output, ref.output) << mode;
        }
    }

    // Sample and hold draws only when the counter wrapped.
    V2::LFO hold = lfo(4, 64);
    hold.random = 12345;
    // With this previous count the counter's 0 looks like a wrap, so the first tick draws. The
    // next 127 ticks hold that value, and the one after them meets the real wrap.
    hold.lastCounter = 0xFFFFFFFFu;
    hold.tick();
    const float first = hold.output;
    for (int t = 1; t < 128; ++t) {
        hold.tick();
        EXPECT_EQ(hold.output, first) << t;
    }
    hold.tick();
    EXPECT_NE(hold.output, first);

    // One shot: stops after the first cycle and holds its last value.
    V2::LFO once = lfo(0, 64, 0, 1);
    for (int t = 0; t < 128; ++t)
        once.tick();
    EXPECT_EQ(once.counter, 0xFFFFFFFFu);
    // The counter has stopped at its maximum, but output still shows the step before, 127 / 128 or
    // about 0.992. One more tick reads the stopped counter and gives the held value.
    once.tick();
    const float held = once.output;
    EXPECT_GT(held, 0.999f);
    for (int t = 0; t < 300; ++t) {
        once.tick();
        EXPECT_EQ(once.output, held);
    }

    struct Polarity
    {
        float polarity, amplitude, offset;
    };
    // The shape runs from 0 to 1, so gain 100 gives 0 to 100 for polarity 0, 0 to -100 for 1, and
    // -50 to 50 for 2.
    for (Polarity p : {Polarity{0, 100, 0}, Polarity{1, -100, 0}, Polarity{2, 100, -50}}) {
        V2::LFO l = lfo(0, 64, p.polarity, 0, 100);
        EXPECT_EQ(l.amplitude, p.amplitude) << p.polarity;
        EXPECT_EQ(l.offset, p.offset) << p.polarity;
    }
    V2::LFO kept = lfo(0, 64, 2, 0, 100);
    // Polarity 3 changes neither amplitude nor offset, so the new gain of 10 has no effect on
    // them.
    const float values[7] = {0, 0, 0, 64, 0, 3, 10};
    kept.set(values);
    EXPECT_EQ(kept.amplitude, 100.0f);
    EXPECT_EQ(kept.offset, -50.0f);
}

TEST(SynthModulation, AmountsClampingDestinationsAndSources)
{
    V2::Patch patch = testPatch();
    patch.params[P::Pan] = 64;
    patch.params[P::Osc1 + 5] = 100;
    patch.params[P::Osc2 + 5] = 100;
    patch.params[P::Osc3 + 5] = 100;
    patch.params[P::Env2 + 5] = 20;
    patch.params[V2::kVoiceParams + C::Gain] = 10;
    // source, amount, destination
    const V2::Modulation mods[] = {
        {0, 64, P::Pan},                      // none
        {0, 0, P::Osc1 + 5},                  // -1 x velocity 50: 100 - 50
        {0, 127, P::Osc2 + 5},                // +0.984 x 50, clamped at 128
        {12, 96, P::Osc3 + 5},                // note source 2n - 96 = 24, x 0.5
        {0, 127, P::Osc3 + 5},                // sees the entry before: 112 + 49.2 -> 128
        {7, 0, P::Env2 + 5},                  // -volume 127: clamped at 0
        {0, 127, V2::kVoiceParams + C::Gain}, // channel level only
        {0, 127, 88},                         // nowhere
        {0, 127, 200},
    };
    patch.count = int(std::size(mods));
    for (int i = 0; i < patch.count; ++i)
        patch.modulations[i] = mods[i];
    auto synth = makeSynth(44100, patch);
    synth->voicemap[0].channel = 0;
    V2::Voice& voice = synth->voice(0);
    // Note and velocity are modulation sources, so they have to be in place before
    // storeVoiceValues runs.
    voice.note = 60;
    voice.velocity = 50;
    synth->storeVoiceValues(0);
    const V2::VoiceParams& p = synth->voiceParams(0);
    EXPECT_EQ(p[P::Pan], 64.0f);
    EXPECT_EQ(p[P::Osc1 + 5], 50.0f);
    EXPECT_FLOAT_EQ(p[P::Osc2 + 5], std::min(128.0f, 100 + 50 * (127 / 64.0f - 1)));
    EXPECT_EQ(p[P::Osc3 + 5], 128.0f);
    EXPECT_EQ(p[P::Env2 + 5], 0.0f);
    EXPECT_FLOAT_EQ(voice.osc[0].gain, 50 / 128.0f);

    // The channel-level entry acts in the per-voice path, the others do not reach it.
    std::vector<float> out(256);
    float* outs[] = {out.data(), nullptr};
    synth->processNote(0, outs, 256);
    // 10 + 50 * 0.984 is about 59.2, and mainGain is that times 0.0046875, about 0.278.
    EXPECT_FLOAT_EQ(synth->chanValues[0][C::Gain], 10 + 50 * (127 / 64.0f - 1));
    EXPECT_FLOAT_EQ(synth->channel(0).mainGain, 0.0046875f * synth->chanValues[0][C::Gain]);

    // A stored patch keeps its first 16 entries.
    V2::PatchBinary stored{};
    for (int i = 0; i < V2::kStoredParams; ++i)
        stored.params[i] = uint8_t(i);
    stored.count = 20;
    for (int i = 0; i < 20; ++i)
        stored.modulations[i] = {uint8_t(i % 13), uint8_t(i), uint8_t(i + 1)};
    V2::Patch converted;
    converted = stored;
    EXPECT_EQ(converted.count, 16);
    EXPECT_EQ(converted.modulations[15].destination, 16);
    EXPECT_EQ(converted.params[87], 87.0f);
    EXPECT_EQ(std::string(V2::szModSource[0]), "Velocity");
    EXPECT_EQ(std::string(V2::szModSource[7]), "Volume");
    EXPECT_EQ(std::string(V2::szModSource[12]), "Note");
}

TEST(SynthPerVoicePath, SoundsWhileGatedOrAudibleThenFreesItsEntry)
{
    auto synth = makeSynth();
    std::vector<float> out(512);
    float* outs[] = {out.data(), nullptr};
    startVoice(*synth, 3, 60);
    synth->voicemap[3].count = 1;
    V2::Instance& in = synth->instance();
    EXPECT_TRUE(synth->processNote(3, outs, 512)); // gate
    EXPECT_EQ(synth->voicemap[3].level, 0.0f);

    // The chain's peak keeps a released voice alive.
    synth->voice(3).gate = false;
    in.channelBuffer.clear(512);
    // One sample of 0.5 in a silent buffer is enough to lift the level to kSilence or more with
    // the gate closed.
    in.channelBuffer[100] = {0.5f, 0.0f};
    EXPECT_TRUE(synth->processNote(3, outs, 512));
    EXPECT_GE(synth->voicemap[3].level, V2::kSilence);
    EXPECT_EQ(synth->voicemap[3].channel, 0);
    bool sounding = true;
    // Over silent blocks the level must fall below kSilence within eight rounds. The return value
    // has to agree with the level each time, and the block that returns false also frees the map
    // entry.
    for (int block = 0; block < 8 && sounding; ++block) {
        in.channelBuffer.clear(512);
        sounding = synth->processNote(3, outs, 512);
        EXPECT_EQ(sounding, synth->voicemap[3].level >= V2::kSilence) << block;
    }
    EXPECT_FALSE(sounding);
    EXPECT_EQ(synth->voicemap[3].channel, -1);
    EXPECT_EQ(synth->voicemap[3].count, 0u);

    // An entry without a channel: level 0, sounding until its gate closes.
    startVoice(*synth, 4, 60);
    // Channel -1 with a count of 2 and a level of 0.7 left over: the level is cleared at once, the
    // count only when processNote returns false.
    synth->voicemap[4] = {-1, 2, 0.7f};
    EXPECT_TRUE(synth->processNote(4, outs, 512));
    EXPECT_EQ(synth->voicemap[4].level, 0.0f);
    synth->voice(4).gate = false;
    EXPECT_FALSE(synth->processNote(4, outs, 512));
    EXPECT_EQ(synth->voicemap[4].count, 0u);
}

TEST(SynthInit, KeepsPatchesWithoutAMapAndResetsEverythingElse)
{
    V2::Patch patch = testPatch();
    // Noise makes the render depend on the oscillator's seed, so equal renders show that init
    // restores it.
    patch.params[P::Osc1] = 4; // noise
    patch.params[P::Osc1 + 4] = 30;
    auto synth = makeSynth(44100, patch);
    synth->chanState[0].ctl[0] = 9;
    synth->chanState[0].ctl[6] = 3;
    auto renderBlock = [&] {
        startVoice(*synth, 0, 60);
        // Moved off its start value so that finding 1 after init proves a reset.
        synth->channel(0).comp.gain[0] = 0.25f;
        return renderVoice(*synth, 0, 1024);
    };
    const std::vector<float> first = renderBlock();
    synth->init(nullptr, 44100);
    EXPECT_EQ(synth->patches[0].params[P::Osc1], 4.0f);
    // Init sets program to 255 and controller 6 to 127, but leaves controller 0 at the 9 written
    // above.
    EXPECT_EQ(synth->chanState[0].program, 255);
    EXPECT_EQ(synth->chanState[0].ctl[6], 127);
    EXPECT_EQ(synth->chanState[0].ctl[0], 9);
    EXPECT_EQ(synth->voicemap[0].channel, -1);
    EXPECT_EQ(synth->voice(0).osc[0].counter, 0u);
    EXPECT_EQ(synth->voice(0).osc[0].seed, 0xDEADBEEFu);
    EXPECT_EQ(synth->voice(0).osc[1].seed, 0xBAADF00Du);
    EXPECT_EQ(synth->voice(0).osc[2].seed, 0xD3ADC0DEu);
    EXPECT_EQ(synth->channel(0).comp.gain[0], 1.0f);
    EXPECT_EQ(synth->channel(0).comp.flags, uint32_t(V2::Compressor::Stereo));
    EXPECT_EQ(synth->channel(0).chorus.mask, 2047u);
    // Init cleared the program, so the patch has to be chosen again before the second render.
    synth->chanState[0].program = 0;
    EXPECT_EQ(renderBlock(), first); // two inits render the same
}

TEST(SynthAssertions, IndicesOutsideTheTablesStopTheProgram)
{
    // In this style the child process runs the test binary again instead of only forking, which
    // avoids trouble with threads in the parent.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    auto synth = makeSynth();
    // POLY and CHANS are one past the last valid index. The patterns must match the text printed
    // when the check fails, so rewording a checked condition breaks this test.
    EXPECT_DEATH(synth->storeVoiceValues(V2::POLY), "vind >= 0 && vind < POLY");
    EXPECT_DEATH(synth->storeChanValues(V2::CHANS, 0, 0), "chan >= 0 && chan < CHANS");
}

} // namespace
