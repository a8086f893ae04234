/*
 * Feeds known signals to a synth's channel chain, compressor and global effects, and compares what
 * comes out with worked-out numbers. Tests apply settings through set or setGlobals, fill the
 * shared buffers, run processStereo, render or postProcess, and then read the buffers, the output
 * arrays or the state left behind. The stages work in place and carry state from block to block,
 * so settings come before samples, and a measurement that needs a fresh state gets a new synth or
 * rig. Stages that are not being tested are mostly kept neutral, so that their effect does not mix
 * with the expected value.
 */
#include "SynthFixture.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace SynthTest;

// Channel values with every stage neutral: no sends, no boost, distortion and compressor off,
// chorus wet 0.
V2::ChannelParams neutralChannel()
{
    V2::ChannelParams v;
    v[C::Distortion + 1] = 32;
    v[C::Chorus] = 64;
    v[C::Chorus + 1] = 64;
    v[C::Chorus + 2] = 32;
    v[C::Chorus + 3] = 32;
    v[C::Chorus + 6] = 64;
    v[C::Compressor + 8] = 64;
    return v;
}

// Both sides get the same sample. start is the position of the block's first frame in the whole
// signal: passing b * block lets the phase run on, while 0 for each block would restart the sine
// and click at the seams.
void fillSine(V2::StereoBuffer& b, int n, double hz, double rate, float amplitude, int start = 0)
{
    b.clear(n);
    for (int i = 0; i < n; ++i) {
        const float v = float(amplitude * std::sin(2 * M_PI * hz * (start + i) / rate));
        b[i] = {v, v};
    }
}

TEST(SynthChannel, SilentSendsLeaveTheBusesAndStillReportThePeak)
{
    auto synth = makeSynth();
    V2::Instance& in = synth->instance();
    V2::Channel& ch = synth->channel(0);
    ch.set(neutralChannel());
    // Each bus gets a mark in frame 7. With the sends at 0 the mark must survive and stay the
    // largest value, which shows both that nothing was added and that the bus was not cleared.
    for (V2::StereoBuffer* bus : {&in.mainMix, &in.auxA, &in.auxB}) {
        bus->clear(512);
        (*bus)[7] = {0.3f, -0.3f};
    }
    in.reverbBus.clear(512);
    in.delayBus.clear(512);
    fillSine(in.channelBuffer, 512, 1000, 44100, 0.8f);
    const float peak = ch.processStereo(512);
    EXPECT_NEAR(peak, 0.8f, 0.05f);
    EXPECT_EQ(peak, QxTest::peakOf(in.channelBuffer.samples(), 1024));
    for (V2::StereoBuffer* bus : {&in.mainMix, &in.auxA, &in.auxB}) {
        EXPECT_EQ((*bus)[7].l, 0.3f);
        EXPECT_EQ(QxTest::peakOf(bus->samples(), 1024), 0.3f);
    }
    EXPECT_EQ(QxTest::peakOf(in.reverbBus.data, 512), 0.0f);
    EXPECT_EQ(QxTest::peakOf(in.delayBus.data, 512), 0.0f);
    EXPECT_FALSE(ch.chorus.dirty); // wet 0: the chorus never ran

    // Sends on: the buses take their shares.
    V2::ChannelParams sends = neutralChannel();
    sends[C::Gain] = 100;
    sends[C::Reverb] = 64;
    ch.set(sends);
    in.mainMix.clear(512);
    in.reverbBus.clear(512);
    fillSine(in.channelBuffer, 512, 1000, 44100, 0.8f);
    ch.processStereo(512);
    for (int i = 0; i < 512; i += 7) {
        // x is read after processing, so what the chain does to the signal itself drops out of the
        // comparison. Gain 100 gives 100 * 0.0046875 = 0.46875. The reverb bus is mono and takes
        // both sides after that gain: send 64 makes the factor 0.3 * 0.46875 = 0.140625.
        const V2::SampleFrame x = in.channelBuffer[i];
        EXPECT_FLOAT_EQ(in.mainMix[i].l, x.l * 100 * 0.0046875f);
        EXPECT_FLOAT_EQ(in.reverbBus[i], (x.l + x.r) * 64 * 100 * 0.0046875f * 0.0046875f);
    }
}

