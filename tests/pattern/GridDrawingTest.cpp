// The vertical grid on screen: the character grid built from the pattern where cells changed,
// drawn incrementally onto the cell surface, and the whole grid drawn through the real cairo
// kit into pictures that are probed at computed cell rectangles.
#include "base/Palette.h"
#include "pattern/Cell.h"
#include "pattern/GridGeometry_Y.h"

#include "tests/pattern/GridFixture.h"
#include "tests/support/Drawing.h"

#include <cstdlib>

namespace {

using Qx::Theme;
using QxTest::GridFixture;
using QxTest::GridRecorder;
using QxTest::pixelColour;

bool near(Qx::ColourRGB a, Qx::ColourRGB b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Half of a over b.
Qx::ColourRGB halfOver(Qx::ColourRGB a, Qx::ColourRGB b)
{
    auto mix = [&](int shift) {
        return std::uint32_t((((a.value >> shift) & 0xFF) * 0x80 + ((b.value >> shift) & 0xFF) * 0x7F) / 255)
               << shift;
    };
    return Qx::ColourRGB(mix(24) | mix(16) | mix(8) | 0xFF);
}

class GridDrawingTest : public GridFixture
{
protected:
    // The pixel centre of a character of a cell in the drawn picture.
    Qx::Point charCentre(const Qx::Rect& area, int channel, int row, int character)
    {
        const int x = area.left + info.getCellX(at(channel, row), -1) + character * info.charWidth;
        const int y = area.top + Qx::GridY::lineY(info.lineList, row, 0);
        return Qx::Point{x + info.charWidth / 2, y + info.rowPixels() / 2};
    }
};

TEST_F(GridDrawingTest, APictureOfTheGridInBothThemes)
{
    ASSERT_TRUE(QxTest::useProjectFonts());
    for (const bool light : {false, true}) {
        Theme::setPaper(light);
        fixturePattern();
        auto& g = bind(900, 420);
        g.background.update(pattern, true);
        const Qx::Rect area = cellArea(900, 420);
        Qx::Rect drawn{};
        auto picture = QxTest::drawToPng(
            900, 420, Theme::palette[0].value,
            [&](Qx::VSTDrawContext& ctx) {
                drawGrid(ctx, 900, 420);
                g.drawFormulaDependencies(&ctx, area);
                drawn = area;
            },
            light ? "light" : "dark");
        ASSERT_TRUE(picture);
        const char* theme = light ? "light" : "dark";
        // A blank character (the volume field's last) shows its row's colour.
        const Qx::Point major = charCentre(area, 1, 0, 10);
        EXPECT_TRUE(near(pixelColour(picture->getPixel(major)), Theme::palette[1])) << theme << " major row";
        const Qx::Point plain = charCentre(area, 1, 1, 10);
        EXPECT_TRUE(near(pixelColour(picture->getPixel(plain)), Theme::palette[12])) << theme << " plain row";
        const Qx::Point muted = charCentre(area, 2, 1, 10);
        EXPECT_TRUE(near(pixelColour(picture->getPixel(muted)), Qx::Cell_Y::dim(Theme::palette[12])))
            << theme << " a muted channel at 0.43";
        const Qx::Point selected = charCentre(area, 5, 17, 1); // beside the bar
        EXPECT_TRUE(
            near(pixelColour(picture->getPixel(selected)), halfOver(Theme::palette[4], Theme::palette[12])))
            << theme << " selection at alpha 0x80 over the row";
        // The cursor cell: its stop's character box, the fill colour where no glyph is.
        const Qx::Point cursor = charCentre(area, 1, 4, info.columns[1].position(0, false).x);
        EXPECT_TRUE(near(pixelColour(picture->getPixel(cursor.x - info.charWidth / 2 + 1,
                                                       cursor.y - info.rowPixels() / 2 + 1)),
                         Theme::palette[8]))
            << theme << " cursor";
        grids.editInfo.selection.active = 0;
    }
}

TEST_F(GridDrawingTest, CellsAreBuiltIntoTheCharacterGrid)
{
    engine->song.instruments[0].label[0] = 'P';
    engine->song.instruments[0].label[1] = 'n';
    Qx::PelornRow& note = row(1, 0);
    note.pitch = 48;
    note.instrument.number = 1;
    note.volume = 64;
    static_cast<Qx::PelornSubrowData&>(note).type = 'A';
    note.parameter[0] = '0';
    note.parameter[1] = '6';
    row(3, 0).pitch = 50;
    channel(3).state &= ~1; // muted
    row(1, 5).formula.insert(3, "64");
    row(1, 5).formula.update();
    row(1, 6).volume = 30;
    Qx::_global->referencedMask[1][6] = 4;
    row(1, 7).instrument.number = 1;
    Qx::_global->errors.add(7u << 24 | 1u << 8 | 2u, 0, "bad");
    Qx::_global->errors.add(200u << 24 | 70u << 8 | 2u, 0, "a cell out of view");
    // Values no editor writes but files may hold.
    row(2, 0).volume = 80;
    row(2, 1).pitch = 122;
    row(2, 2).instrument.number = 400;
    bind().buildText();
    EXPECT_EQ(textAt(2, 0).substr(7, 4), "    ") << "a volume above 64 leaves its characters";

    const auto& palette = Theme::palette;
    const Qx::ColourRGB text = palette[11];
    const struct
    {
        int channel, row, from;
        const char* chars;
        Qx::ColourRGB colour;
    } cases[] = {
        {0, 1, 1, "\xB7\xB7\xB7", palette[14]}, // empty note
        {0, 1, 4, " \xB7\xB7", palette[14]},    // empty instrument code
        {0, 1, 7, " \xB7\xB7 ", palette[14]},   // empty volume
        {0, 1, 11, ".\xA4\xA4", palette[14]},   // empty effect
        {1, 0, 1, "C-4", text},                 // a note
        {1, 0, 4, " Pn", text},                 // the instrument's code (white is the text colour)
        {1, 0, 7, " 64 ", text},                // volume
        {1, 0, 11, "A06", text},                // effect
        {1, 3, 1, " | ", text},                 // a bar under the note
        {3, 1, 1, "\xB7\xB7\xB7", Qx::Cell_Y::dim(palette[14])}, // no bar on a muted channel
        {1, 5, 7, " \xB7\xB7 ", palette[13]},                    // written by a formula
        {1, 6, 7, " 30 ", palette[6]},                           // referenced by one
        {1, 7, 4, " Pn", Qx::COLOUR_RED},                        // a formula error on the instrument
    };
    for (const auto& c : cases) {
        const std::string got = textAt(c.channel, c.row).substr(size_t(c.from), std::strlen(c.chars));
        EXPECT_EQ(got, c.chars) << c.channel << ":" << c.row << " from " << c.from;
        EXPECT_EQ(colourAt(c.channel, c.row, c.from).value, c.colour.value)
            << c.channel << ":" << c.row << " from " << c.from;
    }
    EXPECT_EQ(colourAt(1, 3, 2), colourAt(1, 0, 1)) << "a bar takes its note's colour";
    EXPECT_EQ(textAt(1, 1)[0] & 6, 6) << "a group master in the dark theme";
}

TEST_F(GridDrawingTest, OnlyChangedFieldsAreRebuiltAndRedrawn)
{
    row(0, 2).pitch = 48;
    auto& g = bind();
    GridRecorder screen;
    auto* surface = new GridRecorder;
    surface->create(1000, 256 * info.rowPixels(), Theme::palette[0]);
    g.surfaces[0] = surface;
    const Qx::Rect area = cellArea(900, 420);
    g.buildText();
    g.draw(screen, area);
    // The surface area of a character: most of the visible grid is drawn.
    const long character = long(info.charWidth) * info.rowPixels();
    EXPECT_GT(surface->covered(), 14 * 40 * character);

    // Poisoned characters show what a pass writes: it writes nothing but the marker columns.
    auto poison = [&] {
        for (int line = 0; line < 64; ++line)
            for (int x = 0; x < 14 * 4; ++x)
                if (x % 14 != 0) g.text->lines[line].chars[x] = 'X';
    };
    auto poisoned = [&](int channel, int row, int from, int n) {
        return textAt(channel, row).substr(size_t(from), size_t(n)) == std::string(size_t(n), 'X');
    };
    poison();
    g.buildText();
    for (int r = 0; r < 64; ++r)
        EXPECT_TRUE(poisoned(0, r, 1, 13) && poisoned(1, r, 1, 13)) << "row " << r;

    // A new note in row 5 rebuilds the note column from there on, nothing else.
    row(0, 5).pitch = 50;
    g.buildText();
    for (int r = 0; r < 64; ++r) {
        EXPECT_EQ(poisoned(0, r, 1, 3), r < 5) << "note column, row " << r;
        EXPECT_TRUE(poisoned(0, r, 4, 10)) << "other fields, row " << r;
    }
    EXPECT_EQ(textAt(0, 5).substr(1, 3), "D-4");
    EXPECT_EQ(textAt(0, 6).substr(1, 3), " | ");

    // Drawn from an unchanged grid, no character is drawn again.
    poison();
    g.markAll(Qx::PelornPatternUI::kAllBits);
    g.buildText();
    g.draw(screen, area);
    surface->calls.clear();
    g.buildText();
    g.drawText();
    EXPECT_TRUE(surface->fills().empty());

    // One changed volume draws that field alone, as one run of one colour.
    row(1, 3).volume = 12;
    surface->calls.clear();
    g.buildText();
    g.drawText();
    ASSERT_EQ(surface->fills().size(), 1u);
    EXPECT_EQ(surface->fills()[0].width(), 4 * info.charWidth) << "the four characters of the field";
    EXPECT_EQ(surface->fills()[0].height(), info.rowPixels());
    EXPECT_LE(surface->count("fill colour"), 1);

    // Scrolled by a channel, the surface shows other characters at every place.
    info.scroll.x = 1;
    g.markAll(Qx::PelornPatternUI::kAllBits);
    surface->calls.clear();
    g.buildText();
    g.drawText();
    EXPECT_GT(surface->covered(), 14 * 40 * character);
}

TEST_F(GridDrawingTest, FlagsMarkGroupMastersAndExtraSubrowsAndMutesDimTheGroup)
{
    channel(4).polyphony = 3;
    row(0, 3).getSubrow(2).pitch = 40;
    auto& g = bind();
    g.buildText();
    auto flags = [&](int channel, int r) { return int(std::uint8_t(textAt(channel, r, 1)[0])); };
    EXPECT_EQ(flags(0, 0), 4 | 2) << "a master in the dark theme";
    EXPECT_EQ(flags(0, 3), 4 | 2 | 1) << "with a non-empty extra subrow";
    EXPECT_EQ(flags(5, 0), ' ') << "a channel inside a group";

    Theme::setPaper(true);
    g.markAll(Qx::PelornPatternUI::kAllBits);
    g.buildText();
    EXPECT_EQ(flags(0, 0), 4) << "a master in the light theme";

    const Qx::ColourRGB before = colourAt(5, 1, 1);
    channel(4).state &= ~1;
    g.buildText();
    for (int c = 4; c <= 6; ++c) {
        EXPECT_EQ(colourAt(c, 1, 1), Qx::Cell_Y::dim(before)) << "channel " << c;
        const Qx::Point p = cellStart(c, 1);
        EXPECT_EQ(g.text->at(p.x + 2, p.y).backgrounds[0], Qx::Cell_Y::dim(g.background.colours[c][1]));
    }
    EXPECT_EQ(colourAt(3, 1, 1), before) << "the channel before the group";
}

TEST_F(GridDrawingTest, TheCursorRowShowsItsSubrowsInSubrowMode)
{
    const struct
    {
        double speed;
        int length, cursorRow, lines;
    } cases[] = {
        {4, 64, 2, 3},
        {200, 256, 255, 64}, // the character grid holds subrows 0..64
        {1, 64, 5, 0},
    };
    for (const auto& c : cases) {
        engine->song.speed = c.speed;
        pattern.setLength(c.length);
        info.subrowMode = 1;
        info.cursor = at(0, c.cursorRow);
        auto& g = bind();
        g.buildText();
        const int H = info.rowPixels();
        const auto& lines = info.lineList;
        ASSERT_EQ(int(lines.size()), c.length + c.lines) << c.speed;
        const int first = c.cursorRow;
        for (int k = 1; k <= c.lines; ++k) {
            EXPECT_EQ(lines[size_t(first + k)].row, c.cursorRow);
            EXPECT_EQ(lines[size_t(first + k)].subrow, k);
            EXPECT_EQ(lines[size_t(first + k)].position - lines[size_t(first + k - 1)].position, H);
        }
        if (c.cursorRow + 1 < c.length) {
            EXPECT_EQ(lines[size_t(first + c.lines + 1)].row, c.cursorRow + 1) << "the rows below move down";
        }
    }
}

TEST_F(GridDrawingTest, TheGridFontDrawsItsPlaceholderAndSustainBytes)
{
    ASSERT_TRUE(QxTest::useProjectFonts());
    // Bytes of the grid text are the font's code points; each of these has ink.
    for (const unsigned char byte : {0xB7, 0xA4, 0x97}) {
        Qx::VSTDrawContext ctx(nullptr, 40, 40, Qx::COLOUR_BLACK);
        ctx.setFont("Quorvalen-Regular", 32, 0);
        ctx.setFontColour(Qx::COLOUR_WHITE);
        const char text[2] = {char(byte), 0};
        ctx.drawString(text, Qx::Rect{0, 0, 40, 40}, false, 1);
        int ink = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ink += (ctx.getPixel(x, y).value & 0xFFFFFF) != 0;
        EXPECT_GT(ink, 4) << int(byte);
    }
}

} // namespace
