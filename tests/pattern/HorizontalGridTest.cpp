// The horizontal grid: bands of field lines per channel, the character grid rebuilt where cells
// changed (and where formula errors keep them dirty), cursor movement through digits and field
// lines, subrow slots, the wheel, and the drawing of changed characters, checked on a recording
// context and in pictures drawn through the real cairo kit.
#include "base/Palette.h"
#include "pattern/Cell.h"
#include "pattern/GridGeometry_Y.h"

#include "tests/pattern/GridFixture.h"
#include "tests/support/Drawing.h"

#include <cstdlib>
#include <functional>

namespace {

using Qx::Theme;
using QxTest::GridFixture;
using QxTest::GridRecorder;
using QxTest::pixelColour;

// The tests expect this character three times in an empty note field, and kHeld three times in the
// slots that follow a note while it still sounds.
constexpr std::uint8_t kDot = 0xB7;
constexpr std::uint8_t kHeld = 151;

// Red, green and blue may each differ by the tolerance itself, so with 3 a channel of 100 matches
// 97 to 103. This leaves room for the rounding of scaled colours in painted pixels.
bool near(Qx::ColourRGB a, Qx::ColourRGB b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class HorizontalGridTest : public GridFixture
{
protected:
    // Binds the horizontal grid to the fixture's pattern and editor and switches the layout to it.
    // Tests set up their channel records before this call, because updateChannels turns them into
    // the band layout, and a record changed afterwards no longer moves the bands.
    Qx::PelornPatternUI_X& bindX(int width = 900, int height = 420)
    {
        gridX()(&pattern, &editor, nullptr, Qx::Rect{0, 0, width, height});
        grids.setLayout(1);
        gridX().updateChannels();
        return gridX();
    }
    Qx::PelornPatternUI_X& gridX() { return *grids.horizontal; }

    // A slot is four characters wide: position 0 is the separator and 1 to 3 are the field. Row 5,
    // position 1 is therefore text column 21. The row counts slots, so once subrows take slots of
    // their own, the rows behind them are no longer found at their own number.
    Qx::Characters charAt(int channel, int row, int line, int position)
    {
        return gridX().text->at(4 * row + position, gridX().bandLine(channel) + line);
    }
    // The three field characters of a row's slot on a line of the channel's band.
    std::string field(int channel, int row, int line)
    {
        // Reads three neighbouring characters of one text line. The length is given because the
        // grid's text has no terminator after a field.
        return std::string(reinterpret_cast<const char*>(charAt(channel, row, line, 1).chars), 3);
    }
    std::uint8_t separator(int channel, int row, int line) { return *charAt(channel, row, line, 0).chars; }
    // Overwrites the field characters of the band's lines below its group line.
    void poison(int channel, int rows)
    {
        const int first = info.columns[channel].columns[0] == Qx::COLUMN_MARKER ? 1 : 0;
        for (int line = first; line < info.columns[channel].cellLines; ++line)
            for (int r = 0; r < rows; ++r)
                std::memset(charAt(channel, r, line, 1).chars, 'X', 3);
    }
    // Three surviving X characters mean that the last buildText did not write this field, which is
    // how the tests tell a skipped cell from one rebuilt with the same content.
    bool poisoned(int channel, int row, int line) { return field(channel, row, line) == "XXX"; }
    // The cell area of a page of the size.
    Qx::Rect area(int width, int height)
    {
        // The last two values are the right and bottom edges in page coordinates, not the size of
        // the cell area, which starts further in at the offset.
        Qx::Point offset;
        gridX().getPatternOffset(offset, 3, false);
        return Qx::Rect{offset.x, offset.y, width, height};
    }
};

// Checks that layout and writer agree on where a band's fields lie. A lone channel has five lines:
// group line, note, instrument, volume and effect. A fixed instrument takes the instrument line
// away, and in a group the last channel alone carries the lines below the note.
TEST_F(HorizontalGridTest, BandsFollowGroupsAndTheMastersFixedInstrument)
{
    channel(0).polyphony = 3;
    channel(5).instrument = 1;
    channel(8).polyphony = 2;
    channel(8).instrument = 1;
    channel(10).polyphony = 2;
    auto& g = bindX(900, 2000);
    // The records disagree after the layout was made: the group master's instrument rules.
    channel(9).instrument = 0;
    // Channel 11 now has an instrument while its master, channel 10, was laid out without one. A
    // writer that asked the member instead of the master would put the effect one line too high.
    channel(11).instrument = 2;
    for (const int master : {8, 10}) {
        // The effect A01 is stored in the master's row but shown on the group's last channel,
        // which is why the checks further down read it from channels 9 and 11.
        auto& lead = static_cast<Qx::PelornSubrowData&>(row(master, 0));
        lead.type = 'A';
        lead.parameter[0] = '0';
        lead.parameter[1] = '1';
    }
    row(10, 0).formula.insert(9, "1");
    row(10, 0).formula.update();
    g.buildText();
    ASSERT_NE(g.text, nullptr);
    // 1284 is 4 * 321: four characters for each of 256 rows and 65 subrow slots.
    EXPECT_EQ(g.text->columns, 1284);
    EXPECT_EQ(g.text->rows, 325);

    const struct
    {
        int first, last, lines;
    } bands[] = {
        {0, 2, 7},   // a group of three without instruments: 1 + 1 + 1 + 4
        {3, 3, 5},   // alone
        {5, 5, 4},   // alone with a fixed instrument
        {8, 9, 5},   // the master's fixed instrument, its last channel without
        {10, 11, 6}, // the master without, its last channel with
    };
    for (const auto& b : bands) {
        int columnLines = 0;
        for (int c = b.first; c <= b.last; ++c)
            columnLines += info.columns[c].cellLines;
        // The band's height is taken in two ways, as the distance to the next band's first line
        // and as the sum of its channels' line counts. For channels 0 to 2 both must give 2 + 1 +
        // 4 = 7.
        EXPECT_EQ(g.bandLine(b.last + 1) - g.bandLine(b.first), b.lines) << b.first;
        EXPECT_EQ(columnLines, b.lines) << b.first;
    }
    // The writer puts the fields on the lines the layout counts.
    EXPECT_EQ(field(9, 0, 2), "A01");
    EXPECT_EQ(field(11, 0, 3), "A01");
    EXPECT_EQ(separator(12, 0, 0), 8) << "the next group line stays";
    // The formula was put on channel 10, the master, yet its mark has to show beside the lines of
    // the group's last channel.
    for (int line = 0; line < 4; ++line)
        EXPECT_TRUE(separator(11, 0, line) & 4) << "the code-formula mark on line " << line;
}

TEST_F(HorizontalGridTest, AChangedNoteRebuildsItsSlotAndTheNextOne)
{
    // Row 6 lies between the two notes and shows the first one as held. The note on row 7 ends the
    // hold, so a change on row 5 can reach no further than row 6.
    row(0, 5).pitch = 48;
    row(0, 7).pitch = 55;
    auto& g = bindX();
    // The first build writes every field. After it the fields are overwritten, so that whatever
    // the second build touches becomes visible.
    g.buildText();
    poison(0, 64);
    g.buildText();
    for (int r = 0; r < 64; ++r)
        for (int line = 1; line < 5; ++line)
            ASSERT_TRUE(poisoned(0, r, line)) << "an unchanged pattern writes no field, row " << r;

    row(0, 5).pitch = 50;
    g.buildText();
    for (int r = 0; r < 64; ++r) {
        EXPECT_EQ(poisoned(0, r, 1), r != 5 && r != 6) << "note line, row " << r;
        for (int line = 2; line < 5; ++line)
            EXPECT_TRUE(poisoned(0, r, line)) << "line " << line << ", row " << r;
    }
    // Pitch 50 is 4 * 12 + 2, the third semitone of octave 4.
    EXPECT_EQ(field(0, 5, 1), "D-4");
    const Qx::Characters held = charAt(0, 6, 1, 1);
    EXPECT_EQ(field(0, 6, 1), std::string(3, char(kHeld)));
    EXPECT_EQ(held.colours[0], Theme::palette[11]);
    // The held characters carry the pitch in their attributes, so the new 50 shows that row 6 was
    // really written again and did not just keep its old held signs.
    EXPECT_EQ(held.attributes[1], 50) << "the held note's number";
    const std::uint8_t mark = separator(0, 6, 1);
    EXPECT_TRUE(mark < 32 && (mark & 16)) << int(mark);

    // Bit 0 of the state is the channel's on switch. Clearing it changes how row 6 looks without
    // any change to the pattern, and the build has to notice that too.
    channel(0).state &= ~1;
    g.buildText();
    EXPECT_EQ(field(0, 6, 1), std::string(3, char(kDot))) << "a muted channel holds no note";
}

TEST_F(HorizontalGridTest, FormulaErrorsKeepTheirFieldsDirtyUntilTheListDropsThem)
{
    engine->song.instruments[0].label[0] = 'P';
    engine->song.instruments[0].label[1] = 'n';
    row(0, 7).instrument.number = 1;
    auto& g = bindX();
    g.buildText();
    // The key packs the place of the error: row in the top byte, channel from bit 8 and the kind
    // of field in the low byte. Here that is row 7, channel 0, instrument; the next one is the
    // code of row 3, which shows on the separators.
    Qx::_global->errors.add(7u << 24 | 0u << 8 | 2u, 0, "bad instrument");
    Qx::_global->errors.add(3u << 24 | 0u << 8 | 9u, 0, "bad code");
    g.buildText();
    // Two passes, because a field that was merely written once after the error came would pass the
    // first and stay overwritten in the second.
    for (int pass = 0; pass < 2; ++pass) {
        poison(0, 64);
        g.buildText();
        EXPECT_EQ(field(0, 7, 2), " Pn") << "pass " << pass;
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(charAt(0, 7, 2, k).colours[0], Qx::COLOUR_RED);
        EXPECT_NE(charAt(0, 7, 2, 0).colours[0], Qx::COLOUR_RED) << "only the instrument's characters";
        EXPECT_TRUE(poisoned(0, 7, 1) && poisoned(0, 7, 3)) << "the other fields are left alone";
    }
    for (int line = 1; line < 5; ++line) {
        EXPECT_EQ(charAt(0, 3, line, 0).colours[0], Qx::COLOUR_RED) << "separator, line " << line;
        EXPECT_TRUE(separator(0, 3, line) & 4);
    }
    EXPECT_NE(charAt(0, 3, 0, 0).colours[0], Qx::COLOUR_RED) << "the group line keeps its colour";

    // With the list empty the field needs one more build to lose its red. It is clean only after
    // that, so the characters are overwritten after this build and not before it.
    Qx::_global->errors.clear();
    g.buildText();
    EXPECT_NE(charAt(0, 7, 2, 1).colours[0], Qx::COLOUR_RED) << "written once more without the error";
    poison(0, 64);
    g.buildText();
    EXPECT_TRUE(poisoned(0, 7, 2)) << "then clean";
}

TEST_F(HorizontalGridTest, TheCursorStepsThroughDigitsInTimeAndFieldLinesAcrossChannels)
{
    channel(1).polyphony = 2;
    bindX();
    const Qx::CColumnSet& set = info.columns[0];
    // A field with several digits has several stops on one column. Walking back from the last stop
    // while the column stays the same finds the effect's first digit.
    const int effectLast = set.stopCount - 1;
    int effectFirst = effectLast;
    while (effectFirst > 0 && set.stopColumn[effectFirst - 1] == set.stopColumn[effectLast])
        --effectFirst;
    auto lineOf = [&](const Qx::Position& p) {
        return int(info.columns[p.channel].position(p.column, false).line);
    };
    auto kindOf = [&](const Qx::Position& p) { return info.columns[p.channel].stopType(p.column); };

    const struct
    {
        Qx::Position from;
        int dTime, dField;
        int channel, row, kind, line;
    } cases[] = {
        {at(0, 3, 0, effectLast), 1, 0, 0, 4, Qx::COLUMN_EFFECT, 4},  // last digit: the next row's first
        {at(0, 3, 0, effectFirst), 1, 0, 0, 3, Qx::COLUMN_EFFECT, 4}, // the next digit, same row
        {at(0, 3, 0, effectFirst), -1, 0, 0, 2, Qx::COLUMN_EFFECT, 4},
        {at(0, 3, 0, effectLast), 0, 1, 1, 3, Qx::COLUMN_NOTE, 1}, // over the next group line
        {at(1, 3, 0, 0), 0, -1, 0, 3, Qx::COLUMN_EFFECT, 4},       // back to the last line
        {at(1, 3, 0, 0), 0, 1, 2, 3, Qx::COLUMN_NOTE, 0},          // into the group's next channel
        {at(0, 3, 0, 0), 0, -1, 0, 3, Qx::COLUMN_NOTE, 1},         // channel 0 keeps its first field
        {at(0, 3, 0, 0), 8, 0, 0, 11, Qx::COLUMN_NOTE, 1},
    };
    for (const auto& c : cases) {
        // moveCursor changes the shared cursor in place, so each case sets its own start and does
        // not depend on where the last one ended.
        info.cursor = c.from;
        gridX().moveCursor(c.dTime, c.dField, false);
        const Qx::Position& p = info.cursor;
        EXPECT_EQ(p.channel, c.channel)
            << c.from.channel << ":" << int(c.from.column) << " " << c.dTime << c.dField;
        EXPECT_EQ(p.row, c.row) << int(c.from.column) << " " << c.dTime << c.dField;
        EXPECT_EQ(kindOf(p), c.kind) << int(c.from.column) << " " << c.dTime << c.dField;
        EXPECT_EQ(lineOf(p), c.line) << int(c.from.column) << " " << c.dTime << c.dField;
    }
    // Kind and line are the same for all of the effect's digits, so the table cannot tell them
    // apart. This checks that the step from the last digit lands on the first digit of row 4.
    info.cursor = at(0, 3, 0, effectLast);
    gridX().moveCursor(1, 0, false);
    EXPECT_EQ(int(info.cursor.column), effectFirst);
}

TEST_F(HorizontalGridTest, TheCursorRowsSubrowsTakeSlotsOfTheirOwn)
{
    const struct
    {
        double speed;
        // The slots are the subrows after the first: speed 4 gives 3 and speed 1 gives none. Speed
        // 200 would give 199 but is cut to 64, so a pattern of 256 rows fills 320 of the text's
        // 321 slots.
        int length, cursorRow, slots;
    } cases[] = {
        {4, 64, 2, 3},
        {200, 256, 255, 64}, // the character grid holds 256 rows and 65 subrows of one
        {200, 256, 100, 64},
        {1, 64, 5, 0},
    };
    for (const auto& c : cases) {
        engine->song.speed = c.speed;
        pattern.setLength(c.length);
        info.subrowMode = 1;
        info.cursor = at(0, c.cursorRow);
        row(0, c.cursorRow).getSubrow(1).pitch = 40;
        auto& g = bindX();
        g.buildText();
        const int slot = 4 * info.charWidth;
        const auto& lines = info.lineList;
        ASSERT_EQ(int(lines.size()), c.length + c.slots) << c.speed;
        for (size_t i = 1; i < lines.size(); ++i)
            ASSERT_EQ(lines[i].position - lines[i - 1].position, slot) << i;
        // With the cursor on row 2 and three slots, entries 3 to 5 belong to subrows 1 to 3 of row
        // 2, and row 3 moves to entry 6.
        for (int k = 1; k <= c.slots; ++k) {
            EXPECT_EQ(lines[size_t(c.cursorRow + k)].row, c.cursorRow);
            EXPECT_EQ(lines[size_t(c.cursorRow + k)].subrow, k);
        }
        if (c.cursorRow + 1 < c.length) {
            const auto& next = lines[size_t(c.cursorRow + c.slots + 1)];
            EXPECT_EQ(next.row, c.cursorRow + 1);
            EXPECT_EQ(next.position, slot * (c.cursorRow + c.slots + 1)) << "later rows move right";
        }
        if (c.slots > 0) {
            const Qx::Characters sub = g.text->at(4 * (c.cursorRow + 1) + 1, 1);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(sub.chars), 3), "E-3") << "subrow 1's note";
        }
        // Drawn through a surface sized for it, nothing lands outside the grids.
        GridRecorder screen;
        g.draw(screen, area(900, 420));
        // Takes the subrow away again, so that the next case starts from a pattern without it.
        row(0, c.cursorRow).clear();
    }
}

