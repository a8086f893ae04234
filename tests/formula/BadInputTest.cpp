/*
 * Feeds malformed, unusual and very large expressions to the parser and checks that each ends in a
 * value or a ParserError. The broad sweeps ask only for one of those two outcomes, while the
 * targeted tests pin the error code, position or token through ErrorOf, whose result is empty when
 * evaluation succeeds. Several tests keep one parser for all their inputs, so an error must also
 * leave it fit for the next expression.
 */
#include "tests/formula/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace mu;
using QxTest::ErrorOf;

namespace {

// Bad input ends in a value or a ParserError; anything else fails the test (or crashes it).
bool ValueOrParserError(Parser& p, const std::string& expression)
{
    try {
        p.SetExpr(expression);
        p.Eval();
        return true;
    } catch (const ParserError&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST(BadInput, EveryOneCharacterExpression)
{
    Parser p;
    double x = 1;
    p.DefineVar("x", &x);
    for (int c = 0; c < 256; ++c) {
        // Built by length, because a C string holding the zero byte would arrive as an empty
        // expression.
        const std::string expression(1, static_cast<char>(c));
        EXPECT_TRUE(ValueOrParserError(p, expression)) << c;
    }
    // Spot checks of what the table gives.
    EXPECT_EQ(ErrorOf(p, std::string(1, '\0'))->GetCode(), ERR_UNEXPECTED_TOKEN);
    EXPECT_EQ(ErrorOf(p, "(")->GetCode(), ERR_UNEXPECTED_END);
    EXPECT_EQ(ErrorOf(p, "\"")->GetCode(), ERR_UNTERMINATED_STRING);
    EXPECT_EQ(ErrorOf(p, "\xe9")->GetCode(), ERR_UNEXPECTED_TOKEN);
    EXPECT_FALSE(ErrorOf(p, "7"));
    EXPECT_FALSE(ErrorOf(p, "x"));
}

TEST(BadInput, EveryTwoCharacterAsciiExpression)
{
    Parser p;
    double x = 1;
    p.DefineVar("x", &x);
    for (int a = 32; a < 127; ++a)
        for (int b = 32; b < 127; ++b) {
            const std::string expression{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_TRUE(ValueOrParserError(p, expression)) << expression;
        }
}

TEST(BadInput, ZeroByteInTheMiddleIsAnErrorNotTheEnd)
{
    // The length 6 keeps the zero byte and what follows it. Without it the string would end at the
    // zero and 1+2 would evaluate normally.
    auto e = ErrorOf(std::string("1+2\0+3", 6));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_TOKEN);
    EXPECT_EQ(e->GetPos(), 3);
}

TEST(BadInput, BytesAbove127)
{
    const char* cases[] = {"1+\xc3\xa9", "\xff", "x\x80", "sin(\xb7)", "\"\xc3\xa9\" + 1"};
    Parser p;
    double x = 1;
    p.DefineVar("x", &x);
    for (const char* expression : cases) {
        auto e = ErrorOf(p, expression);
        ASSERT_TRUE(e) << expression;
    }
}

TEST(BadInput, UnbalancedQuotes)
{
    // The expected position is that of the opening quote, not the end of the text. In the last two
    // cases each later quote is escaped and so closes nothing.
    const std::pair<const char*, int> cases[] = {
        {"\"", 0}, {"1+\"abc", 2}, {"\"a\\\"", 0}, {"\"\\\"\\\"", 0}};
    for (const auto& [expression, pos] : cases) {
        auto e = ErrorOf(expression);
        ASSERT_TRUE(e) << expression;
        EXPECT_EQ(e->GetCode(), ERR_UNTERMINATED_STRING) << expression;
        EXPECT_EQ(e->GetPos(), pos) << expression;
    }
}

TEST(BadInput, VeryLongExpression)
{
    std::string expression = "1";
    while (expression.size() < 100 * 1024)
        expression += "+1";
    Parser p;
    p.SetExpr(expression);
    // The text grows by two characters from one, stopping at 102401, which holds 102401 / 2 + 1 =
    // 51201 ones.
    EXPECT_EQ(p.Eval(), static_cast<double>(expression.size() / 2 + 1));

    // A long string literal full of escapes.
    std::string literal = "\"";
    for (int i = 0; i < 50000; ++i)
        literal += "\\\"";
    literal += "\"";
    auto e = ErrorOf(literal);
    ASSERT_TRUE(e);
    // The literal is properly closed, so the complaint is about a string as the final result, not
    // about its quotes.
    EXPECT_EQ(e->GetCode(), ERR_STRING_RESULT);

    auto unknown = ErrorOf("1+" + std::string(100 * 1024, 'q'));
    ASSERT_TRUE(unknown);
    // The token is kept to the size of its record.
    EXPECT_EQ(unknown->GetToken(), std::string(ParserError::kTokenSize - 1, 'q'));
}

TEST(BadInput, DeepNesting)
{
    const int depth = 10000;
    Parser p;
    p.SetExpr(std::string(depth, '(') + "2" + std::string(depth, ')'));
    EXPECT_EQ(p.Eval(), 2.0);

    // Each level negates and takes the absolute value again, so 3 comes back unchanged through all
    // 10000 calls.
    std::string calls;
    for (int i = 0; i < depth; ++i)
        calls += "abs(-";
    calls += "3" + std::string(depth, ')');
    p.SetExpr(calls);
    EXPECT_EQ(p.Eval(), 3.0);

    auto e = ErrorOf(std::string(depth, '(') + "2" + std::string(depth - 1, ')'));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_MISSING_PARENTHESIS);
}

} // namespace
