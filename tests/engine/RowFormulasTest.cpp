// Formulas while the song plays: digit-effect song formulas on their row and on its later
// ticks, the goto slot, the playback command ring, the dependency records a row leaves, and
// the song timeline rebuilt when a formula changes a flow command.
#include "engine/ChannelX.h"
#include "engine/Pelorn.h"
#include "formula/FormulaValue.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Resident.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Qx::Pelorn;
using Qx::PelornPlaybackInfo;
using Command = Qx::Formula::Playback::Command;
using Parser = Qx::Formula::PelornParser;

// Rows 0 to 15 exist in the fixture's patterns, so the cases below use 16 as the first row past
// the end.
constexpr int kRows = 16;
// 120 BPM, 4 rows a beat, speed 6 at 44100 Hz: a row lasts 5512.5 frames.
constexpr int kRowFrames = 5513;

// Fixture with three empty 16-row patterns and access to the parser's shared context. Cases either
// play through prepare or fill that context by hand and call updateLayer, which reads the goto
// slot and the command ring as a row would leave them.
class RowFormulas : public QxTest::TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        for (int p = 0; p < 3; ++p)
            song().patterns[p].clear(kRows);
        engine->resetRowFormulas(true);
        // The ring and the goto slot live in the parser's static context and not in the song, so
        // clearing the patterns does not empty them.
        ctx().commands.reset();
        ctx().jump = Qx::Formula::NaN::none;
    }

    void TearDown() override
    {
        ctx().commands.reset();
        // Context 0 is left to the base fixture; the layers that a case started are idled here, so
        // none plays on into the next case.
        for (int i = 1; i < Qx::PelornPlaybacks::kContexts; ++i)
            playbacks().contexts[i]->state = PelornPlaybackInfo::Idle;
        TransportFixture::TearDown();
    }

    static Qx::Formula::Context& ctx() { return *Parser::m; }
    Qx::PelornPlayback& main() { return context(0); }
    // Channels and rows count from 0 here, while formula text counts channels from 1 and rows from
    // 0: [64:14] is cell(63, 14).
    Qx::PelornRow& cell(int channel, int row, int pattern = 0)
    {
        return song().patterns[pattern].tracks[channel].cells[row];
    }
    void setFormula(int channel, int row, int column, const char* text)
    {
        cell(channel, row).formula.insert(column, text);
        cell(channel, row).formula.update();
    }
    void noteAt(int channel, int row)
    {
        cell(channel, row).pitch = 60;
        cell(channel, row).instrument.number = 1;
    }
    // Writes the effect fields alone, so a pitch or instrument set before stays. A digit as type
    // picks the song formula of that number, and '.' stands for no effect.
    void effectAt(int channel, int row, char type)
    {
        Qx::PelornSubrowData& fields = cell(channel, row);
        fields.type = type;
        fields.parameter[0] = fields.parameter[1] = '0';
    }

    // Renders `total` frames in blocks of at most 512 frames; what the voices of a channel gave.
    std::vector<float> render(int total, int channel = 0)
    {
        std::vector<float> out;
        for (int done = 0; done < total;) {
            // The last block is cut to fit, so a case can stop on an exact frame: 5512 frames are
            // ten blocks of 512 and one of 392.
            const int block = std::min(512, total - done);
            EXPECT_EQ(engine->prepare(block), Pelorn::Rendered);
            engine->outputBus.ready = false;
            // Reads the first buffer of the channel's pair only. As blocks are appended in order,
            // an index in the result is the frame since the call.
            const float* voices = engine->playbacks.buffers.pair(channel)[0].data;
            out.insert(out.end(), voices, voices + block);
            done += block;
        }
        return out;
    }

    // The rows a context plays, one entry per change, over `blocks` blocks of 512 frames.
    std::vector<int> visitedRows(int blocks, int index = 0)
    {
        // The row is read once after each block, so a row shorter than a block could be missed. At
        // about 5512 frames a row spans more than ten blocks. A context that is not playing adds
        // nothing.
        std::vector<int> rows;
        for (int i = 0; i < blocks; ++i) {
            EXPECT_EQ(engine->prepare(512), Pelorn::Rendered);
            engine->outputBus.ready = false;
            const Qx::PelornPlayback& c = context(index);
            if (c.state == PelornPlaybackInfo::Playing && (rows.empty() || rows.back() != c.row))
                rows.push_back(c.row);
        }
        return rows;
    }

    // Index of the first sample that is not exactly zero, or -1 if all are silent.
    static long firstSound(const std::vector<float>& x)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0f) return long(i);
        return -1;
    }

    // The contexts other than context 0 that play.
    std::vector<Qx::PelornPlayback*> layers()
    {
        std::vector<Qx::PelornPlayback*> out;
        for (int i = 1; i < Qx::PelornPlaybacks::kContexts; ++i)
            if (Qx::PelornPlayback* c = playbacks().contexts[i]; c->state == PelornPlaybackInfo::Playing)
                out.push_back(c);
        return out;
    }

    // Types used below: 1 plays a block, 3 loops it, 4 stops, 2 is skipped, and 0 marks an empty
    // entry. Each number is narrowed to a byte, so arguments must stay within 0 to 255.
    static Command command(uint8_t type, int firstChannel, int firstRow, int lastChannel, int lastRow,
                           int pattern = 0)
    {
        return Command{uint8_t(firstChannel),
                       uint8_t(firstRow),
                       uint8_t(lastChannel),
                       uint8_t(lastRow),
                       uint8_t(pattern),
                       type,
                       0};
    }
};

