/*
 * Checks how the playback contexts share the channels and turn their voices into sound. Assigning
 * a range picks a context and writes its index into a shared owner table, and stop and reset give
 * those channels back, so many tests read the table after a chain of such calls. Contexts holds
 * the tests of assignment, timing, note release and record lookup. Mixing builds on it with a
 * synth of constant output, so an expected sample is just the number of voices times that
 * constant. Live channel records, tuning tables and the shared reverb are reached through one
 * global, while songs, sample rate and playbacks belong to an engine.
 */
#include "engine/ChannelX.h"
#include "engine/PelornContext.h"
#include "engine/PelornOutput.h"
#include "dsp/PelornSynth.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "model/Channel.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Qx::PelornPlayback;
using Qx::PelornPlaybackInfo;
using Qx::Range;

// Writes a constant into every channel of the view for as many frames as it is asked.
class ConstantSynth : public Qx::PelornSynth
{
public:
    explicit ConstantSynth(float value) : value(value) {}
    int getChannels() const override { return 2; }
    short processNote(Qx::Note&, Qx::Buffers::Iterator out, int frames) override
    {
        // Adds to the buffer instead of overwriting it, so voices sharing a pair sum up, and a
        // buffer that was not cleared shows up as a wrong level.
        for (int c = 0; c < out.count; ++c)
            for (int i = 0; i < frames; ++i)
                out[c][i] += value;
        return short(frames);
    }
    float value;
};

class Contexts : public QxTest::EngineFixture
{
protected:
    // Covers rows 0 to 63 of the channels given, both ends included. The order is first channel,
    // first row, last channel, last row, then pattern, command and two bytes that play no part in
    // comparing ranges. Each value is cut to eight bits, so arguments have to stay within 0 to
    // 255.
    static Range range(int first, int last, int pattern = 0, int extra = 0)
    {
        return Range{uint8_t(first), 0, uint8_t(last), 63, uint8_t(pattern), 1, uint8_t(extra), 0};
    }

    // Every context playing a range of its own, none free.
    void fillAll()
    {
        // Starts at 1 because context 0 already plays after init. Using i as the pattern too keeps
        // the ranges distinct, so no call matches an equal layer and restarts it. A failed
        // assertion leaves only this helper, not the test that called it.
        for (int i = 1; i < Qx::PelornPlaybacks::kContexts; ++i)
            ASSERT_EQ(playbacks().assign(range(i % 64, i % 64, i)), &context(i));
    }
};

TEST_F(Contexts, InitLeavesContextZeroPlayingEverythingAndTheOthersIdleUntilTheyStart)
{
    EXPECT_EQ(context(0).state, PelornPlaybackInfo::Playing);
    EXPECT_EQ(context(0).range.firstChannel, 0);
    EXPECT_EQ(context(0).range.lastChannel, 63);
    EXPECT_EQ(context(0).range.firstRow, 0);
    EXPECT_EQ(context(0).range.lastRow, 255);
    for (uint8_t owner : playbacks().owner)
        EXPECT_EQ(owner, 0);
    // Every channel of a context that plays has one silent voice and a runtime on its live
    // record; the others have neither until they start.
    auto expectEquipped = [](const PelornPlayback& ctx, bool equipped) {
        // Goes over all the channels of a context, the audition channel 64 included. The asserts
        // come before the dereferences, so a missing group or runtime ends the lambda instead of
        // crashing the test.
        for (int c = 0; c < PelornPlaybackInfo::kChannels; ++c) {
            const Qx::Notes& list = ctx.notes[c].list;
            if (!equipped) {
                ASSERT_EQ(list.head, nullptr) << ctx.index << ":" << c;
                ASSERT_EQ(ctx.notes[c].runtime, nullptr) << ctx.index << ":" << c;
                continue;
            }
            ASSERT_EQ(list.countGroups(), 1) << ctx.index << ":" << c;
            EXPECT_EQ(list.head->count(), 1);
            EXPECT_EQ(list.head->notes[0]->frame.flags, 0);
            EXPECT_EQ(list.head->notes[0]->playback, &ctx);
            ASSERT_NE(ctx.notes[c].runtime, nullptr);
            // The runtime has to point at the live record in the global, not at the song's record
            // of the same channel.
            EXPECT_EQ(ctx.notes[c].runtime->record, &Qx::_global->channels[c]);
        }
    };
    for (int i = 0; i < Qx::PelornPlaybacks::kContexts; ++i) {
        const PelornPlayback& ctx = *playbacks().contexts[i];
        EXPECT_EQ(ctx.index, i);
        if (i > 0) {
            EXPECT_EQ(ctx.state, PelornPlaybackInfo::Idle) << i;
        }
        EXPECT_EQ(ctx.tempo.tempo, 120.0);
        EXPECT_EQ(ctx.speed, 6.0);
        EXPECT_EQ(playbacks().isEquipped(i), i == 0);
        expectEquipped(ctx, i == 0);
    }
    // Started, a context is equipped; stopped, it keeps what it has.
    PelornPlayback* layer = playbacks().assign(range(3, 5));
    ASSERT_EQ(layer, playbacks().contexts[1]);
    expectEquipped(*layer, true);
    playbacks().stop(layer);
    // The context goes straight to Idle because its voices are silent. With a voice still sounding
    // it would be left Stopping, as context 7 is in the test of a full set.
    EXPECT_EQ(layer->state, PelornPlaybackInfo::Idle);
    expectEquipped(*layer, true);
}

