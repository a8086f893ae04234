/*
 * Feeds pattern cells to a context's processSubrow and checks what the row code leaves behind:
 * voices, note groups, per-key counters, display texts and log lines. The newest group sits at the
 * head of a channel's list, and older notes that still sound hang behind it as background groups.
 * Cells are built with volume 65535 for an empty volume column and pitch -1 for no note, and a
 * null cell stands for a later tick of the same row. Groups and voices come from global pools, so
 * a test that drains a pool has to give everything back before TearDown compares the group count.
 */
#include "engine/ChannelX.h"
#include "engine/Pelorn.h"
#include "engine/PelornContext.h"
#include "engine/PelornNotes.h"
#include "instruments/PelornInstruments.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Qx::Note;
using Qx::NoteGroup;
using Qx::PelornSubrow;

// These pitch values lie above the playable notes. Cut shows as "^^^", off as "===", and repeat
// restarts the note and instrument that the head already holds.
constexpr int16_t kCut = 126, kOff = 127, kRepeat = 125;

class Rows : public QxTest::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        for (int c = 0; c < Qx::Global::kChannels; ++c)
            Qx::_global->channels[c].clear(c);
        // Tests compare counters with absolute values such as 1, so counts left by an earlier test
        // would break them.
        std::memset(Qx::_global->display.voices, 0, sizeof Qx::_global->display.voices);
        std::memset(Qx::_global->display.noteTexts, 0, sizeof Qx::_global->display.noteTexts);
        std::memcpy(instrument(1).label, "PL", 3);
        // A voice starts only when its sample holds data. The 1000 frames are also the length that
        // the rendering test fills and loops.
        ASSERT_TRUE(sample(1).data.create(1, 16, 44100, 1000));
        // Taken after the base set-up, so the heads that the contexts own are part of the baseline
        // and only background groups can change the count.
        groups = Qx::_global->groupPool.getUsed();
        voices = Qx::_global->notePool.getUsed();
    }

    void TearDown() override
    {
        // Background groups go back; the heads stay with the contexts.
        for (auto& container : context(0).notes)
            container.list.reset();
        // Compared before the base class tears the engine down. A group that a test took and did
        // not release shows up here as a difference.
        EXPECT_EQ(Qx::_global->groupPool.getUsed(), groups);
        EngineFixture::TearDown();
    }

    Qx::PelornModule& song() { return engine->song; }
    // Cells number instruments and samples from 1 while the arrays count from 0, hence the n - 1
    // here and in sample().
    Qx::PelornInstrument& instrument(int n) { return song().instruments[n - 1]; }
    Qx::PelornSample& sample(int n) { return song().instruments.samples()[n - 1]; }
    Qx::Channel& live(int channel) { return Qx::_global->channels[channel]; }
    // State that one context keeps for a channel, such as effect memory. live() returns the global
    // channel settings instead.
    Qx::ChannelX& runtime(int channel) { return *context(0).notes[channel].runtime; }

    // Defaults give a cell with an empty volume column and no effect. The low byte of pitch is the
    // semitone and the high byte the cents, so 48 with 30 cents is 48 | (30 << 8) = 7728.
    static PelornSubrow cell(int pitch, int number, int volume = 65535, char type = '.',
                             const char* parameter = "00")
    {
        PelornSubrow c;
        c.pitch = int16_t(pitch);
        c.instrument.number = uint16_t(number);
        c.volume = uint16_t(volume);
        c.type = type;
        c.parameter[0] = parameter[0];
        c.parameter[1] = parameter[1];
        return c;
    }

    // Takes a pointer so that a test can pass null, which advances a pending delay by one tick
    // without delivering a new cell.
    void play(int channel, const PelornSubrow* c, int group = 0)
    {
        context(0).processSubrow(channel, song(), 0, group, c, -1);
    }
    void play(int channel, const PelornSubrow& c) { play(channel, &c); }

    Qx::Notes& list(int channel) { return context(0).notes[channel].list; }
    Note& head(int channel, int slot = 0) { return *list(channel).head->notes[slot]; }
    // Walks n links from the head, so 0 is the newest group and 1 the first background group. The
    // result is null when the list is shorter.
    NoteGroup* group(int channel, int n)
    {
        NoteGroup* g = list(channel).head;
        while (g && n-- > 0)
            g = g->next;
        return g;
    }
    uint32_t counter(int number, int semitone) { return Qx::_global->display.voices[number - 1][semitone]; }
    // The field has a fixed width of 9 characters. The inner string copies all of them, and going
    // through c_str() cuts the result at the first zero.
    std::string text(int slot) { return std::string(Qx::_global->display.noteTexts[slot], 9).c_str(); }

    int groups = 0, voices = 0;
};