TEST_F(RowFormulas, ADigitEffectRunsItsRowPartOnTheRowAndItsFramePartOnLaterTicksWhileItsNoteSounds)
{
    // Two counters in the last channel: rows run and ticks run.
    song().formula.insert(3, "ROWS:\n[64:14].volume = [64:14].volume + 1\n"
                             "FRAMES:\n[64:15].volume = [64:15].volume + 1\n");
    // The second pass takes the note away: the row part must still run once, but the frame part
    // not at all, since nothing sounds.
    for (bool note : {true, false}) {
        cell(63, 14).volume = 0;
        cell(63, 15).volume = 0;
        cell(0, 0).pitch = note ? 60 : Qx::Note::kNoPitch;
        cell(0, 0).instrument.number = note ? 1 : 0;
        effectAt(0, 0, '3');
        engine->playPattern(0, 0);
        // 5512 frames end just before row 1, which starts at 5512.5, so the counters hold what row
        // 0 alone did.
        render(kRowFrames - 1);
        EXPECT_EQ(cell(63, 14).volume, 1) << note;
        // Ticks 1 to 5 of row 0.
        EXPECT_EQ(cell(63, 15).volume, note ? 5 : 0) << note;
        // Row 1 names no column: the note sounds on, but nothing more runs.
        render(kRowFrames);
        // 11025 frames are done by now and row 2 starts at frame 11025, so the counters cover
        // exactly rows 0 and 1.
        EXPECT_EQ(cell(63, 14).volume, 1) << note;
        EXPECT_EQ(cell(63, 15).volume, note ? 5 : 0) << note;
        engine->stopNow();
    }
}

TEST_F(RowFormulas, AnExtraSubrowPlaysAtTheTickItsIndexNames)
{
    // The subrow's index is its tick. A tick lasts 5512.5 / 6 = 918.75 frames, so tick 3 falls at
    // 2756.25 and the first whole frame after that is 2757.
    Qx::PelornSubrow& third = cell(1, 0).getSubrow(3);
    third.pitch = 60;
    third.instrument.number = 1;
    engine->playPattern(0, 0);
    // Tick 3 of row 0 begins at frame 2757.
    EXPECT_EQ(firstSound(render(kRowFrames, 1)), 2757);
}

// Row 2 holds the goto and would start at frame 2 * 5512.5 = 11025. Row 7 has to sound in that
// very frame, and row 2 must not appear among the visited rows.
TEST_F(RowFormulas, AGotoPlaysItsRowInTheSameFrame)
{
    struct Case
    {
        const char* formula;
        std::vector<int> rows;
        long sound; // first frame of the note on row 7
    } cases[] = {
        {"goto(7)", {0, 1, 7, 8}, 2 * 5512 + 1},
        // Past the pattern's end: ignored.
        {"goto(40)", {0, 1, 2, 3}, -1},
    };
    for (const Case& c : cases) {
        cell(0, 2).formula.clear();
        setFormula(0, 2, Qx::Formula::COLUMN_CODE, c.formula);
        noteAt(1, 7);
        engine->playPattern(0, 0);
        // 21452 frames end inside the fourth row played. With the goto ignored that is row 3, so
        // the note on row 7 is never reached and -1 is expected.
        EXPECT_EQ(firstSound(render(4 * kRowFrames - 600, 1)), c.sound) << c.formula;
        engine->stopNow();
        engine->playPattern(0, 0);
        // 43 blocks are 22016 frames, just short of the fifth row at 22050, which is why four rows
        // are listed.
        EXPECT_EQ(visitedRows(4 * kRowFrames / 512), c.rows) << c.formula;
        engine->stopNow();
    }
}