TEST_F(Contexts, InitTakesTempoAndSpeedFromThePreferences)
{
    // A second set beside the fixture's, taken through build, init and release in that order. The
    // preferences are changed before init, which is the call that reads them.
    auto set = std::make_unique<Qx::PelornPlaybacks>(); // the mixing buffers are large
    set->build(engine.get());
    engine->preferences.defaultTempo = 1000.0;
    engine->preferences.defaultResolution = 3;
    set->init(engine.get());
    // The tempo of 1000 is cut to 512, the limit that setTempo keeps as well, while the resolution
    // of 3 becomes the speed unchanged.
    EXPECT_EQ(set->contexts[9]->tempo.tempo, 512.0);
    EXPECT_EQ(set->contexts[9]->speed, 3.0);
    set->release();
}

TEST_F(Contexts, AssignRestartsAnEqualLayerAndRewritesItsOwners)
{
    // The two ranges overlap on channels 2 and 3, which go to context 2 as the later one. Asking
    // for the first range again finds context 1 by comparison and takes both channels back, while
    // channel 4, outside that range, stays with context 2.
    PelornPlayback* first = playbacks().assign(range(0, 3, 1, 7));
    ASSERT_EQ(first, &context(1));
    ASSERT_EQ(playbacks().assign(range(2, 5, 2)), &context(2));
    EXPECT_EQ(playbacks().owner[2], 2);
    // Equal in channels, rows, pattern and command: the last two bytes do not matter.
    EXPECT_EQ(playbacks().assign(range(0, 3, 1, 9)), first);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(playbacks().owner[c], 1) << c;
    EXPECT_EQ(playbacks().owner[4], 2);
    // The byte ignored in the comparison is still stored, so a restarted layer carries the values
    // of the latest call.
    EXPECT_EQ(first->range.extra, 9);
}

TEST_F(Contexts, AssignPrefersAnIdleContextZeroThenTheLowestIdleIndex)
{
    ASSERT_EQ(playbacks().assign(range(10, 10)), &context(1));
    ASSERT_EQ(playbacks().assign(range(11, 11)), &context(2));
    playbacks().stop(&context(1));
    EXPECT_EQ(context(1).state, PelornPlaybackInfo::Idle);
    // Context 3 and those above it are idle too, but the search returns the lowest index, so the
    // context just stopped is used again.
    EXPECT_EQ(playbacks().assign(range(12, 12)), &context(1));

    playbacks().stop(&context(0));
    ASSERT_EQ(context(0).state, PelornPlaybackInfo::Idle);
    // Context 0 gives up the channels it owned before it takes the new range.
    EXPECT_EQ(playbacks().assign(range(20, 21)), &context(0));
    EXPECT_EQ(playbacks().owner[0], Qx::PelornPlaybacks::kNoOwner);
    EXPECT_EQ(playbacks().owner[20], 0);
    EXPECT_EQ(playbacks().owner[11], 2); // another context's channel stays with it
    EXPECT_EQ(playbacks().owner[10], Qx::PelornPlaybacks::kNoOwner); // freed by the stop
}

TEST_F(Contexts, AssignWithNothingFreeReturnsNullOrTakesOverAStoppingContext)
{
    fillAll();
    uint8_t before[64];
    std::copy(std::begin(playbacks().owner), std::end(playbacks().owner), before);
    // Pattern 199 matches none of the ranges from fillAll, and no context is idle or stopping. The
    // call has to fail without touching the owner table, hence the copy taken before it.
    EXPECT_EQ(playbacks().assign(range(40, 50, 199)), nullptr);
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(playbacks().owner)));

    // Context 7 keeps a voice sounding, so stop leaves it stopping.
    addVoice(context(7), 7, 1, 60, 9);
    playbacks().stop(&context(7));
    ASSERT_EQ(context(7).state, PelornPlaybackInfo::Stopping);
    // With no idle context left, a stopping one is taken even though its voice still sounds. Its
    // old channel 7 is given up first, so the table never names a context for a channel outside
    // its new range.
    EXPECT_EQ(playbacks().assign(range(30, 30, 150)), &context(7));
    EXPECT_EQ(playbacks().owner[7], Qx::PelornPlaybacks::kNoOwner);
    EXPECT_EQ(playbacks().owner[30], 7);
}

