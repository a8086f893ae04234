/*
 * Pins the instruction list that the parser compiles from an expression and the results of its
 * optimiser. The fixture's Compile sets the text, builds the bytecode through CreateRPN and hands
 * it back, and the tests compare its command codes, operands and jump offsets. Variables are bound
 * by address, so a test can change x and evaluate again.
 */
#include "tests/formula/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace mu;
using QxTest::Codes;
using QxTest::InspectableParser;

namespace {

class ByteCode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parser.DefineVar("x", &x);
        parser.DefineVar("y", &y);
        parser.DefineVar("c", &c);
        parser.DefineConst("boxed", std::bit_cast<double>(0x7FF800000000050Full));
    }
    // Each call recompiles the same parser, so look at the returned bytecode before calling
    // Compile again.
    const ParserByteCode& Compile(const std::string& expression)
    {
        parser.SetExpr(expression);
        parser.CreateRPN();
        return parser.GetByteCode();
    }

    InspectableParser parser;
    double x = 1.5, y = -2, c = 1;
};

TEST_F(ByteCode, FoldsLiterals)
{
    const ParserByteCode& code = Compile("1 + 2 * 3");
    ASSERT_EQ(Codes(code), (std::vector<ECmdCode>{VAL, END}));
    EXPECT_EQ(code[0].Val.Add, 7.0);

    parser.EnableOptimizer(false);
    EXPECT_EQ(Codes(Compile("1 + 2 * 3")), (std::vector<ECmdCode>{VAL, VAL, VAL, MUL, ADD, END}));
}

TEST_F(ByteCode, NonFiniteLiteralsAreNotFoldedFurther)
{
    // 1/0 itself folds to an infinite VAL, but a non-finite operand stops the next step: adding 1
    // stays a run-time ADD.
    const ParserByteCode& inf = Compile("1/0");
    ASSERT_EQ(Codes(inf), (std::vector<ECmdCode>{VAL, END}));
    EXPECT_EQ(inf[0].Val.Add, std::numeric_limits<double>::infinity());
    EXPECT_EQ(Codes(Compile("1/0 + 1")), (std::vector<ECmdCode>{VAL, VAL, ADD, END}));
    EXPECT_EQ(Codes(Compile("2 + boxed")), (std::vector<ECmdCode>{VAL, VAL, ADD, END}));
    // Nor merged with a variable: the result must stay what plain evaluation gives.
    EXPECT_EQ(Codes(Compile("x + boxed")), (std::vector<ECmdCode>{VAR, VAL, ADD, END}));
    // Merging the division would make Mul and Add both infinite, and at x = 0 infinity times zero
    // is NaN, where plain evaluation gives 3/0 = infinity.
    EXPECT_EQ(Codes(Compile("(x*2+3)/0")), (std::vector<ECmdCode>{VARMUL, VAL, DIV, END}));
}

TEST_F(ByteCode, LogicOnLiteralsTruncates)
{
    // Operands are cut to whole numbers first, so 0.5 counts as false. 3e9 does not fit a 32-bit
    // int and must still count as true.
    EXPECT_EQ(Compile("0.5 && 1")[0].Val.Add, 0.0);
    EXPECT_EQ(Compile("2 || 0")[0].Val.Add, 1.0);
    EXPECT_EQ(Compile("3e9 && 1")[0].Val.Add, 1.0);
}

// Expected single instruction for an expression in x. VARMUL stands for x * mul + add, so
// (x*2+3)/4 gives 2/4 = 0.5 and 3/4 = 0.75. The factors are compared for VARMUL alone; the power
// rows just fill them in.
struct MergeCase
{
    const char* expression;
    ECmdCode code;
    double mul;
    double add;
};

TEST_F(ByteCode, MergesPatternsOnOneVariable)
{
    const MergeCase cases[] = {
        {"x*2", VARMUL, 2, 0},  {"x*2+3", VARMUL, 2, 3}, {"(x*2+3)/4", VARMUL, 0.5, 0.75},
        {"3-x", VARMUL, -1, 3}, {"x+x", VARMUL, 2, 0},   {"2*(x-1)", VARMUL, 2, -2},
        {"x^2", VARPOW2, 1, 0}, {"x^3", VARPOW3, 1, 0},  {"x^4", VARPOW4, 1, 0},
        {"x*x", VARPOW2, 1, 0},
    };
    for (const MergeCase& m : cases) {
        const ParserByteCode& code = Compile(m.expression);
        ASSERT_EQ(code.GetSize(), 2u) << m.expression;
        EXPECT_EQ(code[0].Cmd, m.code) << m.expression;
        EXPECT_EQ(code[0].Var, &x) << m.expression;
        if (m.code == VARMUL) {
            EXPECT_DOUBLE_EQ(code[0].Val.Mul, m.mul) << m.expression;
            EXPECT_DOUBLE_EQ(code[0].Val.Add, m.add) << m.expression;
        }
    }
    EXPECT_EQ(Codes(Compile("x^2.5")), (std::vector<ECmdCode>{VAR, VAL, POW, END}));
    EXPECT_EQ(Codes(Compile("x+y")), (std::vector<ECmdCode>{VAR, VAR, ADD, END}));
}