TEST_F(RowFormulas, TheGotoSlotIsTakenOnlyForARowAndPatternThatExist)
{
    // The rows 15 and 16 stand on both sides of the pattern's end; 200 and 255 are patterns that
    // do not exist.
    struct Case
    {
        int row, pattern;
        bool taken;
    } cases[] = {{5, 1, true}, {15, 0, true}, {16, 0, false}, {3, 200, false}, {3, 255, false}};
    engine->playPattern(0, 0);
    for (const Case& c : cases) {
        // Both fields start at -1 for each case, so a refused jump shows as fields left untouched
        // and not as leftovers of the case before.
        main().jumpRow = main().jumpPattern = -1;
        // Fills the slot directly with an encoded address, in place of a formula that calls goto.
        ctx().jump = Qx::Formula::Address{0, 0, 0, c.row, c.pattern}.encode();
        EXPECT_EQ(engine->updateLayer(&main()), c.taken) << c.row << " " << c.pattern;
        EXPECT_EQ(main().jumpRow, c.taken ? c.row : -1) << c.row << " " << c.pattern;
        EXPECT_EQ(main().jumpPattern, c.taken ? c.pattern : -1) << c.row << " " << c.pattern;
        // Holds for refused jumps too; a bad address left in the slot would be met again at the
        // next reading.
        EXPECT_FALSE(Parser::GetBranch()) << "the slot is emptied";
    }
}

TEST_F(RowFormulas, PlayAndLoopStartAFreeContextOnTheirBlock)
{
    engine->playPattern(0, 0);
    // A record with recognisable numbers in the running context; its third number, 5, is the
    // endRow looked for in the new context.
    main().loops[2] = {3, 1, 5, 2};
    // Neither value is the usual speed 6 or 120 BPM, so finding them in the started context shows
    // that it took up the song's settings as they are now.
    song().speed = 4.0;
    song().tempo = 100.0;
    struct Case
    {
        uint8_t type;
        int pattern;
    } cases[] = {{1, 0}, {3, 1}};
    for (const Case& c : cases) {
        ctx().commands.push(command(c.type, 4, 8, 7, 11, c.pattern));
        // False although a context was started: the result tells of a jump taken or a context
        // stopped, not of a new layer.
        EXPECT_FALSE(engine->updateLayer(&main()));
        const std::vector<Qx::PelornPlayback*> started = layers();
        ASSERT_EQ(started.size(), 1u);
        const Qx::PelornPlayback& layer = *started[0];
        EXPECT_GE(layer.index, 1);
        EXPECT_EQ(layer.range.firstChannel, 4);
        EXPECT_EQ(layer.range.lastChannel, 7);
        EXPECT_EQ(layer.range.firstRow, 8);
        EXPECT_EQ(layer.range.lastRow, 11);
        EXPECT_EQ(layer.range.command, c.type);
        EXPECT_EQ(layer.pattern, &song().patterns[c.pattern]);
        // The new context stands just ahead of its block: slot 7 is the row before row 8, so that
        // row 8 is the first one it enters.
        EXPECT_EQ(layer.slot, 7);
        EXPECT_EQ(layer.position, 8.0);
        EXPECT_EQ(layer.tick, 5);
        EXPECT_EQ(layer.speed, 4.0);
        EXPECT_EQ(layer.tempo.tempo, 100.0);
        EXPECT_EQ(layer.loops[2].endRow, 5) << "the loop records come from the running context";
        // Rows per frame at four rows a beat: 100 * 4 / (60 * 44100) is about 0.000151, or 6615
        // frames a row. A trackerSpeed of 1 makes that half as fast again.
        EXPECT_DOUBLE_EQ(layer.rowsPerSample,
                         100.0 * 4 / (60.0 * kRate) * (song().trackerSpeed == 1 ? 1.5 : 1.0));
        // Each channel of the block now belongs to the new context.
        for (int channel = 4; channel <= 7; ++channel)
            EXPECT_EQ(engine->playbacks.owner[channel], layer.index);
        // Gives the context back; otherwise the next case would count two layers.
        context(layer.index).state = PelornPlaybackInfo::Idle;
    }
}

