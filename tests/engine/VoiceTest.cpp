/*
 * Tests single voices from the tick that computes their parameters to the samples or MIDI messages
 * that come out. A tick turns volumes, panning, envelopes and effect states into a voice's current
 * frame and queues it when something changed; rendering then consumes the queued frames, either
 * into plain buffers (live) or into an output bus (offline). Most tests put a voice into a
 * channel's list by hand, tick or process it, check the numbers and reset the list before the next
 * case. The MIDI tests use the same voices but read the messages back from the host's buffer.
 * Frames come from one global pool, and the teardown checks that each test has given them back.
 */
#include "base/RenderThread.h"
#include "engine/ChannelX.h"
#include "engine/Pelorn.h"
#include "engine/PelornContext.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"
#include "engine/Tables.h"
#include "instruments/PelornInstruments.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Qx::Note;

// A synth that writes a constant into the iterator's channels and reports a chosen count.
class FixedSynth : public Qx::PelornSynth
{
public:
    int getChannels() const override { return channels; }
    short processNote(Qx::Note&, Qx::Buffers::Iterator out, int frames) override
    {
        // A negative result is passed on as an error code; otherwise it caps the frames written,
        // so a small one acts like a sample that runs out.
        const int n = result < 0 ? result : std::min(frames, result);
        // Channel c carries value + c, and the loop stays within both the iterator's channels and
        // the synth's own.
        for (int c = 0; c < std::min(out.count, channels); ++c)
            for (int i = 0; i < std::max(n, 0); ++i)
                out[c][i] = value + float(c);
        return short(n);
    }
    int channels = 1;
    // More than any block requested here, so by default the synth does not end, and still within
    // the range of short.
    int result = 16384;
    float value = 0.5f;
};

class Voices : public QxTest::EngineFixture
{
protected:
    static constexpr int kChannel = 5;

    void SetUp() override
    {
        EngineFixture::SetUp();
        resetLivePlay();
        // Three bytes: the two letters and the terminating zero.
        std::memcpy(instrument(1).label, "PL", 3);
        // Sample 1 is mono and sample 2 stereo, because the pan law treats them differently.
        ASSERT_TRUE(sample(1).data.create(1, 16, 44100, 1000));
        ASSERT_TRUE(sample(2).data.create(2, 16, 44100, 1000));
        // The baseline for the leak check in TearDown, taken once the fixture's own setup is done.
        frames = Qx::_global->framePool.getUsed();
        block.resize(2);
    }

    void TearDown() override
    {
        // A list keeps a head group even after its reset, and that group's voices may still hold
        // frames. They are cleared by hand, so any remaining difference in the pool count is a
        // leak.
        for (auto& container : context(0).notes) {
            container.list.reset();
            if (container.list.head)
                for (Note* v : container.list.head->notes)
                    if (v) v->clearFrames();
        }
        EXPECT_EQ(Qx::_global->framePool.getUsed(), frames);
        EngineFixture::TearDown();
    }

    Qx::PelornModule& song() { return engine->song; }
    // Instruments and samples are addressed by their numbers, which count from 1; channels count
    // from 0.
    Qx::PelornInstrument& instrument(int n) { return song().instruments[n - 1]; }
    Qx::PelornSample& sample(int n) { return song().instruments.samples()[n - 1]; }
    // The channel's settings such as mute state, volume and output type; the running effect states
    // are in runtime().
    Qx::Channel& live(int channel) { return Qx::_global->channels[channel]; }
    Qx::ChannelX& runtime(int channel) { return *context(0).notes[channel].runtime; }
    Qx::Notes& list(int channel) { return context(0).notes[channel].list; }

    // A centred sample voice at full volumes on instrument 1, set up as a new note.
    Note& voiceOn(int channel = kChannel, int sampleNumber = 1)
    {
        // The channel's list holds the voice, and each call puts the new one at the head. Tests
        // that reset the list take a new voice afterwards instead of reusing the reference.
        Note& v = *addVoice(context(0), channel, 1, 60, Qx::kNoteOn | Qx::kNoteAudio);
        v.instrument = &instrument(1);
        v.synth = &sample(sampleNumber);
        v.effects = &runtime(channel);
        v.prepare();
        v.volume = 64;
        v.panning = 32;
        v.depth = 32;
        v.rotation = 0;
        return v;
    }

    // The offset is the position in the block at which a frame recorded by this tick takes effect.
    void tick(int channel, int offset) { context(0).prepareAudio(channel, song(), offset); }

    // Renders one live block of `n` frames on the channel into `block`.
    int render(int channel, int n, int channels = 2)
    {
        // Cleared first, because tests read positions after a voice's end and expect 0 there, not
        // leftovers of an earlier call.
        for (Qx::Buffer& b : block)
            b.clear();
        // The view points into `block`, so the result can be read there; the return value is the
        // number of voices that sounded.
        Qx::Buffers view{uint32_t(n), uint32_t(channels), block.data()};
        return context(0).notes[channel].processAudio(view);
    }