TEST_F(HorizontalGridTest, TheWheelScrollsChannelsAndTimeAndZoomsWithOption)
{
    auto& g = bindX();
    engine->gridFontSize = 12;
    Platform::Cocoa::setModifiers(Platform::Cocoa::kModifierOption);
    // Ten notches up from 12 run into the upper limit of 32, and ten down from there into the
    // lower limit of 4.
    for (int i = 0; i < 10; ++i)
        g.wheel(Qx::Point{}, 1, 0);
    EXPECT_EQ(engine->gridFontSize, 32);
    for (int i = 0; i < 10; ++i)
        g.wheel(Qx::Point{}, -1, 0);
    EXPECT_EQ(engine->gridFontSize, 4);
    // The modifier state is global. Left set, the wheel calls below would go on zooming instead of
    // scrolling.
    Platform::Cocoa::setModifiers(0);

    info.scroll.y = 0;
    g.wheel(Qx::Point{}, 1, 0);
    EXPECT_EQ(info.scroll.y, 0) << "channels from the first";
    g.wheel(Qx::Point{}, -1, 0);
    EXPECT_EQ(info.scroll.y, 1);
    info.scroll.x = 0;
    g.wheel(Qx::Point{}, 0, -1);
    EXPECT_EQ(info.scroll.x, 1) << "time to the right";
    g.wheel(Qx::Point{}, 0, 1);
    g.wheel(Qx::Point{}, 0, 1);
    EXPECT_EQ(info.scroll.x, 0);
}

