// The editor clipboard: copies into its own pattern, the selection XML text through the
// pasteboard, the event lists of other sequencers and the LilyPond text.
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/Clipboard.h"
#include "base/LilyPond.h"
#include "base/MemoryFile.h"
#include "model/LogicClipboard.h"
#include "model/PelornClipboard.h"
#include "model/PelornPattern.h"
#include "tests/model/BlockSupport.h"
#include "tests/model/OutsideTools.h"
#include "tests/support/TempDir.h"

namespace {

using Qx::PelornClipboard;
using Qx::PelornPattern;
using Qx::PelornSelection;
using QxTest::at;
using QxTest::block;
using QxTest::CapturedLog;
using QxTest::FixedSubrows;

// Runs a PelornClipboard against small patterns: cells are set by hand, copied as a block, turned
// into selection XML or LilyPond text, and pasted back or compared with exact strings. The
// event-list tests go the other way: they put text on the system pasteboard and let pasteExternal
// place the notes. cell() reaches a cell for writing, while find() yields null where nothing is
// stored, so a check can tell an absent cell from a filled one. The fixtures share one clipboard,
// two patterns and a log, and the tables that reuse the target clear it before each case.
Qx::PelornRow& cell(PelornPattern& p, int channel, int row)
{
    return p.tracks[channel].cells[row];
}

// Reads through get() on a const pattern and stops at a missing track, so looking adds neither
// track nor cell. Callers must expect null.
const Qx::PelornRow* find(const PelornPattern& p, int channel, int row)
{
    const Qx::PelornTrack* t = p.tracks.get(channel);
    return t ? t->cells.get(row) : nullptr;
}

// Pastes text as selection XML over a one-cell target at (channel, row).
bool loadText(PelornClipboard& clipboard, const std::string& text, PelornPattern& into, int channel, int row,
              PelornSelection* pasted = nullptr)
{
    Qx::CMemoryFile file(text.data(), uint32_t(text.size()));
    PelornSelection target = block(into, channel, row, channel, row);
    const bool ok = clipboard.load(file, target);
    // load() takes the selection by reference and leaves it on the area it filled: three channels
    // by four rows loaded at (5, 10) come back as (5, 10) to (7, 13).
    if (pasted) *pasted = target;
    return ok;
}

class ClipboardTest : public ::testing::Test
{
protected:
    // The round trip copies rows 100 to 103, so the source must be long enough to hold them.
    ClipboardTest() { source.setLength(128); }

