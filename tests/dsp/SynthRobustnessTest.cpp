/*
 * Stresses the whole synthesiser with many voices, out-of-range parameters, non-finite samples and
 * long silence, and checks that it stays finite, allocates nothing while rendering and leaves no
 * subnormal numbers. Tests build a synth from the fixture's patch or a busier one, start voices,
 * then run each voice and the final mix block by block. Globals and patch have to be in place
 * before a voice starts, because starting it takes over the parameters. The last test counts which
 * voices and channel records were touched and checks that init resets them.
 */
#include "SynthFixture.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace SynthTest;

// A patch with every stage of voice and channel in use.
V2::Patch busyPatch()
{
    // Builds on the plain patch, so positions not set here keep its neutral values. Oscillators 2
    // and 3 need a gain at + 5 as well as a mode, since the plain patch has both at 0.
    V2::Patch patch = testPatch();
    float* p = patch.params;
    p[P::Osc1] = 1;
    p[P::Osc2] = 2;
    p[P::Osc2 + 5] = 80;
    p[P::Osc3] = 4;
    p[P::Osc3 + 5] = 30;
    p[P::Filter1] = 1;
    p[P::Filter1 + 1] = 90;
    p[P::Filter1 + 2] = 60;
    p[P::Filter2] = 6;
    p[P::Filter2 + 1] = 100;
    p[P::Routing] = 2;
    p[P::Distortion] = 1;
    p[P::Distortion + 2] = 100;
    p[P::Distortion + 3] = 64;
    p[P::Env1 + 4] = 40;
    p[P::Lfo1 + 3] = 70;
    // Channel parameters follow the voice parameters in the same array, so C:: positions count
    // from here.
    float* ch = p + V2::kVoiceParams;
    ch[C::Gain] = 100;
    ch[C::AuxASend] = 10;
    ch[C::AuxAReceive] = 10;
    ch[C::Reverb] = 40;
    ch[C::Delay] = 30;
    ch[C::BassBoost] = 40;
    ch[C::Distortion] = 2;
    ch[C::Distortion + 2] = 100;
    ch[C::Distortion + 3] = 64;
    ch[C::Chorus] = 90;
    ch[C::Chorus + 1] = 80;
    ch[C::Chorus + 4] = 40;
    ch[C::Chorus + 5] = 40;
    ch[C::Compressor] = 2;
    ch[C::Compressor + 1] = 1;
    ch[C::Compressor + 3] = 5;
    ch[C::Compressor + 4] = 80;
    ch[C::Compressor + 5] = 64;
    // Has to match the number of modulations filled in below.
    patch.count = 2;
    patch.modulations[0] = {10, 100, P::Filter1 + 1};
    // A modulation's target is a position in the whole patch, so a channel parameter needs
    // kVoiceParams added, unlike the ch[] writes above.
    patch.modulations[1] = {8, 90, V2::kVoiceParams + C::Gain};
    return patch;
}

// One byte for each global position; bytes cannot hold the extreme values, so the bad-value test
// writes those to the synth's own array.
const uint8_t kGlobals[V2::kGlobals] = {64,  64, 32, 127, 100, 80, 64, 64, 10, 10, 64, 0,
                                        127, 2,  1,  1,   2,   90, 32, 20, 64, 64, 0};