// Whatever the optimiser does, the value must be what the plain bytecode gives.
TEST_F(ByteCode, OptimiserKeepsValues)
{
    const char* expressions[] = {"x*2+3",        "(x*2+3)/4",     "3-x*y",       "x^2+x^3-x^4",
                                 "x*x*x",        "2*(x-1)+(y+1)", "x-x",         "-(x+1)*2",
                                 "1+2*3-4/5^2",  "x<2 && y>-3",   "(x+1)*(x+1)", "c ? x*2 : y+1",
                                 "max(x,2)*3+1", "x/2/2",         "2^x^2",       "1-(x+y)"};
    for (const char* expression : expressions) {
        for (double value : {-3.0, 0.0, 0.25, 7.0}) {
            x = value;
            parser.EnableOptimizer(true);
            parser.SetExpr(expression);
            double optimised = parser.Eval();
            parser.EnableOptimizer(false);
            parser.SetExpr(expression);
            double plain = parser.Eval();
            // Merging changes the order of rounding, so the comparison allows the few units in the
            // last place that EXPECT_DOUBLE_EQ accepts.
            EXPECT_DOUBLE_EQ(optimised, plain) << expression << " at x=" << value;
        }
    }
}

TEST_F(ByteCode, IfElseOffsets)
{
    const ParserByteCode& code = Compile("c ? x : y");
    ASSERT_EQ(Codes(code), (std::vector<ECmdCode>{VAR, IF, VAR, ELSE, VAR, ENDIF, END}));
    // An offset is added to the instruction's own index: IF at 1 reaches ELSE at 3, and ELSE at 3
    // reaches ENDIF at 5.
    EXPECT_EQ(code[1].Offset, 2);
    EXPECT_EQ(code[3].Offset, 2);

    // Nested: each IF jumps to its own ELSE, each ELSE to its own ENDIF.
    const ParserByteCode& nested = Compile("c ? (x ? 1 : 2) : 3");
    ASSERT_EQ(Codes(nested),
              (std::vector<ECmdCode>{VAR, IF, VAR, IF, VAL, ELSE, VAL, ENDIF, ELSE, VAL, ENDIF, END}));
    // The outer IF skips the whole inner conditional: 1 + 7 = 8, the outer ELSE.
    EXPECT_EQ(nested[1].Offset, 7);
    EXPECT_EQ(nested[3].Offset, 2);
    EXPECT_EQ(nested[5].Offset, 2);
    EXPECT_EQ(nested[8].Offset, 2);
}

TEST_F(ByteCode, FunctionEntries)
{
    const ParserByteCode& code = Compile("max(x, y, 1) + sin(x)");
    ASSERT_EQ(Codes(code), (std::vector<ECmdCode>{VAR, VAR, VAL, CALL, VAR, CALL, ADD, END}));
    // A negative count marks a function with a variable number of arguments, here three; sin has a
    // fixed count and stays positive.
    EXPECT_EQ(code[3].FunArgs.Argc, -3);
    EXPECT_EQ(code[3].Fun, reinterpret_cast<generic_fun_type>(&Parser::Max));
    EXPECT_EQ(code[5].FunArgs.Argc, 1);
    EXPECT_GE(code.GetMaxStackSize(), 4u);
}

TEST_F(ByteCode, AsciiDump)
{
    ParserByteCode empty;
    testing::internal::CaptureStdout();
    empty.AsciiDump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No bytecode available\n");

    Compile("c ? 2 : sin(3.5)");
    testing::internal::CaptureStdout();
    parser.GetByteCode().AsciiDump();
    std::string dump = testing::internal::GetCapturedStdout();
    // Eight entries including END: sin(3.5) stays as VAL and CALL, since the call is not folded
    // even with a literal argument.
    EXPECT_NE(dump.find("Number of RPN tokens:8\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("1 : \tIF\t[OFFSET:2]\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("2 : \tVAL \t[2]\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("4 : \tVAL \t[3.5]\n5 : \tCALL\t[ARG:1][ADDR: 0x1]\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.substr(dump.size() - 4), "END\n");
}

TEST_F(ByteCode, GetBaseOfEmptyBytecodeIsAnError)
{
    ParserByteCode empty;
    EXPECT_THROW(empty.GetBase(), ParserError);
}

} // namespace
