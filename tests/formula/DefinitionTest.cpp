/*
 * Checks how a formula parser stores names and refuses bad ones: functions, operators, variables,
 * constants and strings are defined, then formulas that use them are evaluated. The small
 * callbacks return results that show which one ran and in what order its operands came, and CodeOf
 * turns a thrown ParserError into a code to compare. Other tests change definitions after a
 * formula has compiled, or copy and clear parsers. The last group checks set-up mistakes that end
 * the process.
 */
#include "tests/formula/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace mu;
using QxTest::ErrorOf;

namespace {

double One(double)
{
    return 1;
}
double Two(double)
{
    return 2;
}
double Sub(double a, double b)
{
    return a - b;
}
// Not a real sum, so that a user's "+" can be told from the built-in one: 1 + 2 gives 1002.
double Plus(double a, double b)
{
    return a * 1000 + b;
}
double StrLen(const char* s)
{
    return static_cast<double>(std::string(s).size());
}

EErrorCodes CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ParserError& e) {
        return e.GetCode();
    }
    // Reached when f throws nothing; a missing error then shows up as a wrong code.
    return ERR_UNDEFINED;
}

TEST(Definitions, FunctionAndPostfixOperatorMayNotShareAName)
{
    Parser p;
    p.DefineFun("f", One);
    EXPECT_EQ(CodeOf([&] { p.DefinePostfixOprt("f", One); }), ERR_NAME_CONFLICT);
    p.DefinePostfixOprt("g", One);
    EXPECT_EQ(CodeOf([&] { p.DefineFun("g", One); }), ERR_NAME_CONFLICT);
    EXPECT_EQ(CodeOf([&] { p.DefineInfixOprt("g", One); }), ERR_NAME_CONFLICT);
    try {
        p.DefineFun("g", Two);
    } catch (const ParserError& e) {
        EXPECT_EQ(e.GetToken(), "g");
        // The clash comes from a definition and not from a formula, so there is no position to
        // give.
        EXPECT_EQ(e.GetPos(), -1);
        EXPECT_EQ(e.GetMsg(), "Name conflict");
    }
}

TEST(Definitions, InfixAndBinaryOperatorMayShareAName)
{
    Parser p;
    p.EnableBuiltInOprt(false);
    p.DefineOprt("-", Sub, 5);
    // -7 is Sub(-3, 4), with the sign applied first; applied to the whole difference it would give
    // 1.
    p.SetExpr("-3 - 4");
    EXPECT_EQ(p.Eval(), -7.0);

    Parser q;
    q.DefineOprt("#", Sub, 5);
    q.DefineInfixOprt("#", Two);
    // Two(1) is 2 and Sub(2, 1) is 1. Were the infix "#" applied last, the result would be 2.
    q.SetExpr("#1 # 1");
    EXPECT_EQ(q.Eval(), 1.0);
}

TEST(Definitions, BuiltInConflictUntilBuiltInsAreOff)
{
    Parser p;
    try {
        p.DefineOprt("+", Plus);
        FAIL() << "no error";
    } catch (const ParserError& e) {
        EXPECT_EQ(e.GetCode(), ERR_BUILTIN_CONFLICT);
        EXPECT_EQ(e.GetToken(), "+");
        EXPECT_EQ(e.GetMsg(), "user defined binary operator \"+\" conflicts with a built in operator.");
    }
    p.EnableBuiltInOprt(false);
    EXPECT_FALSE(p.HasBuiltInOprt());
    p.DefineOprt("+", Plus, 5);
    p.SetExpr("1 + 2");
    EXPECT_EQ(p.Eval(), 1002.0);
}

