// The base of the score formats: durations, pitch names, meters, clefs, margins, pickups and
// the splitting of one event at beats and bars.
#include "score/Formats.h"
#include "tests/score/ScoreSong.h"

#include "model/PelornPattern.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Qx::Score::Format;

// A format with the scratch pattern's steps and pickup set as a conversion sets them.
struct Steps
{
    // Sixteen rows to the bar and four to the beat make a 4/4 bar in which a row is a sixteenth.
    int major = 16;
    int minor = 4;
    int pickup = 0;
};

// Both places must be set: event() cuts by the steps in the scratch pattern, while durations
// depend on ticksPerRow, which meter() sets. The text that meter() returns is not needed here.
std::unique_ptr<Format> formatWith(Steps steps)
{
    auto format = std::make_unique<Qx::Score::Full>();
    format->scratch->majorStep = steps.major;
    format->scratch->minorStep = steps.minor;
    format->scratch->anacrusis = steps.pickup;
    format->meter(steps.major, steps.minor);
    return format;
}

TEST(ScoreFormat, StartsWithItsSettingsAndTheEngineLayoutDefaults)
{
    Qx::Score::Piano format;
    EXPECT_EQ(format.scratch->length(), 256);
    // Read as a sum, so both entries have to be switched on to reach 2.
    EXPECT_EQ(format.instruments[0] + format.instruments[261], 2);
    EXPECT_EQ(format.transpose[100], 0.0);
    EXPECT_EQ(format.part, nullptr);
    // -1 stands for no row, as row 0 is a valid cursor.
    EXPECT_EQ(format.cursor, -1);
    EXPECT_EQ(format.ticksPerRow, 6);
    EXPECT_FALSE(format.playing);
    const GuidoLayoutSettings& l = format.layout;
    EXPECT_EQ(l.systemsDistance, 75.0f);
    EXPECT_EQ(l.systemsDistribution, kAutoDistrib);
    EXPECT_EQ(l.systemsDistributionLimit, 0.25f);
    EXPECT_EQ(l.force, 750.0f);
    EXPECT_EQ(l.spring, 1.1f);
    EXPECT_EQ(l.neighbourhoodSpacing, 0);
    EXPECT_EQ(l.optimalPageFill, 1);
    EXPECT_EQ(l.resizePageToMusic, 1);
    EXPECT_EQ(l.proportionalForceFactor, 0.0f);
}

// The results fit rows * ticksPerRow / 96, reduced. With minor 4 a row is 6 ticks, so 6 rows are
// 36/96 or 3/8; with minor 2 it is 3 ticks, so one row is 1/32. Zero or negative rows give one
// tick, 1/96, and not an empty duration.
TEST(ScoreFormat, RowsBecomeReducedFractionsOfAWholeNote)
{
    const struct
    {
        int minor;
        int rows;
        const char* text;
    } cases[] = {
        {4, 0, "1/96"}, {4, 1, "1/16"}, {4, 2, "1/8"},  {4, 3, "3/16"},  {4, 4, "1/4"},  {4, 6, "3/8"},
        {4, 8, "1/2"},  {4, 16, "1/1"}, {4, 20, "5/4"}, {4, -3, "1/96"}, {2, 1, "1/32"}, {2, 32, "1/1"},
        {8, 1, "1/8"},  {8, 8, "1/1"},  {8, 3, "3/8"},  {6, 5, "5/16"},
    };
    for (const auto& c : cases) {
        auto format = formatWith({16, c.minor});
        EXPECT_EQ(format->midiTime2gmnTime(c.rows), c.text) << "minor " << c.minor << ", rows " << c.rows;
        EXPECT_EQ(format->duration(c.rows), c.text);
    }
}