    std::vector<Qx::Buffer> block;
    int frames = 0;
};

// ---- parameters of a tick

TEST_F(Voices, VolumeAndPanLawGiveTheFinalVolumeAndGains)
{
    struct Case
    {
        int sampleNumber;
        bool muted;
        uint32_t side; // left = right
    };
    // A centred mono sample gets 45/64 on each side, near 1/sqrt(2), which keeps the power even. A
    // stereo one gets 64/64: 262144 x 64 = 2^24, a gain of 1.0.
    for (const Case& c : {Case{1, false, 262144u * 45}, Case{2, false, 262144u * 64}, Case{1, true, 0}}) {
        SCOPED_TRACE(c.sampleNumber);
        live(kChannel).state = c.muted ? 0 : 1;
        Note& v = voiceOn(kChannel, c.sampleNumber);
        tick(kChannel, 0);
        // Muting leaves the final volume alone and zeroes only the two sides.
        EXPECT_EQ(v.finalVolume, 262144u);
        EXPECT_EQ(v.volumeLeft, c.side);
        EXPECT_EQ(v.volumeRight, c.side);
        EXPECT_FLOAT_EQ(v.frame.gains[0], float(c.side) * 0x1p-24f);
        list(kChannel).reset();
    }
    EXPECT_FLOAT_EQ(262144.0f * 45 * 0x1p-24f, 0.703125f);
}

TEST_F(Voices, NonRoundVolumesTakeTheIntegerSteps)
{
    Note& v = voiceOn();
    v.volume = 37;
    live(kChannel).volume = 50;
    sample(1).globalVolume = 41;
    instrument(1).globalVolume = 63;
    v.envelopes[0].value = 55.7f;
    v.process(live(kChannel));
    // 37 x 50 x 41 x 63 x 55.7 / 4096 is about 64981.75, and the fraction is cut off. The envelope
    // has to keep its own fraction until then: with 55 instead of 55.7 the result would be about
    // 64165.
    EXPECT_EQ(v.finalVolume, 64981u);
}

TEST_F(Voices, EffectStatesShapeVolumePanningAndIncrement)
{
    // Both slots are reset for every case but only the first is filled, so the second cannot add
    // to a result.
    Qx::PelornEffectX& first = runtime(kChannel).effects[0];
    Qx::PelornEffectX& second = runtime(kChannel).effects[1];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        char command;
        int tremolo, panbrello;
        bool tremor;
        float vibrato;
        int volume;
        int currentVolume, panningResult;
        double increment;
    };
    // Tremolo adds to the volume and stops at 64: 40 + 10 = 50, but 60 + 10 gives 64. Tremor
    // silences whatever the tremolo says, and panbrello shifts the centre from 32 to 42. The
    // vibrato factor counts only under a pitch command, so 1.5 has no effect with 'R'. A factor
    // that is far negative or not a number must end as increment 0, not reach the renderer.
    const Case cases[] = {
        {"tremolo", 'R', 10, 0, false, 1.0f, 40, 50, 32, 1.0},
        {"tremolo clamped", 'R', 10, 0, false, 1.0f, 60, 64, 32, 1.0},
        {"tremor", 'R', 10, 0, true, 1.0f, 40, 0, 32, 1.0},
        {"panbrello", 'Y', 0, 10, false, 1.0f, 40, 40, 42, 1.0},
        {"vibrato", 'H', 0, 0, false, 1.5f, 40, 40, 32, 1.5},
        {"vibrato far below", 'H', 0, 0, false, -20000.0f, 40, 40, 32, 0.0},
        {"vibrato not a number", 'H', 0, 0, false, nan, 40, 40, 32, 0.0},
        {"not a pitch command", 'R', 0, 0, false, 1.5f, 40, 40, 32, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first.reset();
        first.resetEnvelopes();
        second.reset();
        second.resetEnvelopes();
        first.command = uint8_t(c.command);
        first.tremoloOffset = int8_t(c.tremolo);
        first.panbrelloOffset = int8_t(c.panbrello);
        first.tremorOff = c.tremor;
        first.vibratoFactor = c.vibrato;
        Note& v = voiceOn();
        v.volume = uint16_t(c.volume);
        v.process(live(kChannel));
        EXPECT_EQ(v.currentVolume, c.currentVolume);
        EXPECT_EQ(v.panningResult, c.panningResult);
        // The renderer takes the increment as a whole part and a fraction; their sum is compared.
        EXPECT_NEAR(v.frame.sample.incrementWhole + v.frame.sample.incrementFraction, c.increment, 1e-6);
        list(kChannel).reset();
    }
    first.reset();
}

