// Song and row mode: the song walk with the order entries' layers, tempo entries at their slots,
// status lines, backwards loop ranges, muted contexts and the song statistics.
#include "dsp/Silence.h"
#include "engine/Pelorn.h"
#include "tests/engine/FakeHost.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Qx::Pelorn;
using Qx::PelornPlaybackInfo;

namespace {

// Fixture for the tests that play songs and patterns block by block. A test writes cells and order
// entries straight into the song, starts a play mode, renders with blocks() and then reads the
// contexts, the note heads or the status line. SetUp leaves an empty order list and patterns 0 to
// 3 empty with 16 rows each, so a test that needs another length must clear the pattern again with
// that length.
class SongScheduling : public QxTest::TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        song().order.reset();
        for (int p = 0; p < 4; ++p)
            song().patterns[p].clear(16);
    }

    void TearDown() override
    {
        // Skipping is a global switch that one test turns off; if that test leaves early on a
        // failed assertion, this restores it for the tests that follow.
        Qx::Silence::skipping = true;
        // Tests point the engine at a FakeHost on their own stack, which is gone by now, so the
        // pointer is dropped before the base class tears down.
        engine->plugin = nullptr;
        TransportFixture::TearDown();
    }

    void noteAt(int pattern, int channel, int row)
    {
        Qx::PelornRow& c = song().patterns[pattern].tracks[channel].cells[row];
        c.pitch = 60;
        c.instrument.number = 1;
    }

    // Order entries by their layers; -1 ends an entry.
    void order(std::initializer_list<std::initializer_list<int>> entries)
    {
        // Writes just the layers that are listed; the other layers keep what reset() or an earlier
        // call put there. {{0, 1}, {0, -1}} gives entry 0 the patterns 0 and 1, and entry 1
        // pattern 0 with its second layer ended.
        int n = 0;
        for (const auto& layers : entries) {
            int k = 0;
            for (int pattern : layers)
                song().order.entries[n].layer[k++] = pattern;
            ++n;
        }
        // The entries were written directly, so the list's length has to be worked out again
        // before the song is played.
        song().order.updateLength();
    }

    void blocks(int n, int frames = 512)
    {
        for (int i = 0; i < n; ++i) {
            // A failed ASSERT leaves this helper only, not the test that called it; the test goes
            // on and its later checks run on fewer blocks than it asked for.
            ASSERT_EQ(engine->prepare(frames), Pelorn::Rendered);
            engine->outputBus.ready = false;
        }
    }

    // The rows a context plays over `n` blocks of 512 frames; -1 while it is idle.
    std::vector<int> rowsOf(int k, int n)
    {
        std::vector<int> rows;
        for (int i = 0; i < n; ++i) {
            blocks(1);
            const Qx::PelornPlayback& c = context(k);
            const int row = c.state == PelornPlaybackInfo::Playing ? c.row : -1;
            // Equal neighbours collapse, since a row spans about 11 blocks. A longer idle stretch
            // therefore adds a single -1, and a row that repeated directly would show up once.
            if (rows.empty() || rows.back() != row) rows.push_back(row);
        }
        return rows;
    }

    // The rows whose notes start over `n` blocks of 512 frames: every row of pattern 0 holds a
    // note on channel 0 whose pitch names the row.
    std::vector<int> playedRows(int n)
    {
        std::vector<int> rows;
        int last = -1;
        for (int i = 0; i < n; ++i) {
            blocks(1);
            const Qx::Note* v = head(0);
            // A head without the note-on flag counts as no note. The caller must have set the
            // pitches to 40 + row: a pitch of 55 is reported as row 15.
            const int pitch = v && (v->frame.flags & Qx::kNoteOn) ? int(v->pitch) : -1;
            if (pitch >= 0 && pitch != last) rows.push_back(pitch - 40);
            // Remembering -1 as well lets the same row be listed again once a block without a note
            // start has come between.
            last = pitch;
        }
        return rows;
    }

    std::string status() const { return Qx::_global->log.getStatus(); }
    // Posts an empty status line, so that a text found afterwards must have been posted since.
    void clearStatus() { Qx::_global->notify("", Qx::Listener::Status, 0.0f); }

    // Blocks of 512 frames in one row at 120 BPM, 4 rows a beat.
    static constexpr int kRowBlocks = 11;
};

