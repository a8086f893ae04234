// The three score formats: whole texts of a selection, the real trackers' highlights as meters,
// and well-formed text for any selection of a song.
#include "base/MemoryFile.h"
#include "import/ITImport.h"
#include "model/PelornModule.h"
#include "score/Formats.h"
#include "tests/score/ScoreSong.h"
#include "tests/support/SharedObjectHold.h"
#include "tests/support/GmnText.h"

#include "engine/Global.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>

namespace {

using QxTest::convert;
using QxTest::partOf;
using QxTest::ScoreSong;

// The formats write this pair before the coloured event and the grey pair after it. Notes and
// rests have separate colour tags, so both are switched together.
const std::string kRed = "\\noteFormat<color=\"0xff0000\"> \\restFormat<color=\"0xff0000\"> ";
const std::string kGrey = "\\noteFormat<color=\"0x808080\"> \\restFormat<color=\"0x808080\"> ";

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Channel 0 lies at c1 and above and goes to the upper staff, channel 1 lies below and goes to the
// lower one.
TEST(ScorePiano, WritesTheUpperAndLowerStaffOfTheExample)
{
    ScoreSong s;
    s.note(0, 0, 48, 1);
    s.note(0, 2, 52, 0);
    s.note(1, 0, 36, 1);
    Qx::Score::Piano piano;
    Qx::Score::Part part = partOf(0, 63);
    piano.part = &part;
    // Row 2 is where e1 starts, so e1 turns red. On the lower staff c0 lasts through all four rows
    // and no event starts there, so the two colour switches follow it with nothing between them.
    piano.cursor = 2;
    EXPECT_EQ(
        convert(piano, s.select(0, 0, 1, 3), {300, 100}),
        "{ [ \\staff<1> \\pageFormat<w=300mm,h=100mm,lm=0mm,tm=5mm,rm=10mm,bm=5mm> \\systemFormat<dx=0.5cm>]"
        ",\n"
        "[\\staff<1> \\accol<id=1, range=\"1-2\", type=\"curlyBrace\"> \\clef<\"treble\"> \\meter<\"4/4\"> "
        "c1*1/8 \\noteFormat<color=\"0xff0000\"> "
        "\\restFormat<color=\"0xff0000\"> e1*1/8 \\noteFormat<color=\"0x808080\"> "
        "\\restFormat<color=\"0x808080\"> ]"
        ",\n"
        "[\\staff<2> \\clef<\"bass\"> \\meter<\"4/4\"> c0*1/4 \\noteFormat<color=\"0xff0000\"> "
        "\\restFormat<color=\"0xff0000\"> \\noteFormat<color=\"0x808080\"> \\restFormat<color=\"0x808080\"> ]"
        "}");
}

// The limit is pitch 48, c1. The lower staff is written only when a channel belongs there, and
// then the upper staff is written too, with the brace and with a rest if it has no notes.
TEST(ScorePiano, SortsChannelsByWhereMostOfTheirNotesLie)
{
    const std::string page = "{ [ \\staff<1> \\pageFormat<w=300mm,h=100mm,lm=0mm,tm=5mm,rm=10mm,bm=5mm> "
                             "\\systemFormat<dx=0.5cm>],\n";
    // With one staff there is nothing to join, so this opening has no brace.
    const std::string staff1 = "[\\staff<1> \\clef<\"treble\"> \\meter<\"4/4\"> ";
    const std::string grand =
        "[\\staff<1> \\accol<id=1, range=\"1-2\", type=\"curlyBrace\"> \\clef<\"treble\"> \\meter<\"4/4\"> ";
    const std::string bass = "],\n[\\staff<2> \\clef<\"bass\"> \\meter<\"4/4\"> ";
    ScoreSong low;
    low.note(0, 0, 40);
    low.note(0, 2, 43);
    // an upper channel with a note outside the rows: its part already opens with the rest
    ScoreSong later;
    // Row 20 lies outside the selected rows 0 to 7, yet it still places channel 0 on the upper
    // staff, which then shows a rest of 8 rows, 1/2.
    later.note(0, 20, 72);
    later.note(1, 0, 40);
    later.note(1, 4, 43);
    ScoreSong pickup;
    // A pickup of 4 in a bar of 16 leaves 12 rows, three beats, and both staves must fill them to
    // stay aligned.
    pickup.pattern().anacrusis = 4;
    pickup.note(0, 0, 40);
    pickup.note(0, 2, 43);
    const std::string fill = "empty*1/4 \\space empty*1/4 \\space empty*1/4 \\space ";
    ScoreSong balanced;
    // One note below 48 and one above: the even count goes to the upper staff.
    balanced.note(0, 0, 47);
    balanced.note(0, 2, 60);
    Qx::Score::Part all = partOf(0, 63);
    const struct
    {
        const char* what;
        // Held by reference, so that the loop can recognise the one case that needs more rows by
        // its address.
        ScoreSong& song;
        Qx::Score::Part* part;
        std::string text;
    } cases[] = {
        {"all below c1: a whole rest above, the notes below", low, &all,
         page + grand + "_*1/4 " + kRed + kGrey + bass + kRed + "e0*1/8 " + kGrey + "g0*1/8 ]}"},
        {"an upper channel without notes in the rows: one whole rest", later, &all,
         page + grand + kRed + "_*1/2 " + kGrey + bass + kRed + "e0*1/4 " + kGrey + "g0*1/4 ]}"},
        {"a pickup: the rest staff fills the bar before it as the notes below do", pickup, &all,
         page + grand + fill + "_*1/4 " + kRed + kGrey + bass + fill + kRed + "e0*1/8 " + kGrey +
             "g0*1/8 ]}"},
        {"as many above as below: upper", balanced, &all,
         page + staff1 + kRed + "b0*1/8 " + kGrey + "c2*1/8 ]}"},
        {"no part: no channel", balanced, nullptr, page + staff1 + "_*1/4 " + kRed + kGrey + "]}"},
    };
    for (const auto& c : cases) {
        // A new format for each case, so that no part or cursor carries over from the one before.
        Qx::Score::Piano piano;
        piano.part = c.part;
        EXPECT_EQ(convert(piano, c.song.select(0, 0, 1, &c.song == &later ? 7 : 3)), c.text) << c.what;
    }
}

// Staves count the channels that are shown, while the label is the channel's own number from 1:
// channel 2 stands on staff 2 and is labelled 03.
TEST(ScoreInteractive, WritesAStaffPerChannelWithItsNumberAndAnnotations)
{
    ScoreSong s;
    s.note(0, 0, 48);
    s.note(2, 0, 36);
    Qx::Annotation a;
    // The annotation gets a voice of its own on its channel's staff, filled with invisible events
    // for its length: rows 0 to 1 are two rows, 1/8.
    a.start.channel = 2;
    a.end.channel = 2;
    a.end.row = 1;
    a.text = "A";
    s.pattern().annotations.add(a);
    Qx::Score::Interactive format;
    EXPECT_EQ(convert(format, s.select(0, 0, 3, 3), {300, 100}),
              "{[\\staff<1> \\instr \\pageFormat<w=300mm, h=100mm,lm=5mm,tm=10mm,rm=15mm,bm=10mm> "
              "\\systemFormat<dx=1cm> ],\n"
              "[\\staff<1> \\instr<\"01\",dx=-1cm,dy=-0.5cm> \\clef<\"treble\"> \\meter<\"4/4\"> c1*1/4  ],\n"
              "[\\staff<2> \\instr \\meter<\"4/4\"> \\volta<\"A\",format=\"|-\">( empty*1/8  ) ],\n"
              "[\\staff<2> \\instr<\"03\",dx=-1cm,dy=-0.5cm> \\clef<\"bass\"> \\meter<\"4/4\"> c0*1/4  ]}");
    // on the pattern's last row the staves end with a bar line
    EXPECT_EQ(count(convert(format, s.select(0, 0, 3, 62)), "\\endBar ]"), 0);
    // Two channels have notes, so two bar lines are expected; the annotation's voice is not closed
    // by one.
    EXPECT_EQ(count(convert(format, s.select(0, 0, 3, 63)), "\\endBar ]"), 2);
}

// Six channels have notes and one is muted, which leaves five. The limit of four counts only
// channels that are shown, so 05 takes the free place and 06 is left out.
TEST(ScoreInteractive, ShowsTheFirstFourSwitchedOnChannels)
{
    ScoreSong s;
    for (int c = 0; c < 6; ++c)
        s.note(c, 0, 48 + c);
    s.song->channels[1].state = 0; // muted: not shown
    Qx::Score::Interactive format;
    const std::string text = convert(format, s.select(0, 0, 5, 3));
    EXPECT_EQ(count(text, "\\instr<"), 4);
    for (const char* shown : {"\"01\"", "\"03\"", "\"04\"", "\"05\""})
        EXPECT_EQ(count(text, shown), 1) << shown;
    EXPECT_EQ(count(text, "\"02\"") + count(text, "\"06\""), 0);
}

// The C effect in channel 1 also shortens the note in channel 0: rows 0 to 8 are 9 rows, 9/16.
// With the cursor at row 10, already past the break, all 16 rows are written as 1/1.
TEST(ScoreInteractive, EndsAtThePatternBreakFromTheCursorOn)
{
    ScoreSong s;
    s.note(0, 0, 48);
    s.note(1, 8, -1, 0, 'C');
    Qx::Score::Interactive format;
    const struct
    {
        int cursor;
        const char* lasts;
    } cases[] = {{4, "c1*9/16 "}, {8, "c1*9/16 "}, {10, "c1*1/1 "}, {-1, "c1*9/16 "}};
    for (const auto& c : cases) {
        format.cursor = c.cursor;
        EXPECT_EQ(count(convert(format, s.select(0, 0, 1, 15)), c.lasts), 1) << "cursor " << c.cursor;
    }
}

// An effect without a pitch does not count as a note. This staff has the fixed meter sign C, not a
// meter taken from the pattern's steps.
TEST(ScoreInteractive, ASelectionWithoutNotesIsOneRestStaff)
{
    ScoreSong s;
    s.note(0, 0, -1, 0, 'A');
    Qx::Score::Interactive format;
    const std::string rest =
        "{[\\staff<1> \\instr \\pageFormat<w=300mm, h=100mm,lm=5mm,tm=10mm,rm=15mm,bm=10mm> "
        "\\systemFormat<dx=1cm> ],\n[\\staff<1> \\instr \\clef<\"treble\"> \\meter<\"C\"> _*1/4 ";
    EXPECT_EQ(convert(format, s.select(0, 0, 3, 3)), rest + "]}");
    EXPECT_EQ(convert(format, s.select(0, 60, 3, 63)), rest + "\\endBar ]}");
    // Channel 1 now has a note between the two ends, but a range from 3 down to 0 holds no
    // channel, so the rest staff stays.
    s.note(1, 0, 48);
    EXPECT_EQ(convert(format, s.select(3, 0, 0, 3)), rest + "]}"); // channels the wrong way round
}

// A lead of 3 rows at 6 ticks each is 18/96, written as 3/16 in braces and followed by a new
// system.
TEST(ScoreInteractive, PageFormatCarriesALeadOfRests)
{
    Qx::Score::Interactive format;
    format.meter(16, 4);
    format.margins = {20, 5, 5, 5};
    Qx::Score::Stream out;
    // The stream already holds a closed staff, so the page format has to come after a comma and a
    // line break.
    out << "{[x]";
    format.pageFormat(out, {640, 120}, 2, 3);
    EXPECT_EQ(out.str(),
              "{[x],\n[\\staff<2> \\instr \\pageFormat<w=640mm, h=120mm,lm=10mm,tm=5mm,rm=5mm,bm=5mm> "
              "\\systemFormat<dx=1cm> { _*3/16 } \\newSystem ]");
}

// Staves follow the instrument numbers and not the order of the notes: instrument 1 comes first
// although 3 is entered first. Its pitches 48 and 45 have a mean of 46.5, below 48, which gives
// the bass clef.
TEST(ScoreFull, WritesAStaffPerInstrumentAfterOnePageFormat)
{
    ScoreSong s;
    s.note(0, 0, 60, 3);
    s.note(1, 0, 48, 1);
    s.note(1, 2, 45, 1);
    Qx::Score::Full format;
    EXPECT_EQ(convert(format, s.select(0, 0, 1, 3)),
              "{[\\staff<1> \\instr \\pageFormat<w=300mm,h=100mm,lm=5mm,tm=10mm,rm=15mm,bm=10mm> "
              "\\systemFormat<dx=1cm>],\n"
              "[\\staff<1> \\clef<\"bass\"> \\meter<\"4/4\"> " +
                  kRed + "c1*1/8 " + kGrey + "a0*1/8 ],\n[\\staff<2> \\clef<\"treble\"> \\meter<\"4/4\"> " +
                  kRed + "c2*1/4 " + kGrey + "]}");

    // a part filter keeps its instruments and channels
    Qx::Score::Part part = partOf(0, 63);
    // Switching off one instrument entry removes one of the two staves, and its clef with it.
    part.instruments[0] = 0;
    format.part = &part;
    EXPECT_EQ(count(convert(format, s.select(0, 0, 1, 3)), "\\clef<"), 1);
    // The format holds a pointer to this object, so assigning a new value changes the filter
    // without setting it again. Only channel 1 is left, so the c2 of channel 0 must go.
    part = partOf(1, 1);
    EXPECT_EQ(count(convert(format, s.select(0, 0, 1, 3)), "c2*"), 0);
}

// The rest spans the selection: 4 rows are 1/4 and rows 48 to 63 are 1/1. The meter here comes
// from the pattern's steps.
TEST(ScoreFull, ASelectionWithoutNotesIsARestStaffWithoutPageFormat)
{
    ScoreSong s;
    Qx::Score::Full format;
    EXPECT_EQ(convert(format, s.select(0, 0, 3, 3)),
              "{[\\staff<1> \\instr \\clef<\"treble\"> \\meter<\"4/4\">  _ * 1/4]}");
    EXPECT_EQ(convert(format, s.select(0, 48, 3, 63)),
              "{[\\staff<1> \\instr \\clef<\"treble\"> \\meter<\"4/4\">  _ * 1/1\\endBar ]}");
}

// The flag is read on each call, so the same format gives both layouts. Concert mode brings the
// left and right margins to 10 and the indent to 0.
TEST(ScoreFull, ConcertModeNarrowsTheMargins)
{
    QxTest::SharedObjectHold global;
    Qx::Score::Full format;
    Qx::Score::Stream out;
    global->concert = true;
    format.pageFormat(out, {200, 50}, 1, 0);
    // Set back at once, both for the second call and because the flag is shared state that would
    // outlast this test.
    global->concert = false;
    // This page format writes no separator of its own, so the second staff follows the first
    // directly.
    format.pageFormat(out, {200, 50}, 2, 0);
    EXPECT_EQ(out.str(), "[\\staff<1> \\instr \\pageFormat<w=200mm,h=50mm,lm=10mm,tm=10mm,rm=10mm,bm=10mm> "
                         "\\systemFormat<dx=0cm>]"
                         "[\\staff<2> \\instr \\pageFormat<w=200mm,h=50mm,lm=5mm,tm=10mm,rm=15mm,bm=10mm> "
                         "\\systemFormat<dx=1cm>]");
}

// The steps that the Impulse Tracker import gives the file's first pattern (its header's rows per
// beat and per bar); false when the file is not there or does not import.
bool itHighlights(const char* path, int& minor, int& major)
{
    Qx::CMemoryFile file;
    // On failure the two results are left untouched; they are written only after a complete
    // import.
    if (!file.open(path)) return false;
    auto song = std::make_unique<Qx::PelornModule>();
    // A result other than 2 counts as not imported.
    if (Qx::ImpulseTracker::load(file, *song) != 2) return false;
    // Only the first pattern is looked at; the imported song is dropped on return.
    minor = song->patterns[0].minorStep;
    major = song->patterns[0].majorStep;
    return true;
}

TEST(ScoreFormats, RealTrackerHighlightsBecomeTheirMeters)
{
    const struct
    {
        const char* file;
        const char* meter;
    } cases[] = {
        {"pingus-1.it", "\\meter<\"3/8\"> "},
        {"pingus-3.it", "\\meter<\"12/8\"> "},
        {"pingus-4.it", "\\meter<\"3/4\"> "},
    };
    for (const auto& c : cases) {
        const std::string path = std::string("/usr/share/games/pingus/data/music/") + c.file;
        ScoreSong s;
        // The steps go by reference straight into the pattern that is converted below, so the
        // meter comes from the file while the single note is made here.
        if (!itHighlights(path.c_str(), s.pattern().minorStep, s.pattern().majorStep))
            GTEST_SKIP() << "pingus-data is not installed";
        s.note(0, 0, 48);
        Qx::Score::Part part = partOf(0, 63);
        Qx::Score::Full full;
        Qx::Score::Interactive interactive;
        Qx::Score::Piano piano;
        piano.part = &part;
        // The casts give the list one element type, since three different pointer types have none
        // in common that could be deduced.
        for (Qx::Score::Format* format :
             {(Qx::Score::Format*)&full, (Qx::Score::Format*)&interactive, (Qx::Score::Format*)&piano})
            EXPECT_EQ(count(convert(*format, s.select(0, 0, 3, 15)), c.meter), 1) << c.file;
    }
}

// Each case damages the song or the selection after it was made. All three formats must still give
// well-formed text, and the interactive one must also hold a piece that shows which way it took.
TEST(ScoreFormats, BadSelectionsAndPatternsStillGiveAScore)
{
    const struct
    {
        const char* what;
        std::function<void(ScoreSong&, Qx::PelornSelection&)> spoil;
        const char* interactiveHolds;
    } cases[] = {
        {"no bar and no beat, with a pickup",
         [](ScoreSong& s, Qx::PelornSelection&) {
             // Without a beat the pickup is filled in steps of one row, so the text holds at least
             // two single sixteenths in a row.
             s.pattern().majorStep = 0;
             s.pattern().minorStep = 0;
             s.pattern().anacrusis = 5;
         },
         "empty*1/16 \\space empty*1/16 \\space "},
        {"rows past the pattern's end", [](ScoreSong&, Qx::PelornSelection& sel) { sel.end.row = 400; },
         "\\endBar ]"},
        {"rows past 255",
         [](ScoreSong& s, Qx::PelornSelection& sel) {
             // A pattern of 256 rows lets the valid rows themselves reach 255, and the selection's
             // end goes beyond even that.
             s.pattern().setLength(256);
             sel.end.row = 300;
         },
         "\\endBar ]"},
        {"channels past 63", [](ScoreSong&, Qx::PelornSelection& sel) { sel.end.channel = 90; }, "\"01\""},
        {"no pattern", [](ScoreSong&, Qx::PelornSelection& sel) { sel.pattern = nullptr; }, "\\meter<\"C\">"},
        {"no song", [](ScoreSong&, Qx::PelornSelection& sel) { sel.song = nullptr; }, "\"01\""},
        {"inactive", [](ScoreSong&, Qx::PelornSelection& sel) { sel.active = 0; }, "\"01\""},
        {"pitches 120 to 127",
         [](ScoreSong& s, Qx::PelornSelection&) {
             // One pitch to a row from row 0 to 7, inside the selected rows; 120 is c7.
             for (int p = 120; p <= 127; ++p)
                 s.note(1, p - 120, p);
         },
         "c7*"},
    };
    for (const auto& c : cases) {
        ScoreSong s;
        s.note(0, 0, 48);
        Qx::PelornSelection selection = s.select(0, 0, 3, 7);
        // The damage must come after select() and before the first conversion, as the selection is
        // passed on as it stands here.
        c.spoil(s, selection);
        Qx::Score::Part part = partOf(0, 63);
        Qx::Score::Full full;
        Qx::Score::Interactive interactive;
        Qx::Score::Piano piano;
        piano.part = &part;
        // The checker returns an empty string for well-formed text, so a failure prints what it
        // found.
        EXPECT_EQ(QxTest::gmnMalformed(convert(full, selection)), "") << c.what;
        EXPECT_EQ(QxTest::gmnMalformed(convert(piano, selection)), "") << c.what;
        const std::string text = convert(interactive, selection);
        EXPECT_EQ(QxTest::gmnMalformed(text), "") << c.what;
        EXPECT_NE(text.find(c.interactiveHolds), std::string::npos) << c.what << ":\n" << text;
    }
}

// A song made here: notes, note offs, codes, ties, breaks and annotations with quotes over 16
// channels, and patterns with every kind of highlight, pickup and length, bad ones among them.
struct RandomSong : ScoreSong
{
    void refill(std::mt19937& random)
    {
        pattern().clear(64);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        // The last four pairs are the awkward ones: 16 is not a multiple of 3, and the others lack
        // a bar, a beat or both.
        const int steps[][2] = {{16, 4}, {12, 6}, {12, 2}, {24, 6}, {12, 4},
                                {16, 8}, {16, 3}, {0, 4},  {16, 0}, {0, 0}};
        const auto& step = steps[pick(0, 9)];
        pattern().majorStep = step[0];
        pattern().minorStep = step[1];
        // One pattern in four has a pickup, which may be negative or longer than a bar.
        pattern().anacrusis = pick(0, 3) == 0 ? pick(-4, 20) : 0;
        // The length is set before the notes are entered, so that their rows can be drawn from
        // inside it.
        pattern().setLength(pick(0, 3) == 0 ? pick(1, 256) : 64);
        for (int n = pick(0, 300); n > 0; --n) {
            // Besides plain pitches the list holds single codes, no pitch, and numbers far beyond
            // 127.
            const int pitches[] = {pick(0, 127), pick(36, 84), 127, 125, -1, pick(0, 32767)};
            const char effects[] = {'.', '(', ')', 'C', 'A'};
            note(pick(0, 15), pick(0, pattern().length() - 1), pitches[pick(0, 5)], pick(0, 4),
                 effects[pick(0, 4)]);
        }
        for (int n = pick(0, 4); n > 0; --n) {
            Qx::Annotation a;
            a.start.channel = std::int16_t(pick(0, 15));
            a.end.channel = a.start.channel;
            a.start.row = std::int16_t(pick(0, 60));
            // The end may lie up to two rows before the start, or past the end of the pattern.
            a.end.row = std::int16_t(a.start.row + pick(-2, 20));
            // Quotes and backslashes would break out of the quoted text if copied as they are. The
            // last string needs its length of 3, since without it the text would stop at the zero
            // byte and be only a brace.
            const std::string texts[] = {"verse", "say \"hi\"", "back\\slash", "", "\"", "\\", {"{\0,", 3}};
            a.text = texts[pick(0, 6)];
            pattern().annotations.add(a);
        }
        // One channel in five is switched off, over the 16 channels that can have notes.
        for (int c = 0; c < 16; ++c)
            song->channels[c].state = pick(0, 4) ? 1 : 0;
    }
};

TEST(ScoreFormats, EveryTextOfAnySelectionIsWellFormed)
{
    // The fixed seed makes a failing selection come up again on the same build. Another standard
    // library may draw other numbers from it.
    std::mt19937 random(20261218);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Qx::Score::Full full;
    Qx::Score::Interactive interactive;
    Qx::Score::Piano piano;
    // The same three formats serve every round, so anything a conversion leaves behind in them is
    // tested as well.
    Qx::Score::Format* formats[] = {&full, &interactive, &piano};
    RandomSong s;
    for (int i = 0; i < 200; ++i) {
        s.refill(random);
        // Starts and ends are drawn separately: they may be negative, too large or the wrong way
        // round.
        Qx::PelornSelection selection = s.select(pick(-2, 20), pick(-5, 270), pick(-2, 70), pick(-5, 300));
        selection.active = pick(0, 5) != 0;
        if (pick(0, 20) == 0) selection.pattern = nullptr;
        if (pick(0, 20) == 0) selection.song = nullptr;
        // The last channel may be lower than the first, which leaves a part without channels.
        Qx::Score::Part part = partOf(pick(0, 8), pick(0, 63));
        part.instruments[pick(0, 3)] = 0;
        for (Qx::Score::Format* format : formats) {
            format->cursor = pick(-1, 70);
            format->playing = pick(0, 1);
            // The part lives only for this round, so the pointer has to be set again before each
            // conversion. One time in four there is no part.
            format->part = pick(0, 3) ? &part : nullptr;
            // Up to 30 semitones either way can push notes out of the range of valid pitches.
            format->transpose[0] = pick(-30, 30);
            const std::string text = convert(*format, selection);
            // Stops at the first bad text, as the round number and the whole text are enough to
            // find its cause.
            ASSERT_EQ(QxTest::gmnMalformed(text), "") << "selection " << i << ":\n" << text;
        }
    }
}

} // namespace
