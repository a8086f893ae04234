// Block copies between patterns with their mix modes and limits, annotations carried along, swap
// and the end of a placed block.
#include <gtest/gtest.h>

#include "model/PelornPattern.h"
#include "model/PelornSelection.h"
#include "tests/model/BlockSupport.h"

namespace {

using Qx::PelornPattern;
using Qx::PelornSelection;
using QxTest::at;
using QxTest::block;
using QxTest::CapturedLog;
using QxTest::FixedSubrows;

// The tests compare complete messages, so these texts must match the logged ones to the character,
// prefix and full stop included.
const std::string kLimits = "WARNING: Pasted data exceeds limits of pattern.";
const std::string kTiming =
    "WARNING: Data contains timing effects that cannot be copied in subrow/zoomed mode.";
const std::string kLabel = "WARNING: Can't overwrite existing label.";
const std::string kOverlap = "ERROR: Swap regions overlap.";
const std::string kOutside = "ERROR: Swap region outside of pattern.";

// Gives each test two fresh patterns of 64 rows and a captured log. Tests fill cells through
// cell(), run the block operation, then check the target, the returned end position and the number
// of messages.
class SelectionCopyTest : public ::testing::Test
{
protected:
    SelectionCopyTest()
    {
        source.setLength(64);
        target.setLength(64);
    }
    // Creates track and cell as needed, so it suits writing; checking for an absent cell with it
    // would make that cell.
    static Qx::PelornRow& cell(PelornPattern& p, int channel, int row)
    {
        return p.tracks[channel].cells[row];
    }
    // Reads through get() on a const pattern and creates nothing. A missing track, a missing cell
    // and a cell without a pitch all give -1, so this cannot tell them apart.
    static int pitchAt(const PelornPattern& p, int channel, int row)
    {
        const Qx::PelornTrack* t = p.tracks.get(channel);
        const Qx::PelornRow* c = t ? t->cells.get(row) : nullptr;
        return c ? c->pitch : -1;
    }