// An entry that cannot play is used up and the reading goes on, while an empty entry is used up
// and ends it. So the divert case starts the play behind it, and the empty-entry case leaves one
// command waiting.
TEST_F(RowFormulas, TheCommandRingSkipsWhatCannotPlayAndStopsAtAnEmptyEntry)
{
    engine->playPattern(0, 0);
    struct Case
    {
        const char* what;
        std::vector<Command> entries;
        size_t started;
        size_t waiting; // entries left in the ring
    } cases[] = {
        {"end row past the pattern", {command(1, 0, 8, 3, 16)}, 0, 0},
        {"pattern 200", {command(1, 0, 0, 3, 3, 200)}, 0, 0},
        {"divert", {command(2, 0, 0, 3, 3), command(1, 0, 0, 3, 3)}, 1, 0},
        {"empty entry", {command(0, 0, 0, 0, 0), command(1, 0, 0, 3, 3)}, 0, 1},
    };
    for (const Case& c : cases) {
        ctx().commands.reset();
        for (const Command& entry : c.entries)
            ctx().commands.push(entry);
        engine->updateLayer(&main());
        EXPECT_EQ(layers().size(), c.started) << c.what;
        const Qx::Formula::Playback& ring = ctx().commands;
        // Adding 64 keeps the difference positive when the write index has wrapped: write 1 and
        // read 63 give (1 - 63 + 64) % 64 = 2 entries.
        EXPECT_EQ(size_t((ring.write - ring.read + 64) % 64), c.waiting) << c.what;
        for (Qx::PelornPlayback* layer : layers())
            layer->state = PelornPlaybackInfo::Idle;
    }
    // The entry behind the empty one runs with the next reading.
    engine->updateLayer(&main());
    // Relies on the last case leaving its play command in the ring, so the empty-entry case has to
    // stay at the end of the table.
    EXPECT_EQ(layers().size(), 1u);
}

TEST_F(RowFormulas, ChannelsPastTheLastAreClampedAndABlockIsPutInOrder)
{
    engine->playPattern(0, 0);
    // Both channels, 90 and 70, lie past the last one and end up as 63. The rows come in reverse
    // order, 11 then 8, and are swapped.
    ctx().commands.push(command(1, 90, 11, 70, 8));
    engine->updateLayer(&main());
    ASSERT_EQ(layers().size(), 1u);
    const Qx::Range& range = layers()[0]->range;
    EXPECT_EQ(range.firstChannel, 63);
    EXPECT_EQ(range.lastChannel, 63);
    EXPECT_EQ(range.firstRow, 8);
    EXPECT_EQ(range.lastRow, 11);
}

TEST_F(RowFormulas, StopEndsTheContextsWhoseLayerHoldsTheBlocksStart)
{
    engine->playPattern(0, 0);
    // The layer covers channels 4 to 7 and rows 8 to 11 of pattern 1; the stop entries below are
    // measured against it.
    ctx().commands.push(command(1, 4, 8, 7, 11, 1));
    engine->updateLayer(&main());
    ASSERT_EQ(layers().size(), 1u);
    Qx::PelornPlayback& layer = *layers()[0];

    struct Case
    {
        Command entry;
        bool stops;
    } cases[] = {
        {command(4, 8, 9, 8, 9, 1), false},   // a channel beside the layer
        {command(4, 5, 12, 5, 12, 1), false}, // a row after it
        {command(4, 5, 9, 5, 9, 2), false},   // another pattern
        {command(4, 5, 9, 5, 9, 230), false}, {command(4, 5, 9, 5, 9, 1), true},
    };
    // The layer is started once for the whole table, so the case that stops it must come last. A
    // stop makes updateLayer return true, and the context that issued it plays on.
    for (const Case& c : cases) {
        ctx().commands.push(c.entry);
        EXPECT_EQ(engine->updateLayer(&main()), c.stops);
        EXPECT_EQ(layer.state == PelornPlaybackInfo::Playing, !c.stops);
        EXPECT_EQ(main().state, PelornPlaybackInfo::Playing);
    }
}

