/*
 * Feeds short expressions to the formula parser and checks how the text is split into tokens,
 * which error is raised and where, and what the result is. The fixture gives each test a new
 * parser with two variables and two functions. Tests then either read tokens one at a time up to
 * the end token, evaluate the whole expression, or collect the error it raises. Variables are
 * bound by address, so their storage has to live as long as the parser uses them. Names, operators
 * and recognisers must be defined before the expression that needs them is read.
 */
#include "tests/formula/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace mu;
using QxTest::ErrorOf;
using QxTest::InspectableParser;

namespace {

double Zero()
{
    return 0;
}
double Twice(double v)
{
    return 2 * v;
}
// Counts up to the terminating zero, so the result shows what text the parser passed on after
// handling escapes.
double StrLen(const char* s)
{
    return static_cast<double>(std::string(s).size());
}
// Serves as the function behind several user-defined operators; 7 and 4 give 3.
double Mod(double a, double b)
{
    return std::fmod(a, b);
}

// The position is an offset from 0 into the expression, and the token is the text that the error
// reports.
struct ErrorCase
{
    const char* expression;
    EErrorCodes code;
    int pos;
    const char* token;
};

class TokenReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parser.DefineVar("a", &a);
        parser.DefineVar("b", &b);
        parser.DefineFun("zero", Zero);
        parser.DefineFun("strlen", StrLen);
    }

    // The end token is part of the result, so an expression of six tokens gives seven entries. A
    // syntax error leaves the loop as an exception.
    std::vector<ParserToken> ReadAll(const std::string& expression)
    {
        parser.SetExpr(expression);
        std::vector<ParserToken> out;
        for (;;) {
            out.push_back(parser.Reader().ReadNextToken());
            if (out.back().GetCode() == END) return out;
        }
    }

    InspectableParser parser;
    double a = 1, b = 2;
};

TEST_F(TokenReader, SyntaxErrors)
{
    // The appended blank counts in positions: "1+" becomes three characters long, so its missing
    // operand is reported at 3. In the second unterminated string the backslash escapes the
    // closing quote, so the text never ends. One sign may follow an operator, but not a second
    // one.
    const ErrorCase cases[] = {
        // The rest of the text, including the blank that SetExpr appends.
        {"1 # 2", ERR_UNEXPECTED_TOKEN, 2, "# 2 "},
        {"1+foo", ERR_UNEXPECTED_TOKEN, 2, "foo"},
        // A blank between a function name and its bracket.
        {"sin (1)", ERR_UNEXPECTED_TOKEN, 0, "sin"},
        {"()", ERR_UNEXPECTED_PARENTHESIS, 1, ")"},
        {"strlen()", ERR_UNEXPECTED_PARENTHESIS, 7, ")"},
        {"a()", ERR_UNEXPECTED_PARENTHESIS, 1, "("},
        {"1)", ERR_UNEXPECTED_PARENTHESIS, 1, ")"},
        {")", ERR_UNEXPECTED_PARENTHESIS, 0, ")"},
        {"(1", ERR_MISSING_PARENTHESIS, 3, ")"},
        {"1+", ERR_UNEXPECTED_END, 3, ""},
        {"+1", ERR_UNEXPECTED_OPERATOR, 0, "+"},
        {"1 2", ERR_UNEXPECTED_VALUE, 2, "2"},
        {"a _pi", ERR_UNEXPECTED_VALUE, 2, "_pi"},
        {"a b", ERR_UNEXPECTED_VARIABLE, 2, "b"},
        {"1 sin(2)", ERR_UNEXPECTED_FUNCTION, 2, "sin"},
        {"1,,2", ERR_UNEXPECTED_ARGSEP, 2, ","},
        {"1 \"s\"", ERR_UNEXPECTED_STRING, 2, "s"},
        {"(?1)", ERR_UNEXPECTED_CONDITIONAL, 1, "?"},
        {"1?:2", ERR_UNEXPECTED_CONDITIONAL, 2, ":"},
        {"1 = 2", ERR_UNEXPECTED_OPERATOR, 2, "="},
        {"\"abc", ERR_UNTERMINATED_STRING, 0, "\""},
        {"strlen(\"ab\\\")", ERR_UNTERMINATED_STRING, 7, "\""},
        {"1+-+2", ERR_UNEXPECTED_OPERATOR, 3, "+"},
        {"--1", ERR_UNEXPECTED_OPERATOR, 2, "-"},
    };
    for (const ErrorCase& c : cases) {
        auto e = ErrorOf(parser, c.expression);
        // Stops here if no error was raised, as the lines below dereference it.
        ASSERT_TRUE(e) << c.expression;
        EXPECT_EQ(e->GetCode(), c.code) << c.expression << ": " << e->GetMsg();
        EXPECT_EQ(e->GetPos(), c.pos) << c.expression;
        EXPECT_EQ(e->GetToken(), c.token) << c.expression;
        EXPECT_EQ(e->GetExpr(), std::string(c.expression) + " ");
    }
}