TEST_F(Voices, PitchEnvelopeStepsAreClampedTo255)
{
    struct Case
    {
        float value;
        double factor;
    };
    // A step is (value - 32) x 8, and 192 steps make an octave: 40 gives 64 steps, a third of an
    // octave. 0 would give -256 and is held at -255, the same result as for -1000.
    for (const Case& c :
         {Case{40, std::exp2(64 / 192.0)}, Case{0, std::exp2(-255 / 192.0)},
          Case{-1000, std::exp2(-255 / 192.0)}, Case{1000, std::exp2(255 / 192.0)}, Case{32, 1.0}}) {
        // Without a synth there is no frame count to limit the increment, so only the envelope
        // clamp is at work.
        Note v;
        v.increment = 1.0f;
        v.envelopes[2].value = c.value;
        EXPECT_NEAR(v.getIncrement(nullptr), c.factor, 1e-5) << c.value;
    }
    // With a sample the increment is at most its frame count.
    Note v;
    // Sample 1 has 1000 frames, so both a huge and an infinite increment come out as 1000.
    v.synth = &sample(1);
    v.increment = 1e9f;
    v.envelopes[2].value = 32;
    EXPECT_EQ(v.getIncrement(nullptr), 1000.0f);
    v.increment = std::numeric_limits<float>::infinity();
    EXPECT_EQ(v.getIncrement(nullptr), 1000.0f);
}

TEST_F(Voices, FadeOutSilencesInStepsOfTheInstrument)
{
    struct Case
    {
        int fadeOut;
        int envelopeMode;
        double msPerTick;
        int ticks; // until silent
    };
    // The fade starts at 1024 and loses one step per tick: 1024 / 8 = 128 ticks. With steps of 96,
    // ten ticks leave 64 and the eleventh ends it.
    for (const Case& c : {Case{1024, 0, 20.0, 1}, Case{8, 0, 20.0, 128}, Case{100, 2, 20.0, 11}}) {
        SCOPED_TRACE(c.fadeOut);
        instrument(1).fadeOut = c.fadeOut;
        Note& v = voiceOn();
        instrument(1).envelopes[0].enabled = uint8_t(c.envelopeMode);
        v.msPerTick = c.msPerTick;
        v.fadeOut = 1024;
        int ticks = 0;
        // The first tick is forced, because the final volume is only computed by process() and may
        // not say anything before it.
        while (v.finalVolume != 0 || ticks == 0) {
            v.process(live(kChannel));
            ++ticks;
            // Stops the loop should the voice never fall silent.
            ASSERT_LT(ticks, 1000);
        }
        EXPECT_EQ(ticks, c.ticks);
        // With the envelope in milliseconds the step is trunc(100 x 0.048 x 20 + 0.5) = 96.
        if (c.envelopeMode == 2) {
            // Held at 0 rather than running on to 1024 - 11 x 96 = -32.
            EXPECT_EQ(v.fadeOut, 0);
        }
        instrument(1).envelopes[0].enabled = 0;
        list(kChannel).reset();
    }
    instrument(1).fadeOut = 0;
}

TEST_F(Voices, AutoVibratoSweepsAndStepsThePhase)
{
    sample(1).vibrato = {4, 0, 8, -1}; // speed, waveform (sine), depth, rate
    Note& v = voiceOn();
    v.frame.sample.vibratoPhase = 64; // the top of the sine: 64
    v.process(live(kChannel));
    // A rate of -1 puts the sweep at full depth in one tick: 8 x 256 = 2048.
    EXPECT_EQ(v.frame.sample.vibratoSweep, 2048u);
    // The phase moves on by the speed: 64 + 4.
    EXPECT_EQ(v.frame.sample.vibratoPhase, 68);
    // x = 64 x 2048 = 131072: 2^((131072 / 65536) / 192) x 2^((8 mod 4) / 768)
    EXPECT_NEAR(v.frame.sample.incrementWhole + v.frame.sample.incrementFraction, std::exp2(2 / 192.0), 1e-5);
    // At the bottom the factor goes down by the same steps.
    v.frame.sample.vibratoPhase = 192;
    v.process(live(kChannel));
    EXPECT_NEAR(v.frame.sample.incrementWhole + v.frame.sample.incrementFraction, std::exp2(-2 / 192.0),
                1e-5);
    // A rate sweeps in step by step.
    sample(1).vibrato.rate = 100;
    v.frame.sample.vibratoSweep = 0;
    v.process(live(kChannel));
    // From 0 one tick adds just the rate, 100, far from the full 2048.
    EXPECT_EQ(v.frame.sample.vibratoSweep, 100u);
    sample(1).vibrato = {};
}

TEST_F(Voices, ADelayedGroupRunsAgainEveryTickUntilItsNoteStarts)
{
    Qx::PelornSubrow cell;
    cell.pitch = 60;
    cell.instrument.number = 1;
    // The command 'S' with 'D' and '2' delays the note by two ticks.
    cell.type = 'S';
    cell.parameter[0] = 'D';
    cell.parameter[1] = '2';
    context(0).processSubrow(kChannel, song(), 0, 0, &cell, -1);
    // Ticks 0 and 1 must not start the note; the voice is there but does not have the cell's pitch
    // yet.
    for (int t = 0; t < 2; ++t) {
        tick(kChannel, t * 100);
        EXPECT_NE(list(kChannel).head->notes[0]->pitch, 60) << t;
    }
    tick(kChannel, 200);
    EXPECT_EQ(list(kChannel).head->notes[0]->pitch, 60);
    // Once the note has started the group's delay reads 255, no longer a tick it waits for.
    EXPECT_EQ(list(kChannel).head->delay, 255);
}

