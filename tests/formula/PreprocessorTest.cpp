// The cell-syntax preprocessor and the text preparation before it.
#include <gtest/gtest.h>

#include <string>

#include "formula/ParserError.h"
#include "formula/Preprocessor.h"

using Qx::Formula::PelornPreprocessor;

namespace {

std::string run(std::string text)
{
    return PelornPreprocessor::run(text);
}

// Gives the message of a failure, or an empty string when the text is accepted. Other exception
// types are not caught and would fail the test.
std::string errorOf(std::string text)
{
    try {
        PelornPreprocessor::run(text);
    } catch (mu::ParserError& e) {
        // The preprocessor reports no position, so each of its errors has to carry -1.
        EXPECT_EQ(e.GetPos(), -1);
        return std::string(e.GetMsg());
    }
    return "";
}

// Each line becomes a bracketed expression, joined by semicolons. Blank lines vanish, while a line
// with just a comment turns into (0). A lone = becomes set, but ==, <=, != and >= stay, and a ?
// without its colon gets ": null".
TEST(Preprocessor, RewritesTheCellSyntax)
{
    // An address becomes at(pattern, channel, row, column, flags), with none for what is left out.
    // A sign makes a part relative and sets a flag: [3:-1] gives 2 for the row, and signs on all
    // three parts give 7. A value in front of the bracket gives 16.
    struct
    {
        const char* in;
        // Notes are twelve per octave plus the step: c-4 is 48, c#4 and db4 are 49, b-9 is 108 +
        // 11 = 119. c-40 and ac-4 stay, because a further digit or a letter in front means it is
        // no note.
        const char* out;
    } cases[] = {
        {"", "(0)"},
        {"a", "(a)"},
        {"a\n\nb", "(a);(b)"},
        {"a\n", "(a)"},
        {"a\n'only a comment", "(a);(0)"},
        {"(a\nb)", "((a);(b))"},
        {"x = 1", "(x  set  1)"},
        {"x == 1", "(x == 1)"},
        {"x <= 1", "(x <= 1)"},
        {"x != 1", "(x != 1)"},
        {"x >= 1", "(x >= 1)"},
        {"x.pitch = 60", "(x\xB7pitch  set  60)"},
        {"[5]", "(at(none,none,5,0,0))"},
        {"[3:-1]", "(at(none,3,-1,0,2))"},
        {"[2#3:5'1]", "(at(2,3,5,1,0))"},
        {"[+1:+2'-1]", "(at(none,+1,+2,-1,7))"},
        {"[]", "(at(none,none,none,0,0))"},
        {"#2[4]", "(pattern(2) plus at(0,1,4,0,0))"},
        {"#12", "(pattern(12))"},
        {"#", "(pattern())"},
        {"synth[3]", "(synth plus at(none,none,3,0,16))"},
        {"c ? 1", "(c ? 1 : null)"},
        {"c ? 1 : 2", "(c ? 1 : 2)"},
        {"c ? 1 'then a comment", "(c ? 1  : null)"},
        {"(c ? 1)", "((c ? 1 : null))"},
        {"{c-4, maj7}", "(chord2(48,\"maj7\"))"},
        {"c#4 + db4", "(49 + 49)"},
        {"a-4", "(57)"},
        {"b-9", "(119)"},
        {"cb0", "(-1)"},
        {"c-40", "(c-40)"},
        {"ac-4", "(ac-4)"},
        {"channel(3)", "(chn_old(3))"},
        {"\"ab c\"", "(str(\"ab c\"))"},
        {"@intro", "(label(\"intro\"))"},
        {"@", "(64)"},
        {"@@", "(64 64)"},
        {"1@", "(1 64)"},
        {"stop()", "(stop(0))"},
        {"f()", "(f())"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.in), c.out) << c.in;
}

// Address parts must follow the order pattern#channel:row'column, so a # after the colon or a
// colon after the apostrophe is refused, and so is a second apostrophe.
TEST(Preprocessor, EachFailureHasItsOwnMessage)
{
    struct
    {
        const char* in;
        const char* message;
    } cases[] = {
        {"\"abc", "No closing speechmarks."},
        {"(a", "No closing bracket ('(' requires ')')."},
        {"{c-4 maj7}", "Missing chord name - should be \"{root, chord}\"."},
        {"{c-4, B}", "No closing braces for chord ('{' requires '}')."},
        {"[1", "End of address (']') not found."},
        {"[", "End of address (']') not found."},
        {"[1:2#3]", "Unexpected token in address ('#')."},
        {"[1'2:3]", "Unexpected token in address (':')."},
        {"[1'2'3]", "Duplicate token in address (')."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.in), c.message) << c.in;
}

// The nested texts are also unclosed, but the depth message has to come first, before the missing
// bracket is reached.
TEST(Preprocessor, HostileTextGivesAnAnswer)
{
    // Deep nesting is refused before the stack runs out; long flat text is fine.
    EXPECT_EQ(errorOf(std::string(100000, '(')), "Formula nested too deeply.");
    EXPECT_EQ(errorOf(std::string(50000, '[')), "Formula nested too deeply.");
    std::string flat;
    while (flat.size() < 100000)
        flat += "[1:2] + c-4 * 3 ? 1 : 2\n";
    // Each address grows into an at(...) call, so the output must be longer than the input.
    EXPECT_GT(run(flat).size(), flat.size());
    // The result is ignored: these texts may pass or fail, but must neither crash, hang nor throw
    // another type.
    for (const char* text : {")", "}", "]", "@@", "#abc", "{", "[[[", "\"", "?", "=", "'", "\n\n\n"})
        errorOf(text); // an answer either way
}

// Joining takes dots at the end of one line and at the start of the next. The spaces around them
// stay, hence two in "a +  b", and a comment after the dots is dropped. If the next line has no
// dots, the held line is discarded. Dots inside quotes or comments do not count.
TEST(Preparation, ContinuationLinesJoin)
{
    using Qx::Formula::joinContinuations;
    EXPECT_EQ(joinContinuations("a + ...\n... b"), "a +  b");
    EXPECT_EQ(joinContinuations("a + ... 'note\n...b\nc"), "a + b\nc");
    EXPECT_EQ(joinContinuations("x = \"...\"\ny"), "x = \"...\"\ny");
    EXPECT_EQ(joinContinuations("'a ... comment\nb"), "'a ... comment\nb");
    EXPECT_EQ(joinContinuations("held ...\nnext"), "next");
    // Chains of continuations join into one line.
    EXPECT_EQ(joinContinuations("1 + ...\n...2 + ...\n...3"), "1 + 2 + 3");
    std::string chain = "0";
    for (int i = 0; i < 1000; ++i)
        chain += " + ...\n...1";
    EXPECT_EQ(joinContinuations(chain).find('\n'), std::string::npos);
}

// A letter standing alone, such as A or X, keeps its case, and so does the B of 101B. Quoted text
// and the label after @ are left alone too.
TEST(Preparation, LowerCasesWordsAndNoteNamesOnly)
{
    struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"C-4 + F#3", "c-4 + f#3"},       {"A + 101B", "A + 101B"},       {"Pitch", "pitch"},
        {"\"KeEp\" + X", "\"KeEp\" + X"}, {"@Intro + Ab", "@Intro + ab"}, {"0FFh", "0ffh"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        // Works in place, which is why the loop makes a string from each literal first.
        Qx::Formula::lowerCaseFormula(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

} // namespace
