// Cell lookups: blocks of annotations, labels, ranges with pattern and column, the goto slot,
// data rows, and the shared random source.
#include "formula/Random.h"
#include "tests/formula/FormulaFixture.h"

#include <cmath>
#include <set>

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;

namespace {

class LookupTest : public QxTest::FormulaTest
{
protected:
    // Adds a block to the current pattern, with both corners included and channels and rows
    // counted from 0.
    void annotate(int c0, int r0, int c1, int r1, double value = 0)
    {
        Qx::Annotation a;
        a.start.channel = int16_t(c0);
        a.start.row = int16_t(r0);
        a.end.channel = int16_t(c1);
        a.end.row = int16_t(r1);
        a.text = "block";
        a.value = value;
        pattern->annotations.push_back(a);
    }
    bool range(double value, Qx::Position& start, Qx::Position& end)
    {
        // A local copy is passed, so the fixture's own pattern pointer stays as it is even if
        // GetRange sets its argument to another pattern.
        Qx::PelornPattern* p = pattern;
        return PelornParser::GetRange(value, start, end, p);
    }
};

TEST_F(LookupTest, RangesOfAddressesLabelsAndRanges)
{
    annotate(2, 4, 3, 9, 7.5);
    Qx::Position start, end;
    // Track 3 is channel 2, so [3:4] is exactly where the block starts and the range grows to the
    // block's end. [3:5] lies inside the block but is not its start, and so remains a single cell
    // without a label value.
    ASSERT_TRUE(range(eval("[3:4]"), start, end));
    EXPECT_EQ(end.channel, 3);
    EXPECT_EQ(end.row, 9);
    ASSERT_TRUE(range(eval("[3:5]"), start, end));
    EXPECT_EQ(end.channel, 2);
    EXPECT_EQ(end.row, 5);
    EXPECT_EQ(PelornParser::GetLabelValue(eval("[3:4]")), 7.5);
    EXPECT_TRUE(isNone(PelornParser::GetLabelValue(eval("[3:5]"))));

    // Unlike a plain address, a label reference must meet the start of an annotation. Row 5 is
    // inside the block, so the lookup throws.
    const double label = Address{0, 2, 0, 5, 0}.encode(kLabelRef);
    try {
        range(label, start, end);
        // Reached only when no exception was thrown, which would otherwise pass unnoticed.
        ADD_FAILURE() << "a label that starts no annotation";
    } catch (mu::ParserError& e) {
        EXPECT_EQ(e.GetMsg(), "Label not found.");
    }
    Range forged{0, 0, 1, 3, 0, 12};
    try {
        range(forged.encode(), start, end);
        ADD_FAILURE() << "column 12";
    } catch (mu::ParserError& e) {
        EXPECT_EQ(e.GetMsg(), "Property name not recognised.");
    }
    // A value that is no address, label or range gives false and does not throw.
    EXPECT_FALSE(range(5.0, start, end));
    EXPECT_FALSE(range(none, start, end));
}

TEST_F(LookupTest, RangesKeepPatternAndColumn)
{
    // The fields hold large and mostly different values, so a field that is too narrow or spills
    // into its neighbour changes the decoded result.
    const Range r{63, 255, 62, 254, 150, 60};
    const Range back = Range::decode(r.encode());
    EXPECT_EQ(back.firstChannel, 63);
    EXPECT_EQ(back.firstRow, 255);
    EXPECT_EQ(back.lastChannel, 62);
    EXPECT_EQ(back.lastRow, 254);
    EXPECT_EQ(back.pattern, 150);
    EXPECT_EQ(back.column, 60);
    EXPECT_EQ(tag(r.encode()), kRange);
    EXPECT_TRUE(std::isnan(r.encode()));

    // The property reference of a range sets its column, and the pattern byte stays.
    const Range volume = Range::decode(eval("([1:0] to [2:3])\xB7volume"));
    EXPECT_EQ(volume.column, kVolume);
    EXPECT_EQ(volume.pattern, 0);
    eval("([1:0] to [1:1])\xB7volume = 20");
    EXPECT_EQ(cell(0, 1).volume, 20);
    // A negative pitch means empty: the assignment to the volume column leaves the rest of the
    // cell alone.
    EXPECT_TRUE(cell(0, 1).pitch < 0);
}

TEST_F(LookupTest, BranchIsTakenOnce)
{
    EXPECT_FALSE(PelornParser::GetBranch());
    context->jump = Address{0, 4, 0, 16, 0}.encode();
    // Without an argument GetBranch only reports whether a jump is waiting. With one it hands the
    // address over and clears the slot, so the last call finds nothing.
    EXPECT_TRUE(PelornParser::GetBranch());
    EXPECT_TRUE(PelornParser::GetBranch()); // only looked at
    Address jump{};
    ASSERT_TRUE(PelornParser::GetBranch(&jump));
    EXPECT_EQ(jump.row, 16);
    EXPECT_EQ(jump.channel, 4);
    EXPECT_FALSE(PelornParser::GetBranch(&jump));
}

TEST_F(LookupTest, NumberOnADataRowIsTheRowsValue)
{
    // Kind 1 makes this a data track, whose cells are created as data rows. It must be set before
    // the first access creates one.
    pattern->tracks[3].cells.kind = 1;
    Qx::PelornRow& row = pattern->tracks[3].cells[6];
    row.parameter[0] = '1';
    row.parameter[1] = '2';
    eval("[4:6] = 2.5");
    auto* data = static_cast<Qx::PelornRowData*>(&row);
    ASSERT_TRUE(row.type(Qx::ICell::RowData));
    // The number goes into the row's own value field, fraction included, and the parameter
    // characters keep their 12.
    EXPECT_EQ(data->value, 2.5);
    EXPECT_EQ(row.parameterValue(), 0x12);
    // An empty cell of the data track becomes a data row holding the number.
    ASSERT_EQ(pattern->tracks[7].cells.get(6), nullptr);
    pattern->tracks[7].cells.kind = 1;
    eval("[8:6] = -2.5");
    Qx::PelornRow* made = pattern->tracks[7].cells.get(6);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->type(Qx::ICell::RowData));
    EXPECT_EQ(static_cast<Qx::PelornRowData*>(made)->value, -2.5);
    // An ordinary cell takes the number as its parameter.
    eval("[5:6] = 200");
    EXPECT_EQ(cell(4, 6).parameterValue(), 200);
}