// ---- frames

TEST_F(Voices, TicksRecordAFrameOnlyWhenTheRendererSeesAChange)
{
    Note& v = voiceOn();
    tick(kChannel, 0);
    // Nothing changed since the first tick, so the frame queued at 0 stays in force and no second
    // one is taken from the pool.
    tick(kChannel, 100);
    EXPECT_EQ(v.countFrames(), 1); // steady
    v.volume = 32;
    tick(kChannel, 200);
    v.volume = 16;
    tick(kChannel, 200); // the same offset overwrites
    ASSERT_EQ(v.countFrames(), 2);
    EXPECT_EQ(v.frames->start, 0);
    EXPECT_EQ(v.frames->next->start, 200);
    // The volume of 16 out of 64 won, a quarter of the centred mono gain; had the first write at
    // 200 stayed, it would be a half.
    EXPECT_FLOAT_EQ(v.frames->next->gains[0], 0.703125f / 4);

    // An exhausted pool keeps the last frame in force.
    std::vector<Note::Frame*> taken;
    // Empties the pool, so the next tick has a change to record but no frame for it.
    while (Note::Frame* f = Qx::_global->framePool.allocate())
        taken.push_back(f);
    v.volume = 64;
    tick(kChannel, 300);
    // Returned before the checks; frames kept here would upset the pool count in TearDown.
    for (Note::Frame* f : taken)
        Qx::_global->framePool.release(f);
    EXPECT_EQ(v.countFrames(), 2);
    EXPECT_FLOAT_EQ(v.frames->next->gains[0], 0.703125f / 4);
}

TEST_F(Voices, FreshFramesJumpToTheirGainsAndOthersGlide)
{
    FixedSynth synth;
    for (bool fresh : {true, false}) {
        Note& v = voiceOn();
        v.synth = &synth;
        v.frame.gains[0] = v.frame.gains[1] = 1.0f;
        // Only the fresh flag differs between the two runs; the gains start from 0 in both.
        v.frame.flags = uint8_t(Qx::kNoteOn | Qx::kNoteAudio | (fresh ? Qx::kNoteFresh : 0));
        ASSERT_TRUE(v.addFrame(v.frame));
        render(kChannel, 64);
        // A fresh frame has its full gain at the first sample. Any other frame begins to glide and
        // reaches a hundredth of the way from 0 to 1 there.
        EXPECT_FLOAT_EQ(block[0][0], fresh ? 0.5f : 0.5f * 0.01f) << fresh;
        // Rendering takes the flag off the queued frame, so a following block does not jump again.
        EXPECT_EQ(v.frames->flags & Qx::kNoteFresh, 0);
        list(kChannel).reset();
    }
}

// ---- rendering

