// The pattern overview page over the pattern editor's grids: the picture's pixels, the play line,
// the frame of the grid's visible area and dragging it, and the keys that close the page.
#include "base/Theme.h"
#include "panels/PelornOverviewUI.h"
#include "pattern/PelornPatternEditorUI.h"
#include "tests/support/PanelBench.h"
#include "ui/Keys.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using QxTest::PanelBench;
using namespace QxTest::MouseFlags;

// The tests steer the page through the song and the grids' edit info, and read back either the
// pixels of the last drawing or the window the page works out. The panel is built on page->grids,
// so a write through info() or view() reaches it without a further call.
class OverviewPage : public ::testing::Test
{
protected:
    OverviewPage()
    {
        page = dynamic_cast<Qx::PelornPatternEditorUI*>(bench.editor().patternEditor);
        // The page is 402 by 286 and the picture on it 384 by 256, starting at (9, 20): 64
        // channels of 6 pixels each across, and one line for each of up to 256 rows.
        panel = std::make_unique<Qx::PelornOverviewUI>(
            Qx::Rect{0, 0, 402, 286}, 0, Qx::BitmapPtrType<Qx::VSTBitmap>(), &bench.editor(), page->grids);
        pattern().setLength(64);
        page->setCurrentPattern(0, true);
        // The grid shows 16 channels and 32 rows from channel 40, row 100: clear of the probes.
        view(40, 100, 16, 32);
    }

    Qx::PelornPattern& pattern(int n = 0) { return bench.song().patterns[n]; }
    Qx::PelornSubrow& cell(int c, int r) { return pattern().tracks[c].cells[r]; }
    Qx::PelornEditInfo& info() { return page->grids.editInfo; }
    void view(int channel, int row, int channels, int rows)
    {
        info().scroll = Qx::PointType<int>{channel, row};
        info().visibleX = channels;
        info().visibleY = rows;
    }
    // The picture's pixel (x, y) on the page.
    uint32_t at(int x, int y) const { return bench.pixel(9 + x, 20 + y); }
    // Colours are RGBA with the alpha in the lowest byte, and drawn pixels are opaque: 0x12345600
    // is looked for as 0x123456FF.
    static uint32_t opaque(Qx::ColourRGB c) { return c.value | 0xFF; }
    // Reads the colours the last draw() worked out, so it has to be evaluated after draw() and not
    // kept across another one.
    uint32_t ground(int c, int r) const { return opaque(page->grids.active().background.colours[c][r]); }
    void draw()
    {
        page->grids.active().background.update(pattern(), true);
        panel->open(0);
        bench.draw(*panel);
    }
    Qx::Value press(int x, int y, int flags) { return panel->mouse(Qx::Point{x, y}, flags); }

    // Members are destroyed from the last to the first, so the panel goes before the bench whose
    // editor and grids it was given.
    PanelBench bench;
    Qx::PelornPatternEditorUI* page = nullptr;
    std::unique_ptr<Qx::PelornOverviewUI> panel;
};

