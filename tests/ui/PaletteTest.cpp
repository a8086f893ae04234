// The colour palette (grid, keys, pointer states) and the general comments page.
#include "score/AnalysisView.h"
#include "tests/support/Drawing.h"
#include "tests/ui/MenuFrame.h"
#include "tests/support/WidgetKeys.h"
#include "ui/Keys.h"
#include "ui/Palette.h"
#include "ui/TextEdit.h"

#include <gtest/gtest.h>

using Qx::ColourRGB;
using Qx::PelornPalette;
using Qx::Point;
using Qx::Rect;
using Qx::Value;
using QxTest::press;

namespace {

// The value passed for a press. The tests follow it with 1 while dragging and 0 for the release.
constexpr int kDown = 1 | 256;

// The palette's grid drawn at {0, 0}, so that its cells have known places.
class PaletteTest : public ::testing::Test
{
protected:
    // Drawing the palette is what places its grid, so this has to happen before cell() is used or
    // the pointer tests would aim at unknown places.
    PaletteTest()
    {
        grid = QxTest::drawToPng(160, 50, 0x000000FF, [&](Qx::VSTDrawContext& c) {
            palette.drawPalette(&c, Point{0, 0});
        });
    }
    // The centre of a cell.
    Point cell(int i) const
    {
        // Sixteen cells to a row. With 9-pixel cells and a margin of 3, cell 40 is column 8 of row
        // 2, and its centre is 3 + 72 + 4 = 79 across and 3 + 18 + 4 = 25 down.
        const int c = palette.cellSize();
        return Point{palette.getGrid().left + (i % 16) * c + c / 2,
                     palette.getGrid().top + (i / 16) * c + c / 2};
    }
    Value picked(ColourRGB c) const { return Value::packed(c.value); }