// The octave is pitch / 12 - 3: 48 gives 4 - 3, c1, and 23 gives 1 - 3 with remainder 11, b-2. A
// pitch of -1 becomes the rest sign.
TEST(ScoreFormat, PitchNamesCountOctavesFromMiddleCAtOne)
{
    const std::pair<int, const char*> cases[] = {{-1, "_"},   {48, "c1"},  {49, "c#1"}, {59, "b1"},
                                                 {23, "b-2"}, {0, "c-3"},  {120, "c7"}, {60, "c2"},
                                                 {61, "c#2"}, {35, "b-1"}, {127, "g7"}, {54, "f#1"}};
    for (const auto& [pitch, name] : cases)
        EXPECT_EQ(Format::midiPitch2gmnPitch(pitch), name) << pitch;
}

// A minor step of 6 is a dotted beat: 12 / 6 is two beats of three eighths, 6/8. Minor steps 3 and
// 0 give no meter text and leave the ticks as they were, while a major step of 0 still sets them.
TEST(ScoreFormat, MeterComesFromTheHighlightsAndSetsTheTicksPerRow)
{
    const struct
    {
        int major, minor;
        const char* text;
        int ticks;
    } cases[] = {
        {16, 4, "\\meter<\"4/4\"> ", 6},
        {12, 6, "\\meter<\"6/8\"> ", 6},
        {12, 2, "\\meter<\"3/8\"> ", 3},
        {24, 6, "\\meter<\"12/8\"> ", 6},
        {12, 4, "\\meter<\"3/4\"> ", 6},
        {16, 8, "\\meter<\"2/2\"> ", 12},
        {16, 3, "", 12},
        {16, 0, "", 12},
        {0, 4, "\\meter<\"0/4\"> ", 6},
    };
    for (const auto& c : cases) {
        Qx::Score::Interactive format;
        // Starts from 12 and not the default 6, so that a value left alone by minor 3 or 0 can be
        // told from one set to 6.
        format.ticksPerRow = 12;
        EXPECT_EQ(format.meter(c.major, c.minor), c.text) << c.major << "/" << c.minor;
        EXPECT_EQ(format.ticksPerRow, c.ticks) << c.major << "/" << c.minor;
    }
}

// The upper limits belong to the lower clef and the lower limits to the upper one: 84.0 is still
// clef 3 and 84.1 is 5, while 48.0 is still clef 1 and 47.9 is 2.
TEST(ScoreFormat, ClefFollowsTheMeanPitch)
{
    const std::pair<double, int> cases[] = {{84.0, 3}, {84.1, 5}, {72.0, 1}, {72.1, 3}, {48.0, 1},
                                            {47.9, 2}, {24.0, 2}, {23.9, 4}, {0.0, 4},  {127.0, 5}};
    for (const auto& [mean, clef] : cases)
        EXPECT_EQ(Format::clef(mean), clef) << mean;
    const char* names[] = {"treble", "treble", "bass", "treble+8", "bass-8", "treble+15"};
    for (int i = 0; i <= 5; ++i)
        EXPECT_STREQ(Qx::Score::clefName(i), names[i]);
}

// The left margin is written 10 less than its value: the default 15 becomes 5, an own 20 becomes
// 10, and 0 becomes -10. One margin that is not zero switches off the defaults for all four, so
// setting only the bottom leaves top and right at 0.
TEST(ScoreFormat, MarginsUseTheDefaultsOnlyWhenAllFourAreZero)
{
    Qx::Score::Full format;
    std::ostringstream defaults;
    format.margins(defaults, 15, 15, 10);
    EXPECT_EQ(defaults.str(), "lm=5mm,tm=10mm,rm=15mm,bm=10mm");
    format.margins.bottom = 3;
    std::ostringstream own;
    format.margins(own, 15, 15, 10);
    EXPECT_EQ(own.str(), "lm=-10mm,tm=0mm,rm=0mm,bm=3mm");
    format.margins = {20, 7, 12, 9};
    std::ostringstream set;
    format.margins(set, 15, 15, 10);
    EXPECT_EQ(set.str(), "lm=10mm,tm=7mm,rm=12mm,bm=9mm");
}