TEST_F(RowFormulas, ACellFormulaLoopsABlockOnAFreeContext)
{
    setFormula(0, 0, Qx::Formula::COLUMN_CODE, "loop([1:4] to [2:7])");
    engine->playPattern(0, 0);
    // 96 blocks are 49152 frames, about 8.9 rows, so the loop of four rows goes round twice and
    // has begun a third time. Index 1 is the first free context.
    const std::vector<int> rows = visitedRows(9 * kRowFrames / 512, 1);
    ASSERT_EQ(layers().size(), 1u);
    EXPECT_EQ(layers()[0]->index, 1);
    EXPECT_EQ(rows, (std::vector<int>{4, 5, 6, 7, 4, 5, 6, 7, 4}));
}

TEST_F(RowFormulas, AFormulaStartsAFreshContextInItsBlockOnTheRenderThreadWithoutAllocating)
{
    noteAt(2, 8);
    setFormula(0, 0, Qx::Formula::COLUMN_CODE, "play([3:8] to [3:11])");
    engine->playPattern(0, 0);
    // The case means something only if context 1 has never been used: starting it must equip it
    // inside the block below, without the heap.
    ASSERT_FALSE(playbacks().isEquipped(1));
    {
        QxTest::NoAllocScope scope("the block that starts a context");
        ASSERT_EQ(engine->prepare(512), Pelorn::Rendered);
    }
    engine->outputBus.ready = false;
    ASSERT_EQ(layers().size(), 1u);
    EXPECT_TRUE(playbacks().isEquipped(1));
    // Its note sounds in the block that started it.
    const float* voices = engine->playbacks.buffers.pair(2)[0].data;
    EXPECT_GE(firstSound(std::vector<float>(voices, voices + 512)), 0);
}

TEST_F(RowFormulas, ContextsThatNeverPlayStayOffTheResidentSetThroughStopsAndResets)
{
    noteAt(2, 8);
    setFormula(0, 0, Qx::Formula::COLUMN_CODE, "play([3:8] to [3:11])");
    // The second pass sends the stops and resets through a context that is already equipped, the
    // first through one that has just become so.
    for (int pass = 0; pass < 2; ++pass) {
        engine->playPattern(0, 0);
        // 4096 frames stay within row 0, so its formula runs once a pass and starts a single
        // layer.
        render(8 * 512);
        ASSERT_EQ(layers().size(), 1u);
        // These calls go over all contexts. One that wrote to a context that never played would
        // bring its pages into memory, and the count below would no longer be 0.
        playbacks().stopAll();
        playbacks().stopPattern(0);
        playbacks().resetNotes();
        playbacks().resetFrames();
        playbacks().resetAudio(512, 2);
        playbacks().setReverb(Qx::ReverbS::Settings{2, 200});
        engine->stopNow();
    }
    // Size of one context's room, with a ChannelX for every channel.
    const size_t bytes = Qx::PelornPlaybacks::kChannels * sizeof(Qx::ChannelX);
    for (int i = 0; i < Qx::PelornPlaybacks::kContexts; ++i) {
        SCOPED_TRACE(i);
        const size_t mapped = QxTest::mappedPagesWithin(playbacks().runtimeRoom(i), bytes);
        // Context 0 plays the pattern and context 1 the block; the others must have no page
        // mapped.
        if (i <= 1)
            EXPECT_GT(mapped, 0u);
        else
            EXPECT_EQ(mapped, 0u);
        EXPECT_EQ(playbacks().isEquipped(i), i <= 1);
    }
}

TEST_F(RowFormulas, SixtyFourCommandsFromOneCellFillEveryFreeContextAndNoMore)
{
    std::string text;
    for (int c = 1; c <= 64; ++c)
        text += (c > 1 ? "; play([" : "play([") + std::to_string(c) + ":0] to [" + std::to_string(c) + ":3])";
    // Joins 64 plays of one channel each, as play([1:0] to [1:3]); play([2:0] to [2:3]) and so on.
    setFormula(0, 0, Qx::Formula::COLUMN_CODE, text.c_str());
    engine->playPattern(0, 0);
    render(512);
    // The ring holds 63; every one of them found a free context.
    EXPECT_EQ(layers().size(), 63u);
    // This command is valid and the ring has room for it, but no context is free, so the count
    // stays at 63.
    ctx().commands.push(command(1, 0, 4, 0, 7));
    engine->updateLayer(&main());
    EXPECT_EQ(layers().size(), 63u);
}