TEST(Definitions, VariablesAndConstants)
{
    Parser p;
    double v = 4;
    p.DefineConst("k", 2);
    EXPECT_EQ(CodeOf([&] { p.DefineVar("k", &v); }), ERR_NAME_CONFLICT);
    EXPECT_EQ(CodeOf([&] { p.DefineVar("w", nullptr); }), ERR_INVALID_VARIABLE_ADDRESS);
    p.DefineVar("w", &v);
    // The reverse order is accepted: a constant may take the name of an existing variable, and 9 +
    // 2 = 11 shows that it wins over the 4 in v.
    p.DefineConst("w", 9);
    p.SetExpr("w + k");
    EXPECT_EQ(p.Eval(), 11.0) << "the constant is found first";

    p.RemoveVar("nothing");
    EXPECT_TRUE(p.IsCompiled()) << "removing an unknown name changes nothing";
    p.RemoveVar("w");
    EXPECT_EQ(p.GetVar().count("w"), 0u);
}

TEST(Definitions, InvalidNames)
{
    Parser p;
    double v = 0;
    // A name can suit one kind of definition and not another: a single letter will do for a
    // function but not for an infix operator.
    const std::pair<std::function<void()>, EErrorCodes> cases[] = {
        {[&] { p.DefineFun("2x", One); }, ERR_INVALID_NAME},
        {[&] { p.DefineFun("", One); }, ERR_INVALID_NAME},
        {[&] { p.DefineFun("a-b", One); }, ERR_INVALID_NAME},
        {[&] { p.DefineConst("2x", 1); }, ERR_INVALID_NAME},
        {[&] { p.DefineVar("x y", &v); }, ERR_INVALID_NAME},
        {[&] { p.DefineStrConst("9s", "t"); }, ERR_INVALID_NAME},
        {[&] { p.DefineOprt("@", Sub); }, ERR_INVALID_NAME},
        {[&] { p.DefineInfixOprt("2x", One); }, ERR_INVALID_INFIXOPRT_NAME},
        {[&] { p.DefineInfixOprt("a", One); }, ERR_INVALID_INFIXOPRT_NAME},
        {[&] { p.DefinePostfixOprt("", One); }, ERR_INVALID_POSTFIXOPRT_NAME},
        {[&] { p.DefinePostfixOprt("1m", One); }, ERR_INVALID_POSTFIXOPRT_NAME},
        {[&] { p.DefineFun("nul", static_cast<fun_type1>(nullptr)); }, ERR_INVALID_CALLBACK},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CodeOf(cases[i].first), cases[i].second) << "case " << i;
    EXPECT_EQ(p.GetFunDef().count("2x"), 0u) << "nothing is stored when refused";
}

TEST(Definitions, RedefiningAFunctionReplacesIt)
{
    Parser p;
    p.DefineFun("f", One);
    p.SetExpr("f(0)");
    EXPECT_EQ(p.Eval(), 1.0);
    // No SetExpr follows, so the second result also shows that the formula compiled with One is
    // not reused.
    p.DefineFun("f", Two);
    EXPECT_EQ(p.Eval(), 2.0);
}

TEST(Definitions, StringConstants)
{
    Parser p;
    p.DefineFun("len", StrLen);
    p.DefineStrConst("s1", "abc");
    EXPECT_EQ(CodeOf([&] { p.DefineStrConst("s1", "again"); }), ERR_NAME_CONFLICT);
    p.DefineStrConst("s2", "de");
    // 3 * 10 + 2 is 32; the factor keeps the two lengths apart, so swapped strings would give 23.
    p.SetExpr("len(s1) * 10 + len(s2)");
    EXPECT_EQ(p.Eval(), 32.0);
}