TEST_F(Rows, PrepareSetsTheVoiceUpFromTheInstrument)
{
    Qx::PelornInstrument& I = instrument(1);
    I.envelopes[1].enabled = 1;
    I.envelopes[3].enabled = 2;
    I.envelopes[3].insertNode(0, 10, 20);
    I.newNoteAction = 3;
    Note v;
    v.instrument = &I;
    // Values that differ from the ones prepare() has to leave, so the checks below prove that it
    // resets them.
    v.fadeOut = 500;
    v.frame.sample.position = 77;
    v.frame.sample.loopPhase = 3;
    v.filter.cutoff = 30;
    v.prepare();
    EXPECT_EQ(v.releaseAction, 3);
    // Envelopes without nodes start at neutral values: 64 for the first, 32 for the others. The
    // last one has a node at position 0 and takes its 10 and 20 from there.
    const float values[4][2] = {{64, 0}, {32, 32}, {32, 0}, {10, 20}};
    const int present[4] = {0, 1, 0, 1}, mode[4] = {0, 1, 0, 2};
    for (int e = 0; e < 4; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(v.envelopes[e].value, values[e][0]);
        // Only envelopes 1 and 3 are checked for a second value; the zeros in the table for 0 and
        // 2 are fillers.
        if (e % 2) {
            EXPECT_EQ(v.envelopes[e].value2, values[e][1]);
        }
        EXPECT_EQ(v.envelopes[e].present, present[e]);
        EXPECT_EQ(v.envelopes[e].mode, mode[e]);
        EXPECT_EQ(v.envelopes[e].phase, 1);
        EXPECT_EQ(v.envelopes[e].position, 0.0f);
    }
    // An ordinary voice starts at gain 0, whereas the internal MIDI case below starts at full gain
    // at once.
    EXPECT_EQ(v.frame.gains[0], 0.0f);
    // Here -1 means that no fade is running; a fade that starts sets the counter to 1024.
    EXPECT_EQ(v.fadeOut, -1);
    EXPECT_EQ(v.frame.sample.loopPhase, 1);
    EXPECT_EQ(v.frame.sample.position, 0);
    EXPECT_EQ(v.filter.cutoff, 127);
    EXPECT_EQ(v.filter.a, 1.0f);

    I.midiOut = 1;
    I.midiPortIndex = Qx::MIDI::IO::kInternal;
    // The same note is prepared a second time, so the gains must change from 0 to 1 because of the
    // instrument's MIDI settings alone.
    v.prepare();
    EXPECT_EQ(v.frame.gains[0], 1.0f);
    EXPECT_EQ(v.frame.gains[1], 1.0f);
    EXPECT_EQ(v.gains[0].target, 1.0f);
}

TEST_F(Rows, IncrementFollowsTheSampleRateAndBaseNote)
{
    Note v;
    // Without a synth the increment comes straight from the tuning table. Pitch is exponential, so
    // 50 cents is the geometric mean of two neighbouring entries, not their average.
    EXPECT_EQ(v.getIncrement(60, 0), Qx::_global->tuning[0].increment[60]);
    // Cents lie between one semitone's increment and the next.
    EXPECT_NEAR(v.getIncrement(60, 50),
                std::sqrt(Qx::_global->tuning[0].increment[60] * Qx::_global->tuning[0].increment[61]), 1e-6);
    Qx::PelornSample& s = sample(1);
    // With the sample's speed equal to the output rate and base note 60, key 60 advances one frame
    // per output frame, and key 72, an octave up, advances two.
    s.data.speed = uint32_t(Qx::_global->tuning[0].rate);
    s.data.pitch = 60;
    v.synth = &s;
    EXPECT_NEAR(v.getIncrement(72, 0), 2.0f, 1e-5);
    EXPECT_NEAR(v.getIncrement(60, 0), 1.0f, 1e-6);
    EXPECT_NEAR(v.getIncrement(60, 50), std::exp2(0.5 / 12), 1e-6);
    EXPECT_NEAR(v.getIncrement(60, 49), std::exp2(0.49 / 12), 1e-6);
    // 59 plus 99 cents is one cent below 60, so the result must come out just under 1 and join the
    // next semitone without a jump.
    EXPECT_NEAR(v.getIncrement(59, 99), std::exp2(-0.01 / 12), 1e-6);
    s.data.speed = uint32_t(Qx::_global->tuning[0].rate / 2);
    EXPECT_NEAR(v.getIncrement(60, 0), 0.5f, 1e-6);
}