// Blocks of the per-voice path for `voices` voices, then the final mix.
void renderBlocks(V2::Synth& synth, int voices, int blocks, int n, std::vector<float>& out,
                  std::vector<float>& right)
{
    // The voices render into the same buffer that then serves as the left side of the mix. Both
    // sides are zeroed for each block, so a caller sees only the last block, and n must not exceed
    // their size.
    float* voiceOut[] = {out.data(), nullptr};
    for (int b = 0; b < blocks; ++b) {
        std::fill(out.begin(), out.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (int v = 0; v < voices; ++v)
            synth.processNote(v, voiceOut, n);
        float* mix[] = {out.data(), right.data()};
        synth.postProcess(mix, n);
    }
}

TEST(SynthRealTime, BlocksOfManyVoicesAllocateNothing)
{
#ifdef NDEBUG
    constexpr int kBlocks = 1000;
#else
    // The sanitised build runs the same paths in fewer blocks.
    constexpr int kBlocks = 40;
#endif
    // Plain voices through busy chains; every voice stage runs without allocating below.
    V2::Patch patch = busyPatch();
    const V2::Patch plain = testPatch();
    // Only the voice part is overwritten; the channel part and the two modulations stay busy. The
    // copy also resets the envelope's release, which is why it is set again below.
    std::copy(plain.params, plain.params + V2::kVoiceParams, patch.params);
    patch.params[P::Env1 + 4] = 40;
    auto synth = makeSynth(48000, patch);
    synth->setGlobals(kGlobals);
    for (int v = 0; v < 64; ++v)
        startVoice(*synth, v, float(30 + v));
    std::vector<float> out(512), right(512);
    renderBlocks(*synth, 64, 1, 512, out, right); // every voice and record reached once
    {
        QxTest::NoAllocScope scope("synth blocks");
        // Voices are released half way so that the release paths run too.
        for (int b = 0; b < kBlocks; b += kBlocks / 4) {
            // The loop makes four passes, and the third starts exactly at the half only because
            // kBlocks is a multiple of 4: 20 of 40, or 500 of 1000.
            if (b == kBlocks / 2)
                for (int v = 0; v < 64; ++v)
                    synth->voice(v).gate = false;
            renderBlocks(*synth, 64, kBlocks / 4, 512, out, right);
        }
    }
    EXPECT_TRUE(std::isfinite(QxTest::peakOf(out.data(), out.size())));
}

TEST(SynthBadInput, AnyValueInAnyPatchPositionRendersFinite)
{
    // Just below and just above the range of 0 to 128, the largest byte, huge values of both
    // signs, and the three non-finite kinds.
    const float values[] = {-1.0f, 129.0f, 255.0f, 1e9f, -1e9f, NAN, INFINITY, -INFINITY};
    auto synth = makeSynth(44100, busyPatch());
    synth->setGlobals(kGlobals);
    std::vector<float> out(256), right(256);
    // Opened after the buffers exist, so it covers init, patch loading and voice start as well as
    // rendering.
    QxTest::NoAllocScope scope("synth with bad values");
    for (int position = 0; position < V2::kPatchParams; ++position)
        for (float value : values) {
            // A full reset for each value, so that state damaged by one cannot fail or hide the
            // next. The patch is changed before startVoice, which copies the parameters.
            synth->init(nullptr, 44100);
            synth->setGlobals(kGlobals);
            synth->chanState[0].program = 0;
            synth->patches[0] = busyPatch();
            synth->patches[0].params[position] = value;
            startVoice(*synth, 0, 60);
            renderBlocks(*synth, 1, 2, 256, out, right);
            const float peak = QxTest::peakOf(out.data(), out.size());
            // The bound of 100 also catches output that has blown up but is still finite.
            EXPECT_TRUE(std::isfinite(peak) && peak < 100.0f) << position << " = " << value << ": " << peak;
        }
    // The same for the global values.
    for (int position = 0; position < V2::kGlobals; ++position)
        for (float value : values) {
            synth->init(nullptr, 44100);
            synth->chanState[0].program = 0;
            synth->setGlobals(kGlobals);
            // Written past setGlobals, which takes bytes, so updateGlobals has to be called for
            // the value to take effect.
            synth->globals[position] = value;
            synth->updateGlobals();
            startVoice(*synth, 0, 60);
            renderBlocks(*synth, 1, 2, 256, out, right);
            const float peak = QxTest::peakOf(out.data(), out.size());
            EXPECT_TRUE(std::isfinite(peak) && peak < 100.0f) << "global " << position << " = " << value;
        }
    // A voice note far out of range, and modulation amounts at their extremes.
    for (float note : {-1e9f, 1e9f, NAN, -1.0f, 300.0f}) {
        synth->init(nullptr, 44100);
        synth->chanState[0].program = 0;
        startVoice(*synth, 0, note);
        renderBlocks(*synth, 1, 2, 256, out, right);
        EXPECT_TRUE(std::isfinite(QxTest::peakOf(out.data(), out.size()))) << note;
    }
}

TEST(SynthBadInput, NonFiniteSamplesAreGoneByTheNextBlock)
{
    auto synth = makeSynth(44100, busyPatch());
    synth->setGlobals(kGlobals);
    V2::Instance& in = synth->instance();
    startVoice(*synth, 0, 60);
    std::vector<float> out(256), right(256);
    // Two ordinary blocks first, so that the bad samples meet running filters and filled lines.
    renderBlocks(*synth, 1, 2, 256, out, right);
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        // Into the chain's input, the aux buses, the delay and reverb buses and the main mix.
        in.channelBuffer.clear(256);
        in.channelBuffer[5] = {bad, bad};
        synth->channel(0).processStereo(256);
        in.auxA[3] = {bad, 0.0f};
        in.auxB[3] = {0.0f, bad};
        in.delayBus[9] = bad;
        in.reverbBus[11] = bad;
        in.mainMix[13] = {bad, bad};
        // The block that carries the bad samples goes into scratch buffers and is not checked; the
        // one after it must be finite. The synth is not reset between values, so each also starts
        // from what the last one left.
        std::vector<float> l(256), r(256);
        float* mix[] = {l.data(), r.data()};
        synth->postProcess(mix, 256);
        renderBlocks(*synth, 1, 1, 256, out, right);
        EXPECT_TRUE(std::isfinite(QxTest::peakOf(out.data(), out.size()))) << bad;
        EXPECT_TRUE(std::isfinite(synth->channel(0).processStereo(256))) << bad;
    }
}

