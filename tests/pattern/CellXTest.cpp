// The horizontal cell writer: a row's slot on each line of its channel's band, the group line
// and the separators' marks, held notes, dirty bits that skip fields, muted channels, formula
// errors, and slots at the edges of a full-size grid.
#include "base/Palette.h"
#include "base/Theme.h"
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"
#include "pattern/Cell.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using Qx::Cell_X;
using Qx::ColourRGB;
using Qx::Text;

namespace {

// Fills the characters of an empty field; it is also what a missing note looks like when nothing
// is held before it.
constexpr std::uint8_t kDot = 0xB7;
// Fills all three characters of the note field in a slot through which an earlier note is still
// held.
constexpr std::uint8_t kHeld = 151;

std::string dots(int n)
{
    return std::string(size_t(n), char(kDot));
}

// Here lines are fields and columns are time. A slot is four characters wide, a separator and
// three field characters, so slot 2 covers columns 8 to 11. The helpers take a slot, a line and,
// where needed, a character k from 0 to 3, where 0 is the separator.
class CellXTest : public ::testing::Test
{
protected:
    CellXTest() { Qx::Theme::setPaper(false); }
    // The theme is static and outlives the fixture, so it is put back for whatever test runs next
    // in the process.
    ~CellXTest() override { Qx::Theme::setPaper(false); }

    // The column set the horizontal grid gives a channel: one line per kind.
    static Qx::CColumnSet columns(std::initializer_list<std::uint8_t> kinds)
    {
        // The set is given a bare pointer without a length, so the list needs a closing 0: {6, 1}
        // is passed as 6, 1, 0.
        std::vector<std::uint8_t> list(kinds);
        list.push_back(0);
        Qx::CColumnSet set;
        set.init_X(list.data());
        return set;
    }
    // Writes a row into slot `slot` of a band starting at `line`, the background first as the
    // grid does; answers where the position ended.
    Qx::Characters write(const Qx::PelornRow& row, int slot, int line, int channel, const Qx::CColumnSet& set,
                         int bits = 63, const Qx::PelornSubrow* subrow = nullptr)
    {
        // Slot 2 starts at column 8. The iterator keeps pointing there for both calls, while the
        // copy is moved by the build and returned.
        Text::RowIterator it(text, 4 * slot, line);
        Qx::Characters at = it;
        // The background has to come first: it takes the mark 8 off the group line, which the
        // build then writes again. In the other order the group line would be lost.
        writer.setBackground(it, palette(12), song().channels[channel], set);
        writer.build(at, it, row, song().channels[channel], set, bits, subrow);
        return at;
    }
    // The three field characters of a slot's line (its separator left out).
    std::string field(int slot, int line) const
    {
        // The 1 skips the separator, so slot 1 is read from column 5 to column 7.
        return std::string(reinterpret_cast<const char*>(text.lines[line].chars) + 4 * slot + 1, 3);
    }
    std::uint8_t separator(int slot, int line) const { return text.lines[line].chars[4 * slot]; }
    std::uint8_t character(int slot, int line, int k) const { return text.lines[line].chars[4 * slot + k]; }
    ColourRGB colour(int slot, int line, int k) const { return text.lines[line].colours[4 * slot + k]; }
    std::uint8_t data(int slot, int line, int k) const { return text.lines[line].attributes[4 * slot + k]; }
    Qx::PelornModule& song() { return engine->song; }
    static ColourRGB palette(int i) { return Qx::Theme::palette[i]; }