TEST_F(Rows, ANoteStartsOnASilentHead)
{
    const PelornSubrow c = cell(60, 1);
    play(0, c);
    Note& v = head(0);
    EXPECT_EQ(v.frame.flags, Qx::kNoteOn | Qx::kNoteAudio);
    EXPECT_EQ(v.key, 60);
    EXPECT_EQ(v.pitch, 60);
    EXPECT_EQ(v.synth, &sample(1));
    EXPECT_EQ(v.instrument, &instrument(1));
    EXPECT_STREQ(v.pitchText, "C-5");
    EXPECT_EQ(v.volume, 64); // the sample's default
    EXPECT_EQ(list(0).countGroups(), 1);
    // The text is built from the label "PL" and the key in hexadecimal, 60 being 3C. For this
    // channel a start is written to slot 64 and a release to slot 0, with "-" in place of "+".
    EXPECT_EQ(text(64), " +PL3C01");
    EXPECT_EQ(counter(1, 60), 1u);
    EXPECT_EQ(v.rowFlags & 5, 0);

    // The key row's note with the cell's cents.
    instrument(1).keyMap.setKey(48, 50, 1);
    // Row 48 of the key map plays note 50. The pitch becomes 50 with the cell's 30 cents, while
    // key keeps the 48 that was written in the cell.
    play(1, cell(48 | (30 << 8), 1));
    EXPECT_EQ(head(1).pitch, 50 | (30 << 8));
    EXPECT_EQ(head(1).key, 48);
}

TEST_F(Rows, VelocityRegionsChooseTheLayers)
{
    Qx::PelornKeyMap& map = instrument(1).keyMap;
    // Takes the sample off the key row, so only the velocity regions can supply layers.
    map.setKey(60, 60, 0);
    ASSERT_TRUE(sample(2).data.create(1, 16, 44100, 100));
    ASSERT_TRUE(sample(3).data.create(1, 16, 44100, 100));
    ASSERT_TRUE(map.regions.insert(0, 31, 60, 60, 2));
    ASSERT_TRUE(map.regions.insert(32, 64, 60, 60, 3));
    // Volume 40 lies in 32 to 64 and not in 0 to 31, so only sample 3 plays.
    play(0, cell(60, 1, 40));
    EXPECT_EQ(head(0).synth, &sample(3));
    EXPECT_EQ(list(0).head->count(), 1);

    // This region overlaps the previous one. Volume 40 now matches both, and the voices follow the
    // order in which the regions were inserted: sample 3, then sample 2.
    ASSERT_TRUE(map.regions.insert(40, 50, 60, 60, 2));
    play(0, cell(60, 1, 40));
    ASSERT_EQ(list(0).head->count(), 2);
    EXPECT_EQ(head(0, 0).synth, &sample(3));
    EXPECT_EQ(head(0, 1).synth, &sample(2));
    EXPECT_EQ(head(0, 1).frame.flags, Qx::kNoteOn | Qx::kNoteAudio);

    // Back to one layer: the second voice goes back to the pool.
    play(0, cell(60, 1, 10));
    EXPECT_EQ(list(0).head->count(), 1);
    EXPECT_EQ(head(0).synth, &sample(2));
}

TEST_F(Rows, PanningDepthAndVolumeComeFromTheFirstSourceThatHasThem)
{
    Qx::PelornInstrument& I = instrument(1);
    Qx::PelornSample& S = sample(1);
    S.defaultVolume = 50;
    // Each source in turn, from the last to the first: channel, sample, instrument.
    struct Source
    {
        int *panning, *depth, *rotation;
        int base;
    } sources[] = {{&live(0).panning, &live(0).depth, &live(0).theta, 10},
                   {&S.defaultPanning, &S.defaultDepth, &S.defaultRotation, 20},
                   {&I.defaultPanning, &I.defaultDepth, &I.defaultRotation, 30}};
    // Values set in earlier passes stay in place, so each pass shows that the new source wins over
    // those before it. The channel pass expects 10, 11 and 12, the sample pass 20, 21 and 22, the
    // instrument pass 30, 31 and 32.
    for (const Source& source : sources) {
        SCOPED_TRACE(source.base);
        *source.panning = source.base;
        *source.depth = source.base + 1;
        *source.rotation = source.base + 2;
        play(0, cell(60, 1));
        EXPECT_EQ(head(0).panning, source.base);
        EXPECT_EQ(head(0).depth, source.base + 1);
        EXPECT_EQ(head(0).rotation, source.base + 2);
        EXPECT_EQ(head(0).volume, 50);
    }

    PelornSubrow& row = I.keyMap.rows.cells[60];
    row.panning = 40;
    row.depth = 41;
    row.volume = 42;
    // The key row ranks above the instrument for panning and depth, and above the sample's default
    // volume of 50.
    play(0, cell(60, 1));
    EXPECT_EQ(head(0).panning, 40);
    EXPECT_EQ(head(0).depth, 41);
    EXPECT_EQ(head(0).volume, 42);
    play(0, cell(60, 1, 7)); // the volume column overrides
    EXPECT_EQ(head(0).volume, 7);

    I.resonance = 20;
    I.pitchSeparation = 3;
    row.pitch = 48;
    play(0, cell(60, 1));
    // Integer division: 512 / 15 gives 34.
    EXPECT_EQ(head(0).resonance, (4 * 128) / 15);
    EXPECT_EQ(head(0).pitchPanning, -4);
}

