// The grid's clipboard commands: pastes that extend the pattern, highlight steps, the MIDI file
// and the selection XML on the pasteboard (read back by midicsv and by the clipboard itself),
// rendered audio checked by sox, and pasteboard text that is no selection.
#include "base/System.h"
#include "instruments/PelornSample.h"
#include "instruments/PelornSampleFile.h"
#include "platform/cocoa/Pasteboard.h"

#include "tests/pattern/GridEditFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace Qx;
using Platform::Cocoa::Pasteboard;

namespace {

// Runs the command through the shell and gathers its standard output alone, so callers that want
// error text add 2>&1. The exit status is dropped, and a failed popen gives an empty string; a
// tool that cannot run therefore shows up in the checks on the text.
std::string shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        // Appending by count keeps zero bytes, and the short read at the end is taken before the
        // zero that stops the loop.
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::string general(const char* type)
{
    std::string out;
    Pasteboard::general().data(type, out);
    return out;
}

class GridClipboard : public QxTest::GridEditFixture
{
protected:
    // A block of notes with instruments and volumes on channels 2..5, rows 8..23.
    void fillBlock()
    {
        // Only even rows get notes, so the 16-row block has gaps that a paste must reproduce too.
        // Channel 2 row 8 holds pitch 36 + 10 + 8 = 54, instrument 1 and volume 18; channel 5 row
        // 22 holds 83, 4 and 32.
        for (int c = 2; c <= 5; ++c)
            for (int r = 8; r < 24; r += 2)
                note(c, r, 36 + c * 5 + r, c - 1, 10 + r);
    }
    // Compares pitch, instrument number and volume only, the three fields fillBlock() sets; a
    // difference in panning or effects goes unnoticed.
    bool sameCells(int fromChannel, int fromRow, int toChannel, int toRow, int channels, int rows)
    {
        for (int c = 0; c < channels; ++c)
            for (int r = 0; r < rows; ++r) {
                const PelornSubrow& a = cellOf(fromChannel + c, fromRow + r);
                const PelornSubrow& b = cellOf(toChannel + c, toRow + r);
                if (a.pitch != b.pitch || a.instrument.number != b.instrument.number || a.volume != b.volume)
                    return false;
            }
        return true;
    }
};

TEST_F(GridClipboard, OverwriteExtendsOnTheSecondPressUpTo256Rows)
{
    fillBlock();
    select(2, 8, 5, 23);
    run(Copy);
    // A reference into the clipboard, not a copy, which relies on the pastes below leaving that
    // pattern in place. Its cells keep their source positions, hence the lookups at row 8 + r.
    const PelornPattern& copied = *info.clipboard.pattern;
    // The block is 16 rows long: from row 60 it ends at 76, from 248 it would end at 264 and is
    // held to 256, and from 30 it ends at 46, inside the 64 rows.
    struct Case
    {
        int length, row;
        int extended;
    } cases[] = {{64, 60, 76}, {250, 248, 256}, {64, 30, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        shown().setLength(c.length);
        info.cursor = at(2, c.row);
        // Ends the run left by the previous case, so that the next Overwrite counts as a first
        // press.
        run(NoCommand);
        EXPECT_EQ(labelled(Overwrite), "Overwrite from clipboard.");
        EXPECT_EQ(shown().length(), c.length) << "the first press only pastes";
        const std::string second = labelled(Overwrite);
        EXPECT_EQ(shown().length(), c.extended);
        if (c.extended == c.length) {
            EXPECT_EQ(second, "Overwrite from clipboard.") << "a fitting clipboard is pasted as before";
            continue;
        }
        EXPECT_EQ(second, "Overwrite from clipboard (extend).");
        // Past row 255 the paste is cut, and says so after the extension did.
        EXPECT_EQ(status(), c.row + 16 > 256 ? "WARNING: Pasted data exceeds limits of pattern."
                                             : "Pattern extended to fit clipboard.");
        // Channels without a track are allowed, but a track that exists must have grown with the
        // pattern.
        for (const PelornTrack* t : shown().tracks.tracks)
            if (t) {
                EXPECT_EQ(t->rows(), c.extended);
            }
        // From row 248 only 256 - 248 = 8 rows of the block can be checked. An odd row has no cell
        // in the clipboard and must read back as -1.
        for (int ch = 2; ch <= 5; ++ch)
            for (int r = 0; r < std::min(16, c.extended - c.row); ++r)
                EXPECT_EQ(cellOf(ch, c.row + r).pitch, copied.tracks.get(ch)->cell(8 + r)
                                                           ? copied.tracks.get(ch)->cell(8 + r)->pitch
                                                           : -1);
    }
}

TEST_F(GridClipboard, OverwriteHighlightsTakesTheStepsOnlyThenExtendsThenNothing)
{
    fillBlock();
    // The steps are set before the copy and changed after it, so 12 and 3 can only come back from
    // the clipboard.
    shown().majorStep = 12;
    shown().minorStep = 3;
    select(2, 8, 5, 23);
    run(Copy);
    shown().majorStep = 16;
    shown().minorStep = 4;
    shown().anacrusis = 2;
    // The block would end at 56 + 16 = 72, past the 64 rows, which leaves the second press
    // something to extend.
    info.cursor = at(2, 56);

    EXPECT_EQ(labelled(OverwriteHighlights), "Overwrite from clipboard (highlights).");
    EXPECT_EQ(shown().majorStep, 12);
    EXPECT_EQ(shown().minorStep, 3);
    EXPECT_EQ(shown().anacrusis, 0);
    EXPECT_EQ(shown().length(), 64);
    EXPECT_EQ(cellOf(2, 56).pitch, -1) << "no cell is written";
    EXPECT_EQ(labelled(OverwriteHighlights), "Overwrite from clipboard (highlights, extend).");
    EXPECT_EQ(shown().length(), 72);
    EXPECT_EQ(labelled(OverwriteHighlights), "");
    EXPECT_EQ(shown().length(), 72);
    EXPECT_EQ(cellOf(2, 56).pitch, -1);
}

TEST_F(GridClipboard, CopyPutsAMIDIFileOfTheBlockAloneOnThePasteboard)
{
    song().rowsPerQuarter = 4;
    const std::string path = temp.file("Quorvalen.mid");
    // The editor keeps the path in a fixed array; snprintf bounds the write and ends it with a
    // zero.
    std::snprintf(editor.midiDragFile, sizeof editor.midiDragFile, "%s", path.c_str());
    // Listed by rising row across three channels, because the events read back are compared by
    // index.
    const struct
    {
        int channel, row, pitch;
    } notes[] = {{1, 0, 60}, {2, 4, 64}, {1, 8, 67}, {3, 12, 72}};
    for (const auto& n : notes)
        note(n.channel, n.row, n.pitch);
    select(1, 0, 3, 15);
    run(Copy);

    EXPECT_EQ(Pasteboard::general().types(), std::vector<std::string>{Pasteboard::kTypeFileURL});
    EXPECT_EQ(general(Pasteboard::kTypeFileURL), Platform::Cocoa::fileURL(path));
    const std::string csv = shell("midicsv '" + path + "' 2>&1");
    ASSERT_NE(csv.find("Header"), std::string::npos) << csv;
    int division = 0;
    std::vector<std::vector<long>> ons; // time, channel, pitch
    std::istringstream lines(csv);
    // In midicsv's output the Header line ends with the division, in ticks per quarter, and a
    // note-on line gives channel, pitch and velocity after the kind. A note-on with velocity 0
    // means a note off, so only positive velocities are kept.
    for (std::string line; std::getline(lines, line);) {
        long track, time, a, b, c, d;
        char kind[32];
        if (std::sscanf(line.c_str(), "%ld, %ld, Header, %ld, %ld, %ld", &track, &time, &a, &b, &c) == 5)
            division = int(c);
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &a, &b, &d) ==
                6 &&
            std::string(kind) == "Note_on_c" && d > 0)
            ons.push_back({time, a, b});
    }
    ASSERT_GT(division, 0);
    ASSERT_EQ(ons.size(), 4u) << csv;
    // Four rows make a quarter: with a division of 480, row 12 would fall at tick 1440.
    for (std::size_t i = 0; i < ons.size(); ++i) {
        EXPECT_EQ(ons[i][0], long(notes[i].row) * division / 4) << i;
        EXPECT_EQ(ons[i][1], 0) << "one MIDI channel for the block";
        EXPECT_EQ(ons[i][2], notes[i].pitch) << i;
    }