    // Declared before the writer, which takes the address of the song inside it during
    // construction.
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditInfo info;
    Qx::PelornPattern pattern;
    // Forty columns hold ten slots, and 24 lines leave room for a second band further down.
    Text text{40, 24};
    Cell_X writer{&info, &engine->song, &pattern};
    // An ungrouped channel without a fixed instrument: group line, note, instrument, volume, effect.
    const Qx::CColumnSet single = columns({6, 1, 3, 4, 5});
};

TEST_F(CellXTest, EachFieldHasItsLineTextAndColour)
{
    song().instruments[0].label[0] = 'P';
    song().instruments[0].label[1] = 'n';
    song().instruments[0].colour = Qx::COLOUR_WHITE.value;
    song().instruments[1].label[0] = 'B';
    song().instruments[1].label[1] = 's';
    song().instruments[1].colour = 0x20C040FFu;
    // One row of the table: the setup may change the row, the display options or the writer's
    // masks, and the line says where in the band the result is read.
    struct Case
    {
        const char* name;
        std::function<void(Qx::PelornRow&, Qx::PelornEditInfo&, Cell_X&)> setup;
        int line; // 1 note, 2 instrument, 3 volume, 4 effect
        std::string text;
        ColourRGB colour; // of the field's first character
    };
    auto effect = [](char type, char a, char b) {
        // The captures are by value because the three characters are parameters, gone by the time
        // the returned function is called.
        return [=](Qx::PelornRow& r, Qx::PelornEditInfo&, Cell_X&) {
            static_cast<Qx::PelornSubrowData&>(r).type = type;
            r.parameter[0] = a;
            r.parameter[1] = b;
        };
    };
    // Several cases differ only in colour or only in text. Volume 0 must show " 00" whereas an
    // unset volume shows dots, and a parameter of 00 without a letter shows dots unless a formula
    // writes the field.
    const Case cases[] = {
        {"a note", [](auto& r, auto&, auto&) { r.pitch = 48; }, 1, "C-4", palette(11)},
        {"a ditto", [](auto& r, auto&, auto&) { r.pitch = 125; }, 1, "\"\"\"", palette(11)},
        {"a cut", [](auto& r, auto&, auto&) { r.pitch = 126; }, 1, "^^^", palette(11)},
        {"a note off", [](auto& r, auto&, auto&) { r.pitch = 127; }, 1, "===", palette(11)},
        {"no note", [](auto&, auto&, auto&) {}, 1, dots(3), palette(14)},
        {"a note a formula writes",
         [](auto& r, auto&, auto& w) {
             r.pitch = 48;
             // The first mask holds the fields a formula writes, the second those it reads; bit 1
             // is the note in both. The text stays the same and only the colour changes.
             w.setMasks(1, 0);
         },
         1, "C-4", palette(13)},
        {"a note a formula reads",
         [](auto& r, auto&, auto& w) {
             r.pitch = 48;
             w.setMasks(0, 1);
         },
         1, "C-4", palette(6)},
        {"no instrument", [](auto&, auto&, auto&) {}, 2, " " + dots(2), palette(14)},
        {"no instrument, numbers shown", [](auto&, auto& i, auto&) { i.instrumentNames = false; }, 2, dots(3),
         palette(14)},
        {"an instrument number",
         [](auto& r, auto& i, auto&) {
             i.instrumentNames = false;
             r.instrument.number = 7;
         },
         2, "007", palette(10)},
        {"a number past 999",
         [](auto& r, auto& i, auto&) {
             i.instrumentNames = false;
             // Three characters cannot hold 4000, so the number stops at 999.
             r.instrument.number = 4000;
         },
         2, "999", palette(10)},
        {"a white instrument", [](auto& r, auto&, auto&) { r.instrument.number = 1; }, 2, " Pn", palette(11)},
        {"a coloured instrument", [](auto& r, auto&, auto&) { r.instrument.number = 2; }, 2, " Bs",
         ColourRGB(0x20C040FFu)},
        {"an instrument a formula reads",
         [](auto& r, auto&, auto& w) {
             r.instrument.number = 2;
             // Instrument 2 has a colour of its own, and the mask's colour must win over it.
             w.setMasks(0, 2);
         },
         2, " Bs", palette(6)},
        {"an instrument past the list", [](auto& r, auto&, auto&) { r.instrument.number = 60000; }, 2, "   ",
         Qx::NO_INSTRUMENT.colour == Qx::COLOUR_WHITE.value ? palette(11)
                                                            : ColourRGB(Qx::NO_INSTRUMENT.colour)},
        {"a volume", [](auto& r, auto&, auto&) { r.volume = 40; }, 3, " 40", palette(11)},
        {"volume 0", [](auto& r, auto&, auto&) { r.volume = 0; }, 3, " 00", palette(11)},
        {"no volume", [](auto&, auto&, auto&) {}, 3, " " + dots(2), palette(14)},
        {"a panning",
         [](auto& r, auto& i, auto&) {
             // Mode 1 makes the volume's line show the panning instead, in the secondary colour.
             i.panningMode = 1;
             r.panning = 32;
         },
         3, " 32", palette(10)},
        {"no panning but a depth",
         [](auto& r, auto& i, auto&) {
             i.panningMode = 1;
             // The depth itself is not printed: the field keeps its dots, and only the secondary
             // colour tells that there is one.
             r.depth = 10;
         },
         3, " " + dots(2), palette(10)},
        {"no panning, no depth", [](auto&, auto& i, auto&) { i.panningMode = 1; }, 3, " " + dots(2),
         palette(14)},
        {"an effect", effect('A', '0', '6'), 4, "A06", palette(11)},
        {"a digit effect", effect('3', 'A', '0'), 4, "3A0", palette(10)},
        {"no effect", effect('.', '0', '0'), 4, dots(3), palette(14)},
        {"a parameter without a letter", effect('.', '7', 'F'), 4, dots(1) + "7F", palette(14)},
        {"a broken parameter", effect('.', 'x', '1'), 4, dots(3), palette(14)},
        {"an empty effect a formula writes",
         [&](auto& r, auto& i, auto& w) {
             // Starts from the same row as the "no effect" case, so the mask alone turns the two
             // parameter dots into 00. Capturing by reference is fine here because the local
             // function outlives the table.
             effect('.', '0', '0')(r, i, w);
             w.setMasks(8, 0);
         },
         4, dots(1) + "00", palette(13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Qx::PelornRow row;
        // The options and masks belong to the fixture, so they are reset before each setup;
        // otherwise the panning mode of one case would change the volume line of the next.
        info.instrumentNames = true;
        info.panningMode = 0;
        writer.setMasks(0, 0);
        c.setup(row, info, writer);
        // Slot 0 is never written in this test. With a note there, the cases without a note would
        // show it held instead of dots.
        write(row, 1, 0, 0, single);
        EXPECT_EQ(field(1, c.line), c.text);
        EXPECT_EQ(colour(1, c.line, 1), c.colour);
    }
    writer.setMasks(0, 0);
    info.panningMode = 0;
}

TEST_F(CellXTest, ABandIsGroupLineThenFieldLines)
{
    // The group line takes its colour from the channel, so a value that differs from the palette
    // entries used elsewhere makes it recognizable.
    song().channels[0].colour = 0x3080F0FFu;
    Qx::PelornRow row;
    row.pitch = 48;
    row.volume = 40;
    static_cast<Qx::PelornSubrowData&>(row).type = 'A';
    row.parameter[1] = '6';
    const Qx::Characters end = write(row, 1, 0, 0, single);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(character(1, 0, k), 8) << "the group line";
        EXPECT_EQ(colour(1, 0, k), ColourRGB(0x3080F0FFu));
    }
    EXPECT_EQ(field(1, 1), "C-4");
    EXPECT_EQ(data(1, 1, 2), 48) << "the note's data byte";
    // Only the middle character of a note carries its number; the first one is marked as having no
    // data. A held slot differs here and stores 0.
    EXPECT_EQ(data(1, 1, 1), Text::kNoData);
    EXPECT_EQ(field(1, 3), " 40");
    EXPECT_EQ(field(1, 4), "A06");
    EXPECT_EQ(end.chars, &text.lines[4].chars[5]) << "the position ends at the effect's text";
    for (int line = 1; line < 5; ++line)
        EXPECT_EQ(separator(1, line), ' ') << line;
    // The slots around it still have the spaces of a new grid, so a write one character too far to
    // either side would show.
    EXPECT_EQ(field(0, 1), "   ") << "the slot before is left alone";
    EXPECT_EQ(field(2, 1), "   ") << "and the slot after";

    // A subrow writes its own fields in the secondary colour; the group line shows extra subrows.
    Qx::PelornSubrow& sub = row.getSubrow(1);
    sub.pitch = 50;
    // The row's pitch is 48 and the subrow's is 50, so D-4 proves that the subrow's fields are
    // used and not those of the row.
    write(row, 2, 0, 0, single, 63, &sub);
    EXPECT_EQ(field(2, 1), "D-4");
    EXPECT_EQ(colour(2, 1, 1), palette(10));
    // 9 is the group line's 8 with bit 1 added for the extra subrow; the same row gave a plain 8
    // before the subrow was there.
    EXPECT_EQ(character(2, 0, 0), 9);
}

TEST_F(CellXTest, ANoteGoesOnSoundingIntoTheEmptySlotsAfterIt)
{
    Qx::PelornRow note, empty, next;
    note.pitch = 50;
    next.pitch = 52;
    // The slots are written from left to right because a hold continues from the slot before: slot
    // 2 has only the held marks of slot 1 to go by, as the row passed in is empty.
    write(note, 0, 0, 0, single);
    write(empty, 1, 0, 0, single);
    write(empty, 2, 0, 0, single);
    write(next, 3, 0, 0, single);
    for (int slot : {1, 2}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(field(slot, 1), std::string(3, char(kHeld)));
        EXPECT_EQ(colour(slot, 1, 2), palette(11));
        EXPECT_EQ(data(slot, 1, 1), 0);
        // This number is what lets the hold run on over more than one slot.
        EXPECT_EQ(data(slot, 1, 2), 50) << "the held note's number";
        EXPECT_EQ(data(slot, 1, 3), 0);
        // Bit 16 in the separator joins the held characters of neighbouring slots; slot 3 starts a
        // note of its own and has a plain space again.
        EXPECT_EQ(separator(slot, 1), 16);
        EXPECT_EQ(separator(slot, 2), ' ') << "the held mark is the note line's own";
    }
    EXPECT_EQ(field(3, 1), "E-4");
    EXPECT_EQ(separator(3, 1), ' ');

    // The first slot of a line has nothing before it; a muted channel holds nothing.
    write(empty, 0, 6, 0, single);
    EXPECT_EQ(field(0, 7), dots(3));
    song().channels[0].state &= ~1;
    // Slot 0 still holds the D-4 written above, so it is the mute alone that turns the held marks
    // of slot 1 into dots.
    write(empty, 1, 0, 0, single);
    EXPECT_EQ(field(1, 1), dots(3));
    EXPECT_EQ(colour(1, 1, 1), Qx::Cell_Y::dim(palette(14)));
    EXPECT_EQ(separator(1, 1) & 16, 0);
}

TEST_F(CellXTest, AGroupSharesItsGroupLineAndCodeFormulaMarks)
{
    // Channels 0-2 play as one group: master {group line, note}, {note}, last {note, fields}.
    song().channels[0].polyphony = 3;
    song().channels[0].colour = 0x3080F0FFu;
    for (int c : {1, 2})
        song().channels[c].master = 0;
    const Qx::CColumnSet sets[3] = {columns({6, 1}), columns({1}), columns({1, 3, 4, 5})};
    const int firstLine[3] = {0, 2, 3};
    Qx::PelornRow rows[3];
    rows[0].pitch = 48;
    rows[1].pitch = 52;
    rows[2].pitch = 55;
    // The volume is set on this copy only. The last channel's own row has none, so a 30 in its
    // band can come only from the fields lent to it.
    Qx::PelornRow lead = rows[0];
    lead.volume = 30;
    auto build = [&](int slot, std::uint32_t masterFormula) {
        for (int c = 0; c < 3; ++c) {
            writer.setMasks(c == 0 ? masterFormula : 0, 0);
            writer.groupFields = c == 0 ? nullptr : &lead;
            write(rows[c], slot, firstLine[c], c, sets[c]);
        }
        // The writer belongs to the fixture and would otherwise keep a pointer to a local row
        // after the test body ends.
        writer.groupFields = nullptr;
    };
    // Bit 64 stands for the code formula, which has no field of its own and is shown in the
    // separators.
    build(1, 64);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(character(1, 0, k), 8);
    EXPECT_EQ(field(1, 1), "C-4");
    EXPECT_EQ(field(1, 2), "E-4") << "a channel of the group has no group line";
    EXPECT_EQ(field(1, 3), "G-4");
    EXPECT_EQ(field(1, 5), " 30") << "the last channel shows the master's fields";
    EXPECT_EQ(colour(1, 1, 0), palette(13)) << "the code formula's mark";
    for (int line = 1; line <= 6; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(separator(1, line), 4) << "carried down every line of the group";
        EXPECT_EQ(colour(1, line, 0), palette(13));
    }
    EXPECT_EQ(separator(1, 0), 8) << "the group line keeps its own";

    // Without the formula the marks go again; a muted master dims the whole group.
    song().channels[0].state &= ~1;
    // The same slot is written again without the mask, so marks left over from the first build
    // have to be cleared and not just left out.
    build(1, 0);
    for (int line = 1; line <= 6; ++line)
        EXPECT_EQ(separator(1, line) & 4, 0) << line;
    EXPECT_EQ(colour(1, 0, 0), Qx::Cell_Y::dim(ColourRGB(0x3080F0FFu)));
    EXPECT_EQ(colour(1, 2, 1), Qx::Cell_Y::dim(palette(11)));
    EXPECT_EQ(text.lines[4].backgrounds[5], Qx::Cell_Y::dim(palette(12)));
}

TEST_F(CellXTest, OnlyDirtyFieldsAreRewritten)
{
    Qx::PelornRow row;
    row.pitch = 60;
    row.volume = 12;
    write(row, 0, 0, 0, single);
    row.pitch = 61;
    row.volume = 13;
    row.instrument.number = 3;
    // Note, instrument and volume all differ from what the grid shows, but only the volume's bit 4
    // is set, so the other two lines must keep their old text.
    write(row, 0, 0, 0, single, 4); // the volume alone
    EXPECT_EQ(field(0, 1), "C-5");
    EXPECT_EQ(field(0, 2), " " + dots(2));
    EXPECT_EQ(field(0, 3), " 13");
    // All bits are set this time and the note does change to C#5, but the volume's characters are
    // skipped. The 13 is what the previous write left there.
    row.volume = 70;
    write(row, 0, 0, 0, single);
    EXPECT_EQ(field(0, 3), " 13") << "a volume above 64 is not shown";
    EXPECT_EQ(field(0, 1), "C#5");

    // The group line and the separators are written whatever the bits say.
    song().channels[0].colour = 0xC03030FFu;
    // With no field bit set, the new channel colour must still reach the group line.
    write(row, 0, 0, 0, single, 0);
    EXPECT_EQ(colour(0, 0, 3), ColourRGB(0xC03030FFu));
}

TEST_F(CellXTest, ErrorsMarkTheirFieldsRed)
{
    Qx::PelornRow row;
    write(row, 0, 0, 0, single);
    // The iterator points at the top of the band; the column set tells which line below it belongs
    // to an error bit.
    Text::RowIterator it(text, 0, 0);
    writer.errors(2, it, single);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(colour(0, 2, k), Qx::COLOUR_RED) << k;
    EXPECT_NE(colour(0, 2, 0), Qx::COLOUR_RED);
    EXPECT_NE(colour(0, 1, 1), Qx::COLOUR_RED);
    EXPECT_NE(colour(0, 3, 1), Qx::COLOUR_RED);

    // An error of the code formula marks every separator below the group line.
    writer.errors(64, it, single);
    for (int line = 1; line < 5; ++line) {
        EXPECT_EQ(colour(0, line, 0), Qx::COLOUR_RED) << line;
        EXPECT_EQ(separator(0, line) & 4, 4) << line;
    }
    EXPECT_NE(colour(0, 0, 0), Qx::COLOUR_RED);
    // The effect's letter and parameter share one field.
    writer.errors(16, it, single);
    EXPECT_EQ(colour(0, 4, 1), Qx::COLOUR_RED);
}

TEST_F(CellXTest, TheBackgroundCoversTheBandAndClearsGroupLines)
{
    Qx::PelornRow row;
    // Asking for subrow 1 gives the row an extra subrow, so the group line starts at 9, the marks
    // 8 and 1 together.
    row.getSubrow(1).pitch = 40;
    write(row, 0, 0, 0, single);
    ASSERT_EQ(character(0, 0, 0), 9);
    const ColourRGB tint(0x405060FFu);
    Text::RowIterator it(text, 0, 0);
    // Called without a build after it, so what the background does to the characters can be seen:
    // 9 loses its 8 and keeps the 1.
    writer.setBackground(it, tint, song().channels[0], single);
    EXPECT_EQ(character(0, 0, 0), 1) << "the group line's mark goes, the subrow mark stays";
    // One line more than the band: the next channel rewrites it with its own.
    for (int line = 0; line < 6; ++line)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(text.lines[line].backgrounds[k], tint) << line << " " << k;
    EXPECT_NE(text.lines[6].backgrounds[0], tint);
    EXPECT_NE(text.lines[0].backgrounds[4], tint) << "only the slot";

    song().channels[0].instrument = 4; // a fixed instrument: one line fewer
    writer.setBackground(it, ColourRGB(0x102030FFu), song().channels[0], columns({6, 1, 4, 5}));
    EXPECT_EQ(text.lines[4].backgrounds[0], ColourRGB(0x102030FFu));
    EXPECT_EQ(text.lines[5].backgrounds[0], tint);
}

TEST_F(CellXTest, SlotsAtTheEdgesOfAFullGridStayInside)
{
    // The horizontal grid at its real size: 256 rows and 65 subrows fill a line exactly.
    Text grid(Text::kColumns_X, Text::kRows_X);
    Cell_X w(&info, &engine->song, &pattern);
    Qx::PelornRow note, empty;
    note.pitch = 50;
    // Gives the note a subrow 2, which is looked up below for the slots after the 256 rows.
    note.getSubrow(2).volume = 3;
    struct Record
    {
        const char* name;
        int index, master, polyphony, instrument;
    };
    // Indices, masters and polyphonies in and out of the range of the 64 channels. The loop below
    // has no expectations of its own; it drives the writer over the edges, where a write out of
    // bounds could crash or be caught by a memory checker.
    const Record records[] = {
        {"ungrouped", 0, 0, 1, 0},
        {"polyphony 0", 5, 5, 0, 0},
        {"polyphony 64", 0, 0, 64, 0},
        {"polyphony past the channels", 60, 60, 1000, 0},
        {"a negative polyphony", 7, 7, -3, 0},
        {"index -1", -1, -1, 1, 0},
        {"master 65535", 3, 65535, 1, 0},
        {"index 65535", 65535, 2, 1, 7},
        {"a slave of the last channel", 63, 62, 1, 0},
    };
    const Qx::CColumnSet sets[] = {single, columns({6, 1}), columns({1}), columns({1, 3, 4, 5})};
    for (const Record& r : records) {
        SCOPED_TRACE(r.name);
        Qx::Channel channel;
        channel.index = r.index;
        channel.master = r.master;
        channel.polyphony = r.polyphony;
        channel.instrument = r.instrument;
        for (const Qx::CColumnSet& set : sets) {
            // The tallest set has five lines, and its background takes a sixth. Started six lines
            // from the end it just fits, and from the last two lines it runs over the bottom edge.
            for (const int line : {0, Text::kRows_X - 6, Text::kRows_X - 2, Text::kRows_X - 1}) {
                for (int slot = 0; slot < Text::kColumns_X / 4; ++slot) {
                    Text::RowIterator it(grid, 4 * slot, line);
                    Qx::Characters at = it;
                    w.setBackground(it, palette(2), channel, set);
                    // Each third slot gets the note and the two after it are empty, so held notes
                    // are carried along the whole line as well.
                    w.build(at, it, slot % 3 ? empty : note, channel, set, 63,
                            slot > 255 ? note.findSubrow(2) : nullptr);
                    // 127 is the six field bits, 63, together with the code formula's 64.
                    w.errors(127, it, set);
                }
            }
        }
    }
    // The last slot of the last line still gets its group line.
    Text::RowIterator last(grid, Text::kColumns_X - 4, Text::kRows_X - 1);
    Qx::Characters position = last;
    // Only the group line fits on the grid here; the four field lines of the band would lie below
    // it.
    w.build(position, last, note, song().channels[0], single, 63, nullptr);
    EXPECT_EQ(grid.lines[Text::kRows_X - 1].chars[Text::kColumns_X - 1], 9) << "9: the note has a subrow";

    // A slot that does not fit on the line is not written.
    Text narrow(6, 3);
    Text::RowIterator it(narrow, 3, 0);
    Qx::Characters at = it;
    w.setBackground(it, palette(2), song().channels[0], single);
    w.build(at, it, note, song().channels[0], single, 63, nullptr);
    w.errors(127, it, single);
    for (int line = 0; line < 3; ++line)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(narrow.lines[line].chars), 6), "      ");
}

} // namespace