TEST_F(Contexts, ResetReleasesOnlyTheChannelsStillOwned)
{
    ASSERT_EQ(playbacks().assign(range(10, 12)), &context(1));
    // Context 2 takes channel 11 out of the middle of context 1's range. Resetting context 1 must
    // therefore compare each owner with its own index; clearing 10 to 12 blindly would rob context
    // 2.
    ASSERT_EQ(playbacks().assign(range(11, 11)), &context(2));
    context(1).row = 9;
    context(1).loops[4] = {0, 7};
    playbacks().reset(&context(1));
    EXPECT_EQ(context(1).state, PelornPlaybackInfo::Idle);
    EXPECT_EQ(context(1).row, 0);
    EXPECT_EQ(context(1).slot, -1);
    // The resting state of a loop is 1, not 0, so a reset that merely zeroed the loops would fail
    // here.
    EXPECT_EQ(context(1).loops[4].state, 1);
    EXPECT_EQ(playbacks().owner[10], Qx::PelornPlaybacks::kNoOwner);
    EXPECT_EQ(playbacks().owner[11], 2);
    EXPECT_EQ(playbacks().owner[12], Qx::PelornPlaybacks::kNoOwner);

    // Context 0, an idle context and a context of another set are left alone.
    PelornPlayback stranger(engine.get(), 3, &playbacks().buffers);
    // The stranger has index 3, like a context inside the set, so comparing indices is not enough:
    // reset and stop have to check that the object itself belongs to the set.
    stranger.state = PelornPlaybackInfo::Stopping;
    playbacks().reset(&stranger);
    playbacks().reset(&context(0));
    playbacks().reset(&context(1));
    playbacks().stop(&stranger);
    EXPECT_EQ(stranger.state, PelornPlaybackInfo::Stopping);
    EXPECT_EQ(context(0).state, PelornPlaybackInfo::Playing);
    EXPECT_EQ(playbacks().owner[11], 2);
}

TEST_F(Contexts, TimingFollowsTempoSpeedRowsPerBeatAndRate)
{
    engine->sampleRate = 44100.0f;
    PelornPlayback& ctx = context(0);
    ctx.update();
    // 120 beats a minute with 4 rows to a beat make 8 rows a second, and 8 / 44100 is this value.
    // A row lasts 125 ms, so one of its 6 ticks lasts 20.8333 ms, or 918.75 samples.
    EXPECT_DOUBLE_EQ(ctx.rowsPerSample, 1.8140589569160998e-4);
    EXPECT_NEAR(ctx.msPerTick, 20.8333, 1e-4);
    EXPECT_NEAR(ctx.samplesPerTick, 918.75, 1e-9);

    const double plain = ctx.rowsPerSample;
    // With trackerSpeed set, the speed scales the row rate against a base of 6, so speed 3 runs
    // the rows twice as fast.
    engine->song.trackerSpeed = 1;
    ctx.speed = 3.0;
    ctx.update();
    EXPECT_DOUBLE_EQ(ctx.rowsPerSample, 2 * plain);
    engine->song.trackerSpeed = 0;

    ctx.speed = 6.0;
    ctx.tempo.tempo = 100.0;
    ctx.update();
    const double forward = ctx.msPerTick;
    // A negative tempo runs the rows backwards, but the tick keeps its positive length, since a
    // duration has no direction.
    ctx.tempo.tempo = -100.0;
    ctx.update();
    EXPECT_LT(ctx.rowsPerSample, 0.0);
    EXPECT_DOUBLE_EQ(ctx.msPerTick, forward);
}

TEST_F(Contexts, TimingStaysFiniteWithoutRateTempoOrSpeed)
{
    struct Case
    {
        float rate;
        double tempo, speed;
        uint8_t tracker;
    };
    const Case cases[] = {
        {0, 120, 6, 0}, {-1, 120, 6, 1}, {44100, 0, 6, 0}, {44100, 120, 0, 0}, {44100, 120, 0, 1}};
    for (const Case& c : cases) {
        PelornPlayback& ctx = context(2);
        // Each case starts from a valid tick length, and update must leave a positive one even
        // when the inputs give nothing to compute it from.
        ctx.msPerTick = 20.0;
        engine->sampleRate = c.rate;
        engine->song.trackerSpeed = c.tracker;
        ctx.tempo.tempo = c.tempo;
        ctx.speed = c.speed;
        ctx.update();
        EXPECT_TRUE(std::isfinite(ctx.rowsPerSample) && std::isfinite(ctx.msPerTick) &&
                    std::isfinite(ctx.samplesPerTick))
            << c.rate << " " << c.tempo << " " << c.speed;
        EXPECT_GT(ctx.msPerTick, 0.0);
        // The rows stand still when the rate is not positive, the tempo is zero, or the speed is
        // zero while trackerSpeed is set. A zero speed without trackerSpeed is left out of this
        // check and only has to give finite values.
        if (c.rate <= 0 || c.tempo == 0 || (c.tracker && c.speed == 0)) {
            EXPECT_EQ(ctx.rowsPerSample, 0.0);
        }
    }
    engine->song.rowsPerQuarter = 0;
    context(2).update();
    EXPECT_EQ(context(2).rowsPerSample, 0.0);
}