// The chain's gain at `hz` in dB.
double chainGain(int boost, double hz)
{
    auto synth = makeSynth();
    V2::Instance& in = synth->instance();
    V2::Channel& ch = synth->channel(0);
    V2::ChannelParams v = neutralChannel();
    v[C::BassBoost] = float(boost);
    ch.set(v);
    const int block = 4096, blocks = 12;
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        fillSine(in.channelBuffer, block, hz, 44100, 0.1f, b * block);
        ch.processStereo(block);
        for (int i = 0; i < block; ++i)
            out.push_back(in.channelBuffer[i].l);
    }
    // The 12 blocks give 49152 samples. The first 16384 are dropped while the filters settle; the
    // 32768 left still hold about 22 periods at 30 Hz.
    const size_t skip = out.size() / 3;
    return QxTest::decibels(QxTest::magnitudeAt(out.data() + skip, out.size() - skip, hz, 44100) / 0.1);
}

TEST(SynthChannel, BassBoostShelvesTheLows)
{
    // Each gain is taken relative to boost 0 at the same frequency, which cancels whatever else
    // the chain does there. Boost 64 lifts the bottom by 6 dB, half of that at 150 Hz and nothing
    // at 1000 Hz.
    EXPECT_NEAR(chainGain(64, 30) - chainGain(0, 30), 6.0, 0.2);
    EXPECT_NEAR(chainGain(64, 150) - chainGain(0, 150), 3.0, 0.2);
    EXPECT_NEAR(chainGain(64, 1000) - chainGain(0, 1000), 0.0, 0.1);
}

struct CompressorRig
{
    // The compressor reaches this memory through the raw pointers given to attach, so the vectors
    // and the instance must outlive comp. Declared before it, they are destroyed after it. Two
    // floats per frame hold left and right.
    std::vector<float> line = std::vector<float>(V2::Compressor::kLookahead * 2);
    std::vector<float> ring = std::vector<float>(V2::Compressor::kRing * 2);
    std::unique_ptr<V2::Instance> instance = std::make_unique<V2::Instance>();
    std::unique_ptr<V2::StereoBuffer> buffer = std::make_unique<V2::StereoBuffer>();
    V2::Compressor comp;

    CompressorRig()
    {
        instance->calcNewSampleRate(44100);
        comp.attach(line.data(), V2::Compressor::kLookahead, ring.data(), instance.get());
    }
    // mode, stereo, autogain, lookahead, threshold, ratio, attack, release, gain
    void set(float mode, float threshold, float ratio, float lookahead = 0)
    {
        const float v[9] = {mode, 0, 0, lookahead, threshold, ratio, 0, 0, 64};
        comp.set(v);
    }
};

TEST(SynthCompressor, LookaheadPeakGainAndModeChanges)
{
    CompressorRig rig;
    rig.set(1, 127, 64, 0);
    rig.buffer->clear(64);
    (*rig.buffer)[10] = {1.0f, 1.0f};
    rig.comp.render(*rig.buffer);
    EXPECT_EQ(QxTest::firstNonZero(rig.buffer->samples(), 64, 0.5f, 2), 11u);
    EXPECT_NEAR((*rig.buffer)[11].l, 1.0f, 1e-5f);

    // Peak four times the threshold (8t = 0.25 at threshold 64), ratio 64: gain 0.4.
    rig.set(1, 64, 64);
    for (int block = 0; block < 8; ++block) {
        rig.buffer->clear(1024);
        for (int i = 0; i < 1024; ++i) {
            // Eight samples make one period, so i = 2 lands on sin(pi / 2) and the sampled peak
            // really is 1.0. As 1024 is a multiple of 8, the blocks join without a jump.
            const float v = float(std::sin(2 * M_PI * i / 8.0));
            (*rig.buffer)[i] = {v, v};
        }
        rig.comp.render(*rig.buffer);
    }
    EXPECT_NEAR(rig.comp.gain[0], 0.4f, 0.004f);
    EXPECT_NEAR(rig.comp.gain[1], 0.4f, 0.004f);

    // RMS fills the ring; a threshold change keeps it, a switch to peak clears it.
    rig.set(2, 64, 64, 5);
    for (int i = 0; i < 1024; ++i)
        (*rig.buffer)[i] = {0.5f, 0.5f};
    rig.comp.render(*rig.buffer);
    EXPECT_GT(QxTest::peakOf(rig.ring.data(), rig.ring.size()), 0.0f);
    rig.set(2, 90, 64, 5);
    EXPECT_GT(QxTest::peakOf(rig.ring.data(), rig.ring.size()), 0.0f);
    EXPECT_GT(QxTest::peakOf(rig.line.data(), rig.line.size()), 0.0f);
    rig.set(1, 90, 64, 5);
    EXPECT_EQ(QxTest::peakOf(rig.ring.data(), rig.ring.size()), 0.0f);
    EXPECT_EQ(QxTest::peakOf(rig.line.data(), rig.line.size()), 0.0f);
    EXPECT_EQ(rig.comp.gain[0], 1.0f);

    // Modes beyond the table are off.
    for (float mode : {3.0f, 7.0f, 200.0f}) {
        rig.set(mode, 0, 127);
        EXPECT_EQ(rig.comp.flags, uint32_t(V2::Compressor::Bypass)) << mode;
        for (int i = 0; i < 64; ++i)
            (*rig.buffer)[i] = {0.5f, 0.5f};
        // setCount gives the buffer its length without touching the samples just written; clear
        // would wipe them.
        rig.buffer->setCount(64);
        rig.comp.render(*rig.buffer);
        EXPECT_EQ((*rig.buffer)[30].l, 0.5f);
    }
}

