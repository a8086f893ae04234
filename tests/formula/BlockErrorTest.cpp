// The failures of the block, search and random functions: each text, raised before any cell of
// the block changes.
#include "tests/formula/FormulaFixture.h"

#include <vector>

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;

namespace {

// Provides a small block with known contents and a snapshot of its surroundings, so that a test
// can tell whether a failing call touched anything.
class BlockErrorTest : public QxTest::FormulaTest
{
protected:
    void SetUp() override
    {
        FormulaTest::SetUp();
        for (int channel = 0; channel < 2; ++channel)
            for (int row = 0; row < 4; ++row) {
                // All eight pitches differ (60, 63, 66, 69 beside 61, 64, 67, 70) and instruments
                // and volumes differ from row to row, so moving cells within the block shows up in
                // a comparison.
                cell(channel, row).pitch = int16_t(60 + row * 3 + channel);
                cell(channel, row).instrument.number = uint16_t(row + 1);
                cell(channel, row).volume = uint16_t(10 * row);
            }
        // a: the block as a range; b: a label naming no pattern; c: a cell address.
        context->variables[0] = Range{0, 0, 1, 3}.encode();
        context->variables[1] = Address{0, 0, 0, 0, 250}.encode(kLabelRef);
        context->variables[2] = Address{0, 0, 0, 0, 0}.encode();
    }
    // Copies 4 channels by 8 rows, more than the 2 by 4 block, so that writes just outside it are
    // noticed too. The order is channel by channel, 32 entries in all.
    std::vector<Qx::PelornSubrowData> block()
    {
        std::vector<Qx::PelornSubrowData> out;
        for (int channel = 0; channel < 4; ++channel)
            for (int row = 0; row < 8; ++row) {
                // Looks cells up through get and checks for null at both levels. A cell that does
                // not exist is recorded as default data, so it compares equal to an existing cell
                // with default fields.
                const Qx::PelornTrack* track = pattern->tracks.get(channel);
                const Qx::PelornRow* r = track ? track->cells.get(row) : nullptr;
                out.push_back(r ? static_cast<const Qx::PelornSubrowData&>(*r) : Qx::PelornSubrowData{});
            }
        return out;
    }
    // The fields listed here decide what counts as a change. The loop runs over the length of a
    // and indexes b with it, so b must be at least as long; two results of block() always are.
    static bool same(const std::vector<Qx::PelornSubrowData>& a, const std::vector<Qx::PelornSubrowData>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].pitch != b[i].pitch || a[i].instrument.number != b[i].instrument.number ||
                a[i].volume != b[i].volume || a[i].type != b[i].type ||
                a[i].parameter[0] != b[i].parameter[0])
                return false;
        return true;
    }
};