TEST_F(Contexts, SetTempoClampsAndTakesTheNextChangeFromTheEntry)
{
    engine->sampleRate = 44100.0f;
    PelornPlayback& ctx = context(0);
    ctx.setTempo(Qx::Tempo{1000.0, 0.0, 17});
    EXPECT_EQ(ctx.tempo.tempo, 512.0);
    EXPECT_EQ(ctx.tempo.extra, 17);
    // The clamp is symmetric, so a reversed tempo keeps its sign and is cut to -512.
    ctx.setTempo(Qx::Tempo{-900.0, 0.0, 3});
    EXPECT_EQ(ctx.tempo.tempo, -512.0);

    engine->song.tempo = 133.0;
    // A negative second value makes the entry fall back to the song's tempo: 133 is used and the
    // 90 is ignored. The third value is taken over either way.
    ctx.setTempo(Qx::Tempo{90.0, -1.0, 42});
    EXPECT_EQ(ctx.tempo.tempo, 133.0);
    EXPECT_EQ(ctx.tempo.extra, 42);
    // No update call comes before this check, so setTempo must refresh the timing itself.
    EXPECT_DOUBLE_EQ(ctx.rowsPerSample, 133.0 * 4 / (60.0 * 44100.0));
}

TEST_F(Contexts, StopNotesOnTheAuditionChannelMatchesPitchWithOrWithoutInstrument)
{
    struct Case
    {
        int channel, instrument, pitch; // the call
        int voiceInstrument, voicePitch;
        bool ends;
    };
    // On channel 64 an instrument of 0 matches a voice of whatever instrument, as long as the
    // pitch agrees. On channel 5 the 0 is compared literally, so it ends a voice of instrument 0
    // but not one of instrument 7. Channel 65 does not exist, and the call for it must do nothing.
    const Case cases[] = {
        {64, 0, 60, 7, 60, true}, {64, 0, 60, 7, 61, false}, {64, 3, 60, 7, 60, false},
        {64, 3, 60, 3, 60, true}, {5, 0, 60, 7, 60, false},  {5, 0, 60, 0, 60, true},
        {5, 0, -1, 0, -1, true},  {64, 0, 60, 0, -1, false}, {65, 0, 60, 0, 60, false},
    };
    for (const Case& c : cases) {
        PelornPlayback& ctx = context(0);
        // The case for channel 65 puts its voice on 64, the last valid list, to show that an index
        // out of range is not clamped onto the audition channel.
        const int channel = c.channel < 65 ? c.channel : 64;
        Qx::Note* voice = addVoice(ctx, channel, c.voiceInstrument, c.voicePitch, 9);
        voice->frame.flags = 9;
        ctx.stopNotes(c.channel, c.instrument, c.pitch);
        EXPECT_EQ((voice->frame.flags & Qx::kNoteReleased) != 0, c.ends)
            << c.channel << "," << c.instrument << "," << c.pitch << " voice " << c.voiceInstrument << "/"
            << c.voicePitch;
    }
}

TEST_F(Contexts, PlaySampleAuditionsOnChannel64)
{
    engine->sampleRate = 44100.0f;
    PelornPlayback& ctx = context(0);
    Qx::PelornSample sample;
    sample.data.speed = 0;
    sample.data.length = 100;
    sample.defaultVolume = 40;
    sample.defaultPanning = -1;
    ctx.playSample(60, &sample);
    Qx::Note* voice = ctx.notes[64].list.head->notes[0];
    // The audition goes to the head of the list as a group of its own, and the silent voice from
    // init remains behind it.
    EXPECT_EQ(ctx.notes[64].list.countGroups(), 2);
    // The table is read at the pitch plus 60, so pitch 60 lands on entry 120. A sample with a
    // speed of 0 uses this entry as it is.
    EXPECT_EQ(voice->increment, Qx::_global->tuning[0].increment[120]);
    EXPECT_EQ(voice->pitch, 60);
    EXPECT_EQ(voice->frame.flags, 9);
    // The number stays 0 although the voice points at the context's own instrument, which stands
    // outside the song's numbering.
    EXPECT_EQ(voice->instrumentNumber, 0);
    EXPECT_EQ(voice->instrument, ctx.instrument.get());
    EXPECT_EQ(voice->effects, ctx.notes[64].runtime);
    EXPECT_EQ(voice->volume, 40);
    // A default panning of -1 means unset and becomes 32, the centre; the 10 set further down is
    // passed through.
    EXPECT_EQ(voice->panning, 32);
    EXPECT_EQ(voice->playback, &ctx);

    sample.data.speed = 22050;
    sample.data.pitch = 48;
    sample.defaultPanning = 10;
    ctx.playSample(72, &sample);
    voice = ctx.notes[64].list.head->notes[0];
    const float a = Qx::_global->tuning[0].increment[132];
    const float b = Qx::_global->tuning[1].increment[108];
    // With a speed of its own, the sample is scaled by the ratio between the key's entry, 72 + 60
    // = 132, and that of its base pitch, 48 + 60 = 108, and by 22050 over the table's rate.
    EXPECT_FLOAT_EQ(voice->increment, float(a * 22050.0 / (b * Qx::_global->tuning[1].rate)));
    EXPECT_EQ(voice->panning, 10);

    sample.data.length = 0;
    ctx.playSample(-5, &sample);
    voice = ctx.notes[64].list.head->notes[0];
    // An empty sample and a negative pitch still produce a voice at the head of the list, but one
    // without a pitch and with no flags set, so it stays silent.
    EXPECT_FALSE(voice->hasPitch());
    EXPECT_EQ(voice->frame.flags, 0);

    for (int pitch : {1000, INT_MAX, INT_MIN}) { // any pitch, no sample: a silent voice
        ctx.playSample(pitch, nullptr);
        EXPECT_EQ(ctx.notes[64].list.head->notes[0]->frame.flags, 0);
    }
}