TEST_F(HorizontalGridTest, OnlyChangedCharactersAreDrawn)
{
    row(0, 2).pitch = 48;
    // A muted channel holds no note, so no held dashes are drawn while the cell fills are counted.
    channel(0).state &= ~1;
    auto& g = bindX();
    GridRecorder screen;
    auto* surface = new GridRecorder;
    surface->create(info.charWidth * Qx::Text::kColumns_X, 600, Theme::palette[0]);
    // The grid keeps the recorder as a plain pointer. Wherever the test puts in another one, it
    // first deletes the one the slot holds.
    g.surfaces[0] = surface;
    const Qx::Rect r = area(900, 420);
    g.buildText();

    // What a full pass has to draw: every character of the visible slots and lines that differs
    // from the cleared drawn copy.
    auto differing = [&] {
        Qx::Text blank(Qx::Text::kColumns_X, Qx::Text::kRows_X);
        const int first = g.bandLine(info.scroll.y);
        // Down to the stored rectangle's bottom and a band more, inside the cell surface.
        const int bottom = std::min(g.getSize().bottom + info.channelHeight(0), g.surfaces[0]->height());
        // Rounded up, so that a line cut by the bottom edge counts as a line to draw.
        const int lines = (bottom + info.rowPixels() - 1) / info.rowPixels();
        const int slots = std::min(info.scroll.x + info.visibleX + 2, pattern.length());
        int n = 0;
        for (int L = first; L < std::min(first + lines, Qx::Text::kRows_X); ++L)
            for (int i = 4 * info.scroll.x; i < 4 * slots; ++i) {
                const Qx::Characters a = g.text->at(i, L), b = blank.at(i, L);
                // The comparisons are joined into one truth value, so a character that differs in
                // several ways still adds 1.
                n += *a.chars != *b.chars || *a.colours != *b.colours || *a.attributes != *b.attributes ||
                     *a.backgrounds != *b.backgrounds;
            }
        return n;
    };
    // Every character drawn starts with its whole cell.
    const int W = info.charWidth + info.channelGap, H = info.rowPixels();
    auto drawn = [&] { return surface->fillsOfSize(W, H); };
    g.draw(screen, r);
    const int full = differing();
    EXPECT_GT(full, 4 * 20 * 20);
    EXPECT_EQ(drawn(), full) << "every character once";
    // The count alone would miss a fill of another size. The covered area being exactly that many
    // cells rules out stray drawing.
    EXPECT_EQ(surface->covered(), long(full) * W * H) << "and nothing besides";

    surface->calls.clear();
    g.buildText();
    g.draw(screen, r);
    EXPECT_TRUE(surface->fills().empty());
    EXPECT_EQ(surface->count("text "), 0);

    g.setSize(Qx::Rect{0, 0, 880, 400}, true);
    // The cell surface goes with the old rectangle; a recording one takes its place.
    surface = new GridRecorder;
    surface->create(info.charWidth * Qx::Text::kColumns_X, 600, Theme::palette[0]);
    delete g.surfaces[0];
    g.surfaces[0] = surface;
    g.buildText();
    g.draw(screen, r);
    EXPECT_EQ(drawn(), differing()) << "a new rectangle draws everything again";

    // A held note: the separator's mark is drawn as the dash in entry 11.
    channel(0).state |= 1;
    surface = new GridRecorder;
    surface->create(info.charWidth * Qx::Text::kColumns_X, 600, Theme::palette[0]);
    delete g.surfaces[0];
    g.surfaces[0] = surface;
    // The new surface is empty while the drawn copy still describes the old one. Without clearing
    // the copy, unchanged characters would be skipped and the recording would lack them.
    g.drawnText->clear();
    g.buildText();
    g.draw(screen, r);
    std::string font;
    int dashes = 0;
    for (const std::string& call : surface->calls) {
        // The calls are in drawing order, so the last font colour seen is the one in force when a
        // dash is written.
        if (call.rfind("font colour ", 0) == 0) font = call;
        if (call.rfind(std::string("text ") + char(kHeld) + " in", 0) == 0) {
            ++dashes;
            EXPECT_EQ(font, "font colour " + GridRecorder::hex(Theme::palette[11]));
        }
    }
    EXPECT_GT(dashes, 0);
}