TEST_F(Rows, ReleasesMarkTheVoicesAndReportTheEnd)
{
    Qx::PelornInstrument& I = instrument(1);
    I.envelopes[0].enabled = 1;
    I.envelopes[0].insertNode(0, 64, 0);
    I.envelopes[0].insertNode(10, 0, 0);
    play(0, cell(60, 1));
    // An off without an instrument number acts on the note in the head. It keeps the volume at 64,
    // unlike the cut further down, which sets it to 0.
    play(0, cell(kOff, 0));
    Note& v = head(0);
    EXPECT_STREQ(v.pitchText, "===");
    EXPECT_EQ(v.releaseAction, 2); // the envelope runs out by itself
    EXPECT_EQ(v.frame.flags & Qx::kNoteReleased, Qx::kNoteReleased);
    EXPECT_EQ(v.volume, 64);
    EXPECT_EQ(text(0), " -PL3C01");
    EXPECT_EQ(counter(1, 60), 0u);

    play(0, cell(60, 1));
    play(0, cell(kCut, 0));
    EXPECT_STREQ(head(0).pitchText, "^^^");
    EXPECT_EQ(head(0).volume, 0);
    EXPECT_EQ(head(0).releaseAction, 0);
    EXPECT_EQ(text(0), " -PL3C01"); // the slot was taken: kept

    // Without a volume envelope an off with fade-out fades.
    I.envelopes[0].enabled = 0;
    I.fadeOut = 100;
    // The result of an off depends on the instrument: action 2 with a volume envelope, action 3
    // with only a fade-out, and action 0 with neither.
    play(0, cell(60, 1));
    play(0, cell(kOff, 0));
    EXPECT_EQ(head(0).releaseAction, 3);
    EXPECT_EQ(head(0).fadeOut, 1024);
}

TEST_F(Rows, NewNoteActionsKeepOrCutTheOldVoices)
{
    struct Case
    {
        uint8_t action;
        uint8_t released; // action that the background voice shows
        int groups;
    } cases[] = {{3, 3, 2}, {0, 0, 2}, {1, 1, 2}, {2, 0, 2}};
    // The last row sets action 2, an off, yet expects 0: this instrument has neither a volume
    // envelope nor a fade-out, so the off ends as a cut.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        // Leaves a silent head, so the first note adds no group and the second moves the first to
        // the background, which makes two.
        list(0).reset();
        instrument(1).newNoteAction = c.action;
        instrument(1).fadeOut = c.action == 3 ? 100 : 0;
        play(0, cell(60, 1));
        play(0, cell(62, 1));
        ASSERT_EQ(list(0).countGroups(), c.groups);
        Note& old = *group(0, 1)->notes[0];
        EXPECT_EQ(old.pitch, 60);
        EXPECT_EQ(old.releaseAction, c.released);
        EXPECT_EQ(head(0).pitch, 62);
        EXPECT_EQ(head(0).frame.flags, Qx::kNoteOn | Qx::kNoteAudio);
        if (c.action == 0) {
            EXPECT_EQ(old.volume, 0);
        }
    }
}

TEST_F(Rows, PortamentoRepeatAndTheChannelInstrument)
{
    // An empty sample slot starts no voice, so instrument 2 needs data before it can play.
    ASSERT_TRUE(sample(2).data.create(1, 16, 44100, 100));
    play(0, cell(60, 1));
    // A portamento with the same instrument starts nothing: the head keeps its voice and its pitch
    // of 60, and 64 is not played as a new note.
    play(0, cell(64, 1, 65535, 'G'));
    EXPECT_EQ(list(0).countGroups(), 1);
    EXPECT_EQ(head(0).pitch, 60);
    // Another instrument number turns the portamento into a normal start, so the old voice moves
    // to a background group.
    play(0, cell(64, 2, 65535, 'G'));
    EXPECT_EQ(list(0).countGroups(), 2);
    EXPECT_EQ(head(0).pitch, 64);
    EXPECT_EQ(head(0).instrumentNumber, 2);

    // The cell names no instrument; pitch 64 and instrument 2 come from the head.
    play(0, cell(kRepeat, 0));
    EXPECT_EQ(list(0).countGroups(), 3);
    EXPECT_EQ(head(0).instrumentNumber, 2);
    EXPECT_EQ(head(0).frame.flags, Qx::kNoteOn | Qx::kNoteAudio);
    EXPECT_EQ(counter(2, 64), 1u); // the old voice was cut

    // The channel's instrument plays the notes, and a cell without a note names none.
    live(1).instrument = 2;
    play(1, cell(60, 1));
    EXPECT_EQ(head(1).instrumentNumber, 2);
    // Without a note, the cell's instrument number is dropped, but its volume still reaches the
    // sounding voice.
    play(1, cell(-1, 1, 20));
    EXPECT_EQ(head(1).cell.instrument.number, 0);
    EXPECT_EQ(head(1).instrumentNumber, 2);
    EXPECT_EQ(head(1).volume, 20);
}