TEST_F(Contexts, StopAllCutsEveryVoiceButLeavesIdleContextsIdle)
{
    Qx::Note* idleVoice = addVoice(context(5), 2, 1, 50, 9);
    Qx::Note* mainVoice = addVoice(context(0), 2, 1, 50, 9);
    ASSERT_EQ(playbacks().assign(range(1, 1)), &context(1));
    playbacks().stopAll();
    EXPECT_EQ(context(5).state, PelornPlaybackInfo::Idle);
    EXPECT_EQ(context(0).state, PelornPlaybackInfo::Stopping);
    // Context 1 has only silent voices, yet it ends up Stopping where a plain stop would give
    // Idle. Context 5 shows the other side: its voice is released while its state stays Idle.
    EXPECT_EQ(context(1).state, PelornPlaybackInfo::Stopping);
    EXPECT_TRUE(idleVoice->frame.flags & Qx::kNoteReleased);
    EXPECT_TRUE(mainVoice->frame.flags & Qx::kNoteReleased);
    EXPECT_EQ(mainVoice->releaseAction, 0);
}

TEST_F(Contexts, StopPatternAndOffFollowTheVoicesActions)
{
    struct Case
    {
        int action;
        bool released;
    };
    // Action 1 lets the voice sound on, and the other three release it. In all four cases the
    // voice loses its link to the pattern, so a later stopPattern(12) no longer finds it.
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, true}}) {
        Qx::Note* voice = addVoice(context(0), 9, 1, 40, 9);
        voice->patternIndex = 12;
        voice->releaseAction = c.action;
        playbacks().stopPattern(12);
        EXPECT_EQ(voice->patternIndex, Qx::Note::kNoPattern);
        EXPECT_EQ((voice->frame.flags & Qx::kNoteReleased) != 0, c.released) << c.action;
    }
    Qx::Note* other = addVoice(context(0), 9, 1, 40, 9);
    other->patternIndex = 13;
    playbacks().stopPattern(12);
    EXPECT_EQ(other->patternIndex, 13);

    context(0).off(9);
    EXPECT_STREQ(other->pitchText, "===");
    EXPECT_EQ(other->releaseAction, 2);
}

// Adds voices that can be rendered without running the ticks. The synth and the output belong to
// the fixture, and a voice keeps only a plain pointer to its synth.
class Mixing : public Contexts
{
protected:
    Qx::Note* renderOn(int channel, int ctx = 0) { return renderOn(context(ctx), channel, synth); }

    Qx::Note* renderOn(Qx::PelornPlayback& on, int channel, Qx::PelornSynth& with)
    {
        Qx::Note* voice = addVoice(on, channel, 1, 60, 9);
        voice->synth = &with;
        // One fresh frame at full gain: the renderer plays what the ticks recorded.
        voice->frame.gains[0] = voice->frame.gains[1] = 1.0f;
        // The fresh mark belongs to the recorded frame alone. It is set before addFrame takes the
        // frame and removed afterwards by putting the flags back to 9, so the voice itself looks
        // like one already playing.
        voice->frame.flags |= Qx::kNoteFresh;
        EXPECT_TRUE(voice->addFrame(voice->frame));
        voice->frame.flags = 9;
        return voice;
    }

    ConstantSynth synth{0.25f};
    // The order of these members matters: output refers to the object that bus owns, and left and
    // right point into output, so each has to be initialised after the one before it.
    std::unique_ptr<Qx::PelornOutput> bus = std::make_unique<Qx::PelornOutput>();
    Qx::PelornOutput& output = *bus;
    const float* left = output.bus[0];
    const float* right = output.bus[1];
};

TEST_F(Mixing, AOneChannelOutputClearsAndMixesOnlyTheFirstBuffer)
{
    renderOn(3);
    // Left in every pair as voices of an earlier block would have left it.
    for (int c = 0; c < 65; ++c) {
        for (int b = 0; b < 2; ++b)
            std::fill_n(playbacks().buffers.pair(c)[b].data, 64, 1.0f);
        playbacks().buffers.written[c] = 64;
    }
    output.channels = 1;
    // The result is the number of voices rendered, here the single one on channel 3.
    EXPECT_EQ(playbacks().processAudio(&output, 32, 0), 1);
    EXPECT_EQ(playbacks().buffers.voices[3], 1);
    EXPECT_EQ(playbacks().buffers.pair(3)[0][0], 0.25f);
    EXPECT_EQ(playbacks().buffers.pair(3)[1][0], 1.0f);
    // Channel 4 has no sounding voice, but its first buffer is cleared over the block all the
    // same. Otherwise the ones left in it would be added to the bus and left[0] would be far above
    // 0.25.
    EXPECT_EQ(playbacks().buffers.pair(4)[0][0], 0.0f);
    EXPECT_EQ(playbacks().buffers.pair(4)[0][40], 1.0f); // past the block
    EXPECT_EQ(left[0], 0.25f);
    EXPECT_EQ(left[32], 0.0f);
    EXPECT_EQ(right[0], 0.0f);
}