TEST(SynthCompressor, RmsSumNeverTurnsNegative)
{
    CompressorRig rig;
    rig.set(2, 64, 64);
    // Loud, then silence: cancellation must not leave the sum below 0.
    for (int block = 0; block < 20; ++block) {
        rig.buffer->clear(4096);
        for (int i = 0; i < 4096; ++i) {
            // Squares near 1,000,000 lie where neighbouring floats are 0.0625 apart, so adding
            // them to a running sum and taking them out later can leave a rounding residue of
            // either sign. The root of a negative sum would be NaN, which the finite check on the
            // gain catches.
            const float v = block < 4 ? float(1000.0 * std::sin(i * 0.37)) : 0.0f;
            (*rig.buffer)[i] = {v, v};
        }
        rig.comp.render(*rig.buffer);
        EXPECT_GE(rig.comp.rmsSum[0], 0.0f);
        EXPECT_TRUE(std::isfinite(rig.comp.gain[0])) << block;
    }
}

// Gains at rest are passed over while the levels stay below 1; the samples, gains and peaks
// must be those of the full computation, through the crossing into compression, the recovery
// that leaves the gains resting below 1, a side that compresses alone and a bad sample.
TEST(SynthCompressor, TheRestingGainShortcutChangesNothing)
{
    struct Case
    {
        const char* name;
        float left, right; // peak amplitude of the loud blocks per side
        bool bad;          // a NaN in a quiet block
    };
    const Case cases[] = {
        {"quiet throughout", 0.0f, 0.0f, false},
        {"loud, then quiet", 0.9f, 0.9f, false},
        {"one side loud", 0.9f, 0.0f, false},
        {"a bad sample", 0.9f, 0.9f, true},
    };
    const int sizes[] = {97, 512, 300, 1, 512, 2048};
    for (const Case& c : cases) {
        CompressorRig rigs[2];
        // Stereo is on, so the sides keep separate gains and one can compress alone. Attack 20 and
        // release 60 make the gain move gradually, through values between rest and full
        // compression.
        const float v[9] = {1, 1, 0, 5, 64, 64, 20, 60, 64};
        for (CompressorRig& rig : rigs)
            rig.comp.set(v);
        int at = 0;
        float least = 1.0f;
        for (int block = 0; block < 40; ++block) {
            const int n = sizes[block % 6];
            // Loud from block 5 (part way into a block's sine) to block 9.
            const bool loud = block >= 5 && block < 10;
            for (int r = 0; r < 2; ++r) {
                V2::StereoBuffer& b = *rigs[r].buffer;
                b.clear(n);
                for (int i = 0; i < n; ++i) {
                    const float s = float(std::sin(0.05 * (at + i)));
                    b[i] = {s * (loud ? c.left : 0.02f), s * (loud ? c.right : 0.02f)};
                }
                if (c.bad && block == 20) b[n / 2].l = std::nanf("");
                // One switch serves both rigs, so it is set before each render: rig 0 takes the
                // shortcut, rig 1 computes in full. It goes back to true before the ASSERTs below,
                // because a failing one leaves the test at once and later tests would run with it
                // off.
                V2::Compressor::shortcuts = r == 0;
                rigs[r].comp.render(b);
            }
            V2::Compressor::shortcuts = true;
            at += n;
            least = std::min(least, rigs[0].comp.gain[0]);
            const V2::StereoBuffer &a = *rigs[0].buffer, &b = *rigs[1].buffer;
            for (int i = 0; i < n; ++i) {
                // Bytes are compared because a NaN never equals itself and because 0 and -0 would
                // pass as equal. The gains and peaks below use plain equality, so a NaN that got
                // into that state fails the test.
                ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof a[i]), 0)
                    << c.name << " block " << block << " at " << i;
            }
            for (int side = 0; side < 2; ++side) {
                ASSERT_EQ(rigs[0].comp.gain[side], rigs[1].comp.gain[side]) << c.name << " block " << block;
                ASSERT_EQ(rigs[0].comp.peak[side], rigs[1].comp.peak[side]) << c.name << " block " << block;
            }
        }
        if (c.left > 0.0f) {
            EXPECT_LT(least, 0.9f) << c.name;
            EXPECT_LT(rigs[0].comp.gain[0], 1.0f) << c.name << ": the gain rests below 1";
        }
    }
}

