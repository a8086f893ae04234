// The order-list page on the panel bench: what it draws, its mouse, its keys on order entries and
// on channels, duplicating and reordering patterns, and its edits while the song renders.
#include "tests/panels/OrderListFixture.h"

#include "base/RenderThread.h"
#include "base/Theme.h"
#include "engine/Pelorn.h"
#include "pattern/PelornPatternEditorUI.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace QxTest::MouseFlags;
using QxTest::OrderList;
using QxTest::PanelBench;

// Writes the name as fixed-width text: 11 bytes padded with spaces and a terminator at index 11,
// so "Bass" becomes "Bass" and seven spaces. Longer text is cut at 11 bytes, not at a character
// boundary, which matters for UTF-8 names.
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
    // Entry 1 is the playing one, so its number is expected in the normal font while the other
    // rows' numbers stay grey. Play mode 5 further down takes that highlight away again.
    bench.pelorn().orderPosition = 1;
    bench.pelorn().playMode = 1;
    panel->markedChannel = 2;
    panel->currentChannel = 4;
    panel->setFocus(2);

    draw();
    ASSERT_TRUE(bench.save("OrderList.Page"));
    // In an entry, -1 is empty ("---"), -2 is "+++" and -3 is "===". Rows 5 and 6 both read "==="
    // but differ in font: row 5 is the stored marker, row 6 the grey end row drawn at index 6, the
    // order length. Row 3 spells out its null bytes because three characters are read from each
    // cell below.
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
    // Sliders are 11 pixels high on rows 8 pixels apart, so neighbours overlap by 3. Row 45 gives
    // 45 + 8 * 45 = 405 to 416.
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
    // Characters are 6 pixels wide, so with the cursor on digit 1 the "I" of "Int" stays plain at
    // x 26 and the "n" at x 32 takes the cursor font.
    EXPECT_TRUE(shows(26, rowY(1), "I", kFontSmall));
    EXPECT_TRUE(shows(32, rowY(1), "n", kFontSmallXor));
    EXPECT_TRUE(shows(128, rowY(4), "05", kFontSmallGrey));
}