    // Collects what is logged while a test runs. Tables empty its messages per case, so that a
    // message counts only for the case that caused it.
    CapturedLog log;
    PelornPattern source, target;
    PelornClipboard clipboard;
};

TEST_F(ClipboardTest, XmlWritesTheTracksWithContentAndNoFinalLineFeed)
{
    cell(source, 0, 4).pitch = 60;
    cell(source, 0, 4).volume = 32;
    cell(source, 2, 5).instrument.number = 3;
    // The effect letter sits in the base part of the row, so type is named through
    // PelornSubrowData. With only parameter[1] set, the first digit keeps its default 0 and the
    // effect is written as A06.
    cell(source, 2, 5).PelornSubrowData::type = 'A';
    cell(source, 2, 5).parameter[1] = '6';
    // The block spans channels 0 to 2, but channel 1 holds nothing, so no track element may appear
    // for it.
    PelornSelection s = block(source, 0, 4, 2, 5);
    clipboard.copy(&s, false);
    std::string text;
    clipboard.xml(text);
    // Row indices stay those of the pattern, 4 and 5, next to start="4"; they are not counted from
    // the top of the block. Fields that were not set have no attribute.
    EXPECT_EQ(text, "<selection start=\"4\" length=\"2\">\n"
                    " <track index=\"0\">\n"
                    "  <row index=\"4\" pitch=\"60\" volume=\"32\"></row>\n"
                    " </track>\n"
                    " <track index=\"2\">\n"
                    "  <row index=\"5\" instrument=\"3\" effect=\"A06\"></row>\n"
                    " </track>\n"
                    "</selection>");

    // The exact text has been compared by now, so a machine without xmllint loses only the
    // well-formedness check.
    if (!QxTest::haveTool("xmllint")) GTEST_SKIP() << "xmllint not installed";
    QxTest::TempDir dir;
    const std::string path = dir.path() + "/selection.xml";
    std::ofstream(path) << text;
    std::string out;
    EXPECT_EQ(QxTest::runTool("xmllint --noout " + QxTest::shellQuote(path), &out), 0) << out;
}

TEST_F(ClipboardTest, ABlockRoundTripsThroughThePasteboard)
{
    FixedSubrows four(4);
    // Values differ by row where they can, pitch 50 to 53 and volume 10 to 13, so rows pasted in
    // the wrong order would show up.
    for (int r = 100; r < 104; ++r) {
        Qx::PelornRow& c = cell(source, 1, r);
        c.pitch = int16_t(r - 50);
        c.volume = uint16_t(r - 90);
        c.panning = 7;
        c.depth = 9;
        c.instrument.number = 12;
        c.PelornSubrowData::type = 'D';
        c.parameter[0] = '1';
    }
    cell(source, 1, 101).formula.insert(9, "a = 1");
    cell(source, 1, 101).formula.update();
    // An extra subrow with its own pitch, volume and formula checks that nested content travels
    // with its row, not just the row's main fields.
    Qx::PelornSubrow& extra = cell(source, 1, 102).getSubrow(2);
    extra.pitch = 77;
    extra.volume = 5;
    extra.formula.insert(9, "b = 2");
    extra.formula.update();
    // Channel 3 gets a single cell and channel 2 none, so the block has gaps that must come back
    // as gaps.
    cell(source, 3, 103).pitch = 33;

    PelornSelection s = block(source, 1, 100, 3, 103);
    clipboard.copy(&s, false);
    std::string text;
    clipboard.xml(text);
    ASSERT_TRUE(Qx::System::Clipboard::setText(text));
    std::string back;
    ASSERT_TRUE(Qx::System::Clipboard::getText(back));

    // A second clipboard does the loading, so nothing can come from what the first one still
    // holds; the text is the only link.
    PelornClipboard other;
    PelornSelection pasted;
    ASSERT_TRUE(loadText(other, back, target, 5, 10, &pasted));
    // The paste moves the block from (1, 100) to (5, 10) and keeps its size: channels 1 to 3
    // become 5 to 7, rows 100 to 103 become 10 to 13.
    EXPECT_EQ(pasted.start.channel, 5);
    EXPECT_EQ(pasted.end.channel, 7);
    EXPECT_EQ(pasted.start.row, 10);
    EXPECT_EQ(pasted.end.row, 13);
    for (int r = 0; r < 4; ++r) {
        for (int c : {0, 2}) {
            SCOPED_TRACE("row " + std::to_string(r) + " channel " + std::to_string(c));
            const Qx::PelornRow* b = find(target, 5 + c, 10 + r);
            const Qx::PelornRow* from = find(source, 1 + c, 100 + r);
            // Absence has to match too: source channel 3 has a cell only in row 103, so rows 10 to
            // 12 of target channel 7 must stay null.
            ASSERT_EQ(b == nullptr, from == nullptr);
            if (!b) continue;
            const Qx::PelornRow& a = *from;
            EXPECT_EQ(b->pitch, a.pitch);
            EXPECT_EQ(b->volume, a.volume);
            EXPECT_EQ(b->panning, a.panning);
            EXPECT_EQ(b->depth, a.depth);
            EXPECT_EQ(b->instrument.number, a.instrument.number);
            EXPECT_EQ(b->PelornSubrowData::type, a.PelornSubrowData::type);
            EXPECT_STREQ(b->parameter, a.parameter);
            EXPECT_TRUE(b->formula == a.formula);
            // The checks above name the field that differs; this one compares the whole row
            // through its own operator.
            EXPECT_TRUE(*b == a);
        }
    }
    // Source row 102 is the third of the block, so its subrow is looked for in target row 10 + 2.
    const Qx::PelornSubrow* copied = find(target, 5, 12)->findSubrow(2);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->pitch, 77);
    EXPECT_TRUE(copied->formula == extra.formula);
    // The empty middle channel of the block must not create a cell.
    EXPECT_EQ(find(target, 6, 11), nullptr);
}

