// Searches of a block by a property, picking a channel of a block, and sorting a channel.
#include "formula/Random.h"
#include "tests/formula/FormulaFixture.h"

#include <vector>

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;

namespace {

// Formulas count channels from 1, while cell() and the decoded ranges count from 0: [1:0] is
// cell(0, 0).
class SearchTest : public QxTest::FormulaTest
{
protected:
    // Pitches down rows 0.. of channel 0; -1 leaves the cell empty.
    void column(std::vector<int> values, int channel = 0)
    {
        for (size_t row = 0; row < values.size(); ++row)
            if (values[row] >= 0) cell(channel, int(row)).pitch = int16_t(values[row]);
    }
    // The row of the cell an address names, -1 for none.
    int rowOf(const std::string& formula)
    {
        // Anything other than none must carry the address tag, or the decoded row would be
        // meaningless.
        const double v = eval(formula);
        if (isNone(v)) return -1;
        EXPECT_EQ(tag(v), kAddress) << formula;
        return Address::decode(v).row;
    }
};

TEST_F(SearchTest, HighestLowestFindAboveBelow)
{
    struct Case
    {
        std::vector<int> pitches;
        const char* formula;
        int row;
    };
    // Empty cells do not count as pitches, but a block with nothing else gives its last row. Among
    // equal pitches the first row wins. "above" takes the nearest higher value: over 60 that is 61
    // in row 2, not 63 in row 1. A reversed range, or a search for none or infinity, finds
    // nothing.
    const Case cases[] = {
        {{60, -1, 64, -1}, "highest(pitch, [1:0] to [1:3])", 2},
        {{60, -1, 64, -1}, "lowest(pitch, [1:0] to [1:3])", 0},
        {{-1, -1, -1, -1}, "highest(pitch, [1:0] to [1:3])", 3},
        {{-1, -1, -1, -1}, "lowest(pitch, [1:0] to [1:3])", 3},
        {{64, 60, 64, -1}, "highest(pitch, [1:0] to [1:3])", 0},
        {{60, -1, 62}, "find([1:0] to [1:2], pitch, 62)", 2},
        {{60, -1, 62}, "find([1:0] to [1:2], pitch, 61)", -1},
        {{60, -1, 62}, "find([1:0] to [1:2], pitch, none)", -1},
        {{59, 63, 61, 61}, "above([1:0] to [1:3], pitch, 60)", 2},
        {{59, 63, 61, 61}, "below([1:0] to [1:3], pitch, 60)", 0},
        {{59, 63, 61, 61}, "above([1:0] to [1:3], pitch, 70)", -1},
        {{59, 63, 61, 61}, "above([1:0] to [1:3], pitch, 1/0)", -1},
        {{59, 63, 61, 61}, "highest(pitch, [1:3] to [1:0])", -1},
    };
    for (const Case& c : cases) {
        // column() skips -1 instead of clearing the cell, so each case needs an empty pattern to
        // start from.
        SetUp();
        column(c.pitches);
        EXPECT_EQ(rowOf(c.formula), c.row) << c.formula;
    }
}

TEST_F(SearchTest, ColumnPicksOneChannel)
{
    // Fixes the next random number. Further down, 0 picks the first channel of the block and
    // 2147483647, the largest 31-bit value, picks the last.
    Random::next({0});
    Range r = Range::decode(eval("column([5:0] to [8:3], 0)"));
    EXPECT_EQ(r.firstChannel, 4);
    EXPECT_EQ(r.lastChannel, 4);
    EXPECT_EQ(r.lastRow, 3);
    // The index counts from 0 within the block, so 1 is channel 6, decoded as 5. The third
    // argument selects the column, here the pitch.
    r = Range::decode(eval("column([5:0] to [8:3], 1, 1)"));
    EXPECT_EQ(r.firstChannel, 5);
    EXPECT_EQ(r.column, kPitch);
    Random::next({2147483647});
    EXPECT_EQ(Range::decode(eval("column([5:0] to [8:3])")).firstChannel, 7);
    Random::next({0});
    EXPECT_EQ(Range::decode(eval("column([5:0] to [8:3])")).firstChannel, 4);
    // The picked channel reads like any range.
    cell(5, 1).pitch = 62;
    EXPECT_EQ(Address::decode(eval("highest(pitch, column([5:0] to [8:3], 1))")).row, 1);
}

TEST_F(SearchTest, SortOneChannel)
{
    struct Case
    {
        const char* formula;
        std::vector<int> pitches;
    };
    // An empty cell sorts as -1, so it comes first in rising order and last with the negated key.
    // The reversed range leaves the rows as they were.
    const Case cases[] = {
        {"sort([1:0] to [2:2], pitch)", {-1, 60, 64}},
        {"sort([1:0] to [2:2], -pitch)", {64, 60, -1}},
        {"sort([1:2] to [2:0], pitch)", {64, -1, 60}},
    };
    for (const Case& c : cases) {
        SetUp();
        column({64, -1, 60});
        column({64, -1, 60}, 1);
        cell(0, 0).volume = 10; // fields move with the pitch
        eval(c.formula);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(cell(0, row).pitch, c.pitches[size_t(row)]) << c.formula << " row " << row;
            if (cell(0, row).pitch == 64) {
                EXPECT_EQ(cell(0, row).volume, 10);
            }
        }
        // The range covers two channels, but only its first is sorted.
        EXPECT_EQ(cell(1, 0).pitch, 64) << "second channel unchanged";
    }
    SetUp();
    // As hexadecimal numbers these are 25, 26, 16 and 15, so the sorted order is 15, 16, 25, 26.
    const char* params[] = {"19", "1A", "10", "0F"};
    for (int row = 0; row < 4; ++row) {
        cell(2, row).parameter[0] = params[row][0];
        cell(2, row).parameter[1] = params[row][1];
    }
    eval("sort([3:0] to [3:3], param)");
    std::string order;
    for (int row = 0; row < 4; ++row)
        order += std::string(cell(2, row).parameter, 2) + " ";
    EXPECT_EQ(order, "0F 10 19 1A ");
}

} // namespace