// Global values: reverb time, highcut, lowcut, amount; delay amount, feedback, time0, time1,
// modrate, moddepth, modphase; filter lowcut, highcut; compressor off.
std::vector<uint8_t> globals(uint8_t reverbTime, uint8_t reverbAmount, uint8_t delayAmount,
                             uint8_t time1 = 64)
{
    // Delay amount and feedback are centred on 64: amount 100 is (100 - 64) / 64 = 0.5625 wet, and
    // feedback 80 is (80 - 64) / 64 = 0.25. Callers change single values by index, [2] for the
    // reverb's low cut and [16] for the compressor's lookahead.
    return {reverbTime, 127, 0, reverbAmount, delayAmount, 80, 64, time1, 0, 0, 64, 0, 127, 0,
            0,          1,   2, 90,           32,          20, 64, 64,    0};
}

// postProcess over `frames` in blocks of 512, with `impulse` into the delay or reverb bus.
std::vector<float> runGlobal(V2::Synth& synth, int frames, bool intoReverb, int side = 0)
{
    V2::Instance& in = synth.instance();
    std::vector<float> left(static_cast<size_t>(frames), 0.0f), right(static_cast<size_t>(frames), 0.0f);
    for (V2::StereoBuffer* b : {&in.mainMix, &in.auxA, &in.auxB})
        b->clear(512);
    in.reverbBus.clear(512);
    in.delayBus.clear(512);
    (intoReverb ? in.reverbBus : in.delayBus)[0] = 1.0f;
    // The impulse is set only once. postProcess leaves the buses silent for the next block,
    // otherwise it would repeat every 512 frames. The output is added to, not overwritten, so left
    // and right start at 0.
    for (int at = 0; at < frames; at += 512) {
        float* out[] = {left.data() + at, right.data() + at};
        synth.postProcess(out, std::min(512, frames - at));
    }
    return side ? right : left;
}

TEST(SynthGlobal, DelayReturnsAtItsTimesScaledByWetAndFeedback)
{
    auto synth = makeSynth();
    std::vector<uint8_t> g = globals(0, 0, 100, 32);
    synth->setGlobals(g.data());
    const std::vector<float> left = runGlobal(*synth, 48000, false);
    // Left follows time0 and right time1, with 248 frames per step: 64 * 248 = 15872 and 32 * 248
    // = 7936. The second echo comes after twice the time, scaled once more by the feedback: 0.5625
    // * 0.25 = 0.140625.
    EXPECT_EQ(QxTest::firstNonZero(left.data(), left.size(), 0.01f), 15872u);
    EXPECT_NEAR(left[15872], 0.5625f, 0.002f);
    EXPECT_NEAR(left[31744], 0.5625f * 0.25f, 0.002f);
    EXPECT_NEAR(QxTest::peakOf(left.data() + 15880, 31744 - 15880), 0.0f, 0.002f);

    auto other = makeSynth();
    other->setGlobals(g.data());
    const std::vector<float> right = runGlobal(*other, 20000, false, 1);
    EXPECT_EQ(QxTest::firstNonZero(right.data(), right.size(), 0.01f), size_t(32 * 248));

    // Amount 64 is no delay at all.
    auto dry = makeSynth();
    g = globals(0, 0, 64);
    dry->setGlobals(g.data());
    const std::vector<float> none = runGlobal(*dry, 20000, false);
    EXPECT_LT(QxTest::peakOf(none.data(), none.size()), 1e-3f);
    EXPECT_FALSE(dry->delay().dirty);
}