TEST_F(BlockErrorTest, EveryFailureLeavesTheBlock)
{
    struct Case
    {
        const char* formula;
        const char* message;
        // Set for the rows that run with no pattern in the context. Their arguments are otherwise
        // usable, which leaves the missing pattern as the reason for the error.
        bool withoutPattern = false;
    };
    // The argument count can select the message: copy(5) reports a range, copy(5, c) a copy
    // source. A single number given to dice is its sides, but several numbers are weights, so
    // dice(0) and dice(0, 0) fail differently, and dice(-1, -2, 0) gets the zero total message
    // although its plain sum is -3. A lone cell such as [1:4] is no range for dice. Columns count
    // from 0, so the two channels of a allow 0 and 1 and column(a, 2) is out of range.
    const Case cases[] = {
        {"clear(a)", "Internal Error ('clear').", true},
        {"move(a)", "Internal Error ('move').", true},
        {"copy(a)", "Internal Error ('copy').", true},
        {"mix(a)", "Internal Error ('mix').", true},
        {"swap(a)", "Internal Error ('swap').", true},
        {"shuffle(a)", "Internal Error ('shuffle').", true},
        {"reverse(a)", "Internal Error ('reverse').", true},
        {"retro(a)", "Internal Error ('retro').", true},
        {"flip(a)", "Internal Error ('flip').", true},
        {"rotate(a, 1)", "Internal Error ('rotate').", true},
        {"invert(a, 60)", "Internal Error ('invert').", true},
        {"group(1, a)", "Internal Error ('group').", true},
        {"goto(3)", "Internal Error ('goto').", true},
        {"highest(pitch, a)", "Internal Error ('highest').", true},
        {"lowest(pitch, a)", "Internal Error ('lowest').", true},
        {"find(a, pitch, 60)", "Internal Error ('find').", true},
        {"above(a, pitch, 60)", "Internal Error ('above').", true},
        {"below(a, pitch, 60)", "Internal Error ('below').", true},
        {"column(a)", "Internal Error ('column').", true},
        {"sort(a, pitch)", "Internal Error ('sort').", true},
        {"clear(5)", "Invalid range."},
        {"move(none)", "Invalid range."},
        {"swap(\"x\")", "Invalid range."},
        {"shuffle(pitch)", "Invalid range."},
        {"reverse(1/0)", "Invalid range."},
        {"retro(5)", "Invalid range."},
        {"flip(5)", "Invalid range."},
        {"group(1, 5)", "Invalid range."},
        {"copy(5)", "Invalid range."},
        {"mix(5, pitch)", "Invalid range."},
        {"copy(5, c)", "Invalid copy source."},
        {"mix(5, c)", "Invalid copy source."},
        {"copy(a, b)", "Invalid copy destination."},
        {"mix(a, b, pitch)", "Invalid copy destination."},
        {"copy(a, 5)", "Invalid arguments for copy."},
        {"mix(a, -pitch)", "Invalid arguments for mix."},
        {"copy()", "Wrong number of arguments for copy."},
        {"mix(a, c, c)", "Wrong number of arguments for mix."},
        {"invert()", "Insufficient arguments for inversion (expecting 1 or 2)."},
        {"invert(5, 60)", "Invalid range for inversion."},
        {"invert(a, \"x\")", "Invert centre/pivot not a number."},
        {"invert(a, 1/0)", "Invert centre/pivot not a number."},
        {"rotate(a)", "Invalid arguments for rotation (expecting 2)."},
        {"rotate(a, 1, 2)", "Invalid arguments for rotation (expecting 2)."},
        {"rotate(a, 1, -pitch)", "Invalid arguments for rotation (expecting 2)."},
        {"rotate(5, 1)", "Invalid range for rotation."},
        {"group(none, a)", "Invalid group index."},
        {"group(0/0, a)", "Invalid group index."},
        {"group(9, a)", "Group not found."},
        {"highest(a, a)", "Property name not recognised."},
        {"lowest(5, a)", "Property name not recognised."},
        {"highest(-pitch, a)", "Property name not recognised."},
        {"find(a, 1, 60)", "Property name not recognised."},
        {"above(a, -pitch, 60)", "Property name not recognised."},
        {"below(a, \"x\", 60)", "Property name not recognised."},
        {"sort(a, 5)", "Property name not recognised."},
        {"highest(pitch, 5)", "Invalid range."},
        {"find(5, pitch, 60)", "Invalid range."},
        {"column(5)", "Invalid range."},
        {"sort(5, pitch)", "Invalid range."},
        {"column()", "Insufficient arguments for column(range, [column], [member])."},
        {"column(a, 0/0)", "Invalid column."},
        {"column(a, 2)", "Column out of range."},
        {"column(a, -1)", "Column out of range."},
        {"column(a, 1, 9)", "Invalid member."},
        {"column(a, 1, -1)", "Invalid member."},
        {"sort(a, row)", "Property not supported."},
        {"sort(a, formula)", "Property not supported."},
        {"dice(0)", "Invalid arguments for dice() - expected sides, range, or weights."},
        {"dice(-3)", "Invalid arguments for dice() - expected sides, range, or weights."},
        {"dice(0/0)", "Invalid arguments for dice() - expected sides, range, or weights."},
        {"dice(1/0)", "Invalid arguments for dice() - expected sides, range, or weights."},
        {"dice(\"x\")", "Invalid arguments for dice() - expected sides, range, or weights."},
        {"dice([1:4])", "Invalid arguments for dice() - expected sides, range, or weights."},
        {"dice(5, pitch)", "Invalid range - must contain values."},
        {"dice([1:3] to [1:0])", "Invalid range - must contain values."},
        {"dice(1, \"x\")", "Invalid dice weights - must be numeric."},
        {"dice(1, 0/0)", "Invalid dice weights - must be numeric."},
        {"dice(0, 0)", "Invalid dice weights - cannot total zero."},
        {"dice(-1, -2, 0)", "Invalid dice weights - cannot total zero."},
    };
    // Taken once, before the first case, so each later comparison is against the original block
    // and not against the state the previous case left.
    const auto before = block();
    for (const Case& c : cases) {
        // Only the context loses its pattern. The fixture keeps its own pointer, which block()
        // reads through, and the context gets it back before the next case.
        context->pattern = c.withoutPattern ? nullptr : pattern;
        EXPECT_EQ(errorOf(c.formula), c.message) << c.formula;
        context->pattern = pattern;
        // Stops at the first difference, since a changed block would make the remaining cases fail
        // as well and hide which formula did it.
        ASSERT_TRUE(same(block(), before)) << c.formula << " changed the block";
    }
    // A goto that failed must not leave a branch pending.
    EXPECT_FALSE(PelornParser::GetBranch());
}