TEST_F(ClipboardTest, BadSelectionTextIsRefusedOrSkippedWithAMessage)
{
    struct Case
    {
        const char* name;
        const char* text;
        // What load() returns. It can be true although nothing was pasted: a track with an
        // unusable index is skipped while the selection itself is accepted.
        bool loads;
        int pastedPitchAtCursor; // target cell (4, 20) afterwards; -1 none
    };
    const Case cases[] = {
        {"no selection element", "<track index=\"0\"><row index=\"0\" pitch=\"1\"></row></track>", false, -1},
        {"no closing tag",
         "<selection start=\"0\" length=\"1\">\n <track index=\"0\">\n  <row index=\"0\" "
         "pitch=\"5\"></row>\n </track>\n",
         false, -1},
        {"cut inside a row",
         "<selection start=\"0\" length=\"1\">\n <track index=\"0\">\n  <row index=\"0\" pi", false, -1},
        {"negative start",
         "<selection start=\"-3\" length=\"1\"><track index=\"0\"><row index=\"0\" "
         "pitch=\"5\"></row></track></selection>",
         false, -1},
        {"no length",
         "<selection start=\"0\"><track index=\"0\"><row index=\"0\" pitch=\"5\"></row></track></selection>",
         false, -1},
        {"negative track index",
         "<selection start=\"0\" length=\"1\"><track index=\"-9\"><row index=\"0\" "
         "pitch=\"5\"></row></track></selection>",
         true, -1},
        {"track index past the channels",
         "<selection start=\"0\" length=\"1\"><track index=\"60\"><row index=\"0\" "
         "pitch=\"5\"></row></track></selection>",
         true, -1},
        {"track longer than a pattern",
         "<selection start=\"0\" length=\"1\"><track index=\"0\" length=\"9999\"><row index=\"0\" "
         "pitch=\"5\"></row><row index=\"300\" pitch=\"6\"></row></track></selection>",
         true, 5},
        {"length past a pattern",
         "<selection start=\"0\" length=\"70000\"><track index=\"0\"><row index=\"0\" "
         "pitch=\"5\"></row></track></selection>",
         true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.clear(64);
        log.messages.clear();
        // A new clipboard per case keeps the content of an earlier case from being pasted by a
        // later one that fails.
        PelornClipboard fresh;
        EXPECT_EQ(loadText(fresh, c.text, target, 4, 20), c.loads);
        const Qx::PelornRow* pasted = find(target, 4, 20);
        EXPECT_EQ(pasted ? pasted->pitch : -1, c.pastedPitchAtCursor);
        // Text that pastes nothing must say so in the log, whether load() refused it or skipped
        // the track.
        if (c.pastedPitchAtCursor < 0) {
            EXPECT_FALSE(log.messages.empty());
        }
        // The tracks with index -9 and 60 must not land elsewhere, so the channels other than the
        // pasted one are searched for stray cells.
        for (int ch = 0; ch < 64; ++ch) {
            const Qx::PelornTrack* t = target.tracks.get(ch);
            EXPECT_TRUE(ch == 4 || !(t && t->hasCells())) << "channel " << ch;
        }
    }
}

TEST_F(ClipboardTest, ABlockOfMoreThanOneMebibyteIsWrittenWhole)
{
    PelornPattern& big = *new PelornPattern;
    std::unique_ptr<PelornPattern> owner(&big);
    big.setLength(256);
    const std::string formula(40, '1');
    // 64 channels by 256 rows are 16384 rows, so the text passes 1 MiB once a row averages more
    // than 64 bytes; the 40-character formula and the attributes see to that.
    for (int c = 0; c < 64; ++c)
        for (int r = 0; r < 256; ++r) {
            Qx::PelornRow& x = cell(big, c, r);
            // The remainder keeps pitches within 0 to 119, the range of real notes; 127 is a note
            // off.
            x.pitch = int16_t(r % 120);
            x.volume = 64;
            x.formula.insert(3, formula.c_str());
            x.formula.update();
        }
    PelornSelection s = block(big, 0, 0, 63, 255);
    clipboard.copy(&s, false);
    std::string text;
    clipboard.xml(text);
    EXPECT_GT(text.size(), size_t(1) << 20);
    // The closing tag is 12 characters long. Finding it at the very end shows that the text was
    // not cut.
    EXPECT_EQ(text.substr(text.size() - 12), "</selection>");

    PelornPattern back;
    back.setLength(256);
    PelornClipboard other;
    ASSERT_TRUE(loadText(other, text, back, 0, 0));
    EXPECT_EQ(find(back, 63, 255)->pitch, 255 % 120);
    EXPECT_TRUE(find(back, 63, 255)->formula.has(3));
}

// ---- event lists of other sequencers ----

const char* const kLine = "1 1 1 1\tNote\t\t1\t\tC3\t\t 100\t0 0 1 0\n";

// Builds one event line in the tab-separated column order of kLine; the doubled tabs leave empty
// columns, which the reader counts on.
std::string line(const char* position, const char* channel, const char* pitch, const char* velocity,
                 const char* length)
{
    return std::string(position) + "\tNote\t\t" + channel + "\t\t" + pitch + "\t\t" + velocity + "\t" +
           length + "\n";
}

class EventListTest : public ClipboardTest
{
protected:
    void paste(const std::string& text, int channel = 2, int row = 8)
    {
        // pasteExternal is given only a pattern and a position, so the text has to be on the
        // pasteboard before the call.
        target.clear(64);
        Qx::System::Clipboard::setText(text);
        clipboard.pasteExternal(&target, at(channel, row));
    }
    int pitch(int channel, int row) const
    {
        const Qx::PelornRow* c = find(target, channel, row);
        return c ? c->pitch : -1;
    }
};

TEST_F(EventListTest, ANoteLineBecomesANoteAndItsNoteOff)
{
    // C3 is pitch 60 and velocity 100 is halved to volume 50. The length of one division puts the
    // note off, pitch 127, one row below the note.
    paste(kLine);
    EXPECT_EQ(pitch(2, 8), 60);
    EXPECT_EQ(find(target, 2, 8)->volume, 50);
    EXPECT_EQ(pitch(2, 9), 127);
    EXPECT_EQ(pitch(3, 8), -1);
}

TEST_F(EventListTest, FieldsOfOneLine)
{
    struct Case
    {
        const char* name;
        std::string text;
        int pitch, volume; // at (2, 8); -1 none
    };
    // An octave is 12 pitches with C3 at 60, so C-2 is 60 - 5 * 12 = 0 and B7 is 60 + 4 * 12 + 11
    // = 119; C8 and B-3 fall just outside. Velocity 199 would halve to 99 and is held at 64. The
    // sharp sign's bytes stand in a literal of their own because the hex escape would otherwise
    // swallow the 2 that follows.
    const Case cases[] = {
        {"sharp sign",
         line("1 1 1 1", "1",
              "F\xE2\x99\xAF"
              "2",
              " 100", "0 0 1 0"),
         54, 50},
        {"octave below zero", line("1 1 1 1", "1", "C-2", " 100", "0 0 1 0"), 0, 50},
        {"top note", line("1 1 1 1", "1", "B7", "  64", "0 0 1 0"), 119, 32},
        {"octave 8 past the notes", line("1 1 1 1", "1", "C8", " 100", "0 0 1 0"), -1, -1},
        {"octave -3 below the notes", line("1 1 1 1", "1", "B-3", " 100", "0 0 1 0"), -1, -1},
        {"channel 10", line("1 1 1 1", "10", "C3", " 100", "0 0 1 0"), 60, 50},
        {"channel 0", line("1 1 1 1", "0", "C3", " 100", "0 0 1 0"), -1, -1},
        {"velocity above 127 stays a volume", line("1 1 1 1", "1", "C3", " 199", "0 0 1 0"), 60, 64},
        {"letters in the position", line("1 x 1 1", "1", "C3", " 100", "0 0 1 0"), -1, -1},
        {"no length", "1 1 1 1\tNote\t\t1\t\tC3\t\t 100\t", -1, -1},
        {"cut short", "1 1 1 1\tNote\t\t1\t\tC", -1, -1},
        {"carriage return and line feed", "1 1 1 1\tNote\t\t1\t\tC3\t\t 100\t0 0 1 0\r\n", 60, 50},
        {"other events", "1 1 1 1\tControl\t\t1\t\t7\t\t 100\t0 0 1 0\n", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paste(c.text);
        EXPECT_EQ(pitch(2, 8), c.pitch);
        const Qx::PelornRow* x = find(target, 2, 8);
        // The volume is unsigned, so the cast lets a stored 65535 compare equal to the -1 of the
        // table.
        EXPECT_EQ(x ? int16_t(x->volume) : -1, c.volume);
    }
}

TEST_F(EventListTest, NotesArePlacedByBeatsAndDivisionsOfThePattern)
{
    // Minor step 6 gives two divisions per beat; a bar is 16 rows.
    target.clear(64);
    // The first line sets the anchor: bar 3 goes to the paste row. Beat 2 lies two rows further
    // down and bar 4 sixteen rows, where tick 120 adds half a division and gives row 17.
    const std::string text =
        line("3 1 1 0", "1", "C3", " 100", "0 0 1 0") + line("3 1 2 0", "1", "D3", " 100", "0 0 1 0") +
        line("3 2 1 0", "1", "E3", " 100", "0 0 1 0") + line("4 1 1 120", "1", "F3", " 100", "0 0 1 0") +
        line("2 1 1 0", "1", "G3", " 100", "0 0 1 0");
    Qx::System::Clipboard::setText(text);
    target.minorStep = 6;
    target.majorStep = 16;
    clipboard.pasteExternal(&target, at(0, 0));
    // The ranges are static and are set by the paste, so they can be read only after it: 2
    // divisions times 8 beats make the 16 rows of the major step.
    EXPECT_EQ(Qx::LogicClipboard::Position::ranges.divisionsPerBeat, 2);
    EXPECT_EQ(Qx::LogicClipboard::Position::ranges.beatsPerBar, 8);
    EXPECT_EQ(pitch(0, 0), 60);
    EXPECT_EQ(pitch(1, 0), 67); // the note before the first note's bar: at the paste row
    EXPECT_EQ(pitch(0, 1), 62);
    EXPECT_EQ(pitch(0, 2), 64);
    EXPECT_EQ(pitch(0, 17), 65); // half a division rounds up
}

TEST_F(EventListTest, ChannelsAreSharedByNotesThatDoNotOverlap)
{
    // One beat is four rows here. C3 and E3 start together and need two channels; G3 starts at row
    // 4 and lasts two divisions, so its note off is at row 6.
    paste(line("1 1 1 0", "1", "C3", " 100", "0 1 0 0") + line("1 1 1 0", "1", "E3", " 100", "0 1 0 0") +
              line("1 2 1 0", "1", "G3", " 100", "0 0 2 0"),
          0, 0);
    EXPECT_EQ(pitch(0, 0), 60);
    EXPECT_EQ(pitch(1, 0), 64);
    // The third starts where the first ended and takes its channel over its note off.
    EXPECT_EQ(pitch(0, 4), 67);
    EXPECT_EQ(pitch(1, 4), 127);
    EXPECT_EQ(pitch(0, 6), 127);
}

TEST_F(EventListTest, UnusablePatternsAndPositionsPasteNothing)
{
    struct Case
    {
        const char* name;
        int minor, major;
        std::string text;
        bool warned;
    };
    const Case cases[] = {
        {"minor step 0", 0, 16, kLine, true},
        {"major step below the divisions", 4, 2, kLine, true},
        {"bar far past the pattern", 4, 16,
         line("1 1 1 0", "1", "C3", " 100", "0 0 1 0") + line("9999 1 1 0", "1", "D3", " 100", "0 0 1 0"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.clear(64);
        log.messages.clear();
        target.minorStep = c.minor;
        target.majorStep = c.major;
        Qx::System::Clipboard::setText(c.text);
        // Minor step 0 and a major step too small for one beat are refused as a whole with a
        // message. A note at bar 9999 is dropped silently, and the first note is still pasted.
        clipboard.pasteExternal(&target, at(0, 0));
        EXPECT_EQ(!log.messages.empty(), c.warned);
        int notes = 0;
        for (int ch = 0; ch < 64; ++ch)
            for (int r = 0; r < 64; ++r)
                notes += pitch(ch, r) >= 0 && pitch(ch, r) < 120;
        // Pitches of 120 and above are left out of the count, so a note off is not taken for a
        // note.
        EXPECT_EQ(notes, c.warned ? 0 : 1);
    }
}

// ---- LilyPond ----

TEST(LilyPondNote, NamesOctavesAndLengths)
{
    struct Case
    {
        int pitch, rows;
        const char* text;
    };
    // Four rows make a quarter and 32 a breve, the longest single value. Other lengths are split
    // from the longest down: 40 rows give a breve and a half note, 5 rows a quarter and a
    // sixteenth. Notes are joined by ties, rests are not. Only the low byte of the pitch counts,
    // and zero rows add nothing.
    const Case cases[] = {
        {60, 4, "c'4"},
        {61, 2, "cs'8"},
        {48, 16, "c1"},
        {35, 1, "b,,16"},
        {84, 6, "c'''4."},
        {60, 5, "c'4 ~ c'16"},
        {60, 40, "c'\\breve ~ c'2"},
        {60, 96, "c'\\breve ~ c'\\breve ~ c'\\breve"},
        {60 | (25 << 8), 4, "c'4"},
        {126, 4, "r4"},
        {127, 40, "r\\breve r2"},
        {60, 0, ""},
    };
    for (const Case& c : cases) {
        // The text already in the string must survive, since insertLLNote appends.
        std::string out = "x ";
        Qx::insertLLNote(out, c.pitch, c.rows);
        EXPECT_EQ(out, std::string("x ") + c.text) << c.pitch << " for " << c.rows;
    }
}

TEST_F(ClipboardTest, LilyPondTextOfABlockCompiles)
{
    cell(source, 0, 0).pitch = 60;
    cell(source, 0, 4).pitch = 127;
    cell(source, 0, 6).pitch = 67;
    cell(source, 1, 2).pitch = 40;
    // Rows 0 to 47 set the length of the last notes, which have no note off: 67 sounds from row 6
    // for 42 rows, 32 + 8 + 2, and 40 from row 2 for 46 rows, 32 + 12 + 2.
    PelornSelection s = block(source, 0, 0, 2, 47);
    clipboard.copy(&s, false);
    std::string text;
    clipboard.lilypond(text);
    // Names such as cs for C sharp are LilyPond's English note names and do not compile without
    // this include.
    EXPECT_NE(text.find("\\include \"english.ly\""), std::string::npos);
    EXPECT_NE(text.find("c'4 r8 g'\\breve ~ g'2 ~ g'8 "), std::string::npos) << text;
    EXPECT_NE(text.find("r8 e,\\breve ~ e,2. ~ e,8 "), std::string::npos) << text;
    EXPECT_EQ(text.find("instrumentName = \"2\""), std::string::npos); // no content, no staff
    EXPECT_NE(text.find("\r\n"), std::string::npos);

    if (!QxTest::haveTool("lilypond")) GTEST_SKIP() << "lilypond not installed";
    QxTest::TempDir dir;
    const std::string path = dir.path() + "/block.ly";
    // Binary mode keeps the carriage returns and line feeds of the text as they are on each
    // platform.
    std::ofstream(path, std::ios::binary) << text;
    std::string out;
    EXPECT_EQ(QxTest::runTool("cd " + QxTest::shellQuote(dir.path()) + " && lilypond -dbackend=null " +
                                  QxTest::shellQuote(path),
                              &out),
              0)
        << out;
}

} // namespace
