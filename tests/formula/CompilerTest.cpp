/*
 * Checks how expressions are compiled: precedence, conditionals, assignment, error codes with
 * their positions, and when compiled code is kept or thrown away. The fixture binds a, b and c by
 * address, so an assignment inside an expression changes its members. Text set with SetExpr is
 * compiled by Eval or directly by CreateRPN, and IsCompiled tells whether a usable result is at
 * hand.
 */
#include "tests/formula/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace mu;
using QxTest::ErrorOf;
using QxTest::InspectableParser;

namespace {

// StrNum records its arguments here because a plain function pointer has no object to store them
// in.
double Seen = 0;
std::string SeenText;
double StrNum(const char* s, double v)
{
    SeenText = s;
    Seen = v;
    return v;
}
// The weights make argument order visible: f3(1,2,3) is 123, and a swapped pair would give another
// number.
double Add3(double x, double y, double z)
{
    return x * 100 + y * 10 + z;
}

class Compiler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parser.DefineVar("a", &a);
        parser.DefineVar("b", &b);
        parser.DefineVar("c", &c);
        parser.DefineFun("strnum", StrNum);
        parser.DefineFun("f3", Add3);
    }
    double Value(const std::string& expression) { return QxTest::ValueOf(parser, expression); }

    InspectableParser parser;
    double a = 2, b = 3, c = 1;
};

TEST_F(Compiler, PrecedenceAndAssociativity)
{
    // Power groups from the right, 2^(3^2) = 512, where grouping from the left gives 64; minus and
    // division group from the left. Unary minus binds weaker than power, so -2^2 is -4. Comparison
    // comes before equality: 1 < 2 == 1 is (1 < 2) == 1.
    const std::pair<const char*, double> cases[] = {
        {"2^3^2", 512},
        {"8-4-2", 2},
        {"16/4/2", 2},
        {"1+2*3", 7},
        {"(1+2)*3", 9},
        {"-2^2", -4},
        {"2*-a", -4},
        {"1<2 && 2<3", 1},
        {"1 || 0 && 0", 1},
        {"a+b*c-a/b", 13 / 3.0},
        {"1 < 2 == 1", 1},
        {"-(a+b)", -5},
        {"f3(1,2,3)", 123},
        {"a^b^c", 8},
        {"1 ? 2 : 0 ? 3 : 4", 2},
        {"0 ? 2 : 0 ? 3 : 4", 4},
        {"max(0 ? 1 : 5, 2, 3)", 5},
        {"a ? max(1, 7) : 3", 7},
        {"(a ? b : c) * 2", 6},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_DOUBLE_EQ(Value(expression), expected) << expression;
}

TEST_F(Compiler, MultipleResults)
{
    parser.SetExpr("1, 2, 3");
    EXPECT_EQ(parser.Eval(), 3.0);
    EXPECT_EQ(parser.GetNumResults(), 3);
}

TEST_F(Compiler, Assignment)
{
    // The results run from left to right: a becomes 12 before a + 1 is read, which gives 13.
    parser.SetExpr("a = b * 4, a + 1");
    EXPECT_EQ(parser.Eval(), 13.0);
    EXPECT_EQ(a, 12.0);
    auto e = ErrorOf(parser, "a*b = 1");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_OPERATOR);
    EXPECT_EQ(e->GetToken(), "=");
    EXPECT_EQ(e->GetPos(), -1);
}

struct CompileErrorCase
{
    const char* expression;
    EErrorCodes code;
    // Character position in the text, or -1 if the error has none. The case a : b reports 3, just
    // past the colon, while sum() reports 4, the index of the closing parenthesis.
    int pos;
};