TEST_F(Voices, OutputTypesLayTheVoiceOut)
{
    FixedSynth synth; // mono
    struct Case
    {
        uint32_t type;
        float left, right;
    };
    // Type 1 feeds the left side only, 2 feeds both, and 0 feeds neither. A mono voice sent to 5
    // or 200 also lands on both sides.
    for (const Case& c : {Case{1, 0.5f, 0.0f}, Case{2, 0.5f, 0.5f}, Case{5, 0.5f, 0.5f},
                          Case{200, 0.5f, 0.5f}, Case{0, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.type);
        live(kChannel).outputType = c.type;
        Note& v = voiceOn();
        v.synth = &synth;
        v.frame.gains[0] = v.frame.gains[1] = 1.0f;
        // Fresh, so that a gain glide cannot blur the exact values compared below.
        v.frame.flags |= Qx::kNoteFresh;
        ASSERT_TRUE(v.addFrame(v.frame));
        render(kChannel, 32);
        EXPECT_EQ(block[0][5], c.left);
        EXPECT_EQ(block[1][5], c.right);
        list(kChannel).reset();
    }
    live(kChannel).outputType = 2;
}

TEST_F(Voices, VoicesEndWhenTheirSoundEnds)
{
    FixedSynth synth;
    synth.result = 10; // the sample runs out after 10 frames
    for (bool released : {true, false}) {
        SCOPED_TRACE(released);
        Note& v = voiceOn();
        v.synth = &synth;
        v.frame.gains[0] = v.frame.gains[1] = 1.0f;
        v.frame.flags = uint8_t(9 | Qx::kNoteFresh | (released ? Qx::kNoteReleased : 0));
        ASSERT_TRUE(v.addFrame(v.frame));
        // The voice counts as sounding in the block it ends in.
        EXPECT_EQ(render(kChannel, 64), 1);
        // A released voice is finished and loses all its flags. One that is still held keeps them,
        // without the fresh flag, and can be picked up by the next tick.
        EXPECT_EQ(v.frame.flags, released ? 0 : 9);
        EXPECT_EQ(v.frames, nullptr);
        EXPECT_EQ(block[0][9], 0.5f);
        EXPECT_EQ(block[0][10], 0.0f);
        // The queue is empty after the end, so this tick has to record a frame again although no
        // parameter changed.
        if (!released) {
            tick(kChannel, 0);
            EXPECT_EQ(v.countFrames(), 1);
        }
        list(kChannel).reset();
    }
    // A synth reporting an error renders nothing for that frame, and the voice ends.
    synth.result = -3;
    Note& v = voiceOn();
    v.synth = &synth;
    v.frame.flags |= Qx::kNoteFresh;
    ASSERT_TRUE(v.addFrame(v.frame));
    render(kChannel, 64);
    EXPECT_EQ(block[0][0], 0.0f);
    // This voice was not released, yet it loses its flags: an error ends a voice for good, unlike
    // a sample that merely runs out.
    EXPECT_EQ(v.frame.flags, 0);
}

TEST_F(Voices, SilentBackgroundGroupsAreErasedButTheHeadStays)
{
    Note& background = voiceOn();
    Note& head = voiceOn(); // inserted before: the head
    // Flags of 0 mean that neither voice sounds, which makes the groups behind the head removable.
    background.frame.flags = 0;
    head.frame.flags = 0;
    EXPECT_EQ(list(kChannel).countGroups(), 3); // with the silent head the context began with
    EXPECT_EQ(render(kChannel, 64), 0);
    // Rendering removes the groups while it walks the list. The head is spared even when silent,
    // so a list is not left without one.
    EXPECT_EQ(list(kChannel).countGroups(), 1);
    EXPECT_EQ(list(kChannel).head->notes[0], &head);
}

TEST_F(Voices, OfflinePathKeepsFlagsAndContinuesTheLastFrame)
{
    FixedSynth synth;
    synth.result = 10;
    auto bus = std::make_unique<Qx::PelornOutput>();
    const float* left = bus->bus[0];
    Note& v = voiceOn();
    v.synth = &synth;
    v.frame.gains[0] = v.frame.gains[1] = 1.0f;
    v.frame.flags = 9 | Qx::kNoteFresh;
    ASSERT_TRUE(v.addFrame(v.frame));
    // The offline overload mixes straight into the bus. As on the live path, a held voice keeps
    // its flags when the sound runs out, and its queue is emptied.
    EXPECT_EQ(list(kChannel).processAudio(bus.get(), 64), 1);
    EXPECT_EQ(v.frame.flags, 9);
    EXPECT_EQ(v.frames, nullptr);
    EXPECT_EQ(left[9], 0.5f);
    EXPECT_EQ(left[10], 0.0f);

    // The last frame stays, no longer fresh: the next piece goes on where this one ended.
    synth.result = 16384;
    // The flags are set again because the first pass dropped the fresh one.
    v.frame.flags = 9 | Qx::kNoteFresh;
    ASSERT_TRUE(v.addFrame(v.frame));
    list(kChannel).processAudio(bus.get(), 64);
    ASSERT_NE(v.frames, nullptr);
    EXPECT_EQ(v.frames->flags & Qx::kNoteFresh, 0);
}

TEST_F(Voices, ASineAtItsBaseNoteSoundsAt440HzOnBothPaths)
{
    // The sample lasts 1.2 seconds while 86 whole blocks, 44032 frames, are rendered, so its end
    // is not reached.
    constexpr int kRate = 44100, kBlock = 512, kLength = kRate + kRate / 5;
    ASSERT_TRUE(sample(1).data.create(1, 16, kRate, kLength));
    float* data = sample(1).data.data.data[0];
    for (int i = 0; i < kLength; ++i)
        data[i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / kRate));

    // Runs the same note through either path, with one tick ahead of each block. The offline bus
    // must be cleared per block, as it is reused for the whole run.
    auto play = [&](int channel, bool offline) {
        Qx::PelornSubrow cell;
        cell.pitch = 60;
        cell.instrument.number = 1;
        context(0).processSubrow(channel, song(), 0, 0, &cell, -1);
        std::vector<float> out;
        auto bus = std::make_unique<Qx::PelornOutput>();
        for (int at = 0; at + kBlock <= kRate; at += kBlock) {
            tick(channel, 0);
            if (offline) {
                bus->clear(kBlock);
                list(channel).processAudio(bus.get(), kBlock);
                out.insert(out.end(), bus->bus[0], bus->bus[0] + kBlock);
            } else {
                render(channel, kBlock);
                // A centred mono voice must give two identical sides, bit for bit.
                EXPECT_EQ(std::memcmp(block[0].data, block[1].data, kBlock * sizeof(float)), 0);
                out.insert(out.end(), block[0].data, block[0].data + kBlock);
            }
        }
        return out;
    };
    const std::vector<float> live = play(kChannel, false);
    // The note's first frame is fresh: full gain from its first sample, no glide up from 0.
    for (int i = 1; i < 16; ++i)
        ASSERT_EQ(live[size_t(i)], data[i] * 0.703125f) << i;
    EXPECT_NEAR(QxTest::zeroCrossingFrequency(live.data(), live.size(), kRate), 440.0, 0.44);
    EXPECT_NEAR(QxTest::peakOf(live.data(), live.size()), 0.5 * 0.703125, 0.5 * 0.703125 * 0.002);
    // Played on the neighbouring channel, so nothing left by the live run can carry over; the
    // result must still match bit for bit.
    const std::vector<float> offline = play(kChannel + 1, true);
    ASSERT_EQ(offline.size(), live.size());
    EXPECT_EQ(std::memcmp(offline.data(), live.data(), live.size() * sizeof(float)), 0);
}

