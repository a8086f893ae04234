// The block functions run on the render thread: evaluated again from compiled cell formulas
// over a block whose cells exist, they make no heap allocation.
#include "tests/formula/FormulaFixture.h"

using namespace Qx::Formula;

namespace {

class BlockRealTimeTest : public QxTest::RealTimeFormulaTest
{
protected:
    void SetUp() override
    {
        RealTimeFormulaTest::SetUp();
        fill();
    }
    // The 16 x 64 block: notes, instruments and parameters, every fifth row empty.
    void fill()
    {
        for (int channel = 0; channel < 16; ++channel)
            for (int row = 0; row < 64; ++row) {
                Qx::PelornSubrow& c = cell(channel, row);
                c.pitch = int16_t(40 + (channel * 7 + row * 5) % 50);
                c.instrument.number = uint16_t(1 + row % 4);
                c.parameter[1] = char('0' + row % 10);
                if (row % 5 == 0) c.clearFields(Qx::MASK_ALL);
            }
    }
    // A call with % standing for the 16 x 64 block, over a freshly filled block.
    void runOver(const char* call)
    {
        std::string text = call;
        if (size_t at = text.find('%'); at != std::string::npos) text.replace(at, 1, "([1:0] to [16:63])");
        fill();
        runCounted(text, 1000);
    }
    void runCounted(const std::string& text, int n)
    {
        // As every render block starts.
        RealTimeFormulaTest::runCounted(text, n, [this] { context->stringCount = 0; });
    }
};

TEST_F(BlockRealTimeTest, MovingAndCopyingDoNotAllocate)
{
    for (const char* call : {"clear(%)", "move(%)", "copy(%)", "mix(%)", "swap(%)", "copy(%, [41:0], pitch)",
                             "group(1, %)", "goto(16)"})
        runOver(call);
}

TEST_F(BlockRealTimeTest, RearrangingDoesNotAllocate)
{
    for (const char* call : {"shuffle(%)", "reverse(%)", "retro(%)", "flip(%)", "invert(%, 60)", "invert(%)",
                             "rotate(%, 5)", "rotate(%, 1, pitch)"})
        runOver(call);
}

TEST_F(BlockRealTimeTest, SearchingSortingAndDiceDoNotAllocate)
{
    for (const char* call :
         {"highest(pitch, %)", "lowest(pitch, %)", "find(%, pitch, 62)", "above(%, pitch, 60)",
          "below(%, pitch, 60)", "column(%)", "sort(%, pitch)", "sort(%, -instr)", "dice(%)",
          "dice(%, pitch)", "dice(1, 2, 3)", "dice()", "rnd(1, 6)"})
        runOver(call);
}

TEST_F(BlockRealTimeTest, BlockAssignmentOfAFormulaKeepsItCompiled)
{
    // Compiled by the first run; the thousand after it make nothing.
    runCounted("([1:0] to [1:15]).volume = f(\"y * 4\")", 1000);
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(cell(0, row).volume, row * 4) << row;
}

TEST_F(BlockRealTimeTest, ChordsAndPitchFunctionsDoNotAllocate)
{
    for (const char* call :
         {"[42:0] = {60, M9}", "[42:1] to [43:4] = chord2(62, \"major\")", "jazz(60, 2)",
          "constrain(%, chord2(60, \"m\"))", "fix(%, chord2(62, \"d7\"))", "alter(%, {60, M})",
          "alter(%, [1:0] to [1:5])", "transpose(%, 50)", "arp([1:0] to [2:7], 60, 64, 67, [3:0] to [3:4])",
          "arpOld([1:0] to [2:7], 62, 65)", "fractal([1:0] to [1:7], 3)"})
        runOver(call);
    // The tuning formula compiles once: its thousand runs make nothing.
    runCounted("tuning(\"2^(x/12)\")", 1000);
    runCounted("tuning(0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100)", 1000);
    runCounted("tuning(\"C\", \"D\", \"E\", \"F\", \"G\", \"A\", \"B\")", 1000);
}

} // namespace
