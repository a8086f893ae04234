// Range operations on a block of cells: rearranging one channel, moving and copying blocks,
// groups of rows and the goto slot.
#include "formula/Random.h"
#include "tests/formula/FormulaFixture.h"

#include <vector>

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;

namespace {

// Each row of the standard block has its own instrument number, so a list of instruments shows
// where every row went.
class RangeOpsTest : public QxTest::FormulaTest
{
protected:
    // "a b c d": rows 0..3 of a channel with pitches 60, 62, 64, 65 and instruments 1..4.
    void abcd(int channel = 0)
    {
        const int pitches[4] = {60, 62, 64, 65};
        for (int row = 0; row < 4; ++row) {
            cell(channel, row).pitch = int16_t(pitches[row]);
            cell(channel, row).instrument.number = uint16_t(row + 1);
        }
    }
    // The instruments of rows first..last of a channel (0 for none).
    std::vector<int> instruments(int channel, int first, int last)
    {
        std::vector<int> out;
        for (int row = first; row <= last; ++row)
            out.push_back(cell(channel, row).instrument.number);
        return out;
    }
    std::vector<int> pitches(int channel, int first, int last)
    {
        std::vector<int> out;
        for (int row = first; row <= last; ++row)
            out.push_back(cell(channel, row).pitch);
        return out;
    }
    using Rows = std::vector<int>;
};

// Rotating by 1 brings the last row to the front, and by -1 the first row to the end. A full turn,
// 1e300, none and a range written backwards all leave the block as it was.
TEST_F(RangeOpsTest, RearrangingOneChannel)
{
    struct Case
    {
        const char* formula;
        std::vector<uint32_t> draws;
        Rows instruments;
    };
    // The shuffle result follows from swapping each row with one drawn from itself onward. Draw 3
    // gives 4 2 3 1, then 1 gives 4 3 2 1, and the last 1 gives 4 3 1 2.
    const Case cases[] = {
        {"reverse([1:0] to [1:3])", {}, {4, 3, 2, 1}},
        {"rotate([1:0] to [1:3], 1)", {}, {4, 1, 2, 3}},
        {"rotate([1:0] to [1:3], -1)", {}, {2, 3, 4, 1}},
        {"rotate([1:0] to [1:3], 4)", {}, {1, 2, 3, 4}},
        {"rotate([1:0] to [1:3], 0)", {}, {1, 2, 3, 4}},
        {"rotate([1:0] to [1:3], 1e300)", {}, {1, 2, 3, 4}},
        {"rotate([1:0] to [1:3], none)", {}, {1, 2, 3, 4}},
        {"rotate([1:3] to [1:0], 1)", {}, {1, 2, 3, 4}},
        {"shuffle([1:0] to [1:3])", {3, 1, 1}, {4, 3, 1, 2}},
        {"shuffle([1:2] to [1:2])", {0}, {1, 2, 3, 4}},
        {"reverse([1:0] to [1:4])", {}, {0, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SetUp();
        abcd();
        Random::next(std::initializer_list<uint32_t>{});
        if (!c.draws.empty()) {
            // The queue takes a fixed brace list, so shorter rows are padded with zeros. The array
            // has three slots, so a row may hold at most three draws.
            uint32_t d[3] = {};
            std::copy(c.draws.begin(), c.draws.end(), d);
            Random::next({d[0], d[1], d[2]});
        }
        eval(c.formula);
        // The expectation decides how many rows are read, which lets the five-row reverse check
        // the empty row it brings to the top.
        EXPECT_EQ(instruments(0, 0, int(c.instruments.size()) - 1), c.instruments) << c.formula;
        if (c.draws.size() == 1) {
            EXPECT_EQ(Random::draw(), 0u) << "the one-row shuffle drew";
        }
    }
    // Row 2 of rows 0..4 stays; a rotation of pitches leaves the instruments.
    SetUp();
    abcd();
    // The third argument limits the rotation to one field: 65 moves to the top while the
    // instruments stay in place.
    eval("rotate([1:0] to [1:3], 1, pitch)");
    EXPECT_EQ(pitches(0, 0, 3), (Rows{65, 60, 62, 64}));
    EXPECT_EQ(instruments(0, 0, 3), (Rows{1, 2, 3, 4}));
}

// Both rounds start from the same block and the same seed, so the second must repeat the order of
// the first.
TEST_F(RangeOpsTest, ShuffleRepeatsUnderASeed)
{
    std::vector<int> first;
    for (int round = 0; round < 2; ++round) {
        SetUp();
        for (int row = 0; row < 16; ++row)
            cell(2, row).instrument.number = uint16_t(row + 1);
        // Seeded directly before the shuffle, so that nothing in between can use up a number.
        Random::seed(2024);
        eval("shuffle([3:0] to [3:15])");
        if (round == 0)
            first = instruments(2, 0, 15);
        else
            EXPECT_EQ(instruments(2, 0, 15), first);
    }
    // Nothing was written to channel 3, so it reads as sixteen zeros; the repeated order was thus
    // not just two empty channels.
    EXPECT_NE(first, instruments(3, 0, 15));
}

// Both calls see two groups of four rows, a note and its gap. flip puts each gap in front of its
// note, moving 60 to row 3 and 67 to row 7. retro swaps the groups and keeps each gap behind its
// note, so 67 comes first and 60 follows at row 4.
TEST_F(RangeOpsTest, FlipRetroAndInvert)
{
    cell(0, 0).pitch = 60;
    cell(0, 4).pitch = 67;
    cell(0, 2).volume = 30; // no pitch: part of the gap
    eval("flip([1:0] to [1:7])");
    EXPECT_EQ(pitches(0, 0, 7), (Rows{-1, -1, -1, 60, -1, -1, -1, 67}));
    // 65535 is what a cell without a volume holds.
    EXPECT_EQ(cell(0, 0).volume, 65535);

    SetUp();
    cell(0, 0).pitch = 60;
    cell(0, 4).pitch = 67;
    eval("retro([1:0] to [1:7])");
    EXPECT_EQ(pitches(0, 0, 7), (Rows{67, -1, -1, -1, 60, -1, -1, -1}));

    struct Case
    {
        const char* formula;
        int before, after;
    };
    // The new pitch is twice the axis minus the old one: 120 - 62 = 58. For 0 that gives 120,
    // which is too high, so the cell is emptied. An axis of 60.5 gives 121 - 60 = 61, and 60.25
    // gives 60.5, stored as 60 with a fine offset of 50.
    const Case cases[] = {
        {"invert([1:0], 60)", 62, 58},
        {"invert([1:0], 60)", 60, 60},
        {"invert([1:0], 60)", 0, -1},
        {"invert([1:0], 60.5)", 60, 61},
        {"invert([1:0], 60.25)", 60, 60 | 50 << 8},
        {"invert([1:0], 1e300)", 60, -1},
        {"invert([1:0], 100)", 127, 127}, // note off stays
    };
    for (const Case& c : cases) {
        SetUp();
        cell(0, 0).pitch = int16_t(c.before);
        eval(c.formula);
        EXPECT_EQ(cell(0, 0).pitch, c.after) << c.formula << " on " << c.before;
    }
    SetUp();
    cell(0, 0).pitch = 60;
    cell(0, 1).pitch = 67;
    eval("invert([1:0] to [1:3])");
    // Without an axis the two notes trade places, which is a mirror at 63.5: 127 - 60 = 67.
    EXPECT_EQ(pitches(0, 0, 1), (Rows{67, 60}));
}

// The current cell, set by setCell, is where the moved or swapped block goes.
TEST_F(RangeOpsTest, MoveAndSwap)
{
    abcd();
    setCell(0, 1);
    // Source and target overlap in rows 1 to 3. Writing row 0 to row 1 before row 1 was read would
    // lose instrument 2. The value returned is the target block, not the source.
    const Range target = Range::decode(eval("move([1:0] to [1:3])"));
    EXPECT_EQ(instruments(0, 0, 4), (Rows{0, 1, 2, 3, 4}));
    EXPECT_EQ(target.firstRow, 1);
    EXPECT_EQ(target.lastRow, 4);
    EXPECT_TRUE(cell(0, 0).fieldsEmpty());

    // From the current cell: nothing happens.
    setCell(0, 1);
    eval("move([1:1] to [1:4])");
    EXPECT_EQ(instruments(0, 0, 4), (Rows{0, 1, 2, 3, 4}));

    // Pairs past the pattern's end are left.
    SetUp();
    abcd();
    // The pattern has 64 rows, so rows 62 and 63 can take just two of the four source rows.
    setCell(5, 62);
    eval("move([1:0] to [1:3])");
    EXPECT_EQ(instruments(5, 62, 63), (Rows{1, 2}));
    // The two rows that found no place stay where they were and are not erased.
    EXPECT_EQ(instruments(0, 0, 3), (Rows{0, 0, 3, 4}));

    SetUp();
    abcd();
    cell(1, 0).instrument.number = 9;
    setCell(1, 0);
    eval("swap([1:0] to [1:1])");
    EXPECT_EQ(instruments(1, 0, 1), (Rows{1, 2}));
    // The 9 from channel 1 comes back to row 0, and its empty row 1 is exchanged as well.
    EXPECT_EQ(instruments(0, 0, 1), (Rows{9, 0}));
}

// A word after the range selects what is copied. A target may be given too; without one the copy
// goes to the current cell.
TEST_F(RangeOpsTest, CopyAndMixSelectFieldsAndFormulas)
{
    abcd();
    cell(0, 0).volume = 40;
    cell(0, 1).formula.insert(9, "1");
    cell(0, 1).formula.insert(1, "60");
    // The texts are inserted directly, so update() is called to bring the formula's mask in line
    // with them.
    cell(0, 1).formula.update();
    setCell(3, 0);
    eval("copy([1:0] to [1:3], pitch)");
    EXPECT_EQ(pitches(3, 0, 3), (Rows{60, 62, 64, 65}));
    EXPECT_EQ(instruments(3, 0, 3), (Rows{0, 0, 0, 0}));
    EXPECT_EQ(cell(3, 0).volume, 65535);

    // "formulas" takes the texts of all columns and no cell values, while "formula" below takes
    // the code in column 9 and leaves column 1 behind.
    eval("copy([1:0] to [1:3], [5:0], formulas)");
    EXPECT_NE(cell(4, 1).formula.text(9), nullptr);
    EXPECT_NE(cell(4, 1).formula.text(1), nullptr);
    EXPECT_TRUE(cell(4, 1).fieldsEmpty());
    eval("copy([1:0] to [1:3], [6:0], formula)");
    EXPECT_NE(cell(5, 1).formula.text(9), nullptr);
    EXPECT_EQ(cell(5, 1).formula.text(1), nullptr);

    // copy and mix return the target with pattern and column.
    const Range r = Range::decode(eval("copy([1:0] to [1:3], [7:8]\xB7volume)"));
    EXPECT_EQ(r.firstChannel, 6);
    EXPECT_EQ(r.firstRow, 8);
    EXPECT_EQ(r.lastRow, 11);
    EXPECT_EQ(r.column, kVolume);
    // at takes pattern, channel, row, column and flags, so this is pattern 3, channel 8, row 2.
    // The channel comes back counted from 0, as 7.
    const Range m = Range::decode(eval("mix([1:0] to [1:3], at(3, 8, 2, 0, 0))"));
    EXPECT_EQ(m.pattern, 3);
    EXPECT_EQ(m.firstChannel, 7);
    EXPECT_EQ(m.firstRow, 2);
}

// The target has one row and one channel more than the source. Copying everything clears both
// extras. Copying one field clears that field in the extra row but leaves the extra channel. mix
// leaves both as they were.
TEST_F(RangeOpsTest, TallerAndWiderTargets)
{
    struct Case
    {
        const char* formula;
        // What is left in row 2, below the source's height, and in the second target channel,
        // beside its width.
        int extraRowInstrument, extraChannelInstrument;
    };
    // Source: channel 0 rows 0..1; target rows 0..2 of channels 3..4, all holding instrument 9.
    const Case cases[] = {
        {"copy([1:0] to [1:1], [4:0] to [5:2])", 0, 0},
        {"copy([1:0] to [1:1], [4:0] to [5:2], instr)", 0, 9},
        {"copy([1:0] to [1:1], [4:0] to [5:2], pitch)", 9, 9},
        {"mix([1:0] to [1:1], [4:0] to [5:2])", 9, 9},
    };
    for (const Case& c : cases) {
        SetUp();
        abcd();
        for (int channel = 3; channel <= 4; ++channel)
            for (int row = 0; row <= 2; ++row)
                cell(channel, row).instrument.number = 9;
        eval(c.formula);
        EXPECT_EQ(cell(3, 2).instrument.number, c.extraRowInstrument) << c.formula;
        EXPECT_EQ(cell(4, 0).instrument.number, c.extraChannelInstrument) << c.formula;
    }
    // A target at row 200 of a 64-row source wraps its end below its start: nothing is written.
    SetUp();
    // 256 rows are the full range of a row number. The 64 source rows would end at 200 + 63 = 263,
    // which wraps to 7.
    pattern->setLength(256);
    for (int row = 0; row < 64; ++row)
        cell(0, row).instrument.number = 5;
    eval("copy([1:0] to [1:63], [2:200])");
    // A row may have no stored cell, so the null test comes first. ASSERT stops at the first row
    // that was written.
    for (int row = 0; row < 256; ++row)
        ASSERT_TRUE(pattern->tracks[1].cells.get(row) == nullptr || cell(1, row).fieldsEmpty()) << row;
}

// The two copies overlap in opposite directions, so no fixed row order would do without reading
// the source first. Going downward in place would turn the first into 1 2 1 2 1 2, and going
// upward would turn the second into 4 4 4 4.
TEST_F(RangeOpsTest, OverlappingCopyReadsTheSourceFirst)
{
    abcd();
    setCell(0, 2);
    eval("copy([1:0] to [1:3])");
    EXPECT_EQ(instruments(0, 0, 5), (Rows{1, 2, 1, 2, 3, 4}));
    SetUp();
    abcd();
    eval("copy([1:1] to [1:3], [1:0])");
    EXPECT_EQ(instruments(0, 0, 3), (Rows{2, 3, 4, 4}));
}

// Clearing empties the cell values and drops the extra subrows, but keeps the formula texts.
TEST_F(RangeOpsTest, ClearPastThePatternsEnd)
{
    pattern->setLength(4);
    abcd();
    cell(0, 3).formula.insert(9, "1");
    cell(0, 3).formula.update();
    // Gives row 3 extra subrows, which the clear has to remove again.
    static_cast<Qx::PelornRow&>(cell(0, 3)).getSubrow(2).pitch = 50;
    // The range goes in through the variable a, encoded as a double, to reach rows 4 to 9 that the
    // pattern does not have.
    context->variables[0] = Range{0, 0, 0, 9}.encode(); // a range past the end
    const Range r = Range::decode(eval("clear(a)"));
    // The range comes back as given, not cut to the four rows that exist.
    EXPECT_EQ(r.lastRow, 9);
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(cell(0, row).fieldsEmpty()) << row;
    EXPECT_NE(cell(0, 3).formula.text(9), nullptr);
    EXPECT_EQ(pattern->tracks[0].cells[3].extraSubrows, nullptr);
}

// A group is a run of rows in which some channel of the range holds something. Row 3 is empty and
// separates rows 0 to 2 from rows 4 and 5. Channel 0 is empty all the way and does not break a
// run.
TEST_F(RangeOpsTest, GroupsAndJumps)
{
    for (int row : {0, 1, 2, 4, 5})
        cell(1, row).pitch = 60;
    const Range g = Range::decode(eval("group(2, [1:0] to [2:5])"));
    EXPECT_EQ(g.firstRow, 4);
    EXPECT_EQ(g.lastRow, 5);
    // The answer keeps the full width of the range, including the channel without notes.
    EXPECT_EQ(g.firstChannel, 0);
    EXPECT_EQ(g.lastChannel, 1);
    EXPECT_EQ(Range::decode(eval("group(1, [1:0] to [2:5])")).lastRow, 2);
    EXPECT_EQ(errorOf("group(3, [1:0] to [2:5])"), "Group not found.");
    EXPECT_EQ(errorOf("group(1e300, [1:0] to [2:5])"), "Group not found.");
    // Groups count from 1, so 0 is an invalid number, while a number past the last group, even
    // 1e300, is one that was not found.
    EXPECT_EQ(errorOf("group(0, [1:3] to [2:5])"), "Invalid group.");
    EXPECT_EQ(Range::decode(eval("group(1, [1:3] to [2:5])")).firstRow, 4);

    // A plain number names just the row, so channel, column and pattern of the jump must come from
    // this cell.
    setCell(5, 3);
    context->cell.column = 2;
    eval("goto(16)");
    Address jump{};
    ASSERT_TRUE(PelornParser::GetBranch(&jump));
    EXPECT_EQ(jump.row, 16);
    EXPECT_EQ(jump.channel, 5);
    EXPECT_EQ(jump.column, 2);
    EXPECT_EQ(jump.pattern, 0);
    // Rows wrap at 256: 271 - 256 = 15.
    eval("goto(271)");
    ASSERT_TRUE(PelornParser::GetBranch(&jump));
    EXPECT_EQ(jump.row, 15);
    // A value that is no usable row sets no jump and raises no error. GetBranch without an
    // argument just tells whether there is one.
    for (const char* nothing : {"goto(none)", "goto(1/0)", "goto(\"x\")"}) {
        eval(nothing);
        EXPECT_FALSE(PelornParser::GetBranch()) << nothing;
    }
    // An address sets the channel as well, 3 in the formula being index 2, instead of keeping the
    // current 5.
    eval("goto([3:7])");
    ASSERT_TRUE(PelornParser::GetBranch(&jump));
    EXPECT_EQ(jump.channel, 2);
}

} // namespace