// ---- MIDI

class MIDIVoices : public Voices
{
protected:
    void SetUp() override
    {
        Voices::SetUp();
        Qx::PelornInstrument& I = instrument(2);
        I.midiOut = 1;
        // With the host as the port, whatever a voice sends can be read back through hub().host.
        I.midiPortIndex = 0; // the host
        I.midiChannel = 1;
        I.midiProgram = -1;
        I.midiBankMSB = -1;
        I.midiBankLSB = -1;
        I.midiPitchBend = 0;
        hub().host.clear();
    }

    Note& midiVoice(int channel = kChannel)
    {
        // A MIDI voice has no synth, so the values a tick reads are filled in by hand; 32 is the
        // neutral middle for panning and the pitch envelope.
        Note& v = *addVoice(context(0), channel, 2, 60, Qx::kNoteOn | Qx::kNoteMIDI);
        v.instrument = &instrument(2);
        v.effects = &runtime(channel);
        v.panning = 32;
        v.depth = 32;
        v.volume = 64;
        v.velocity = 64;
        v.envelopes[1].value = v.envelopes[1].value2 = 32;
        v.envelopes[2].value = 32;
        return v;
    }

    // Empties the host's buffer while reading it. Tests therefore also call it just to throw away
    // the messages of an earlier step.
    std::vector<std::pair<uint32_t, int>> sent()
    {
        std::vector<std::pair<uint32_t, int>> out;
        Qx::MIDIMessage m;
        while (hub().host.take(m))
            out.emplace_back(m.bytes, m.offset);
        return out;
    }

    // Filters by message kind, ignoring the channel in the low four bits. It drains the buffer
    // through sent(), so messages of other kinds are lost with the call.
    std::vector<uint32_t> statuses(uint8_t kind)
    {
        std::vector<uint32_t> out;
        for (auto [bytes, offset] : sent())
            if ((bytes & 0xF0) == kind) out.push_back(bytes);
        return out;
    }

    static uint32_t pack(int a, int b, int c)
    {
        return Qx::MIDIMessage::pack(uint8_t(a), uint8_t(b), uint8_t(c));
    }
};

TEST_F(MIDIVoices, NoteOnTakesChannelAndVelocity)
{
    struct Case
    {
        int track, midiChannel, velocity;
        uint32_t expected;
    };
    // MIDI channel 0 takes the channel from the track, 17 mod 16 = 1, hence 0x91; a set channel
    // counts from 1, so 3 gives 0x92. The velocity is doubled and kept within 1 to 127: 20 gives
    // 40, 64 would give 128, and 0 is raised to 1 because a note-on at velocity 0 means note-off.
    for (const Case& c : {Case{17, 0, 0, pack(0x91, 60, 1)}, Case{5, 3, 64, pack(0x92, 60, 127)},
                          Case{5, 1, 20, pack(0x90, 60, 40)}}) {
        instrument(2).midiChannel = c.midiChannel;
        Note& v = midiVoice(c.track);
        v.velocity = uint8_t(c.velocity);
        tick(c.track, 7);
        EXPECT_EQ(statuses(0x90), std::vector<uint32_t>{c.expected}) << c.track;
        EXPECT_EQ(v.midi.state, 2);
        list(c.track).reset();
    }
}

TEST_F(MIDIVoices, BankAndProgramGoOutOnlyWhenTheyChange)
{
    Qx::PelornInstrument& I = instrument(2);
    I.midiBankMSB = 3;
    I.midiProgram = 9;
    midiVoice().rowFlags = Qx::kRowNoteOn;
    tick(kChannel, 0);
    std::vector<uint32_t> controls;
    for (auto [bytes, offset] : sent())
        if ((bytes & 0xF0) == 0xB0 || (bytes & 0xF0) == 0xC0) controls.push_back(bytes);
    ASSERT_GE(controls.size(), 2u);
    // The bank has to go first: a receiver applies it with the next program change.
    EXPECT_EQ(controls[0], pack(0xB0, 0, 3));
    EXPECT_EQ(controls[1], pack(0xC0, 9, 0));
    list(kChannel).reset();
    // A second voice with the same bank and program on the same channel starts without repeating
    // the program change.
    midiVoice().rowFlags = Qx::kRowNoteOn;
    tick(kChannel, 0);
    EXPECT_TRUE(statuses(0xC0).empty());
}

