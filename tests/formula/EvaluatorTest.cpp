/*
 * Checks how the expression parser runs its bytecode: operators, callbacks, bulk runs, hooks,
 * fused entries, threads and debug output. The fixture binds variables by address and registers
 * free functions, which leave what they received in file-level variables for the test to read
 * after an evaluation. Setting an expression does not run it; the first evaluation compiles, and
 * later ones reuse the bytecode with the variables' present values. Subclasses of the parser
 * replace its hooks and record the entries they are shown, so a test can compare the path of an
 * evaluation as well as its result.
 */
#include "tests/formula/ParserTestSupport.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace mu;
using QxTest::InspectableParser;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Kept for comparing addresses only. The values are copied into SeenValues during the call, as the
// slots belong to the parser's stack and later entries may reuse them.
const double* SeenArgs = nullptr;
std::vector<double> SeenValues;
int SeenCount = 0;
// Reads three arguments whatever the count, so an expression must pass at least three. Each lands
// in its own decimal place: 1, 2, 3 gives 123.
double Variadic(const double* args, int count)
{
    SeenArgs = args;
    SeenCount = count;
    SeenValues.assign(args, args + count);
    return args[0] * 100 + args[1] * 10 + args[2];
}

double Boom(double)
{
    // The parser's error text has $POS$ replaced by the position given here, so the message reads
    // "boom at 7".
    throw ParserError("boom at $POS$", 7);
}

// Each argument becomes one decimal digit, so swapped, lost or repeated arguments change the
// number.
double Digits(double a, double b, double c, double d, double e, double f, double g, double h, double i,
              double j)
{
    return (((((((((a * 10 + b) * 10 + c) * 10 + d) * 10 + e) * 10 + f) * 10 + g) * 10 + h) * 10 + i) * 10 +
            j);
}
double Digits5(double a, double b, double c, double d, double e)
{
    return (((a * 10 + b) * 10 + c) * 10 + d) * 10 + e;
}

std::vector<int> BulkOffsets;
// Puts the offset into the thousands and answers -1 for any thread but 0, so a wrong index of
// either kind shows in the result. With offset 2 and v = 3 it returns 2003.
double Bulk(int offset, int thread, double v)
{
    BulkOffsets.push_back(offset);
    return thread == 0 ? v + offset * 1000 : -1;
}
double BulkPlain(int offset, int, double v)
{
    return offset + v;
}

// Holds a copy of the last text, so it stays valid after the callback returns.
std::string StrSeen;
double S0(const char* s)
{
    StrSeen = s;
    return 1;
}
double S1(const char* s, double x)
{
    StrSeen = s;
    return x;
}
double S2(const char* s, double x, double y)
{
    StrSeen = s;
    return x - y;
}
double SNum(double x, const char* s)
{
    StrSeen = s;
    return x * 2;
}

// The parser keeps the addresses of c and x, so a test can assign to them between evaluations
// without setting the expression again.
class Evaluator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parser.DefineVar("c", &c);
        parser.DefineVar("x", &x);
        parser.DefineVar("nan", &c); // hidden by the literal nan
        parser.DefineFun("var3", Variadic);
        parser.DefineFun("boom", Boom);
        parser.DefineFun("digits", Digits);
        parser.DefineFun("digits5", Digits5);
        parser.DefineFun("bulk", Bulk);
        parser.DefineFun("bulkplain", BulkPlain);
        parser.DefineFun("s0", S0);
        parser.DefineFun("s1", S1);
        parser.DefineFun("s2", S2);
        parser.DefineFun("snum", SNum);
    }
    double Value(const std::string& expression) { return QxTest::ValueOf(parser, expression); }

    InspectableParser parser;
    double c = 0, x = 0.5;
};

// NaN and both zeros take the else branch; anything else, negative or infinite, counts as true.
// The expression is set once and only c changes.
TEST_F(Evaluator, DefaultTruthTest)
{
    const std::pair<double, double> cases[] = {
        {kNaN, 2}, {-0.0, 2}, {0.0, 2}, {0.5, 1}, {-1, 1}, {std::numeric_limits<double>::infinity(), 1}};
    parser.SetExpr("c ? 1 : 2");
    for (const auto& [condition, expected] : cases) {
        c = condition;
        EXPECT_EQ(parser.Eval(), expected) << condition;
    }
}