TEST_F(Rows, ALinkedChannelPlaysItsLeadsCellWithItsOwnPitch)
{
    Qx::PelornPattern& pattern = song().patterns[0];
    Qx::PelornTrack& lead = pattern.tracks[3];
    lead.setRows(64);
    Qx::PelornRow& leadCell = lead.cells[5];
    leadCell.pitch = 48;
    leadCell.instrument.number = 1;
    leadCell.volume = 33;
    leadCell.panning = 12;
    // The lead's cell is looked up through the context's current pattern and row, so both must be
    // set before the linked channel plays.
    context(0).pattern = &pattern;
    context(0).row = 5;
    live(4).slave = 4; // channel 3, counted from 1
    // The cell's own instrument 2 and volume 60 lose to the lead's 1 and 33; only pitch 67
    // survives.
    play(4, cell(67, 2, 60));
    EXPECT_EQ(head(4).instrumentNumber, 1);
    EXPECT_EQ(head(4).pitch, 67);
    EXPECT_EQ(head(4).volume, 33);
    EXPECT_EQ(head(4).panning, 12);

    // A number that names no channel: the channel follows itself.
    for (int slave : {-3, 65, 1000}) {
        live(5).slave = slave;
        play(5, cell(67, 1, 60));
        EXPECT_EQ(head(5).volume, 60) << slave;
    }
}