TEST_F(HorizontalGridTest, AMutedGroupsHeaderIsDimmedWithBlackNumbers)
{
    ASSERT_TRUE(QxTest::useProjectFonts());
    channel(4).polyphony = 2;
    channel(4).colour = 0x40A0E0FFu;
    channel(4).state &= ~1;
    auto& g = bindX();
    g.buildText();
    Qx::VSTDrawContext ctx(nullptr, 900, 420, Theme::palette[0]);
    g.buildHeader(&ctx, 4);
    Qx::IDrawContext* normal = g.headers[4].surface;
    Qx::IDrawContext* muted = g.headers[4].muted;
    ASSERT_TRUE(normal && muted);
    EXPECT_EQ(muted->height(), info.channelHeight(4) + info.channelHeight(5));
    const int H = info.rowPixels(), M = info.charQuarter;
    const Qx::ColourRGB k1 = Qx::Cell_Y::dim(Qx::ColourRGB(0x40A0E0FFu));
    EXPECT_TRUE(near(pixelColour(muted->getPixel(M + 2, H / 2)), k1)) << "the face at 0.43";
    // The numbers of the group's channels: the darkest pixel of a number's line.
    auto extreme = [&](Qx::IDrawContext* image, bool darkest) {
        // The sums run from 0 to 765, so both start values lie outside and the first pixel
        // replaces them. Limits of 60 and 700 stand for nearly black and nearly white.
        int best = darkest ? 999 : -1;
        for (int y = H; y < 2 * H; ++y)
            for (int x = 0; x < image->width(); ++x) {
                const Qx::ColourRGB p = pixelColour(image->getPixel(x, y));
                const int v = p.red() + p.green() + p.blue();
                best = darkest ? std::min(best, v) : std::max(best, v);
            }
        return best;
    };
    EXPECT_LT(extreme(muted, true), 60) << "black numbers on the muted image";
    EXPECT_GT(extreme(normal, false), 700) << "white numbers on the normal one";
    // Channel 5 is a member and not the master the header was built for, so its rows being marked
    // shows that the whole group is covered.
    for (int r = 0; r < 64; ++r)
        ASSERT_TRUE(g.dirtyBits(5, r) & 32) << "a new header rebuilds its group's cells";
}