TEST_F(Mixing, SilentChannelsDecayTheirMetersToZero)
{
    Qx::ChannelX& x = *context(0).notes[5].runtime;
    x.level = {0.5f, 0.25f, 2};
    playbacks().buffers.levels[5] = {0.5f, 0.25f, 2};
    playbacks().processAudio(&output, 16);
    // One silent block multiplies the meter by 0.9, so 0.5 becomes 0.45 and 0.25 becomes 0.225.
    // The runtime and the shared buffers each hold a copy, and the two must move together.
    EXPECT_FLOAT_EQ(x.level.left, 0.45f);
    EXPECT_FLOAT_EQ(playbacks().buffers.levels[5].left, 0.45f);
    EXPECT_FLOAT_EQ(playbacks().buffers.levels[5].right, 0.225f);
    EXPECT_EQ(playbacks().buffers.levels[5].channels, 2);
    int blocks = 1;
    // Starting at 0.5, the level drops below 0.0001 after 81 blocks, so 200 leaves ample room and
    // only stops the loop if the meter never settles.
    while (x.level.left != 0.0f && blocks < 200) {
        const float before = x.level.left;
        playbacks().processAudio(&output, 16);
        ++blocks;
        if (x.level.left != 0.0f) {
            EXPECT_FLOAT_EQ(x.level.left, before * 0.9f);
        } else {
            // The jump to exact zero is allowed only from a level already below 0.0001, so the
            // meter cannot cut off while it still shows something.
            EXPECT_LT(before, 0.0001f);
        }
    }
    EXPECT_LT(blocks, 200);
    EXPECT_EQ(playbacks().buffers.levels[5].left, 0.0f);
}

TEST_F(Mixing, AChannelOffIsMixedButNotProcessed)
{
    renderOn(3);
    Qx::Channel& live = Qx::_global->channels[3];
    live.state = 0;
    playbacks().processAudio(&output, 16);
    EXPECT_EQ(context(0).notes[3].runtime->level.channels, 0); // the stage did not run
    EXPECT_EQ(left[0], 0.25f);
    EXPECT_EQ(right[0], 0.25f);

    live.state = 3;
    // Slave numbers count from 1, with 0 for none, so 2 selects channels[1] as the source of the
    // settings.
    live.slave = 2;
    playbacks().processAudio(&output, 16);
    EXPECT_EQ(live.state, 1); // the formula mark is cleared by the stage
    EXPECT_FLOAT_EQ(context(0).notes[3].runtime->level.left, 0.25f);
    EXPECT_EQ(playbacks().buffers.levels[3].left, 0.25f);
    EXPECT_EQ(context(0).notes[3].runtime->lastSettings, &Qx::_global->channels[1]);
}

TEST_F(Mixing, AGuitarChannelSkipsTheChannelStage)
{
    renderOn(4);
    engine->song.instruments[0].midiOut = 1;
    engine->song.instruments[0].midiPortIndex = 1;
    engine->song.instruments[0].midiChannel = 2;
    // Instrument numbers count from 1 as well, so this picks instruments[0], set up above as a
    // guitar. The voice still reaches the bus at full level; only the metering and processing of
    // the channel are skipped.
    engine->song.channels[4].instrument = 1;
    playbacks().processAudio(&output, 16);
    EXPECT_EQ(context(0).notes[4].runtime->level.channels, 0);
    EXPECT_EQ(left[0], 0.25f);
}

TEST_F(Mixing, SetReverbReachesEveryRuntime)
{
    Qx::ReverbS::Settings settings;
    settings.type = 2;
    settings.level = 255;
    EXPECT_TRUE(playbacks().setReverb(settings));
    // The shared send takes the song's row too.
    EXPECT_TRUE(Qx::_global->reverb.on);
    EXPECT_EQ(Qx::_global->reverbs[1].parameters.type, Reverb::Presets[2].type);
    Qx::_global->reverb.reset(); // the shared object outlives this test
    for (int i : {0, 17, 63})
        for (int c : {0, 64}) {
            EXPECT_TRUE(context(i).notes[c].runtime->effects[0].reverb.on);
            // Level 255 is the top of the scale and maps to a target of 1.0.
            EXPECT_FLOAT_EQ(context(i).notes[c].runtime->effects[0].reverb.target, 1.0f);
        }
    settings.level = 0;
    settings.type = 9999; // no such row: the reverb units keep theirs
    // The call reports the unknown type by returning false, but the level of 0 is applied
    // regardless, so the reverb goes off in every runtime of every context.
    EXPECT_FALSE(playbacks().setReverb(settings));
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 65; ++c) {
            ASSERT_FALSE(context(i).notes[c].runtime->effects[0].reverb.on);
            ASSERT_EQ(context(i).notes[c].runtime->effects[0].reverb.target, 0.0f);
        }
}