TEST_F(OrderList, PitchModeShowsThe120PitchEntriesWithoutTheLength)
{
    // In pitch mode the rows come from order.pitches. Entry 0 of the ordinary list is set to 3 as
    // a decoy, so reading the wrong table would show "003" instead of "007".
    song().order.pitchMode = 1;
    song().order.pitches[0].layer[0] = 7;
    song().order.pitches[119].layer[0] = -2;
    entry(0).layer[0] = 3;
    // 119 is the last pitch index and a valid scroll position, so drawing must keep it. The layer
    // cursor is different: drawing puts it back from 5 to 0.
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

// A damaged song: values beyond the patterns or below the markers, cursors out of range.
TEST_F(OrderList, DamagedEntriesAndCursorsAreShownAndEditedSafely)
{
    setLayers(0, {250});
    setLayers(1, {-7});
    song().order.updateLength();
    // These values are all out of range, and drawing brings them back: order 999 becomes 255 and
    // scroll -50 becomes 0. The channel and text cursors are checked at the end of the test, after
    // a key has been pressed.
    panel->currentOrder = 999;
    panel->orderScroll = -50;
    panel->currentChannel = 90;
    panel->channelScroll = -3;
    panel->textCursor = 40;
    draw();
    EXPECT_TRUE(shows(26, rowY(0), "250", kFontSmall));
    EXPECT_TRUE(shows(26, rowY(1), "---", kFontSmall));
    EXPECT_EQ(panel->currentOrder, 255);
    EXPECT_EQ(panel->orderScroll, 0);
    panel->currentOrder = 0;
    // The two damaged values are treated differently. 250 is above the last pattern but is still
    // shown and returned as it is, while -7 lies below the markers, is drawn as "---" and is
    // returned as -1.
    EXPECT_EQ(panel->getCurrentPattern(), 250);
    press("Ctrl-g");
    press("Ctrl-d");
    EXPECT_EQ(entry(1).layer[0], -7) << "nothing is copied from a pattern that does not exist";
    panel->currentOrder = 1;
    EXPECT_EQ(panel->getCurrentPattern(), -1);
    type("007");
    EXPECT_EQ(entry(1).layer[0], 7) << "typing over a damaged cell starts from 000";
    panel->setFocus(1);
    press("Home");
    EXPECT_EQ(panel->currentChannel, 63);
    EXPECT_EQ(panel->textCursor, 0);
}

// ---- mouse --------------------------------------------------------------------------------------

TEST_F(OrderList, ClicksPlaceTheOrderCursor)
{
    setLayers(0, {4});
    setLayers(3, {4, 5, 6});
    // Layer 0's digits start at x 26 and layer 1's at x 47, 6 pixels apart, so x 59 is layer 1,
    // digit 2. A click may reach one empty layer after the used ones: x 90 on entry 0 (one layer)
    // gives layer 1, digit 2, but x 47 on the empty entry 1 falls back to layer 0, digit 2. A row
    // is hit from two pixels above its text: y 61 already counts as row 2, whose text starts at
    // 63. y 414 still gives row 45.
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
        // Starts from another focus, so that finding focus 0 afterwards proves the click moved it.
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
    // A click far to the right still selects the channel of its row. In the name column the text
    // cursor is also placed: x 104 + 8 * 3 = 128 gives 3, while x 215 is past the end and is held
    // at 10.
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
    // The centre of the sixth cell in the palette's top row, which is colour index 5.
    const Qx::Point cell{grid.left + 5 * c + c / 2, grid.top + c / 2};
    click(cell.x, cell.y);
    click(cell.x, cell.y, kUp);
    // The palette may still be modal after the first release. A second one is sent only in that
    // case, since with the palette closed it would go to the page instead.
    if (panel->palette.isModal()) click(cell.x, cell.y, kUp);
    EXPECT_FALSE(panel->palette.isModal());
    EXPECT_EQ(song().channels[1].colour, panel->palette.getColourAt(5).value);

    // Dragging a scroll bar's thumb to the very top scrolls to 0.
    panel->orderScroll = 100;
    panel->channelScroll = 10;
    draw();
    // The thumb has to be grabbed where it is drawn, so its top is worked out from the scroll
    // value on a track of 383 pixels starting at y 33. Order scroll 100 of 256 gives 33 + 149 =
    // 182, channel scroll 10 of 64 gives 33 + 59 = 92. The press lands two pixels inside, the held
    // move to y 0 lies above the track, and the last call with no flags ends the drag before the
    // next bar is tried.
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

// ---- order keys ---------------------------------------------------------------------------------

TEST_F(OrderList, TypedCharactersEnterThePatternTheScoresChoose)
{
    bench.labelPattern(5, "Bass");
    bench.labelPattern(6, "Bad");
    bench.labelPattern(7, "X");
    bench.labelPattern(8, "XY");
    // A digit replaces the one under the cursor, so from an empty cell "199" gives 100, 190, 199.
    // "2" would mean 200, which is no pattern, and the cell becomes 0. Letters go by the labels:
    // "B" and "Ba" fit both "Bass" and "Bad" and the lower pattern 5 is expected, until "d"
    // decides for 6.
    const struct
    {
        const char* typed;
        std::vector<int> cells; // the cell after each character
    } cases[] = {
        {"199", {100, 190, 199}}, {"2", {0}}, {"200", {0, 0, 0}}, {"012", {0, 10, 12}}, {"Bad", {5, 5, 6}},
    };
    for (const auto& c : cases) {
        setLayers(10, {});
        panel->setFocus(0);
        panel->currentOrder = 10;
        panel->currentLayer = panel->cursorDigit = 0;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            press(PanelBench::typed(c.typed[i]));
            EXPECT_EQ(entry(10).layer[0], c.cells[i]) << c.typed << " at " << i;
        }
        // Only a third character moves on to the next entry, so the one-character case "2" is left
        // out here.
        if (c.cells.size() == 3) {
            EXPECT_EQ(panel->currentOrder, 11) << c.typed << ": on to the next entry";
            EXPECT_EQ(panel->cursorDigit, 0) << c.typed;
        }
    }
    // A label shorter than three characters is scored as padded.
    setLayers(10, {7});
    panel->currentOrder = 10;
    panel->cursorDigit = 1;
    press(PanelBench::typed('Y'));
    EXPECT_EQ(entry(10).layer[0], 8);
    EXPECT_EQ(panel->cursorDigit, 2);
}

TEST_F(OrderList, LayersEntriesAndMarkersChangeByKey)
{
    const int E = -1;
    // Entry 1 holds patterns 5 and 7 in most cases. Back, "-" and Delete take out the layer under
    // the cursor, so 7 moves down to the first layer. On a marker or an empty entry Delete removes
    // the whole entry and 6 moves up, which Ctrl-Delete does even to an entry with patterns.
    // Insert pushes entry 1 down and leaves an empty one. The markers "=" and "+" replace only the
    // first layer's value, and "+" on the second layer changes nothing.
    const struct
    {
        const char* key;
        int order, layer;
        std::vector<int> before; // entries 0..2, first layer each, then entry 1's second layer
        std::vector<int> after;
    } cases[] = {
        {"Back", 1, 0, {4, 5, 6, 7}, {4, 7, 6, E}},   {"-", 1, 0, {4, 5, 6, 7}, {4, 7, 6, E}},
        {"Delete", 1, 0, {4, 5, 6, 7}, {4, 7, 6, E}}, {"Delete", 1, 0, {4, -2, 6, E}, {4, 6, E, E}},
        {"Delete", 1, 0, {4, E, 6, E}, {4, 6, E, E}}, {"Ctrl-Delete", 1, 0, {4, 5, 6, 7}, {4, 6, E, E}},
        {"Insert", 1, 0, {4, 5, 6, 7}, {4, E, 5, E}}, {"=", 1, 0, {4, 5, 6, 7}, {4, -3, 6, 7}},
        {"+", 1, 0, {4, 5, 6, 7}, {4, -2, 6, 7}},     {"+", 1, 1, {4, 5, 6, 7}, {4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        song().order.reset();
        setLayers(0, {c.before[0]});
        setLayers(1, {c.before[1], c.before[3]});
        setLayers(2, {c.before[2]});
        song().order.updateLength();
        panel->setFocus(0);
        panel->currentOrder = c.order;
        panel->currentLayer = c.layer;
        // Single characters are sent as typed text, the longer names as keys.
        if (std::strlen(c.key) == 1)
            press(PanelBench::typed(c.key[0]));
        else
            press(c.key);
        EXPECT_EQ(
            (std::vector<int>{entry(0).layer[0], entry(1).layer[0], entry(2).layer[0], entry(1).layer[1]}),
            c.after)
            << c.key << " on " << c.before[1];
        // Each edit has to leave the stored length equal to the one counted from the entries. A
        // stale length would move the end row and the end of the song.
        EXPECT_EQ(song().order.length, song().order.usedLength()) << c.key;
    }
    // Insert at the last entry only clears it.
    setLayers(255, {9});
    setLayers(254, {8});
    panel->currentOrder = 255;
    press("Insert");
    EXPECT_EQ(entry(255).layer[0], -1);
    EXPECT_EQ(entry(254).layer[0], 8);
    EXPECT_EQ(song().order.length, 255);
}

TEST_F(OrderList, RepeatAndPlusOneFollowThePreviousEntry)
{
    // Alt-n enters the previous entry's pattern plus one and Alt-Shift-n repeats it. After 199,
    // the last pattern, Alt-n does nothing, and after an empty entry (-1) it enters 0. The 77 at
    // the cursor shows whether something was inserted: it is pushed to entry 5, and the cursor
    // follows it.
    const struct
    {
        int previous;
        const char* key;
        int entered; // -9: nothing inserted
    } cases[] = {
        {198, "Alt-n", 199},     {199, "Alt-n", -9},        {-1, "Alt-n", 0},
        {12, "Alt-Shift-n", 12}, {199, "Alt-Shift-n", 199},
    };
    for (const auto& c : cases) {
        song().order.reset();
        setLayers(3, {c.previous});
        setLayers(4, {77});
        panel->setFocus(0);
        panel->currentOrder = 4;
        press(c.key);
        if (c.entered == -9) {
            EXPECT_EQ(entry(4).layer[0], 77) << c.key << " after " << c.previous;
            EXPECT_EQ(panel->currentOrder, 4);
        } else {
            EXPECT_EQ(entry(4).layer[0], c.entered) << c.key << " after " << c.previous;
            EXPECT_EQ(entry(5).layer[0], 77);
            EXPECT_EQ(panel->currentOrder, 5);
        }
    }
    // At the first entry: pattern 0 into an empty entry, nothing into a used one.
    song().order.reset();
    // Entry 0 has no predecessor to count from. The first Alt-n fills it with 0 and moves on to
    // entry 1; the second finds it used and must add neither a layer nor an entry.
    panel->currentOrder = 0;
    press("Alt-n");
    EXPECT_EQ(entry(0).layer[0], 0);
    EXPECT_EQ(panel->currentOrder, 1);
    panel->currentOrder = 0;
    press("Alt-n");
    EXPECT_EQ(layersOf(0, 2), (std::vector<int>{0, -1}));
    EXPECT_EQ(entry(1).layer[0], -1);
}

TEST_F(OrderList, TheLengthFollowsTheLastUsedEntryAndReloadsThePattern)
{
    auto* page = dynamic_cast<Qx::PelornPatternEditorUI*>(bench.editor().patternEditor);
    ASSERT_NE(page, nullptr);
    Qx::PelornPatternUI& grid = page->grids.active();
    setLayers(0, {1});
    panel->setFocus(0);
    panel->currentOrder = 40;
    press(PanelBench::typed('+'));
    EXPECT_EQ(song().order.length, 41) << "a marker counts";
    // Cleared after the marker was typed, so that bits found later can only come from Back.
    // Removing the marker at entry 40 drops the length from 41 to 1, the entry holding pattern 1,
    // and all six low bits of the first cell must be set again.
    std::memset(grid.dirty, 0, sizeof grid.dirty);
    press("Back");
    EXPECT_EQ(song().order.length, 1);
    EXPECT_EQ(grid.dirtyBits(0, 0) & 63u, 63u) << "the page's pattern is loaded again";
    panel->currentOrder = 0;
    press("Ctrl-Delete");
    EXPECT_EQ(song().order.length, 0);
}

TEST_F(OrderList, CursorKeysTabAndThePalette)
{
    setLayers(0, {1, 2});
    // Entry 0 has two layers, so the cursor may go as far as layer 2, the first empty one: End
    // lands there on digit 2 and Right stays there. Left from a layer's first digit goes to the
    // last digit of the layer before. A page is 16 entries: 20 goes up to 4, and 250 goes down to
    // 255 because 266 is past the end.
    const struct
    {
        const char* key;
        int order, layer, digit;
        int wantOrder, wantLayer, wantDigit;
    } cases[] = {
        {"Right", 0, 0, 2, 0, 1, 0},    {"Right", 0, 2, 2, 0, 2, 2}, {"Left", 0, 1, 0, 0, 0, 2},
        {"Left", 0, 0, 0, 0, 0, 0},     {"End", 0, 0, 1, 0, 2, 2},   {"Home", 0, 2, 1, 0, 0, 0},
        {"Down", 0, 0, 0, 1, 0, 0},     {"Up", 0, 0, 0, 0, 0, 0},    {"Page Down", 250, 0, 0, 255, 0, 0},
        {"Page Up", 20, 0, 0, 4, 0, 0},
    };
    for (const auto& c : cases) {
        panel->setFocus(0);
        panel->currentOrder = c.order;
        panel->currentLayer = c.layer;
        panel->cursorDigit = c.digit;
        press(c.key);
        EXPECT_EQ(panel->currentOrder, c.wantOrder) << c.key;
        EXPECT_EQ(panel->currentLayer, c.wantLayer) << c.key;
        EXPECT_EQ(panel->cursorDigit, c.wantDigit) << c.key;
    }
    // Focus 4 is the last stop, so Tab wraps from it to 0 and Shift-Tab wraps back.
    panel->setFocus(4);
    press("Tab");
    EXPECT_EQ(panel->getFocus(), 0);
    press("Shift-Tab");
    EXPECT_EQ(panel->getFocus(), 4);

    // While the palette is open the keys are its own.
    panel->setFocus(2);
    panel->currentChannel = 3;
    // The palette opens on the channel's colour, here index 10. Right goes to 11 and Down adds a
    // row of 16, so Enter takes index 27.
    song().channels[3].colour = panel->palette.getColourAt(10).value;
    press("Enter");
    ASSERT_TRUE(panel->palette.isModal());
    press("Right");
    press("Down");
    EXPECT_EQ(panel->currentChannel, 3) << "Down moved the palette's cursor";
    press("Enter");
    EXPECT_FALSE(panel->palette.isModal());
    EXPECT_EQ(song().channels[3].colour, panel->palette.getColourAt(27).value);
    press("Enter");
    press("Delete");
    EXPECT_EQ(song().channels[3].colour, Qx::COLOUR_WHITE.value);
}

TEST_F(OrderList, DuplicateCopiesIntoTheFirstEmptyPatternAndReorderAsksFirst)
{
    // A note in each of patterns 0 to 2 makes 3 the first empty one. Without them the copy would
    // land lower and the expected numbers below would change.
    for (int p = 0; p < 3; ++p)
        bench.useInstrument(p, 0, 0, 1);
    bench.labelPattern(1, "Verse");
    song().patterns[1].tracks[2].cells[5].pitch = 64;
    setLayers(0, {1});
    setLayers(1, {0});
    panel->setFocus(0);
    panel->currentOrder = 1;
    // Ctrl-d copies the pattern of the entry before the cursor, here pattern 1 from entry 0, and
    // not the one under it. The copy goes in at entry 1 and the cursor follows the old entry to 2,
    // so the list reads 1, 3, 0.
    press("Ctrl-d");
    EXPECT_EQ(layersOf(0, 1), std::vector<int>{1});
    EXPECT_EQ(entry(1).layer[0], 3) << "the first empty pattern";
    EXPECT_EQ(entry(2).layer[0], 0) << "inserted before the entry that was there";
    EXPECT_EQ(panel->currentOrder, 2);
    EXPECT_EQ(song().patterns[3].label, "Verse");
    EXPECT_EQ(song().patterns[3].tracks[2].cells[5].pitch, 64);
    EXPECT_EQ(song().order.length, 3);
    EXPECT_TRUE(bench.log().logged("Pattern 001 copied to next empty pattern (003)"));

    // After a marker, or at the first entry, nothing happens.
    setLayers(5, {-2});
    panel->currentOrder = 6;
    press("Ctrl-d");
    EXPECT_EQ(entry(6).layer[0], -1);

    // Reorder: No changes nothing; Yes renumbers by first use.
    bench.answer({"No"});
    press("Alt-r");
    ASSERT_EQ(bench.alerts().size(), 1u);
    EXPECT_EQ(bench.alerts()[0].title, "Reorder patterns...");
    EXPECT_EQ(bench.alerts()[0].text, "This action cannot be undone. Are you sure?");
    EXPECT_EQ(entry(0).layer[0], 1);
    // Patterns are numbered in the order the list first uses them: 1, 3, 0 become 0, 1, 2. The
    // contents move along, which is why the label "Verse" is now on pattern 0.
    bench.answer({"Yes"});
    press("Alt-r");
    EXPECT_EQ((std::vector<int>{entry(0).layer[0], entry(1).layer[0], entry(2).layer[0]}),
              (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(song().patterns[0].label, "Verse");
}

// ---- channel keys -------------------------------------------------------------------------------

TEST_F(OrderList, ChannelInsertDeleteAndPasteKeepTheMark)
{
    for (int c = 0; c < 8; ++c)
        name(song().channels[c], ("Ch" + std::to_string(c)).c_str());
    // A note on the channel that will be marked. It lets the test check that pattern data moves
    // together with the channel's name.
    bench.useInstrument(0, 5, 0, 1);
    panel->setFocus(1);
    panel->currentChannel = 5;
    press("Alt-c");
    EXPECT_EQ(panel->markedChannel, 5);
    panel->currentChannel = 3;
    // Inserting at channel 3 moves the later channels up by one, so the mark has to go from 5 to 6
    // to stay on "Ch5". Deleting at 3 brings it back to 5.
    press("Alt-Insert");
    EXPECT_EQ(panel->markedChannel, 6);
    EXPECT_EQ(std::string(song().channels[6].name, 3), "Ch5");
    EXPECT_EQ(song().patterns[0].tracks[6].cells[0].pitch, 60);

    bench.answer({"No"});
    press("Alt-Delete");
    EXPECT_EQ(panel->markedChannel, 6) << "No keeps everything";
    bench.answer({"Yes"});
    press("Alt-Delete");
    EXPECT_EQ(panel->markedChannel, 5);
    // The alerts of both answers are kept, so index 1 is the question answered with Yes. Its text
    // counts channels from 1 and names the channel inserted above, whose name is the default
    // "Channel 4".
    const auto alerts = bench.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].title, "Delete Channel");
    EXPECT_EQ(alerts[1].text,
              "Are you sure you want to delete Channel 4 (\"Channel 4\") and all its data?\n(This action "
              "cannot be undone.)");
    EXPECT_EQ(std::string(song().channels[5].name, 3), "Ch5");

    // Paste inserts at the cursor and copies the marked channel there.
    panel->currentChannel = 1;
    // Pasting below the mark shifts the marked channel from 5 to 6 as well, so the copy has to be
    // taken from the new place. Afterwards "Ch5" stands at both 1 and 6, and "Ch1" has moved to 2,
    // the channel overwritten next.
    press("Alt-p");
    EXPECT_EQ(panel->markedChannel, 6);
    EXPECT_EQ(std::string(song().channels[1].name, 3), "Ch5");
    EXPECT_EQ(song().patterns[0].tracks[1].cells[0].pitch, 60);

    // Overwrite asks with both trimmed names.
    panel->currentChannel = 2;
    bench.answer({"Yes"});
    press("Alt-o");
    EXPECT_EQ(bench.alerts().back().title, "Overwrite Channel");
    EXPECT_EQ(
        bench.alerts().back().text,
        "Are you sure you want to overwrite Channel 3 (\"Ch1\") and all its data\nwith Channel 07 (\"Ch5\")? "
        "(This action cannot be undone.)");
    EXPECT_EQ(song().patterns[0].tracks[2].cells[0].pitch, 60);

    // No empty channel: the insert fails with its message and the mark stays.
    for (int c = 0; c < 64; ++c)
        bench.useInstrument(1, c, 1, 1);
    bench.clearLog();
    panel->currentChannel = 0;
    press("Alt-Insert");
    EXPECT_EQ(panel->markedChannel, 6);
    EXPECT_TRUE(bench.log().logged("ERROR: No space for new channel. Clear an existing channel and retry."));
}

TEST_F(OrderList, NameKeysEditTheNameAndRefreshTheChannel)
{
    auto* page = dynamic_cast<Qx::PelornPatternEditorUI*>(bench.editor().patternEditor);
    ASSERT_NE(page, nullptr);
    page->setCurrentPattern(0, true);
    Qx::PelornPatternUI& grid = page->grids.active();
    name(song().channels[2], "Keys");
    panel->setFocus(1);
    panel->currentChannel = 2;
    panel->textCursor = 0;
    // The name stays 11 characters long: typing and Insert push the rest to the right, Delete and
    // Back close the gap and add a space at the end. Back at position 0 changes nothing, and Right
    // stays at 10.
    const struct
    {
        Qx::PelornKeyCode key;
        const char* name;
        int cursor;
    } steps[] = {
        {PanelBench::typed('S'), "SKeys      ", 1},    {PanelBench::key("Delete"), "Seys       ", 1},
        {PanelBench::key("Back"), "eys        ", 0},   {PanelBench::key("Back"), "eys        ", 0},
        {PanelBench::key("Insert"), " eys       ", 0}, {PanelBench::key("End"), " eys       ", 10},
        {PanelBench::key("Right"), " eys       ", 10},
    };
    for (const auto& s : steps) {
        // Cleared before every key, so each step has to mark channel 2 by itself, including those
        // that leave the name as it is. Channel 3 must stay unmarked.
        std::memset(grid.dirty, 0, sizeof grid.dirty);
        press(s.key);
        EXPECT_EQ(std::string(song().channels[2].name), s.name);
        EXPECT_EQ(panel->textCursor, s.cursor);
        EXPECT_NE(grid.dirtyBits(2, 0) & 32u, 0u) << "the channel is redrawn in the grid";
        EXPECT_EQ(grid.dirtyBits(3, 0) & 32u, 0u);
    }
    // Volume and panning through the row's sliders.
    panel->setFocus(3);
    press("Home");
    EXPECT_EQ(song().channels[2].volume, 0);
    panel->setFocus(4);
    press("End");
    EXPECT_EQ(song().channels[2].panning, 64);
    press("Down");
    EXPECT_EQ(panel->currentChannel, 3);
}

// Channel names and pattern labels come from outside as UTF-8: each character in its cells of
// the bitmap font (Latin-1 from the sheet, others drawn as text), a byte that is no UTF-8 as one
// replacement mark; a label shows the characters that fill its three cells whole; editing a name
// steps and erases whole characters and takes typed ones as UTF-8.
TEST_F(OrderList, NamesAndLabelsFromOutsideAreUTF8)
{
    // The literal is split because "c" and "d" are hex digits and would otherwise be read as part
    // of the escape before them.
    name(song().channels[0], "\xC3\x9Cn\xC3\xAF"
                             "c\xC3\xB8"
                             "d\xC3\xA9");                             // Ünïcødé, 11 bytes
    name(song().channels[1], "\xE6\x97\xA5\xE6\x9C\xAC");              // 日本
    name(song().channels[2], "Kanal\xE9x");                            // no UTF-8
    bench.labelPattern(1, "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD"); // Ελλην
    bench.labelPattern(2, "ab\xE6\x97\xA5");                           // ab日
    setLayers(0, {1});
    setLayers(1, {2});
    song().order.updateLength();
    EXPECT_EQ(panel->cellText(1), "\xCE\x95\xCE\xBB\xCE\xBB");
    // The ideograph takes two cells and only one is left after "ab", so a blank is shown instead
    // of half a character.
    EXPECT_EQ(panel->cellText(2), "ab ") << "a wide character that does not fit gives way whole";

    draw();
    ASSERT_TRUE(bench.save("OrderList.UTF8Names"));
    EXPECT_TRUE(shows(142, rowY(0),
                      "\xDCn\xEF"
                      "c\xF8"
                      "d\xE9",
                      kFontSmall))
        << "Latin-1 from the sheet";
    EXPECT_TRUE(shows(142, rowY(2), "Kanal", kFontSmall));
    EXPECT_TRUE(shows(142 + 6 * 6, rowY(2), "x", kFontSmall)) << "the broken byte takes one cell";
    // Tells whether the seven pixel rows from y hold anything but opaque black. It is used for
    // characters that are not in the font sheet, where the test can only ask whether something was
    // drawn.
    auto inked = [&](int x0, int x1, int y) {
        for (int x = x0; x < x1; ++x)
            for (int j = 0; j < 7; ++j)
                if (bench.pixel(x, y + j) != 0x000000FFu) return true;
        return false;
    };
    EXPECT_TRUE(inked(142 + 30, 142 + 36, rowY(2))) << "a replacement mark";
    EXPECT_TRUE(inked(142, 142 + 12, rowY(1)) && inked(142 + 12, 142 + 24, rowY(1))) << "two wide characters";
    EXPECT_FALSE(inked(142 + 24, 142 + 66, rowY(1))) << "nothing after them";
    EXPECT_TRUE(inked(26, 26 + 18, rowY(0))) << "the label's Greek characters";

    panel->setFocus(1);
    panel->currentChannel = 1;
    panel->textCursor = 0;
    // Built by hand because typed() is handed a single char here, which cannot hold U+03B1. The
    // code point goes into character, and typed stays 0.
    Qx::PelornKeyCode alpha;
    alpha.character = 0x3B1;
    alpha.typed = 0;
    // The cursor counts bytes and moves by whole characters, so Right over the first ideograph
    // goes from 0 to 3. The name is always 11 bytes: after the first alpha it holds 3 + 2 + 2 + 3
    // = 10 and one space. The second alpha would make 12, so the last ideograph is dropped whole
    // and two spaces fill the 9 bytes up again.
    const struct
    {
        Qx::PelornKeyCode key;
        std::string name;
        int cursor;
    } steps[] = {
        {PanelBench::key("Right"), "\xE6\x97\xA5\xE6\x9C\xAC     ", 3},
        {PanelBench::typed(char(0xE9)), "\xE6\x97\xA5\xC3\xA9\xE6\x9C\xAC   ", 5},
        {alpha, "\xE6\x97\xA5\xC3\xA9\xCE\xB1\xE6\x9C\xAC ", 7},
        {alpha, "\xE6\x97\xA5\xC3\xA9\xCE\xB1\xCE\xB1  ", 9}, // the last character goes whole
        {PanelBench::key("Back"), "\xE6\x97\xA5\xC3\xA9\xCE\xB1    ", 7},
        {PanelBench::key("Left"), "\xE6\x97\xA5\xC3\xA9\xCE\xB1    ", 5},
        {PanelBench::key("Delete"), "\xE6\x97\xA5\xC3\xA9      ", 5},
        {PanelBench::key("Left"), "\xE6\x97\xA5\xC3\xA9      ", 3},
        {PanelBench::key("Back"), "\xC3\xA9         ", 0},
    };
    for (const auto& s : steps) {
        press(s.key);
        EXPECT_EQ(std::string(song().channels[1].name), s.name) << s.cursor;
        EXPECT_EQ(panel->textCursor, s.cursor) << s.name;
    }
    draw();
    ASSERT_TRUE(bench.save("OrderList.UTF8NameEdited"));
}

// ---- while the song plays -----------------------------------------------------------------------

// The structural edits run under the song lock: a second thread rendering the song meanwhile
// never reads a channel, pattern or entry half moved (the sanitizers watch every access).
TEST_F(OrderList, StructuralEditsWhileTheSongRendersOnAnotherThread)
{
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 6; ++c)
            for (int r = 0; r < 64; r += 4)
                bench.useInstrument(p, c, r, 1);
    // Eight entries running twice through the four filled patterns, so the song has notes to play
    // while the entries and channels are being moved.
    for (int e = 0; e < 8; ++e)
        setLayers(e, {e % 4});
    song().order.updateLength();
    bench.editor().playSong(0, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // The thread uses stop, blocks and the bench by reference, so it has to be joined before they
    // go out of scope. Do not add an ASSERT or another early return before join(): destroying a
    // std::thread that is still joinable terminates the program.
    std::thread render([&] {
        Qx::RenderThread::Scope rendering;
        while (!stop) {
            bench.pelorn().prepare(512);
            ++blocks;
        }
    });
    bench.answer({});
    for (int round = 0; round < 5; ++round) {
        panel->setFocus(1);
        panel->currentChannel = round % 6;
        press("Alt-c");
        panel->currentChannel = 2;
        press("Alt-Insert");
        press("Alt-p");
        bench.answer({"Yes", "Yes"});
        press("Alt-o");
        press("Alt-Delete");
        press("Alt-Delete");
        panel->setFocus(0);
        panel->currentOrder = 3;
        panel->currentLayer = 0;
        press("Insert");
        press("Alt-n");
        press("Ctrl-d");
        // Three removals offset the entries that the three keys above can insert, so the list does
        // not keep growing over the rounds.
        press("Ctrl-Delete");
        press("Ctrl-Delete");
        press("Ctrl-Delete");
        bench.answer({"Yes"});
        press("Alt-r");
        // Keep the patterns from filling up with duplicates.
        for (int p = 4; p < Qx::PelornModule::kPatterns; ++p)
            if (!song().patterns[p].isEmpty(false) && song().lock(1000)) {
                // Pattern 199 serves as the empty pattern to copy from. Duplicates go into the
                // first empty pattern, so these few rounds do not reach it. The copy needs the
                // song lock because the other thread may be reading the pattern; if the lock is
                // not obtained, the pattern waits for a later round.
                song().patterns[p] = song().patterns[199];
                song().unlock();
            }
    }
    // The edits can finish before the other thread has rendered much, so it gets time to reach
    // four blocks. The ten-second limit makes a stalled renderer fail the check below instead of
    // keeping this loop waiting forever.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (blocks < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop = true;
    render.join();
    EXPECT_GE(blocks, 4);
    EXPECT_EQ(song().order.length, song().order.usedLength());
}

} // namespace