// A comparison with NaN is false, even c >= c, except != which is true. As an operand of && or ||,
// NaN counts as false, while x = 0.5 counts as true.
TEST_F(Evaluator, NaNAndLogic)
{
    c = kNaN;
    const std::pair<const char*, double> cases[] = {
        {"x && 1", 1}, {"1 != c", 1}, {"1 == c", 0}, {"c < 1", 0},  {"c || 0", 0},
        {"c && 1", 0}, {"x || 0", 1}, {"c >= c", 0}, {"0 || 0", 0},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(Value(expression), expected) << expression;
}

TEST_F(Evaluator, VariadicReceivesConsecutiveSlots)
{
    EXPECT_EQ(Value("var3(1, 2, 1+2)"), 123.0);
    ASSERT_EQ(SeenCount, 3);
    EXPECT_EQ(SeenValues, (std::vector<double>{1, 2, 3}));
    // The arguments lie in the parser's own stack buffer, not in a copy: they begin at slot 1 or
    // later, and all three end within the buffer.
    EXPECT_GE(SeenArgs, parser.StackBuffer().data() + 1);
    EXPECT_LE(SeenArgs + 3, parser.StackBuffer().data() + parser.StackBuffer().size());
}

TEST_F(Evaluator, FixedArityArgumentOrder)
{
    EXPECT_EQ(Value("digits(1,2,3,4,5,6,7,8,9,0)"), 1234567890.0);
    // 12345 + 54321 = 66666; the second call must not disturb the result of the first, which waits
    // on the stack.
    EXPECT_EQ(Value("digits5(1,2,3,4,5) + digits5(5,4,3,2,1)"), 66666.0);
    EXPECT_EQ(Value("atan2(1, 0)"), std::atan2(1.0, 0.0));
}

TEST_F(Evaluator, AllResults)
{
    parser.SetExpr("1, 2, 3");
    int n = 0;
    // This form returns every comma-separated result in order, while the plain Eval below returns
    // just the last.
    const double* results = parser.Eval(n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(results[0], 1.0);
    EXPECT_EQ(results[1], 2.0);
    EXPECT_EQ(results[2], 3.0);
    EXPECT_EQ(parser.Eval(), 3.0);
}

TEST_F(Evaluator, BulkEvaluation)
{
    // For a bulk run the variable is bound to the start of an array, and offset i reads xs[i]. The
    // array therefore needs as many elements as the run has steps, here 4.
    double xs[4] = {1, 2, 3, 4};
    parser.DefineVar("xs", xs);
    parser.SetExpr("xs*2 + bulk(xs)");
    double results[4] = {};
    BulkOffsets.clear();
    parser.Eval(results, 4);
    EXPECT_EQ(BulkOffsets, (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(results[i], xs[i] * 3 + i * 1000) << i;

    parser.SetExpr("bulkplain(0) + xs^2");
    parser.Eval(results, 4);
    // The last step has offset 3 and xs = 4, so 3 + 0 + 16 = 19.
    EXPECT_EQ(results[3], 3 + 16.0);
    // A bulk function takes at least one argument: "(" after it forbids ")".
    auto e = QxTest::ErrorOf(parser, "bulkplain()");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_PARENTHESIS);
}

TEST_F(Evaluator, StringFunctionForms)
{
    EXPECT_EQ(Value("s0(\"zero\")"), 1.0);
    EXPECT_EQ(StrSeen, "zero");
    x = 4;
    EXPECT_EQ(Value("s1(\"one\", x)"), 4.0);
    EXPECT_EQ(StrSeen, "one");
    x = 5;
    EXPECT_EQ(parser.Eval(), 5.0) << "runs again with the present value";
    EXPECT_EQ(Value("s2(\"two\", 10, x)"), 5.0);
    EXPECT_EQ(StrSeen, "two");
    // x is still 5 here, so the result is 5*2 + 1; the text is the second argument this time.
    EXPECT_EQ(Value("snum(x, \"ns\") + 1"), 11.0);
    EXPECT_EQ(StrSeen, "ns");
}

TEST_F(Evaluator, ExecutedTokenCounter)
{
    parser.SetExpr("1, 2, boom(3)");
    try {
        parser.Eval();
        FAIL() << "no error";
    } catch (const ParserError& e) {
        EXPECT_EQ(e.GetMsg(), "boom at 7");
    }
    // The three pushed values are counted; the call that throws is not.
    EXPECT_EQ(parser.GetExecutedTokenCount(), 3);

    parser.SetExpr("c ? 1 : 2");
    c = 0;
    parser.Eval();
    // VAR, IF, VAL of the else branch, ENDIF: the jumped-over entries are not counted.
    EXPECT_EQ(parser.GetExecutedTokenCount(), 4);
}

TEST_F(Evaluator, AssignWritesTheVariable)
{
    // Entries run from left to right, so x * 2 already reads the 3 just written.
    EXPECT_EQ(Value("x = 3, x * 2"), 6.0);
    EXPECT_EQ(x, 3.0);
}

// A front end that adds a different meaning to "+" and counts what it sees.
class HookedParser : public Parser
{
public:
    HookedParser() { SetHookUse(HookUse::EveryToken); }
    // Returning true means the entry is done, so the hook itself must leave the stack as that
    // entry would: a binary operator drops one slot and stores its result in the new top.
    // Returning false hands the entry back to the evaluator with the stack untouched.
    bool ApplyCustom(const SToken* tok, double* stack, int& sidx) const override
    {
        seen.push_back(tok->Cmd);
        if (tok->Cmd == ADD) {
            --sidx;
            stack[sidx] = stack[sidx] * stack[sidx + 1];
            return true;
        }
        // Drops the condition but makes no jump, so evaluation goes on with the entry after IF.
        if (tok->Cmd == IF && takeIf) {
            --sidx;
            return true;
        }
        return false;
    }
    // Moves the limit of truth to 10, so that 3 counts as false and 12 as true, unlike the default
    // test.
    bool IsFalse(double v) const override { return v < 10; }

    // Mutable because the hook that fills it is const. It grows over all evaluations until a test
    // clears it.
    mutable std::vector<ECmdCode> seen;
    bool takeIf = false;
    ParserByteCode& ByteCode() { return m_vRPN; }
};

TEST(EvaluatorHooks, ApplyCustomAndIsFalse)
{
    HookedParser p;
    double y = 3;
    p.DefineVar("y", &y);
    // With the optimizer off, the bytecode keeps one entry for each operand and operator, which
    // the exact lists below rely on.
    p.EnableOptimizer(false);
    p.SetExpr("y + 4");
    EXPECT_EQ(p.Eval(), 12.0);
    EXPECT_EQ(p.seen, (std::vector<ECmdCode>{VAR, VAL, ADD}));
    EXPECT_EQ(p.GetExecutedTokenCount(), 3);

    p.SetExpr("y ? 1 : 2");
    EXPECT_EQ(p.Eval(), 2.0) << "IsFalse decides";
    y = 12;
    EXPECT_EQ(p.Eval(), 1.0);

    // A hook that carries out the IF entry makes no jump: both branches run in turn.
    p.takeIf = true;
    p.seen.clear();
    y = 0;
    p.SetExpr("y ? 1 : 2");
    p.Eval();
    // y = 0 would normally lead to the else branch, yet the VAL of the first branch follows IF.
    // The list holds no second VAL after ELSE.
    EXPECT_EQ(p.seen, (std::vector<ECmdCode>{VAR, IF, VAL, ELSE}));
}

// A front end whose hook wants only the operators that meet a NaN, and one that never said.
class NaNHookedParser : public HookedParser
{
public:
    // The base constructor asks for every token; this body runs after it, so the given choice is
    // the one that holds.
    explicit NaNHookedParser(HookUse use) { SetHookUse(use); }
    void Use(HookUse use) { SetHookUse(use); }
};

TEST(EvaluatorHooks, TheHookSeesWhatTheFrontEndAskedFor)
{
    double y = 3;
    const struct
    {
        HookedParser::HookUse use;
        double y;
        std::vector<ECmdCode> seen;
    } cases[] = {
        {HookedParser::HookUse::BoxedOperands, 3, {}},
        {HookedParser::HookUse::BoxedOperands, std::nan(""), {ADD, MUL, SUB}},
        {HookedParser::HookUse::None, std::nan(""), {}},
    };
    for (const auto& c : cases) {
        NaNHookedParser p(c.use);
        p.DefineVar("y", &y);
        p.EnableOptimizer(false);
        p.SetExpr("(y + 4) * 2 - 1");
        y = c.y;
        p.Eval();
        EXPECT_EQ(p.seen, c.seen) << int(c.use) << " " << c.y;
    }

    // A compiled parser follows a hook chosen afterwards, without compiling again.
    NaNHookedParser p(HookedParser::HookUse::None);
    p.DefineVar("y", &y);
    p.EnableOptimizer(false);
    p.SetExpr("(y + 4) * 2 - 1");
    y = std::nan("");
    p.Eval();
    p.Use(HookedParser::HookUse::BoxedOperands);
    EXPECT_TRUE(p.IsCompiled());
    p.Eval();
    EXPECT_EQ(p.seen, (std::vector<ECmdCode>{ADD, MUL, SUB}));
}

// Evaluation runs runs of entries fused into one where it can; a parser whose hook takes every
// entry runs them one by one. The two must agree on the result, the executed-entry count, the
// variables written and what the hook sees, for every operator and operand form, plain values,
// signed zeros, infinities and NaNs (which reach the hook as boxed values do).
class FusionParser : public Parser
{
public:
    // reference: every entry reaches the hook, which then picks what the evaluator would give it.
    FusionParser(HookUse use, bool reference) : m_reference(reference), m_acts(use != HookUse::None)
    {
        SetHookUse(reference ? HookUse::EveryToken : use);
    }
    bool ApplyCustom(const SToken* tok, double* stack, int& sidx) const override
    {
        // Without a hook in use, the reference is still called for every entry but declines each
        // one and records nothing.
        if (!m_acts) return false;
        // Lets through only operators up to ASSIGN that have two operands on the stack, slot 1
        // being the lowest. The sum is NaN when either operand is, and also for infinity plus
        // minus infinity, so that pair reaches the hook as well.
        if (m_reference && !(tok->Cmd <= ASSIGN && sidx >= 2 && std::isnan(stack[sidx - 1] + stack[sidx])))
            return false;
        seen.push_back(tok->Cmd);
        if (tok->Cmd == ADD || tok->Cmd == LT) {
            --sidx;
            // Fixed results in place of NaN make a call of the hook visible in the value: a fused
            // run that left the hook out would end in NaN or another number. Other operators are
            // recorded but left to the evaluator.
            stack[sidx] = tok->Cmd == ADD ? 42 : -7;
            return true;
        }
        return false;
    }
    mutable std::vector<ECmdCode> seen;

private:
    bool m_reference;
    bool m_acts;
};

TEST(EvaluatorFusion, FusedAndEntryByEntryAgree)
{
    const char* expressions[] = {
        "a*b+c*d-e/f",
        "a+b",
        "a-b",
        "a*b",
        "a/b",
        "a^b",
        "a<b",
        "a<=b",
        "a>b",
        "a>=b",
        "a==b",
        "a!=b",
        "a&&b",
        "a||b",
        "a+2",
        "2-a",
        "a<3",
        "3<=a",
        "a^2+b^3",
        "1+2*a",
        "-a*b",
        "(a+b)*c",
        "a*(b+c)",
        "a*b*c*d*e*f",
        "a-b*c",
        "a*b<=c/d",
        "a/b-c/d",
        "a*b&&c<d",
        "a<b && c>d ? e : f",
        "a ? b : c",
        "a ? 1 : 2",
        "a ? b ? c : d : e",
        "a ? b : c ? d : e",
        "(a ? b : c) + d",
        "d + (a ? b*c : e/f)",
        "a ? b+c : d*e-f",
        "g = a*b, g + c",
        "g = a<b ? c : 2, g*d",
        "sin(a)*cos(b)+sqrt(c)",
        "min(a,b)*c+d",
        "a, b*c, d-e",
        "a*2+b",
        "(a+1)*(b-2)/(c+3)",
        "a<b || c>=d && e!=f",
    };
    // Each row gives a to f. The last one overflows: c*d is 1e308 * 1e308, which becomes infinity.
    const double values[][6] = {
        {1, 2, 3, 4, 0.5, 8},     {0, -0.0, -3, 4, -0.5, 0},           {kNaN, 2, 3, 4, 0.5, 8},
        {1, 2, kNaN, 4, kNaN, 8}, {1, 2, INFINITY, -INFINITY, 0.5, 0}, {-1, -1, 1e308, 1e308, 3, 3},
    };
    // NaN never equals itself, so two NaNs are matched explicitly. Zeros of different sign pass as
    // equal.
    auto same = [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
    for (auto use : {Parser::HookUse::None, Parser::HookUse::BoxedOperands})
        for (bool optimize : {true, false})
            for (const char* expression : expressions)
                for (const auto& v : values) {
                    // Each parser has its own seven variables, so an assignment to g by one cannot
                    // leak into the other's result.
                    double vars[2][7];
                    FusionParser fused(use, false), reference(use, true);
                    FusionParser* parsers[] = {&fused, &reference};
                    double results[2];
                    for (int k = 0; k < 2; ++k) {
                        std::copy(std::begin(v), std::end(v), vars[k]);
                        vars[k][6] = 0;
                        for (int i = 0; i < 7; ++i)
                            parsers[k]->DefineVar(std::string(1, char('a' + i)), &vars[k][i]);
                        parsers[k]->EnableOptimizer(optimize);
                        parsers[k]->SetExpr(expression);
                        results[k] = parsers[k]->Eval();
                    }
                    const std::string where = std::string(expression) + " with a=" + std::to_string(v[0]) +
                                              " c=" + std::to_string(v[2]) + " hook " +
                                              std::to_string(int(use)) + " optimizer " +
                                              std::to_string(optimize);
                    EXPECT_TRUE(same(results[0], results[1]))
                        << where << ": " << results[0] << " " << results[1];
                    // A fused run has to count each entry it stands for, not one for the whole
                    // run.
                    EXPECT_EQ(fused.GetExecutedTokenCount(), reference.GetExecutedTokenCount()) << where;
                    EXPECT_EQ(fused.seen, reference.seen) << where;
                    EXPECT_TRUE(same(vars[0][6], vars[1][6])) << where;
                    int n0 = 0, n1 = 0;
                    // A second evaluation compares all the comma-separated results. It also adds
                    // to the seen lists, which were compared before it.
                    const double* all0 = fused.Eval(n0);
                    const double* all1 = reference.Eval(n1);
                    ASSERT_EQ(n0, n1) << where;
                    for (int i = 0; i < n0; ++i)
                        EXPECT_TRUE(same(all0[i], all1[i])) << where << " result " << i;
                }
}

TEST(EvaluatorHooks, BytecodeOfOnlyEndSkipsTheHook)
{
    HookedParser p;
    p.SetExpr("5");
    EXPECT_EQ(p.Eval(), 5.0);
    p.ByteCode().clear();
    p.ByteCode().Finalize();
    p.seen.clear();
    // No entry is left to push a value, so the 5 is what the evaluation before left on the stack.
    EXPECT_EQ(p.ParseCmdCode(), 5.0);
    EXPECT_TRUE(p.seen.empty());
}

TEST(EvaluatorHooks, DefaultHooks)
{
    Parser p;
    std::string text = "unchanged";
    EXPECT_FALSE(p.ToString(text, 1.0));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(p.IsFalse(-0.0));
    EXPECT_TRUE(p.IsFalse(kNaN));
    // The default test has no tolerance: the smallest nonzero value is true.
    EXPECT_FALSE(p.IsFalse(1e-300));
}

TEST_F(Evaluator, OnlyThreadZeroHasAStack)
{
    parser.SetExpr("1+x");
    parser.Eval();
    // The arguments are offset and thread. The evaluation above has already compiled the
    // expression, so the thread index 1 is what gets refused.
    EXPECT_THROW(parser.ParseCmdCodeBulk(0, 1), ParserError);
}

// Ten entries of the kinds the render thread evaluates; a million runs allocate nothing.
TEST(EvaluatorRealTime, NoAllocationWhileEvaluating)
{
    Parser p;
    double a = 1, b = 2, c = 3, d = 4, e = 0.5;
    p.DefineVar("a", &a);
    p.DefineVar("b", &b);
    p.DefineVar("c", &c);
    p.DefineVar("d", &d);
    p.DefineVar("e", &e);
    p.SetExpr("a*b + c/d - sin(e)");
    // The first evaluation compiles and may allocate, so it has to come before the scope below.
    double first = p.Eval();
    // Four variables and * / + make seven entries; e, sin and - bring them to ten.
    ASSERT_EQ(p.GetByteCode().GetSize(), 11u) << "ten entries and END";
    double sum = 0;
    {
        QxTest::NoAllocScope scope("expression evaluation");
        for (int i = 0; i < 1000000; ++i) {
            a = i & 7;
            sum += p.Eval();
        }
        int n = 0;
        sum += *p.Eval(n);
    }
    EXPECT_NEAR(first, 2 + 0.75 - std::sin(0.5), 1e-12);
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(EvaluatorThreads, TwoParsersCompileOnTwoThreads)
{
    // Each thread has its own parser and its own failure counter, and the counters are read only
    // after both joins, so they need no lock. Setting the expression in every round makes the
    // threads compile side by side.
    auto work = [](const char* expression, double expected, int* failures) {
        Parser p;
        double v = 3;
        p.DefineVar("v", &v);
        for (int i = 0; i < 10000; ++i) {
            p.SetExpr(expression);
            if (p.Eval() != expected) ++*failures;
        }
    };
    int failuresA = 0, failuresB = 0;
    // With v = 3 this is 6 + 3 - 1 = 8, and the other expression is 9/3 + 8 = 11.
    std::thread ta(work, "v*2 + max(v, 1, 2) - (v > 2 ? 1 : 0)", 8.0, &failuresA);
    std::thread tb(work, "sum(v, v, v) / 3 + 2^v", 11.0, &failuresB);
    ta.join();
    tb.join();
    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
}

} // namespace

namespace {

TEST(DebugPrints, StackAndBytecodeDumps)
{
    Parser p;
    double x = 0.5;
    p.DefineVar("x", &x);
    p.SetExpr("1 + sin(x)");
    // Switched on after SetExpr but before Eval, which is still in time for the compile dump,
    // because compiling waits for the first evaluation.
    ParserBase::EnableDebugDump(true, true);
    testing::internal::CaptureStdout();
    double v = p.Eval();
    std::string out = testing::internal::GetCapturedStdout();
    // The switch is static and applies to every parser, so it goes off before any check can fail.
    ParserBase::EnableDebugDump(false, false);
    EXPECT_DOUBLE_EQ(v, 1 + std::sin(0.5));
    EXPECT_NE(out.find("\nValue stack:\n 1 "), std::string::npos) << out;
    EXPECT_NE(out.find("OPRT_INTRNL \"+\" \n"), std::string::npos) << out;
    EXPECT_NE(out.find("FUNC \"sin\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("BRACKET \"(\"\n"), std::string::npos) << out;
    // The values 1 and x, sin, + and the closing END make five.
    EXPECT_NE(out.find("Number of RPN tokens:5\n"), std::string::npos) << out;

    testing::internal::CaptureStdout();
    printNaN(1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "3FF0000000000000");
    const double stack[2] = {0, -2};
    testing::internal::CaptureStdout();
    // The second argument is the index of the top slot, not a count, so 1 prints two slots.
    printStack(stack, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nSTACK:\n0: 0000000000000000 (0)\n1: C000000000000000 (-2)\n");
}

TEST(DebugPrints, EngineLocale)
{
    Parser p;
    p.SetDecSep(',');
    p.SetThousandsSep('.');
    const auto& punct = std::use_facet<std::numpunct<char>>(ParserBase::s_locale);
    EXPECT_EQ(punct.decimal_point(), ',');
    EXPECT_EQ(punct.thousands_sep(), '.');
    // The character with code 3 means digit groups of three.
    EXPECT_EQ(punct.grouping(), std::string(1, '\3'));
    p.ResetLocale();
    const auto& reset = std::use_facet<std::numpunct<char>>(ParserBase::s_locale);
    EXPECT_EQ(reset.decimal_point(), '.');
    EXPECT_EQ(reset.thousands_sep(), '\0');
    // The number recogniser does not consult the engine locale.
    p.SetDecSep(',');
    p.SetExpr("1.5");
    EXPECT_EQ(p.Eval(), 1.5);
    // The locale is static, so it is put back for the tests that run after this one.
    p.ResetLocale();
}

} // namespace