    CapturedLog log;
    PelornPattern source, target;
};

TEST_F(SelectionCopyTest, ChannelsPastTheLastAreDroppedWithAWarning)
{
    for (int c = 0; c < 4; ++c)
        cell(source, c, 0).pitch = int16_t(40 + c);
    // Of four channels placed at 62, only 62 and 63 exist. Channels 2 and 3 of the block are
    // dropped with one warning each, and the returned end is held at the last channel.
    const Qx::Position end = block(source, 0, 0, 3, 0).copyRows(&target, at(62, 5), false, Qx::MIX_OVERWRITE);
    EXPECT_EQ(pitchAt(target, 62, 5), 40);
    EXPECT_EQ(pitchAt(target, 63, 5), 41);
    EXPECT_EQ(log.count(kLimits), 2);
    EXPECT_EQ(log.messages.at(0).second, 0.0f);
    EXPECT_EQ(end.channel, 63);
    EXPECT_EQ(end.column, 9);
}

TEST_F(SelectionCopyTest, RowsPastTheTargetsEndAreDroppedWithAWarningEach)
{
    for (int r = 0; r < 16; ++r)
        cell(source, 0, r).pitch = int16_t(r);
    // Rows 56 to 63 take the first eight of sixteen rows, and each of the other eight logs its own
    // warning. Row 56 receives pitch 0, a real note and distinct from the -1 of an empty cell.
    const Qx::Position end =
        block(source, 0, 0, 0, 15).copyRows(&target, at(0, 56), false, Qx::MIX_OVERWRITE);
    EXPECT_EQ(log.count(kLimits), 8);
    EXPECT_EQ(end.row, 63);
    EXPECT_EQ(pitchAt(target, 0, 56), 0);
    EXPECT_EQ(pitchAt(target, 0, 63), 7);
}

TEST_F(SelectionCopyTest, InsertMovesTheRowsBelowDown)
{
    for (int r = 0; r < 4; ++r)
        cell(source, 0, r).pitch = int16_t(100 + r);
    // Each pitch equals its row number, so after the insertion a value tells where it came from.
    for (int r = 8; r < 16; ++r)
        cell(target, 0, r).pitch = int16_t(r);
    // Four rows go in at row 10: the old rows 10 to 15 move to 14 to 19, and row 9 above stays
    // put.
    block(source, 0, 0, 0, 3).copyRows(&target, at(0, 10), true, Qx::MIX_OVERWRITE);
    EXPECT_EQ(pitchAt(target, 0, 9), 9);
    EXPECT_EQ(pitchAt(target, 0, 10), 100);
    EXPECT_EQ(pitchAt(target, 0, 13), 103);
    EXPECT_EQ(pitchAt(target, 0, 14), 10);
    EXPECT_EQ(pitchAt(target, 0, 19), 15);
}

TEST_F(SelectionCopyTest, MixModesDecideWhatEachTargetCellTakes)
{
    struct Case
    {
        const char* name;
        int mode;
        int targetVolume;          // -1: none
        const char* sourceFormula; // pitch formula of the source, or null
        int pitch, volume;         // the target afterwards (-1: none)
    };
    // The source always has pitch 60 and volume 40. With mode 1 each field is decided on its own,
    // so pitch arrives while volume 20 stays; with mode 2 one filled field protects the whole
    // cell. In the formula case the pitch stays unset, since the copy does not evaluate "61".
    const Case cases[] = {
        {"overwrite", 0, 20, nullptr, 60, 40},
        {"overwrite stores nothing where the copied formula drives", 0, -1, "61", -1, 40},
        {"fill gaps takes the missing pitch, keeps the volume", 1, 20, nullptr, 60, 20},
        {"empty cells only skips a cell holding a volume", 2, 20, nullptr, -1, 20},
        {"empty cells only writes an empty cell", 2, -1, nullptr, 60, 40},
        {"other even modes write nothing", 4, -1, nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both patterns are emptied in each round, or the formula and values of an earlier case
        // would decide the next one. The cells are fetched only after that.
        source.clear(64);
        target.clear(64);
        cell(source, 0, 0).pitch = 60;
        cell(source, 0, 0).volume = 40;
        Qx::PelornRow& t = cell(target, 0, 0);
        if (c.targetVolume >= 0) t.volume = uint16_t(c.targetVolume);
        if (c.sourceFormula) {
            cell(source, 0, 0).formula.insert(1, c.sourceFormula);
            cell(source, 0, 0).formula.update();
        }
        block(source, 0, 0, 0, 0).copyRows(&target, at(0, 0), false, c.mode);
        EXPECT_EQ(pitchAt(target, 0, 0), c.pitch);
        const Qx::PelornRow* after = target.tracks.get(0)->cells.get(0);
        // The cast turns the unset volume 65535 into -1, the same value a missing cell gives, so
        // one expected number covers both.
        EXPECT_EQ(after ? int16_t(after->volume) : -1, c.volume);
    }
}

TEST_F(SelectionCopyTest, SubrowCopiesKeepTimingEffectsOnlyOnTheRowItself)
{
    // With two subrows per row, a shift of one subrow moves both source events off subrow 0 while
    // they stay in their own rows.
    FixedSubrows two(2);
    cell(source, 0, 0).PelornSubrowData::type = 'B';
    cell(source, 0, 1).PelornSubrowData::type = 'C';
    cell(source, 0, 1).pitch = 50;
    PelornSelection s = block(source, 0, 0, 0, 1);

    // Shifted by one subrow: both effects land on extra subrows and lose their command.
    s.copySubrows(&target, at(0, 0, 1), false, Qx::MIX_OVERWRITE);
    // Two commands are lost but the message comes once: it is logged per copy, not per effect.
    EXPECT_EQ(log.count(kTiming), 1);
    // Looked up with get() first, because the cell() calls below would create the row and hide a
    // copy that wrote nothing.
    ASSERT_NE(target.tracks.get(0)->cells.get(1), nullptr);
    EXPECT_EQ(cell(target, 0, 1).getSubrow(1).type, '.');
    EXPECT_EQ(cell(target, 0, 1).getSubrow(1).pitch, 50);

    // On whole rows they stay.
    const Qx::Position end = s.copySubrows(&target, at(1, 10), false, Qx::MIX_OVERWRITE);
    EXPECT_EQ(log.count(kTiming), 2);
    EXPECT_EQ(cell(target, 1, 10).PelornSubrowData::type, 'B');
    EXPECT_EQ(cell(target, 1, 11).PelornSubrowData::type, 'C');
    // The end is the last subrow covered: two rows from row 10 reach row 11, and with two subrows
    // per row its last one is 1.
    EXPECT_EQ(end.row, 11);
    EXPECT_EQ(end.subrow, 1);
}

TEST_F(SelectionCopyTest, CopyWithinOnePatternReadsTheSourceAsItWas)
{
    for (int r = 56; r < 64; ++r)
        cell(source, 0, r).pitch = int16_t(r);
    // The insertion pushes part of the source past the end before it is read.
    block(source, 0, 60, 0, 63).copyRows(&source, at(0, 58), true, Qx::MIX_OVERWRITE);
    // Inserting four rows at 58 pushes the old rows 60 to 63 out of the pattern, yet exactly these
    // must arrive at 58 to 61. So the block has to be captured before any row moves. The old row
    // 58 lands on 62.
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(pitchAt(source, 0, 58 + r), 60 + r);
    EXPECT_EQ(pitchAt(source, 0, 62), 58);

    FixedSubrows one(1);
    // The same rule for the subrow path. Rows 56 to 59 now hold 56, 57, 60 and 61; inserted at 57,
    // they put 56 there and 61 on row 60, and push the old row 57 to 61.
    block(source, 0, 56, 0, 59).copySubrows(&source, at(0, 57), true, Qx::MIX_OVERWRITE);
    EXPECT_EQ(pitchAt(source, 0, 57), 56);
    EXPECT_EQ(pitchAt(source, 0, 60), 61);
    EXPECT_EQ(pitchAt(source, 0, 61), 57);
}

TEST_F(SelectionCopyTest, AnnotationsTravelWithTheBlockWithinTheLimit)
{
    target.setLength(32);
    Qx::Annotation label, late;
    label.start = at(0, 0);
    label.end = at(0, 3);
    label.text = "intro";
    late.start = at(0, 5);
    late.end = at(0, 6);
    late.text = "late";
    source.annotations.push_back(label);
    source.annotations.push_back(late);
    for (int r = 0; r < 8; ++r)
        cell(source, 0, r).pitch = 30;
    // Only rows 30 and 31 are left in a target of 32. The first label would span 30 to 33 and is
    // cut to end at 31; the second would start at row 35 and is left out.
    block(source, 0, 0, 0, 7).copyRows(&target, at(0, 30), false, Qx::MIX_OVERWRITE);
    ASSERT_EQ(target.annotations.size(), 1u);
    EXPECT_EQ(target.annotations[0].text, "intro");
    EXPECT_EQ(target.annotations[0].start.row, 30);
    EXPECT_EQ(target.annotations[0].end.row, 31);

    // Meeting an existing label: dropped, with its warning.
    block(source, 0, 0, 0, 7).copyRows(&target, at(0, 28), false, Qx::MIX_OVERWRITE);
    // The label would now cover rows 28 to 31 and meets the one on 30 and 31. The existing one
    // wins, and nothing is merged.
    EXPECT_EQ(target.annotations.size(), 1u);
    EXPECT_EQ(log.count(kLabel), 1);
}

TEST_F(SelectionCopyTest, SwapRefusesOverlapAndOutsideAndMovesTheBlockOtherwise)
{
    struct Case
    {
        const char* name;
        int channel, row;
        const std::string* error;
    };
    // The block is four rows high, so from row 0 a target at row 3 still overlaps and row 4 is the
    // first that does not. At row 61 it would need row 64, one past the end. A null error means
    // the swap is expected to succeed.
    const Case cases[] = {
        {"overlapping rows", 0, 3, &kOverlap},
        {"past the last channel", 63, 10, nullptr},
        {"reaching channel 64", 63, 10, &kOutside},
        {"reaching the pattern's length", 2, 61, &kOutside},
        {"negative row", 2, -1, &kOutside},
        {"negative channel", -1, 10, &kOutside},
        {"next rows", 0, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.clear(64);
        log.messages.clear();
        for (int r = 0; r < 4; ++r)
            cell(source, 0, r).pitch = int16_t(20 + r);
        cell(source, 0, 4).pitch = 99;
        // This is the offset of the block's last channel, so 1 makes it two channels wide and
        // needs 63 and 64. The choice hangs on the case name: renaming that entry changes the
        // block.
        const int width = std::string(c.name) == "reaching channel 64" ? 1 : 0;
        PelornSelection s = block(source, 0, 0, width, 3);
        const bool done = s.swap(&source, at(c.channel, c.row));
        if (c.error) {
            EXPECT_FALSE(done);
            ASSERT_EQ(log.messages.size(), 1u);
            EXPECT_EQ(log.messages[0].first, *c.error);
            EXPECT_EQ(log.messages[0].second, 1.0f);
            // A refusal must come before any change: both the cells and the selection itself are
            // as they were.
            EXPECT_EQ(pitchAt(source, 0, 0), 20);
            EXPECT_EQ(s.start.row, 0);
            continue;
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(pitchAt(source, c.channel, c.row), 20);
        EXPECT_EQ(pitchAt(source, c.channel, c.row + 3), 23);
        // Only the adjacent swap brings back the marker 99, because row 4 is then the first row of
        // the other region. The other targets are empty, so the old place ends up without a pitch.
        EXPECT_EQ(pitchAt(source, 0, 0), c.channel == 0 ? 99 : -1);
        // The selection follows its content to the new place.
        EXPECT_EQ(s.start.channel, c.channel);
        EXPECT_EQ(s.start.row, c.row);
        EXPECT_EQ(s.end.row, c.row + 3);
    }
}

TEST_F(SelectionCopyTest, AddToEndsWhereAPlacedBlockWouldEnd)
{
    FixedSubrows one(1);
    PelornSelection s = block(source, 0, 0, 2, 7);
    // The block spans three channels and eight rows. Its end is 10 + 2 plus the extra 1, channel
    // 13; row 60 + 7 = 67 is held at the last row, 63.
    const Qx::Position end = s.addTo(at(10, 60), 1, 0);
    EXPECT_EQ(end.channel, 13);
    EXPECT_EQ(end.row, 63);
    EXPECT_EQ(s.addTo(at(10, 20), 0, 0).row, 27);
    // With one subrow per row, the last argument moves the end from row 27 to 29.
    EXPECT_EQ(s.addTo(at(10, 20), 0, 2).row, 29);
}

} // namespace
