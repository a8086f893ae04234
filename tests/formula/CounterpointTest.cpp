// Counterpoint: cantus firmus completion and first-species counterpoint, through the formula
// functions and on fixed melodies through the generators.
#include "formula/Counterpoint.h"
#include "formula/Random.h"
#include "tests/formula/FormulaFixture.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Qx::Formula;

namespace {

using Melody = std::vector<int>;

// Every draw of one generator reset is 0: each candidate row turns into 1, 2, ..., 17, 0.
void everyDrawZero()
{
    const std::vector<uint32_t> zeros(size_t(Qx::Cantus::kMaxLength * (Qx::Cantus::kSteps - 1)), 0);
    Random::next(zeros.data(), int(zeros.size()));
}

bool isMajorClass(int p)
{
    // Needs p >= 0: in C++ -1 % 12 is -1, which is none of the five refused classes, so the -1 of
    // an empty cell would count as in the scale. The caller checks the pitch range as well.
    const int c = p % 12;
    return c != 1 && c != 3 && c != 6 && c != 8 && c != 10;
}

// The first of the melodic rules 6..18 that a complete cantus firmus breaks (its last note
// fixed), or 0; written from the rule table, not from the search.
int brokenRule(const Melody& m)
{
    // The rules are tested in rising order, so a melody that breaks several gets the lowest
    // number. Needs at least two notes: d holds one step fewer than m has notes, and both d.back()
    // and d.end() - 1 need a step to exist.
    const int n = int(m.size());
    std::vector<int> d;
    for (int k = 1; k < n; ++k)
        d.push_back(m[size_t(k)] - m[size_t(k - 1)]);
    int leaps = 0, bigLeaps = 0;
    for (int s : d) {
        leaps += std::abs(s) >= 3;
        bigLeaps += std::abs(s) >= 6;
    }
    if (leaps > 4) return 6;
    if (bigLeaps > 2) return 7;
    // A step of five semitones or more may not be followed by one in the same direction: 60, 65,
    // 67 has the steps 5 and 2 and gives 8, while 60, 65, 64 passes.
    for (size_t k = 1; k < d.size(); ++k)
        if ((d[k - 1] >= 5 && d[k] > 0) || (d[k - 1] <= -5 && d[k] < 0)) return 8;
    for (size_t k = 2; k < d.size(); ++k)
        if (std::abs(d[k - 2]) >= 5 && std::abs(d[k - 1]) >= 5 && std::abs(d[k]) >= 5) return 9;
    for (size_t k = 3; k < d.size(); ++k) {
        const bool up = d[k - 3] > 0 && d[k - 2] > 0 && d[k - 1] > 0 && d[k] > 0;
        const bool down = d[k - 3] < 0 && d[k - 2] < 0 && d[k - 1] < 0 && d[k] < 0;
        if (up || down) return 10;
    }
    // d has n - 1 entries, so d[n - 3] is the step into the next to last note; for eight notes it
    // is the one from m[5] to m[6].
    if (n >= 6 && std::abs(d[size_t(n - 3)]) >= 5) return 12;
    const int low = *std::min_element(m.begin(), m.end()), high = *std::max_element(m.begin(), m.end());
    if (high - low > 16) return 13;
    // high is at least m[0], so the remainder cannot be negative. It drops octaves: a top note of
    // 62 or of 74 over a first 60 gives 2 both times and breaks rule 14.
    const int climb = (high - m[0]) % 12;
    if (climb == 1 || climb == 2 || climb == 10 || climb == 11) return 14;
    if (high != m[0] && std::count(m.begin(), m.end(), high) > 1) return 15;
    // The last step is left out of the count. Two leaps therefore need at least three steps, which
    // means four notes.
    if (std::count_if(d.begin(), d.end() - 1, [](int s) { return std::abs(s) >= 3; }) < 2) return 16;
    const int last = d.back();
    if (last != -2 && last != -1 && last != 1) return 17;
    for (int s : d)
        if (std::abs(s) > 12 || s == 0 || std::abs(s) == 6 || std::abs(s) == 10 || std::abs(s) == 11)
            return 18;
    return 0;
}

class CounterpointTest : public QxTest::FormulaTest
{
protected:
    // Rows 0 to 19 reach past the longest range used here, rows 0 to 16, so the tests can also
    // look at the row after a range and expect it empty.
    void clearChannel(int channel)
    {
        for (int row = 0; row < 20; ++row)
            cell(channel, row).clearFields(Qx::MASK_ALL);
    }
    // A cantus of rows rows in channel 0 from a first note; empty when it fails.
    Melody cantus(int rows, int first, const char* mode = "major")
    {
        // Pitches left from an earlier call would be taken as given notes, so the channel is
        // emptied before the first note goes in.
        clearChannel(0);
        cell(0, 0).pitch = int16_t(first);
        // Formula channels count from 1 and rows from 0: [1:0] is cell(0, 0), and 8 rows end at
        // [1:7].
        const std::string text = "cantus([1:0] to [1:" + std::to_string(rows - 1) + "], " + mode + ")";
        if (!errorOf(text).empty()) return {};
        return pitchesDown(0, 0, rows - 1);
    }
    void writeDown(int channel, const Melody& m)
    {
        for (size_t k = 0; k < m.size(); ++k)
            cell(channel, int(k)).pitch = int16_t(m[k]);
    }
};

TEST_F(CounterpointTest, WithEveryDrawZeroTheMelodiesAreFixed)
{
    cell(0, 0).pitch = 60;
    cell(0, 0).instrument.number = 3;
    cell(0, 4).instrument.number = 5;
    cell(0, 6).volume = 40;
    everyDrawZero();
    EXPECT_EQ(eval("cantus([1:0] to [1:7])"), 0);
    // The steps are -8, 1, -5, 4, 8, -1, 1: four leaps, two of them of six semitones or more, and
    // a close on 60 from a semitone below. Rules 6 and 7 allow no more leaps than that.
    EXPECT_EQ(pitchesDown(0, 0, 7), (Melody{60, 52, 53, 48, 52, 60, 59, 60}));
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(cell(0, row).instrument.number, row == 4 ? 5 : 3) << row;
    EXPECT_EQ(cell(0, 6).volume, 40);
    EXPECT_EQ(cell(0, 8).pitch, -1);

    clearChannel(0);
    writeDown(1, {60, 62, 65, 64, 62, 60});
    cell(0, 0).pitch = 72;
    everyDrawZero();
    EXPECT_EQ(eval("species1([1:0] to [1:5], [2:0] to [2:5])"), 0);
    // The intervals over the cantus are 12, 3, 4, 3, 3 and 4: an octave to begin with, then
    // thirds.
    EXPECT_EQ(pitchesDown(0, 0, 5), (Melody{72, 65, 69, 67, 65, 64}));
}

TEST_F(CounterpointTest, SeededCantusKeepsEveryRule)
{
    Random::seed(35);
    for (int seed = 0; seed < 200; ++seed) {
        const Melody m = cantus(8, 60);
        ASSERT_EQ(m.size(), 8u) << seed;
        EXPECT_EQ(m.front(), 60);
        EXPECT_EQ(m.back(), 60);
        for (int p : m) {
            EXPECT_TRUE(isMajorClass(p)) << p;
            // Rule 13 allows a span of 16 semitones and the first note is part of it, so from 60
            // the limits are 60 - 16 = 44 and 60 + 16 = 76.
            EXPECT_TRUE(p >= 44 && p <= 76) << p;
        }
        EXPECT_EQ(brokenRule(m), 0) << seed;
    }
}

TEST_F(CounterpointTest, MinorStepsUseTheirOwnScale)
{
    // Ascending into A and B, descending into A flat and B flat; never the other way.
    const bool ascending[12] = {1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    // The two scales share the classes 0, 2, 3, 5 and 7; only 8 to 11 depend on the direction.
    const bool descending[12] = {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0};
    bool seen[2][12] = {};
    Random::seed(7);
    for (int seed = 0; seed < 60; ++seed) {
        const Melody m = cantus(10, 60, "minor");
        ASSERT_EQ(m.size(), 10u) << seed;
        for (size_t k = 1; k < m.size(); ++k) {
            const int p = m[k], up = m[k] > m[k - 1];
            EXPECT_TRUE(up ? ascending[p % 12] : descending[p % 12]) << p << (up ? " up" : " down");
            seen[up][p % 12] = true;
        }
    }
    // Without these two checks the test would pass even if no melody touched the notes where the
    // scales differ.
    EXPECT_TRUE(seen[1][9] || seen[1][11]);
    EXPECT_TRUE(seen[0][8] || seen[0][10]);
}

TEST_F(CounterpointTest, FailuresWriteNothing)
{
    cell(0, 0).pitch = 60;
    cell(0, 1).pitch = 66; // a tritone above the first note
    EXPECT_EQ(errorOf("cantus([1:0] to [1:7])"), "No Cantus Firmus found matching specified criteria.");
    EXPECT_EQ(pitchesDown(0, 0, 7), (Melody{60, 66, -1, -1, -1, -1, -1, -1}));

    clearChannel(0);
    writeDown(1, {60, 62, 65, 64, 62, 60});
    // Channel 0 is empty here, which shows the order of the checks: the ranges of 17 rows report
    // their length although the first note is missing too.
    const struct
    {
        const char* formula;
        const char* error;
    } cases[] = {
        {"cantus([1:0] to [1:16])", "Maximum length of Cantus Firmus is 16."},
        {"cantus([1:0] to [1:7])", "No initial pitch specified for Cantus Firmus."},
        {"cantus(5)", "Invalid range."},
        {"cantus()", "Invalid range."},
        {"cantus([1:7] to [1:0])", "Invalid range."},
        {"species1([1:0] to [1:5])", "Insufficient arguments for First Species."},
        {"species1([1:0] to [1:5], 5)", "Invalid Cantus Firmus."},
        {"species1(5, [2:0] to [2:5])", "Invalid destination range."},
        {"species1([1:0] to [1:16], [2:0] to [2:16])", "Maximum length of Cantus Firmus is 16."},
        {"species1([1:0] to [1:5], [2:0] to [2:5])", "No initial pitch specified for First Species."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.formula), c.error) << c.formula;

    cell(0, 0).pitch = 72;
    const struct
    {
        const char* formula;
        int hole; // the cantus firmus row left empty, or -1
    } incomplete[] = {
        {"species1([1:0] to [1:5], [2:0] to [2:5])", 3},
        {"species1([1:0] to [1:5], [2:0] to [2:4])", -1},
        {"species1([1:0] to [1:5], [2:5] to [2:0])", -1},
    };
    for (const auto& c : incomplete) {
        writeDown(1, {60, 62, 65, 64, 62, 60});
        if (c.hole >= 0) cell(1, c.hole).pitch = -1;
        EXPECT_EQ(errorOf(c.formula), "Incomplete Cantus Firmus for First Species.") << c.formula;
        EXPECT_EQ(pitchesDown(0, 0, 5), (Melody{72, -1, -1, -1, -1, -1})) << c.formula;
    }

    // With no pattern the internal error comes before the argument checks; cantus(5) gave "Invalid
    // range." above. This stays last because the other cases need the pattern.
    context->pattern = nullptr;
    EXPECT_EQ(errorOf("cantus(5)"), "Internal Error ('cantus').");
    EXPECT_EQ(errorOf("species1(5, 6)"), "Internal Error ('species1').");
}

TEST_F(CounterpointTest, EveryCallRecordsItsBlocksFailingOrNot)
{
    writeDown(2, {60, 62, 65, 64, 62, 60});
    cell(1, 0).pitch = 72;
    cell(0, 2).pitch = 60;
    const struct
    {
        const char* text;
        // The row sits in the top byte and the channel in the second lowest: row 5 of channel 2 is
        // 0x05000200. For species1 the cantus firmus is the block read and the counterpoint the
        // reader; for cantus both are the same block.
        uint32_t read[2], reader[2]; // row << 24 | channel << 8
    } cases[] = {
        {"species1([2:0] to [2:5], [3:0] to [3:5])",
         {0u << 24 | 2u << 8, 5u << 24 | 2u << 8},
         {0u << 24 | 1u << 8, 5u << 24 | 1u << 8}},
        {"cantus([1:2] to [1:9])", {2u << 24, 9u << 24}, {2u << 24, 9u << 24}},
        {"cantus([1:3] to [1:9])", {3u << 24, 9u << 24}, {3u << 24, 9u << 24}}, // no first note
    };
    for (const auto& c : cases) {
        // Records pile up over the cases, so the new one is found at the count taken before the
        // call.
        const uint32_t before = context->dependencyCount;
        thrownBy(c.text);
        ASSERT_EQ(context->dependencyCount, before + 1) << c.text;
        const Context::Dependency& d = context->dependencies[before];
        EXPECT_EQ(d.read[0], c.read[0]) << c.text;
        EXPECT_EQ(d.read[1], c.read[1]) << c.text;
        EXPECT_EQ(d.formula[0], c.reader[0]) << c.text;
        EXPECT_EQ(d.formula[1], c.reader[1]) << c.text;
    }
}

TEST_F(CounterpointTest, ShortRangesAndExtremeFirstNotes)
{
    // Rows, first note, whether a melody exists: below four rows the fixed last note cannot
    // follow two leaps; from 119 nothing in the scale approaches the last note.
    const struct
    {
        int rows, first;
        bool found;
    } cases[] = {
        {1, 0, true},    {1, 119, true}, {2, 0, false},   {2, 119, false}, {3, 0, false},
        {3, 119, false}, {4, 0, true},   {4, 119, false}, {5, 0, true},    {5, 119, false},
    };
    Random::seed(3);
    for (const auto& c : cases) {
        const Melody m = cantus(c.rows, c.first);
        ASSERT_EQ(!m.empty(), c.found) << c.rows << " rows from " << c.first;
        for (int p : m)
            EXPECT_TRUE(p >= 0 && p <= 119) << p;
        if (c.found) {
            EXPECT_EQ(m.back(), c.first);
        }
        EXPECT_EQ(cell(0, c.rows).pitch, -1) << "written past " << c.rows << " rows";
    }
    EXPECT_EQ(cantus(1, 60), Melody{60});

    // From 115 the range ends at 119; the notes never wrap.
    for (int seed = 0; seed < 40; ++seed) {
        // 115 - 16 is 99, but 115 + 16 would be 131, so the upper limit is the highest note, 119.
        const Melody m = cantus(8, 115);
        ASSERT_EQ(m.size(), 8u) << seed;
        for (int p : m)
            EXPECT_TRUE(p >= 99 && p <= 119) << p;
        EXPECT_EQ(brokenRule(m), 0) << seed;
    }

    // Counterpoints of 1 to 4 notes at the ends of the note range: a melody or the failure.
    for (int first : {0, 119})
        for (int rows = 1; rows <= 4; ++rows) {
            clearChannel(0);
            const int base = first == 0 ? 12 : 107;
            writeDown(1, {base, base + 2, base + 4, base + 2});
            cell(0, 0).pitch = int16_t(first);
            const std::string error =
                errorOf("species1([1:0] to [1:" + std::to_string(rows - 1) + "], [2:0] to [2:3])");
            if (!error.empty()) {
                EXPECT_EQ(error, "No First Species found matching specified criteria.");
            }
            for (int p : pitchesDown(0, 0, rows - 1))
                EXPECT_TRUE(error.empty() ? p >= 0 && p <= 119 : p == -1 || p == first) << p;
            EXPECT_EQ(cell(0, rows).pitch, -1);
        }
}

TEST(CantusSearch, SeededMelodiesStayWellInsideTheBudget)
{
    // The sixteen-note melodies from 60 that need the most calls stay far below the budget.
    Qx::Cantus c;
    int most = 0;
    for (int seed = 0; seed < 200; ++seed) {
        Random::seed(uint64_t(seed));
        // reset() draws from Random, so the seed has to be set before it.
        c.reset();
        c.length = 16;
        c.first = c.notes[0] = c.notes[15] = 60;
        c.setRange();
        ASSERT_EQ(c.process(c.notes, 0), 0) << seed;
        most = std::max(most, c.nodes);
    }
    EXPECT_LT(most, Qx::Cantus::kBudget / 8);
}

TEST(CantusSearch, AHopelessSearchEndsAtTheBudget)
{
    // A last note a third above a fixed 60 fails only at the end of every melody.
    Qx::Cantus c;
    Random::seed(1);
    c.reset();
    c.length = 16;
    c.first = c.notes[0] = c.notes[14] = 60;
    c.notes[15] = 64;
    c.setRange();
    c.budget = 20000;
    EXPECT_NE(c.process(c.notes, 0), 0);
    // The call that goes over the budget is counted too, hence 20001.
    EXPECT_EQ(c.nodes, c.budget + 1);
    EXPECT_EQ(c.solutions, 0);
    // Notes tried on the way are taken back to -1. Indices 0, 14 and 15 were given and are not
    // looked at.
    for (int k = 1; k < 14; ++k)
        EXPECT_EQ(c.notes[k], -1) << k;
}

// Harmonic rules on fixed melodies: the counterpoint is tested at one index; notes after it are
// free for the search to go on with.
TEST(Species1Rules, FixedMelodies)
{
    // Some cases in numbers: a sixth at the start is 69 - 60 = 9, code 23. 82 - 65 = 17 is past a
    // tenth, which is 16, code 20. 69 over 62 and then 72 over 65 are both 7, code 24. When 65
    // goes to 72 while the cantus rises from 62 to 65, both voices move up into a fifth, code 25.
    const struct
    {
        const char* what;
        Melody cantus, counterpoint;
        // index is the note handed to process() and code the rule it breaks; 0 means the note
        // passes and the search can complete the rest. Of the parallel thirds, three moves pass
        // and the fourth, at index 4, gives 26.
        int index, code;
    } cases[] = {
        {"sixth at the start", {60, 62, 65, 64, 62, 60}, {69}, 0, 23},
        {"unison at the start", {60, 62, 65, 64, 62, 60}, {60}, 0, 0},
        {"octave at the start", {60, 62, 65, 64, 62, 60}, {72}, 0, 0},
        {"unison inside", {60, 62, 65, 64, 62, 60}, {64, 65, 65}, 2, 23},
        {"sixth at the end", {60, 62, 64}, {64, 65, 72}, 2, 23},
        {"second", {60, 62, 65}, {64, 65, 67}, 2, 20},
        {"wider than a tenth", {60, 62, 65}, {64, 65, 82}, 2, 20},
        {"parallel fifths", {60, 62, 65, 64, 62, 60}, {72, 69, 72}, 2, 24},
        {"parallel octaves", {60, 62, 65, 64, 62, 60}, {72, 74, 77}, 2, 24},
        {"both voices still", {60, 62, 62, 64, 62, 60}, {64, 65, 65}, 2, 24},
        {"similar motion into a fifth", {60, 62, 65, 64, 62, 60}, {64, 65, 72}, 2, 25},
        {"both voices leap", {60, 62, 67, 64, 62, 60}, {72, 65, 76}, 2, 28},
        {"crossing past both notes", {60, 64, 67, 64, 62, 60}, {57, 60, 70}, 2, 21},
        {"three parallel thirds", {60, 62, 64, 65, 67}, {64, 66, 68, 69}, 3, 0},
        {"four parallel thirds", {60, 62, 64, 65, 67, 69}, {64, 66, 68, 69, 71}, 4, 26},
        // The motion rules hold from the first pair of notes on.
        {"parallel fifths into the second note", {60, 62, 65, 64, 62, 60}, {67, 69}, 1, 24},
        {"parallel octaves into the second note", {60, 62, 65, 64, 62, 60}, {72, 74}, 1, 24},
        {"similar motion into a fifth at the second note", {60, 62, 65, 64, 62, 60}, {64, 69}, 1, 25},
        {"both voices leap into the second note", {60, 67, 65, 64, 62, 60}, {72, 64}, 1, 28},
    };
    for (const auto& c : cases) {
        Qx::Species1 s;
        Random::seed(1);
        s.reset();
        s.length = int(c.cantus.size());
        for (size_t k = 0; k < c.cantus.size(); ++k)
            s.cantusFirmus[k] = static_cast<signed char>(c.cantus[k]);
        for (size_t k = 0; k < c.counterpoint.size(); ++k)
            s.notes[k] = static_cast<signed char>(c.counterpoint[k]);
        s.first = s.notes[0];
        s.setRange();
        EXPECT_EQ(s.process(s.notes, c.index), c.code) << c.what;
    }
}

class CounterpointRealTimeTest : public QxTest::RealTimeFormulaTest
{
};

TEST_F(CounterpointRealTimeTest, SearchesDoNotAllocate)
{
    // Channel 1 takes a cantus from 60, channel 2 a counterpoint from 72 against channel 3.
    for (int row = 0; row < 8; ++row) {
        cell(0, row).pitch = row == 0 ? 60 : -1;
        cell(1, row).pitch = row == 0 ? 72 : -1;
        cell(2, row).pitch = int16_t(Melody{60, 62, 65, 64, 62, 60, 62, 60}[size_t(row)]);
    }
    // Notes found by one run would be given notes in the next and leave nothing to search, so rows
    // 1 to 7 of both written channels are emptied. Row 0 keeps its first note, and the cantus
    // firmus in channel 2 is not touched.
    const auto freeNotes = [this] {
        context->stringCount = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int row = 1; row < 8; ++row)
                cell(channel, row).pitch = -1;
    };
    runCounted("cantus([1:0] to [1:7])", 1000, freeNotes);
    runCounted("cantus([1:0] to [1:7], minor)", 1000, freeNotes);
    runCounted("species1([2:0] to [2:7], [3:0] to [3:7])", 1000, freeNotes);
}

} // namespace
