// The synthesiser adapter driven with voices as the engine builds them.
#include "base/MemoryFile.h"
#include "base/System.h"
#include "dsp/Larynth.h"
#include "dsp/LarynthTrace.h"
#include "dsp/V2Params.h"
#include "engine/ChannelX.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"
#include "engine/PelornV2.h"
#include "instruments/PelornInstrument.h"
#include "model/Channel.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Qx::Note;
using Qx::PelornV2;

constexpr int kBlock = 512;

// The default patch with oscillator 1 a sine.
V2::PatchBinary sinePatch()
{
    // Works on a copy, so that V2::defaultPatch keeps its values for the tests that start from it.
    V2::PatchBinary p = V2::defaultPatch;
    p.params[2] = 3;
    return p;
}

// The tests follow the engine's path by hand: note() builds a voice, render() mixes it into the
// buffers, channelPass() moves these into the synthesiser and runs the channel's chain, and
// output() writes the result to the output bus. Tests that look at one stage stop there.
class SynthAdapter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        synth = std::make_unique<PelornV2>();
        synth->synth.init(synth->presets.map(), 44100);
        synth->synth.setGlobals(synth->presets.globals);
        for (int c = 0; c < 65; ++c) {
            records.push_back(std::make_unique<Qx::Channel>());
            records.back()->index = c;
        }
        for (int i = 0; i < 2; ++i)
            buffers[i].clear();
        view = {kBlock, 2, buffers};
        std::string out, err;
        // The speech trace is shared by the whole process. Lines left by an earlier test are
        // drained here, or a later search of the trace could find them.
        Larynth::Trace::drainTo(out, err);
    }

    // Program p of the bank becomes `patch`, and the synthesiser takes the bank.
    void setPatch(int p, const V2::PatchBinary& patch)
    {
        // The bank is changed first, because init() is what hands it to the synthesiser; the
        // globals follow init(), in the same order as in SetUp().
        synth->presets.patch(p) = patch;
        synth->synth.init(synth->presets.map(), 44100);
        synth->synth.setGlobals(synth->presets.globals);
    }

    Qx::PelornInstrument& instrument(int program)
    {
        // Each call adds an instrument of its own. The vector holds pointers, so the returned
        // reference stays valid when it grows.
        instruments.push_back(std::make_unique<Qx::PelornInstrument>());
        instruments.back()->midiProgram = program;
        return *instruments.back();
    }

    // A new voice on tracker channel `channel`, as the engine hands it over.
    Note& note(int channel, int pitch, int volume = 64, int program = 0)
    {
        // Notes are kept until the test ends and stay at their address, so tests may hold several
        // of them and render them again block after block.
        notes.push_back(std::make_unique<Note>());
        Note& n = *notes.back();
        n.channelRecord = records[size_t(channel)].get();
        n.instrument = &instrument(program);
        n.pitch = uint16_t(pitch);
        n.volume = uint16_t(volume);
        // These flags mark a new note whose voice the synthesiser renders itself; the first
        // render() then gives it a slot. Tests release it later by adding kNoteReleased.
        n.frame.flags = Qx::kNoteOn | Qx::kNoteAudio;
        n.synth = synth.get();
        return n;
    }

    // With 0 frames the note still gets its voice and its values but makes no sound, which several
    // tests use to look at the start of a note alone.
    void render(Note& n, int frames = kBlock)
    {
        view.frames = uint32_t(frames);
        synth->processNote(n, view.at(0), frames);
    }

    // Sends the voice buffers of channel c through its chain; returns the chain's peak.
    float channelPass(int c, int frames = kBlock)
    {
        // send() has to come first: without input waiting, processChannel() returns 0 and does
        // nothing.
        view.frames = uint32_t(frames);
        synth->send(view, 0);
        return synth->processChannel(c, frames);
    }

    // The notes point at the synthesiser, the records and the instruments. Members are destroyed
    // in reverse order, so the notes, declared after these, go before them.
    std::unique_ptr<PelornV2> synth;
    std::vector<std::unique_ptr<Qx::Channel>> records;
    std::vector<std::unique_ptr<Qx::PelornInstrument>> instruments;
    std::vector<std::unique_ptr<Note>> notes;
    Qx::Buffer buffers[2];
    Qx::Buffers view;
};