    PelornPalette palette;
    std::unique_ptr<Qx::VSTDrawContext> grid;
};

TEST_F(PaletteTest, TheGridHoldsTheShadesOfEachBaseColour)
{
    // 144 by 36 pixels make 16 columns and 4 rows of 9-pixel cells, 64 in all.
    EXPECT_EQ(palette.getGrid(), (Rect{3, 3, 147, 39})) << "a 150 × 42 frame with a margin of 3";
    // The shades of one column, from the darkest row down to the lightest. The greys rise by 0x3F
    // a row.
    const uint32_t column0[] = {0x404040, 0x7F7F7F, 0xBEBEBE, 0xFDFDFD};
    const uint32_t column4[] = {0x7F0000, 0x9F3F3F, 0xBF7F7F, 0xDFBFBF};
    for (int row = 0; row < 4; ++row) {
        const Point a = cell(row * 16), b = cell(row * 16 + 4);
        EXPECT_EQ(QxTest::rgb(*grid, a.x, a.y), column0[row]) << row;
        EXPECT_EQ(QxTest::rgb(*grid, b.x, b.y), column4[row]) << row;
        // Palette colours carry alpha in the lowest byte: the shade moves up eight bits and 0xFF
        // makes it opaque, so 0x404040 becomes 0x404040FF.
        EXPECT_EQ(palette.getColourAt(row * 16).value, column0[row] << 8 | 0xFF);
    }
    // The committed grey is no cell of the grid: the first cell is marked, outlined in white.
    EXPECT_EQ(palette.getIndex(), 0);
    EXPECT_EQ(QxTest::rgb(*grid, 3, 3), 0xFFFFFFu);
    EXPECT_EQ(QxTest::rgb(*grid, 3, 3 + 4), 0xFFFFFFu);
    EXPECT_NE(QxTest::rgb(*grid, 3 + 9, 3 + 4), 0xFFFFFFu) << "the neighbour has no outline";
    // Cell 16 opens the second row, so its outline is looked for nine pixels lower, on the left
    // edge and halfway down the cell.
    palette.show(palette.getColourAt(16), PelornPalette::Waiting);
    auto marked = QxTest::drawToPng(160, 50, 0x000000FF, [&](Qx::VSTDrawContext& c) {
        palette.drawPalette(&c, Point{0, 0});
    });
    EXPECT_EQ(QxTest::rgb(*marked, 3, 3 + 9 + 4), 0xFFFFFFu);
}

TEST_F(PaletteTest, ArrowsWrapRoundTheGridAndConfirmOrCancelClose)
{
    struct Case
    {
        int from;
        uint8_t key;
        int to;
    } cases[] = {
        {15, Qx::Keys::Right, 16}, {3, Qx::Keys::Up, 51}, {50, Qx::Keys::Down, 2}, {0, Qx::Keys::Left, 63}};
    // Moves are counted modulo 64, not within a row or column: Right from 15 enters the next row,
    // Up from 3 gives 3 - 16 + 64 = 51, and Down from 50 gives 66 - 64 = 2.
    for (const Case& c : cases) {
        palette.show(palette.getColourAt(c.from), PelornPalette::Waiting);
        ASSERT_EQ(palette.getIndex(), c.from);
        press(palette, c.key);
        EXPECT_EQ(palette.getIndex(), c.to) << c.from;
    }
    // Relies on the last case, which left the palette open on cell 63.
    EXPECT_EQ(press(palette, Qx::Keys::Return), picked(palette.getColourAt(63)));
    EXPECT_EQ(palette.getState(), PelornPalette::Closed);

    palette.show(palette.getColourAt(5), PelornPalette::Waiting);
    // Back picks white whatever cell is marked, and closes the palette just as Return does.
    EXPECT_EQ(press(palette, Qx::Keys::Back), picked(Qx::COLOUR_WHITE));
    EXPECT_EQ(palette.getState(), PelornPalette::Closed);

    palette.show(palette.getColourAt(5), PelornPalette::Waiting);
    // Moves the mark to cell 6 without picking it, so the colour of cell 5 returned by Escape
    // shows that marking and picking are separate.
    press(palette, Qx::Keys::Right);
    EXPECT_EQ(press(palette, Qx::Keys::Escape), picked(palette.getColourAt(5)))
        << "Escape keeps the picked colour";
    EXPECT_FALSE(palette.isModal());

    // Sent while the palette is closed, where a key press such as Space below would open it.
    Qx::PelornKeyCode release = QxTest::virtualKey(Qx::Keys::Return);
    release.release = 1;
    palette.keyboard(release);
    EXPECT_EQ(palette.getState(), PelornPalette::Closed) << "a key release does nothing";
    press(palette, Qx::Keys::Space);
    EXPECT_EQ(palette.getState(), PelornPalette::Waiting);
    EXPECT_EQ(palette.getIndex(), 0) << "opened on the committed colour's cell (none: the first)";
}

TEST_F(PaletteTest, DragAndReleaseClosesAClickWaitsForASecondClick)
{
    // The press opens the palette in the Held state. Releasing over another cell, here 40, picks
    // that cell and closes at once.
    palette.mouse(cell(3), kDown);
    EXPECT_EQ(palette.getState(), PelornPalette::Held);
    palette.mouse(cell(40), 1);
    EXPECT_EQ(palette.mouse(cell(40), 0), picked(palette.getColourAt(40)));
    EXPECT_EQ(palette.getState(), PelornPalette::Closed);
    EXPECT_FALSE(palette.isModal());

    // Press and release over the same point count as a click that opens the palette, so nothing is
    // picked yet.
    palette.mouse(cell(7), kDown);
    palette.mouse(cell(7), 0);
    EXPECT_EQ(palette.getState(), PelornPalette::Waiting) << "a click in place keeps it open";
    EXPECT_TRUE(palette.isModal());
    const int before = palette.getIndex();
    palette.mouse(Point{500, 500}, kDown);
    palette.mouse(Point{500, 500}, 0);
    EXPECT_EQ(palette.getIndex(), before) << "a click outside the grid picks nothing";
    // Opened by show, the palette is already Waiting, so a click in place now picks. The same
    // gesture on a closed palette only opens it: the state at the press decides.
    palette.show(palette.getColourAt(16), PelornPalette::Waiting);
    palette.mouse(cell(22), kDown);
    EXPECT_EQ(palette.mouse(cell(22), 0), picked(palette.getColourAt(22)));
    EXPECT_EQ(palette.getState(), PelornPalette::Closed);
}

// Each palette has to remember its own press point. Were it shared, the other palette's press at
// 400, 400 would make this release look like the end of a drag, and the palette would pick and
// close.
TEST_F(PaletteTest, TwoPalettesDoNotShareAPress)
{
    PelornPalette other;
    palette.mouse(cell(3), kDown);
    other.mouse(Point{400, 400}, kDown);
    other.mouse(Point{400, 400}, 0);
    palette.mouse(cell(3), 0);
    EXPECT_EQ(palette.getState(), PelornPalette::Waiting) << "its own press was in place";
    EXPECT_EQ(other.getState(), PelornPalette::Waiting);
}

TEST_F(PaletteTest, TheSwatchTakesANewColourFromItsValue)
{
    QxTest::useProjectFonts();
    palette.setSize(Rect{0, 0, 30, 20});
    const ColourRGB red{0xC00000FF};
    auto swatch = QxTest::drawToPng(30, 20, 0x000000FF, [&](Qx::VSTDrawContext& c) {
        // A packed value replaces the committed colour while drawing. The text value after it is
        // of the wrong kind and must leave that colour as it is.
        palette.draw(&c, Value::packed(red.value), false);
        palette.draw(&c, Value::text("wrong kind"), false);
    });
    EXPECT_EQ(palette.getColour1(), red);
    EXPECT_EQ(QxTest::rgb(*swatch, 15, 10), QxTest::rgb(red));
    palette.show(red, PelornPalette::Waiting);
    QxTest::drawToPng(
        160, 50, 0x000000FF,
        [&](Qx::VSTDrawContext& c) {
            palette.drawPalette(&c, Point{0, 0});
        },
        "open");
}

// ---- general view ---------------------------------------------------------------------------

TEST(GeneralView, TypingEditsTheCommentsAtOnceAndOutsideChangesShowAtTheNextDraw)
{
    QxTest::useProjectFonts();
    Qx::AnalysisView viewer;
    // The view hands out its text by reference, so the test can change it without the page
    // noticing.
    viewer.comments() = "Song";
    Qx::GeneralView page(Rect{0, 0, 200, 100}, &viewer);
    // Clears the mark left from construction, so that the dirty state below can be put down to the
    // typing.
    page.setDirty(false);
    Qx::PelornKeyCode end = QxTest::virtualKey(Qx::Keys::End);
    // Moves the caret behind "Song"; the typed character is then appended.
    page.keyboard(end);
    Qx::PelornKeyCode bang = QxTest::character('!');
    page.keyboard(bang);
    EXPECT_EQ(viewer.comments(), "Song!");
    EXPECT_TRUE(page.isDirty());
    page.setDirty(false);
    bang.release = 1;
    page.keyboard(bang);
    EXPECT_FALSE(page.isDirty()) << "a key release marks nothing";

    // The page is not told of this change. It compares or reloads the text when drawn, so the
    // editor is checked only after drawing.
    viewer.comments() = "Changed elsewhere";
    auto ctx = QxTest::drawToPng(200, 100, 0x000000FF,
                                 [&](Qx::VSTDrawContext& c) { page.draw(&c, Value::None, true); });
    EXPECT_EQ(page.getEditor().getText(), "Changed elsewhere");
    EXPECT_EQ(QxTest::rgb(*ctx, 3, 6), 0xA08060u) << "the tan band";
    EXPECT_EQ(QxTest::rgb(*ctx, 0, 50), 0u) << "the black rim";
    bool title = false;
    // Covers sixteen characters of six pixels each, from 11 to 106. Any pixel that differs from
    // the band's tan counts as lettering, so the test does not depend on exact glyph shapes.
    for (int x = 11; x < 11 + 16 * 6; ++x)
        for (int y = 2; y < 10; ++y)
            title = title || QxTest::rgb(*ctx, x, y) != 0xA08060u;
    EXPECT_TRUE(title) << "GENERAL COMMENTS on the band";

    // The result tells whether the size changed, not the place: {10, 10, 210, 110} is still 200 by
    // 100.
    EXPECT_FALSE(page.setSize(Rect{10, 10, 210, 110})) << "a move only";
    EXPECT_TRUE(page.setSize(Rect{0, 0, 300, 100}));
    // The editor keeps the page's full width and height, moved by 7 and 12, so its edges reach 307
    // and 112, past the page's own.
    EXPECT_EQ(page.getEditor().getSize(), (Rect{7, 12, 307, 112}));
}

} // namespace