TEST_F(SongScheduling, PatternStatusLinesNameThePatternAndRowOfEveryPlayingContext)
{
    struct Case
    {
        const char* label;
        int exportMode;
        const char* expected;
    } cases[] = {
        {"", 0, "Playing Pattern (Row: 000:016)"},
        {"Intro", 0, "Playing Pattern (Row: Intro:016)"},
        {"", 1, "Recording Pattern (Row: 000:016)"},
    };
    for (const Case& c : cases) {
        // Row 16 does not exist in the 16-row patterns of SetUp, hence 32 rows here. The cases
        // show that a label replaces the three-digit pattern number, and that export mode changes
        // the verb.
        song().patterns[0].clear(32);
        song().patterns[0].label = c.label;
        engine->exportMode = c.exportMode;
        engine->playPattern(0, 16);
        blocks(1);
        EXPECT_EQ(status(), c.expected);
        engine->stopNow();
    }
    engine->exportMode = 0;
}

// Both passes start at order 0, row 5 and differ only in the plug-in pointer, so the change in the
// text comes from the host alone.
TEST_F(SongScheduling, SongStatusLinesNameTheOrderAndSayWhenAHostPlays)
{
    order({{0}});
    QxTest::FakeHost host;
    host.positionless = true;
    host.record.flags = host.kTempo | host.kPlaying;
    for (bool withHost : {false, true}) {
        engine->plugin = withHost ? &host : nullptr;
        ASSERT_TRUE(engine->playSong(0, 5));
        blocks(1);
        EXPECT_EQ(status(), withHost ? "Playing Song with Host(Order: 0 / Pattern:  000:005)"
                                     : "Playing Song (Order: 0 / Pattern:  000:005)");
        engine->stopNow();
    }
}

TEST_F(SongScheduling, PastTheSongEveryRowSaysSoAndAnEntryWithoutAPatternIsReported)
{
    order({{0}});
    // Row 15 is the last of the only entry, so 22 blocks, about two rows, are enough to run past
    // the end of the song.
    ASSERT_TRUE(engine->playSong(0, 15));
    blocks(2 * kRowBlocks);
    EXPECT_EQ(status(), "End of order list.");
    // Without clearing, the old text would satisfy the next check even if nothing had been posted
    // again.
    clearStatus();
    blocks(kRowBlocks);
    EXPECT_EQ(status(), "End of order list.") << "again at the next row";
    engine->stopNow();

    order({{0}, {1}, {2}, {-1}, {3}});
    song().order.entries[4].layer[0] = 3; // the list goes on after the empty entry
    song().order.updateLength();
    // Starts on the last row of entry 2, so the next row falls on the empty entry 3. As entry 4
    // still holds a pattern, this is a gap within the list and gets a different message from the
    // end of the song.
    ASSERT_TRUE(engine->playSong(2, 15));
    blocks(2 * kRowBlocks);
    EXPECT_EQ(status(), "No entry in order list (Order: 3)");
}

TEST_F(SongScheduling, RowModePlaysOneRowWithoutAStatusLine)
{
    noteAt(0, 0, 4);
    engine->playRow(0, 4);
    // Cleared after playRow, so that a text posted by the start itself cannot count; what is
    // checked is that rendering the row posts nothing.
    clearStatus();
    blocks(1);
    EXPECT_NE(head(0), nullptr);
    EXPECT_EQ(status(), "");
    blocks(kRowBlocks);
    EXPECT_EQ(engine->playMode, 0) << "the next row stops";
}

