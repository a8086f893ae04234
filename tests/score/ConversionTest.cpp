// The notes of a selection as GMN voices: chords, one tied voice per channel, volta brackets,
// clefs of a part, and the per-channel voices with sustains.
#include "score/Formats.h"
#include "tests/score/ScoreSong.h"
#include "tests/support/SharedObjectHold.h"

#include "engine/Global.h"

#include <gtest/gtest.h>

namespace {

using QxTest::partOf;
using QxTest::ScoreSong;

// The expected texts are compared whole, so the trailing space in these strings counts.
// convertPartMinimal writes this red before the cursor row's event and the grey below once the
// cursor row is passed.
const std::string kRed = "\\noteFormat<color=\"0xff0000\"> \\restFormat<color=\"0xff0000\"> ";
const std::string kGrey = "\\noteFormat<color=\"0x808080\"> \\restFormat<color=\"0x808080\"> ";
// convertTrack marks the cursor's note with this named colour, then goes on in ink, or in the
// played grey while the format's playing flag is set.
const std::string kCursor = "\\noteFormat<color=\"red\"> \\restFormat<color=\"red\"> ";
const std::string kInk = "\\noteFormat<color=\"0x000000\"> \\restFormat<color=\"0x000000\"> ";
const std::string kPlayed = "\\noteFormat<color=\"0xc0c0c0\"> \\restFormat<color=\"0xc0c0c0\"> ";

// A piano format whose ticks per row follow the song's 4/4.
struct Converter
{
    // With this meter a row comes out as 1/16, so a note held over four rows reads *1/4.
    Converter() { format.meter(16, 4); }

    // Each call writes to a new stream, so no text carries over, but the format is shared: a
    // cursor, transposition or filter set by a test holds for its later calls.
    std::string minimal(const Qx::PelornSelection& s, const Qx::Score::Part& part)
    {
        Qx::Score::Stream out;
        format.convertPartMinimal(part, s, out, 0);
        return out.str();
    }
    // Instrument 0, the default, filters nothing; another number turns the other instruments'
    // notes into rests.
    std::string track(const Qx::PelornSelection& s, int channel, int instrument = 0)
    {
        Qx::Score::Stream out;
        format.convertTrack(channel, s, out, instrument);
        return out.str();
    }