TEST_F(RowFormulas, ARowsDependencyRecordsGoToTheEnginesListUpTo16383)
{
    // Two cell references in one formula, hence two dependency records each time the row runs.
    setFormula(2, 0, Qx::Formula::COLUMN_VOLUME, "[1:1].pitch + [1:2].pitch");
    for (int32_t before : {0, Pelorn::kDependencies - 2}) {
        engine->dependencyCount = before;
        engine->playPattern(0, 0);
        render(512);
        // The list fills up to kDependencies - 1. Starting at kDependencies - 2 there is room for
        // one of the two records, and the other is dropped.
        EXPECT_EQ(engine->dependencyCount, before == 0 ? 2 : Pelorn::kDependencies - 1) << before;
        // The parser's own list is emptied even when not all of its records found room.
        EXPECT_EQ(ctx().dependencyCount, 0u) << before;
        engine->stopNow();
    }
}

TEST_F(RowFormulas, AFlowCommandWrittenByAFormulaRebuildsTheSongTimelineInSongModeOnly)
{
    song().order.reset();
    for (int o = 0; o < 3; ++o)
        song().order.entries[o].layer[0] = o;
    song().order.updateLength();
    struct Case
    {
        int mode;
        const char* effect;
        int length;
    } cases[] = {
        // Row 0 of pattern 0, then order entry 2.
        {4, "\"B02\"", 1 + kRows},
        // Not a flow command: the timeline stays as it was.
        {4, "\"D05\"", 5},
        {5, "\"B02\"", 5},
    };
    for (const Case& c : cases) {
        // Started afresh for each case, since the lines below overwrite the timeline's length and
        // the play mode.
        ASSERT_TRUE(engine->playSong(0, 0));
        // A stale timeline, so that a rebuild shows.
        engine->songTimeline.length = 5;
        engine->playMode = c.mode;
        cell(0, 0).formula.clear();
        effectAt(0, 0, '.');
        setFormula(0, 0, Qx::Formula::COLUMN_EFFECT, c.effect);
        // Puts the main context on row 0 by hand, because applyRowFormula is called directly and
        // no block is rendered to get there.
        main().pattern = &song().patterns[0];
        main().slot = main().row = 0;
        EXPECT_TRUE(engine->applyRowFormula(&main(), 0, 0));
        EXPECT_EQ(engine->songTimeline.length, c.length) << c.mode << c.effect;
        engine->stopNow();
    }
}

// A long song for the timeline rebuilds a formula starts: 256 order entries of 64-row patterns,
// the pattern of entry 3 only there, and a tempo change in entry 22, far past the rows a
// rebuild makes at once.
class LongSongRebuild : public RowFormulas
{
protected:
    // At 120 BPM and eight rows a beat a row lasts 2756.25 frames, more than two blocks, so
    // reading the position once a block misses no row.
    static constexpr int kBlock = 1024;
    static constexpr int kLength = 64;
    static constexpr int kFormulaPattern = 3, kTempoPattern = 4;

    // The block in which a row was first seen is compared as well, so two runs are equal only if
    // they also keep the same time.
    struct Played
    {
        int slot, order, row, block;
        double tempo;
        bool operator==(const Played&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& out, const Played& p)
    {
        return out << "slot " << p.slot << " order " << p.order << " row " << p.row << " block " << p.block
                   << " tempo " << p.tempo;
    }

    void SetUp() override
    {
        RowFormulas::SetUp();
        song().rowsPerQuarter = 8;
        main().update();
        for (int p = 1; p <= kTempoPattern; ++p)
            song().patterns[p].clear(kLength);
        Qx::PelornSubrowData& fast = song().patterns[kTempoPattern].tracks[5].cells[0];
        fast.type = '@';
        fast.parameter[0] = fast.parameter[1] = 'F';
        song().order.reset();
        // Entries other than 3 and 22 alternate between patterns 1 and 2: entry 0 plays 1, entry 1
        // plays 2, entry 4 plays 1. The cell with the formula is thus reached at one place in the
        // order only.
        for (int o = 0; o < Qx::PelornOrder::kEntries; ++o)
            song().order.entries[o].layer[0] = int16_t(o == 3    ? kFormulaPattern
                                                       : o == 22 ? kTempoPattern
                                                                 : 1 + o % 2);
        song().order.updateLength();
    }

    Qx::PelornRow& formulaCell() { return song().patterns[kFormulaPattern].tracks[0].cells[2]; }
    // Expects three characters: the type and its two parameters, as in "B05".
    void writeEffect(const char* effect)
    {
        Qx::PelornSubrowData& fields = formulaCell();
        fields.type = effect[0];
        fields.parameter[0] = effect[1];
        fields.parameter[1] = effect[2];
    }