// Between ticks the walk only moves the contexts on: every tick and row must come at the same
// frame, with the same positions, as when every frame is walked. Blocks of uneven sizes look at
// the contexts at many offsets within the ticks.
TEST_F(SongScheduling, PassingFramesBetweenTicksByKeepsEveryTickAndRowOnItsFrame)
{
    struct Case
    {
        double tempo;
        int speed;
        int rowsPerBeat;
    } cases[] = {{120.0, 6, 4}, {137.31, 5, 4}, {511.0, 31, 7}, {33.3, 1, 3}, {97.0, 2, 16}};
    // The seven sizes add up to 1909 frames, and 600 blocks make 163148. They share no common step
    // with the ticks, so blocks end at ever different places within a tick.
    constexpr int kSizes[] = {1, 7, 512, 300, 63, 2, 1024};
    order({{0, 1}, {2}, {0, 3}});
    for (int r = 0; r < 16; r += 3)
        noteAt(0, 0, r);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tempo);
        // Plays the song from the start with or without skipping and records six values for
        // contexts 0 and 1 after each block. Tempo, speed and rows per beat are set anew each
        // time, so both walks begin alike.
        auto walk = [&](bool skipping) {
            Qx::Silence::skipping = skipping;
            song().tempo = k.tempo;
            song().speed = k.speed;
            song().rowsPerQuarter = k.rowsPerBeat;
            std::vector<double> trace;
            // ASSERT cannot be used in a lambda that returns a value, so a failed start gives an
            // empty trace, which the caller checks for.
            if (!engine->playSong(0, 0)) return trace;
            for (int b = 0; b < 600; ++b) {
                blocks(1, kSizes[b % std::size(kSizes)]);
                for (int i : {0, 1}) {
                    const Qx::PelornPlayback& c = *playbacks().contexts[i];
                    trace.insert(trace.end(), {c.position, c.tickPosition, double(c.tick), double(c.row),
                                               double(c.slot), double(c.state)});
                }
            }
            engine->stopNow();
            return trace;
        };
        const std::vector<double> every = walk(false);
        ASSERT_FALSE(every.empty());
        // Each block adds 2 x 6 = 12 values, so this index is the position of context 0 after the
        // last block. It guards against two traces that agree only because nothing moved.
        EXPECT_GT(every[every.size() - 12], 4.0) << "the song moved on";
        // The doubles are compared exactly, without a tolerance: skipping has to reach the same
        // values, not just close ones.
        EXPECT_EQ(walk(true), every);
    }
}

TEST_F(SongScheduling, LayerContextsStartStopAndRestartWithTheOrderEntries)
{
    order({{0, 1}, {0, -1}, {0, 1}});
    ASSERT_TRUE(engine->playSong(0, 0));
    // Renders 528 blocks, about three entries of 16 rows. The whole idle entry 1 shrinks to one
    // -1, so 16 + 1 + 16 = 33 values are expected, and whatever follows them is ignored.
    const std::vector<int> rows = rowsOf(1, 3 * 16 * kRowBlocks);
    // Playing through entry 0, stopped for entry 1, back from row 0 with entry 2.
    std::vector<int> expected;
    for (int r = 0; r < 16; ++r)
        expected.push_back(r);
    expected.push_back(-1);
    for (int r = 0; r < 16; ++r)
        expected.push_back(r);
    ASSERT_GE(rows.size(), expected.size());
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + long(expected.size())), expected);
}

TEST_F(SongScheduling, AStoppedLayerRingsOutThenGoesBackToThePool)
{
    order({{0, 1}, {0, -1}, {0, 1}});
    // The note sits on the layer's last row, so it has sounded for only about one row when entry 1
    // drops the layer. That makes the Stopping state visible before the context becomes idle.
    noteAt(1, 5, 15);
    ASSERT_TRUE(engine->playSong(0, 0));
    blocks(16 * kRowBlocks + 2);
    ASSERT_EQ(context(0).slot, 16);
    EXPECT_EQ(context(1).state, PelornPlaybackInfo::Stopping) << "its last note still sounds";
    blocks(kRate / 512 + 2); // past the end of the one-second sample
    EXPECT_EQ(context(1).state, PelornPlaybackInfo::Idle);
}

TEST_F(SongScheduling, AShortLayerStartsAtTheSongRowModuloItsLengthAndWraps)
{
    song().patterns[1].clear(4);
    engine->preparePatterns(false, nullptr);
    order({{0}, {0, 1}});
    // Song row 6 in a layer of 4 rows gives 6 % 4 = 2, so the layer starts at row 2 and wraps to 0
    // after row 3. Pattern 0 has 16 rows, so the 8 rows rendered stay within this entry.
    ASSERT_TRUE(engine->playSong(1, 6));
    const std::vector<int> rows = rowsOf(1, 8 * kRowBlocks);
    ASSERT_GE(rows.size(), 7u);
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 7), (std::vector<int>{2, 3, 0, 1, 2, 3, 0}));
}