    // Without a selection nothing is written and the pasteboard keeps what it had.
    Pasteboard::general().clearContents();
    // The pasteboard was emptied first, so an empty type list afterwards shows that this copy put
    // nothing there.
    run(SelectNone);
    run(Copy);
    EXPECT_TRUE(Pasteboard::general().types().empty());
    EXPECT_FALSE(info.clipboard.selection.active) << "later pastes write nothing";
}

TEST_F(GridClipboard, SelectionXMLComesBackThroughThePasteboard)
{
    fillBlock();
    select(2, 8, 5, 23);
    run(CopyXML);
    const std::string text = general(Pasteboard::kTypeString);
    // rfind from position 0 tests for a prefix: the text must begin with the element.
    ASSERT_EQ(text.rfind("<selection", 0), 0u) << text;
    // A copy of the whole pattern, since the Clear below empties the cells it is compared with.
    PelornPattern original = shown();

    select(2, 8, 5, 23);
    run(Clear);
    EXPECT_EQ(cellOf(3, 10).pitch, -1);
    run(SelectNone);
    info.cursor = at(2, 8);
    EXPECT_EQ(labelled(PasteXML), "Paste from XML.");
    for (int c = 2; c <= 5; ++c)
        for (int r = 8; r < 24; ++r)
            EXPECT_EQ(cellOf(c, r).pitch, original.tracks[c].cells[r].pitch) << c << " " << r;

    // This time the plain Paste reads the editor's own clipboard, which PasteXML has filled, and
    // not the pasteboard text.
    info.cursor = at(10, 30);
    run(SelectNone);
    run(Paste);
    EXPECT_TRUE(sameCells(2, 8, 10, 30, 4, 16)) << "the loaded clipboard pastes again";
}