    Qx::Score::Piano format;
};

// Rows 0 to 3 are selected, so an event on row 0 with none after it lasts 1/4. A new voice on a
// later row cuts all the sounding ones: with events on rows 0, 1 and 3 the lengths are 1/16, 1/8
// and 1/16, though channel 0 has nothing new on row 1. A note off (127) silences the whole row in
// channel 0, but is just one rest of the chord in channel 1. Pitch 128 + 48 keeps its low seven
// bits, 48, which is c1.
TEST(ScorePartMinimal, StacksTheChannelsOfARowIntoOneChord)
{
    // (cells: channel, row, pitch, instrument), rows 0..3 of channels 0..2, cursor at row 0:
    // the first row's events are red, the rest grey
    const struct
    {
        const char* what;
        std::vector<std::array<int, 4>> cells;
        // The text is split where the colour changes: the cursor row's event, then the later ones.
        // The grey is written even when nothing follows it.
        std::string first, after;
    } cases[] = {
        {"one note", {{0, 0, 48, 1}}, "c1*1/4 ", ""},
        {"a chord", {{0, 0, 48, 1}, {1, 0, 52, 1}, {2, 0, 55, 1}}, "{ c1*1/4 , e1*1/4 , g1*1/4 } ", ""},
        {"a pitch twice sounds once",
         {{0, 0, 48, 1}, {1, 0, 48, 1}, {2, 0, 52, 1}},
         "{ c1*1/4 , e1*1/4 } ",
         ""},
        {"a note off in voice 0 rests the row", {{0, 0, 127, 1}, {1, 0, 48, 1}}, "_*1/4 ", ""},
        {"a note off in a chord is a rest in it", {{0, 0, 48, 1}, {1, 0, 127, 1}}, "{ c1*1/4 , _*1/4 } ", ""},
        {"codes above 120 are rests", {{0, 0, 121, 1}, {1, 0, 126, 1}}, "{ _*1/4 , _*1/4 } ", ""},
        {"pitch bits above 7 are dropped", {{0, 0, 128 + 48, 1}}, "c1*1/4 ", ""},
        {"every voice lasts until the next row that starts one",
         {{0, 0, 48, 1}, {1, 0, 55, 1}, {1, 1, 57, 1}, {0, 3, 50, 1}},
         "{ c1*1/16 , g1*1/16 } ",
         "a1*1/8 d1*1/16 "},
        {"no note on the first row opens with a rest", {{0, 2, 48, 1}}, "_*1/8 ", "c1*1/8 "},
        {"a channel without notes rests the whole part", {{0, 1, -1, 5}}, "_*1/4 ", ""},
    };
    for (const auto& c : cases) {
        ScoreSong s;
        for (const auto& [channel, row, pitch, instrument] : c.cells)
            s.note(channel, row, pitch, instrument);
        Converter convert;
        convert.format.cursor = 0;
        EXPECT_EQ(convert.minimal(s.select(0, 0, 2, 3), partOf(0, 63)), kRed + c.first + kGrey + c.after)
            << c.what;
    }
}

// The instrument arrays are indexed from 0 for instrument 1. Instrument 1's pitch 50 becomes 50 +
// 12 = 62, d2; instrument 3's becomes 53 - 60 = -7 and leaves a rest in the chord, while the
// hidden instrument 2 leaves no voice at all.
TEST(ScorePartMinimal, InstrumentsFilterAndTransposeButInstrumentZeroPassesAsItIs)
{
    ScoreSong s;
    s.note(0, 0, 48, 0);
    s.note(1, 0, 50, 1);
    s.note(2, 0, 52, 2);
    s.note(3, 0, 53, 3);
    Converter convert;
    convert.format.transpose[0] = 12.9; // truncated to 12
    convert.format.transpose[2] = -60;  // below pitch 0: no pitch
    convert.format.instruments[1] = 0;
    EXPECT_EQ(convert.minimal(s.select(0, 0, 3, 3), partOf(0, 63)),
              kRed + "{ c1*1/4 , d2*1/4 , _*1/4 } " + kGrey);

    // the part's own filters: channel 1 and instrument 3 left out
    Qx::Score::Part part = partOf(0, 63);
    // The part's filters add to the format's: instrument 2 is still hidden there, so only channel
    // 0 is left, and a single voice is written without braces.
    part.channels[1] = 0;
    part.instruments[2] = 0;
    EXPECT_EQ(convert.minimal(s.select(0, 0, 3, 3), part), kRed + "c1*1/4 " + kGrey);
}

TEST(ScorePartMinimal, TheCursorRowIsRedAndTheRowsAfterItGrey)
{
    ScoreSong s;
    s.note(0, 0, 48);
    s.note(0, 2, 52);
    s.note(0, 4, 55);
    Converter convert;
    const auto select = s.select(0, 0, 0, 5);
    // Notes on rows 0, 2 and 4 of six give three eighths. A cursor before the selection colours
    // the first event red; one past its end writes no colour at all.
    const std::pair<int, std::string> cases[] = {
        {-1, kRed + "c1*1/8 " + kGrey + "e1*1/8 g1*1/8 "},
        {2, "c1*1/8 " + kRed + "e1*1/8 " + kGrey + "g1*1/8 "},
        {3, "c1*1/8 e1*1/8 " + kRed + kGrey + "g1*1/8 "}, // the cursor row writes nothing
        {9, "c1*1/8 e1*1/8 g1*1/8 "},
    };
    for (const auto& [cursor, text] : cases) {
        convert.format.cursor = cursor;
        EXPECT_EQ(convert.minimal(select, partOf(0, 63)), text) << "cursor " << cursor;
    }
}

// The pickup counts rows: a 4/4 bar has 16, so 16 - 4 = 12 rows, three beats of invisible filler,
// come before the first note.
TEST(ScorePartMinimal, APickupIsFilledBeforeTheNotes)
{
    ScoreSong s;
    s.pattern().anacrusis = 4;
    s.note(0, 0, 48);
    Converter convert;
    const std::string beat = "empty*1/4 \\space ";
    // In the second selection, rows 4 to 7, the note from row 0 is not carried in, so it opens
    // with a rest.
    EXPECT_EQ(convert.minimal(s.select(0, 0, 0, 3), partOf(0, 63)),
              beat + beat + beat + kRed + "c1*1/4 " + kGrey);
    // a selection that starts after the pickup has none
    EXPECT_EQ(convert.minimal(s.select(0, 4, 0, 7), partOf(0, 63)), kRed + "_*1/4 " + kGrey);
}

TEST(ScorePartMinimal, MutedChannelsDropOutUnlessTheWholeRangeIsMuted)
{
    ScoreSong s;
    s.note(0, 0, 48);
    s.note(1, 0, 52);
    Converter convert;
    // The selection is made once, before the mutes, and still follows them: the channel states are
    // read from the song at each conversion.
    const auto both = s.select(0, 0, 1, 3);
    s.song->channels[1].state = 0;
    EXPECT_EQ(convert.minimal(both, partOf(0, 63)), kRed + "c1*1/4 " + kGrey);
    s.song->channels[0].state = 0;
    EXPECT_EQ(convert.minimal(both, partOf(0, 63)), kRed + "{ c1*1/4 , e1*1/4 } " + kGrey);
    // Channel 1 stays muted here, so its e1 in the next text comes from the selection being
    // inactive, which turns the mute filter off.
    s.song->channels[0].state = 1;
    auto inactive = both;
    inactive.active = 0;
    EXPECT_EQ(convert.minimal(inactive, partOf(0, 63)), kRed + "{ c1*1/4 , e1*1/4 } " + kGrey);
}

// Two beats are selected, rows 0 to 7. A note from row 2 to the end is split at row 4 into 1/8 and
// 1/4 under one tie; if the next note comes on row 7, the second piece is 3 rows, 3/16. Rests
// after a note off are split the same way but not tied, and a channel with no notes gets one
// unsplit rest.
TEST(ScoreTrack, SplitsNotesAtBeatsAndTiesWhatTheEffectsMark)
{
    const struct
    {
        const char* what;
        std::vector<std::array<int, 3>> cells; // row, pitch, effect character
        std::string text;
    } cases[] = {
        {"ties marked by ( and )", {{0, 48, '('}, {4, 48, ')'}}, "\\tieBegin c1*1/4  c1*1/4  \\tieEnd "},
        {"a rest before the first note", {{2, 48, '.'}}, "_*1/8  \\tie(c1*1/8 c1*1/4 ) "},
        {"a note over the beat", {{2, 48, '.'}, {7, 50, '.'}}, "_*1/8  \\tie(c1*1/8 c1*3/16 ) d1*1/16 "},
        {"a note off rests", {{0, 48, '.'}, {2, 127, '.'}}, "c1*1/8  _*1/8 _*1/4  "},
        {"no notes", {}, "_*1/2  "},
    };
    for (const auto& c : cases) {
        ScoreSong s;
        for (const auto& [row, pitch, effect] : c.cells)
            s.note(0, row, pitch, 1, char(effect));
        Converter convert;
        EXPECT_EQ(convert.track(s.select(0, 0, 0, 7), 0), c.text) << c.what;
    }
}

// The cursor on row 2 lies inside the first note, rows 0 to 3, so that note is marked although it
// starts earlier. Notes before the marked one get no colour command.
TEST(ScoreTrack, TheCursorsNoteIsRedThenInkOrPlayedGrey)
{
    ScoreSong s;
    s.note(0, 0, 48);
    s.note(0, 4, 50);
    Converter convert;
    convert.format.cursor = 2;
    EXPECT_EQ(convert.track(s.select(0, 0, 0, 7), 0), kCursor + "c1*1/4  " + kInk + "d1*1/4  ");
    convert.format.playing = true;
    EXPECT_EQ(convert.track(s.select(0, 0, 0, 7), 0), kCursor + "c1*1/4  " + kPlayed + "d1*1/4  ");
    convert.format.cursor = 5; // in the last note: red, nothing after it
    EXPECT_EQ(convert.track(s.select(0, 0, 0, 7), 0), "c1*1/4  " + kCursor + "d1*1/4  ");
}

TEST(ScoreTrack, OtherInstrumentsRestWhenOneIsAsked)
{
    ScoreSong s;
    s.note(0, 0, 48, 1);
    s.note(0, 4, 50, 2);
    Converter convert;
    EXPECT_EQ(convert.track(s.select(0, 0, 0, 7), 0, 2), "_*1/4  d1*1/4  ");
}

// Annotation rows are inclusive. In the first case rows 0 and 1 give an empty eighth, then the
// bracket over rows 2 to 5 is split at the beat on row 4 into two eighths. An annotation running
// to row 12 stops at the selection's last row, 7, leaving 1/4 under its bracket.
TEST(ScoreLabels, AnnotationsBecomeVoltaBracketsOverTheirRows)
{
    const std::string head = "[\\staff<2> \\instr \\meter<\"4/4\"> ";
    const std::string eighth = "empty*1/8 ";
    const struct
    {
        const char* what;
        int channel, startRow, endRow;
        const char* label;
        int selectionStart;
        // The channel whose annotations are wanted; -1 names no channel and still finds channel
        // 0's.
        int asked;
        std::string text;
    } cases[] = {
        {"inside", 0, 2, 5, "A", 0, 0,
         head + eighth + " \\volta<\"A\",format=\"|-\">( " + eighth + eighth + " ) ]"},
        {"from before the selection", 0, 2, 5, "A", 4, -1,
         head + " \\volta<\"A\",format=\"|-\">( " + eighth + eighth + " ) ]"},
        {"cut at the selection's end", 0, 4, 12, "B", 0, 0,
         head + "empty*1/4  \\volta<\"B\",format=\"|-\">( empty*1/4  ) ]"},
        {"quotes and backslashes escaped", 0, 0, 3, "say \"hi\" \\o/", 0, 0,
         head + "\\volta<\"say \\\"hi\\\" \\\\o/\",format=\"|-\">( empty*1/4  ) ]"},
        {"another channel's", 1, 0, 3, "C", 0, 0, ""},
        {"after the selection", 0, 9, 12, "D", 0, 0, ""},
    };
    for (const auto& c : cases) {
        ScoreSong s;
        Qx::Annotation a;
        a.start.channel = std::int16_t(c.channel);
        a.start.row = std::int16_t(c.startRow);
        a.end.channel = std::int16_t(c.channel);
        a.end.row = std::int16_t(c.endRow);
        a.text = c.label;
        s.pattern().annotations.add(a);
        Converter convert;
        Qx::Score::Stream out;
        // The result tells whether anything was written, so a refused annotation must give false
        // and leave the stream empty, without even the staff head. The 2 becomes the staff number
        // in that head.
        EXPECT_EQ(convert.format.convertLabels(s.select(0, c.selectionStart, 3, 7), out, 2, c.asked),
                  !c.text.empty())
            << c.what;
        EXPECT_EQ(out.str(), c.text) << c.what;
    }
}

TEST(ScoreLabels, ASequenceBeforeThemGetsASeparator)
{
    ScoreSong s;
    Qx::Annotation a;
    a.end.row = 3;
    a.text = "x";
    s.pattern().annotations.add(a);
    Converter convert;
    Qx::Score::Stream out;
    out << "{[a]";
    convert.format.convertLabels(s.select(0, 0, 0, 3), out, 1, -1);
    // Seven characters cover the four already in the stream, the comma, the line break and the new
    // opening bracket.
    EXPECT_EQ(out.str().substr(0, 7), "{[a],\n[");
}

// Every note counts once, however long it lasts: 36 holds one row and 40 three, yet the mean is
// (36 + 40 + 90) / 3. Without instrument 2 the mean is 38, bass; transposed by 12 it is 50,
// treble.
TEST(ScoreClef, OfAPartIsTheClefOfItsMeanPitch)
{
    ScoreSong s;
    s.note(0, 0, 36, 1);
    s.note(0, 1, 40, 1);
    s.note(1, 0, 90, 2);
    Converter convert;
    const auto select = s.select(0, 0, 1, 3);
    Qx::Score::Part part = partOf(0, 63);
    EXPECT_EQ(convert.format.clef(part, select), Qx::Score::Format::clef((36 + 40 + 90) / 3.0));
    part.instruments[1] = 0;
    EXPECT_EQ(convert.format.clef(part, select), 2); // bass
    convert.format.transpose[0] = 12;
    EXPECT_EQ(convert.format.clef(part, select), 1); // treble
    part.channels[0] = 0;
    EXPECT_EQ(convert.format.clef(part, select), 0); // no notes

    // a muted channel counts when the master of its group is audible
    part = partOf(0, 63);
    convert.format.transpose[0] = 0;
    s.song->channels[1].state = 0;
    EXPECT_EQ(convert.format.clef(part, select), 2);
    // Channel 0 is audible, so naming it as master brings the muted channel 1 and its pitch 90
    // back into the mean.
    s.song->channels[1].master = 0;
    EXPECT_EQ(convert.format.clef(part, select), Qx::Score::Format::clef((36 + 40 + 90) / 3.0));
}

TEST(ScoreLiveState, TheLiveChannelsInstrumentAndMuteDecide)
{
    QxTest::SharedObjectHold global;
    // Conversion reads this shared state too, so it is cleared first. A cleared channel neither
    // mutes nor replaces the instrument in the song's cells, as the first check shows.
    for (int c = 0; c < Qx::Global::kChannels; ++c)
        global->channels[c].clear(c);
    ScoreSong s;
    s.note(0, 0, 48, 1);
    s.note(1, 0, 52, 1);
    Converter convert;
    convert.format.instruments[1] = 0;
    const auto select = s.select(0, 0, 1, 3);
    EXPECT_EQ(convert.minimal(select, partOf(0, 63)), kRed + "{ c1*1/4 , e1*1/4 } " + kGrey);
    global->channels[1].instrument = 2; // the mixer plays channel 1 with instrument 2, which is hidden
    EXPECT_EQ(convert.minimal(select, partOf(0, 63)), kRed + "c1*1/4 " + kGrey);
    // Instrument 0 gives the choice back to the song's cell, so channel 1's e1 returns while
    // channel 0 is muted.
    global->channels[1].instrument = 0;
    global->channels[0].state = 0; // muted live, audible in the song
    EXPECT_EQ(convert.minimal(select, partOf(0, 63)), kRed + "e1*1/4 " + kGrey);
    global->channels[0].state = 1;
}

// Channel 1's new note on row 2 starts a second chord. Channel 0's c1 still sounds there, so it is
// written again for the remaining 1/8 and tied to the first. The cursor on row 1 has no event of
// its own and marks the chord spanning rows 0 and 1.
TEST(ScorePart, HoldsSilentChannelsNotesTiedAndMarksTheCursorsSpan)
{
    ScoreSong s;
    s.note(0, 0, 48);
    s.note(1, 0, 60);
    s.note(1, 2, 62);
    Converter convert;
    convert.format.cursor = 1;
    Qx::Score::Stream out;
    convert.format.convertPart(partOf(0, 63), s.select(0, 0, 1, 3), out, 0);
    EXPECT_EQ(out.str(), "\\noteFormat<color=\"0x739bb6\"> \\restFormat<color=\"0x739bb6\"> "
                         "{ \\tieBegin c1*1/4 , c2*1/8 } { c1*1/8 \\tieEnd , d2*1/8 } " +
                             kGrey);
}

// The text starts by closing the sequence already open and ends by opening a new one, so the
// caller can go on writing notes. Each selected row gets its number as a fingering over a 1/16
// rest, which keeps the numbers in step with the rows.
TEST(ScoreRowNumbers, CloseTheSequenceAndOpenAnotherWithFingerings)
{
    ScoreSong s;
    Converter convert;
    Qx::Score::Stream out;
    convert.format.rowNumbers(s.select(0, 0, 0, 1), out, 3);
    EXPECT_EQ(out.str(), " ],[ \\staff<3> \\noteFormat<color = \"0x000000\">( \\beamsOff "
                         "\\fingering<\"00\", dx=-2, dy=+8>( { _*1/16 } ) "
                         "\\fingering<\"01\", dx=-2, dy=+8>( { _*1/16 } ) ) ],[ ");
}

} // namespace