    // Plays the song from its start for `blocks` blocks: each row the main context reaches, and
    // the song timeline's length after every block.
    std::vector<Played> play(int blocks, std::vector<int>& lengths)
    {
        std::vector<Played> rows;
        // Both vectors get their memory before the no-allocation scope opens. At most one row is
        // added per block, so this capacity is never exceeded.
        rows.reserve(size_t(blocks));
        lengths.assign(size_t(blocks), 0);
        EXPECT_TRUE(engine->playSong(0, 0));
        QxTest::NoAllocScope noAlloc("the blocks of a song whose formula changes its flow");
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(engine->prepare(kBlock), Pelorn::Rendered);
            engine->outputBus.ready = false;
            const Qx::PelornPlayback& m = main();
            // The slot is negative until the first row has been reached. Slots and not rows are
            // compared, so equal row numbers in different order entries count as two.
            if (m.slot >= 0 && (rows.empty() || rows.back().slot != m.slot))
                rows.push_back({m.slot, engine->currentOrder, m.row, b, m.tempo.tempo});
            lengths[size_t(b)] = engine->songTimeline.length;
        }
        return rows;
    }

    struct Timeline
    {
        std::vector<Qx::PelornPlaylist::Slot> slots;
        std::vector<std::pair<uint32_t, Qx::Tempo>> tempos;
        int start = 0;
    };
    // A copy, so it can still be compared after the engine has changed its own timeline.
    Timeline timeline() const
    {
        const Qx::PelornPlaylist& t = engine->songTimeline;
        return {{t.slots, t.slots + t.length}, {t.tempos.begin(), t.tempos.end()}, t.start};
    }
    static void expectSame(const Timeline& got, const Timeline& want, const char* what)
    {
        // The lengths are checked first because the loop indexes both lists by the wanted one.
        ASSERT_EQ(got.slots.size(), want.slots.size()) << what;
        for (size_t i = 0; i < want.slots.size(); ++i) {
            const Qx::PelornPlaylist::Slot &a = got.slots[i], &b = want.slots[i];
            ASSERT_TRUE(a.source == b.source && a.row == b.row && a.speed == b.speed &&
                        a.global == b.global && a.globalStep == b.globalStep)
                << what << ": slot " << i;
        }
        ASSERT_EQ(got.tempos.size(), want.tempos.size()) << what;
        for (size_t i = 0; i < want.tempos.size(); ++i) {
            const Qx::Tempo &a = got.tempos[i].second, &b = want.tempos[i].second;
            EXPECT_TRUE(got.tempos[i].first == want.tempos[i].first && a.tempo == b.tempo &&
                        a.start == b.start && a.extra == b.extra && a.slide == b.slide)
                << what << ": tempo entry " << i;
        }
        EXPECT_EQ(got.start, want.start) << what;
    }
};

TEST_F(LongSongRebuild, AFlowChangeOfAFormulaRebuildsAPartEachBlockAndPlaysAsTheSameCommandWrittenBeforehand)
{
    struct Case
    {
        const char* effect;
    } cases[] = {{"@C0"}, {"B05"}, {"C08"}};
    // At 120 BPM this is about 1486 rows, enough to pass the tempo change in entry 22, which
    // starts 22 * 64 = 1408 rows into the uncut song.
    constexpr int blocks = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        // The command in the cell from the start: the timeline is whole before playback.
        formulaCell().formula.clear();
        writeEffect(c.effect);
        std::vector<int> wholeLengths;
        const std::vector<Played> wanted = play(blocks, wholeLengths);
        const Timeline whole = timeline();
        engine->stopNow();
        // The song must need more than four shares of rebuilding, otherwise the work could end too
        // early for the block count checked below.
        ASSERT_GT(whole.slots.size(), size_t(4 * Pelorn::kRebuildRowsPerBlock));

        // The same command written by the cell's formula as its row plays.
        writeEffect(".00");
        // The effect column takes text, so the command is put in quotes inside the formula.
        formulaCell().formula.insert(Qx::Formula::COLUMN_EFFECT,
                                     (std::string("\"") + c.effect + "\"").c_str());
        formulaCell().formula.update();
        std::vector<int> lengths;
        const std::vector<Played> got = play(blocks, lengths);
        engine->stopNow();

        EXPECT_EQ(got, wanted);
        // The block whose row ran the formula ends with the rebuild under way and the timeline cut
        // after the rows it has made; the next blocks go on by at most their share each.
        const int wholeLength = int(whole.slots.size());
        // Finds the first block that ends with fewer slots than the finished timeline, then the
        // first one after it that has them all again.
        const auto cut = std::find_if(lengths.begin(), lengths.end(), [&](int n) { return n < wholeLength; });
        ASSERT_NE(cut, lengths.end());
        const auto done = std::find(cut, lengths.end(), wholeLength);
        ASSERT_NE(done, lengths.end());
        EXPECT_GE(done - cut, 4);
        // Starts one block after the cut, where the length has dropped; from there on each step is
        // the growth of a single block.
        for (auto b = cut + 1; b <= done; ++b)
            EXPECT_LE(*b - *(b - 1), Pelorn::kRebuildRowsPerBlock) << "block " << b - lengths.begin();
        // The timeline is still whole after the last block, so no later rebuild was left
        // unfinished.
        EXPECT_EQ(lengths.back(), int(whole.slots.size()));
        expectSame(timeline(), whole, "after the rebuild");
        formulaCell().formula.clear();
    }
}