// Each channel takes six pixels across: pitch, instrument, volume or panning, effect type,
// parameter and a gap. The effect type of channel 1 in row 4 is therefore pixel (6 + 3, 4).
TEST_F(OverviewPage, PictureMarksEachFieldOverTheRowColours)
{
    info().instrumentNames = false;
    info().panningMode = 0;
    bench.makeInstrument(1, "lead", 1).colour = 0x2080C0FF;
    Qx::PelornSubrow& full = cell(0, 3);
    full.pitch = 60;
    full.instrument.number = 1;
    full.volume = 40;
    full.type = 'A';
    // The parameter is two characters without a closing zero, so exactly two bytes are copied.
    std::memcpy(full.parameter, "1F", 2);
    // A panning without a volume: its pixel stays ground in volume mode and is marked once
    // panningMode is 1.
    Qx::PelornSubrow& panned = cell(1, 4);
    panned.panning = 20;
    panned.type = 'D';
    std::memcpy(panned.parameter, "00", 2);
    Qx::PelornSubrow& bad = cell(2, 5);
    bad.depth = 7;
    std::memcpy(bad.parameter, "G1", 2);
    cell(3, 6).pitch = 48;
    bench.song().channels[3].state = 2;
    cell(4, 7).pitch = 50;
    cell(4, 7).instrument.number = 300; // no set holds it
    draw();

    const uint32_t F = opaque(Qx::Theme::palette[11]), grey = 0x808080FF,
                   empty = opaque(Qx::Theme::palette[0]);
    struct Case
    {
        int x, y;
        uint32_t colour;
    } cases[] = {
        {0, 3, F},
        {1, 3, F},
        {2, 3, F},
        {3, 3, F},
        {4, 3, F},
        {5, 3, empty},
        {0, 2, ground(0, 2)},
        {4, 2, grey},
        // Volume mode: a panning alone is no mark; "00" and "G1" are grey though an effect is set.
        {6 + 2, 4, ground(1, 4)},
        {6 + 3, 4, F},
        {6 + 4, 4, grey},
        {12 + 4, 5, grey},
        // The muted channel: its note and every parameter pixel grey.
        {18, 6, grey},
        {18, 5, ground(3, 5)},
        {22, 0, grey},
        {22, 63, grey},
        // Below the pattern's 64 rows the picture keeps its ground.
        {0, 64, empty},
        {100, 200, empty},
        {383, 255, empty},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(c.x, c.y), c.colour) << c.x << "," << c.y;

    info().panningMode = 1;
    info().instrumentNames = true;
    draw();
    EXPECT_EQ(at(6 + 2, 4), F) << "panning mode marks the panning";
    EXPECT_EQ(at(12 + 2, 5), F) << "and the depth";
    EXPECT_EQ(at(2, 3), ground(0, 3)) << "but no volume";
    EXPECT_EQ(at(0, 3), 0x2080C0FFu) << "the label flag colours pitch and instrument";
    EXPECT_EQ(at(1, 3), 0x2080C0FFu);
    EXPECT_EQ(at(18, 6), grey) << "a muted channel stays grey";
    // The empty instrument's colour may have an alpha of zero; the picture's own ground is then
    // expected in its place.
    const Qx::ColourRGB none(Qx::NO_INSTRUMENT.colour);
    EXPECT_EQ(at(24, 7), none.alpha() ? opaque(none) : empty)
        << "an unknown instrument: the empty one's colour";
    bench.save("overview_page");
}

TEST_F(OverviewPage, LongPatternFillsThePictureAndRowsPastItAreNotDrawn)
{
    // 256 rows use the full height of the picture, and cell (63, 255) puts its last two fields at
    // x 381 and 382 of 384, in the bottom line.
    pattern().setLength(256);
    cell(63, 255).type = 'B';
    draw();
    EXPECT_EQ(at(6 * 63 + 3, 255), opaque(Qx::Theme::palette[11]));
    EXPECT_EQ(at(6 * 63 + 4, 255), 0x808080FFu);
}

TEST_F(OverviewPage, FrameFollowsTheGridsVisibleArea)
{
    // The frame's left is 8 + 6 * channel and its top 19 + row; it is 6 * (channels - 1) wide and
    // rows + 1 high. For 16 by 32 cells from the origin that gives 8 + 90 = 98 and 19 + 33 = 52.
    struct Case
    {
        int channel, row, channels, rows;
        Qx::Rect frame;
    } cases[] = {
        {0, 0, 16, 32, {8, 19, 98, 52}},
        // A centred cursor scrolls above row 0; the frame starts at the picture's top.
        {3, -10, 8, 32, {26, 19, 68, 42}},
        // Past the last channel and row the frame stops at the picture's edges.
        {60, 240, 16, 32, {368, 259, 392, 276}},
    };
    for (const Case& c : cases) {
        view(c.channel, c.row, c.channels, c.rows);
        EXPECT_EQ(panel->frame(), c.frame) << c.channel << "," << c.row;
    }
    // The frame is now {20, 23, 110, 56}, from 8 + 6 * 2 and 19 + 4. The three probes lie on its
    // left, right and top lines.
    view(2, 4, 16, 32);
    draw();
    EXPECT_EQ(bench.pixel(20, 40), opaque(Qx::Theme::palette[11])) << "the frame's left edge";
    EXPECT_EQ(bench.pixel(110, 40), opaque(Qx::Theme::palette[11])) << "its right edge";
    EXPECT_EQ(bench.pixel(60, 23), opaque(Qx::Theme::palette[11])) << "its top";
}