TEST_F(TokenReader, TokensOfAnExpression)
{
    // The sign is a token of its own, so the value after it is 1.0, not -1. The two-character
    // operators must come out whole, not as "<" and "=".
    auto toks = ReadAll("a<=b != -1");
    ASSERT_EQ(toks.size(), 7u);
    EXPECT_EQ(toks[0].GetCode(), VAR);
    EXPECT_EQ(toks[0].GetVar(), &a);
    EXPECT_EQ(toks[1].GetCode(), LE);
    EXPECT_EQ(toks[1].GetAsString(), "<=");
    EXPECT_EQ(toks[2].GetCode(), VAR);
    EXPECT_EQ(toks[3].GetCode(), NEQ);
    EXPECT_EQ(toks[4].GetCode(), INFIXOPRT);
    EXPECT_EQ(toks[4].GetAsString(), "-");
    EXPECT_EQ(toks[5].GetCode(), VAL);
    EXPECT_EQ(toks[5].GetVal(), 1.0);
    EXPECT_EQ(toks[6].GetCode(), END);
    // Ten characters and the appended blank.
    EXPECT_EQ(parser.Reader().GetPos(), 11);
    // After the end a further call gives the end again.
    EXPECT_EQ(parser.Reader().ReadNextToken().GetCode(), END);
    EXPECT_EQ(parser.Reader().GetUsedVar().size(), 2u);
}

TEST_F(TokenReader, EscapedQuoteReadsAsOneQuote)
{
    // The parser sees x\"y\z between the quotes. Only the escaped quote loses its backslash; the
    // one before z stays, which makes five characters.
    auto toks = ReadAll("strlen(\"x\\\"y\\z\")");
    ASSERT_GE(toks.size(), 4u);
    EXPECT_EQ(toks[2].GetCode(), STRING);
    EXPECT_EQ(toks[2].GetAsString(), "x\"y\\z");
    EXPECT_EQ(toks[3].GetCode(), BRACKET_CLOSE);
    parser.SetExpr("strlen(\"x\\\"y\\z\")");
    EXPECT_EQ(parser.Eval(), 5.0);
}

TEST_F(TokenReader, EmptyArgumentListOnlyAfterNumericFunction)
{
    parser.SetExpr("zero()+1");
    EXPECT_EQ(parser.Eval(), 1.0);
    // The empty brackets follow a closing bracket here, not a function name.
    auto e = ErrorOf(parser, "(1)()");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_PARENTHESIS);
}

TEST_F(TokenReader, UndefinedNames)
{
    // Undefined names now read as variables instead of raising an error.
    parser.Reader().IgnoreUndefVar(true);
    parser.DefinePostfixOprt("m", Twice);
    auto toks = ReadAll("a + undefinedName");
    EXPECT_EQ(toks[2].GetCode(), VAR);
    const varmap_type& used = parser.Reader().GetUsedVar();
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used.at("a"), &a);
    // The list of used variables marks the undefined name with null, yet the token itself points
    // to a readable 0.0.
    EXPECT_EQ(used.at("undefinedName"), nullptr);
    EXPECT_EQ(*toks[2].GetVar(), 0.0);

    // After an undefined name no postfix operator is taken; after a defined variable it is.
    auto e = ErrorOf(parser, "q m");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_VARIABLE);
    parser.SetExpr("a m");
    EXPECT_EQ(parser.Eval(), 2.0);
}

// Creates a variable on demand in the vector passed as user data and hands its address to the
// parser. The vector must not reallocate later, or addresses given out before would dangle.
double* Factory(const char*, void* user)
{
    auto* storage = static_cast<std::vector<double>*>(user);
    storage->push_back(7.0);
    return &storage->back();
}

double* NullFactory(const char*, void*)
{
    return nullptr;
}

