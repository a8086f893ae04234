// The grid pair over one editing state, bound to a pattern of an engine's song: column layouts
// from the song's channel groups, the layout switch, cursor normalisation, dirty bits, row
// backgrounds and the animations, stepped by video frames.
#include "base/Theme.h"
#include "base/Video.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"
#include "model/Undo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "pattern/PelornPatternUI.h"
#include "ui/VSTDrawContext.h"

#include "tests/pattern/GridFixture.h"
#include "tests/pattern/PatternTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using Qx::PelornPatternUI;
using Qx::Position;
using Qx::Rect;

namespace {

using QxTest::gridFont;

// Checks what the two pattern grids write into the shared editing state and into their own caches.
// Channel groups and instruments are set on the engine before bind(), because that is when the
// active grid derives its column sizes; a later change needs updateChannels() again. Tests then
// write info directly or call grid methods, and read back the cursor, scroll, font size and dirty
// words. Layout switches and animation steps mark cells themselves, so clean() has to come before
// a count with marked(). Time passes only through calls to animate(), one video frame each.
class GridTest : public QxTest::GridFixture
{
protected:
    // Binds both grids and makes the layout's grid the active one.
    PelornPatternUI& bind(int layout = 0)
    {
        // Both grids are bound, so a test can switch the layout later without binding again. The
        // casts give the list one element type, since the two grids are of different classes.
        for (PelornPatternUI* g : {static_cast<PelornPatternUI*>(grids.horizontal.get()),
                                   static_cast<PelornPatternUI*>(grids.vertical.get())})
            (*g)(&pattern, &editor, nullptr, Rect{0, 0, 800, 600});
        grids.setLayout(layout);
        // setLayout() does nothing when the requested layout is already current, so the column
        // sizes have to be derived explicitly here.
        grids.active().updateChannels();
        return grids.active();
    }
    // sizeof covers the whole table only while dirty is a true array member; with a pointer this
    // would clear just a few bytes.
    static void clean(PelornPatternUI& g) { std::memset(g.dirty, 0, sizeof g.dirty); }
    static int marked(const PelornPatternUI& g)
    {
        // Counts cells, not bits: a cell marked with 63 adds one, just like a cell marked with 1.
        int n = 0;
        for (const auto& c : g.dirty)
            for (std::uint32_t bits : c)
                n += bits != 0;
        return n;
    }
};

TEST_F(GridTest, ColumnLayoutsFollowTheSongsChannelGroups)
{
    channel(0).polyphony = 3;
    channel(5).instrument = 7;
    channel(60).polyphony = 8; // runs past channel 63
    PelornPatternUI& grid = bind(0);

    // Only channels 60 to 63 are left for the eight requested, so updateChannels() writes the
    // polyphony back as 4 and makes 60 the master of 63.
    EXPECT_EQ(channel(60).polyphony, 4);
    EXPECT_EQ(channel(63).master, 60);
    EXPECT_EQ(channel(2).master, 0);
    // Only the last channel of a group carries the full cell: 0 and 1 get 4 characters and 2
    // stops, while 2 gets 14 and 9 like the ungrouped channel 3. Channel 5 has an instrument set
    // on the channel, which makes its cell 3 characters and 2 stops smaller.
    const struct
    {
        int channel, width, stops;
    } vertical[] = {{0, 4, 2},  {1, 4, 2},  {2, 14, 9}, {3, 14, 9},
                    {5, 11, 7}, {60, 4, 2}, {62, 4, 2}, {63, 14, 9}};
    for (const auto& c : vertical) {
        EXPECT_EQ(info.columns[c.channel].cellWidth, c.width) << c.channel;
        EXPECT_EQ(info.columns[c.channel].stopCount, c.stops) << c.channel;
        EXPECT_EQ(info.columns[c.channel].cellLines, 1);
    }
    EXPECT_TRUE(grid.checkSize()) << "the visible counts follow the new widths";

    grids.setLayout(1);
    // Here the cells grow in lines instead of characters. The group of three takes 2 + 1 + 4 = 7,
    // an ungrouped channel 5, and channel 5 with its own instrument 4. setLayout() has already
    // recalculated them, so updateChannels() is not called again.
    const int lines[] = {2, 1, 4, 5, 5, 4};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(info.columns[c].cellLines, lines[c]) << c;
    EXPECT_EQ(info.columns[0].cellLines + info.columns[1].cellLines + info.columns[2].cellLines, 7);

    // Polyphony 0 stands alone; 64 takes every channel.
    channel(0).polyphony = 0;
    channel(60).polyphony = 1;
    grids.active().updateChannels();
    EXPECT_EQ(channel(1).master, 1);
    channel(0).polyphony = 64;
    grids.active().updateChannels();
    EXPECT_EQ(channel(63).master, 0);
    // Channel 63 is now the last of one group of 64, so it has the 4 lines that channel 2 had as
    // the last of three.
    EXPECT_EQ(info.columns[63].cellLines, 4);
}

TEST_F(GridTest, SwitchingTheLayoutSwapsTheScrollAndRebuildsTheNewGrid)
{
    bind(0);
    // Both grids start without marks, so any mark found after the next setLayout() call would come
    // from that call.
    clean(*grids.vertical);
    clean(*grids.horizontal);
    info.scroll.x = 3;
    info.scroll.y = 40;
    grids.setLayout(0);
    EXPECT_EQ(marked(*grids.vertical), 0) << "the current layout changes nothing";
    EXPECT_EQ(info.scroll.x, 3);

    // The test keeps no pointer of its own to this surface and never deletes it; the switch has to
    // let go of it and leave the slot null, so that nothing drawn for the earlier state is reused.
    grids.horizontal->surfaces[0] = new Qx::VSTDrawContext(nullptr, 4, 4, Qx::COLOUR_BLACK);
    grids.setLayout(1);
    EXPECT_EQ(&grids.active(), grids.horizontal.get());
    // Rows and channels trade axes, so the scroll values trade places and the same cells stay in
    // view: (3, 40) becomes (40, 3).
    EXPECT_EQ(info.scroll.x, 40);
    EXPECT_EQ(info.scroll.y, 3);
    EXPECT_EQ(grids.horizontal->surfaces[0], nullptr);
    for (int c = 0; c < 64; ++c)
        for (int r = 0; r < 64; ++r)
            ASSERT_EQ(grids.horizontal->dirty[c][r] & 63, 63u) << c << " " << r;
    // The layout is read through a Graphics::EditInfo reference, the type this check is about,
    // rather than through info directly.
    const Qx::Graphics::EditInfo& view = info;
    EXPECT_EQ(view.layout, 1) << "the formula drawings follow the layout";
}

TEST_F(GridTest, TheCursorIsNormalisedOverStopsSubrowsAndChannels)
{
    PelornPatternUI& grid = bind(0);
    // Arguments of at() are channel, row, subrow and column. With 9 stops the last column is 8,
    // and a column of 255 is one step left of 0 in an unsigned byte. A row has 6 subrows, so
    // subrow 7 of row 10 becomes row 11, subrow 1, and subrow -1 becomes row 9, subrow 5. The
    // pattern ends at row 63, subrow 5.
    const struct
    {
        Position cursor;
        bool subrows;
        Position expected;
    } cases[] = {
        {at(63, 5, 0, 9), false, at(63, 5, 0, 8)},   // one past the last stop
        {at(5, 5, 0, 255), false, at(4, 5, 0, 8)},   // left of stop 0
        {at(0, 5, 0, 255), false, at(0, 5, 0, 0)},   //   on the first channel
        {at(7, -5, 3), false, at(7, 0, 0)},          // above the pattern
        {at(7, 300, 0), true, at(7, 63, 5)},         // past the end, by subrows
        {at(7, 300, 0), false, at(7, 63, 0)},        //   by rows
        {at(7, 10, 7), false, at(7, 11, 1)},         // subrows carry into the next row
        {at(7, 10, -1), false, at(7, 9, 5)},         //   and borrow from the one above
        {at(7, 0, -1), false, at(7, 0, 0)},          //   but not above row 0
        {at(7, 62, 100), false, at(7, 63, 5)},       //   nor past the last
        {at(-3, 5, 0, 4), false, at(0, 5, 0, 0)},    // left of channel 0
        {at(200, 5, 0, 2), false, at(63, 5, 0, 8)},  // right of channel 63
        {at(-1, 256, 0, 0), false, at(0, 63, 0, 0)}, // "unchanged" values reaching the check
    };
    for (const auto& c : cases) {
        // The mode and the whole cursor are set afresh for each case, so no case depends on the
        // result of the one before it.
        info.subrowMode = c.subrows;
        info.cursor = c.cursor;
        grid.checkCursor(false);
        EXPECT_EQ(info.cursor.channel, c.expected.channel) << c.cursor.channel << ":" << c.cursor.row;
        EXPECT_EQ(info.cursor.column, c.expected.column) << c.cursor.channel << ":" << c.cursor.row;
        EXPECT_EQ(info.cursor.row, c.expected.row) << c.cursor.channel << ":" << c.cursor.row;
        EXPECT_EQ(info.cursor.subrow, c.expected.subrow) << c.cursor.channel << ":" << c.cursor.row;
    }
}

TEST_F(GridTest, SetCursorKeepsWhatIsMarkedUnchangedAndStillNormalises)
{
    PelornPatternUI& grid = bind(0);
    info.cursor = at(5, 10, 0, 3);
    // A channel of -1 keeps the current channel and its column too: the 0 passed as column is
    // ignored and 3 stays. The row is a real value and is held at 63.
    grid.setCursor(at(-1, 300)); // channel 65535
    EXPECT_EQ(info.cursor.channel, 5);
    EXPECT_EQ(info.cursor.column, 3);
    EXPECT_EQ(info.cursor.row, 63);
    grid.setCursor(at(9, -1, 0, 20)); // row 65535, a column far past the channel's stops
    // Column 20 lies beyond the 9 stops of channel 9, which moves the cursor on to channel 10. The
    // rest is not carried on to channel 11.
    EXPECT_EQ(info.cursor.channel, 10);
    EXPECT_EQ(info.cursor.column, 8) << "one channel on at most, then held at its last stop";
    EXPECT_EQ(info.cursor.row, 63);
}

TEST_F(GridTest, AnEntryAdvancesTheCursorByChannelOrByRow)
{
    PelornPatternUI& grid = bind(0);
    // Mode 0 steps to the next channel on the same row and stays put at channel 63; it neither
    // wraps to channel 0 nor moves down a row.
    info.advanceMode = 0;
    info.cursor = at(62, 4);
    grid.incrementCursor();
    EXPECT_EQ(info.cursor.channel, 63);
    grid.incrementCursor();
    EXPECT_EQ(info.cursor.channel, 63);
    EXPECT_EQ(info.cursor.row, 4);

    // Mode 1 steps one row down and leaves channel and column alone, so the same field can be
    // entered row after row.
    info.advanceMode = 1;
    info.cursor = at(3, 4, 0, 2);
    grid.incrementCursor();
    EXPECT_EQ(info.cursor.row, 5);
    EXPECT_EQ(info.cursor.column, 2);
    EXPECT_EQ(info.cursor.channel, 3);
}

TEST_F(GridTest, DirtyBitsMarkOnlyCellsOfThePattern)
{
    {
        // A separate pair that is never bound, because the fixture's grids receive their pattern
        // in bind().
        Qx::PelornPatternUI_XY unbound;
        unbound.vertical->setDirty(true, -1, -1, 63);
        unbound.vertical->setDirty(at(0, 0), at(5, 5), 63);
        EXPECT_EQ(marked(*unbound.vertical), 0) << "without a pattern nothing is marked";
    }
    channel(0).polyphony = 3;
    PelornPatternUI& grid = bind(0);
    clean(grid);

    // A row of -1 stands for every row of the pattern, here 0 to 63. Addressing master 0 also
    // marks its slaves 1 and 2, but not channel 3.
    grid.setDirty(true, 0, -1, 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(grid.dirty[c][63], c < 3 ? 4u : 0u) << "a master marks its slaves";
    EXPECT_EQ(grid.dirty[0][64], 0u) << "rows past the length stay clean";
    clean(grid);

    // The first call has its channels reversed, the second its rows. The corners are not sorted,
    // so each rectangle is empty.
    grid.setDirty(at(3, 9), at(2, 10), 1);
    grid.setDirty(at(2, 10), at(3, 9), 1);
    EXPECT_EQ(marked(grid), 0) << "corners in the wrong order";

    // Out-of-range addresses, as annotation rectangles from song files bring them.
    grid.setDirty(true, 64, 5, 1);
    grid.setDirty(true, -1, 5, 1);
    grid.setDirty(true, 3, 257, 1);
    grid.setDirty(true, 3, -2, 1);
    grid.setDirty(true, 99, -1, 1);
    grid.setDirty(at(70, 0), at(80, 5), 1);
    grid.setDirty(at(-5, -5), at(-1, -1), 1);
    EXPECT_EQ(marked(grid), 0);
    // The rectangle is clipped to the table, not dropped: channels 60 to 63 and rows 250 to 256
    // remain, 4 * 7 = 28 cells. Row 256 is the last one the table holds, which is why row 257
    // above marks nothing.
    grid.setDirty(at(60, 250), at(200, 1000), 2);
    EXPECT_EQ(marked(grid), 4 * 7);
    EXPECT_EQ(grid.dirty[63][256], 2u);
    clean(grid);

    // Channels 0 and 1 are in view. The mark on channel 10 stays in the table but does not count
    // until that channel is scrolled into view.
    info.scroll.x = 0;
    info.visibleX = 2;
    grid.setDirty(true, 10, 3, 1);
    EXPECT_FALSE(grid.isDirty()) << "only visible channels count";
    grid.setDirty(true, 1, 3, 1);
    EXPECT_TRUE(grid.isDirty());
    info.visibleX = 0;
    EXPECT_FALSE(grid.isDirty());
}

TEST_F(GridTest, RowsAreTintedByStepsAnacrusisAndAnnotations)
{
    const auto& palette = Qx::Theme::palette;
    // Kinds are palette indices: 1 for a major step, 2 for a minor step, 12 for a plain row. Steps
    // count from the anacrusis, and rows before it are plain: with 4/16/2, row 6 is minor (6 - 2 =
    // 4) and row 18 major (18 - 2 = 16). A step of 0, below 0 or of 300 is off, so even row 0
    // stays plain. An anacrusis of -3 shifts the major rows to 13 and 29, as 13 + 3 = 16.
    const struct
    {
        int minor, major, anacrusis;
        int kinds[8][2]; // row, kind
    } cases[] = {
        {4, 16, 0, {{0, 1}, {4, 2}, {8, 2}, {12, 2}, {16, 1}, {20, 2}, {1, 12}, {240, 1}}},
        {4, 16, 2, {{0, 12}, {1, 12}, {2, 1}, {6, 2}, {18, 1}, {16, 12}, {254, 2}, {255, 12}}},
        {0, 16, 0, {{0, 1}, {4, 12}, {16, 1}, {17, 12}, {32, 1}, {8, 12}, {255, 12}, {240, 1}}},
        {0, 0, 0, {{0, 12}, {4, 12}, {16, 12}, {17, 12}, {32, 12}, {8, 12}, {255, 12}, {240, 12}}},
        {4, 16, 256, {{0, 12}, {4, 12}, {16, 12}, {17, 12}, {32, 12}, {8, 12}, {255, 12}, {240, 12}}},
        {300, 300, 0, {{0, 12}, {4, 12}, {16, 12}, {17, 12}, {32, 12}, {8, 12}, {255, 12}, {240, 12}}},
        {-4, 16, -3, {{0, 12}, {13, 1}, {29, 1}, {1, 12}, {16, 12}, {4, 12}, {8, 12}, {-3 + 32, 1}}},
    };
    for (const auto& c : cases) {
        pattern.minorStep = c.minor;
        pattern.majorStep = c.major;
        pattern.anacrusis = c.anacrusis;
        PelornPatternUI::Background b;
        EXPECT_TRUE(b.update(pattern, false)) << "a fresh cache always rebuilds";
        for (const auto& k : c.kinds) {
            EXPECT_EQ(b.kind[k[0]], k[1])
                << c.minor << "/" << c.major << "/" << c.anacrusis << " row " << k[0];
            EXPECT_EQ(b.colours[9][k[0]], palette[k[1]]);
        }
    }

    pattern.minorStep = 4;
    pattern.majorStep = 16;
    pattern.anacrusis = 0;
    Qx::Annotation a;
    a.start = at(1, 3);
    a.end = at(2, 4);
    a.colour = Qx::ColourRGB(0x804020FFu);
    pattern.annotations.push_back(a);
    // The same object is reused with its colour, so both annotations tint alike and only their
    // corners differ.
    a.start = at(-5, 250);
    a.end = at(500, 900); // corners from a damaged file
    pattern.annotations.push_back(a);
    PelornPatternUI::Background b;
    b.update(pattern, false);
    // Expected colour: three quarters of the row plus a quarter of the annotation for each colour
    // byte, cut to a whole number, with the row's alpha kept. For 0x804020FF the annotation adds
    // 32, 16 and 8.
    auto tint = [](Qx::ColourRGB row, Qx::ColourRGB note) {
        auto part = [&](int shift) {
            return std::uint32_t(
                       int(0.75 * (row.value >> shift & 0xFF) + 0.25 * (note.value >> shift & 0xFF)))
                   << shift;
        };
        return Qx::ColourRGB(part(24) | part(16) | part(8) | row.alpha());
    };
    // Both corners belong to the rectangle, while channels 0 and 3 next to it keep the plain row
    // colours. The damaged rectangle is clipped and still reaches the last cell, channel 63, row
    // 255.
    EXPECT_EQ(b.colours[1][3], tint(palette[12], a.colour));
    EXPECT_EQ(b.colours[2][4], tint(palette[2], a.colour));
    EXPECT_EQ(b.colours[0][3], palette[12]);
    EXPECT_EQ(b.colours[3][4], palette[2]);
    EXPECT_EQ(b.colours[63][255], tint(palette[12], a.colour));
    pattern.annotations.clear();

    // Mutes rebuild once with the same colours; a theme change alone does not rebuild.
    b.update(pattern, true);
    // Clearing the annotations left their changed flag set, and that flag alone would make the
    // next update rebuild.
    pattern.annotations.setChanged(0); // as the grid's binding does
    EXPECT_FALSE(b.update(pattern, false));
    // Bit 0 of the channel state takes part in the cache check. The first update after the flip
    // rebuilds and stores the new state, so the second finds nothing to do.
    Qx::_global->channels[5].state &= ~1;
    const Qx::ColourRGB before = b.colours[5][4];
    EXPECT_TRUE(b.update(pattern, false));
    EXPECT_FALSE(b.update(pattern, false));
    EXPECT_EQ(b.colours[5][4], before);
    Qx::_global->channels[5].state |= 1;
    // Takes in the restored channel state first; otherwise the next update would rebuild for that
    // reason and not test the theme change.
    b.update(pattern, false);
    Qx::Theme::setPaper(true);
    EXPECT_FALSE(b.update(pattern, false));
    EXPECT_EQ(b.colours[5][4], before);
    // Passing true forces the rebuild, which is how a new theme reaches the cached colours.
    EXPECT_TRUE(b.update(pattern, true));
    EXPECT_EQ(b.colours[5][4], Qx::Theme::palette[2]);
}

TEST_F(GridTest, AHeaderFadeTakesOneFramePerStep)
{
    PelornPatternUI& grid = bind(0);
    Qx::Video::FPS = 25;
    EXPECT_FALSE(grid.animate()) << "nothing runs";
    info.showUI(false, true);
    EXPECT_TRUE(grid.animate());
    EXPECT_FLOAT_EQ(info.header.get(), 1.0f);
    // The first animate() call shows the start value. These 24 calls bring the fade to 24/25 of a
    // second, and the next one completes it.
    for (int i = 0; i < 24; ++i)
        grid.animate();
    EXPECT_GT(info.header.get(), 0.0f) << "24 frames are not yet a second";
    EXPECT_TRUE(grid.animate());
    EXPECT_FLOAT_EQ(info.header.get(), 0.0f);
    grid.animate();
    EXPECT_FALSE(grid.animate()) << "finished";

    // A fade back starts from what the first one reached.
    info.showUI(true, false);
    info.showUI(false, true);
    for (int i = 0; i < 13; ++i)
        grid.animate();
    const float reached = info.header.get();
    EXPECT_GT(reached, 0.0f);
    EXPECT_LT(reached, 1.0f);
    info.showUI(true, true);
    // The new fade takes the current value as its first key; starting from 0 or 1 would make the
    // header jump.
    EXPECT_FLOAT_EQ(info.header.key(0).value, reached);
    EXPECT_FLOAT_EQ(info.header.get(), reached);
}

TEST_F(GridTest, ScrollGlidesAndJumps)
{
    PelornPatternUI& grid = bind(0);
    Qx::Video::FPS = 25;
    clean(grid);
    grid.setOffset(at(0, 0), 1.0f, &Qx::Anim<float>::linear);
    EXPECT_FALSE(grid.animate()) << "the same position starts nothing";

    // Twenty rows in one second at 25 frames. The first call shows the start and 13 more cover
    // 13/25 of the way, about row 10.
    grid.setOffset(at(4, 20), 1.0f, &Qx::Anim<float>::linear);
    EXPECT_TRUE(grid.animate());
    EXPECT_EQ(grid.dirty[0][0], 63u) << "a step redraws every cell";
    for (int i = 0; i < 13; ++i)
        grid.animate();
    EXPECT_GT(info.scroll.y, 5);
    EXPECT_LT(info.scroll.y, 15);
    // A second glide leaves the running axes alone.
    grid.setOffset(at(10, 50), 1.0f, &Qx::Anim<float>::linear);
    // The last key is still the first glide's target, 20, so the request for row 50 was ignored
    // while the axis was moving.
    EXPECT_FLOAT_EQ(info.offset.animY.key(info.offset.animY.size() - 1).value, 20.0f);
    for (int i = 0; i < 20; ++i)
        grid.animate();
    EXPECT_EQ(info.scroll.x, 4);
    EXPECT_EQ(info.scroll.y, 20);
    EXPECT_FLOAT_EQ(info.scroll.offsetY, 0.0f);

    grid.setOffset(at(30, 60), 1.0f, &Qx::Anim<float>::linear);
    grid.animate();
    // A time of 0 needs no curve. It also has to drop the running glide, or the next animate()
    // would overwrite the position just set.
    grid.setOffset(at(5, 7), 0.0f, nullptr);
    EXPECT_EQ(info.scroll.x, 5);
    EXPECT_EQ(info.scroll.y, 7);
    EXPECT_FALSE(grid.animate()) << "a jump ends the glide";
    EXPECT_EQ(info.scroll.x, 5);

    grids.setLayout(1);
    // The position is still given as channel 9, row 33; the grid itself maps it to its own axes.
    grids.active().setOffset(at(9, 33), 0.0f, nullptr);
    EXPECT_EQ(info.scroll.x, 33) << "rows run across the horizontal grid";
    EXPECT_EQ(info.scroll.y, 9);
}

TEST_F(GridTest, ZoomShowsTheSmallerSizeWhileItRuns)
{
    PelornPatternUI& grid = bind(0);
    Qx::Video::FPS = 25;
    // 0.2 seconds at 25 frames are 5 steps after the start frame. The loop therefore ends one step
    // short, still at the smaller size 12, and the two calls after it finish the zoom.
    grid.setFontSize(20, 0.2f, &Qx::Anim<float>::linear);
    for (int i = 0; i < 5; ++i) {
        grid.animate();
        EXPECT_EQ(engine->gridFontSize, 12) << i;
    }
    grid.animate();
    grid.animate();
    EXPECT_EQ(engine->gridFontSize, 20);
    grid.setFontSize(12, 0.2f, &Qx::Anim<float>::linear);
    grid.animate();
    EXPECT_EQ(engine->gridFontSize, 12) << "shrinking shows the new size at once";

    const int before = engine->gridFontSize;
    // Zooming to the size already shown must also come to an end: one second needs 26 calls, so 30
    // are enough.
    grid.setFontSize(before, 1.0f, &Qx::Anim<float>::linear);
    for (int i = 0; i < 30; ++i)
        grid.animate();
    EXPECT_FALSE(grid.animate());
    // Sizes are held between 6 and 32, also when they are set without animation.
    grid.setFontSize(50, 0, nullptr);
    EXPECT_EQ(engine->gridFontSize, 32);
    grid.setFontSize(-4, 0, nullptr);
    EXPECT_EQ(engine->gridFontSize, 6);
}

TEST_F(GridTest, ThePageAppliesAZoomToTheGridFont)
{
    auto owned = std::make_unique<Qx::PelornPatternEditorUI>(Rect{0, 0, 800, 600}, 0, &editor);
    Qx::PelornPatternEditorUI& page = *owned;
    // The page owns a grid pair of its own, so its active grid is bound here directly; bind()
    // would reach only the fixture's pair.
    PelornPatternUI& grid = page.grids.active();
    grid(&pattern, &editor, nullptr, Rect{0, 0, 800, 600});
    grid.setFontSize(20, 0, nullptr);
    EXPECT_EQ(page.grids.editInfo.charWidth, 15);
    EXPECT_EQ(page.grids.editInfo.rowHeight, 20);
    int channels = 0, rows = 0;
    page.getVisibleCounts(channels, rows);
    // The page's count has to agree with the visible count that the grid stored in the editing
    // state for the new font size.
    EXPECT_EQ(channels, page.grids.editInfo.visibleX);
    EXPECT_GT(rows, 1);
}

TEST_F(GridTest, CellTextAndEntropy)
{
    channel(5).instrument = 7;
    PelornPatternUI& grid = bind(0);
    EXPECT_EQ(grid.getEntropy(false), 0);
    EXPECT_EQ(grid.getEntropy(true), 0);

    // The cursor stands on channel 5, whose cell is narrower because of its instrument, so its
    // placeholder can be told from that of channel 2.
    info.cursor = at(5, 0);
    EXPECT_STREQ(grid.getCellText(at(2, 3, 2)), info.columns[5].placeholder.c_str())
        << "a subrow the row does not hold shows the cursor channel's empty cell";

    Qx::PelornRow& cell = pattern.tracks[2].cells[3];
    cell.pitch = 48;
    cell.instrument.number = 1;
    cell.getSubrow(2).volume = 40;
    // Pitch, instrument and volume are the three values just written, and each adds one.
    EXPECT_EQ(grid.getEntropy(false), 3);
    // The spaces around 40 make sure a whole field matches, not digits inside another one.
    EXPECT_NE(std::string(grid.getCellText(at(2, 3, 2))).find(" 40 "), std::string::npos);

    grid.buildText();
    const Qx::Point p = info.getTextPosition(&info.cursor, false);
    // This compares addresses, not characters: for a cell the row holds, getCellText() points into
    // the grid's own text.
    EXPECT_EQ(grid.getCellText(at(5, 0)), reinterpret_cast<const char*>(grid.text->at(p.x, p.y).chars));
}

TEST_F(GridTest, ACoveringPanelShortensTheVisibleRectangle)
{
    struct Panel : PelornPatternUI::CoveringPanel
    {
        bool isVisible() const override { return visible; }
        float animation() const override { return value; }
        Rect rectangle() const override { return Rect{0, 400, 200, 600}; }
        bool visible = true;
        float value = 0;
    } panel;
    PelornPatternUI& grid = bind(0);
    EXPECT_EQ(grid.getVisibleRect(), (Rect{0, 0, 800, 600}));
    grid.setPanel(&panel);
    Qx::_global->sideDocking = 0;
    // Docking 0 ends the grid at the panel's top edge, 400. Docking 1 takes the panel's width off
    // the right side, 800 - 200 = 600.
    EXPECT_EQ(grid.getVisibleRect(), (Rect{0, 0, 800, 400}));
    Qx::_global->sideDocking = 1;
    EXPECT_EQ(grid.getVisibleRect(), (Rect{0, 0, 600, 600}));
    panel.value = 0.5f;
    EXPECT_EQ(grid.getVisibleRect(), (Rect{0, 0, 800, 600})) << "still sliding";
    panel.visible = false;
    // The animation value goes back to rest, so only the hidden state can explain the full
    // rectangle.
    panel.value = 0;
    EXPECT_EQ(grid.getVisibleRect(), (Rect{0, 0, 800, 600}));
    Qx::_global->sideDocking = 0;
    // The panel is local to this test while the grid belongs to the fixture, so the grid must drop
    // the pointer before the panel goes.
    grid.setPanel(nullptr);
}

TEST_F(GridTest, TheCursorRowResolutionComesFromTheTimelineOrTheSong)
{
    bind(0);
    engine->song.speed = 5;
    // There is no playlist entry here, so the song's speed is the answer. Positions of -1 and 500
    // are accepted and fall back in the same way.
    EXPECT_EQ(info.getCursorResolution(0), 5);
    EXPECT_EQ(info.getCursorPlaylistEntry(0), nullptr);
    EXPECT_EQ(info.getCursorResolution(-1), 5);
    EXPECT_EQ(info.getCursorPlaylistEntry(500), nullptr);
}

} // namespace

TEST_F(GridTest, TheAmplifyDialogScalesTheSelectedVolumesOnEnter)
{
    PelornPatternUI& grid = bind(0);
    class Qx::Undo undo(&engine->song); // spelt as a class: a command has the same name
    info.undo = &undo;
    row(0, 0).volume = 40;
    row(1, 2).volume = 20;
    row(2, 0).volume = 40; // outside the block
    info.setPattern(&pattern);
    // The block covers channels 0 and 1, rows 0 to 3, up to column 8, the last stop, so the volume
    // fields lie inside it.
    info.selection.active = 1;
    info.selection.start = at(0, 0);
    info.selection.end = at(1, 3, 0, 8);
    auto press = [&](std::uint8_t virt, std::uint8_t modifier = 0) {
        Qx::PelornKeyCode key;
        key.virt = virt;
        key.modifier = modifier;
        grid.keyboard(key);
    };

    grid.amplifyVolume(grid.amplify.result);
    EXPECT_EQ(row(0, 0).volume, 40) << "the dialog's value starts at 100 per cent";

    grid.amplify.open = true;
    for (int i = 0; i < 5; ++i)
        press(13, Qx::PelornKeyCode::Shift); // ten per cent up each
    EXPECT_EQ(row(0, 0).volume, 40) << "nothing changes before Enter";
    // The key presses may have marked cells; clearing them ties the later count to Enter alone.
    clean(grid);
    press(19);
    EXPECT_FALSE(grid.amplify.open);
    // Five steps of ten make 150 per cent: 40 becomes 60 and 20 becomes 30.
    EXPECT_EQ(row(0, 0).volume, 60);
    EXPECT_EQ(row(1, 2).volume, 30);
    EXPECT_EQ(row(2, 0).volume, 40);
    // Stops the test here if no step was recorded, because the next lines read through the
    // pointer.
    ASSERT_NE(undo.entry(0), nullptr);
    EXPECT_STREQ(undo.entry(0)->label, "000: Amplify volume.");
    // The step holds the pattern as it is after the edit, with volume 60 and not 40.
    EXPECT_EQ(undo.entry(0)->pattern.tracks.get(0)->cell(0)->volume, 60);
    const int steps = undo.count();
    EXPECT_EQ(marked(grid), 64 * pattern.length());

    // Escape closes the dialog without a result; the cells are still drawn again.
    grid.amplify.open = true;
    clean(grid);
    press(6);
    EXPECT_FALSE(grid.amplify.open);
    EXPECT_EQ(row(0, 0).volume, 60);
    EXPECT_EQ(undo.count(), steps);
    EXPECT_EQ(marked(grid), 64 * pattern.length());
    // The undo list is local and info outlives it, so the pointer is cleared before the list is
    // destroyed.
    info.undo = nullptr;
}