TEST(Definitions, UsedVariables)
{
    Parser p;
    double a = 1;
    p.DefineVar("a", &a);
    p.SetExpr("a*b+c");
    // The undefined b and c are listed with null addresses instead of raising an error.
    const varmap_type used = p.GetUsedVar();
    ASSERT_EQ(used.size(), 3u);
    EXPECT_EQ(used.at("a"), &a);
    EXPECT_EQ(used.at("b"), nullptr);
    EXPECT_EQ(used.at("c"), nullptr);
    EXPECT_FALSE(p.IsCompiled());

    // Ready to compile normally: the undefined names are errors again.
    auto e = ErrorOf(p, "a*b+c");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_TOKEN);
    EXPECT_EQ(e->GetToken(), "b");
    double b = 2, c = 3;
    p.DefineVar("b", &b);
    p.DefineVar("c", &c);
    p.SetExpr("a*b+c");
    EXPECT_EQ(p.Eval(), 5.0);

    p.SetExpr("a*(");
    EXPECT_THROW(p.GetUsedVar(), ParserError);
    EXPECT_FALSE(p.IsCompiled());
}

TEST(Definitions, SetExprAppendsABlank)
{
    Parser p;
    p.SetExpr("a+b");
    EXPECT_EQ(p.GetExpr(), "a+b ");
}

TEST(Definitions, SeparatorClash)
{
    Parser p;
    // The point is already the decimal separator, and the clash surfaces when a formula is set,
    // not when the separator is.
    p.SetArgSep('.');
    EXPECT_EQ(CodeOf([&] { p.SetExpr("1"); }), ERR_SEPARATOR_CLASH);
    p.ResetLocale();
    EXPECT_EQ(p.GetArgSep(), ',');
    p.SetExpr("max(1,2)");
    EXPECT_EQ(p.Eval(), 2.0);
}

TEST(Definitions, CopiedParserCompilesOnItsOwn)
{
    Parser p;
    double x = 2;
    p.DefineVar("x", &x);
    p.DefineFun("f", One);
    p.SetExpr("x * 3 + f(0)");
    EXPECT_EQ(p.Eval(), 7.0);

    Parser copy(p);
    // The copy takes over the definitions but not the compiled state, and compiles at its first
    // Eval().
    EXPECT_FALSE(copy.IsCompiled());
    EXPECT_EQ(copy.Eval(), 7.0);
    copy.DefineFun("f", Two);
    EXPECT_EQ(copy.Eval(), 8.0);
    EXPECT_EQ(p.Eval(), 7.0) << "the original keeps its own tables";

    Parser assigned;
    assigned = copy;
    EXPECT_EQ(assigned.Eval(), 8.0);
    assigned = assigned;
    EXPECT_EQ(assigned.Eval(), 8.0);
}

TEST(Definitions, ClearOperations)
{
    Parser p;
    double v = 1;
    p.DefineVar("v", &v);
    p.DefineStrConst("s", "x");
    p.ClearConst();
    p.ClearVar();
    EXPECT_TRUE(p.GetConst().empty());
    EXPECT_TRUE(p.GetVar().empty());
    p.ClearFun();
    EXPECT_TRUE(p.GetFunDef().empty());
    p.ClearInfixOprt();
    // With the infix operators gone, "-" can only be the binary operator, which may not open a
    // formula.
    EXPECT_EQ(ErrorOf(p, "-1")->GetCode(), ERR_UNEXPECTED_OPERATOR);
    p.DefinePostfixOprt("m", One);
    p.ClearPostfixOprt();
    p.DefineOprt("mod", Sub);
    p.ClearOprt();
    EXPECT_EQ(ErrorOf(p, "1 mod 2")->GetCode(), ERR_UNEXPECTED_TOKEN);
}

} // namespace

namespace {

// A front end that forgot its character sets.
class NoCharSets : public ParserBase
{
public:
    void InitCharSets() override {}
    void InitFun() override {}
    void InitConst() override {}
    void InitOprt() override {}
};

TEST(DefinitionsDeathTest, DefiningBeforeCharacterSetsStopsTheProgram)
{
    // This style starts the test program anew for the death check instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            NoCharSets p;
            p.DefineConst("k", 1);
        },
        "character set");
    EXPECT_DEATH(ParserTokenReader(nullptr), "no parser");
}

} // namespace
