/*
 * Pins down what a ParserError answers after each way of building it. A code is looked up in the
 * ParserErrorMsg table, the template found there has $TOK$ and $POS$ filled in, and the finished
 * text is read back beside the raw code, position, token and expression. Further tests cover codes
 * past the table's ends, copies, Reset and the unfilled templates themselves. The tests share no
 * state of their own, so they can run in any order.
 */
#include "formula/ParserError.h"

#include <gtest/gtest.h>

#include <string>

using namespace mu;

namespace {

// One error to build and the text it must give; code, token and pos are also read back unchanged.
struct MessageCase
{
    EErrorCodes code;
    const char* token;
    int pos;
    const char* message;
};

// "Missing parenthesis" has no placeholders, so its two rows give the same text for different
// tokens and positions, while the getters still answer what was passed in. A position of -1 is
// printed like any other number.
TEST(ParserError, BuildsMessagesFromTemplates)
{
    const MessageCase cases[] = {
        {ERR_UNEXPECTED_PARENTHESIS, "(", 4, "Unexpected parenthesis \"(\" at position 4"},
        {ERR_MISSING_PARENTHESIS, ")", 17, "Missing parenthesis"},
        {ERR_MISSING_PARENTHESIS, "whatever", -1, "Missing parenthesis"},
        {ERR_UNEXPECTED_END, "", -1, "Unexpected end of expression at position -1"},
        {ERR_TOO_FEW_PARAMETERS, "sum", 3,
         "Too few parameters for function \"sum\" at expression position 3"},
        {ERR_UNEXPECTED_CONDITIONAL, "?", 0, "The \"?\" operator must be preceeded by a closing bracket."},
    };
    for (const MessageCase& c : cases) {
        ParserError e(c.code, c.pos, c.token);
        EXPECT_EQ(e.GetMsg(), c.message) << c.code;
        EXPECT_EQ(e.GetCode(), c.code);
        EXPECT_EQ(e.GetPos(), c.pos);
        EXPECT_EQ(e.GetToken(), c.token);
        // This constructor takes no expression, so the expression has to read as empty.
        EXPECT_EQ(e.GetExpr(), "");
    }
}

// The argument types pick the constructor, and with it whether a text is treated as a template and
// which code is reported.
TEST(ParserError, ConstructorKinds)
{
    // A code on its own is not looked up: the text is a fixed one and the code reads
    // ERR_UNDEFINED, not ERR_NAME_CONFLICT.
    ParserError generic(ERR_NAME_CONFLICT);
    EXPECT_EQ(generic.GetMsg(), "parser error");
    EXPECT_EQ(generic.GetCode(), ERR_UNDEFINED);
    EXPECT_EQ(generic.GetPos(), -1);

    // A literal is a template too: $POS$ becomes 12, and "x" stays out of the text because there
    // is no $TOK$.
    ParserError own("Row out of range ($POS$).", 12, "x");
    EXPECT_EQ(own.GetMsg(), "Row out of range (12).");
    EXPECT_EQ(own.GetCode(), ERR_GENERIC);
    // Holds the number itself, which is also the index of "Parser error." in the template list
    // below.
    EXPECT_EQ(own.GetCode(), 30);

    ParserError plain("No placeholders here");
    EXPECT_EQ(plain.GetMsg(), "No placeholders here");
    EXPECT_EQ(plain.GetCode(), ERR_GENERIC);

    // Passing a std::string instead of a literal selects the finished-text form: $POS$ stays as
    // written and the code is ERR_UNDEFINED instead of ERR_GENERIC.
    ParserError finished(std::string("finished text $POS$"));
    EXPECT_EQ(finished.GetMsg(), "finished text $POS$");
    EXPECT_EQ(finished.GetCode(), ERR_UNDEFINED);

    // Here the token comes before the expression and the position last, unlike the three-argument
    // form. The expression keeps its trailing space.
    ParserError withExpr(ERR_UNEXPECTED_TOKEN, "foo", "1+foo ", 2);
    EXPECT_EQ(withExpr.GetExpr(), "1+foo ");
    EXPECT_EQ(withExpr.GetMsg(), "Unexpected token \"foo\" found at position 2.");

    ParserError empty;
    EXPECT_EQ(empty.GetMsg(), "");
    EXPECT_EQ(empty.GetPos(), -1);
    EXPECT_EQ(empty.GetCode(), ERR_UNDEFINED);
}

// A token may itself look like a placeholder. Filling in $TOK$ and then searching the result again
// would turn the second token into 5, and the first could be replaced without end.
TEST(ParserError, InsertedTextIsNotScannedAgain)
{
    ParserError tok(ERR_UNEXPECTED_TOKEN, 5, "$TOK$");
    EXPECT_EQ(tok.GetMsg(), "Unexpected token \"$TOK$\" found at position 5.");
    ParserError pos(ERR_UNEXPECTED_TOKEN, 5, "$POS$");
    EXPECT_EQ(pos.GetMsg(), "Unexpected token \"$POS$\" found at position 5.");
    // Every occurrence is filled in, not just the first of each kind.
    ParserError twice("$POS$/$POS$ $TOK$$TOK$", 7, "ab");
    EXPECT_EQ(twice.GetMsg(), "7/7 abab");
}

// The last template has index 35, so 36 is the first code past the end. The text is empty, but
// code and position are kept.
TEST(ParserError, CodeOutsideTableGivesEmptyMessage)
{
    ParserError e(static_cast<EErrorCodes>(36), 3, "t");
    EXPECT_EQ(e.GetMsg(), "");
    EXPECT_EQ(e.GetCode(), 36);
    EXPECT_EQ(e.GetPos(), 3);
    EXPECT_EQ(ParserErrorMsg::Instance()[-1], "");
    EXPECT_EQ(ParserErrorMsg::Instance()[ERR_COUNT], "");
}

// Covers the copy constructor and assignment over an existing error, both after SetFormula has
// stored the expression.
TEST(ParserError, CopySetFormulaAndReset)
{
    ParserError a(ERR_UNEXPECTED_VALUE, 2, "3");
    a.SetFormula("1 3 ");
    ParserError b(a);
    ParserError c;
    c = a;
    for (const ParserError* e : {&b, &c}) {
        EXPECT_EQ(e->GetMsg(), a.GetMsg());
        EXPECT_EQ(e->GetExpr(), "1 3 ");
        EXPECT_EQ(e->GetToken(), "3");
        EXPECT_EQ(e->GetPos(), 2);
        EXPECT_EQ(e->GetCode(), ERR_UNEXPECTED_VALUE);
    }
    // Reset has to clear all five values, since a leftover token or position would describe the
    // previous error.
    a.Reset();
    EXPECT_EQ(a.GetMsg(), "");
    EXPECT_EQ(a.GetExpr(), "");
    EXPECT_EQ(a.GetToken(), "");
    EXPECT_EQ(a.GetPos(), -1);
    EXPECT_EQ(a.GetCode(), -1);
}

// The texts users see in the formula panel; copied exactly, spelling included.
TEST(ParserError, AllTemplates)
{
    // The index is the error code, so this order is the order of EErrorCodes. A new code needs its
    // text at the same place, otherwise the entries after it are compared with the wrong codes.
    const char* const expected[ERR_COUNT] = {
        "Unexpected operator \"$TOK$\" found at position $POS$",
        "Unexpected token \"$TOK$\" found at position $POS$.",
        "Unexpected end of expression at position $POS$",
        "Unexpected argument separator at position $POS$",
        "Function arguments used without a function (position: $POS$)",
        "Unexpected value \"$TOK$\" found at position $POS$",
        "Unexpected variable \"$TOK$\" found at position $POS$",
        "Unexpected parenthesis \"$TOK$\" at position $POS$",
        "Unexpected string token found at position $POS$.",
        "String function called with a non string type of argument.",
        "String value used where a numerical argument is expected.",
        "Missing parenthesis",
        "Unexpected function \"$TOK$\" at position $POS$",
        "Unterminated string starting at position $POS$.",
        "Too many parameters for function \"$TOK$\" at expression position $POS$",
        "Too few parameters for function \"$TOK$\" at expression position $POS$",
        "No suitable overload for operator \"$TOK$\" at position $POS$.",
        "Function result is a string.",
        "Invalid function-, variable- or constant name: \"$TOK$\".",
        "Invalid binary operator identifier: \"$TOK$\".",
        "Invalid infix operator identifier: \"$TOK$\".",
        "Invalid postfix operator identifier: \"$TOK$\".",
        "user defined binary operator \"$TOK$\" conflicts with a built in operator.",
        "Invalid pointer to callback function.",
        "Invalid pointer to variable.",
        "Expression is empty.",
        "Name conflict",
        "Invalid value for operator priority (must be greater or equal to zero).",
        "Domain error",
        "Divide by zero",
        "Parser error.",
        "Decimal separator is identic to function argument separator.",
        "The \"$TOK$\" operator must be preceeded by a closing bracket.",
        "If-then-else operator is missing an else clause",
        "Misplaced colon at position $POS$",
        "Internal error",
    };
    // The table hands out raw templates; filling in the placeholders is left to ParserError.
    for (int code = 0; code < ERR_COUNT; ++code)
        EXPECT_EQ(ParserErrorMsg::Instance()[code], expected[code]) << "code " << code;
}

} // namespace