TEST_F(HorizontalGridTest, APictureOfTheGridInBothThemes)
{
    ASSERT_TRUE(QxTest::useProjectFonts());
    for (const bool light : {false, true}) {
        Theme::setPaper(light);
        fixturePattern();
        auto& g = bindX(900, 420);
        g.background.update(pattern, true);
        const Qx::Rect r = area(900, 420);
        auto picture = QxTest::drawToPng(
            900, 420, Theme::palette[0].value,
            [&](Qx::VSTDrawContext& ctx) {
                // The text has to be built before the cells are drawn from it. Headers, cursor and
                // mask follow in that order because each paints over what is already there.
                g.buildText();
                g.draw(ctx, r);
                g.drawHeaders(&ctx, Qx::Point{r.left, r.top}, -1);
                g.drawCursor(&ctx, info.cursor, Theme::palette[8]);
                g.drawMask(&ctx, Qx::Point{r.left, r.top});
            },
            light ? "light" : "dark");
        ASSERT_TRUE(picture);
        const char* theme = light ? "light" : "dark";
        const int W = info.charWidth, H = info.rowPixels();
        // The first blank character of a slot's line: position 1 of an empty volume (" ··").
        auto probe = [&](int channel, int row, int line, int position) {
            Qx::Position p;
            p.row = std::int16_t(row);
            // Aims at the middle of a character cell, where a blank character shows the plain
            // background. The scrolled lines are subtracted, since the picture starts at the first
            // visible band.
            const int x = r.left + info.getCellX(p, -1) + position * W + W / 2;
            const int y = r.top + g.bandLine(channel) * H - g.bandLine(info.scroll.y) * H + line * H + H / 2;
            return pixelColour(picture->getPixel(x, y));
        };
        EXPECT_TRUE(near(probe(1, 1, 3, 1), Theme::palette[12])) << theme << " a plain row's slot";
        EXPECT_TRUE(near(probe(1, 0, 3, 1), Theme::palette[1])) << theme << " a major row's slot";
        EXPECT_TRUE(near(probe(2, 1, 3, 1), Qx::Cell_Y::dim(Theme::palette[12])))
            << theme << " muted at 0.43";
        const Qx::ColourRGB strip = QxTest::pixelColour(picture->getPixel(
            r.left + 2 * W, r.top + (g.bandLine(2) - g.bandLine(info.scroll.y)) * H + H / 2));
        EXPECT_TRUE(near(strip, Qx::Cell_Y::dim(Qx::GridY::channelColour(engine->song.channels, 2))))
            << theme << " a muted master's group line";
        // Without a context nothing is drawn and the call just returns the cursor's place, which
        // is then looked up in the finished picture.
        const Qx::Point cursor = g.drawCursor(nullptr, info.cursor, Theme::palette[8]);
        EXPECT_TRUE(near(pixelColour(picture->getPixel(cursor.x + 1, cursor.y + 1)), Theme::palette[8]))
            << theme << " the cursor's slot";
        info.selection.active = 0;
    }
}

