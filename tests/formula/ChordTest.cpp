// Chords: the table, chord values, their placement into cells and jazz voicings.
#include "formula/Chord.h"
#include "formula/Random.h"
#include "tests/formula/FormulaFixture.h"

#include <vector>

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;

namespace {

using Pitches = std::vector<int>;

// Cells are addressed as (channel, row) from zero, while formula text counts channels from 1 and
// rows from 0, so [1:0] is cell(0, 0). A pitch of -1 means no note. Tests call SetUp again between
// cases to start from an empty pattern.
class ChordTest : public QxTest::FormulaTest
{
protected:
    // The pitch fields of a row from channel first to last.
    Pitches across(int row, int first, int last)
    {
        Pitches out;
        for (int channel = first; channel <= last; ++channel)
            out.push_back(cell(channel, row).pitch);
        return out;
    }
    // Runs a formula as the pitch formula of the current cell.
    void runHere(const char* text)
    {
        parser->errors = &global->errors;
        parser->Process(cell(context->cell.channel, context->cell.row), text, 1);
    }
};

TEST(ChordTable, RowsAndNames)
{
    // alternative is null for a chord with a single name; intervals are semitones above the root.
    struct Row
    {
        const char* name;
        const char* alternative;
        std::vector<int> intervals;
    };
    const Row expected[25] = {
        {"M", "maj", {0, 4, 7}},
        {"m", "min", {0, 3, 7}},
        {"a", "aug", {0, 4, 8}},
        {"o", "dim", {0, 3, 6}},
        {"maj7", nullptr, {11}},
        {"min7", nullptr, {10}},
        {"dim7", nullptr, {9}},
        {"maj9", nullptr, {11, 14}},
        {"min9", nullptr, {10, 13}},
        {"maj11", nullptr, {11, 14, 17}},
        {"min11", nullptr, {10, 13, 17}},
        {"M7", nullptr, {0, 4, 7, 11}},
        {"mM7", "m(maj7)", {0, 3, 7, 11}},
        {"m7", nullptr, {0, 3, 7, 10}},
        {"o7", "dim7", {0, 3, 6, 9}},
        {"d7", "dom7", {0, 4, 7, 10}},
        {"7sus", "7sus4", {0, 5, 7, 10}},
        {"M9", nullptr, {0, 4, 7, 11, 14}},
        {"m9", nullptr, {0, 3, 7, 10, 13}},
        {"d9", "dom9", {0, 4, 7, 10, 13}},
        {"M11", nullptr, {0, 4, 7, 11, 14, 17}},
        {"m11", nullptr, {0, 3, 7, 10, 13, 17}},
        {"d11", "dom11", {0, 4, 7, 10, 13, 17}},
        {"major", nullptr, {0, 2, 4, 5, 7, 9, 11}},
        {"minor", nullptr, {0, 2, 3, 5, 7, 8, 11}},
    };
    for (int i = 0; i < 25; ++i) {
        const Chord& c = Chord::chords[i];
        EXPECT_STREQ(c.name, expected[i].name) << i;
        if (expected[i].alternative)
            EXPECT_STREQ(c.alternative, expected[i].alternative) << i;
        else
            EXPECT_EQ(c.alternative, nullptr) << i;
        std::vector<int> intervals;
        // Interval k sits at bit 31 - k, so M with {0, 4, 7} is 0x89000000.
        for (int k = 0; k < 32; ++k)
            if (c.mask.bits & (0x80000000u >> k)) intervals.push_back(k);
        EXPECT_EQ(intervals, expected[i].intervals) << c.name;
        EXPECT_EQ(c.root, 0);
    }
    // dim7 names row 6 and is also the alternative name of o7 in row 14; the search must return
    // the earlier row.
    EXPECT_EQ(Chord::find("dim7"), &Chord::chords[6]);
    EXPECT_EQ(Chord::find("m(maj7)"), &Chord::chords[12]);
    EXPECT_EQ(Chord::find("Maj"), nullptr);

    EXPECT_EQ(Chord::Mask{0x80000000u}.highest(), 0);
    EXPECT_EQ(Chord::Mask{0}.highest(), -1);
    EXPECT_EQ(Chord::Mask{1}.highest(), 31);
    Chord c = Chord::chords[0];
    c += Interval{0, 3}; // above the fifth: 10
    EXPECT_EQ(c.mask.bits, Chord::chords[15].mask.bits);
    c = Chord::chords[20];
    c += Interval{0, 20}; // 17 + 20 wraps to 5
    EXPECT_TRUE(c.mask.has(5));

    Chord b{nullptr, nullptr, {0x80000000u}, 11};
    Random::next({0, 0, 0});
    EXPECT_EQ(b.nearest(13, true), 11);
    Chord none{nullptr, nullptr, {0x80000000u}, -1};
    EXPECT_EQ(none.nearest(13, true), -1);
}

TEST_F(ChordTest, ChordValues)
{
    // A chord is packed into a NaN, with the root in the byte above the 32 mask bits: 0x3C is 60
    // and 89000000 is M. A missing root is stored as 0xFF, that is -1. 130 becomes 0x82, negative
    // as a signed byte, and the bits above it are then set too.
    EXPECT_EQ(QxTest::bitsOf(eval("chord2(60, \"M\")")), 0x7FF83C8900000010ull);
    EXPECT_EQ(QxTest::bitsOf(eval("chord(\"M\")")), 0xFFFFFF8900000010ull);
    EXPECT_EQ(QxTest::bitsOf(eval("chord2(130, \"M\")")), 0xFFFF828900000010ull);
    EXPECT_EQ(QxTest::bitsOf(eval("chord(\"maj\")")), QxTest::bitsOf(eval("chord(\"M\")")));
    EXPECT_EQ(Chord::fromValue(eval("chord(\"dim7\")")).mask.bits, 0x80000000u >> 9);
    EXPECT_EQ(Chord::fromValue(eval("chord(\"o7\")")).mask.bits, 0x92400000u);
    EXPECT_EQ(Chord::fromValue(eval("{60, m7}")).root, 60);
    cell(2, 3).parameter[0] = 0x40; // read as the cell's value
    EXPECT_EQ(Chord::fromValue(eval("chord2(1e300, \"M\")")).mask.bits, 0x89000000u);

    const std::pair<const char*, const char*> errors[] = {
        {"chord(\"Maj\")", "Chord not recognised."},        {"chord2(60, \"\")", "Chord not recognised."},
        {"chord2(0/0, \"M\")", "Invalid root for chord."},  {"chord2(1/0, \"M\")", "Invalid root for chord."},
        {"chord2(none, \"M\")", "Invalid root for chord."},
    };
    for (const auto& [text, message] : errors)
        EXPECT_EQ(errorOf(text), message) << text;
    // Placed last because the context has no pattern for the rest of the test.
    context->pattern = nullptr;
    EXPECT_EQ(errorOf("chord(\"M\")"), "Internal Error ('chord').");
}

TEST_F(ChordTest, PlacementAcrossChannelsAndRows)
{
    // Placing a chord writes pitches alone: the volume and instrument set beforehand must survive,
    // and the neighbour's volume must stay at 65535.
    cell(0, 0).volume = 40;
    cell(0, 0).instrument.number = 3;
    runHere("chord2(60, \"m7\")");
    EXPECT_EQ(across(0, 0, 4), (Pitches{60, 63, 67, 70, -1}));
    EXPECT_EQ(cell(0, 0).volume, 40);
    EXPECT_EQ(cell(0, 0).instrument.number, 3);
    EXPECT_EQ(cell(1, 0).volume, 65535);

    SetUp();
    // Tones fill a block channel by channel, then row by row: 60 and 64 in row 0, 67 and 71 in row
    // 1, 74 in row 2. The sixth cell has no tone and stays empty.
    eval("[1:0] to [2:2] = {60, M9}");
    EXPECT_EQ(across(0, 0, 1), (Pitches{60, 64}));
    EXPECT_EQ(across(1, 0, 1), (Pitches{67, 71}));
    EXPECT_EQ(across(2, 0, 1), (Pitches{74, -1}));

    SetUp();
    eval("[1:0] to [1:6] = {60, major}");
    EXPECT_EQ(pitchesDown(0, 0, 7), (Pitches{60, 62, 64, 65, 67, 69, 71, -1}));
    eval("[1:0] to [1:6] = {60, minor}");
    EXPECT_EQ(pitchesDown(0, 0, 6), (Pitches{60, 62, 63, 65, 67, 68, 71}));

    SetUp();
    eval("[1:0] to [1:3] = chord2(60, \"M7\")");
    EXPECT_EQ(pitchesDown(0, 0, 3), (Pitches{60, 64, 67, 71}));
    // Four tones for three rows: the error comes after the tones that fit were written, and they
    // stay.
    EXPECT_EQ(errorOf("[2:0] to [2:2] = chord2(60, \"M7\")"),
              "Insuffcient space for chord at specified destination.");
    EXPECT_EQ(pitchesDown(1, 0, 3), (Pitches{60, 64, 67, -1}));
    // A single-cell destination spreads to the right; channels 63 and 64 take two tones and the
    // third has no channel left.
    EXPECT_EQ(errorOf("[63:5] = chord2(60, \"M\")"), "Insuffcient space for chord at specified destination.");
    EXPECT_EQ(across(5, 61, 63), (Pitches{-1, 60, 64}));
    // The last rows of the pattern.
    EXPECT_EQ(errorOf("[4:62] to [4:63] = chord2(60, \"M\")"),
              "Insuffcient space for chord at specified destination.");
    EXPECT_EQ(pitchesDown(3, 61, 63), (Pitches{-1, 60, 64}));
}

TEST_F(ChordTest, PlacementRoots)
{
    // written lists the first four channels of row 0 after the formula; an empty error means that
    // none was reported. A chord without a root takes it from the destination's pitch, so 62 with
    // M gives 62, 66, 69, while pitches -1 and 127 are refused and the cells stay as they were.
    struct Case
    {
        const char* formula;
        int destinationPitch;
        Pitches written;
        const char* error;
    };
    // Root 115 with M7 would reach 122 and 126; tones above 119 turn into -1 without an error,
    // which also clears the 50 in the fourth cell. Root 130 is negative once packed, so its three
    // cells end up empty, again without an error.
    const Case cases[] = {
        {"[1:0] = chord(\"M\")", 62, {62, 66, 69, 50}, ""},
        {"[1:0] = chord2(0, \"M\")", 62, {0, 4, 7, 50}, ""},
        {"[1:0] = chord(\"M\")", -1, {-1, -1, -1, 50}, "Invalid root for chord at specified destination."},
        {"[1:0] = chord(\"M\")", 127, {127, -1, -1, 50}, "Invalid root for chord at specified destination."},
        {"[1:0] = chord2(115, \"M7\")", -1, {115, 119, -1, -1}, ""},
        {"[1:0] = chord2(130, \"M\")", -1, {-1, -1, -1, 50}, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        cell(0, 0).pitch = int16_t(c.destinationPitch);
        cell(3, 0).pitch = 50; // written only by four-tone chords
        EXPECT_EQ(errorOf(c.formula), c.error) << c.formula;
        EXPECT_EQ(across(0, 0, 3), c.written) << c.formula;
    }
}

TEST_F(ChordTest, JazzVoicings)
{
    struct Case
    {
        const char* formula;
        Pitches written;
    };
    // A seed of 0.9 must give the same voicing as no seed at all, while seed 2 picks another.
    const Case cases[] = {
        {"jazz(60)", {62, 69, 71, 76, 79}},
        {"jazz(60, 2)", {63, 79, 82, 89, 92}},
        {"jazz(60, 0.9)", {62, 69, 71, 76, 79}},
    };
    for (const Case& c : cases) {
        SetUp();
        setCell(2, 4);
        Random::next({0, 0});
        eval(c.formula);
        // The five tones go down the current channel from row 4 to row 8; row 9 must stay empty.
        EXPECT_EQ(pitchesDown(2, 4, 9),
                  (Pitches{c.written[0], c.written[1], c.written[2], c.written[3], c.written[4], -1}))
            << c.formula;
    }

    SetUp();
    setCell(0, 60);
    Random::next({0, 0});
    EXPECT_EQ(thrownBy("jazz(60)"), "Insuffcient space for chord.");
    // Rows 60 to 63 hold four tones; they stay written although the fifth raised the error.
    EXPECT_EQ(pitchesDown(0, 60, 63), (Pitches{62, 69, 71, 76}));

    SetUp();
    Random::next({0, 0});
    // The voicing adds 2, 9, 11, 16 and 19 to the root: 112 and 119 remain, while 121, 126 and 129
    // are dropped.
    eval("jazz(110)"); // tones above 119 are none
    EXPECT_EQ(pitchesDown(0, 0, 4), (Pitches{112, 119, -1, -1, -1}));

    const std::pair<const char*, const char*> errors[] = {
        {"jazz(60, 6)", "Invalid seed."},
        {"jazz(60, -1)", "Invalid seed."},
        {"jazz(60, 0/0)", "Invalid seed."},
        {"jazz()", "Insufficient arguments for jazz."},
        {"jazz(60, 1, 2)", "Too many arguments for jazz."},
        {"jazz(0/0)", "Invalid root for chord."},
    };
    for (const auto& [text, message] : errors)
        EXPECT_EQ(errorOf(text), message) << text;
    // Random palettes never fail or write past their five rows.
    for (int seed = 0; seed < 6; ++seed) {
        SetUp();
        Random::next({uint32_t(seed + 1), uint32_t(seed + 2)});
        eval("jazz(48, " + std::to_string(seed) + ")");
        EXPECT_EQ(cell(0, 5).pitch, -1);
        EXPECT_GE(cell(0, 0).pitch, 48);
    }
}

} // namespace