TEST_F(SongScheduling, HigherContextsTakeAChannelFirstAndEachChannelSoundsOnce)
{
    order({{0, 1}});
    noteAt(0, 2, 0);
    noteAt(1, 2, 0);
    noteAt(0, 3, 0);
    ASSERT_TRUE(engine->playSong(0, 0));
    blocks(1);
    // True if context k has a note of instrument 1 at the head of the channel; noteAt gives its
    // notes that instrument.
    const auto plays = [&](int channel, int k) {
        const Qx::Note* v = head(channel, k);
        return v && v->instrumentNumber == 1;
    };
    EXPECT_TRUE(plays(2, 1));
    EXPECT_FALSE(plays(2, 0)) << "the layer took channel 2";
    // Pattern 1 has no note on channel 3, and an empty cell in the higher context does not take
    // the channel from the lower one.
    EXPECT_TRUE(plays(3, 0));
    EXPECT_FALSE(plays(3, 1));
}

TEST_F(SongScheduling, TempoEntriesApplyAtTheirSlots)
{
    Qx::PelornRow& c = song().patterns[0].tracks[0].cells[4];
    // The two parameter digits are hexadecimal: 8C is 8 x 16 + 12 = 140 BPM.
    c.PelornSubrowData::type = '@';
    c.parameter[0] = '8';
    c.parameter[1] = 'C';
    order({{0}});
    // Without a plug-in no host gives the tempo, whatever the host-time flag says.
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag ? "host-time flag set" : "host-time flag clear");
        engine->followHostTime = flag;
        ASSERT_TRUE(engine->playSong(0, 0));
        Qx::PelornPlayback& main = context(0);
        // Row 4 begins after 4 x 0.125 = 0.5 s. Three rows of blocks end before it and must still
        // show 120; two more pass it.
        blocks(3 * kRowBlocks);
        EXPECT_EQ(main.tempo.tempo, 120.0);
        blocks(2 * kRowBlocks);
        EXPECT_EQ(main.tempo.tempo, 140.0);
        // The step per frame must follow the tempo: 140 x 4 / 60 is about 9.33 rows a second,
        // divided by the sample rate. With trackerSpeed 1 it also scales by 6 / speed.
        EXPECT_DOUBLE_EQ(main.rowsPerSample,
                         140.0 * 4 / (60.0 * kRate) * (song().trackerSpeed == 1 ? 6.0 / main.speed : 1.0));
        engine->stopNow();
    }
}

TEST_F(SongScheduling, ATempoEntryMovesTheLaterOrderEntries)
{
    // 240 BPM from the first row of pattern 1: its 16 rows last one second instead of two.
    Qx::PelornRow& c = song().patterns[1].tracks[0].cells[0];
    c.PelornSubrowData::type = '@';
    c.parameter[0] = 'F';
    c.parameter[1] = '0';
    order({{0}, {1}, {2}});
    ASSERT_TRUE(engine->playSong(0, 0));
    int frame = 0, third = -1;
    // Blocks of 64 frames keep the measurement fine. The frame count is read after the block, so
    // the change may be seen up to one block late; if order 2 never comes, third stays -1 and the
    // first check fails.
    while (frame < 4 * kRate && third < 0) {
        blocks(1, 64);
        frame += 64;
        if (engine->currentOrder == 2) third = frame;
    }
    // Order 2 starts at 2 s + 1 s (the block of 64 frames that holds it).
    EXPECT_GT(third, 3 * kRate - 64);
    EXPECT_LE(third, 3 * kRate + 64);
}