TEST_F(Contexts, ActiveMeansPlayingWithAChannelNotSilenced)
{
    PelornPlayback* layer = playbacks().assign(range(20, 22));
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->isActive());
    for (int c = 20; c <= 22; ++c)
        Qx::_global->channels[c].state = 0;
    EXPECT_FALSE(layer->isActive());
    // Any state other than 0 counts as not silenced, and one such channel within the range is
    // enough to make the context active.
    Qx::_global->channels[22].state = 2; // changed by a formula
    EXPECT_TRUE(layer->isActive());
    layer->state = PelornPlaybackInfo::Stopping;
    EXPECT_FALSE(layer->isActive());
    // The first channel lies above the last, so the range holds no channel at all. Assign accepts
    // it, but the context can never count as active.
    PelornPlayback* empty = playbacks().assign(Range{9, 0, 3, 0, 0, 0, 0, 0});
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isActive());
}

TEST_F(Contexts, ResetAudioClearsTheBlockAndEveryStartOffset)
{
    Qx::Note* voice = addVoice(context(4), 3, 1, 60, 9);
    voice->frame.start = 77;
    for (int b = 0; b < 2; ++b)
        std::fill_n(playbacks().buffers.pair(3)[b].data, 32, 1.0f);
    playbacks().buffers.voices[3] = 5;
    // Clears 16 frames of one buffer per channel: frame 15 becomes zero, while frame 16 and the
    // whole second buffer keep their ones. The start offset is reset in context 4 too, not just in
    // the context that plays everything.
    playbacks().resetAudio(16, 1);
    EXPECT_EQ(voice->frame.start, 0);
    EXPECT_EQ(playbacks().buffers.voices[3], 0);
    EXPECT_EQ(playbacks().buffers.pair(3)[0][15], 0.0f);
    EXPECT_EQ(playbacks().buffers.pair(3)[0][16], 1.0f);
    EXPECT_EQ(playbacks().buffers.pair(3)[1][0], 1.0f);
    EXPECT_EQ(context(4).getMIDIDevice(3), 0);
    voice->midi.device = 3;
    EXPECT_EQ(context(4).getMIDIDevice(3), 3);
    // A channel out of range gives 0, the same answer as a channel whose voices have no device.
    EXPECT_EQ(context(4).getMIDIDevice(99), 0);
}

TEST_F(Contexts, IsGuitarFollowsTheGroupMasterAndTheInstrumentsPort)
{
    Qx::PelornInstrument& guitar = engine->song.instruments[1];
    guitar.midiOut = 1;
    guitar.midiPortIndex = 1;
    guitar.midiChannel = 3;
    Qx::Channel* channels = engine->song.channels;
    struct Case
    {
        int instrument, master, masterInstrument;
        int expected;
    };
    // The master is an index from 0, unlike the instrument number, which counts from 1: master 1
    // means channels[1], and instrument 2 means instruments[1]. INT_MIN has to be rejected before
    // 1 is subtracted from it, as the subtraction would overflow.
    const Case cases[] = {
        {2, 6, 0, 2},    // its own record (it is its master)
        {2, 64, 0, 2},   // a master outside the song: its own record
        {0, 1, 2, 2},    // the master's instrument counts
        {2, 1, 0, 0},    // the master has none
        {5000, 6, 0, 0}, // past the set: the empty instrument
        {-3, 6, 0, 0},   // negative: the empty instrument
        {INT_MIN, 6, 0, 0},
    };
    for (const Case& c : cases) {
        channels[6].instrument = c.instrument;
        channels[6].master = c.master;
        channels[1].instrument = c.masterInstrument;
        EXPECT_EQ(playbacks().isGuitar(6), c.expected) << c.instrument << " " << c.master;
    }
    guitar.midiChannel = 1;
    channels[6] = channels[6];
    channels[6].instrument = 2;
    channels[6].master = 6;
    // A guitar on midiChannel 1 gives 0, the same as no guitar, whereas midiChannel 3 gave 2
    // above.
    EXPECT_EQ(playbacks().isGuitar(6), 0);
    EXPECT_EQ(playbacks().isGuitar(64), 0);
    EXPECT_EQ(playbacks().isGuitar(-1), 0);
}

