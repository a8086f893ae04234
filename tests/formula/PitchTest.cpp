// Pitch constraint and transposition of a block in one channel.
#include "formula/Random.h"
#include "tests/formula/FormulaFixture.h"

#include <vector>

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;

namespace {

using Pitches = std::vector<int>;

// Channels count from 0 in these helpers and from 1 in formula text, so write(0, ...) fills what a
// formula calls [1:...].
class PitchTest : public QxTest::FormulaTest
{
protected:
    // Channel 1 (formula track 1) from row 0; -1 leaves the row empty.
    void write(int channel, const Pitches& pitches)
    {
        for (size_t row = 0; row < pitches.size(); ++row)
            if (pitches[row] != -1) cell(channel, int(row)).pitch = int16_t(pitches[row]);
    }
    Pitches read(int channel, int rows)
    {
        Pitches out;
        for (int row = 0; row < rows; ++row)
            out.push_back(cell(channel, row).pitch);
        return out;
    }
};

// Each row writes a block, evaluates one formula and compares the pitches left behind. The
// formula's value must be the block's range.
TEST_F(PitchTest, RewritesTheBlock)
{
    struct Case
    {
        const char* formula;
        Pitches before;    // channel 0
        Pitches reference; // channel 5 (formula track 6)
        Pitches after;
        // Random values queued for the formula, empty where the result does not depend on chance.
        std::vector<uint32_t> draws;
    };
    // With C major, constrain takes 61 to 60 and 119 to 115, as 120 lies above the highest pitch.
    // 62 is equally far from 60 and 64 and goes up. A 127 is kept, even where an empty reference
    // clears the other pitches. For alter the tie is drawn: 1 gives 64, 0 or 2 gives 60. It uses
    // the pitches as given, not other octaves, so 100 goes to 110 and not to 98. The second
    // argument of transpose is where 60 lands: 48 means minus 12, so 5 falls below zero and
    // becomes empty, while 110 plus 12 would be too high and stays.
    const Case cases[] = {
        {"constrain([1:0] to [1:3], chord2(60, \"M\"))", {61, 119, 64, 62}, {}, {60, 115, 64, 64}, {}},
        {"constrain([1:0] to [1:3], [6:0] to [6:1])", {62, 61, -1, 66}, {60, 64}, {64, 60, -1, 64}, {}},
        {"constrain([1:0] to [1:3], chord2(67, \"M\"))", {62, 60, 71, 0}, {}, {62, 59, 71, 2}, {}},
        {"constrain([1:0] to [1:3], [6:0] to [6:3])", {62, 60, 127, 5}, {}, {-1, -1, 127, -1}, {}},
        {"constrain([1:0] to [1:3], 5, 1)", {62, 60, 127, 5}, {}, {-1, -1, 127, -1}, {}},
        {"constrain([1:0] to [1:3], chord(\"M\"))", {1, 61, 3, 10}, {}, {0, 60, 4, 12}, {}},
        {"fix([1:0] to [1:3], [6:0])", {13, 14, 23, 0}, {11}, {11, 11, 23, 11}, {}},
        {"fix([1:0] to [1:3], chord2(60, \"M\"))", {61, 71, 119, 5}, {}, {60, 72, 115, 4}, {}},
        {"fix([1:0] to [1:3], chord(\"M\"))", {61, 62, 63, 5}, {}, {61, 62, 63, 5}, {}},
        {"alter([1:0] to [1:3], chord(\"M\"))", {61, 62, 63, 5}, {}, {61, 62, 63, 5}, {}},
        {"alter([1:0] to [1:3], 5)", {61, 62, 63, 5}, {}, {61, 62, 63, 5}, {}},
        {"alter([1:0], [6:0] to [6:2])", {62}, {60, 64, 67}, {64}, {1}},
        {"alter([1:0], [6:0] to [6:2])", {62}, {60, 64, 67}, {60}, {2}},
        {"alter([1:0] to [1:1], [6:0] to [6:2])", {62, 62}, {60, 64, 67}, {64, 60}, {1, 0}},
        {"alter([1:0] to [1:2], chord2(110, \"M\"))", {119, 100, 111}, {}, {117, 110, 110}, {}},
        {"transpose([1:0] to [1:2], 48)", {60, 50, 5}, {}, {48, 38, -1}, {}},
        {"transpose([1:0] to [1:2], 72)", {60, 110, -1}, {}, {72, 110, -1}, {}},
        {"transpose([1:0] to [1:2], 1e300)", {60, 110, -1}, {}, {60, 110, -1}, {}},
        {"transpose([1:0] to [1:2], 0/0)", {60, 110, -1}, {}, {60, 110, -1}, {}},
    };
    for (const Case& c : cases) {
        // The framework runs SetUp once per test, so it is called again to start each row from a
        // fresh pattern.
        SetUp();
        write(0, c.before);
        write(5, c.reference);
        // Row 2 gets a volume to show that rewriting pitches leaves the other fields alone.
        cell(0, 2).volume = 17;
        // Starts from an empty queue, so draws that an earlier row left unused cannot reach this
        // one.
        Random::next(std::initializer_list<uint32_t>{});
        // The braces need a fixed number of values, so each length has its own line. A row with
        // three draws would need another one, or its draws would not be queued.
        if (c.draws.size() == 1) Random::next({c.draws[0]});
        if (c.draws.size() == 2) Random::next({c.draws[0], c.draws[1]});
        const double result = eval(c.formula);
        EXPECT_EQ(read(0, int(c.after.size())), c.after) << c.formula;
        EXPECT_EQ(cell(0, 2).volume, 17) << c.formula;
        EXPECT_EQ(tag(result), kRange) << c.formula;
        // The range is packed into the double that eval returns; the tag is checked first because
        // decode only makes sense for that kind.
        const Range got = Range::decode(result);
        EXPECT_EQ(got.firstChannel, 0);
        EXPECT_EQ(got.firstRow, 0);
        EXPECT_EQ(got.lastRow, int(c.before.size()) > 1 ? int(c.after.size()) - 1 : 0) << c.formula;
    }
    // The fine offset goes with a rewrite.
    SetUp();
    // The pitch sits in the low byte and the fine offset of 25 above it. The expected plain 60
    // shows that both were replaced.
    cell(0, 0).pitch = int16_t(61 | 25 << 8);
    eval("constrain([1:0], chord2(60, \"M\"))");
    EXPECT_EQ(cell(0, 0).pitch, 60);
}

// Arguments are checked before the block is touched, so after a failure the cell still holds 61.
TEST_F(PitchTest, ErrorsComeBeforeAnyWrite)
{
    const std::pair<const char*, const char*> cases[] = {
        {"constrain([1:0] to [1:3])", "Constrain requires 2 or 3 arguments."},
        {"constrain([1:0] to [1:3], 1, 2, 3)", "Constrain requires 2 or 3 arguments."},
        {"constrain(5, chord(\"M\"))", "Invalid range."},
        {"fix(\"x\", chord(\"M\"))", "Invalid range."},
        {"alter(none, [1:0])", "Invalid range."},
        {"transpose([1:0] to [1:3])", "Insufficient arguments for transpose."},
        {"transpose([1:0] to [1:3], 1, 2, 3)", "Too many arguments for transpose."},
        {"transpose(7, 48)", "Invalid range."},
    };
    for (const auto& [text, message] : cases) {
        SetUp();
        cell(0, 0).pitch = 61;
        EXPECT_EQ(errorOf(text), message) << text;
        EXPECT_EQ(cell(0, 0).pitch, 61) << text;
    }
    context->pattern = nullptr;
    // 5 is not a range either, so this message shows that the missing pattern is noticed before
    // the arguments are checked.
    EXPECT_EQ(errorOf("transpose(5, 48)"), "Internal Error ('transpose').");
}

// The recorded entry pairs the block that was read with an equally large block at the formula's
// own cell.
TEST_F(PitchTest, TransposeRecordsTheBlockItRewrote)
{
    cell(2, 4).pitch = 60;
    setCell(0, 10);
    // Serves as the old count and as the index of the entry that eval adds.
    const uint32_t before = context->dependencyCount;
    eval("transpose([3:4] to [4:6], 62)");
    EXPECT_EQ(cell(2, 4).pitch, 62);
    ASSERT_EQ(context->dependencyCount, before + 1);
    const Context::Dependency& d = context->dependencies[before];
    // A row goes in the top byte and a channel from bit 8, both counted from 0: [3:4] is row 4,
    // channel 2.
    EXPECT_EQ(d.read[0], 4u << 24 | 2u << 8);
    EXPECT_EQ(d.read[1], 6u << 24 | 3u << 8);
    EXPECT_EQ(d.formula[0], 10u << 24 | 0u << 8);
    // The far corner is the formula's cell plus the block's extent: row 10 + (6 - 4) = 12, channel
    // 0 + (4 - 3) = 1.
    EXPECT_EQ(d.formula[1], 12u << 24 | 1u << 8);
}

} // namespace