TEST_F(GridClipboard, PasteboardTextThatIsNoSelectionLeavesTheClipboard)
{
    fillBlock();
    select(2, 8, 5, 23);
    run(CopyXML);
    const std::string good = general(Pasteboard::kTypeString);
    const PelornPattern kept = *info.clipboard.pattern;
    // In turn: no markup, a well-formed element with another name, a selection broken off halfway,
    // and 2 MiB of opening brackets.
    const std::string cases[] = {
        "not xml at all",
        "<other start=\"0\" length=\"4\"></other>",
        good.substr(0, good.size() / 2),
        std::string(2 << 20, '<'),
    };
    for (const std::string& text : cases) {
        // Shortened so that a failure does not print the 2 MiB case.
        SCOPED_TRACE(text.substr(0, 40));
        Pasteboard::general().declareTypes({Pasteboard::kTypeString});
        Pasteboard::general().setData(Pasteboard::kTypeString, text);
        info.cursor = at(20, 40);
        run(SelectNone);
        // The command counts as handled even though the text is refused; the clipboard's pattern,
        // its selection and the cell at the cursor show that nothing was taken.
        EXPECT_TRUE(run(PasteXML));
        EXPECT_FALSE(*info.clipboard.pattern != kept);
        EXPECT_EQ(info.clipboard.selection.start.channel, 2);
        EXPECT_EQ(cellOf(20, 40).pitch, -1);
    }
    Pasteboard::general().clearContents();
    EXPECT_EQ(labelled(PasteXML), "") << "no text, no label";
    EXPECT_TRUE(answered);

    // Garbage for the other sequencer's event list pastes nothing.
    Pasteboard::general().declareTypes({Pasteboard::kTypeString});
    // The explicit length of 16 covers the 15 characters and the closing zero byte, so the text
    // contains a NUL.
    Pasteboard::general().setData(Pasteboard::kTypeString, std::string("\x01\xff garbage\n,,,\n", 16));
    EXPECT_EQ(labelled(PasteExternal), "Paste from external clipboard.");
    EXPECT_EQ(cellOf(20, 40).pitch, -1);

    // Past channel 63 the paste is cut with a warning.
    info.cursor = at(62, 0);
    // The clipboard still holds the block of channels 2..5, of which only two fit at 62 and 63.
    run(Paste);
    EXPECT_EQ(newest(), "WARNING: Pasted data exceeds limits of pattern.");
    EXPECT_EQ(cellOf(62, 0).pitch, cellOf(2, 8).pitch);
}

TEST_F(GridClipboard, CopyAudioPutsTheRenderedBlockOnThePasteboard)
{
    constexpr int kRate = 44100;
    engine->setSampleRate(kRate);
    song().tempo = 120.0;
    song().speed = 6.0;
    song().rowsPerQuarter = 4;
    PelornSample& sample = song().instruments.samples()[0];
    // One channel of 16 bits with kRate frames at kRate, thus one second of sound; the loop fills
    // it with a 440 Hz sine at half scale.
    ASSERT_TRUE(sample.data.create(1, 16, kRate, kRate));
    for (int i = 0; i < kRate; ++i)
        sample.data.data.data[0][i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / kRate));

    std::string wav;
    ASSERT_TRUE(System::GetPreferencesPath(wav, "Palundo.wav"));
    // The silent case has to come first, because the note added for the second stays in the
    // pattern.
    struct Case
    {
        bool sounding;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sounding);
        if (c.sounding) note(0, 0, 60, 1);
        engine->preparePatterns(false, nullptr);
        select(0, 0, 0, 7);
        // Removing the file keeps the one from the previous pass from passing for this one's
        // output.
        std::remove(wav.c_str());
        run(CopyAudio);
        EXPECT_EQ(general(Pasteboard::kTypeFileURL), Platform::Cocoa::fileURL(wav));
        // sox prints its statistics on standard error, so the redirection is needed to catch them.
        const std::string stat = shell("sox '" + wav + "' -n stat 2>&1");
        // sscanf leaves its target alone when a line does not match. A report without the
        // amplitude keeps -1, which fails both the sounding and the silent check.
        double amplitude = -1, length = -1;
        std::istringstream lines(stat);
        for (std::string line; std::getline(lines, line);) {
            std::sscanf(line.c_str(), "Maximum amplitude: %lf", &amplitude);
            std::sscanf(line.c_str(), "Length (seconds): %lf", &length);
        }
        if (c.sounding) {
            EXPECT_GT(amplitude, 0.1) << stat;
            // Eight rows at 4 rows a quarter and 120 quarters a minute: one second.
            EXPECT_NEAR(length, 1.0, 0.05) << stat;
        } else {
            EXPECT_EQ(amplitude, 0.0) << stat;
        }
    }
}

} // namespace