TEST_F(MIDIVoices, PitchBendVolumeAndPanningFollowChanges)
{
    Qx::PelornInstrument& I = instrument(2);
    I.midiPitchBend = 2;
    I.pitchBendFactor = 1000.0;
    Note& v = midiVoice();
    v.increment = v.baseIncrement = 1.0f;
    tick(kChannel, 0);
    auto first = sent();
    auto has = [&](const std::vector<std::pair<uint32_t, int>>& list, uint32_t bytes) {
        for (auto [b, o] : list)
            if (b == bytes) return true;
        return false;
    };
    // A bend is sent as two 7-bit halves, low first, so the centre 8192 is 0 and 64.
    EXPECT_TRUE(has(first, pack(0xE0, 0, 64)));  // 8192
    EXPECT_TRUE(has(first, pack(0xB0, 7, 127))); // 64 x 64 x 64 / 2048, at most 127
    EXPECT_TRUE(has(first, pack(0xB0, 10, 64))); // centred
    tick(kChannel, 10);
    EXPECT_TRUE(sent().empty()); // nothing changed
    I.midiPitchBendHiRes = 1;
    v.increment = 1.01f;
    v.panning = 0;
    tick(kChannel, 20);
    // ln(1.01) x 1000 is about 9.95, cut to 9, which makes 8201: low half 9, high half 64.
    const int b = int(std::trunc(std::log(1.01) * 1000.0)) + 8192;
    auto second = sent();
    EXPECT_TRUE(has(second, pack(0xE0, b % 128, b / 128)));
    EXPECT_TRUE(has(second, pack(0xB0, 10, 0)));
    // Just the two changed values go out; the volume is not repeated.
    EXPECT_EQ(second.size(), 2u);
}

TEST_F(MIDIVoices, MutedChannelsSendNoNoteOn)
{
    live(kChannel).state = 0;
    Note& v = midiVoice();
    tick(kChannel, 0);
    EXPECT_TRUE(statuses(0x90).empty());
    // The voice counts as started even though nothing was sent, so later ticks do not take it for
    // a new note.
    EXPECT_EQ(v.midi.state, 2);
}

TEST_F(MIDIVoices, ReleasedVoicesSendTheirNoteOffBeforeTheOffset)
{
    engine->sampleRate = 44100.0f;
    for (int action : {3, 0}) {
        SCOPED_TRACE(action);
        Note& v = midiVoice();
        tick(kChannel, 0);
        // Discards the messages of the start, leaving only those of the release to look at.
        sent();
        context(0).samplesPerTick = 300.7; // below 501: the delay is 500
        v.releaseAction = uint8_t(action);
        instrument(2).newNoteAction = uint8_t(action);
        v.frame.flags |= Qx::kNoteReleased;
        // One message waits at each offset the note-off may use, 40 and 40 + 500, so its place
        // among equals can be checked.
        hub().post({pack(0xB0, 1, 1), 0, nullptr, 0}, 40, false);
        hub().post({pack(0xB0, 1, 1), 0, nullptr, 0}, 540, false);
        v.processMIDI(runtime(kChannel), 40);
        // Action 3 delays the note-off by the 500 frames; action 0 sends it at the offset itself.
        const int at = action == 3 ? 540 : 40;
        bool seen = false;
        for (auto [bytes, offset] : sent())
            if (offset == at) {
                EXPECT_EQ(bytes, pack(0x80, 60, 0)); // ahead of the message already there
                seen = true;
                break;
            }
        EXPECT_TRUE(seen);
        // Once its note-off is queued the voice is finished, even if the message itself lies
        // later.
        EXPECT_EQ(v.frame.flags, 0);
        list(kChannel).reset();
    }
}

