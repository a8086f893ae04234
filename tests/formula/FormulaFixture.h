#pragma once
// A shared global state and song for the formula tests, and a parser bound to pattern 0.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Global.h"
#include "formula/PelornErrors.h"
#include "formula/PelornParser.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace QxTest {

Qx::Global& formulaGlobal();
Qx::PelornModule& formulaSong();

inline uint64_t bitsOf(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

class FormulaTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Prepares and evaluates; errors are thrown to the caller.
    double eval(const std::string& text);
    // The message of the error the text raises, or "" when it raises none. A failure raised
    // while the text runs is also raised with a status open, as on the render thread: there it
    // must come back as that status with the same message and nothing thrown.
    std::string errorOf(const std::string& text);
    // The same run once, throwing only: for the checks of what a call did before it failed.
    std::string thrownBy(const std::string& text);
    void expectSameFailureAsStatus(const std::string& text, const std::string& message);
    // The cell (channel, row, subrow) of pattern 0, created when missing.
    Qx::PelornSubrow& cell(int channel, int row, int subrow = 0);
    void setCell(int channel, int row, int subrow = 0);
    // The pitch fields of one channel from row first to row last.
    std::vector<int> pitchesDown(int channel, int first, int last);
    std::string newestLog(int k = 0) const { return global->log.getNewest(k); }

    Qx::Global* global = nullptr;
    Qx::PelornModule* song = nullptr;
    Qx::PelornPattern* pattern = nullptr;
    std::unique_ptr<Qx::Formula::PelornParser> parser;
    Qx::Formula::Context* context = nullptr;
};

// Cell formulas as the render thread runs them: the parser reports into the shared error list
// and profile.
class RealTimeFormulaTest : public FormulaTest
{
protected:
    void SetUp() override
    {
        FormulaTest::SetUp();
        context->profile = global->parserProfile;
        parser->errors = &global->errors;
    }
    // Runs the code formula at cell (40, 0), outside the blocks under test, once, then n more
    // times counting allocations; `between` runs before each counted run (what a render block
    // resets or drains).
    template <class Between> void runCounted(const std::string& text, int n, Between between);
};

} // namespace QxTest

#include "tests/support/AllocCounter.h"

template <class Between>
void QxTest::RealTimeFormulaTest::runCounted(const std::string& text, int n, Between between)
{
    Qx::PelornSubrow& host = cell(40, 0);
    host.formula.clear();
    host.formula.insert(9, text.c_str());
    host.formula.update();
    const Qx::Position at{40, 9, 0, 0, 0};
    parser->ApplyFormula(host, song, pattern, at, true);
    ASSERT_EQ(global->errors.size(), 0u) << text << global->log.getNewest(0);
    NoAllocScope scope(text.c_str());
    for (int i = 0; i < n; ++i) {
        between();
        parser->ApplyFormula(host, song, pattern, at, true);
    }
}