TEST_F(SynthAdapter, ProgramsOutsideTheBankAreNone)
{
    struct Case
    {
        int program;
        int stored;
    };
    // Programs 0 to 127 are stored as they are; anything else, negative or too large, becomes 255
    // for none. INT32_MIN covers the far end of the range.
    const Case cases[] = {{0, 0},     {5, 5},     {127, 127},  {-1, 255},
                          {128, 255}, {255, 255}, {1000, 255}, {INT32_MIN, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(PelornV2::program(c.program), c.stored) << c.program;
        Note& n = note(3, 60, 64, c.program);
        render(n);
        EXPECT_EQ(synth->synth.chanState[3].program, c.stored) << c.program;
        EXPECT_EQ(n.synthState, 2);
    }
    // A fresh synthesiser without a program renders silence.
    auto fresh = std::make_unique<PelornV2>();
    fresh->synth.init(fresh->presets.map(), 44100);
    Note& n = note(0, 60, 64, 1000);
    // The note is redirected from the fixture's synthesiser to the new one, which has not seen any
    // program yet.
    n.synth = fresh.get();
    buffers[0].clear();
    fresh->processNote(n, view.at(0), kBlock);
    float peak = 0.0f;
    for (int i = 0; i < kBlock; ++i)
        peak = std::max(peak, std::fabs(buffers[0][i]));
    // Compared with the silence threshold and not with 0, so tiny values below it are allowed.
    EXPECT_LT(peak, V2::kSilence);
}

TEST_F(SynthAdapter, AProgramChangeFreesTheChannelsVoicesWhileTheyRingOut)
{
    // Both programs hold the same sound, so that what happens below comes from the change of
    // program number and not from the patch.
    setPatch(1, sinePatch());
    setPatch(2, sinePatch());
    Note& a = note(4, 60, 64, 1);
    Note& b = note(4, 64, 64, 1);
    Note& other = note(5, 60, 64, 1);
    render(a);
    render(b);
    render(other);
    // Slots are given out from the lowest free one up. Channel 4 remembers the last it got, slot
    // 1, while slot 2 belongs to channel 5.
    EXPECT_EQ(a.synthVoice, 0);
    EXPECT_EQ(b.synthVoice, 1);
    EXPECT_EQ(other.synthVoice, 2);
    EXPECT_EQ(synth->synth.lastVoice[4], 1);
    // Two controllers get values of their own to tell them apart later: the program change resets
    // number 0 but leaves number 6 at 40.
    synth->synth.chanState[4].ctl[0] = 99;
    synth->synth.chanState[4].ctl[6] = 40;

    Note& c = note(4, 67, 64, 2);
    render(c);
    EXPECT_EQ(synth->synth.chanState[4].program, 2);
    // Both slots of channel 4 were freed. Slot 1 shows it; slot 0 is back on channel 4 only
    // because the new note took it at once. Slot 2 of the other channel is untouched.
    EXPECT_EQ(synth->synth.voicemap[1].channel, -1);
    EXPECT_EQ(synth->synth.voicemap[1].count, 0u);
    EXPECT_EQ(synth->synth.voicemap[0].channel, 4);
    EXPECT_EQ(synth->synth.voicemap[2].channel, 5);
    EXPECT_EQ(c.synthVoice, 0) << "the freed slot is taken again";
    EXPECT_EQ(synth->synth.chanState[4].ctl[0], 0);
    EXPECT_EQ(synth->synth.chanState[4].ctl[6], 40);
    // The old voice b still sounds with its last values.
    buffers[0].clear();
    // The slot is free for others, yet the note can still render its voice, so a program change
    // does not cut off what sounds.
    render(b);
    float peak = 0.0f;
    for (int i = 0; i < kBlock; ++i)
        peak = std::max(peak, std::fabs(buffers[0][i]));
    EXPECT_GT(peak, 0.01f);
}

TEST_F(SynthAdapter, VoicesRunOutAt1024AndAFreedSlotServesTheNextNote)
{
    setPatch(0, sinePatch());
    std::vector<Note*> held;
    // Fills all slots with 1024 notes spread over 64 channels and keys 40 to 79. No frames are
    // rendered, as only the order of the slots matters.
    for (int i = 0; i < 1024; ++i) {
        Note& n = note(i % 64, 40 + i % 40);
        render(n, 0);
        ASSERT_EQ(n.synthVoice, i);
        held.push_back(&n);
    }
    Note& late = note(1, 60);
    buffers[0].clear();
    render(late);
    // The 1025th note gets no voice, but its state is 2 like that of a started one, and its render
    // leaves the buffer untouched.
    EXPECT_EQ(late.synthVoice, -1);
    EXPECT_EQ(late.synthState, 2);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(buffers[0][i], 0.0f);
    // Still silent on later calls; a note after a freed slot gets that slot.
    render(late);
    EXPECT_EQ(late.synthVoice, -1);
    // A channel of -1 marks a slot as free. With this single gap in the table the next note has to
    // find number 700.
    synth->synth.voicemap[700].channel = -1;
    Note& next = note(2, 60);
    render(next, 0);
    EXPECT_EQ(next.synthVoice, 700);
}

TEST_F(SynthAdapter, VelocityAndTheVoiceNoteFollowTheNote)
{
    setPatch(0, sinePatch());
    struct Case
    {
        int volume;
        float velocity;
    };
    // The velocity is twice the volume, limited to 127: 30 gives 60, 63 gives 126, while 64 would
    // give 128 and is cut to 127, as is 200.
    for (const Case& c :
         {Case{0, 0.0f}, Case{30, 60.0f}, Case{63, 126.0f}, Case{64, 127.0f}, Case{200, 127.0f}}) {
        Note& n = note(1, 60, c.volume);
        render(n, 0);
        EXPECT_EQ(synth->synth.voice(n.synthVoice).velocity, c.velocity) << c.volume;
    }
    // Bit 0x80 of the pitch is left out of the voice's note, which gives 57 + 0.25 = 57.25. The
    // offset counts on each call, so the running voice moves to 56.5 below.
    Note& n = note(2, 0x80 | 57);
    n.pitchOffset = 0.25f;
    render(n, 0);
    V2::Voice& v = synth->synth.voice(n.synthVoice);
    EXPECT_FLOAT_EQ(v.note, 57.25f);
    n.pitchOffset = -0.5f;
    render(n, 16);
    EXPECT_FLOAT_EQ(v.note, 56.5f);
    // A note without a pitch leaves the voice at -1.
    Note& none = note(3, Note::kNoPitch);
    render(none, 16);
    EXPECT_FLOAT_EQ(synth->synth.voice(none.synthVoice).note, -1.0f);
}

TEST_F(SynthAdapter, SyncResetsOscillatorsAndLFOsAtNoteOn)
{
    // Full sync on a noise patch: two notes render the same first block.
    V2::PatchBinary noise = V2::defaultPatch;
    noise.params[2] = 4;
    noise.params[58] = 2;
    noise.params[44] = 4; // LFO 1 sample and hold, synced
    setPatch(0, noise);
    std::vector<float> first[2];
    for (int k = 0; k < 2; ++k) {
        Note& n = note(1, 60);
        buffers[0].clear();
        render(n);
        first[k].assign(buffers[0].data, buffers[0].data + kBlock);
        // Let the voice run on, so that its states and seeds move.
        render(n);
        // Released and rendered for at most 40 blocks until the voice is given back. That way the
        // second pass starts its note after the first has ended, with counters and seeds that have
        // moved on.
        n.frame.flags |= Qx::kNoteReleased;
        for (int i = 0; i < 40 && n.synthVoice >= 0; ++i)
            render(n);
        ASSERT_EQ(n.synthVoice, -1) << "the released voice is freed once silent";
        EXPECT_EQ(n.frame.flags, 0);
    }
    // Exact equality is possible even with noise, because full sync also sets the random seeds
    // back at note-on.
    EXPECT_EQ(first[0], first[1]);

    // Oscillator sync: counters start at 0; a synced LFO restarts at its phase.
    V2::PatchBinary osc = sinePatch();
    osc.params[58] = 1;
    osc.params[48] = 32; // LFO 1 phase
    setPatch(0, osc);
    V2::Voice& v = synth->synth.voice(0);
    // The counters of voice 0 get arbitrary values, so that a reset is told apart from counters
    // that were at their start anyway. The new note must land in that same slot, which is checked
    // first.
    v.osc[0].counter = 12345;
    v.lfo[0].counter = 777;
    Note& n = note(1, 60);
    render(n, 0);
    EXPECT_EQ(n.synthVoice, 0);
    EXPECT_EQ(v.osc[0].counter, 0u);
    EXPECT_EQ(v.lfo[0].counter, v.lfo[0].startPhase);
    EXPECT_EQ(v.lfo[0].lastCounter, 0xFFFFFFFFu);
    EXPECT_TRUE(v.gate);
    EXPECT_EQ(v.env[0].state, V2::Envelope::Attack);
}

TEST_F(SynthAdapter, ModesRenderDryPerChannelOrThroughTheVoicesOwnChain)
{
    setPatch(0, sinePatch());
    // One channel: outside per-voice mode the voice comes out mono and dry, so the peak is taken
    // from the first buffer alone.
    EXPECT_EQ(synth->getChannels(), 1);
    Note& n = note(1, 60);
    render(n);
    float peak = 0.0f;
    for (int i = 0; i < kBlock; ++i)
        peak = std::max(peak, std::fabs(buffers[0][i]));
    EXPECT_GT(peak, 0.01f);

    synth->synth.instance().mode = 1;
    EXPECT_EQ(synth->getChannels(), 2);
    Note& m = note(2, 60);
    buffers[0].clear();
    render(m);
    EXPECT_GE(m.synthVoice, 0);
    m.frame.flags |= Qx::kNoteReleased;
    // In per-voice mode too a released voice must end by itself and clear the note's flags. The
    // limit of 400 blocks turns a voice that never ends into a failure instead of a hang.
    for (int i = 0; i < 400 && m.synthVoice >= 0; ++i)
        render(m);
    EXPECT_EQ(m.synthVoice, -1);
    EXPECT_EQ(m.frame.flags, 0);
}

TEST_F(SynthAdapter, PerVoiceModeKeepsAReleasedVoiceUntilItsReleaseHasSounded)
{
    V2::PatchBinary patch = sinePatch();
    // The parameter is looked up by its name; a negative index means it was not found and must not
    // be used to write to the patch.
    const int release = V2::findParam("env1.release");
    ASSERT_GE(release, 0);
    patch.params[release] = 64;
    setPatch(0, patch);
    synth->synth.instance().mode = 1;
    Note& n = note(2, 60);
    for (int b = 0; b < 4; ++b) {
        buffers[0].clear();
        render(n);
    }
    n.frame.flags |= Qx::kNoteReleased;
    std::vector<float> peaks;
    // At most 2000 blocks, about 23 seconds at 44100 Hz. Each block's peak is kept, so the whole
    // release can be judged afterwards.
    while (n.synthVoice >= 0 && peaks.size() < 2000) {
        buffers[0].clear();
        render(n);
        peaks.push_back(QxTest::peakOf(buffers[0].data, kBlock));
    }
    ASSERT_EQ(n.synthVoice, -1) << "freed at last";
    ASSERT_GE(peaks.size(), 3u);
    EXPECT_GT(peaks[0], 0.01f) << "the release sounds";
    // The last block is left out, since it is the one that let the voice go. All earlier ones must
    // still be above the limit: a quieter one would mean the voice was kept too long.
    for (size_t b = 0; b + 1 < peaks.size(); ++b)
        EXPECT_GE(peaks[b], 1.5e-5f) << "held while its output stays above -96 dBFS: block " << b;
    EXPECT_LT(peaks.back(), 1e-4f) << "freed once it has faded";
}

TEST_F(SynthAdapter, SendChannelAndOutputPassTheSoundOn)
{
    setPatch(0, sinePatch());
    // processChannel without a send: 0, nothing touched.
    EXPECT_EQ(synth->processChannel(1, kBlock), 0.0f);

    // Frame 100 lies behind the offset of 50 and frame 10 before it. The first moves to the same
    // index of the channel buffer and is zeroed at its source; the second stays where it was.
    buffers[0][100] = 0.5f;
    buffers[1][100] = 0.25f;
    buffers[0][10] = 0.75f; // before the offset
    view.frames = kBlock;
    synth->send(view, 50);
    EXPECT_TRUE(synth->hasInput);
    EXPECT_EQ(synth->synth.instance().channelBuffer[100].l, 0.5f);
    EXPECT_EQ(synth->synth.instance().channelBuffer[100].r, 0.25f);
    EXPECT_EQ(synth->synth.instance().channelBuffer[10].l, 0.0f);
    EXPECT_EQ(buffers[0][100], 0.0f);
    EXPECT_EQ(buffers[1][100], 0.0f);
    EXPECT_EQ(buffers[0][10], 0.75f);
    // Removes the 0.75 that send() rightly left in place, or it would be mixed into the note
    // rendered next.
    buffers[0].clear();

    Note& n = note(1, 60);
    render(n);
    const float level = channelPass(1);
    EXPECT_GT(level, 0.0f);
    EXPECT_FALSE(synth->hasInput);
    EXPECT_TRUE(synth->hasOutput);
    // The chain leaves the channel buffer empty, as the next tracker channel uses the same one and
    // would otherwise repeat this sound.
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(synth->synth.instance().channelBuffer[i].l, 0.0f);

    auto out = std::make_unique<Qx::PelornOutput>();
    out->clear(kBlock);
    synth->output(out.get());
    EXPECT_FALSE(synth->hasOutput);
    const float* left = out->bus[0];
    const auto peak = [left] {
        float p = 0.0f;
        for (int i = 0; i < kBlock; ++i)
            p = std::max(p, std::fabs(left[i]));
        return p;
    };
    EXPECT_GT(peak(), 0.0f);

    // What the global effects still hold comes out after the voices stop; once they were quiet
    // for longer than their lines, the buses are cleared and nothing reaches the bus.
    out->clear(kBlock);
    // No channel was sent since the last call, so whatever is heard now can only come from the
    // effects.
    synth->output(out.get());
    EXPECT_GT(peak(), 0.0f) << "the tail is cut";
    int blocks = 0;
    // Runs until one whole block is silent, for at most 4000 blocks or some 46 seconds.
    do {
        out->clear(kBlock);
        synth->output(out.get());
    } while (peak() > 0.0f && ++blocks < 4000);
    EXPECT_LT(blocks, 4000) << "the effects never settle";
    // Values planted in the buses once the effects are quiet: the next output must clear them and
    // let neither be heard.
    synth->synth.instance().reverbBus[3] = 1.0f;
    synth->synth.instance().mainMix[3].l = 1.0f;
    out->clear(kBlock);
    synth->output(out.get());
    EXPECT_EQ(synth->synth.instance().reverbBus[3], 0.0f);
    EXPECT_EQ(synth->synth.instance().mainMix[3].l, 0.0f);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(left[i], 0.0f);
}

TEST_F(SynthAdapter, StopNoteCountsAndStop)
{
    setPatch(0, sinePatch());
    Note& n = note(1, 60);
    render(n, 0);
    EXPECT_EQ(synth->synth.voicemap[0].count, 1u);
    // An index of -1, for a note without a voice, is ignored, and so is 5000, which lies beyond
    // the 1024 slots.
    synth->stopNote(-1);
    EXPECT_EQ(synth->synth.voicemap[0].count, 1u);
    synth->stopNote(0);
    // The second stop finds the count at 0 and has to leave it there; counting on would wrap the
    // unsigned value round.
    synth->stopNote(0);
    EXPECT_EQ(synth->synth.voicemap[0].count, 0u);
    synth->stopNote(5000);

    Note& m = note(2, 62);
    // The phrase belongs to channel 2, the one the note plays on. Starting the note also starts
    // the speech, and the trace shows its state going from 0 to 2.
    synth->speech[2].voice.setPhrase("!aa");
    render(m, 0);
    std::string out, err;
    Larynth::Trace::drainTo(out, err);
    EXPECT_NE(out.find("Voice::noteOn() [0 -> 2]"), std::string::npos) << out;
    synth->stop();
    EXPECT_FALSE(synth->synth.voice(0).gate);
    EXPECT_FALSE(synth->synth.voice(1).gate);
    EXPECT_EQ(synth->speech[2].voice.state, 5);
    EXPECT_EQ(synth->speech[3].voice.state, 0) << "a record without a phrase is left alone";
}

TEST_F(SynthAdapter, SpeechStopsOnlyForNoteOffRows)
{
    setPatch(0, sinePatch());
    for (int c : {1, 2})
        synth->speech[c].voice.setPhrase("!aa");
    Note& off = note(1, 60);
    Note& cut = note(2, 60);
    render(off, 0);
    render(cut, 0);
    std::string out, err;
    Larynth::Trace::drainTo(out, err);
    off.frame.flags |= Qx::kNoteReleased;
    // A row pitch of 126 makes this a note-off row; the busy block below gets its speech note-offs
    // with 127. The other note carries the same release flag but no such pitch, so its speech goes
    // on while both gates fall.
    off.rowPitch = 126;
    cut.frame.flags |= Qx::kNoteReleased; // released by other means: no note-off row
    render(off, 0);
    render(cut, 0);
    Larynth::Trace::drainTo(out, err);
    EXPECT_NE(out.find("Voice::noteOff() ["), std::string::npos) << out;
    EXPECT_EQ(synth->speech[1].voice.state, 5);
    EXPECT_NE(synth->speech[2].voice.state, 5);
    EXPECT_FALSE(synth->synth.voice(off.synthVoice).gate);
    EXPECT_FALSE(synth->synth.voice(cut.synthVoice).gate);
}

TEST_F(SynthAdapter, ResetKeepsTheWorkingPatches)
{
    setPatch(0, sinePatch());
    // Changes the synthesiser's own copy of a patch, not the bank, so a reset that loaded the bank
    // again would lose the 11.
    synth->synth.patches[9].params[0] = 11.0f;
    Note& n = note(1, 60);
    render(n);
    synth->reset();
    EXPECT_EQ(synth->synth.patches[9].params[0], 11.0f);
    EXPECT_EQ(synth->synth.patches[0].params[2], 3.0f);
    EXPECT_EQ(synth->synth.voicemap[0].channel, -1);
    EXPECT_EQ(synth->synth.rate, 44100);
}

TEST_F(SynthAdapter, ASineAtSemitone69SoundsAt220Hz)
{
    setPatch(5, sinePatch());
    Note& n = note(0, 69, 64, 5);
    const int blocks = 16;
    std::vector<float> left;
    auto out = std::make_unique<Qx::PelornOutput>();
    for (int b = 0; b < blocks; ++b) {
        buffers[0].clear();
        buffers[1].clear();
        render(n);
        channelPass(0);
        out->clear(kBlock);
        synth->output(out.get());
        left.insert(left.end(), out->bus[0], out->bus[0] + kBlock);
    }
    // From the second half: rising zero crossings give the period.
    std::vector<double> rising;
    float peak = 0.0f;
    // The first half is skipped so that the start of the note does not count; the 4096 frames left
    // hold about 20 periods of 220 Hz.
    for (size_t i = left.size() / 2; i + 1 < left.size(); ++i) {
        peak = std::max(peak, std::fabs(left[i]));
        // A straight line between the two samples places the crossing: from -0.1 to 0.3 it lies at
        // -0.1 / -0.4 = 0.25 of a frame after i.
        if (left[i] <= 0.0f && left[i + 1] > 0.0f)
            rising.push_back(double(i) + left[i] / (left[i] - left[i + 1]));
    }
    ASSERT_GE(rising.size(), 10u);
    // A number of crossings spans one period fewer, hence the minus 1. At 220 Hz a period is about
    // 200.45 frames, too uneven to measure by whole frames.
    const double hz = 44100.0 * double(rising.size() - 1) / (rising.back() - rising.front());
    EXPECT_NEAR(hz, 220.0, 0.22);
    EXPECT_NEAR(peak, 0.591, 0.591 * 0.03);
}

TEST_F(SynthAdapter, TheCellsVolumeIsTheNotesVelocity)
{
    // The default patch's amplifier follows the velocity.
    setPatch(5, sinePatch());
    const auto peakAt = [&](int level, bool portVoice) {
        // Starts the synthesiser over, so that no voice of the previous level sounds into this
        // measurement.
        synth->synth.init(synth->presets.map(), 44100);
        Note& n = note(0, 69, portVoice ? 64 : level, 5);
        // A note through the port keeps its volume at 64 and carries the level as its velocity
        // instead, so a port voice that followed the volume would show no difference between
        // levels.
        if (portVoice) {
            n.frame.flags = Qx::kNoteOn | Qx::kNoteMIDI;
            n.velocity = uint8_t(level);
        }
        float peak = 0.0f;
        auto out = std::make_unique<Qx::PelornOutput>();
        for (int b = 0; b < 16; ++b) {
            buffers[0].clear();
            buffers[1].clear();
            render(n);
            channelPass(0);
            out->clear(kBlock);
            synth->output(out.get());
            // The first 8 blocks are left out, so the peak is that of the sound after its start.
            if (b >= 8) peak = std::max(peak, QxTest::peakOf(out->bus[0], kBlock));
        }
        return peak;
    };
    for (bool portVoice : {false, true}) {
        SCOPED_TRACE(portVoice ? "an instrument on the synthesiser's port" : "the synthesiser directly");
        const float full = peakAt(64, portVoice), half = peakAt(32, portVoice), low = peakAt(8, portVoice);
        EXPECT_GT(full, 0.1f);
        EXPECT_LT(half, full * 0.8f);
        EXPECT_LT(low, half * 0.8f);
    }
}

TEST_F(SynthAdapter, ABusyBlockAllocatesNothing)
{
    // 32 channels with 4 notes each, speech on every channel, the bank's globals.
    V2::PatchBinary patch = sinePatch();
    patch.params[64] = 40; // reverb send
    patch.params[65] = 40; // delay send
    setPatch(0, patch);
    // Notes, phrases and the output are made before the scope begins, since creating them
    // allocates.
    std::vector<Note*> voices;
    for (int c = 0; c < 32; ++c) {
        synth->speech[c].voice.setPhrase("!hEH_lOW");
        for (int k = 0; k < 4; ++k)
            voices.push_back(&note(c, 48 + 3 * k + c % 12));
    }
    auto out = std::make_unique<Qx::PelornOutput>();
    {
        QxTest::NoAllocScope scope("synthesiser block");
        // As in a real block, the four voices of a channel are mixed into the buffers, the channel
        // is passed on, and the output follows once after all 32. The release at block 30 puts the
        // note-offs under the same check.
        for (int b = 0; b < 40; ++b) {
            for (int c = 0; c < 32; ++c) {
                buffers[0].clear(kBlock);
                for (int k = 0; k < 4; ++k) {
                    Note& n = *voices[size_t(c * 4 + k)];
                    if (b == 30) n.frame.flags |= Qx::kNoteReleased;
                    n.rowPitch = 127;
                    render(n);
                }
                channelPass(c);
            }
            synth->output(out.get());
        }
    }
    // Drained after the scope, as this fills strings. A note-off in the trace shows that the
    // speech really ran during the measured blocks.
    std::string text, err;
    Larynth::Trace::drainTo(text, err);
    EXPECT_NE(text.find("Voice::noteOff()"), std::string::npos);
}

} // namespace

