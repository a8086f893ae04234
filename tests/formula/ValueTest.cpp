// Boxed values through the operator hook, the truth test and the number literals.
#include "formula/Random.h"
#include "tests/formula/FormulaFixture.h"

#include <cmath>

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;
using QxTest::bitsOf;

namespace {

class ValueTest : public QxTest::FormulaTest
{
protected:
    std::string text(double v) { return PelornParser::StringText(v); }
};

TEST_F(ValueTest, NoneAndKeywordsCompareThroughTheHook)
{
    struct
    {
        const char* formula;
        double expected;
    } cases[] = {
        {"none == none", 1}, {"none != none", 0}, {"none < 5", 0}, {"5 >= none", 0},    {"off == off", 1},
        {"off == cut", 0},   {"off != ditto", 1}, {"off == 5", 0}, {"last == last", 0}, {"1 + 2 * 3", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
    EXPECT_EQ(bitsOf(eval("none + 1")), 0x7FF8000000000001ull);
    EXPECT_EQ(bitsOf(eval("2 * none")), 0x7FF8000000000001ull);
    EXPECT_EQ(bitsOf(eval("none || 1")), 0x7FF8000000000001ull);
    EXPECT_TRUE(std::isnan(eval("off + 1"))); // handed on: no error, no number
}

TEST_F(ValueTest, HookFailuresNameTheType)
{
    struct
    {
        const char* formula;
        const char* message;
    } cases[] = {
        {"off < cut", "Operation not supported on this type (off/cut/ditto)."},
        {"\"a\" - \"b\"", "Operation not supported on this type (string)."},
        {"\"a\" == off", "Type mismatch."},
        {"pitch + volume", "Missing dot ('.') before property name."},
        {"[1:0] * [2:0]", "Operation not supported on this type ('address')."},
        {"[1:0].effect < [1:1].effect", "Operation not supported on this type ('effect')."},
        {"osc1 * 0.5", "Invalid Modulation Source."},
        {"[1:70] == [1:0]", "Row out of range (70)."},
        {"[1:0] * nan(0xFF00000002)", "Address out of range."}, // checked before the operator
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.formula), c.message) << c.formula;
}

TEST_F(ValueTest, StringsConcatenateIntoNewSlots)
{
    EXPECT_EQ(text(eval("\"ab\" + \"cd\"")), "abcd");
    EXPECT_EQ(text(eval("\"a\" + 2.5")), "a3");
    EXPECT_EQ(text(eval("\"a\" + -2.5")), "a-2");
    EXPECT_EQ(text(eval("\"x\\ty\\n\\\\z\\q\"")), "x\ty\n\\z\\");
    EXPECT_EQ(text(eval("\"keep\\b\" + \"cut\\0here\"")), "keep\\bcut");
    EXPECT_TRUE(std::isnan(eval("\"a\" * 2"))); // handed on unchanged

    std::string half(150, 'x');
    double joined = eval("\"" + half + "\" + \"" + half + "\"");
    EXPECT_EQ(text(joined).size(), 255u);
}

TEST_F(ValueTest, StringSlotsRunOutAtTheTwoHundredFiftySixth)
{
    context->stringCount = 0;
    double last = 0;
    for (int i = 0; i < 256; ++i)
        last = PelornParser::fun_string("s");
    EXPECT_EQ(bitsOf(last), 0xFFFFFFFFFFFFFF0Aull);
    EXPECT_EQ(text(last), "");
    // Concatenating onto it behaves as concatenating onto empty text (and itself finds no slot).
    context->stringCount = 254;
    double a = PelornParser::fun_string("a");
    EXPECT_EQ(bitsOf(PelornParser::MakeString(text(last).c_str(), text(a).c_str())), 0xFFFFFFFFFFFFFF0Aull);
}

TEST_F(ValueTest, InstrumentCodesTurnIntoNumbers)
{
    std::memcpy(song->instruments[4].label, "pn", 3);
    EXPECT_EQ(eval("\"pn\" + 1"), 6); // instrument 5 counted from 1, plus 1
    eval("[1:0].instr = \"pn\"");
    EXPECT_EQ(cell(0, 0).instrument.number, 5);
    // A code that matches no instrument concatenates.
    EXPECT_EQ(text(eval("\"zz\" + 1")), "zz1");
    song->instruments[4].label[0] = 0;
}

TEST_F(ValueTest, ModulationRouting)
{
    double v = eval("velocity * 2");
    EXPECT_EQ(tag(v), 0x0F);
    EXPECT_EQ((payload(v) & 0xFF), 0xE0u);
    EXPECT_EQ(payload(v) >> 32, 128u);
    v = eval("lfo1 * -1");
    EXPECT_EQ((payload(v) & 0xFF), 0xEAu);
    EXPECT_EQ(payload(v) >> 32, 0u);
    v = eval("velocity * 0.5");
    EXPECT_EQ(payload(v) >> 32, 96u);
    v = eval("cc7 * 0");
    EXPECT_EQ((payload(v) & 0xFF), 0xE7u);
    EXPECT_EQ(payload(v) >> 32, 64u);
}

TEST_F(ValueTest, AddressesCompareByContent)
{
    cell(0, 1).pitch = 48;
    cell(0, 2).pitch = 48;
    cell(0, 3).type = 'A';
    EXPECT_EQ(eval("[1:1] == [1:2]"), 1);
    EXPECT_EQ(eval("[1:1] != [1:3]"), 1);
    EXPECT_EQ(eval("[1:4] == none"), 1);
    EXPECT_EQ(eval("none == [1:1]"), 0);
    EXPECT_EQ(eval("[1:1].effect == none"), 1);
    EXPECT_EQ(eval("[1:3].effect == none"), 0);
    EXPECT_EQ(eval("[1:3].effect == [1:3].effect"), 1);
    cell(0, 5).parameter[0] = 'G'; // not hexadecimal: still empty
    EXPECT_EQ(eval("[1:5].effect == none"), 1);
}

TEST_F(ValueTest, VariablesStoreAndAddTheirValues)
{
    EXPECT_EQ(eval("a = 3"), 3);
    EXPECT_EQ(eval("b = 4"), 4);
    EXPECT_EQ(eval("a + b"), 7);
    EXPECT_EQ(eval("a * 2"), 6);
    context->variables[0] = variable(0); // a variable naming itself resolves to none, not forever
    EXPECT_EQ(bitsOf(double(Variant{variable(0)})), bitsOf(none));
}

TEST_F(ValueTest, LiteralsInBinaryAndHexadecimal)
{
    struct
    {
        const char* formula;
        double expected;
    } cases[] = {
        {"1011b", 11},
        {"0b", 0},
        {"1b", 1},
        {"ffh", 255},
        {"0FFh", 255},
        {"FFFFFFFFh", 4294967295.0},
        {"11111111111111111111111111111111b", -1},
        {"10h + 1", 17},
        {"1b + 1b", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
    for (const char* bad : {"1B", "2b", "b", "h"}) {
        double v = 0;
        bool failed = errorOf(bad) != "";
        if (!failed) v = eval(bad);
        // Not a literal: either an error or a name (b is a variable), never the literal's value.
        EXPECT_TRUE(failed || tag(v) == kVariable) << bad;
    }
}

TEST_F(ValueTest, TruthTest)
{
    for (double v : {1.0, -0.5, double(INFINITY), 2.0})
        for (int i = 0; i < 50; ++i)
            ASSERT_FALSE(parser->IsFalse(v)) << v;
    double nan = std::nan("");
    for (double v : {0.0, -0.0, none, nan, string(0)})
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(parser->IsFalse(v)) << v;
    Random::seed(12345);
    int trueCount = 0;
    for (int i = 0; i < 10000; ++i)
        trueCount += parser->IsFalse(0.25) ? 0 : 1;
    EXPECT_NEAR(trueCount, 2500, 150);
    EXPECT_EQ(eval("1 ? 5 : 6"), 5);
    EXPECT_EQ(eval("none ? 5 : 6"), 6);
}

TEST_F(ValueTest, ForgedNaNPayloadsAreCheckedBeforeUse)
{
    // strtod reads nan(...) into a NaN payload, so text can forge boxed values; each must be
    // checked field by field and give an error or a harmless value, never a read out of bounds.
    const char* forged[] = {
        "nan(0x123456789a02) == nan(0x123456789a02)", // address in pattern 0x12, row 0x34
        "nan(0xFFFFFFFFFF02) == none",                // pattern 255
        "nan(0x000000FF0002).pitch",                  // row 255 of a 64-row pattern
        "nan(0x00000000FF02).pitch",                  // channel 255
        "nan(0xFFFFFFFF0A) + \"a\"",                  // string slot past the end
        "nan(0xFFFF0C) + 1",                          // variable 65535
        "nan(0x123407) = 5",                          // range with wild fields
        "nan(0xFF0B) + 1",
    };
    for (const char* f : forged) {
        try {
            eval(f);
        } catch (mu::ParserError&) {
        }
    }
    EXPECT_EQ(errorOf("nan(0xFFFFFFFFFF02) == none"), "Address out of range.");
    // Reads through the property operator and the conversion to a number are checked alike.
    EXPECT_EQ(errorOf("nan(0x123456789a02) + 1"), "Address out of range.");
    EXPECT_EQ(errorOf("nan(0x000000FF0002).pitch"), "Address out of range."); // channel 255
    EXPECT_EQ(errorOf("nan(0xFF00000002).pitch"), "Address out of range.");   // row 255
    EXPECT_EQ(text(eval("nan(0xFFFFFFFF0A) + \"a\"")), "a");
}

TEST_F(ValueTest, EveryTagWithEveryOperatorGivesAnAnswerOrAnError)
{
    const uint8_t tags[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                            0x0A, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x13, 0x00};
    const char* ops[] = {"<=", ">=", "!=", "==", "<", ">", "+", "-", "*", "/", "^", "&&", "||"};
    int answers = 0, errors = 0;
    for (uint8_t a : tags)
        for (uint8_t b : tags)
            for (const char* op : ops) {
                char formula[96];
                std::snprintf(formula, sizeof formula, "nan(0x%02X) %s nan(0x%02X)", a, op, b);
                try {
                    eval(formula);
                    ++answers;
                } catch (mu::ParserError& e) {
                    // A failure names what went wrong, never the parser's own fallback.
                    EXPECT_FALSE(e.GetMsg().empty()) << formula;
                    EXPECT_NE(e.GetMsg(), "parser error") << formula;
                    ++errors;
                }
            }
    EXPECT_GT(answers, 0);
    EXPECT_GT(errors, 0);
}

} // namespace