TEST_F(SongScheduling, ATempoSlideMovesTheTempoOnEachTickAsTheTimelineTimesIt)
{
    // A slide of 15 BPM down per tick on row 1 at speed 6 from 125 BPM: 125, 110 .. 50.
    song().trackerSpeed = 1;
    song().speed = 6;
    song().tempo = 125;
    Qx::PelornRow& c = song().patterns[0].tracks[0].cells[1];
    // The digits - and F slide down by 15 a tick. The first of the six ticks keeps 125, the other
    // five take off 5 x 15 = 75, which leaves 50 for the rest of the pattern.
    c.PelornSubrowData::type = '@';
    c.parameter[0] = '-';
    c.parameter[1] = 'F';
    order({{0}, {1}});
    ASSERT_TRUE(engine->playSong(0, 0));
    const Qx::PelornPlaylist& timeline = engine->songTimeline;
    // The expected start of order 1 is the sum of the timeline's own 16 row lengths, so the test
    // holds the playback against the timeline and not against a figure worked out by hand.
    double seconds = 0.0;
    for (int i = 0; i < 16; ++i)
        seconds += timeline.getRowLength(unsigned(i), 4, true);
    int frame = 0, second = -1;
    // The 14 rows at 50 BPM last 0.3 s each, 4.2 s together, so the limit of 8 s leaves room and
    // still ends the loop if order 1 never starts.
    while (frame < 8 * kRate && second < 0) {
        blocks(1, 64);
        frame += 64;
        if (engine->currentOrder == 1) second = frame;
    }
    EXPECT_EQ(context(0).tempo.tempo, 50.0);
    EXPECT_GT(second, seconds * kRate - 64);
    EXPECT_LE(second, seconds * kRate + 64);
}

TEST_F(SongScheduling, LoopRangesPlayBackwardsWithANegativeTempo)
{
    for (int mode : {3, 1}) {
        song().patterns[0].clear(32);
        for (int r = 0; r < 32; ++r) {
            noteAt(0, 0, r);
            // Replaces the fixed pitch from noteAt by 40 + row, which playedRows turns back into
            // the row.
            song().patterns[0].tracks[0].cells[r].pitch = int16_t(40 + r);
        }
        engine->playPattern(0, 15);
        Qx::PelornPlayback& main = context(0);
        // The range and the negative tempo are written into the context once playPattern has set
        // it up, and update() then makes the context take them over. Playback starts on row 15,
        // the end of the range, and runs down to row 8.
        main.range.firstRow = 8;
        main.range.lastRow = 15;
        main.range.command = uint8_t(mode);
        main.tempo.tempo = -120.0;
        main.update();
        // Twenty rows of blocks cover two passes through the 8-row range. Mode 3 has to repeat it,
        // while mode 1 has to stop after one pass.
        const std::vector<int> rows = playedRows(20 * kRowBlocks);
        if (mode == 3) {
            ASSERT_GE(rows.size(), 16u);
            EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 16),
                      (std::vector<int>{15, 14, 13, 12, 11, 10, 9, 8, 15, 14, 13, 12, 11, 10, 9, 8}));
        } else {
            // The start row ends the range: it is not played.
            EXPECT_EQ(rows, (std::vector<int>{15, 14, 13, 12, 11, 10, 9}));
            EXPECT_NE(context(0).state, PelornPlaybackInfo::Playing);
        }
        engine->stopNow();
    }
}

TEST_F(SongScheduling, AMutedContextStopsAndReturnsToThePoolOnceSilent)
{
    // At 0.125 s a row, 64 rows last 8 s, longer than the test renders. Context 0 is thus still
    // playing at the end, and the layer stops because of the muting and not because its pattern
    // ran out.
    song().patterns[0].clear(64);
    song().patterns[1].clear(64);
    noteAt(1, 10, 0);
    engine->playPattern(0, 0);
    // Asks the pool for a context that covers channels 10 and 11 over rows 0 to 63. Pattern,
    // module, tempo and speed are filled in by hand below, with the timing copied from context 0,
    // before update() is called.
    Qx::PelornPlayback* layer = playbacks().assign(Qx::Range{10, 0, 11, 63, 1, 0, 0, 0});
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->index, 0);
    layer->pattern = &song().patterns[1];
    layer->module = &song();
    layer->tempo = context(0).tempo;
    layer->speed = context(0).speed;
    layer->update();
    blocks(1);
    ASSERT_NE(head(10, layer->index), nullptr);
    // Clearing the lowest state bit mutes a channel. Both channels of the layer's range are muted,
    // so none is left for it to play on.
    for (int c : {10, 11})
        song().channels[c].state &= ~1u;
    blocks(kRowBlocks);
    EXPECT_EQ(layer->state, PelornPlaybackInfo::Stopping) << "its note still sounds";
    blocks(2 * kRate / 512); // past the end of the one-second sample
    EXPECT_EQ(layer->state, PelornPlaybackInfo::Idle);
    EXPECT_EQ(context(0).state, PelornPlaybackInfo::Playing);
}