TEST(SynthGlobal, ReverbTailFollowsItsTime)
{
    for (int rate : {44100, 48000})
        for (uint8_t t : {31, 63}) {
            auto synth = makeSynth(rate);
            std::vector<uint8_t> g = globals(t, 127, 64);
            synth->setGlobals(g.data());
            // Time t stands for 6 * ((t + 1) / 64)^2 seconds, so 1.5 for 31 and 6 for 63. Three
            // quarters of that plus half a second is rendered, 1.625 or 5 seconds.
            const double expected = 6.0 * ((t + 1) / 64.0) * ((t + 1) / 64.0);
            const int frames = int(rate * (expected * 0.75 + 0.5));
            const std::vector<float> left = runGlobal(*synth, frames, true);
            const double measured = QxTest::decayTime(left.data(), left.size(), 250, rate);
            EXPECT_NEAR(measured / expected, 1.0, 0.1) << rate << " t " << int(t) << ": " << measured;
        }
}

// At low rates the rate ratio scales the reverb's damping and low cut; they must not leave the
// range in which their one-pole filters settle.
TEST(SynthGlobal, TheReverbStaysBoundedAtLowRates)
{
    for (int rate : {8000, 11025, 22050})
        for (uint8_t lowCut : {0, 127}) {
            auto synth = makeSynth(rate);
            std::vector<uint8_t> g = globals(63, 127, 64);
            g[2] = lowCut;
            synth->setGlobals(g.data());
            // With time 63 the tail is meant to last 6 seconds, so in these 2 seconds a filter
            // outside its range would grow instead of fading. The lower bound is checked only
            // without low cut.
            const std::vector<float> left = runGlobal(*synth, rate * 2, true);
            const float peak = QxTest::peakOf(left.data(), left.size());
            EXPECT_LT(peak, 1.0f) << rate << " low cut " << int(lowCut);
            if (lowCut == 0) {
                EXPECT_GT(peak, 1e-3f) << rate; // the tail is still there
            }
        }
}

TEST(SynthGlobal, HighCut127AndTheFinalMix)
{
    auto synth = makeSynth();
    std::vector<uint8_t> g = globals(0, 0, 64);
    synth->setGlobals(g.data());
    EXPECT_EQ(synth->highCut, 1.0f);
    V2::Instance& in = synth->instance();
    for (V2::StereoBuffer* b : {&in.mainMix, &in.auxA, &in.auxB})
        b->clear(300);
    in.reverbBus.clear(300);
    in.delayBus.clear(300);
    // High frequencies, which the DC blocker and the low cut leave alone.
    for (int i = 0; i < 300; ++i)
        in.mainMix[i] = {float(std::sin(i * 2.0)), float(0.25 * std::sin(i * 2.5))};
    // Filled with 1 and not 0, so that adding to the output and overwriting it give different
    // results. Only the first 100 frames are rendered; the other 200 must keep their 1.0.
    std::vector<float> left(300, 1.0f), right(300, 1.0f);
    float* out[] = {left.data(), right.data()};
    synth->postProcess(out, 300, 100);
    for (int i = 0; i < 300; ++i) {
        if (i < 100) {
            EXPECT_NEAR(left[size_t(i)], 1.0f + std::sin(i * 2.0), 0.005f) << i;
            EXPECT_NEAR(right[size_t(i)], 1.0f + 0.25 * std::sin(i * 2.5), 0.005f) << i;
        } else {
            EXPECT_EQ(left[size_t(i)], 1.0f) << i;
            EXPECT_EQ(right[size_t(i)], 1.0f) << i;
        }
    }
    EXPECT_EQ(synth->highCutState[0], 0.0f);
    EXPECT_EQ(in.mainMix.count, 100);
    EXPECT_EQ(in.reverbBus.count, 100);
    EXPECT_EQ(in.auxB.count, 100);
    EXPECT_EQ(QxTest::peakOf(in.mainMix.samples(), 200), 0.0f);
}

} // namespace

