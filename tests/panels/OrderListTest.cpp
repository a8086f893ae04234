// The order-list page on the panel bench: what it draws, its mouse, its keys on order entries and
// on channels, duplicating and reordering patterns, and its edits while the song renders.
#include "tests/panels/OrderListFixture.h"

#include "base/Theme.h"
#include "engine/Pelorn.h"
#include "pattern/PelornPatternEditorUI.h"

#include <cstring>

namespace {

using namespace QxTest::MouseFlags;
using QxTest::OrderList;
using QxTest::PanelBench;

void name(Qx::Channel& c, const char* text)
{
    std::memset(c.name, ' ', 11);
    std::memcpy(c.name, text, std::min<size_t>(std::strlen(text), 11));
    c.name[11] = 0;
}

// ---- drawing ------------------------------------------------------------------------------------

TEST_F(OrderList, DrawsEntriesMarkersLabelsAndTheChannelList)
{
    bench.labelPattern(1, "Intro");
    bench.labelPattern(2, "B");
    setLayers(0, {0});
    setLayers(1, {1, 3});
    setLayers(2, {-2});
    setLayers(3, {2});
    setLayers(5, {-3});
    song().order.updateLength(); // 6: the end marker counts
    ASSERT_EQ(song().order.length, 6);
    name(song().channels[0], "Drums");
    name(song().channels[4], "Bass");
    song().channels[4].colour = 0xC03030FF;
    song().channels[4].volume = 32;
    bench.pelorn().orderPosition = 1;
    bench.pelorn().playMode = 1;
    panel->markedChannel = 2;
    panel->currentChannel = 4;
    panel->setFocus(2);

    draw();
    ASSERT_TRUE(bench.save("OrderList.Page"));
    const struct
    {
        int row;
        const char* number;
        int numberFont;
        const char* cell;
        int cellFont;
    } rows[] = {
        {0, "000", kFontSmallGrey, "000", kFontSmall},      {1, "001", kFontSmall, "Int", kFontSmall},
        {2, "002", kFontSmallGrey, "+++", kFontSmall},      {3, "003", kFontSmallGrey, "B\0\0", kFontSmall},
        {4, "004", kFontSmallGrey, "---", kFontSmallGrey},  {5, "005", kFontSmallGrey, "===", kFontSmall},
        {6, "006", kFontSmallGrey, "===", kFontSmallGrey},  {7, "007", kFontSmallGrey, "---", kFontSmallGrey},
        {45, "045", kFontSmallGrey, "---", kFontSmallGrey},
    };
    for (const auto& r : rows) {
        EXPECT_TRUE(shows(7, rowY(r.row), r.number, r.numberFont)) << r.row;
        // A label shorter than three characters shows blank cells after it.
        std::string cell(r.cell, 3);
        for (char& c : cell)
            if (!c) c = ' ';
        if (r.row != 0) {
            EXPECT_TRUE(shows(26, rowY(r.row), cell, r.cellFont)) << r.row;
        }
    }
    // Focus 2: no order cursor, the channel numbers light up for the current channel only.
    EXPECT_TRUE(shows(26, rowY(0), "000", kFontSmall));
    EXPECT_TRUE(shows(128, rowY(4), "05", kFontSmall));
    EXPECT_TRUE(shows(128, rowY(3), "04", kFontSmallGrey));
    EXPECT_TRUE(shows(142, rowY(0), "Drums      ", kFontSmall));
    EXPECT_TRUE(shows(128, rowY(2), "03", kFontSmallGrey, Qx::Theme::palette[3])) << "the marked row";
    EXPECT_TRUE(shows(142, rowY(2), "Channel 3", kFontSmall, Qx::Theme::palette[3]));
    // The colour frame in white around the swatch, the palette placed around it.
    EXPECT_EQ(bench.pixel(227, rowY(4)), 0xFFFFFFFFu);
    EXPECT_EQ(bench.pixel(233, rowY(4)), 0xFFFFFFFFu);
    EXPECT_EQ(bench.pixel(227, rowY(4) + 3), 0xFFFFFFFFu);
    EXPECT_EQ(panel->palette.getSize(), (Qx::Rect{225, rowY(4) - 3, 241, rowY(4) + 9}));
    // Scroll bars in the light green and its shade.
    for (int x : {113, 681}) {
        EXPECT_EQ(bench.pixel(x, 34), 0x7AA08DFFu) << x;
        EXPECT_EQ(bench.pixel(x, 414), Qx::Control::darker(Qx::COLOUR_LIGHTGREEN).value | 0xFF) << x;
    }
    for (int k : {0, 45}) {
        EXPECT_EQ(panel->volumeSliders[k]->getSize(), (Qx::Rect{242, 45 + 8 * k, 329, 56 + 8 * k}));
        EXPECT_EQ(panel->panningSliders[k]->getSize(), (Qx::Rect{329, 45 + 8 * k, 416, 56 + 8 * k}));
    }

    // Pattern play greys the song position; focus 0 shows the cursor glyph on a black cell.
    bench.pelorn().playMode = 5;
    panel->setFocus(0);
    panel->cursorDigit = 1;
    panel->currentOrder = 1;
    draw();
    EXPECT_TRUE(shows(7, rowY(1), "001", kFontSmallGrey));
    EXPECT_TRUE(shows(26, rowY(1), "I", kFontSmall));
    EXPECT_TRUE(shows(32, rowY(1), "n", kFontSmallXor));
    EXPECT_TRUE(shows(128, rowY(4), "05", kFontSmallGrey));
}

TEST_F(OrderList, PitchModeShowsThe120PitchEntriesWithoutTheLength)
{
    song().order.pitchMode = 1;
    song().order.pitches[0].layer[0] = 7;
    song().order.pitches[119].layer[0] = -2;
    entry(0).layer[0] = 3;
    panel->orderScroll = 119;
    panel->currentLayer = 5;
    panel->setFocus(1);
    draw();
    EXPECT_EQ(panel->orderScroll, 119);
    EXPECT_EQ(panel->currentLayer, 0);
    EXPECT_TRUE(shows(7, rowY(0), "119", kFontSmallGrey));
    EXPECT_TRUE(shows(26, rowY(0), "+++", kFontSmall));
    panel->orderScroll = 0;
    draw();
    EXPECT_TRUE(shows(26, rowY(0), "007", kFontSmall)) << "the pitch entry, not the order entry";
    EXPECT_TRUE(shows(26, rowY(1), "---", kFontSmall)) << "no end row in pitch mode";
}

// ---- mouse --------------------------------------------------------------------------------------

TEST_F(OrderList, ClicksPlaceTheOrderCursor)
{
    setLayers(0, {4});
    setLayers(3, {4, 5, 6});
    const struct
    {
        int x, y;
        bool pitches;
        int order, layer, digit;
    } cases[] = {
        {30, rowY(3), false, 3, 0, 0}, {47, rowY(3), false, 3, 1, 0}, {59, rowY(3), false, 3, 1, 2},
        {47, rowY(0), false, 0, 1, 0}, {47, rowY(1), false, 1, 0, 2}, {90, rowY(0), false, 0, 1, 2},
        {7, rowY(2), false, 2, 0, 0},  {7, 47, true, 0, 0, 0},        {7, 61, true, 2, 0, 0},
        {7, 414, true, 45, 0, 0},      {30, rowY(5), true, 5, 0, 0},  {100, rowY(5), true, 5, 0, 2},
    };
    for (const auto& c : cases) {
        song().order.pitchMode = c.pitches;
        panel->currentOrder = panel->currentLayer = panel->cursorDigit = 0;
        panel->setFocus(3);
        click(c.x, c.y);
        EXPECT_EQ(panel->getFocus(), 0) << c.x << "," << c.y;
        EXPECT_EQ(panel->currentOrder, c.order) << c.x << "," << c.y;
        EXPECT_EQ(panel->currentLayer, c.layer) << c.x << "," << c.y;
        EXPECT_EQ(panel->cursorDigit, c.digit) << c.x << "," << c.y;
    }
    // x 5 and 6 keep the entry.
    song().order.pitchMode = 0;
    panel->currentOrder = 9;
    click(5, rowY(2));
    EXPECT_EQ(panel->currentOrder, 9);
}

TEST_F(OrderList, ClicksOnChannelsScrollBarsAndThePalette)
{
    name(song().channels[1], "Lead");
    song().channels[1].colour = 0x7F0000FF;
    click(600, rowY(1));
    EXPECT_EQ(panel->currentChannel, 1);
    click(215, rowY(1));
    EXPECT_EQ(panel->getFocus(), 1);
    EXPECT_EQ(panel->textCursor, 10) << "the name cursor stops at 10";
    click(104 + 8 * 3, rowY(1));
    EXPECT_EQ(panel->textCursor, 3);

    // The volume slider of the row takes the click.
    const Qx::Rect vol = panel->volumeSliders[1]->getSize();
    click(vol.left + 2, vol.top + 5);
    click(vol.left + 2, vol.top + 5, kUp);
    EXPECT_EQ(panel->getFocus(), 3);
    EXPECT_LT(song().channels[1].volume, 64);

    // A click on the swatch opens the palette on the channel's colour; a click in its grid picks.
    click(230, rowY(1));
    EXPECT_EQ(panel->getFocus(), 2);
    ASSERT_TRUE(panel->palette.isModal());
    draw();
    EXPECT_EQ(panel->palette.getColourAt(panel->palette.getIndex()).value, 0x7F0000FFu);
    const Qx::Rect grid = panel->palette.getGrid();
    const int c = panel->palette.cellSize();
    const Qx::Point cell{grid.left + 5 * c + c / 2, grid.top + c / 2};
    click(cell.x, cell.y);
    click(cell.x, cell.y, kUp);
    if (panel->palette.isModal()) click(cell.x, cell.y, kUp);
    EXPECT_FALSE(panel->palette.isModal());
    EXPECT_EQ(song().channels[1].colour, panel->palette.getColourAt(5).value);

    // Dragging a scroll bar's thumb to the very top scrolls to 0.
    panel->orderScroll = 100;
    panel->channelScroll = 10;
    draw();
    for (auto [x, scroll] : {std::pair{113, &panel->orderScroll}, std::pair{681, &panel->channelScroll}}) {
        const int top = x == 113 ? 33 + 383 * 100 / 256 : 33 + 383 * 10 / 64;
        click(x, top + 2);
        click(x, 0, kHeld);
        EXPECT_EQ(*scroll, 0) << x;
        click(x, 0, 0);
    }
    // Without the left button nothing moves.
    panel->currentOrder = 4;
    click(30, rowY(9), kUp);
    EXPECT_EQ(panel->currentOrder, 4);
}

} // namespace