TEST_F(SongScheduling, StatisticsCountTheFieldsPlayedAndThoseFormulasCompute)
{
    struct Case
    {
        uint32_t rowMask;
        int column; // a formula column of the cell, -1 none
        uint64_t formulaFields;
    } cases[] = {
        {0, -1, 0},                         // pitch, instrument and effect set by hand
        {Qx::MASK_PITCH, -1, 1},            // the row's formulas compute the pitch
        {0, Qx::Formula::COLUMN_EFFECT, 1}, // an effect formula: type and parameter
        {Qx::MASK_ALL, -1, 3},              // everything
        {0, Qx::Formula::COLUMN_EVENT, 3},  // the whole event
        {0, Qx::Formula::COLUMN_CODE, 0},   // code computes no field
    };
    for (const Case& c : cases) {
        // Pitch, instrument and effect type make three fields in each case, whatever the formulas
        // do. An effect's type and parameter count together as one field.
        Qx::PelornSubrow cell = TransportFixture::cell(60, 1);
        cell.type = 'E';
        if (c.column >= 0) cell.formula.insert(c.column, "1");
        // The mask is stored under the same indices, 5 and 7, that countCell is given below, so it
        // applies to this cell.
        Qx::_global->display.formulaMasks[5][7] = c.rowMask;
        Qx::Global::SongStatistics& s = Qx::_global->statistics;
        // Reset for each case, because countCell adds to the totals.
        s = {};
        engine->countCell(context(0), cell, 5, 7);
        EXPECT_EQ(s.song, &song());
        EXPECT_EQ(s.fields, 3u);
        EXPECT_EQ(s.formulaFields, c.formulaFields) << c.rowMask << " " << c.column;
        EXPECT_TRUE(s.changed);
    }
    Qx::_global->display.formulaMasks[5][7] = 0;

    // Every cell the voices are given counts.
    noteAt(0, 0, 0);
    // Two cells with a pitch and an instrument each, and no effect, give 2 x 2 = 4 fields.
    noteAt(0, 1, 0);
    Qx::_global->statistics = {};
    engine->playPattern(0, 0);
    blocks(1);
    EXPECT_EQ(Qx::_global->statistics.fields, 4u);
}

TEST_F(SongScheduling, SongBlocksWithLayersAndStatusLinesAllocateNothing)
{
    for (int p = 0; p < 3; ++p)
        for (int c = 0; c < 8; ++c)
            for (int r = 0; r < 16; r += 2)
                noteAt(p, c + 8 * p, r);
    song().patterns[2].label = "Outro";
    order({{0, 1, 2}, {0, -1}, {1, 2}});
    QxTest::FakeHost host;
    host.positionless = true;
    host.record.flags = host.kTempo | host.kPlaying | host.kBar;
    engine->plugin = &host;
    ASSERT_TRUE(engine->playSong(0, 0));
    // Rendered before the scope opens, so that what the pools allocate on first use is not
    // counted.
    blocks(1); // first use of the pools
    QxTest::NoAllocScope scope("song blocks");
    for (int i = 0; i < 3 * 16 * kRowBlocks; ++i) {
        host.record.samplePosition += 512;
        // The host's position counts beats: at 120 BPM two pass each second, so a block of 512
        // frames moves it on by 512 x 2 / kRate.
        host.record.position += 512 * 2.0 / kRate;
        ASSERT_EQ(engine->prepare(512), Pelorn::Rendered);
        engine->outputBus.ready = false;
    }
}

} // namespace
