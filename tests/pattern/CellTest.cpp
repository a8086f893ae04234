// The vertical cell writer: the characters, colours and data bytes of each field, continuation
// bars under notes, dirty bits that skip fields, muted channels and formula errors.
#include "base/Palette.h"
#include "base/Theme.h"
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"
#include "pattern/Cell.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Qx::Cell_Y;
using Qx::Text;

namespace {

// The text is laid out as the vertical grid has it: lines are rows, and a cell starts at column 0.
// GoogleTest builds a new fixture for each test, so channel, instrument and grid changes do not
// reach the next one.
class CellTest : public ::testing::Test
{
protected:
    CellTest()
    {
        // The theme is static, not part of the fixture, so it is set here before a test compares
        // colours with palette entries.
        Qx::Theme::setPaper(false);
        set.init_Y(Qx::COLUMNS_DEFAULT);
    }

    // Writes a row's cell at the start of a line and answers the line's text.
    std::string write(const Qx::PelornRow& row, int line, int bits = 63,
                      const Qx::PelornSubrow* subrow = nullptr, int channel = 0)
    {
        // The iterator stays on the cell's first character while the copy is moved by the build,
        // so their difference measures the cell.
        Text::ColumnIterator it(text, 0, line);
        Qx::Characters at = it;
        writer.build(at, it, row, song().channels[channel], set, bits, subrow);
        // With the default columns 14 is one separator, three characters of note, three of
        // instrument, four of volume and three of effect, which gives the offsets 0, 1, 4, 7 and
        // 11 used in the tests.
        EXPECT_EQ(at.chars - it.chars, 14) << "the position moves past the cell";
        return std::string(reinterpret_cast<const char*>(text.lines[line].chars), 14);
    }
    Qx::PelornModule& song() { return engine->song; }
    Qx::ColourRGB colour(int x, int line) const { return text.lines[line].colours[x]; }
    static Qx::ColourRGB palette(int i) { return Qx::Theme::palette[i]; }

    // This must stay above the writer, whose initializer dereferences it; members are initialized
    // in the order of their declaration.
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditInfo info;
    Qx::PelornPattern pattern;
    Qx::CColumnSet set;
    Text text{40, 6};
    Cell_Y writer{&info, &engine->song, &pattern};
};

TEST_F(CellTest, FieldsAreWrittenWithTheirColours)
{
    Qx::PelornRow row;
    row.pitch = 48;
    row.volume = 40;
    row.parameter[0] = '7';
    row.parameter[1] = 'F';
    const std::string line = write(row, 0);
    EXPECT_EQ(line.substr(1, 3), "C-4");
    EXPECT_EQ(line.substr(4, 3), " \xB7\xB7");
    EXPECT_EQ(line.substr(7, 4), " 40 ");
    EXPECT_EQ(line.substr(11, 3), ".7F") << "a plain '.' keeps a real parameter, in the text colour";
    EXPECT_EQ(colour(12, 0), palette(11));
    EXPECT_EQ(colour(1, 0), palette(11));
    EXPECT_EQ(colour(4, 0), palette(14)) << "an empty instrument";
    EXPECT_EQ(colour(11, 0), palette(11));
    EXPECT_EQ(text.lines[0].attributes[2], 48) << "the second data byte holds the note";
    EXPECT_EQ(text.lines[0].chars[0] & 4, 4) << "a group master's flag";

    Qx::PelornRow empty;
    const std::string blank = write(empty, 3);
    EXPECT_EQ(blank.substr(11, 3), ".\xA4\xA4");
    EXPECT_EQ(colour(12, 3), palette(14));
    EXPECT_EQ(blank.substr(1, 3), "\xB7\xB7\xB7");

    // Formula fields win over everything; referenced ones over normal colours.
    writer.setMasks(1, 4);
    // Bit 1 is the note and bit 4 the volume. The first mask colours the note at column 1 with
    // entry 13, the second the volume at column 8 with entry 6.
    write(row, 0);
    EXPECT_EQ(colour(1, 0), palette(13));
    EXPECT_EQ(colour(8, 0), palette(6));
    writer.setMasks(0, 0);
}

TEST_F(CellTest, EmptyRowsUnderANoteShowABarInItsColour)
{
    Qx::PelornRow note, empty;
    note.pitch = 50;
    write(note, 0);
    writer.setMasks(0, 0);
    EXPECT_EQ(write(empty, 1).substr(1, 3), " | ");
    EXPECT_EQ(write(empty, 2).substr(1, 3), " | ");
    EXPECT_EQ(colour(2, 2), colour(2, 0));
    EXPECT_EQ(text.lines[2].attributes[2], 50) << "the bar carries the note";

    song().channels[0].state &= ~1; // muted
    EXPECT_EQ(write(empty, 3).substr(1, 3), "\xB7\xB7\xB7");
    EXPECT_EQ(colour(1, 3), Cell_Y::dim(palette(14)));
    song().channels[0].state |= 1;
}

TEST_F(CellTest, OnlyDirtyFieldsAreRewritten)
{
    Qx::PelornRow row;
    row.pitch = 60;
    row.volume = 12;
    write(row, 0);
    row.pitch = 61;
    row.volume = 13;
    // Both fields changed but only bit 4 is passed, so the old C-5 must survive beside the new 13.
    const std::string line = write(row, 0, 4); // the volume alone
    EXPECT_EQ(line.substr(1, 3), "C-5");
    EXPECT_EQ(line.substr(7, 4), " 13 ");

    // A subrow's own note is drawn in the secondary colour; an empty one as empty.
    Qx::PelornSubrow sub;
    sub.pitch = 62;
    write(row, 1, 63, &sub);
    EXPECT_EQ(colour(1, 1), palette(10));
    Qx::PelornSubrow none;
    write(row, 4, 63, &none); // no note above
    EXPECT_EQ(colour(1, 4), palette(14));
}

TEST_F(CellTest, InstrumentsShowTheirLabelOrNumber)
{
    song().instruments[0].label[0] = 'P';
    song().instruments[0].label[1] = 'n';
    song().instruments[0].colour = Qx::COLOUR_WHITE.value;
    Qx::PelornRow row;
    // Instrument numbers count from 1: number 1 shows the label of instruments[0].
    row.instrument.number = 1;
    EXPECT_EQ(write(row, 0).substr(4, 3), " Pn");
    EXPECT_EQ(colour(5, 0), palette(11)) << "white stands for the text colour";
    info.instrumentNames = false;
    // The field has three characters, so 1234 is shown as 999.
    row.instrument.number = 1234;
    EXPECT_EQ(write(row, 0).substr(4, 3), "999");
    EXPECT_EQ(colour(5, 0), palette(10));
}

TEST_F(CellTest, ErrorsMarkTheirColumnsRed)
{
    Qx::PelornRow row;
    write(row, 0);
    Text::ColumnIterator it(text, 0, 0);
    // Bit 2 is the instrument, columns 4 to 6; column 7 belongs to the volume and must keep its
    // colour.
    writer.errors(2, it, set);
    for (int x = 4; x < 7; ++x)
        EXPECT_EQ(colour(x, 0), Qx::COLOUR_RED) << x;
    EXPECT_NE(colour(7, 0), Qx::COLOUR_RED);
    writer.errors(64, it, set);
    EXPECT_EQ(text.lines[0].chars[0] & 4, 4);
}

} // namespace