TEST_F(Rows, PastNoteActionsReachOnlyTheBackgroundGroups)
{
    Qx::PelornInstrument& I = instrument(1);
    I.newNoteAction = 1; // continue: the old voices keep sounding
    // A volume envelope without a loop: a note off leaves action 2 and the envelope runs out.
    I.envelopes[0].enabled = 1;
    I.envelopes[0].insertNode(0, 64, 0);
    struct Case
    {
        const char* parameter;
        uint8_t action;
    } cases[] = {{"70", 0}, {"71", 2}, {"72", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        list(0).reset();
        play(0, cell(60, 1));
        play(0, cell(62, 1));
        play(0, cell(64, 1));
        ASSERT_EQ(list(0).countGroups(), 3);
        // The cell carries no note, so it adds no group. The head stays as it is and the two
        // groups behind it receive the action.
        play(0, cell(-1, 0, 65535, 'S', c.parameter));
        EXPECT_EQ(head(0).frame.flags & Qx::kNoteReleased, 0);
        for (int g = 1; g < 3; ++g) {
            EXPECT_EQ(group(0, g)->notes[0]->frame.flags & Qx::kNoteReleased, Qx::kNoteReleased) << g;
            EXPECT_EQ(group(0, g)->notes[0]->releaseAction, c.action) << g;
        }
    }
}

TEST_F(Rows, DuplicateChecksMatchNoteSampleOrInstrument)
{
    ASSERT_TRUE(sample(2).data.create(1, 16, 44100, 100));
    Qx::PelornInstrument& I = instrument(1);
    // The old voices continue without a release, so a released background voice can only come from
    // the duplicate check.
    I.newNoteAction = 1;
    // Key 62 plays sample 2, which lets the sample check tell the two background voices apart.
    I.keyMap.setKey(62, 62, 2);
    struct Case
    {
        uint8_t check;
        int second; // pitch of the new note after 60 and 62
        bool firstMatches, secondMatches;
    } cases[] = {
        {1, 60, true, false},  // same note
        {2, 64, true, false},  // sample 1 like 60, not 62
        {3, 64, true, true},   // any of the instrument
        {0, 60, false, false}, // none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.check));
        list(0).reset();
        // Off while the first two notes are laid down, so they cannot act on each other before the
        // note under test.
        I.duplicateCheck = 0;
        play(0, cell(60, 1));
        play(0, cell(62, 1));
        I.duplicateCheck = c.check;
        I.duplicateAction = 0;
        play(0, cell(c.second, 1));
        ASSERT_EQ(list(0).countGroups(), 3);
        // The background groups: 60 then 62 (appended in that order).
        Note& first = *group(0, 1)->notes[0];
        Note& second = *group(0, 2)->notes[0];
        EXPECT_EQ(first.pitch, 60);
        // A cut is recognised by both signs together: action 0 and the released flag.
        EXPECT_EQ(first.releaseAction == 0 && (first.frame.flags & Qx::kNoteReleased), c.firstMatches);
        EXPECT_EQ(second.releaseAction == 0 && (second.frame.flags & Qx::kNoteReleased), c.secondMatches);
        if (c.firstMatches) {
            EXPECT_STREQ(first.pitchText, "^^^");
        }
    }
    struct Action
    {
        uint8_t action;
        const char* text;
        uint8_t release;
    } actions[] = {{1, "===", 0}, {2, "C-5", 3}};
    // Action 1 is an off, which ends as action 0 because this instrument has no volume envelope
    // and no fade-out. Action 2 fades and leaves the note's text as it was.
    for (const Action& a : actions) {
        list(0).reset();
        I.duplicateCheck = 0;
        play(0, cell(60, 1));
        I.duplicateCheck = 1;
        I.duplicateAction = a.action;
        play(0, cell(60, 1));
        Note& old = *group(0, 1)->notes[0];
        EXPECT_STREQ(old.pitchText, a.text);
        EXPECT_EQ(old.releaseAction, a.release);
    }
}

TEST_F(Rows, EnvelopeCarryContinuesTheOldFrame)
{
    Qx::PelornInstrument& I = instrument(1);
    I.newNoteAction = 3;
    I.envelopes[0].enabled = 1;
    I.envelopes[0].carry = 1;
    I.envelopes[0].insertNode(0, 64, 0);
    I.envelopes[0].insertNode(100, 0, 0);
    play(0, cell(60, 1));
    // No audio is rendered here, so nothing moves the envelope. The position and value are set by
    // hand to be recognisable in the next note.
    head(0).envelopes[0].position = 17.0f;
    head(0).envelopes[0].value = 40.0f;
    play(0, cell(62, 1));
    EXPECT_EQ(head(0).envelopes[0].position, 17.0f);
    EXPECT_EQ(head(0).envelopes[0].value, 40.0f);
    I.envelopes[0].carry = 0;
    play(0, cell(64, 1));
    EXPECT_EQ(head(0).envelopes[0].position, 0.0f);
}

TEST_F(Rows, DelaysCountDownTicksBeforeTheRowApplies)
{
    // At tick 0 the cell arrives; then the pending row is processed again at every tick.
    auto countdown = [&](int channel, const PelornSubrow& c) {
        play(channel, c);
        std::string reads;
        // Collects the delay seen before each tick. The limit of 8 ends the loop even if the delay
        // were never to run out; the pitch check after it then fails.
        for (int tick = 0; tick < 8 && list(channel).head->delayed; ++tick) {
            reads += std::to_string(list(channel).head->delay);
            EXPECT_EQ(head(channel).frame.flags & Qx::kNoteDelayed, Qx::kNoteDelayed);
            // Holds only if the channel did not already hold note 60, which is why the countdowns
            // use channels that have not played it.
            EXPECT_NE(head(channel).pitch, 60);
            play(channel, nullptr);
        }
        EXPECT_EQ(head(channel).pitch, 60) << channel;
        EXPECT_EQ(head(channel).frame.flags, Qx::kNoteOn | Qx::kNoteAudio) << channel;
        return reads;
    };
    // With D3 the counter reads 3, 2, 1, 0 and the note starts on the fourth null tick, the one
    // that finds it at 0.
    EXPECT_EQ(countdown(0, cell(60, 1, 65535, 'S', "D3")), "3210");
    // S00 after an SD2 is no delay.
    EXPECT_EQ(countdown(1, cell(60, 1, 65535, 'S', "D2")), "210");
    play(1, cell(kCut, 0));
    play(1, cell(60, 1, 65535, 'S', "00"));
    EXPECT_FALSE(list(1).head->delayed);
    EXPECT_EQ(head(1).pitch, 60);
    // "+" adds its parameter, or the one it remembers, modulo 256.
    EXPECT_EQ(countdown(2, cell(60, 1, 65535, '+', "03")), "3210");
    play(2, cell(kCut, 0));
    // Puts a value into the effect's memory, which the parameter "00" of the next cell then
    // recalls.
    runtime(2).effects[1].memory[uint8_t('+')].value = 254;
    play(2, cell(60, 1, 65535, '+', "00"));
    EXPECT_EQ(list(2).head->delay, 254);
    // Clears the pending note; otherwise the next row would play it first.
    list(2).head->delayed = false;
    // The key row's default effect, added to a plus delay.
    Qx::PelornRow& row = instrument(1).keyMap.rows.cells[60];
    static_cast<Qx::PelornSubrowData&>(row).type = 'S';
    row.parameter[0] = 'D';
    row.parameter[1] = '7';
    play(2, cell(60, 1, 65535, '+', "00"));
    // The recalled 254 plus the key row's 7 is 261, which wraps to 5.
    EXPECT_EQ(list(2).head->delay, (254 + 7) % 256);
    list(2).head->delayed = false;
    row.parameter[1] = '2';
    EXPECT_EQ(countdown(3, cell(60, 1)), "210");
    // A null cell without a pending delay changes nothing.
    play(3, nullptr);
    EXPECT_EQ(head(3).pitch, 60);
    // A delay of 255 ticks is pending like any other, and the next row plays the waiting note
    // before its own cell.
    static_cast<Qx::PelornSubrowData&>(row).type = '.';
    play(4, cell(60, 1, 65535, '+', "FF"));
    EXPECT_TRUE(list(4).head->delayed);
    EXPECT_EQ(list(4).head->delay, 255);
    EXPECT_NE(head(4).pitch, 60);
    play(4, nullptr);
    EXPECT_EQ(list(4).head->delay, 254);
    // An empty cell is not a null one: it stands for a new row, so the waiting note plays at once
    // although 254 ticks are left.
    play(4, Qx::kEmptySubrow);
    EXPECT_FALSE(list(4).head->delayed);
    EXPECT_EQ(head(4).pitch, 60);
    EXPECT_EQ(head(4).frame.flags, Qx::kNoteOn | Qx::kNoteAudio);
}

TEST_F(Rows, VolumeSwingStaysInItsRangeWithZeroTwiceAsLikely)
{
    Qx::PelornInstrument& I = instrument(1);
    I.volumeSwing = 50;
    I.newNoteAction = 0;
    I.keyMap.rows.cells[60].volume = 40;
    // A fixed seed makes the random sequence, and with it the counts below, the same on every run
    // with the same C library.
    std::srand(1);
    std::map<int, int> seen;
    for (int i = 0; i < 30000; ++i) {
        Note& v = head(0);
        v.frame.flags = 0; // silent head: no copies to append
        play(0, cell(60, 1));
        ++seen[head(0).volume];
    }
    EXPECT_GE(seen.begin()->first, 21);
    EXPECT_LE(seen.rbegin()->first, 61);
    const double other = seen[45];
    // The range 21 to 61 has 41 values, one of which counts double, so each share is about 30000 /
    // 42 = 714 hits. Volume 40 should then be seen about 1428 times, and the factors 1.6 and 2.4
    // leave room for chance.
    EXPECT_GT(seen[40], 1.6 * other);
    EXPECT_LT(seen[40], 2.4 * other);

    I.volumeSwing = 0;
    I.panningSwing = 40;
    // With panning at either end of its range, a swing of 40 could carry it past the limit.
    for (int pan : {0, 64}) {
        live(1).panning = pan;
        for (int i = 0; i < 2000; ++i) {
            head(1).frame.flags = 0;
            play(1, cell(60, 1));
            ASSERT_LE(head(1).panning, 64);
        }
    }
}

TEST_F(Rows, BadCellsStartNoVoice)
{
    // The count is compared again at the end, to show that rejected cells leave the display
    // counter alone.
    const uint32_t before = counter(1, 60);
    for (int number : {263, 1000, 65534}) {
        play(0, cell(60, number));
        EXPECT_EQ(head(0).frame.flags, 0) << number;
        EXPECT_EQ(head(0).synth, nullptr);
    }
    // These pitches are neither playable notes nor one of the codes 125 to 127.
    for (int pitch : {120, 121, 124}) {
        play(1, cell(pitch, 1));
        EXPECT_EQ(head(1).frame.flags, 0) << pitch;
    }
    // Key rows that name no sample or an empty slot.
    instrument(1).keyMap.setKey(61, 61, 0);
    instrument(1).keyMap.setKey(62, 62, 50);
    for (int pitch : {61, 62}) {
        play(2, cell(pitch, 1));
        EXPECT_EQ(head(2).frame.flags, 0) << pitch;
    }
    EXPECT_EQ(counter(1, 60), before);
    // One head group for each of the three channels: no rejected cell pushed anything to the
    // background.
    EXPECT_EQ(list(0).countGroups() + list(1).countGroups() + list(2).countGroups(), 3);
}

TEST_F(Rows, LibraryInstrumentsPlayTheLibrarySamples)
{
    Qx::PelornInstruments& library = *song().instruments.chain;
    library.materialise();
    Qx::PelornInstrument& I = library[0]; // number 100
    // Points the keys at sample 5. For a library instrument that means entry 4 of the library's
    // own samples, not of the song's.
    I.keyMap.reset(5);
    Qx::PelornSample& S = library.samples()[4];
    ASSERT_TRUE(S.data.create(1, 16, 44100, 100));
    play(0, cell(60, 100));
    EXPECT_EQ(head(0).synth, &S);
    EXPECT_EQ(head(0).frame.flags, Qx::kNoteOn | Qx::kNoteAudio);
    // Undoes what the test changed in the library.
    I.keyMap.reset(0);
    S.data.clear();
}

TEST_F(Rows, AnExhaustedPoolLeavesTheOldVoicesAndLogs)
{
    play(0, cell(60, 1));
    // Takes groups until the pool returns null. The next note then finds no group for the old
    // voice, so the new note is dropped and the old one plays on.
    std::vector<NoteGroup*> taken;
    while (NoteGroup* g = Qx::_global->groupPool.allocate())
        taken.push_back(g);
    // A marker: if it is the second newest entry afterwards, the failed note logged exactly one
    // message.
    Qx::_global->log.notify("before", Qx::Listener::Message, 0.0f);
    play(0, cell(64, 1));
    EXPECT_EQ(head(0).pitch, 60);
    EXPECT_EQ(head(0).frame.flags, Qx::kNoteOn | Qx::kNoteAudio);
    EXPECT_EQ(Qx::_global->log.getNewest(0),
              "ERROR: Polyphony limit reached - more than 1024 notes playing.");
    EXPECT_EQ(Qx::_global->log.getNewest(1), "before");
    // Must run before TearDown compares the group count. The checks above are EXPECT and not
    // ASSERT, so a failure does not return before this loop.
    for (NoteGroup* g : taken)
        Qx::_global->groupPool.release(g);
}

TEST_F(Rows, AVoicePoolFailureSkipsTheLayer)
{
    Qx::PelornKeyMap& map = instrument(1).keyMap;
    map.setKey(60, 60, 0);
    for (int s = 2; s <= 4; ++s) {
        // Samples 2, 3 and 4 all cover key 60 at every volume, so one note asks for three layers.
        ASSERT_TRUE(sample(s).data.create(1, 16, 44100, 100));
        ASSERT_TRUE(map.regions.insert(0, 64, 60, 60, int16_t(s)));
    }
    // Two voices left: one for the copy of the old voices, one for the second layer.
    std::vector<Note*> taken;
    while (Note* v = Qx::_global->notePool.allocate())
        taken.push_back(v);
    for (int i = 0; i < 2; ++i) {
        Qx::_global->notePool.release(taken.back());
        taken.pop_back();
    }
    play(0, cell(60, 1, 40));
    // Given back before the ASSERT below, which would otherwise leave the pool drained when it
    // fails.
    for (Note* v : taken)
        Qx::_global->notePool.release(v);
    // The first layer uses the voice that the head already has and the second takes one from the
    // pool. The third finds none and is skipped, while the other two still play.
    ASSERT_EQ(list(0).head->count(), 2);
    EXPECT_EQ(head(0, 0).synth, &sample(2));
    EXPECT_EQ(head(0, 1).synth, &sample(3));
    EXPECT_EQ(head(0, 1).frame.flags, Qx::kNoteOn | Qx::kNoteAudio);
}

TEST_F(Rows, AStartedVoiceRendersItsSample)
{
    Qx::PelornSample& S = sample(1);
    for (int i = 0; i < 1000; ++i)
        S.data.data.data[0][i] = float(i) / 1000.0f;
    S.data.speed = uint32_t(Qx::_global->tuning[0].rate);
    S.data.pitch = 60;
    // The loop covers the whole sample, so the voice never runs out over the 10001 blocks of 512
    // frames rendered below.
    S.loop.type = Qx::Loop::Forward;
    S.loop.begin = 0;
    S.loop.end = 1000;
    play(0, cell(60, 1));
    Note& v = head(0);
    ASSERT_EQ(v.frame.sample.incrementWhole, 1);
    ASSERT_NEAR(v.frame.sample.incrementFraction, 0.0f, 1e-5);
    // With the small remainder removed, each output frame falls exactly on a sample frame. Frame
    // 511 is then 511 / 1000 and can be compared without a tolerance.
    v.frame.sample.incrementFraction = 0.0f;
    std::vector<float> left(Qx::State::kEntries), right(Qx::State::kEntries);
    Qx::Buffers::Iterator out;
    out.count = 1;
    out.channels[0] = left.data();
    out.channels[1] = right.data();
    ASSERT_EQ(v.synth->processNote(v, out, 512), 512);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(left[511], 0.511f);
    // Opened after the vectors exist, so only the rendering loop is held to making no allocation.
    QxTest::NoAllocScope scope("sampler voice");
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(v.synth->processNote(v, out, 512), 512);
}

TEST_F(Rows, RowsMakeNoHeapAllocation)
{
    instrument(1).newNoteAction = 0;
    Qx::PelornSubrow on = cell(60, 1), off = cell(kOff, 0), empty = cell(-1, 0);
    // Each channel plays once before the scope opens, so set-up on first use is not counted.
    for (int c = 0; c < 64; ++c)
        play(c, on); // warm-up
    QxTest::NoAllocScope scope("row processing");
    for (int i = 0; i < 10000; ++i) {
        // 3 and 64 share no factor, so each channel meets all three cells. Channel 0 gets a note
        // at i = 0, an off at 64, an empty cell at 128 and a note again at 192.
        const PelornSubrow& c = i % 3 == 0 ? on : i % 3 == 1 ? off : empty;
        play(i % 64, c);
        // The background groups end at the end of a block; here the test ends them.
        while (NoteGroup* g = list(i % 64).head->next)
            list(i % 64).erase(g);
    }
}

} // namespace