namespace {

TEST(SynthCompressor, LookaheadNeverOverrunsItsLine)
{
    auto synth = makeSynth(192000);
    std::vector<uint8_t> g = globals(0, 0, 64);
    g[16] = 127; // 127 ms
    synth->setGlobals(g.data());
    EXPECT_EQ(synth->compressor().lookahead, uint32_t(192 * 127));
    EXPECT_LE(synth->compressor().lookahead, V2::Synth::kMasterLookahead);
    // Written straight into the float table, because a byte given to setGlobals cannot get this
    // high. updateGlobals must still stop at the length of the line.
    synth->globals[16] = 1e9f;
    synth->updateGlobals();
    EXPECT_LE(synth->compressor().lookahead, V2::Synth::kMasterLookahead);

    V2::ChannelParams v = neutralChannel();
    v[C::Compressor] = 1;
    v[C::Compressor + 3] = 127;
    V2::Channel& ch = synth->channel(0);
    ch.set(v);
    EXPECT_EQ(ch.comp.lookahead, V2::Compressor::kLookahead);
    fillSine(synth->instance().channelBuffer, 8192, 1000, 192000, 0.5f);
    EXPECT_TRUE(std::isfinite(ch.processStereo(8192)));
}

// Records what the chain asks of a speech voice.
struct FakeSpeech : V2::Speech
{
    bool phrase = false;
    int inits = 0, ticks = 0, blocks = 0, rate = 0;
    bool speaking() const override { return phrase; }
    void init() override { ++inits; }
    void setSR(int r) override { rate = r; }
    // The argument is summed, so the 2 expected after two 64-frame blocks means they tick by 2 in
    // all, not by 128.
    void tick(int frames) override { ticks += frames; }
    void processStereo(V2::StereoBuffer& frames, int n) override
    {
        ++blocks;
        for (int i = 0; i < n; ++i)
            frames[i].r = frames[i].l;
    }
};

TEST(SynthChannel, SpeechRunsOnlyWhileItsPhraseIsSet)
{
    auto synth = makeSynth();
    FakeSpeech speech;
    synth->attachSpeech(5, &speech);
    EXPECT_EQ(speech.rate, 44100);
    V2::Channel& ch = synth->channel(5);
    ch.set(neutralChannel());
    EXPECT_EQ(speech.inits, 0) << "a phrase given before the record is first reached survives";
    ch.processStereo(64);
    EXPECT_EQ(speech.ticks, 0);
    speech.phrase = true;
    ch.processStereo(64);
    ch.processStereo(64);
    EXPECT_EQ(speech.ticks, 2);
    EXPECT_EQ(speech.blocks, 2);
    synth->init(nullptr, 48000);
    EXPECT_EQ(speech.rate, 48000);
    EXPECT_GE(speech.inits, 2);
    // speech is declared after synth and so is destroyed first; detaching it keeps the synth from
    // holding a dangling pointer.
    synth->attachSpeech(5, nullptr);
}

TEST(SynthChannel, OnlyProgramsZeroTo127RefreshAVoice)
{
    for (int program : {127, 128, 200, 255}) {
        V2::Patch patch = testPatch();
        patch.params[P::Osc1 + 5] = 64;
        auto synth = makeSynth(44100, patch);
        synth->patches[127] = patch;
        synth->chanState[0].program = uint8_t(program);
        synth->voicemap[0].channel = 0;
        synth->storeVoiceValues(0);
        // A loaded patch gives 64 / 128 = 0.5, a voice that is passed over stays at 0. As slot 127
        // holds this patch too, clamping 128 to 127 or masking 255 down to 127 would give 0.5 and
        // fail.
        EXPECT_EQ(synth->voice(0).osc[0].gain, program < 128 ? 0.5f : 0.0f) << program;
    }
}

} // namespace