TEST_F(TokenReader, VariableFactoryDefinesNames)
{
    std::vector<double> storage;
    // Keeps the addresses that Factory returns valid for up to four variables.
    storage.reserve(4);
    parser.SetVarFactory(Factory, &storage);
    parser.SetExpr("fresh * 2");
    EXPECT_EQ(parser.Eval(), 14.0);
    // The parser has entered the new name among its variables, with the very address that the
    // factory returned.
    ASSERT_EQ(parser.GetVar().count("fresh"), 1u);
    EXPECT_EQ(parser.GetVar().at("fresh"), &storage[0]);

    parser.SetVarFactory(NullFactory, nullptr);
    auto e = ErrorOf(parser, "other + 1");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_INVALID_VARIABLE_ADDRESS);
}

TEST_F(TokenReader, UserBinaryOperators)
{
    parser.DefineOprt("mod", Mod, 6);
    parser.SetExpr("7 mod 4");
    EXPECT_EQ(parser.Eval(), 3.0);
    // A word operator is found at the start of a longer word.
    parser.DefineVar("el", &b);
    // Reads as 7 mod el. The variable el is bound to b, which is 2, so the result is 1.
    parser.SetExpr("7 model");
    EXPECT_EQ(parser.Eval(), 1.0);
    // After a user-defined operator "?" is not forbidden by the reader.
    parser.SetExpr("1 mod (1 ? 2 : 3)");
    EXPECT_EQ(parser.Eval(), 1.0);
    // ... but the compiler refuses a conditional whose operand the operator has taken.
    for (const char* expression : {"1, 2 mod ? 3 : 4", "a ? 1 mod : 2"}) {
        auto e = ErrorOf(parser, expression);
        ASSERT_TRUE(e) << expression;
        EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_CONDITIONAL) << expression;
    }
}

TEST_F(TokenReader, LongerOperatorNameWins)
{
    parser.DefineOprt("#", Mod, 6);
    parser.DefineOprt(
        "##", [](double x, double y) { return x * 100 + y; }, 6);
    // If "#" were taken first, a second "#" would be left where an operand is due. The longer
    // operator gives 1 * 100 + 2.
    parser.SetExpr("1 ## 2");
    EXPECT_EQ(parser.Eval(), 102.0);
    parser.SetExpr("9 # 2");
    EXPECT_EQ(parser.Eval(), 1.0);
}

TEST_F(TokenReader, LiteralBeatsVariableOfTheSameName)
{
    double infant = 5;
    parser.DefineVar("infant", &infant);
    // The literal "inf" is taken from the front of the name, which leaves "ant" at position 3 as
    // text that fits nothing.
    auto e = ErrorOf(parser, "infant");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_TOKEN);
    EXPECT_EQ(e->GetToken(), "ant");
    EXPECT_EQ(e->GetPos(), 3);
}

TEST_F(TokenReader, StringConstants)
{
    parser.DefineStrConst("first", "hello");
    parser.DefineStrConst("second", "hi");
    // The lengths are 5 and 2, so 5 * 10 + 2 is 52.
    parser.SetExpr("strlen(first) * 10 + strlen(second)");
    EXPECT_EQ(parser.Eval(), 52.0);
    // A string constant in the wrong place is reported as a variable, unlike a quoted string,
    // which has its own error code.
    auto e = ErrorOf(parser, "1 first");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_VARIABLE);
}

// Returns 1 for a match, after moving the position past it and storing the value, or 0 with both
// untouched so that another recogniser can try. For "0b101" the value grows 1, 2, 5 and the
// position moves by 5.
int BinaryLiteral(const char* text, int* pos, double* value)
{
    if (text[0] != '0' || text[1] != 'b') return 0;
    int n = 2;
    double v = 0;
    while (text[n] == '0' || text[n] == '1')
        v = v * 2 + (text[n++] - '0');
    // The prefix without any digit is not a number.
    if (n == 2) return 0;
    *pos += n;
    *value = v;
    return 1;
}

TEST_F(TokenReader, NewestRecogniserIsTriedFirst)
{
    // Were the built-in number reader asked first, it could take the "0" alone and leave "b101"
    // behind.
    parser.AddValIdent(BinaryLiteral);
    parser.SetExpr("0b101 + 1");
    EXPECT_EQ(parser.Eval(), 6.0);
    auto toks = ReadAll("0b11");
    EXPECT_EQ(toks[0].GetAsString(), "0b11");
}

TEST_F(TokenReader, CustomArgumentSeparator)
{
    parser.SetArgSep(';');
    parser.SetExpr("max(1;3;2)");
    EXPECT_EQ(parser.Eval(), 3.0);
    // Once the separator is changed, the comma no longer belongs to the syntax at all.
    auto e = ErrorOf(parser, "max(1,2)");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_TOKEN);
}

} // namespace
