// The vocabulary of the formula language and the cell functions it compiles to.
#include "tests/formula/FormulaFixture.h"

#include "engine/Guitar.h"
#include "model/Annotation.h"

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;
using QxTest::bitsOf;

namespace {

class LanguageTest : public QxTest::FormulaTest
{
};

TEST_F(LanguageTest, ConstantsHaveTheirBitPatterns)
{
    // These constants are NaNs that carry their meaning in the low bits. A NaN is unequal even to
    // itself, so only the bit patterns can be compared. For the letters the second byte is the
    // position: z is 25 after a, and 25 << 8 is 0x1900. Some names share one value, as bias and
    // pedal do.
    struct
    {
        const char* name;
        uint64_t bits;
    } cases[] = {
        {"none", 0x7FF8000000000001ull},     {"null", 0x7FF800000000000Eull},
        {"off", 0x7FF8000000007F09ull},      {"cut", 0x7FF8000000007E09ull},
        {"ditto", 0x7FF8000000007D09ull},    {"last", 0x7FF8000000000109ull},
        {"minor", 0x7FF8000000000108ull},    {"a", 0x7FF800000000000Cull},
        {"z", 0x7FF800000000190Cull},        {"bias", 0x7FF8000000000A0Full},
        {"pedal", 0x7FF8000000000A0Full},    {"pitch", 0x7FF8000000000104ull},
        {"seconds", 0x7FF8000000003A04ull},  {"pattern", 0x7FF8000000003204ull},
        {"material", 0x7FF800000000010Full}, {"osc1", 0x7FF800000000010Full},
        {"acoustic", 0x7FF800000000000Full}, {"slide", 0x7FF800000000120Full},
        {"channel", 0x7FF800000000900Full},  {"transpose", 0x7FF800000000110Full},
        {"guitar2", 0x7FF800000000F10Full},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bitsOf(eval(c.name)), c.bits) << c.name;

    // These names stand for ordinary numbers and can be compared by value. An upper-case letter is
    // its character code, unlike the lower-case letters above, which are NaNs.
    struct
    {
        const char* name;
        double value;
    } numbers[] = {{"A", 65},       {"Z", 90},      {"iir", 0},    {"fir", 1},      {"single", 0},
                   {"positive", 0}, {"on", 1},      {"serial", 1}, {"negative", 1}, {"peak", 1},
                   {"parallel", 2}, {"bipolar", 2}, {"rms", 2},    {"random", 4}};
    for (const auto& n : numbers)
        EXPECT_EQ(eval(n.name), n.value) << n.name;
}

TEST_F(LanguageTest, TablesAndDefinitionOrder)
{
    int used = 0;
    // The table has gaps, so entries without a name are skipped. Its indexes matter as well as its
    // count, as the checks on entries 0 and 241 show.
    for (const Keyword& k : keywords)
        used += k.name != nullptr;
    EXPECT_EQ(used, 125);
    EXPECT_EQ(keywords[0].name, nullptr);
    EXPECT_STREQ(keywords[241].name, "guitar2");
    EXPECT_EQ(guitar_keywords[13].name, nullptr);
    // An entry without a name can still hold a value, here -1.
    EXPECT_EQ(bitsOf(guitar_keywords[13].value), bitsOf(-1.0));
    int presets = 0;
    for (const auto& p : Qx::Guitar::presets)
        presets += p.name != nullptr;
    EXPECT_EQ(presets, 18);
    EXPECT_EQ(Qx::Guitar::presets[6].name, nullptr);

    // Two parsers define identical values.
    PelornParser other;
    // Some of these values are NaNs, so the two parsers are compared bit by bit.
    for (const char* name : {"osc1", "bias", "a", "off", "row", "rock"}) {
        auto mine = parser->GetConst().find(name), theirs = other.GetConst().find(name);
        ASSERT_NE(mine, parser->GetConst().end()) << name;
        EXPECT_EQ(bitsOf(mine->second), bitsOf(theirs->second)) << name;
    }
    // Every entry of the definition list is in place under its final name.
    for (const char* f : {"rnd", "dice", "play", "at", "range", "chn_old", "f", "label", "str", "chord2",
                          "arpOld", "species1", "gfx_fade", "run", "keyboard", "pattern"})
        EXPECT_NE(parser->GetFunDef().find(f), parser->GetFunDef().end()) << f;
}

// Parsers read one shared table of names: one that binds the song names reads them as its own
// variables while the others still read the constants, and a name one parser defines is its own.
TEST_F(LanguageTest, ParsersShareTheirNamesAndKeepTheirOwnBindings)
{
    // Taken before any names are bound, as the value that the other parsers must still give
    // afterwards.
    const double letterX = eval("x");
    PelornParser digits, plain;
    // The addresses are compared, not the contents: both parsers read the very same table.
    EXPECT_EQ(&digits.GetConst(), &plain.GetConst());
    digits.BindSongNames(PelornParser::DigitNames);
    // The digits "3A" make x = 3 and y = 10, so x * 100 + y is 310. The name xy reads both as one
    // hexadecimal number, 3 * 16 + 10 = 58.
    digits.SetDigitNames("3A");
    auto run = [](PelornParser& p, const std::string& text) {
        p.Prepare(text, false);
        return p.Eval();
    };
    EXPECT_EQ(run(digits, "x * 100 + y"), 310.0);
    EXPECT_EQ(run(digits, "xy"), 58.0);
    EXPECT_EQ(bitsOf(run(plain, "x")), bitsOf(letterX));
    EXPECT_EQ(bitsOf(run(*parser, "x")), bitsOf(letterX));

    // Defining a constant gives this parser a table of its own. Written into the shared one, the
    // name would turn up in digits and in the fixture's parser too.
    plain.DefineConst("fortytwo", 42);
    EXPECT_EQ(run(plain, "fortytwo + 1"), 43.0);
    EXPECT_EQ(plain.GetConst().count("fortytwo"), 1u);
    EXPECT_EQ(digits.GetConst().count("fortytwo"), 0u);
    EXPECT_EQ(parser->GetConst().count("fortytwo"), 0u);
    // The one that took its own copy still reads every shared name.
    EXPECT_EQ(bitsOf(run(plain, "off")), bitsOf(eval("off")));
    EXPECT_EQ(run(plain, "sin(0) + 2"), 2.0);
}

TEST_F(LanguageTest, PatternIsAFunctionWhenCalled)
{
    // The same word is a constant on its own and a function before a bracket. Called, it gives an
    // address with the pattern number; alone, it keeps its constant bits.
    double called = eval("pattern(3)");
    EXPECT_EQ(tag(called), kAddress);
    EXPECT_EQ(Address::decode(called).pattern, 3);
    EXPECT_EQ(bitsOf(eval("pattern")), 0x7FF8000000003204ull);
    EXPECT_EQ(errorOf("pattern(200)"), "Pattern out of range (200).");
    // The argument is stored from bit 40 upwards, on top of the bits of the plain constant.
    EXPECT_EQ(bitsOf(eval("channel(3)")), 0x7FF800000000900Full + (3ull << 40));
    EXPECT_EQ(errorOf("channel(0.4)"), "Channel out of range (0).");
    // A number too large for an int is held at the limit before the range check. Converting it
    // directly would be undefined, and the message could then show any number.
    EXPECT_EQ(errorOf("channel(1e300)"), "Channel out of range (2147483647).");
    EXPECT_EQ(errorOf("pattern(-1e300)"), "Pattern out of range (-2147483648).");
}

TEST_F(LanguageTest, OperatorsAndValueFunctions)
{
    // A formula of several statements gives the value of the first, so "3;4" is 3 and "x = 2\nx *
    // 3" is 2. "c-4" is read as a note, 48, and not as a subtraction. With fold, 5 lies one beyond
    // 4 and is turned back to 3. int cuts towards zero, and rnd with equal limits has one possible
    // result.
    struct
    {
        const char* formula;
        double expected;
    } cases[] = {
        {"7 mod 3", 1},      {"5 fold 4", 3},  {"+4", 4},    {"int(-2.7)", -2}, {"round(2.5)", 2},
        {"3;4", 3},          {"1 + 2\n5", 3},  {"c-4", 48},  {"C-4 + 1", 49},   {"A + 0", 65},
        {"x = 2\nx * 3", 2}, {"rnd(4, 4)", 4}, {"2 ^ 3", 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
    EXPECT_EQ(PelornParser::StringText(eval("hex(255)")), std::string("FF"));
    EXPECT_EQ(errorOf("hex(-1)"), "Cannot covert to hex string: not a number.");
    EXPECT_EQ(errorOf("hex(\"a\")"), "Cannot covert to hex string: not a number.");
    EXPECT_EQ(errorOf("with(6)"), "Object name not recognised.");
    EXPECT_EQ(errorOf("f(1)"), "Invalid format: f() requires formula string.");
    EXPECT_EQ(tag(eval("f(\"x\")")), kFormulaText);
    EXPECT_EQ(bitsOf(eval("run()")), bitsOf(property(kRun)));
}

TEST_F(LanguageTest, AddressesFollowTheCurrentCell)
{
    // The current cell is channel 2, row 10, subrow 1, and signed parts count from it: "[3:-1]" is
    // row 9 and "[+1:+2'0]" is channel 3, row 12. Unsigned tracks are written from 1 but stored
    // from 0, while rows start at 0. The current subrow is not taken over, and "#4[7]" starts at
    // channel 0 instead of the current one.
    setCell(2, 10, 1);
    struct
    {
        const char* formula;
        Address expected;
    } cases[] = {
        {"[5]", {0, 2, 0, 5, 0}},        {"[3:-1]", {0, 2, 0, 9, 0}}, {"[]", {0, 2, 0, 10, 0}},
        {"[+1:+2'0]", {0, 3, 0, 12, 0}}, {"#4[7]", {0, 0, 0, 7, 4}},  {"[1#2:3]", {0, 1, 0, 3, 1}},
    };
    for (const auto& c : cases) {
        double v = eval(c.formula);
        ASSERT_EQ(tag(v), kAddress) << c.formula;
        Address a = Address::decode(v);
        EXPECT_EQ(a.pattern, c.expected.pattern) << c.formula;
        EXPECT_EQ(a.channel, c.expected.channel) << c.formula;
        EXPECT_EQ(a.row, c.expected.row) << c.formula;
        EXPECT_EQ(a.subrow, c.expected.subrow) << c.formula;
    }
    EXPECT_EQ(errorOf("[65:0]"), "Track out of range (65).");
    // The pattern has 64 rows counted from 0, so 64 is the first row outside it. Tracks are
    // counted from 1 in the messages, which makes 65 the first bad one.
    EXPECT_EQ(errorOf("[1:64]"), "Row out of range (64).");
    EXPECT_EQ(errorOf("[1:0'64]"), "Subrow out of range (64).");
    // Parts past 16 bits do not wrap back into the pattern.
    EXPECT_EQ(errorOf("[1:65537]"), "Row out of range (65537).");
    EXPECT_EQ(errorOf("[65602:0]"), "Track out of range (65602).");
    // From row 0, the relative -1 leads above the first row. The check has to run on the sum, not
    // on the number as written.
    setCell(0, 0);
    EXPECT_EQ(errorOf("[1:-1]"), "Row out of range (-1).");
    context->pattern = nullptr;
    EXPECT_EQ(errorOf("[1:1]"), "Internal Error ('at'): Cannot access pattern.");
}

TEST_F(LanguageTest, RangesAndLabels)
{
    // Tracks 2 and 4 become channels 1 and 3; the rows stay as written.
    Range r = Range::decode(eval("[2:3] to [4:5]"));
    EXPECT_EQ(r.firstChannel, 1);
    EXPECT_EQ(r.firstRow, 3);
    EXPECT_EQ(r.lastChannel, 3);
    EXPECT_EQ(r.lastRow, 5);
    // Each end of a numeric range is kept in one byte, so 300 becomes 300 - 256 = 44.
    r = Range::decode(eval("300 to 5"));
    EXPECT_EQ(r.firstRow, 44);
    EXPECT_EQ(r.lastRow, 5);
    // Both ends must be of one kind, either two addresses or two numbers.
    EXPECT_EQ(errorOf("[1:0] to 3"), "Internal Error ('to'): Invalid destination.");
    EXPECT_EQ(errorOf("\"a\" to [1:0]"), "Internal Error ('to'): Invalid origin.");
    EXPECT_EQ(errorOf("range(1, [1:0])"), "Invalid range start.");

    Qx::Annotation intro;
    intro.text = "Intro";
    intro.start.channel = 2;
    intro.start.row = 8;
    intro.end = intro.start;
    pattern->annotations.push_back(intro);
    // The label is found although its case differs from the annotation's "Intro". The result has
    // its own tag but decodes like an address, giving the annotation's start.
    double label = eval("@intro");
    EXPECT_EQ(tag(label), kLabelRef);
    EXPECT_EQ(Address::decode(label).row, 8);
    EXPECT_EQ(Address::decode(label).channel, 2);
    EXPECT_EQ(errorOf("@nowhere"), "Label not found (\"nowhere\").");
}

TEST_F(LanguageTest, PropertiesReadAndAssign)
{
    Qx::PelornSubrow& s = cell(0, 4);
    // A pitch holds the semitone in its low byte and hundredths in the high byte, so 60 with 25
    // reads as 60.25.
    s.pitch = 60 | (25 << 8);
    s.volume = 40;
    s.type = 'A';
    s.parameter[0] = 'C';
    s.parameter[1] = '8';
    EXPECT_DOUBLE_EQ(eval("[1:4].pitch"), 60.25);
    EXPECT_EQ(eval("[1:4].volume"), 40);
    // The two parameter characters are hexadecimal digits: C8 is 12 * 16 + 8 = 200.
    EXPECT_EQ(eval("[1:4].param"), 200);
    EXPECT_EQ(eval("[1:4].type"), 'A');
    EXPECT_EQ(eval("[1:4] + 0"), 200); // a cell stands for its parameter in arithmetic
    // An empty field reads as none, which differs from a volume of 0.
    EXPECT_EQ(bitsOf(eval("[1:5].volume")), bitsOf(none));
    EXPECT_EQ(eval("[2:4].track"), 2);
    EXPECT_EQ(eval("[2:4].row"), 4);
    EXPECT_EQ(errorOf("[1:4].f"), "Property name not recognised.");

    eval("[1:6].pitch = 60.25");
    EXPECT_EQ(cell(0, 6).pitch, int16_t(60 | (25 << 8)));
    // Values outside the range are held at its limits and raise no error: a pitch stops at 119, a
    // volume at 0 and 64.
    eval("[1:6].pitch = 130");
    EXPECT_EQ(cell(0, 6).pitch, 119);
    eval("[1:6].pitch = cut");
    EXPECT_EQ(bitsOf(eval("[1:6].pitch")), bitsOf(keyword(kCut)));
    eval("[1:6].volume = 300");
    EXPECT_EQ(cell(0, 6).volume, 64);
    eval("[1:6].volume = -5");
    EXPECT_EQ(cell(0, 6).volume, 0);
    // 65535 marks an empty volume. It lies outside the 0 to 64 that a number can be clamped to, so
    // the two cannot be confused.
    eval("[1:6].volume = none");
    EXPECT_EQ(cell(0, 6).volume, 65535);
    eval("[1:6] = 200");
    EXPECT_EQ(cell(0, 6).parameter[0], 'C');
    EXPECT_EQ(cell(0, 6).parameter[1], '8');
    // A string is split into the effect type, its first character, and the parameter characters
    // that follow.
    eval("[1:6].effect = \"A50\"");
    EXPECT_EQ(cell(0, 6).type, 'A');
    EXPECT_EQ(cell(0, 6).parameter[0], '5');
    EXPECT_EQ(errorOf("[1:6].instr = \"x\""), "Instrument not found (\"x\").");
    EXPECT_EQ(errorOf("[1:6].volume = \"xyz\""), "Cannot convert string to value (\"xyz\").");
    EXPECT_EQ(errorOf("5 = 3"), "Invalid address for assignment (see left of '=').");
    // Without a playing context the tempo is the song's.
    EXPECT_EQ(eval("[1:6].tempo"), song->tempo);

    // Reading a subrow that does not exist creates nothing; writing one creates exactly it.
    EXPECT_EQ(bitsOf(eval("[1:6'3].pitch")), bitsOf(none));
    // cell returns the base type, so the cast is needed to search the row for its subrows. The
    // lookup itself creates nothing and gives null when the subrow is absent.
    EXPECT_EQ(static_cast<Qx::PelornRow&>(cell(0, 6)).findSubrow(3), nullptr);
    eval("[1:6'3].pitch = 50");
    ASSERT_NE(static_cast<Qx::PelornRow&>(cell(0, 6)).findSubrow(3), nullptr);

    // Assign tells whether the subrow changed.
    Qx::PelornSubrow& target = cell(0, 7);
    // Property 3 is the volume, as the last check shows. Assigning the value already there reports
    // no change, and null leaves the field as it was.
    EXPECT_TRUE(PelornParser::Assign(target, 30, 3));
    EXPECT_FALSE(PelornParser::Assign(target, 30, 3));
    EXPECT_FALSE(PelornParser::Assign(target, null, 3));
    EXPECT_EQ(target.volume, 30);

    // A block takes a numeric range by interpolation.
    eval("[1:10] to [1:12] = 0 to 64");
    EXPECT_EQ(cell(0, 10).parameter[0], '0');
    EXPECT_EQ(cell(0, 11).parameter[0], '2'); // 32 = 20h
    EXPECT_EQ(cell(0, 12).parameter[0], '4'); // 64 = 40h
}

TEST_F(LanguageTest, BlockAssignmentRunsAFormulaPerCell)
{
    // f() passes the formula on as text, and the assignment evaluates it again for each cell with
    // y as its row. A plain y * 10 would be worked out once, before the assignment.
    eval("([1:0] to [1:3]).volume = f(\"y * 10\")");
    // The rows give 0, 10, 20 and 30. The cap at 64 is the volume's own limit and is not reached
    // by four rows.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(cell(0, row).volume, std::min(row * 10, 64)) << row;
}

} // namespace