TEST_F(Contexts, ChannelContextResolvesRecordsByMode)
{
    Qx::Channel* song = engine->song.channels;
    Qx::Channel* live = Qx::_global->channels;
    song[4].slave = 9;
    live[4].slave = 12;
    {
        // Mode 1 reads the live records and mode 0 the song's. The two slaves differ so that the
        // source shows: 12 leads to live[11] here, and 9 leads to song[8] in the next block.
        Qx::Channel::Context ctx(4, *engine, 1);
        EXPECT_EQ(ctx.record, &song[4]);
        EXPECT_EQ(ctx.songRecord, &song[4]);
        EXPECT_EQ(ctx.instrument, nullptr);
        EXPECT_FALSE(ctx.guitar);
        EXPECT_EQ(ctx.active, &live[4]);
        EXPECT_EQ(ctx.settings, &live[4]);
        EXPECT_EQ(ctx.effects, &live[11]);
    }
    {
        Qx::Channel::Context ctx(4, *engine, 0);
        EXPECT_EQ(ctx.settings, &song[4]);
        EXPECT_EQ(ctx.effects, &song[8]);
    }
    Qx::PelornInstrument& guitar = engine->song.instruments[0];
    guitar.midiOut = 1;
    guitar.midiPortIndex = 1;
    guitar.midiChannel = 2;
    song[4].instrument = 1;
    song[4].slave = 0;
    {
        Qx::Channel::Context ctx(4, *engine, 1);
        EXPECT_EQ(ctx.instrument, &guitar);
        EXPECT_TRUE(ctx.guitar);
        // A guitar takes its active record from the song even in mode 1. The live slave is still
        // 12, so effects would point at live[11] if the live record were used.
        EXPECT_EQ(ctx.active, &song[4]);
        EXPECT_EQ(ctx.effects, &song[4]);
    }
    song[4].slave = 70; // names no record: the channel's own settings apply
    for (int number : {900, -2, INT_MIN}) {
        song[4].instrument = number;
        Qx::Channel::Context ctx(4, *engine, 0);
        // A number out of range yields the shared empty instrument, whereas the number 0 in the
        // first block yields null. Code using the context has to expect both.
        EXPECT_EQ(ctx.instrument, &Qx::PelornInstruments::empty()) << number;
        EXPECT_FALSE(ctx.guitar);
        EXPECT_EQ(ctx.effects, &song[4]);
    }
    Qx::Channel::Context audition(64, *engine, 1);
    // The audition channel has no record in the song, so only the live one is available.
    EXPECT_EQ(audition.record, nullptr);
    EXPECT_EQ(audition.active, &live[64]);
}

TEST_F(Mixing, TwoEnginesRenderVoicesOnTwoThreadsAtOnce)
{
    // Each engine renders its voice frames through its own scratch: a pair shared by the
    // engines would carry one engine's voice into the other's block.
    auto second = std::make_unique<Qx::Pelorn>();
    ConstantSynth loud{0.5f};
    renderOn(3);
    renderOn(*second->playbacks.contexts[0], 3, loud);
    struct Run
    {
        Qx::Notes* list;
        float expected;
        int wrong = 0;
        std::vector<Qx::Buffer> pair = std::vector<Qx::Buffer>(2);
    } runs[] = {{&context(0).notes[3].list, 0.25f}, {&second->playbacks.contexts[0]->notes[3].list, 0.5f}};
    auto render = [](Run& run) {
        Qx::Buffers view{512, 2, run.pair.data()};
        for (int block = 0; block < 300; ++block) {
            // The synth adds to what it finds, so without this clear the second block would
            // already read twice the expected value.
            for (Qx::Buffer& b : run.pair)
                b.clear(512);
            run.list->processAudio(view);
            for (const Qx::Buffer& b : run.pair)
                for (int i = 0; i < 512; ++i)
                    run.wrong += b[i] != run.expected;
        }
    };
    std::thread a(render, std::ref(runs[0])), b(render, std::ref(runs[1]));
    a.join();
    b.join();
    EXPECT_EQ(runs[0].wrong, 0);
    EXPECT_EQ(runs[1].wrong, 0);
}

TEST_F(Mixing, ABlockRendersAndPostsWithoutAllocating)
{
    engine->sampleRate = 44100.0f;
    engine->blockFrames = 512;
    for (int c : {0, 7, 33, 63})
        renderOn(c);
    // Context 1 takes over channel 7, where a voice of context 0 already sounds. That voice is
    // still rendered, which is why the count below is 5: four voices in context 0 and one in
    // context 1.
    ASSERT_EQ(playbacks().assign(range(7, 9)), &context(1));
    renderOn(8, 1);
    playbacks().processAudio(&output, 512); // the first block settles the runtimes
    // Removes the first block's sum from the bus, so the last check sees the second block alone:
    // five voices of 0.25 give 1.25.
    output.clear(512);
    int rendered = 0;
    {
        // The scope holds only the rendering and the posting. The expectations stay outside, since
        // a failing one builds its message on the heap.
        QxTest::NoAllocScope scope("render");
        rendered = playbacks().processAudio(&output, 512);
        for (int i = 0; i < 100; ++i)
            hub().post({Qx::MIDIMessage::pack(0x90, uint8_t(i), 100), i % 3, nullptr, 0}, i * 5, false);
    }
    EXPECT_EQ(rendered, 5);
    EXPECT_FLOAT_EQ(left[511], 0.25f * 5);
}

} // namespace