namespace {

// An empty string means that the bank was not found; callers check for it before opening anything.
std::string bankPath()
{
    char path[4096];
    return Qx::System::GetResourcePath(path, "presets.v2b", nullptr) ? std::string(path) : std::string();
}

// Writes two lower-case digits per byte, the high half first, so 0x3A becomes 3a. The text has to
// match the script's output character for character.
std::string hex(const void* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<const uint8_t*>(bytes)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

TEST(SynthBank, TheBundledBankCarriesTheLibraryPatchesAndAgreesWithAnIndependentReader)
{
    const std::string path = bankPath();
    ASSERT_FALSE(path.empty()) << "the build writes presets.v2b among the resources";
    V2::Presets presets;
    ASSERT_TRUE(presets.load(path.c_str()));
    // Today's layout: 128 patches of 855 bytes and 23 global bytes.
    Qx::CMemoryFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    uint32_t D = 0, G = 0;
    // After the 4 magic bytes come 128 names of 32 bytes, 4096 in all, so the patch size D stands
    // at 4100 and the patches at 4104. The size of the globals follows directly behind them, at
    // 4104 + D.
    std::memcpy(&D, file.data + 4 + 4096, 4);
    std::memcpy(&G, file.data + 4 + 4096 + 4 + D, 4);
    EXPECT_EQ(D, 128u * 855u);
    EXPECT_EQ(G, 23u);

    const std::pair<int, const char*> library[] = {
        {0, "KY_Rhodes"},
        {1, "BA_AnaBass"},
        {2, "BR_French HornZ"},
        {5, "LD_Transortion"},
        {6, "PA_Long Pad"},
        {9, "BA_Deepness"},
        {11, "FX_Marsian Pan Flute"},
        {24, "BA_SawBass"},
        {34, "KY_Zup's Organ"},
        {41, "KY_What They Called Pian"},
        {48, "SY_Random Arp"},
        {65, "FX_Hell's Bell"},
        {69, "BR_Trombrato"},
        {82, "SY_yasg"},
    };
    for (auto [slot, name] : library)
        EXPECT_STREQ(presets.names[slot], name) << slot;

    // The form both readers must agree on: one line for each name, one with the globals and one
    // for each patch, the bytes in hex.
    std::string expected;
    for (const auto& name : presets.names)
        expected += std::string(name) + "\n";
    expected += hex(presets.globals, 23) + "\n";
    for (int i = 0; i < 128; ++i)
        expected += hex(&presets.patch(i), 855) + "\n";
    const std::string script = QX_TEST_DATA_DIR "/../engine/read_bank.py";
    const std::string command = "python3 \"" + script + "\" \"" + path + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string read;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        read.append(chunk, n);
    // A script that fails is reported here by its exit status, apart from a mere difference
    // between the two texts.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(read, expected);
}

TEST_F(SynthAdapter, EveryBankPatchSoundsWithinRange)
{
    const std::string path = bankPath();
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(synth->presets.load(path.c_str()));
    // The first 8192 frames of each patch at a low, a middle and a high note: above -40 dBFS,
    // below full scale. Before the master stage, patches of detuned saws reach up to 1.1 dB
    // above it at the low note, and a few others 0.15 dB at the higher notes.
    const int rate = 44100;
    synth->synth.init(synth->presets.map(), rate);
    synth->synth.setGlobals(synth->presets.globals);
    auto out = std::make_unique<Qx::PelornOutput>();
    for (int p = 0; p < 128; ++p)
        for (int pitch : {36, 60, 84}) {
            // Passing no bank starts the synthesiser over with the patches it already has, so a
            // previous sound cannot ring into this one.
            synth->synth.init(nullptr, rate);
            Note& n = note(0, pitch, 64, p);
            float peak = 0.0f;
            // Tracked on its own, because std::max keeps the old peak when the new value is NaN,
            // and the limits below would not notice it.
            bool finite = true;
            for (int b = 0; b < 16; ++b) {
                buffers[0].clear(kBlock);
                render(n);
                channelPass(0);
                out->clear(kBlock);
                synth->output(out.get());
                for (int side = 0; side < 2; ++side)
                    for (int i = 0; i < kBlock; ++i) {
                        const float x = out->bus[side][i];
                        finite = finite && std::isfinite(x);
                        peak = std::max(peak, std::fabs(x));
                    }
            }
            EXPECT_TRUE(finite) << synth->presets.names[p] << " at " << pitch;
            EXPECT_GT(peak, 0.01f) << synth->presets.names[p] << " at " << pitch;
            // The bounds are the measured overshoot with little to spare: 1.14 is about 1.1 dB
            // above full scale and 1.02 about 0.17 dB.
            EXPECT_LT(peak, pitch == 36 ? 1.14f : 1.02f) << synth->presets.names[p] << " at " << pitch;
        }
}

TEST_F(SynthAdapter, ANoteSoundsTheSameWhateverTheHostsBlockSize)
{
    // Envelopes and LFOs move the voice's and the channel chain's values on the control-frame
    // grid, so blocks of 100 and of 1000 frames (neither a multiple of the frame) give the same
    // samples, up to the denormal guard on the frames after the voice ends, where the block
    // decides when it goes.
    const std::string path = bankPath();
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(synth->presets.load(path.c_str()));
    // Both 100 and 1000 divide 8000 and 12000, so the release falls on the same frame in either
    // run and both give equally many samples.
    const int total = 12000, release = 8000;
    struct Sound
    {
        std::vector<float> voice, output;
    };
    auto play = [&](int p, int block) {
        synth->synth.init(synth->presets.map(), 44100);
        synth->synth.setGlobals(synth->presets.globals);
        Note& n = note(0, 60, 64, p);
        auto out = std::make_unique<Qx::PelornOutput>();
        Sound sound;
        for (int done = 0; done < total; done += block) {
            const int frames = std::min(block, total - done);
            if (done >= release) n.frame.flags |= Qx::kNoteReleased;
            buffers[0].clear(frames);
            buffers[1].clear(frames);
            render(n, frames);
            // The voice is copied before channelPass(), which empties the buffers as it sends them
            // on.
            sound.voice.insert(sound.voice.end(), buffers[0].data, buffers[0].data + frames);
            channelPass(0, frames);
            out->clear(frames);
            synth->output(out.get());
            sound.output.insert(sound.output.end(), out->bus[0], out->bus[0] + frames);
        }
        return sound;
    };
    // The largest difference between two samples at the same place. It takes both vectors to be
    // equally long, as play() makes them.
    auto worst = [](const std::vector<float>& a, const std::vector<float>& b) {
        float w = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            w = std::max(w, std::fabs(a[i] - b[i]));
        return w;
    };
    for (int p = 0; p < 128; ++p) {
        const Sound small = play(p, 100), large = play(p, 1000);
        EXPECT_LT(worst(small.voice, large.voice), 1e-5f) << synth->presets.names[p];   // -100 dBFS
        EXPECT_LT(worst(small.output, large.output), 3e-5f) << synth->presets.names[p]; // -90 dBFS
    }
}

TEST(SynthBank, ProbeAnswersFromTheMagicAndTheSizesTheHeaderPromises)
{
    const std::string path = bankPath();
    ASSERT_FALSE(path.empty());
    Qx::CMemoryFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    const std::string bank(reinterpret_cast<const char*>(file.data), file.size);
    // The names end at 4 + 4096 = 4100, where the size of the patch block stands; the first patch
    // begins 4 bytes later.
    constexpr size_t kNames = 4 + 128 * 32, kPatch = 855;
    // Changes the size field alone and leaves the data as it is, so the answer depends on what the
    // header promises. 128 patches of 854 bytes match no known size.
    auto withSize = [&](uint32_t D) {
        std::string s = bank;
        std::memcpy(&s[kNames], &D, 4);
        return s;
    };
    // A single patch in today's layout: slot 0's stored bytes after its name and version.
    auto single = [&](int32_t version, size_t bytes) {
        // Built from the bank: magic, the 32 bytes of the first name, the version, then as many
        // bytes of the first patch as asked for. Small counts give files that are cut short.
        std::string s = "v2p1" + bank.substr(4, 32);
        s.append(reinterpret_cast<const char*>(&version), 4);
        return s + bank.substr(kNames + 4, bytes);
    };
    using Qx::Probe;
    struct Case
    {
        const char* what;
        std::string bytes;
        Probe answer;
    };
    // A beginning that could still grow into a valid file asks for more bytes, while a wrong
    // magic, size or version is refused at once. The globals at the end may be absent.
    const Case cases[] = {
        {"the bundled bank", bank, Probe::Yes},
        {"the bank without its globals", bank.substr(0, kNames + 4 + 128 * kPatch), Probe::Yes},
        {"no bytes", "", Probe::NeedMoreBytes},
        {"half the magic", "v2", Probe::NeedMoreBytes},
        {"cut in the names", bank.substr(0, 1000), Probe::NeedMoreBytes},
        {"cut in the size", bank.substr(0, kNames + 2), Probe::NeedMoreBytes},
        {"cut in the patches", bank.substr(0, kNames + 4 + 100 * kPatch), Probe::NeedMoreBytes},
        {"another magic", "v2p9" + bank.substr(4), Probe::No},
        {"a RIFF file", "RIFF" + bank.substr(4), Probe::No},
        {"patches of no stored size", withSize(128 * 854), Probe::No},
        {"a single patch", single(6, kPatch), Probe::Yes},
        {"a single patch cut in its parameters", single(6, 40), Probe::NeedMoreBytes},
        {"a single patch cut in its name", single(6, 0).substr(0, 20), Probe::NeedMoreBytes},
        {"a single patch of a later version", single(7, kPatch), Probe::No},
        {"a single patch of a negative version", single(-1, kPatch), Probe::No},
    };
    V2::Presets presets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(presets.probe(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
                  c.answer);
        // The load goes on only where the probe says yes, and then reads it.
        Qx::CMemoryFile copy;
        ASSERT_TRUE(copy.allocate(uint32_t(c.bytes.size())));
        // Skipped for the empty case, where there is nothing to copy and the file's data pointer
        // need not be valid.
        if (!c.bytes.empty()) std::memcpy(copy.data, c.bytes.data(), c.bytes.size());
        // For a load the file is complete, so a request for more bytes counts as a refusal just
        // like a no.
        EXPECT_EQ(presets.load(copy), c.answer == Probe::Yes);
    }
}