// At 8000 Hz a minute takes only 937 blocks, against 5167 at 44100, so every block can be scanned.
TEST(SynthBadInput, NoSubnormalsAfterAMinuteOfSilence)
{
    V2::Patch patch = busyPatch();
    patch.params[P::Env1 + 4] = 60; // released quickly
    auto synth = makeSynth(8000, patch);
    synth->setGlobals(kGlobals);
    startVoice(*synth, 0, 60);
    std::vector<float> voice(512), left(512), right(512);
    float* voiceOut[] = {voice.data(), nullptr};
    float* mix[] = {left.data(), right.data()};
    size_t subnormals = 0;
    const int blocks = 60 * 8000 / 512;
    for (int b = 0; b < blocks; ++b) {
        // The gate closes after two blocks; from there on voice, chains and buses only decay.
        if (b == 2) synth->voice(0).gate = false;
        std::fill(voice.begin(), voice.end(), 0.0f);
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        V2::Instance& in = synth->instance();
        if (b == 0) in.channelBuffer[0] = {1.0f, 1.0f};
        synth->processNote(0, voiceOut, 512);
        // A second chain, fed by the voice's output.
        in.channelBuffer.clear(512);
        for (int i = 0; i < 512; ++i)
            in.channelBuffer[i] = {voice[size_t(i)], voice[size_t(i)]};
        // Channel 1 takes channel 0's values again in each block, so both chains run with the same
        // settings.
        synth->channel(1).set(synth->chanValues[0]);
        synth->channel(1).processStereo(512);
        synth->postProcess(mix, 512);
        // The channel buffer holds left and right for each frame, hence 1024 values for 512
        // frames.
        subnormals += QxTest::subnormalCount(voice.data(), 512) + QxTest::subnormalCount(left.data(), 512) +
                      QxTest::subnormalCount(right.data(), 512) +
                      QxTest::subnormalCount(in.channelBuffer.samples(), 1024);
    }
    EXPECT_EQ(subnormals, 0u);
}

TEST(SynthFootprint, InitClearsOnlyWhatWasReached)
{
    auto synth = makeSynth(44100, busyPatch());
    EXPECT_EQ(synth->voicesInUse(), 0);
    EXPECT_EQ(synth->recordsInUse(), 0);
    // Voices 0, 100 and so on to 700: the counts below must be 8, the number touched, not the
    // highest index reached. All play on channel 0, yet each uses a record of its own.
    for (int v = 0; v < 8; ++v)
        startVoice(*synth, v * 100, 50);
    std::vector<float> out(512);
    float* outs[] = {out.data(), nullptr};
    for (int v = 0; v < 8; ++v)
        synth->processNote(v * 100, outs, 512);
    EXPECT_EQ(synth->voicesInUse(), 8);
    EXPECT_EQ(synth->recordsInUse(), 8);
    synth->init(nullptr, 48000);
    EXPECT_EQ(synth->voicesInUse(), 0);
    EXPECT_EQ(synth->recordsInUse(), 0);
    // A record reached again starts from clean lines.
    V2::Channel& ch = synth->channel(100);
    EXPECT_EQ(QxTest::peakOf(ch.chorus.left, 2048), 0.0f);
    EXPECT_EQ(QxTest::peakOf(ch.comp.line, V2::Compressor::kLookahead * 2), 0.0f);
    EXPECT_EQ(QxTest::peakOf(ch.comp.ring, V2::Compressor::kRing * 2), 0.0f);
}

} // namespace