TEST_F(LookupTest, InstrumentLabelsAndValidAddresses)
{
    // A value that names no instrument gives 0 and raises no error.
    EXPECT_EQ(PelornParser::GetInstrument(5.0), 0);
    EXPECT_EQ(PelornParser::GetInstrument(eval("\"zz\"")), 0);
    Qx::Position p;
    // 63 is the last valid channel and row, as both count from 0.
    p.channel = 63;
    p.row = 63;
    EXPECT_TRUE(PelornParser::IsValidAddress(p));
    p.row = 64;
    EXPECT_FALSE(PelornParser::IsValidAddress(p));
    p.row = 0;
    p.channel = -1;
    EXPECT_FALSE(PelornParser::IsValidAddress(p));
}

TEST_F(LookupTest, ReadsOfTheCurrentPatternAreRecorded)
{
    const uint32_t before = context->dependencyCount;
    Qx::Position p;
    p.channel = 1;
    p.row = 2;
    PelornParser::GetRowReadOnly(p, pattern, true);
    ASSERT_EQ(context->dependencyCount, before + 1);
    // The recorded cell is packed into one number, with row 2 from bit 24 and channel 1 from bit
    // 8.
    EXPECT_EQ(context->dependencies[before].read[0], 2u << 24 | 1u << 8 | 6u);
    EXPECT_EQ(context->dependencies[before].formula[0] & 0xFFu, 0xFFu);
    // With the flag off, a read of another pattern adds no entry.
    PelornParser::GetRowReadOnly(p, &song->patterns[1], false);
    EXPECT_EQ(context->dependencyCount, before + 1);
    EXPECT_EQ(pattern->tracks.get(1), nullptr); // nothing created by a read
}

TEST_F(LookupTest, RandomSourceRepeatsUnderASeed)
{
    // Queues fixed results for the next draws. unit takes one of them and divides by the largest
    // value, so 2147483647 gives exactly 1.0; the following 0 shows that it took only one.
    Random::next({7, 2147483647, 0});
    EXPECT_EQ(Random::draw(), 7u);
    EXPECT_EQ(Random::unit(), 1.0);
    EXPECT_EQ(Random::draw(), 0u);
    Random::seed(99);
    uint32_t first[8];
    for (uint32_t& d : first)
        d = Random::draw();
    // The same seed must replay the same eight draws in the same order.
    Random::seed(99);
    std::set<uint32_t> seen;
    for (uint32_t d : first) {
        EXPECT_EQ(Random::draw(), d);
        EXPECT_LE(d, Random::kMax);
        seen.insert(d);
    }
    // At least seven of the eight draws must differ, which leaves room for one chance repeat but
    // rules out a constant source.
    EXPECT_GT(seen.size(), 6u);
}

} // namespace
