/*
 * Checks the formula parser's built-in functions, number literals, numeric differentiation and
 * version text. Expressions with a plain numeric result go through Value, which builds a new
 * parser per call, so no state passes from one case to the next. The static helpers UnaryMinus,
 * Abs and IsVal are called directly where exact bits or output arguments matter.
 */
#include "tests/formula/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using namespace mu;

namespace {

double Value(const std::string& expression)
{
    Parser p;
    return QxTest::ValueOf(p, expression);
}

TEST(BuiltIns, Functions)
{
    // The rint rows fix halves to round upward, as floor(x + 0.5) would: 2.5 gives 3, but -2.5
    // gives -2. The C library's rint would give 2 for the first in its default mode.
    const std::pair<const char*, double> cases[] = {
        {"log(100)", 2},
        {"log10(100)", 2},
        {"ln(_e)", 1},
        {"log2(8)", 3},
        {"exp(0)", 1},
        {"sqrt(16)", 4},
        {"rint(2.5)", 3},
        {"rint(-2.5)", -2},
        {"rint(0.49)", 0},
        {"sign(-3)", -1},
        {"sign(0)", 0},
        {"sign(4)", 1},
        {"sign(nan)", 0},
        {"abs(-3)", 3},
        {"avg(1,2,3,4)", 2.5},
        {"sum(1,2,3)", 6},
        {"min(5)", 5},
        {"max(5)", 5},
        {"min(3,-1,2)", -1},
        {"max(3,-1,2)", 3},
        {"atan2(1, 0)", std::atan2(1.0, 0.0)},
        {"atan2(-1, -1)", std::atan2(-1.0, -1.0)},
        {"sin(_pi/2)", 1},
        {"cos(0)", 1},
        {"tan(0)", 0},
        {"asin(1)", std::asin(1.0)},
        {"acos(0)", std::acos(0.0)},
        {"atan(1)", std::atan(1.0)},
        {"sinh(1)", std::sinh(1.0)},
        {"cosh(1)", std::cosh(1.0)},
        {"tanh(1)", std::tanh(1.0)},
        {"asinh(1)", std::log(1 + std::sqrt(2.0))},
        {"acosh(2)", std::log(2 + std::sqrt(3.0))},
        {"atanh(0.5)", 0.5 * std::log(3.0)},
        {"-5", -5},
        {"_pi", 3.141592653589793},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_NEAR(Value(expression), expected, 1e-12) << expression;
}

TEST(BuiltIns, NoDomainChecks)
{
    EXPECT_TRUE(std::isnan(Value("sqrt(-1)")));
    EXPECT_EQ(Value("ln(0)"), -std::numeric_limits<double>::infinity());
}

TEST(BuiltIns, UnaryMinusFlipsTheSignBit)
{
    // Negative zero compares equal to zero, so the sign bit has to show that the minus was
    // applied.
    EXPECT_TRUE(std::signbit(Value("-0")));
    // A quiet NaN carrying payload bits; negation must turn 7FF8 into FFF8 and keep the rest. The
    // bits are compared as integers because a NaN is unequal even to itself.
    const double boxed = std::bit_cast<double>(0x7FF800000000050Full);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Parser::UnaryMinus(boxed)), 0xFFF800000000050Full);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Parser::Abs(Parser::UnaryMinus(boxed))), 0x7FF800000000050Full);
}

TEST(BuiltIns, NumberLiterals)
{
    const std::pair<const char*, double> cases[] = {
        {"1e3", 1000}, {"3.", 3}, {".5", 0.5}, {"0x10", 16}, {"0X1p4", 16}, {"2.5E-1", 0.25},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(Value(expression), expected) << expression;
    EXPECT_EQ(Value("inf"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Value("-INFINITY"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(Value("nan")));
}

TEST(BuiltIns, IsValContract)
{
    // Starting at 5 shows that the match length is added to the position: 12.5 is four characters,
    // so 5 becomes 9.
    int pos = 5;
    double value = -1;
    EXPECT_EQ(Parser::IsVal("12.5+1", &pos, &value), 1);
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(value, 12.5);
    EXPECT_EQ(Parser::IsVal("x1", &pos, &value), 0);
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(value, 12.5);
}

TEST(BuiltIns, Diff)
{
    Parser p;
    double x = 3;
    p.DefineVar("x", &x);
    p.SetExpr("x*x");
    EXPECT_NEAR(p.Diff(&x, 3, 0), 6.0, 1e-6);
    EXPECT_EQ(x, 3.0);
    // A step derived from the position alone would be zero here.
    EXPECT_NEAR(p.Diff(&x, 0, 0), 0.0, 1e-6);
    EXPECT_NEAR(p.Diff(&x, -2, 1e-3), -4.0, 1e-9);

    // A failing evaluation leaves the variable as it was.
    p.SetExpr("x*");
    // x differs from the position 3, so a value left behind by Diff would show.
    x = 1.25;
    EXPECT_THROW(p.Diff(&x, 3, 0), ParserError);
    EXPECT_EQ(x, 1.25);
}

TEST(BuiltIns, VersionText)
{
    Parser p;
    const std::string brief = p.GetVersion();
    EXPECT_EQ(brief.find_first_not_of("0123456789."), std::string::npos);
    const std::string full = p.GetVersion(VERSION_FULL);
    EXPECT_EQ(full.rfind(brief + " (", 0), 0u);
    EXPECT_NE(full.find("; 64BIT; RELEASE; ASCII)"), std::string::npos);
}

} // namespace