TEST_F(Compiler, CompileErrors)
{
    const CompileErrorCase cases[] = {
        {"c ? a", ERR_MISSING_ELSE, -1},
        {"a : b", ERR_MISPLACED_COLON, 3},
        {"(1, 2)", ERR_ARGUMENTS_WITHOUT_FUNCTION, 6},
        {"sum()", ERR_TOO_FEW_PARAMETERS, 4},
        {"sin()", ERR_TOO_FEW_PARAMETERS, 4},
        {"sin(1, 2)", ERR_TOO_MANY_PARAMETERS, 8},
        {"\"abc\"", ERR_STRING_RESULT, -1},
        {"   ", ERR_EMPTY_EXPRESSION, -1},
        {"", ERR_EMPTY_EXPRESSION, -1},
        {"strnum(1)", ERR_TOO_FEW_PARAMETERS, 8},
        {"strnum(1, 2)", ERR_STRING_EXPECTED, 12},
        {"sin(\"a\")", ERR_NUMBER_EXPECTED, 8},
        {"\"a\" < 1", ERR_NO_OVERLOAD, 8},
        {"1, 2)", ERR_UNEXPECTED_PARENTHESIS, 4},
        // Branches of different sizes would unbalance the evaluation stack.
        {"max(0 ? 1, 2, 3 : 4)", ERR_UNEXPECTED_ARGSEP, 10},
        {"0 ? 1, 2 : 3", ERR_UNEXPECTED_ARGSEP, 6},
        // A string pushes nothing at run time: as a branch it would leave the paths unequal.
        {"c ? a : \"b\"", ERR_NO_OVERLOAD, 12},
        {"(c ? 2 : \"b\") + (c ? 2 : \"b\")", ERR_NO_OVERLOAD, 13},
        {"\"a\", 1", ERR_STRING_RESULT, -1},
        // An operand missing in front of "?" or after ":" would borrow a value of another result.
        {"1, ? 2 : 3", ERR_UNEXPECTED_CONDITIONAL, 3},
        {"5, c ? 1 : , 2", ERR_UNEXPECTED_ARGSEP, 12},
        // A prefix operator with nothing behind it.
        {"5, -", ERR_UNEXPECTED_END, 5},
        {"5, -, 3", ERR_UNEXPECTED_ARGSEP, 5},
        {"5, - ? 1 : 2", ERR_UNEXPECTED_CONDITIONAL, 5},
    };
    for (const CompileErrorCase& ce : cases) {
        auto e = ErrorOf(parser, ce.expression);
        ASSERT_TRUE(e) << ce.expression;
        EXPECT_EQ(e->GetCode(), ce.code) << ce.expression << ": " << e->GetMsg();
        EXPECT_EQ(e->GetPos(), ce.pos) << ce.expression;
    }
}

TEST_F(Compiler, EmptyReaderTextIsUnexpectedEnd)
{
    // No text was ever set, which is a different error from setting an empty one.
    InspectableParser fresh;
    try {
        fresh.Eval();
        FAIL() << "no error";
    } catch (const ParserError& e) {
        EXPECT_EQ(e.GetCode(), ERR_UNEXPECTED_END);
        EXPECT_EQ(e.GetPos(), 0);
    }
}

TEST_F(Compiler, StringFunctionRunsAtCompileTimeWithPresentValues)
{
    parser.SetExpr("strnum(\"txt\", a)");
    // Cleared before CreateRPN, so the 2 must come from a call made while compiling; Eval is not
    // used here.
    Seen = 0;
    parser.CreateRPN();
    EXPECT_EQ(SeenText, "txt");
    EXPECT_EQ(Seen, 2.0);
}

TEST_F(Compiler, PositionMap)
{
    parser.SetExpr("1+2");
    parser.Eval();
    const std::map<int, int> expected{{1, 1}, {2, 1}, {3, 2}, {4, 1}};
    EXPECT_EQ(parser.GetPositionMap(), expected);

    // A second expression leaves only its own positions.
    parser.SetExpr("a");
    parser.Eval();
    // The whole map is compared, so a leftover entry 3 or 4 would fail.
    const std::map<int, int> second{{1, 1}, {2, 1}};
    EXPECT_EQ(parser.GetPositionMap(), second);
}

TEST_F(Compiler, FailedCompileIsRepeatedOnNextEval)
{
    parser.SetExpr("1 + (2");
    // The second round shows that the error is not a one-time report: with IsCompiled still false,
    // Eval has to parse the text again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            parser.Eval();
            FAIL() << "no error";
        } catch (const ParserError& e) {
            EXPECT_EQ(e.GetCode(), ERR_MISSING_PARENTHESIS);
            EXPECT_EQ(e.GetPos(), 7);
        }
        EXPECT_FALSE(parser.IsCompiled());
    }
    parser.SetExpr("1 + (2)");
    EXPECT_EQ(parser.Eval(), 3.0);
    EXPECT_TRUE(parser.IsCompiled());
}

TEST_F(Compiler, DefinitionsForgetTheCompiledForm)
{
    parser.SetExpr("a * 2");
    EXPECT_EQ(parser.Eval(), 4.0);
    EXPECT_TRUE(parser.IsCompiled());
    // Bytecode holds the variable's address, so reusing it after DefineVar would still read the
    // old a and give 4.
    double other = 10;
    parser.DefineVar("a", &other);
    EXPECT_FALSE(parser.IsCompiled());
    EXPECT_EQ(parser.Eval(), 20.0);

    // A new separator changes how the text reads: the old bytecode must not run again.
    parser.SetExpr("max(1,2)");
    EXPECT_EQ(parser.Eval(), 2.0);
    parser.SetArgSep(';');
    EXPECT_FALSE(parser.IsCompiled());
    EXPECT_THROW(parser.Eval(), ParserError);
}

} // namespace