TEST_F(OverviewPage, PressOutsideCentresAndDragMovesByTheDistance)
{
    pattern().setLength(128);
    page->setCurrentPattern(0, true);
    view(0, 0, 16, 32);
    // The grid counts its visible channels and rows from its own rectangle.
    page->grids.active().checkCursor(true);
    // The counts are read from the panel, since checkCursor may have replaced the 16 by 32 that
    // view() wrote; the expectations below are formed from them.
    const Qx::PelornOverviewUI::Window shown = panel->window();
    const int nc = shown.channels, nr = shown.rows;
    ASSERT_GT(nc, 1);
    // Cell (30, 70) lies at x 8 + 6 * 30, y 19 + 70: outside the frame, which centres on it.
    press(8 + 6 * 30 + 2, 19 + 70, kPress);
    // Half the shown channels go before the pressed one, and the first is held at 65 - nc at most.
    // With 16 shown, 30 - 8 = 22 is under the limit of 49. Rows work the same way against the
    // pattern's length.
    EXPECT_EQ(panel->window().channel, std::min(30 - nc / 2, 65 - nc));
    EXPECT_EQ(panel->window().row, std::min(70 - nr / 2, 128 - nr));
    EXPECT_EQ(info().scroll.offsetX, 0.0f) << "set at once, without a glide";
    EXPECT_EQ(info().scroll.animX.duration, 0.0);
    const Qx::PelornOverviewUI::Window centred = panel->window();
    // Three channels right and two rows down from the press. The extra 2 pixels keep both points
    // off a channel's edge, so rounding cannot shift the result.
    press(8 + 6 * 33 + 2, 19 + 72, kHeld);
    EXPECT_EQ(panel->window().channel, centred.channel + 3) << "moved by the drag";
    EXPECT_EQ(panel->window().row, centred.row + 2);
    EXPECT_GE(info().cursor.channel, panel->window().channel) << "the cursor stays in the frame";
    EXPECT_GE(info().cursor.row, panel->window().row);
    // Flags of 0 end the drag. The position (0, 0) must not move the frame, which the next press
    // confirms by finding the same channel.
    press(0, 0, 0);
    EXPECT_FALSE(panel->dragging);

    // Dragging far down stops at the pattern's last rows.
    Qx::Rect f = panel->frame();
    press(f.left + 3, f.top + 3, kPress);
    EXPECT_EQ(panel->window().channel, centred.channel + 3) << "a press inside keeps the origin";
    const int rowsShown = panel->window().rows;
    press(f.left + 3, f.top + 3 + 500, kHeld);
    EXPECT_EQ(panel->window().row, 128 - rowsShown);
    press(0, 0, 0);

    // With 16 channels shown the frame's first channel stops at 65 - 16.
    view(0, 0, 16, 32);
    f = panel->frame();
    press(f.left + 3, f.top + 3, kPress);
    // 1200 pixels ask for 200 channels. At channel 49 the frame's right edge is 8 + 6 * 49 + 90 =
    // 392, the edge of the picture, and it goes no further.
    press(f.left + 3 + 6 * 200, f.top + 3, kHeld);
    EXPECT_EQ(info().scroll.x, 49);
    press(0, 0, 0);

    // A pattern shorter than the visible rows keeps row 0.
    pattern().setLength(16);
    // This points at row 231 of a pattern with 16 rows. With 32 rows shown the upper limit 16 - 32
    // is negative, so the lower limit 0 has to win.
    press(200, 250, kPress);
    EXPECT_EQ(panel->window().row, 0);
    press(0, 0, 0);
}

