// The shared editing state of the grids: column sets, font metrics and the geometry that maps
// cells to pixels and character positions in both layouts.
#include "pattern/PelornEditInfo.h"

#include "tests/pattern/PatternTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using Qx::CColumnSet;
using Qx::PelornEditInfo;
using Qx::Point;
using Qx::Position;

namespace {

using QxTest::gridFont;

// Subrow and column default to 0, so most cases name just a channel and a row.
Position at(int channel, int row, int subrow = 0, int column = 0)
{
    return QxTest::cell(channel, row, subrow, column);
}

TEST(ColumnSetTest, TheDefaultCellHasFourteenCharactersAndNineStops)
{
    // A character is addressed by its x and its line, and sameType by stop, x and line. In this
    // layout the whole cell is one line, so the line index is 0 throughout.
    CColumnSet set;
    set.init_Y(Qx::COLUMNS_DEFAULT);
    EXPECT_EQ(set.cellWidth, 14);
    EXPECT_EQ(set.stopCount, 9);
    EXPECT_EQ(set.cellLines, 1);
    // The marker belongs to the note's first stop.
    EXPECT_EQ(set.stopPos[0].x, 1);
    EXPECT_EQ(set.charStop[0][0], 0);
    EXPECT_EQ(set.charType[0][0], 0);
    EXPECT_EQ(set.stopPos[8].x, 13);
    EXPECT_EQ(set.charStop[13][0], 8);
    // Volume "+01-" at 7..10: its last character is filler of stop 5.
    EXPECT_EQ(set.charStop[10][0], 5);
    EXPECT_EQ(set.charType[10][0], 0);
    EXPECT_EQ(set.charType[2][0], Qx::COLUMN_NOTE) << "the '#' shows the note";
    EXPECT_EQ(set.charStop[2][0], 0);
    EXPECT_EQ(set.placeholder, std::string("  \xB7\xB7\xB7 \xB7\xB7 \xB7\xB7 .\xA4\xA4"));
    EXPECT_EQ(set.placeholderPan, set.placeholder);
    // sameType answers which characters belong to the column a stop edits: stop 2 covers the code
    // at 5 and 6, but neither the sign in front of it nor the note at 1.
    EXPECT_TRUE(set.sameType[2][5][0]) << "stop 2 is the instrument code at 5..6";
    EXPECT_FALSE(set.sameType[2][4][0]) << "its '+' shows no column";
    EXPECT_FALSE(set.sameType[2][1][0]);
}

TEST(ColumnSetTest, ListsGiveTheirWidthsStopsAndLines)
{
    // Lists end at the first 0. In the horizontal layout each entry gets a line of its own, also
    // the leading 6, which adds no stop: {6, 1, 0} has two lines and the note's two stops. Five
    // entries of 4 give 10 stops on five lines, but on a single line the cut at 14 characters
    // leaves 7.
    const struct
    {
        std::uint8_t list[6];
        int width, stops, lines, horizontalLines, horizontalStops;
    } cases[] = {
        {{6, 1, 4, 5, 0}, 11, 7, 1, 4, 7},     // own instrument
        {{6, 1, 0}, 4, 2, 1, 2, 2},            // a group's channel before the last
        {{1, 3, 4, 5, 0}, 13, 9, 1, 4, 9},     // the last slave of a horizontal group
        {{0}, 0, 0, 1, 0, 0},                  // nothing
        {{4, 4, 4, 4, 4, 0}, 14, 7, 1, 5, 10}, // longer than a line: cut at 14 characters
    };
    for (const auto& c : cases) {
        CColumnSet v, h;
        v.init_Y(c.list);
        h.init_X(c.list);
        EXPECT_EQ(v.cellWidth, c.width);
        EXPECT_EQ(v.stopCount, c.stops);
        // An empty list still has one line in the vertical layout, though it has none in the
        // horizontal one.
        EXPECT_EQ(v.cellLines, c.lines);
        EXPECT_EQ(h.cellWidth, 4);
        EXPECT_EQ(h.cellLines, c.horizontalLines);
        EXPECT_EQ(h.stopCount, c.horizontalStops);
        EXPECT_EQ(h.placeholder, std::string(" \xB7\xB7\xB7"));
    }
    CColumnSet h;
    h.init_X(Qx::COLUMNS_DEFAULT);
    // Line 1 is the note "+0#1": stops at x 1 and 3; line 4 the effect "+012".
    EXPECT_EQ(h.stopPos[0].x, 1);
    EXPECT_EQ(h.stopPos[0].line, 1);
    EXPECT_EQ(h.stopPos[1].x, 3);
    EXPECT_EQ(h.stopPos[8].line, 4);
    EXPECT_EQ(h.charStop[0][1], 0) << "'+' belongs to the stop after";
    const std::uint8_t slave[] = {1, 3, 4, 5, 0}; // the note on line 0
    h.init_X(slave);
    EXPECT_TRUE(h.sameType[1][3][0]);
    EXPECT_FALSE(h.sameType[1][1][0]) << "the note's second stop owns only its own character";
    EXPECT_TRUE(h.sameType[2][1][1]) << "stop 2 is in the instrument column";
}

TEST(EditInfoTest, FontsGiveMetricsAndAnEqualFontChangesNothing)
{
    // Until a font is set the metrics are zero, a state the geometry has to cope with.
    PelornEditInfo info;
    EXPECT_EQ(info.charWidth, 0);
    EXPECT_EQ(info.rowHeight, 0);
    EXPECT_EQ(info.pageWidth, 0);

    // Heights scale with the resolution over 96 and are truncated: 13 at 144 is 19.5, giving 19.
    // The quarter is the character width divided by 4, rounded down, so 7 gives 1. A width passed
    // to gridFont is taken as it is.
    const struct
    {
        Qx::FontInfo font;
        int charWidth, rowHeight, quarter;
    } cases[] = {
        {gridFont(12, 96), 9, 12, 2},
        {gridFont(12, 192), 18, 24, 4},
        {gridFont(16, 96, 7), 7, 16, 1},
        {gridFont(13, 144), 14, 19, 3},
    };
    for (const auto& c : cases) {
        info.setFont(c.font);
        EXPECT_EQ(info.charWidth, c.charWidth);
        EXPECT_EQ(info.rowHeight, c.rowHeight);
        EXPECT_EQ(info.lineHeight, c.rowHeight);
        EXPECT_EQ(info.charQuarter, c.quarter);
        EXPECT_EQ(info.pageWidth, 14 * c.charWidth);
        // The formula drawings see the same metrics.
        const Qx::Graphics::EditInfo& view = info;
        EXPECT_EQ(view.charWidth, c.charWidth);
        EXPECT_EQ(view.lineWidth, c.quarter);
    }
    // 99 is a marker that no font here produces. The font set next must equal the last one of the
    // table, or the metrics would rightly be computed again and overwrite it.
    info.charWidth = 99;
    info.setFont(gridFont(13, 144));
    EXPECT_EQ(info.charWidth, 99) << "an equal font is not applied again";
}

// The expected pixels in these tests are worked out from the metrics of this one font, so another
// font would change nearly all of them.
class GeometryTest : public ::testing::Test
{
protected:
    GeometryTest() { info.setFont(gridFont(12, 96)); } // charWidth 9, rowHeight 12, quarter 2
    PelornEditInfo info;
};

TEST_F(GeometryTest, PatternOffsetFollowsTheHeaderFactor)
{
    // The hidden UI leaves room on one axis only: 3 * 2 + 12 = 18 above the vertical layout, 3 * 9
    // + 2 * 2 = 31 to the left of the horizontal one. Once shown, both layouts start at x 31 and
    // differ by 3 pixels in y.
    Point p;
    info.showUI(false, false);
    info.getPatternOffset(p, false);
    EXPECT_EQ(p, (Point{0, 3 * 2 + 12}));
    info.layout = 1;
    info.getPatternOffset(p, false);
    EXPECT_EQ(p, (Point{3 * 9 + 2 * 2, 0}));

    // Shown: 6 margins plus the size of the default metrics (3 and 15) above the header.
    info.showUI(true, false);
    info.layout = 0;
    info.getPatternOffset(p, false);
    EXPECT_EQ(p, (Point{31, 33 + 4 + 12}));
    info.getPatternOffset(p, true);
    EXPECT_EQ(p.y, 33 - 2);
    info.layout = 1;
    info.getPatternOffset(p, false);
    EXPECT_EQ(p, (Point{31, 33 + 4 + 12 - 3}));
}

TEST_F(GeometryTest, CellsMapToPixelsInBothLayouts)
{
    // Vertically a channel is 126 pixels wide and a row 12 high. Horizontally the axes swap: a row
    // is a slot of 36 pixels and a channel is five lines, 60 pixels, high. The reference is
    // subtracted on both axes, so row 10 seen from 3 lies at 7 * 12.
    const int w = 14 * 9, slot = 4 * 9;
    const struct
    {
        int layout, channel, row, subrow, ref, x, y;
        bool subrows;
    } cases[] = {
        {0, 3, 10, 0, 0, 3 * w, 10 * 12, false},        {0, 3, 10, 0, 3, 0, 7 * 12, false},
        {0, 1, 2, 0, 5, -4 * w, -3 * 12, false},        {0, 1, 2, 4, 0, w, 2 * 12 + 4 * 12, true},
        {0, 70, 300, 0, 0, 64 * w, 256 * 12, false}, // clipped at the last channel and row
        {1, 3, 10, 0, 0, 10 * slot, 3 * 12 * 5, false}, {1, 3, 10, 2, 0, 10 * slot + 2 * slot, 3 * 60, true},
        {1, 1, 2, 0, 5, -3 * slot, -4 * 60, false},
    };
    for (const auto& c : cases) {
        info.layout = std::uint8_t(c.layout);
        info.subrowMode = c.subrows;
        // The sets are not turned back to the vertical form, so vertical cases have to stand
        // before the horizontal ones in the table.
        if (c.layout == 1)
            for (CColumnSet& set : info.columns)
                set.init_X(Qx::COLUMNS_DEFAULT);
        const Position p = at(c.channel, c.row, c.subrow);
        EXPECT_EQ(info.getCellX(p, c.ref), c.x) << c.layout << " " << c.channel << " " << c.row;
        EXPECT_EQ(info.getCellY(p, c.ref), c.y) << c.layout << " " << c.channel << " " << c.row;
    }
}

TEST_F(GeometryTest, RowsAdvanceAPixelWithoutARowHeight)
{
    // With no row height each row still advances by one pixel, so positions stay distinct before a
    // font is set.
    info.rowHeight = 0;
    EXPECT_EQ(info.getCellY(at(0, 5), 0), 5);
    EXPECT_EQ(info.getCellY(at(0, 0), 5), -5);
    // Reference -1 stands for the scroll position: 5 - 2 = 3.
    info.scroll.y = 2;
    EXPECT_EQ(info.getCellY(at(0, 5), -1), 3) << "-1 is the scroll origin";
}

TEST_F(GeometryTest, ChannelsAreFoundUnderPixels)
{
    const int w = 14 * 9;
    // ref is the channel at the left edge and inside the offset within the channel found: w + 5
    // from channel 2 is 5 pixels into channel 3. Past the last channel the result stays at 63 with
    // the full width as offset, also when the reference itself is too high.
    const struct
    {
        int pixel, ref, channel, inside;
    } cases[] = {
        {0, 0, 0, 0},     {w - 1, 0, 0, w - 1},    {w, 0, 1, 0},
        {w + 5, 2, 3, 5}, {64 * w + 10, 0, 63, w}, {0, 70, 63, w},
    };
    for (const auto& c : cases) {
        Qx::PositionX out;
        EXPECT_EQ(info.findTrack(out, Point{c.pixel, 0}, Point{c.ref, 0}), c.inside) << c.pixel;
        EXPECT_EQ(out.channel, c.channel) << c.pixel;
    }
}

TEST_F(GeometryTest, CapacityCountsPartlyVisibleTracksAndNeverLessThanOne)
{
    const int w = 14 * 9;
    // The arguments are the pixels available, the first track and the limit. One pixel beyond a
    // full track counts a second one, and from track 60 only 65 - 60 = 5 remain however wide the
    // space.
    EXPECT_EQ(info.getCellCapacity(0, 0, 65), 1);
    EXPECT_EQ(info.getCellCapacity(-50, 0, 65), 1);
    EXPECT_EQ(info.getCellCapacity(w, 0, 65), 1);
    EXPECT_EQ(info.getCellCapacity(w + 1, 0, 65), 2);
    EXPECT_EQ(info.getCellCapacity(100 * w, 60, 65), 5);
    // Tracks without a width never use up the space, so only the limit can end the count.
    info.charWidth = 0;
    EXPECT_EQ(info.getCellCapacity(100, 0, 65), 65) << "zero widths end at the limit";
}

TEST_F(GeometryTest, TextPositionsAndOffsetsAreInverse)
{
    EXPECT_EQ(info.getTextPosition(nullptr, false), (Point{1, 0}));
    // Stop 8 sits at character 13 of its cell, giving 2 * 14 + 13 = 41; without the column the
    // first stop's character 1 is used, giving 29.
    info.cursor = at(2, 7, 0, 8);
    EXPECT_EQ(info.getTextPosition(nullptr, true), (Point{2 * 14 + 13, 7}));
    info.subrowMode = 1;
    EXPECT_EQ(info.getTextPosition(&info.cursor, false), (Point{2 * 14 + 1, 7}));

    // 35 characters from channel 0 lie half way into channel 2.
    const auto x = info.findTextOffsetX(35, 0);
    EXPECT_DOUBLE_EQ(x.first, 2.5);
    // All channels together are 64 * 14 = 896 characters wide; an offset beyond that, or a start
    // past the last channel, is reported as -1.
    EXPECT_EQ(info.findTextOffsetX(10000, 0).first, -1);
    EXPECT_EQ(info.findTextOffsetX(1, 64).first, -1);
    EXPECT_DOUBLE_EQ(info.findTextOffsetY(7.25, 0).first, 7.25);
    EXPECT_EQ(info.findTextOffsetY(300, 0).first, -1);
}

TEST_F(GeometryTest, ResolutionsComeFromTheTimelineAndStayInRange)
{
    // The 6 is the speed that serves as fallback, and a null timeline gives the same value.
    Qx::PelornPlaylist timeline(8, 120, 6);
    timeline.length = 0;
    EXPECT_EQ(info.resolution(&timeline, 3), 6) << "without slots: the fallback speed";
    EXPECT_EQ(info.resolution(nullptr, 3), 6);
    timeline.length = 3;
    timeline.slots[0] = {0, 0, 4.0};
    timeline.slots[1] = {0, 3, 2.95};
    timeline.slots[2] = {0, 5, 8.0};
    // 2.95 + 0.1 = 3.05 becomes 3, where plain truncation would give 2. Row 4 has no slot and
    // takes the 8.0 of the last one.
    EXPECT_EQ(info.resolution(&timeline, 3), 3) << "speed + 0.1, truncated";
    EXPECT_EQ(info.resolution(&timeline, 4), 8) << "a row without a slot takes the last";
    // Anything that truncates below 1 is raised to 1. NaN fails every ordered comparison, so it
    // needs a check that does not let it through to the integer conversion.
    for (double speed : {0.0, -3.0, 0.5, std::nan("")}) {
        timeline.slots[1].speed = speed;
        EXPECT_EQ(info.resolution(&timeline, 3), 1) << speed;
    }
    // 1e12 does not fit an int and converting it would be undefined, so the upper limit has to
    // apply while the speed is still a double.
    timeline.slots[1].speed = 1e12;
    EXPECT_EQ(info.resolution(&timeline, 3), PelornEditInfo::kSubrows);
}

} // namespace