TEST_F(LongSongRebuild, AnEditorsRebuildReplacesOneUnderWay)
{
    formulaCell().formula.insert(Qx::Formula::COLUMN_EFFECT, "\"B05\"");
    formulaCell().formula.update();
    ASSERT_TRUE(engine->playSong(0, 0));
    // Plays until the main context is on row 2 of order entry 3, where the formula sits. The slot
    // is negative before the first row, and std::max keeps the index valid until then.
    while (engine->songTimeline.slots[std::max(main().slot, 0)].source != 3 || main().row < 2) {
        ASSERT_EQ(engine->prepare(kBlock), Pelorn::Rendered);
        engine->outputBus.ready = false;
    }
    // Under way: the editor rebuilds the whole song, then the blocks go on.
    ASSERT_TRUE(engine->songRebuildUnderWay());
    // Copied straight after the editor's call, so the 40 blocks that follow can show whether any
    // of the older rebuild still writes into the timeline.
    engine->prepareSong(false, nullptr, false);
    const Timeline editors = timeline();
    for (int b = 0; b < 40; ++b) {
        ASSERT_EQ(engine->prepare(kBlock), Pelorn::Rendered);
        engine->outputBus.ready = false;
    }
    EXPECT_FALSE(engine->songRebuildUnderWay());
    expectSame(timeline(), editors, "the editor's rebuild");
}

TEST_F(RowFormulas, RowsOfCompiledFormulasAllocateNothing)
{
    // Row 0 queues a loop of rows 4 to 7 once a pass; the other digit cells run both parts.
    song().formula.insert(3, "ROWS:\nloop([1:4] to [2:7])\n");
    song().formula.insert(4, "ROWS:\n[16:6].volume = 1\nFRAMES:\n[16:7].volume = [1:0].pitch\n");
    // Eight rows last 8 * 5512.5 = 44100 frames, one second, so a pass is short enough to render
    // twice.
    constexpr int rows = 8;
    song().patterns[0].clear(rows);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < rows; ++r) {
            noteAt(c, r);
            // Odd channels run song formula 4 on every row and even ones no effect, while the
            // volume formula sits in all of these cells.
            effectAt(c, r, c % 2 ? '4' : '.');
            setFormula(c, r, Qx::Formula::COLUMN_VOLUME, "[1:1].pitch / 2");
        }
    // Replaces the '4' of that one cell, so the loop is queued on row 0 only.
    effectAt(1, 0, '3');
    engine->playPattern(0, 0);
    // The first pass compiles the texts; the count starts before row 0 comes again.
    render(rows * kRowFrames - 600);
    {
        QxTest::NoAllocScope scope("prepare");
        // The warm-up ended at frame 43504 and these 80 blocks reach 84464. Row 0 comes again at
        // 44100 and row 7 at 82687.5, so every row of the pattern is met inside the scope.
        for (int i = 0; i < 80; ++i) {
            ASSERT_EQ(engine->prepare(512), Pelorn::Rendered);
            engine->outputBus.ready = false;
        }
    }
    // Row 0 has queued its loop twice by now, yet there is one layer: repeating the same loop does
    // not take up another context.
    EXPECT_EQ(layers().size(), 1u);
}

} // namespace
