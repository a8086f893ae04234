// The grid's editing commands: the run of presses, the song lock held around each command while
// the engine renders, undo labels, selections and block commands, rows, channels, formulas,
// annotations, help pages and the channel group's polyrow.
#include "base/RenderThread.h"
#include "formula/FormulaValue.h"
#include "pattern/PelornPatternUI.h"

#include "tests/pattern/GridEditFixture.h"
#include "tests/support/HelpBrowserDouble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace Qx;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class GridCommands : public QxTest::GridEditFixture
{
};

TEST_F(GridCommands, CommandZeroEndsARunWithoutTheLockAndUnknownIdsStillMakeTheTrack)
{
    // Another thread holds the song lock: command 0 must answer at once.
    std::promise<void> held, release;
    // Holds the lock from a thread of its own until release is set. The held promise makes sure
    // that the lock is taken before the command starts.
    std::thread holder([&] {
        song().lock(kLockForever);
        held.set_value();
        release.get_future().wait();
        song().unlock();
    });
    held.get_future().wait();
    // Run asynchronously so that a command stuck on the lock is reported after five seconds
    // instead of blocking at the call. The false answer means that command 0 does not count as
    // handled.
    auto answer = std::async(std::launch::async, [&] { return run(NoCommand); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "command 0 waited";
    EXPECT_FALSE(answer.get());
    release.set_value();
    holder.join();

    struct Case
    {
        int id;
        int channel;
    } cases[] = {{87, 7}, {180, 12}};
    for (const Case& c : cases) {
        // The slot is nulled along with the delete, so that a track found there later must have
        // been made by the command, with the pattern's 64 rows.
        delete shown().tracks.tracks[c.channel];
        shown().tracks.tracks[c.channel] = nullptr;
        info.cursor = at(c.channel, 3);
        EXPECT_FALSE(run(c.id)) << c.id;
        ASSERT_NE(shown().tracks.get(c.channel), nullptr) << c.id;
        EXPECT_EQ(shown().tracks.get(c.channel)->rows(), 64);
    }

    // Mix twice in a row fills the gaps; any other command between starts over.
    const struct
    {
        std::vector<int> presses;
        std::vector<std::string> labels;
    } runs[] = {
        {{Mix, Mix, Mix},
         {"Mix from clipboard.", "Mix from clipboard (fill all gaps).",
          "Mix from clipboard (fill all gaps)."}},
        {{Mix, SelectNone, Mix}, {"Mix from clipboard.", "", "Mix from clipboard."}},
        {{Mix, NoCommand, Mix}, {"Mix from clipboard.", "", "Mix from clipboard."}},
    };
    for (const auto& r : runs) {
        // Ends the previous sequence's run; otherwise its last Mix would make the first one here a
        // second press.
        run(NoCommand);
        for (std::size_t i = 0; i < r.presses.size(); ++i) {
            EXPECT_EQ(labelled(r.presses[i]), r.labels[i]) << i;
            // NoCommand is the one press in these lists that reports itself unhandled.
            EXPECT_EQ(answered, r.presses[i] != NoCommand);
        }
    }
}

TEST_F(GridCommands, WithoutAnUndoHistorySelectAllSelectsAndWritesNoLabel)
{
    // Attaches the pattern without the undo history. The marker in pending would be overwritten if
    // a command wrote its label regardless.
    attach(&song().patterns[0], false);
    history.pending = "untouched";
    EXPECT_TRUE(run(SelectAll));
    const PelornSelection& s = info.selection;
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.start.channel, 0);
    EXPECT_EQ(s.start.row, 0);
    EXPECT_EQ(s.end.channel, 63);
    EXPECT_EQ(s.end.row, 63);
    note(2, 2, 50);
    select(0, 0, 3, 3);
    EXPECT_TRUE(run(Clear));
    EXPECT_LT(cellOf(2, 2).pitch, 0) << "the command still runs";
    EXPECT_EQ(pending(), "untouched");
}

// The render thread gets the lock only between commands: what it reads is always a whole block
// or none, and a block that meets a held lock is silence.
TEST_F(GridCommands, TheEngineRenderingMeanwhileNeverSeesAHalfPastedBlock)
{
    engine->sampleRate = 44100.0f;
    // Fills 64 * 16 = 1024 cells with pitches 24..83. None is negative, so the count below is 1024
    // for the whole block and 0 after a cut.
    for (int c = 0; c < 64; ++c)
        for (int r = 0; r < 16; ++r)
            note(c, r, 24 + (c + r) % 60);
    // The song's pattern itself: the grid's own pointer is the editor thread's.
    const PelornPattern& played = shown();
    // Counts the cells that hold a pitch. A track or cell that does not exist counts as empty,
    // since a cut may release it.
    const auto checksum = [&] {
        int notes = 0;
        for (int c = 0; c < 64; ++c)
            for (int r = 0; r < 16; ++r)
                if (const PelornTrack* t = played.tracks.get(c))
                    if (const PelornRow* cell = t->cell(r)) notes += cell->pitch >= 0;
        return notes;
    };
    engine->playPattern(0, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, silent{0}, torn{0};
    std::thread render([&] {
        RenderThread::Scope rendering;
        while (!stop) {
            if (engine->prepare(256) == Pelorn::Locked) ++silent;
            // Tries the lock without waiting, as a render thread must not block; when the editor
            // has it, this round's check is skipped.
            if (song().lock(0)) {
                const int n = checksum();
                // Any count strictly between 0 and 1024 means that the reader got in while a
                // command was partway through the block.
                if (n != 0 && n != 64 * 16) ++torn;
                song().unlock();
            }
            ++blocks;
            // Blocks come at a pace, as from a host; back to back they would leave the editor's
            // short holds no room.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    info.cursor = at(0, 0);
    // Cut and Overwrite are separate commands, so the render thread may read the empty pattern
    // between them. The selection is made anew in each round, and the last Overwrite leaves the
    // block in place for the final count.
    for (int i = 0; i < 500; ++i) {
        select(0, 0, 63, 15);
        run(Cut);
        run(Overwrite);
    }
    // One long command: the blocks that fall inside it are silent.
    song().lock(kLockForever);
    // Two more blocks are awaited because the first to be counted may have been prepared just
    // before the lock was taken; the second was begun and ended under it. The deadline keeps a
    // stalled render thread from hanging the test.
    const int before = blocks;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (blocks < before + 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read before the unlock, so that blocks rendered afterwards cannot add to it.
    const int silentWhileHeld = silent;
    song().unlock();
    stop = true;
    render.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(silentWhileHeld, 0);
    EXPECT_EQ(checksum(), 64 * 16);
}

// Every editing command, whoever calls it, leaves one undo step with its label, and undo gives
// the pattern back cell by cell; a command that only reads leaves none.
TEST_F(GridCommands, EveryEditLeavesOneLabelledStepThatUndoRestores)
{
    // Notes, volumes, pannings and effects that vary, volume-only and panning-only cells for the
    // orphan commands, a formula and an annotation.
    shown().setLength(16);
    // Volumes run from 8 to 57 and pannings from 5 to 44, varied by row and channel so that a
    // misplaced or half-restored cell differs from its neighbours.
    for (int c = 0; c < 6; ++c)
        for (int r = 0; r < 16; ++r) {
            note(c, r, 30 + c * 5 + r, 1 + c, 8 + (r * 7 + c * 3) % 50);
            PelornSubrow& cell = cellOf(c, r);
            cell.panning = uint16_t(5 + (r * 3) % 40);
            cell.type = 'D';
            cell.parameter[0] = char('0' + r % 10);
            cell.parameter[1] = char('0' + c);
        }
    // Channel 6 gets volumes without notes and channel 7 pannings without notes, on even rows.
    for (int r = 0; r < 16; r += 2) {
        cellOf(6, r).volume = uint16_t(10 + r);
        cellOf(7, r).panning = uint16_t(20 + r);
    }
    cellOf(2, 2).formula.insert(Formula::COLUMN_VOLUME, "40");
    cellOf(2, 2).formula.update();
    Annotation a;
    a.start = a.end = at(1, 5);
    a.text = "verse";
    shown().annotations.add(a);
    shown().majorStep = 12;
    shown().minorStep = 3;
    // The clipboard block for the cases below: two channels by four rows.
    select(0, 0, 1, 3);
    history.add(&shown(), "base");
    const int kept = history.count();
    EXPECT_EQ(labelled(Copy), "") << "a copy only reads";
    EXPECT_EQ(history.count(), kept);
    // The clipboard keeps the steps of 12 and 3; the pattern's differ from here on.
    shown().majorStep = 16;
    shown().minorStep = 4;
    // Taken after the steps were changed, so each case starts from steps of 16 and 4 and
    // OverwriteHighlights has a difference to write.
    const PelornPattern base(shown());

    // Renders the pattern as text: length and steps first, then a line for each non-empty cell
    // with its formulas, then the annotations. Empty cells and absent tracks are both left out, so
    // an undo may restore either form. Comparing strings also makes a failed check readable.
    const auto state = [&] {
        std::vector<std::string> out{std::to_string(shown().length()) + " " +
                                     std::to_string(shown().majorStep) + " " +
                                     std::to_string(shown().minorStep)};
        for (int c = 0; c < 64; ++c)
            for (int r = 0; r < shown().length(); ++r) {
                const PelornTrack* t = shown().tracks.get(c);
                const PelornRow* cell = t ? t->cell(r) : nullptr;
                if (!cell || cell->isEmpty()) continue;
                const PelornSubrow& f = *cell;
                std::string text = std::to_string(c) + ":" + std::to_string(r) + " " +
                                   std::to_string(f.pitch) + " " + std::to_string(f.instrument.number) + " " +
                                   std::to_string(f.volume) + " " + std::to_string(f.panning) + " " + f.type +
                                   f.parameter[0] + f.parameter[1];
                for (int column = 0; column < Formula::COLUMN_COUNT; ++column)
                    if (const std::string* f = cell->formula.text(column)) text += " f" + *f;
                out.push_back(text);
            }
        for (const Annotation& each : shown().annotations)
            out.push_back(std::to_string(each.start.channel) + ":" + std::to_string(each.start.row) + " " +
                          each.text);
        return out;
    };

    struct Case
    {
        int command;
        int block[4];  // first channel, first row, last channel, last row; -1: no selection
        int cursor[3]; // channel, row, column
        int panning;
        int presses; // the earlier presses run first; the last one is measured
        const char* label;
    };
    // Starting points are picked so that the measured press has work left. At row 14 the four-row
    // clipboard ends at 18, past the 16 rows, and needs the extension. Mix starts on channel 6,
    // where the cells hold only volumes, so its second press still finds something to fill.
    // ClearFormula does nothing on its first press and is measured on the second.
    const Case cases[] = {
        {Paste, {-1}, {3, 4, 0}, 0, 1, "Paste from clipboard."},
        {Overwrite, {-1}, {3, 4, 0}, 0, 1, "Overwrite from clipboard."},
        {Overwrite, {-1}, {3, 14, 0}, 0, 2, "Overwrite from clipboard (extend)."},
        {OverwriteHighlights, {-1}, {3, 4, 0}, 0, 1, "Overwrite from clipboard (highlights)."},
        {OverwriteHighlights, {-1}, {3, 14, 0}, 0, 2, "Overwrite from clipboard (highlights, extend)."},
        {Mix, {-1}, {8, 0, 0}, 0, 1, "Mix from clipboard."},
        {Mix, {-1}, {6, 0, 0}, 0, 2, "Mix from clipboard (fill all gaps)."},
        {Cut, {0, 0, 1, 3}, {0, 0, 0}, 0, 1, "Cut to clipboard."}, // takes the pattern's steps into the
                                                                   // clipboard
        {Clear, {1, 1, 3, 3}, {0, 0, 0}, 0, 1, "Clear selection."},
        {TransposeUp, {0, 0, 5, 15}, {0, 0, 0}, 0, 1, "Transpose selection up."},
        {TransposeDown, {0, 0, 5, 15}, {0, 0, 0}, 0, 1, "Transpose selection down."},
        {TransposeUpOctave, {0, 0, 5, 15}, {0, 0, 0}, 0, 1, "Transpose selection up."},
        {TransposeDownOctave, {0, 0, 5, 15}, {0, 0, 0}, 0, 1, "Transpose selection down."},
        {SelectionSwap, {0, 0, 1, 1}, {4, 8, 0}, 0, 1, "Swap selection with data at cursor."},
        {SetInstrument, {0, 0, 2, 2}, {0, 0, 0}, 0, 1, "Set selection instrument."},
        {SetVolumePan, {0, 0, 2, 2}, {0, 0, 0}, 0, 1, "Set selection volume."},
        {SetVolumePan, {0, 0, 2, 2}, {0, 0, 0}, 1, 1, "Set selection panning."},
        {InterpolateVolumePan, {0, 0, 0, 15}, {0, 0, 0}, 0, 1, "Interpolate volume."},
        {ClearVolumePan, {0, 0, 1, 15}, {0, 0, 0}, 1, 1, "Clear volume."},
        {ClearOrphanedVolumePan, {6, 0, 6, 15}, {0, 0, 0}, 0, 1, "Clear orphaned volumes."},
        {ClearOrphanedVolumePan, {7, 0, 7, 15}, {0, 0, 0}, 1, 1, "Clear orphaned pannings."},
        {RepeatAmplifyVolume, {0, 0, 2, 15}, {0, 0, 0}, 0, 1, "Amplify volume."},
        {InterpolateEffects, {0, 0, 0, 15}, {0, 0, 0}, 0, 1, "Interpolate effect."},
        {ClearEffects, {0, 0, 1, 3}, {0, 0, 0}, 0, 1, "Clear effect."},
        {DoubleSelection, {0, 0, 1, 7}, {0, 0, 0}, 0, 1, "Double selection length."},
        {HalveSelection, {0, 0, 1, 15}, {0, 0, 0}, 0, 1, "Halve selection length."},
        {NoteInsert, {-1}, {0, 2, 0}, 0, 1, "Insert note."},
        {RowInsert, {-1}, {0, 2, 0}, 0, 1, "Insert row(s) in pattern."},
        {RowDelete, {0, 2, 63, 3}, {0, 0, 0}, 0, 1, "Delete row(s) from pattern."},
        {InsertChannel, {2, 0, 2, 15}, {0, 0, 0}, 0, 1, "Insert Channel."},
        {DeleteChannel, {2, 0, 2, 15}, {0, 0, 0}, 0, 1, "Delete Channel."},
        {ApplyFormula, {-1}, {2, 2, 0}, 0, 1, "Apply formula."},
        {ClearFormula, {-1}, {2, 2, 4}, 0, 2, "Clear formula."},
    };
    // Sets the amplification, in percent, that RepeatAmplifyVolume uses without asking.
    grid().amplify.result = 150;
    // The entry values differ from the volumes and pannings in the block that SetVolumePan writes
    // to, so the command visibly changes it.
    info.entry.volume = 20;
    info.entry.panning = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Pattern and history go back to the same base, which keeps one case's edits out of the
        // next.
        shown() = base;
        history.clear();
        history.add(&shown(), "base");
        info.panningMode = uint8_t(c.panning);
        if (c.block[0] < 0)
            info.selection.active = 0;
        else
            select(c.block[0], c.block[1], c.block[2], c.block[3]);
        info.cursor = at(c.cursor[0], c.cursor[1], 0, c.cursor[2]);
        // The previous case may have used the same command, as the two Paste-like and Mix pairs
        // do; ending the run makes the press count start at one.
        run(NoCommand);
        for (int i = 1; i < c.presses; ++i)
            run(c.command);
        // State and count are taken after the preparatory presses, which may have left steps of
        // their own.
        const std::vector<std::string> before = state();
        const int count = history.count();
        EXPECT_EQ(labelled(c.command), c.label);
        EXPECT_TRUE(answered);
        EXPECT_EQ(history.count(), count + 1) << "one step";
        EXPECT_EQ(pending(), "") << "the snapshot took the label";
        // Without this check a command that did nothing would pass the undo comparison below.
        ASSERT_NE(state(), before) << "the command changed nothing";
        history.undo(-1);
        EXPECT_EQ(state(), before);
    }
}

TEST_F(GridCommands, SelectionRulesGrowWithPresses)
{
    info.cursor = at(5, 10);
    // Repeated presses go from the cursor's channel to the whole pattern and back to the channel.
    const int channelRuns[][4] = {{5, 0, 5, 63}, {0, 0, 63, 63}, {5, 0, 5, 63}};
    for (const auto& expect : channelRuns) {
        run(SelectChannel);
        const PelornSelection& s = info.selection;
        EXPECT_EQ(s.start.channel, expect[0]);
        EXPECT_EQ(s.start.row, expect[1]);
        EXPECT_EQ(s.end.channel, expect[2]);
        EXPECT_EQ(s.end.row, expect[3]);
    }

    // Lengths grow by 4 up to 16 and then by 16. From row 60 only four rows remain, so further
    // presses stay at 4.
    struct Case
    {
        int row;
        std::vector<int> lengths;
    } blocks[] = {{0, {4, 8, 12, 16, 32, 48}}, {60, {4, 4, 4}}};
    for (const Case& c : blocks) {
        run(NoCommand);
        info.cursor = at(2, c.row);
        for (int expected : c.lengths) {
            run(SelectBlock);
            EXPECT_EQ(info.selection.start.row, c.row);
            EXPECT_EQ(info.selection.getLengthInRows(), expected) << "from row " << c.row;
        }
    }

    run(SelectNone);
    EXPECT_FALSE(info.selection.active);
    info.cursor = at(3, 7);
    // With no selection the command starts one at the cursor; the next call keeps that start and
    // moves the end to the new cursor.
    run(SelectionEnd);
    EXPECT_EQ(info.selection.start.row, 7) << "a one-cell block without a selection";
    info.cursor = at(4, 9);
    run(SelectionEnd);
    EXPECT_EQ(info.selection.end.channel, 4);
    EXPECT_EQ(info.selection.end.row, 9);
}

TEST_F(GridCommands, SingleCellTransposeWalksTheSpecialCodes)
{
    // The steps are the pitches after successive presses on the same cell. An empty cell (-1)
    // counts up from there, so an octave gives 11 and then 23. Notes stop at 0 and 119. Going down
    // from 127 passes 126 and 125, then jumps to empty instead of entering the notes.
    struct Case
    {
        int command;
        int16_t from;
        std::vector<int16_t> steps;
    } cases[] = {
        {TransposeUp, -1, {0, 1}},
        {TransposeUpOctave, -1, {11, 23}},
        {TransposeDown, 127, {126, 125, -1, 0}},
        {TransposeDown, 1, {0, 0}},
        {TransposeUp, 118, {119, 119}},
        {TransposeUp, int16_t(50 | 0x3200), {51}}, // hundredths dropped
        {TransposeUp, 125, {125}},                 // ditto, cut and off are no notes to raise
        {TransposeUpOctave, 127, {127}},
        {TransposeDownOctave, 5, {0}},
    };
    for (const Case& c : cases) {
        PelornSubrow cell;
        cell.pitch = c.from;
        for (int16_t expected : c.steps) {
            // The cell stands alone, outside the pattern, which is why no label or snapshot is
            // expected afterwards.
            EXPECT_TRUE(runOn(c.command, cell));
            EXPECT_EQ(cell.pitch, expected) << c.command << " from " << c.from;
        }
    }
    EXPECT_EQ(pending(), "") << "single cells write no label";
    EXPECT_EQ(history.count(), 0) << "nor take a snapshot";

    note(1, 1, 60);
    // A selection of a single cell still takes the block path, with a label: 60 + 12 = 72.
    select(1, 1, 1, 1);
    EXPECT_EQ(labelled(TransposeUpOctave), "Transpose selection up.");
    EXPECT_EQ(cellOf(1, 1).pitch, 72);
}

TEST_F(GridCommands, VolumeCommandsFollowThePanningModeButKeepTheirLabels)
{
    for (int r = 0; r < 4; ++r) {
        note(0, r, 40, 1, 32);
        cellOf(0, r).panning = 20;
    }
    select(0, 0, 0, 3);
    run(CycleEditMode);
    EXPECT_EQ(info.panningMode, 1);
    EXPECT_EQ(status(), "Panning editing mode.");
    // Samples rows 0, 21, 42 and 63 on a channel outside the selection, since the mode changes
    // what the whole grid shows and not just the block.
    for (int r = 0; r < 64; r += 21)
        EXPECT_TRUE(grid().dirtyBits(9, r) & 4) << r;
    // In panning mode the command clears pannings, although its label speaks of volume: panning
    // becomes 65535, the unset value, and the volume stays at 32.
    EXPECT_EQ(labelled(ClearVolumePan), "Clear volume.");
    EXPECT_EQ(cellOf(0, 1).panning, 65535);
    EXPECT_EQ(cellOf(0, 1).volume, 32);

    // 150 percent of 32 is 48.
    grid().amplify.result = 150;
    run(RepeatAmplifyVolume);
    EXPECT_EQ(cellOf(0, 2).volume, 48) << "amplifying scales volumes in either mode";
    run(CycleEditMode);
    EXPECT_EQ(status(), "Volume editing mode.");

    info.entry.volume = 65535;
    EXPECT_EQ(labelled(SetVolumePan), "Set selection volume.");
    EXPECT_EQ(cellOf(0, 3).volume, 0) << "an unset entry volume gives 0";

    // Without a selection these commands are still handled, but write no label, and AmplifyVolume
    // must not open its dialog.
    run(SelectNone);
    for (int command : {SetVolumePan, ClearVolumePan, DoubleSelection, AmplifyVolume}) {
        EXPECT_EQ(labelled(command), "") << command;
        EXPECT_TRUE(answered) << command;
    }
    EXPECT_FALSE(grid().amplify.open);
}

TEST_F(GridCommands, RowsAndChannelsChangeEveryTrackOrOnlyWholeChannelBlocks)
{
    // Pitch equals row here, so a cell shows which row it came from. Channel 9 lies outside the
    // selection to prove that the deletion reaches other tracks.
    for (int c : {0, 9})
        for (int r = 0; r < 16; ++r)
            note(c, r, r);
    select(0, 4, 1, 7);
    EXPECT_EQ(labelled(RowDelete), "Delete row(s) from pattern.");
    // Rows 4..7 are gone, so old row 8 now sits at row 4, while row 3 above the cut is unmoved.
    for (int c : {0, 9}) {
        EXPECT_EQ(cellOf(c, 4).pitch, 8) << c;
        EXPECT_EQ(cellOf(c, 3).pitch, 3) << c;
    }

    // Now the pitch in row 0 is the channel number, which lets the checks follow each track as it
    // moves.
    for (int c = 0; c < 64; ++c)
        note(c, 0, c);
    Annotation a;
    a.start = at(7, 2);
    a.end = at(9, 2);
    shown().annotations.add(a);

    select(5, 0, 5, 62); // not every row: nothing moves
    EXPECT_EQ(labelled(InsertChannel), "");
    EXPECT_EQ(cellOf(5, 0).pitch, 5);

    // All 64 rows are selected, which the command requires. Tracks from 5 upward move one place
    // and the one from channel 63 drops off the end.
    select(5, 0, 5, 63);
    EXPECT_EQ(labelled(InsertChannel), "Insert Channel.");
    EXPECT_EQ(shown().tracks.get(5), nullptr);
    for (int c = 6; c < 64; ++c) {
        ASSERT_NE(shown().tracks.get(c), nullptr);
        // The track's own channel number has to follow its slot, or later edits would address the
        // wrong channel.
        EXPECT_EQ(shown().tracks.get(c)->channel, c);
        EXPECT_EQ(shown().tracks.get(c)->cell(0)->pitch, c - 1);
    }
    EXPECT_EQ(shown().annotations.front().start.channel, 8);

    // Deleting the empty channel brings the track that moved to 6 back to 5, with pitch 5.
    select(5, 0, 5, 63);
    run(DeleteChannel);
    EXPECT_EQ(cellOf(5, 0).pitch, 5);
}

TEST_F(GridCommands, ClearFormulaCountsPressesAndFollowsTheCursorField)
{
    // An emptied cell is released: read it afresh each time.
    auto formulas = [&]() -> int {
        const PelornTrack* t = shown().tracks.get(2);
        const PelornRow* cell = t ? t->cell(2) : nullptr;
        return cell ? int(cell->formula.size()) : 0;
    };
    // True only when the cell still exists and carries a formula for that column.
    auto has = [&](int column) {
        const PelornTrack* t = shown().tracks.get(2);
        const PelornRow* cell = t ? t->cell(2) : nullptr;
        return cell && cell->formula.has(column);
    };
    // Puts back three formulas, on columns 0, 4 and 5. It edits the cell directly and runs no
    // command, so it does not break a run of presses.
    auto fill = [&] {
        PelornRow& cell = cellOf(2, 2);
        cell.formula.clear();
        cell.formula.insert(0, "c4");
        cell.formula.insert(4, "40");
        cell.formula.insert(5, "30");
        cell.formula.update();
    };
    fill();
    info.panningMode = 1;
    info.cursor = at(2, 2, 0, 4); // the volume column, showing panning
    // The presses act in turn: nothing, the formula of the field under the cursor, then the rest.
    // With panning shown, the second takes the panning formula though the cursor is on the volume
    // column.
    run(ClearFormula);
    EXPECT_EQ(formulas(), 3) << "the first press does nothing";
    EXPECT_EQ(labelled(ClearFormula), "Clear formula.");
    EXPECT_LT(formulas(), 3) << "the panning formula goes";
    EXPECT_TRUE(has(0)) << "the others stay";
    run(ClearFormula);
    EXPECT_EQ(formulas(), 0);
    fill();
    run(ClearFormula);
    EXPECT_EQ(formulas(), 3) << "a fourth press does nothing";
}

TEST_F(GridCommands, EditAnnotationFindsOrMakesOneAndMayDeclineTheAtKey)
{
    info.cursor = at(4, 6);
    EXPECT_TRUE(run(EditAnnotation));
    ASSERT_EQ(shown().annotations.size(), 1u);
    const Annotation& made = shown().annotations.front();
    EXPECT_EQ(made.colour.value, COLOUR_LIGHTERRED.value);
    // A NaN never equals itself, so the bytes are compared; this also tells which NaN it is.
    EXPECT_TRUE(std::memcmp(&made.value, &Formula::NaN::none, sizeof(double)) == 0);
    EXPECT_EQ(made.end.row, 6);
    EXPECT_TRUE(grid().annotationEdit);
    EXPECT_TRUE(grid().flag & 1);

    // Leaves annotation editing, so that the second command starts from the ordinary state on the
    // same cell.
    grid().setAnnotationEdit(false);
    info.cursor = at(4, 6, 0, 2);
    EXPECT_TRUE(run(EditAnnotation));
    EXPECT_EQ(shown().annotations.size(), 1u) << "the cell's annotation is taken";
    EXPECT_EQ(info.cursor.column, 0);

    // The command bound to the key that types '@' gives way on the effect letter.
    int effect = 0;
    // Looks up the cursor stop by its type, so the test does not depend on the column's layout; it
    // relies on column 8 having an effect stop.
    while (info.columns[8].stopType(effect) != COLUMN_EFFECT)
        ++effect;
    PelornCommand* context = _commands.getChild("PatternEditor.Pattern");
    ASSERT_NE(context, nullptr);
    // Rebinds the command to '@' alone, in place of whatever keys it had.
    for (PelornCommand& child : context->children)
        if (child.info.id == EditAnnotation) {
            child.keys.clear();
            PelornCommandKey binding;
            binding.key.typed = '@';
            child.keys.push_back(binding);
            break;
        }
    info.cursor = at(8, 1, 0, effect);
    // The false answer leaves the key to the effect field, where '@' can be typed, and no
    // annotation is added.
    EXPECT_FALSE(run(EditAnnotation));
    EXPECT_EQ(shown().annotations.size(), 1u);
}

TEST_F(GridCommands, HelpContextShowsThePageOfTheFieldUnderTheCursor)
{
    // The cursor stop picks the page for pitch, instrument and volume. On the effect stops the
    // cell's own effect decides, S31 going by its first digit, and an empty effect shows a list
    // that depends on the subrow.
    struct Case
    {
        int stop, subrow;
        const char* effect;
        const char* page;
    } cases[] = {{0, 0, "...", "PE_Pitch.htm"},  {2, 0, "...", "PE_Instrument.htm"},
                 {4, 0, "...", "PE_Volume.htm"}, {6, 0, "S31", "FX_S3x.htm"},
                 {7, 0, "AZZ", "FX_Axx.htm"},    {8, 1, ".00", "FX_list_sub.htm"},
                 {8, 0, ".00", "FX_list.htm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        PelornSubrow cell;
        cell.type = c.effect[0];
        // Copies the two parameter characters only; the cell's array takes no closing zero.
        std::memcpy(cell.parameter, c.effect + 1, 2);
        info.cursor = at(3, 5, c.subrow, c.stop);
        // A fresh double for each case, so the page it recorded last belongs to this command.
        QxTest::HelpBrowserDouble browser;
        EXPECT_TRUE(runOn(HelpContext, cell));
        ASSERT_FALSE(browser.shown.empty());
        EXPECT_EQ(browser.shown.back().page, c.page);
        EXPECT_TRUE(host.isHelpVisible());
    }
}

TEST(GridHelp, EffectTopics)
{
    // For S the upper digit of the parameter selects the page: 0x31 gives S3x and 0xB2 gives SBx.
    // A parameter of 1 has upper digit 0 and gives S0x, whereas 0 itself and negative values give
    // the general Sxx page. S8x shares the Xxx page and U the Hxx page; B, '@' and '.' fall back
    // to the list.
    const struct
    {
        char c;
        int p;
        const char* page;
    } cases[] = {{'S', 0x31, "FX_S3x.htm"}, {'S', 0, "FX_Sxx.htm"},    {'S', 1, "FX_S0x.htm"},
                 {'.', 5, "FX_list.htm"},   {'S', 0xB2, "FX_SBx.htm"}, {'S', 0x80, "FX_Xxx.htm"},
                 {'S', -16, "FX_Sxx.htm"},  {'E', 0, "FX_Exx.htm"},    {'M', 0, "FX_Mxx.htm"},
                 {'U', 0, "FX_Hxx.htm"},    {'B', 0, "FX_list.htm"},   {'@', 0, "FX_list.htm"}};
    for (const auto& c : cases)
        EXPECT_STREQ(GetFXTopic(c.c, c.p), c.page) << c.c << " " << c.p;
}

TEST_F(GridCommands, PolyrowTakesAtMostEightCellsOfTheGroup)
{
    // A group spans polyphony channels from its master. Channel 25 lies in 20..31, whose twelve
    // cells are cut to eight; channel 4 is the last of 2..4 and yields three; a polyphony of 1
    // gives just the channel itself.
    struct Case
    {
        int master, polyphony, asked;
        int filled;
    } cases[] = {{20, 12, 25, 8}, {40, 1, 40, 1}, {2, 3, 4, 3}};
    for (const Case& c : cases) {
        channel(c.master).polyphony = c.polyphony;
        // The grid derives the groups here, so a changed polyphony must be followed by this call
        // before a polyrow is asked for.
        grid().updateChannels();
        PelornPolyrow& p = grid().getPolyrow(at(c.asked, 9, 0));
        int filled = 0;
        for (PelornSubrow* cell : p.cells)
            filled += cell != nullptr;
        EXPECT_EQ(filled, c.filled) << c.master;
        // Whichever member was asked for, the polyrow belongs to the master and its first cell is
        // the master's.
        EXPECT_EQ(p.channel, &channel(c.master));
        EXPECT_EQ(p.row, p.cells[0]);
        EXPECT_EQ(p.cells[0], &cellOf(c.master, 9));
        // Dissolves the group again so that the next case meets single channels elsewhere.
        channel(c.master).polyphony = 1;
        grid().updateChannels();
    }
}

} // namespace