TEST_F(OverviewPage, CursorRowStaysWhileFollowingPlayback)
{
    pattern().setLength(128);
    view(0, 0, 16, 32);
    // Row 5 is outside the window that a press at row 100 brings up, so a cursor still at 5 shows
    // that the press left it alone.
    info().cursor.row = 5;
    bench.pelorn().preferences.followpattern = true;
    bench.pelorn().playMode = 5;
    press(100, 19 + 100, kPress);
    press(0, 0, 0);
    EXPECT_EQ(info().cursor.row, 5);
    bench.pelorn().playMode = 1;
    press(100, 19 + 20, kPress);
    EXPECT_GE(info().cursor.row, panel->window().row);
}

TEST_F(OverviewPage, PlayLineByPlayModeAndTimelineSlot)
{
    Qx::Pelorn& engine = bench.pelorn();
    Qx::PelornPlayback& main = *engine.playbacks.contexts[0];
    // Entry 7 holds pattern 0 in layer 3 and not in the first one, so the page has to look through
    // an entry's layers.
    bench.song().order.entries[7].layer[3] = 0;
    const uint32_t line = opaque(Qx::Theme::palette[11]);
    // Fills slot s of a timeline and makes it the main playback's current one. The source is a
    // pattern number in a pattern timeline and an order index in the song's; 65535 stands for
    // none.
    auto slot = [&](Qx::PelornPlaylist& t, int s, int source, int row) {
        t.slots[s].source = uint16_t(source);
        t.slots[s].row = uint16_t(row);
        main.slot = s;
    };
    // Each case has a row of its own, so a slot left by an earlier case cannot pass for the line
    // looked for.
    struct Case
    {
        const char* what;
        int mode;
        bool song;
        int slot, source, row;
        bool drawn;
    } cases[] = {
        {"pattern mode, the shown pattern", 5, false, 12, 0, 12, true},
        {"pattern mode, a slot without pattern", 5, false, 13, 65535, 13, true},
        {"pattern mode, another pattern", 5, false, 14, 9, 14, false},
        {"song mode, an entry holding the pattern", 4, true, 40, 7, 30, true},
        {"song mode, an entry without it", 4, true, 41, 8, 31, false},
        {"song mode, a slot of no order", 4, true, 42, 65535, 32, false},
        {"song mode, an order past the list", 4, true, 43, 300, 33, false},
        {"song mode, a slot before the timeline", 4, true, -1, 0, 34, false},
        {"stopped", 1, true, 40, 7, 35, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Qx::PelornPlaylist& t = c.song ? engine.songTimeline : engine.patternTimeline(0);
        if (c.slot >= 0)
            slot(t, c.slot, c.source, c.row);
        else
            main.slot = -1;
        engine.playMode = c.mode;
        draw();
        // x 200 is 191 in the picture, 6 * 31 + 5: the gap after channel 31, where no field's mark
        // can be taken for the line. The grid's frame starts at x 248, clear of it too.
        EXPECT_EQ(bench.pixel(200, c.row + 20) == line, c.drawn);
    }
    // A slot far past the timeline draws no line and reads nothing.
    main.slot = 1 << 30;
    engine.playMode = 4;
    draw();
    EXPECT_NE(bench.pixel(200, 35 + 20), line);
    engine.playMode = 1;
}

TEST_F(OverviewPage, NavigationKeysKeepThePageOthersCloseIt)
{
    struct Case
    {
        Qx::PelornKeyCode key;
        bool open;
    } cases[] = {
        {PanelBench::virtualKey(Qx::Keys::Left), true},
        {PanelBench::virtualKey(Qx::Keys::PageDown), true},
        {PanelBench::virtualKey(37), true}, // NumPad -
        {PanelBench::virtualKey(54), true}, // Shift
        {PanelBench::key("Ctrl-c"), true},
        {PanelBench::virtualKey(Qx::Keys::Escape), false},
        {PanelBench::typed('a'), false},
        {PanelBench::key("Ctrl-v"), false},
    };
    for (Case& c : cases) {
        // The page is opened anew for each key, as one that closes it would spoil the next case.
        panel->open(-1);
        const Qx::Value v = panel->keyboard(c.key);
        EXPECT_EQ(v.kind, uint32_t(Qx::Value::Integer));
        EXPECT_EQ(panel->isVisible(), c.open) << c.key.getText(false, true);
        EXPECT_EQ(panel->isModal(), c.open);
    }
}

} // namespace
