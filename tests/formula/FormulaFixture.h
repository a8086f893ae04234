#pragma once
// A shared global state and song for the formula tests, and a parser bound to pattern 0.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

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
    // The message of the error the text raises, or "" when it raises none.
    std::string errorOf(const std::string& text);
    // The cell (channel, row, subrow) of pattern 0, created when missing.
    Qx::PelornSubrow& cell(int channel, int row, int subrow = 0);
    void setCell(int channel, int row, int subrow = 0);
    std::string newestLog(int k = 0) const { return global->log.getNewest(k); }

    Qx::Global* global = nullptr;
    Qx::PelornModule* song = nullptr;
    Qx::PelornPattern* pattern = nullptr;
    std::unique_ptr<Qx::Formula::PelornParser> parser;
    Qx::Formula::Context* context = nullptr;
};

} // namespace QxTest