// The fill is the bar less the pickup, cut into beats: 16 - 6 leaves 10 rows, written as 4, 4 and
// 2. A pickup of 20 fills the same 12 rows as one of 4, a pickup of 16 fills nothing, and 0 gives
// a whole bar in one piece.
TEST(ScoreFormat, AnacrusisFillsTheBarBeforeThePickupWithInvisibleEvents)
{
    const std::string beat = "empty*1/4 \\space ";
    const struct
    {
        Steps steps;
        int rows;
        std::string text;
    } cases[] = {
        {{16, 4}, 4, beat + beat + beat},
        {{16, 4}, 6, beat + beat + "empty*1/8 \\space "},
        {{16, 4}, 16, ""},
        {{16, 4}, 20, beat + beat + beat},
        {{16, 4}, 0, "empty*1/1 \\space "},
        {{12, 6}, 3, "empty*3/8 \\space empty*3/16 \\space "},
        // no bar: nothing to fill; no beat: beats of one row
        {{0, 4}, 4, ""},
        {{4, 0}, 1, "empty*1/16 \\space empty*1/16 \\space empty*1/16 \\space "},
        {{-16, -4}, 4, ""},
    };
    for (const auto& c : cases) {
        auto format = formatWith(c.steps);
        std::ostringstream out;
        // The pickup goes in as an argument; the scratch pattern's own anacrusis stays 0 in these
        // cases.
        format->anacrusis(out, c.rows);
        EXPECT_EQ(out.str(), c.text) << c.steps.major << "/" << c.steps.minor << " pickup " << c.rows;
    }
}

// An event that starts inside a beat is cut at the next beat: 4 rows from row 2 become 2 and 2.
// What starts on a beat runs on to the bar line, so 6 rows from row 3 become 1 and 5, without a
// cut at row 8. The tie wraps the pieces only when asked for and when there is more than one.
TEST(ScoreFormat, EventsAreCutAtBeatsAndBarsAndTheirPiecesTied)
{
    const struct
    {
        Steps steps;
        const char* name;
        int rows, row;
        bool tie;
        const char* text;
    } cases[] = {
        {{16, 4}, "c1", 4, 2, true, "\\tie(c1*1/8 c1*1/8 )"},
        {{16, 4}, "_", 2, 1, false, "_*1/8 "},
        {{16, 4}, "c1", 4, 0, true, "c1*1/4 "},
        {{16, 4}, "c1", 1, 1, true, "c1*1/16"}, // inside a beat: whole, no blank
        {{16, 4}, "c1", 0, 3, true, ""},        // no rows
        {{16, 4}, "c1", -2, 3, true, ""},
        {{16, 4}, "c1", 16, 0, true, "c1*1/1 "},               // from a bar line: whole
        {{16, 4}, "c1", 8, 12, true, "\\tie(c1*1/4 c1*1/4 )"}, // across the bar line
        {{16, 4}, "d1", 6, 3, false, "d1*1/16 d1*5/16 "},      // from a beat: on to the bar line
        {{16, 6}, "c1", 4, 1, true, "\\tie(c1*1/16 c1*3/16 )"},
        {{16, 4, 4}, "c1", 8, 0, true, "\\tie(c1*1/4 c1*1/4 )"}, // a pickup of 4 moves the bar line to row 4
        {{16, 4, 20}, "c1", 8, 0, true, "c1*1/2 "},              // a pickup as long as a bar is none
        {{0, 0}, "c1", 3, 1, true, "c1*3/16 "},                  // no bar and no beat: never cut
        {{0, 4}, "e1", 8, 2, true, "\\tie(e1*1/8 e1*3/8 )"},
    };
    for (const auto& c : cases) {
        auto format = formatWith(c.steps);
        EXPECT_EQ(format->event(c.name, c.rows, c.row, c.tie), c.text)
            << c.name << " " << c.rows << " rows at " << c.row << ", steps " << c.steps.major << "/"
            << c.steps.minor;
    }
    // Gaps and rests are cut like notes but have no tie, as there is no sound to hold over.
    auto format = formatWith({16, 4});
    EXPECT_EQ(format->gap(4, 2), "empty*1/8 empty*1/8 ");
    EXPECT_EQ(format->rest(4, 2), "_*1/8 _*1/8 ");
    EXPECT_EQ(format->note(49, 4, 2, true), "\\tie(c#1*1/8 c#1*1/8 )");
}