TEST_F(MIDIVoices, EffectSlotsSendTheirMessages)
{
    struct Case
    {
        int effect;
        std::vector<std::pair<uint32_t, int>> expected;
    };
    const Case cases[] = {
        {130, {{pack(0x90, 20, 127), 0}, {pack(0x80, 20, 0), 500}}},
        {1, {{pack(0xA0, 60, 20), 0}}},
        {0, {{pack(0xD0, 20, 0), 0}}},
        {9, {{pack(0xB0, 7, 20), 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        instrument(2).midiEffects[3] = c.effect;
        Note& v = midiVoice();
        tick(kChannel, 0);
        sent();
        Qx::PelornEffectX& e = runtime(kChannel).effects[0];
        // The command '3' selects entry 3 of the instrument's effects, and its value comes from
        // the memory kept under that same character.
        e.command = '3';
        e.memory[uint8_t('3')].value = 20;
        v.rowFlags = Qx::kRowEvent;
        v.processMIDI(runtime(kChannel), 0);
        // The whole list is compared, so any additional message would fail the case.
        EXPECT_EQ(sent(), c.expected);
        e.reset();
        list(kChannel).reset();
    }
}

TEST_F(MIDIVoices, NothingIsSentOfflineOrToMissingDevices)
{
    engine->isOffline = 1;
    midiVoice();
    tick(kChannel, 0);
    engine->isOffline = 0;
    EXPECT_TRUE(sent().empty());
    list(kChannel).reset();
    // Neither number names a device, and the voice must skip sending instead of using it as an
    // index.
    for (int device : {-1, 1000}) {
        Note& v = midiVoice();
        v.midi.device = device;
        v.processMIDI(runtime(kChannel), 0);
        EXPECT_TRUE(sent().empty()) << device;
        list(kChannel).reset();
    }
}

// Offline rendering and the tick stage belong to one engine: another engine's offline render
// in the same process leaves this engine's voices sending their MIDI.
TEST_F(MIDIVoices, AnotherEnginesOfflineRenderLeavesThisEnginesMIDIGoing)
{
    auto other = std::make_unique<Qx::Pelorn>();
    // Set on the second engine while the first is in use; if the two shared this state, the tick
    // below would send nothing.
    other->isOffline = 1;
    other->stage = Qx::kStageTickFormulas;
    midiVoice();
    tick(kChannel, 0);
    EXPECT_FALSE(sent().empty());
    EXPECT_EQ(engine->isOffline, 0);
    EXPECT_EQ(engine->stage, 0u);
}

TEST_F(MIDIVoices, EachTickMarksWhereItsMessagesBegin)
{
    // Marking an empty list succeeds but leaves no message to point at.
    EXPECT_TRUE(hub().host.markTick());
    EXPECT_EQ(hub().host.tickMark(), nullptr); // an empty list
    hub().post({pack(0xB0, 1, 2), 0, nullptr, 0}, 300, false);
    midiVoice();
    tick(kChannel, 100); // the tick's messages go in before the earlier message's offset
    ASSERT_NE(hub().host.tickMark(), nullptr);
    // The mark stays on the message that was first when the tick began, so whatever the tick
    // queued lies ahead of it.
    EXPECT_EQ(hub().host.tickMark()->bytes, pack(0xB0, 1, 2));
    const auto messages = sent();
    ASSERT_GE(messages.size(), 2u);
    // The order follows the offsets, not the posting: the message for 300 was posted first but
    // comes out last.
    EXPECT_EQ(messages.back().first, pack(0xB0, 1, 2));
    EXPECT_EQ(hub().host.tickMark(), nullptr); // it left with its message
}

TEST_F(MIDIVoices, ABusyBufferDropsTheMessageWithoutWaiting)
{
    Note& v = midiVoice();
    // A message since the last mark, so that marking needs the lock.
    hub().post({pack(0xB0, 1, 2), 0, nullptr, 0}, 300, false);
    const uint64_t dropped = hub().host.dropped();
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        // The lock is taken on another thread and kept until `done`, so the calls below find the
        // buffer busy throughout.
        held = hub().host.lock(1000);
        while (!done)
            std::this_thread::yield();
        if (held) hub().host.unlock();
    });
    ASSERT_TRUE(QxTest::waitUntil([&] { return held.load(); }));
    const auto before = std::chrono::steady_clock::now();
    v.processMIDI(runtime(kChannel), 0);
    EXPECT_FALSE(hub().host.markTick());
    tick(kChannel, 0); // marks nothing and goes on
    // Measured before the holder lets go, so it covers only the calls made against the held lock.
    const auto waited = std::chrono::steady_clock::now() - before;
    // Must come before the join, as the holder loops until it sees this.
    done = true;
    holder.join();
    EXPECT_GT(hub().host.dropped(), dropped);
    // Far below the buffer's timed lock of 500 ms.
    EXPECT_LT(waited, std::chrono::milliseconds(400));
}

// ---- real time

TEST_F(Voices, TicksAndBlocksOfAFullSongAllocateNothing)
{
    // Long enough for the 20 rounds of 512 frames, so no voice ends and all 256 stay at work.
    ASSERT_TRUE(sample(1).data.create(1, 16, 44100, 200000));
    for (int c = 0; c < 64; ++c)
        for (int n = 0; n < 4; ++n) {
            Note& v = voiceOn(c);
            v.volume = uint16_t(16 + n);
        }
    // The first ticks record the voices' opening frames outside the allocation check; inside it,
    // ticks and blocks alternate as they do in playback.
    for (int c = 0; c < 64; ++c)
        tick(c, 0);
    int rendered = 0;
    {
        Qx::RenderThread::Scope rendering;
        QxTest::NoAllocScope scope("voices");
        for (int round = 0; round < 20; ++round)
            for (int c = 0; c < 64; ++c) {
                tick(c, 0);
                rendered = render(c, 512);
            }
    }
    // The last channel still sounds with all four voices, which shows that the check covered real
    // rendering.
    EXPECT_EQ(rendered, 4);
}

} // namespace