TEST_F(HorizontalGridTest, BadInputStaysInsideTheGrid)
{
    const struct
    {
        const char* what;
        std::function<void()> setup;
    } cases[] = {
        {"a group reaching past channel 63", [this] { channel(60).polyphony = 10; }},
        {"a negative row origin", [this] { info.scroll.x = -5; }},
        {"no channels", [this] { gridX().channelCount = 0; }},
        {"a row origin past the end", [this] { info.scroll.x = 300; }},
        {"every channel in view",
         [this] {
             info.scroll.y = 0;
             info.visibleY = 64;
         }},
    };
    for (const auto& c : cases) {
        for (int ch = 0; ch < 64; ++ch)
            row(ch, 1).pitch = 50;
        auto& g = bindX();
        // The bad value is set after the binding, so it meets a grid whose layout was made from
        // sound records. Channel 60 with 10 voices would reach channel 69.
        c.setup();
        GridRecorder screen;
        g.buildText();
        g.draw(screen, area(900, 420));
        g.drawHeaders(&screen, Qx::Point{30, 40}, -1);
        g.drawCursor(&screen, info.cursor, Theme::palette[8]);
        g.drawMask(&screen, Qx::Point{30, 40});
        // The case without channels changes the grid itself, so the count is put back for the next
        // case.
        g.channelCount = 64;
        SUCCEED() << c.what;
    }
}

} // namespace