TEST_F(BlockErrorTest, FullDependencyTableAndForgedRanges)
{
    // Starts with the count at its limit. The call must still do its work, and the count must not
    // go past the limit.
    context->dependencyCount = Context::kDependencies;
    eval("reverse(a)");
    EXPECT_EQ(context->dependencyCount, uint32_t(Context::kDependencies));
    // Reversing turns instruments 1, 2, 3, 4 into 4, 3, 2, 1, so row 0 now holds 4.
    EXPECT_EQ(cell(0, 0).instrument.number, 4);
    context->dependencyCount = 0;
    // With room in the table the same call records exactly one dependency for its one range. It
    // also reverses the block a second time, which puts the rows back in their first order.
    eval("reverse(a)");
    EXPECT_EQ(context->dependencyCount, 1u);
    EXPECT_TRUE(context->recording);

    // Forged values: any bits of a range decode to cells of the pattern, addresses past 64
    // channels or 200 patterns name no block.
    context->variables[3] = fromBits(0x7FFBFFFFFFFFFF07ull);
    // An empty text from errorOf means that the formula ran without an error.
    EXPECT_EQ(errorOf("reverse(d)"), "");
    context->variables[3] = Address{0, 200, 0, 0, 0}.encode();
    EXPECT_EQ(errorOf("reverse(d)"), "Invalid range.");
    // Without a current cell the block at it lies nowhere: nothing is written.
    const auto before = block();
    // These one-argument forms work on the block at the current cell, so a channel of -1 leaves
    // them without a target. They are expected to finish quietly, not to raise an error.
    context->cell.channel = -1;
    for (const char* f : {"move(a)", "swap(a)", "copy(a)", "mix(a)"})
        EXPECT_EQ(errorOf(f), "") << f;
    EXPECT_TRUE(same(block(), before));
    // Gives the context a current cell again before the last two calls.
    setCell(0, 0);
    // The same value is accepted as a destination by copy but is no range for shuffle, so an
    // address is judged by the role it plays in the call.
    context->variables[3] = Address{0, 0, 0, 0, 255}.encode();
    EXPECT_EQ(errorOf("copy(a, d)"), "");
    EXPECT_EQ(errorOf("shuffle(d)"), "Invalid range.");
}

} // namespace
