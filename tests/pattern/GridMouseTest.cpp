// The grid's mouse: dragging a block to move, copy, insert or mix it, the drag's status and
// pointer, edge scrolling with the pointer kept over its cell, row-margin selections, dragging
// the block out as a MIDI file, the rows the information bar leaves visible, and a picture of
// the drop outline.
#include "base/Theme.h"
#include "panels/PelornCodePanels.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/cocoa/Input.h"
#include "ui/EditorView.h"
#include "ui/VSTMainFrame.h"

#include "tests/pattern/GridEditFixture.h"
#include "tests/support/Drawing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Qx;
namespace Cocoa = Platform::Cocoa;

namespace {

constexpr int kLeft = 1, kShift = 8, kCtrl = 16, kAlt = 32, kCmd = 64, kDown = 0x100, kUp = 0x200;

class GridMouse : public QxTest::GridEditFixture
{
protected:
    // The middle of a cell's note field, as the page hands points to the grid.
    Point pixel(int channel, int row)
    {
        Point off;
        grid().getPatternOffset(off, 3, false);
        const int x = info.getCellX(at(channel, row), -1) + 2 * (info.charWidth + info.channelGap);
        const int y = off.y + (row - info.scroll.y) * info.rowPixels() + info.rowPixels() / 2;
        return Point{x, y};
    }
    int mouse(Point p, int flags) { return int(grid().mouse(p, flags).payload); }
    // Press at one cell, move to another, release there.
    void drag(int c0, int r0, int c1, int r1, int modifiers)
    {
        Cocoa::setPressedButtons(Cocoa::kButtonLeft);
        mouse(pixel(c0, r0), kLeft | kDown | modifiers);
        mouse(pixel(c1, r1), kLeft | modifiers);
        Cocoa::setPressedButtons(0);
        mouse(pixel(c1, r1), kLeft | kUp | modifiers);
    }
};

TEST_F(GridMouse, DraggingABlockMovesCopiesInsertsOrMixes)
{
    struct Case
    {
        int modifiers;
        const char* label;
        bool sourceKept;
        bool rowsInserted;
    } cases[] = {
        {0, "Mouse move  (overwrite).", false, false},
        {kCtrl, "Mouse copy  (overwrite).", true, false},
        {kShift, "Mouse move  (insert).", false, true},
        {kAlt, "Mouse move (mix).", false, false},
        {kAlt | kShift, "Mouse move (mix fields).", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        shown().clear(64);
        for (int ch = 2; ch < 6; ++ch)
            for (int r = 4; r < 12; ++r)
                note(ch, r, 30 + ch + r);
        note(2, 40, 99); // below the block: moves down by the block's rows when they are inserted
        select(2, 4, 5, 11);
        drag(2, 4, 2, 6, c.modifiers); // the block lands with its corner at the pointer
        EXPECT_EQ(snapshot(), c.label);
        EXPECT_EQ(info.selection.dragging, 0);
        for (int ch = 2; ch < 6; ++ch)
            for (int r = 4; r < 12; ++r)
                EXPECT_EQ(cellOf(ch, r + 2).pitch, 30 + ch + r) << ch << " " << r;
        EXPECT_EQ(cellOf(2, 4).pitch >= 0, c.sourceKept);
        EXPECT_EQ(cellOf(2, c.rowsInserted ? 48 : 40).pitch, 99);
        if (!c.sourceKept) {
            EXPECT_EQ(info.selection.start.row, 6) << "the selection follows the block";
            EXPECT_EQ(info.selection.end.row, 13);
        }
        EXPECT_EQ(Cocoa::inputState().cursor, Cocoa::kCursorArrow);
    }
}

TEST_F(GridMouse, TheDragShowsItsModeWhileModifiersChange)
{
    for (int ch = 2; ch < 6; ++ch)
        note(ch, 4, 40);
    select(2, 4, 5, 11);
    Cocoa::setPressedButtons(Cocoa::kButtonLeft);
    mouse(pixel(3, 6), kLeft | kDown);
    mouse(pixel(3, 7), kLeft);
    ASSERT_EQ(info.selection.dragging, 1);
    EXPECT_EQ(
        status(),
        " (mouse)   MOVE, copy (Ctrl)  +  OVERWRITE, insert (Shift), mix (Alt), mix fields (Alt+Shift)");
    const struct
    {
        uint32_t modifiers;
        const char* status;
        int cursor;
    } cases[] = {
        {Cocoa::kModifierControl,
         " (mouse)   move, COPY (Ctrl)  +  OVERWRITE, insert (Shift), mix (Alt), mix fields (Alt+Shift)",
         Cocoa::kCursorDragCopy},
        {Cocoa::kModifierShift,
         " (mouse)   MOVE, copy (Ctrl)  +  overwrite, INSERT (Shift), mix (Alt), mix fields (Alt+Shift)",
         Cocoa::kCursorArrow},
        {Cocoa::kModifierOption | Cocoa::kModifierShift,
         " (mouse)   MOVE, copy (Ctrl)  +  overwrite, insert (Shift), mix (Alt), MIX FIELDS (Alt+Shift)",
         Cocoa::kCursorArrow},
    };
    for (const auto& c : cases) {
        Cocoa::setModifiers(c.modifiers);
        // A key pressed during the drag refreshes the display.
        press(virt(0));
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(Cocoa::inputState().cursor, c.cursor);
    }
    Cocoa::setModifiers(0);
    Cocoa::setPressedButtons(0);
    mouse(pixel(3, 7), kLeft | kUp);
    EXPECT_EQ(status(), "");
}

TEST_F(GridMouse, HoldingAtTheBottomEdgeScrollsFourRowsAndWarpsThePointer)
{
    info.visibleY = 20;
    info.scroll = Point{0, 0};
    Cocoa::setMouseLocation(400, 600);
    Cocoa::setPressedButtons(Cocoa::kButtonLeft);
    mouse(pixel(1, 2), kLeft | kDown);
    mouse(pixel(1, 3), kLeft); // the selection is in progress
    ASSERT_EQ(info.selection.flags, 1u);
    const int rh = info.rowPixels();
    int scroll = 0, y = 600;
    // The pointer stays on the bottom row; every event scrolls by 4 until the pattern's end.
    for (int event = 0; event < 11; ++event) {
        mouse(Point{pixel(1, 0).x, pixel(1, info.scroll.y + 19).y}, kLeft);
        scroll += 4;
        y -= 4 * rh;
        EXPECT_EQ(info.scroll.y, scroll) << event;
        EXPECT_EQ(int(Cocoa::inputState().mouseY), y) << event;
    }
    ASSERT_EQ(info.scroll.y, 44);
    // At the pattern's last rows it stops: the cursor may take the last row into view, no more.
    for (int event = 0; event < 3; ++event) {
        mouse(Point{pixel(1, 0).x, pixel(1, 63).y}, kLeft);
        EXPECT_LE(info.scroll.y, 45);
        EXPECT_EQ(int(Cocoa::inputState().mouseY), y) << "no more warps";
    }
    // Released above the shown rows: the selection still ends.
    Cocoa::setPressedButtons(0);
    mouse(Point{pixel(1, 0).x, -30}, kLeft | kUp);
    EXPECT_EQ(info.selection.flags, 0u);
}

TEST_F(GridMouse, MarginSelectsWholeRowsAndCommandDragsAMIDIFileOut)
{
    Cocoa::setPressedButtons(Cocoa::kButtonLeft);
    mouse(Point{-4, pixel(0, 10).y}, kLeft | kDown);
    mouse(Point{-4, pixel(0, 11).y}, kLeft);
    mouse(Point{-4, pixel(0, 12).y}, kLeft);
    Cocoa::setPressedButtons(0);
    mouse(Point{-4, pixel(0, 12).y}, kLeft | kUp);
    const PelornSelection& s = info.selection;
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.start.channel, 0);
    EXPECT_EQ(s.end.channel, 63);
    EXPECT_EQ(s.start.row, 10);
    EXPECT_EQ(s.end.row, 12);

    const std::string path = temp.file("Quorvalen.mid");
    std::snprintf(editor.midiDragFile, sizeof editor.midiDragFile, "%s", path.c_str());
    note(3, 11, 60);
    EXPECT_EQ(mouse(pixel(3, 11), kLeft | kDown | kCmd), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    std::string url;
    Cocoa::Pasteboard::drag().data(Cocoa::Pasteboard::kTypeFileURL, url);
    EXPECT_EQ(url, Cocoa::fileURL(path));

    // Without a selection nothing is written.
    std::filesystem::remove(path);
    run(SelectNone);
    EXPECT_EQ(mouse(pixel(3, 11), kLeft | kDown | kCmd), 0);
    EXPECT_FALSE(std::filesystem::exists(path));

    // Points outside the grid change nothing and are not captured.
    const Position before = info.cursor;
    EXPECT_EQ(mouse(Point{-50, -80}, kLeft | kDown), 0);
    EXPECT_EQ(info.cursor.row, before.row);
    mouse(Point{100000, 100000}, kLeft | kDown);
    EXPECT_LT(info.cursor.row, 64);
    EXPECT_LT(info.cursor.channel, 64);
}

TEST_F(GridMouse, TheDropOutlineIsDrawnAtTheTargetCells)
{
    for (int ch = 2; ch < 6; ++ch)
        for (int r = 4; r < 12; ++r)
            note(ch, r, 40 + r);
    select(2, 4, 5, 11);
    Cocoa::setPressedButtons(Cocoa::kButtonLeft);
    mouse(pixel(2, 4), kLeft | kDown);
    mouse(pixel(2, 14), kLeft);
    ASSERT_EQ(info.selection.dragging, 1);
    const std::string text = status();
    Rect area;
    auto picture = QxTest::drawToPng(900, 420, Theme::palette[0].value, [&](VSTDrawContext& ctx) {
        drawGrid(ctx, 900, 420);
        area = cellArea(900, 420);
        grid().drawMouseRect(ctx, area);
        ctx.setFontColour(COLOUR_WHITE);
        ctx.setFont("Quorvalen-Regular", 12, 0);
        ctx.drawString(text.c_str(), Rect{0, 400, 900, 420}, false, 0);
    });
    ASSERT_TRUE(picture);
    // The outline's top edge: from the cell after the marker at the cursor, on the cursor's line.
    const int lw = Control::font.margin;
    const Position far = info.selection.addTo(info.cursor, 1, 0);
    const int left = area.left + info.getCellX(info.cursor, -1) + info.charWidth + info.channelGap;
    const int right = area.left + info.getCellX(far, -1);
    const int top = area.top + (14 - info.scroll.y) * info.rowPixels() + lw / 2;
    const int bottom = area.top + (22 - info.scroll.y) * info.rowPixels() - lw / 2;
    const ColourRGB blue = COLOUR_LIGHTBLUE;
    auto isBlue = [&](int x, int y) {
        return QxTest::pixelColour(picture->getPixel(Point{x, y})).value == blue.value;
    };
    EXPECT_TRUE(isBlue((left + right) / 2, top)) << "top edge";
    EXPECT_TRUE(isBlue((left + right) / 2, bottom)) << "bottom edge";
    EXPECT_TRUE(isBlue(left, (top + bottom) / 2)) << "left edge";
    EXPECT_FALSE(isBlue((left + right) / 2, (top + bottom) / 2)) << "only outlined";
    Cocoa::setPressedButtons(0);
    mouse(pixel(2, 14), kLeft | kUp);
}

// The rows the information bar leaves to the page's active grid.
TEST(GridVisibleRows, TheInformationBarCoversTheGridsFoot)
{
    registerPagePanels();
    auto engine = std::make_unique<Pelorn>();
    PelornEditor editor(nullptr);
    editor.engine = engine.get();
    auto owned = std::make_unique<PelornPatternEditorUI>(Rect{0, 0, 1280, 800}, 0, &editor);
    PelornPatternEditorUI& page = *owned;
    ASSERT_TRUE(page.infoBar);
    PelornEditInfo& info = page.grids.editInfo;
    struct Case
    {
        bool bar, concert, horizontal;
        int rows;
    } cases[] = {{true, false, false, 21},
                 {false, false, false, 29},
                 {true, true, false, 29},
                 {true, false, true, 30}};
    for (const Case& c : cases) {
        page.infoBar->setVisible(c.bar);
        page.infoBar->height = 120;
        page.infoBar->closing = 0.0f;
        if (_global) _global->concert = c.concert;
        info.visibleY = 30;
        info.rowHeight = 15;
        PelornPatternUI& g = c.horizontal ? static_cast<PelornPatternUI&>(*page.grids.horizontal)
                                          : static_cast<PelornPatternUI&>(*page.grids.vertical);
        g.setPage(&page);
        EXPECT_EQ(g.getVisibleRows(), c.rows) << c.bar << c.concert << c.horizontal;
    }
    if (_global) _global->concert = false;
}

} // namespace