// The result tells whether anything changed. A new format already stands at -1 and not playing, so
// the first call reports no change.
TEST(ScoreFormat, CursorChangesOnlyWhenRowOrPlayingDiffer)
{
    Qx::Score::Interactive format;
    EXPECT_FALSE(format.setCursor(-1, false));
    EXPECT_TRUE(format.setCursor(5, false));
    EXPECT_EQ(format.cursor, 5);
    EXPECT_FALSE(format.setCursor(5, false));
    // The row is the same; the playing flag alone is enough to count as a change.
    EXPECT_TRUE(format.setCursor(5, true));
    EXPECT_TRUE(format.playing);
}

// Only the shade 255 itself gets dark ink; 254 still gets 255. Both values are shared by the whole
// program, so the last call's setting stays in force after this test.
TEST(ScoreFormat, BackgroundShadeSetsTheContrastingInk)
{
    Qx::Score::setBackground(0);
    EXPECT_EQ(Guido::Background, 0);
    EXPECT_EQ(Guido::Foreground, 255);
    Qx::Score::setBackground(254);
    EXPECT_EQ(Guido::Foreground, 255);
    Qx::Score::setBackground(255);
    EXPECT_EQ(Guido::Background, 255);
    EXPECT_EQ(Guido::Foreground, 0);
}

// The pattern has 64 rows, so row 63 is the last. Without a pattern there is no last row to
// compare with.
TEST(ScoreFormat, EndBarOnlyOnThePatternsLastRow)
{
    QxTest::ScoreSong s;
    EXPECT_STREQ(Format::end(s.select(0, 0, 0, 63)), "\\endBar ");
    EXPECT_STREQ(Format::end(s.select(0, 60, 0, 62)), "");
    Qx::PelornSelection none = s.select(0, 0, 0, 63);
    none.pattern = nullptr;
    EXPECT_STREQ(Format::end(none), "");
}

// last() only looks: the writes after each call must append, and str() must still hold the full
// text at the end.
TEST(ScoreStream, LastIsTheLastCharacterOfEachStreamAndLeavesItWritable)
{
    Qx::Score::Stream empty;
    EXPECT_EQ(empty.last(), 0);
    empty << "{";
    EXPECT_EQ(empty.last(), '{');
    empty << "[a]";
    EXPECT_EQ(empty.last(), ']');
    empty << ",\n";
    EXPECT_EQ(empty.last(), '\n');
    EXPECT_EQ(empty.str(), "{[a],\n");
    EXPECT_TRUE(empty.good());

    // Two conversions at once, on two threads, each see only their own text.
    std::string seen[2];
    // Each thread writes a single character of its own, so any other last character would have
    // come from the other stream.
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        // The counter is captured by value because the loop goes on changing it while the thread
        // runs. The strings are captured by reference, but each thread touches only its own, so no
        // lock is needed.
        threads[t] = std::thread([t, &seen] {
            Qx::Score::Stream out;
            const char mine = t ? ']' : '{';
            for (int i = 0; i < 2000; ++i) {
                out << mine;
                // Mismatches are collected as text and compared on the main thread after the join.
                if (out.last() != mine) seen[t] += "x";
            }
        });
    }
    // Joining comes before the strings are read, and a std::thread destroyed while still joinable
    // would end the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(seen[0], "");
    EXPECT_EQ(seen[1], "");
}

} // namespace
