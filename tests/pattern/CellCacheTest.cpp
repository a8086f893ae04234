// The grid's cell cache: its fixed shape at construction, cells built from a track to the same
// lines the vertical writer puts into the character grid (and rebuilt where a note changed),
// and the per-channel surfaces drawn and copied.
#include "base/Palette.h"
#include "pattern/Cell.h"

#include "tests/pattern/GridFixture.h"
#include "tests/support/Drawing.h"

namespace {

using Qx::PelornPatternUI;
using Qx::Theme;
using QxTest::GridFixture;
using QxTest::pixelColour;

using Cells = PelornPatternUI::Cells;

class CellCacheTest : public GridFixture
{
protected:
    // Compares a cached cell's line with the vertical grid's characters of the same cell.
    void expectSameLine(int channel, int r)
    {
        const Cells::Cell& cell = grid().cells.tracks[channel].cells[r + 1];
        const Qx::Point p = cellStart(channel, r);
        const Qx::Characters line = grid().text->at(p.x, p.y);
        for (int i = 0; i < info.columns[channel].cellWidth; ++i) {
            ASSERT_EQ(std::uint8_t(cell.text[i]), line.chars[i]) << channel << ":" << r << " at " << i;
            ASSERT_EQ(cell.foreground[i], line.colours[i]) << channel << ":" << r << " at " << i;
            ASSERT_EQ(cell.data[i], line.attributes[i]) << channel << ":" << r << " at " << i;
            ASSERT_EQ(cell.background[i], line.backgrounds[i]) << channel << ":" << r << " at " << i;
        }
    }
    void buildTracks(int channels)
    {
        for (int c = 0; c < channels; ++c) {
            Cells::Context ctx = grid().cells.context(c);
            grid().cells.tracks[c].build(ctx, pattern.tracks[c]);
        }
    }
};

TEST_F(CellCacheTest, EveryGridCarriesAFixedCacheOfDirtyCellsWithoutSurfaces)
{
    for (PelornPatternUI* g : {static_cast<PelornPatternUI*>(grids.vertical.get()),
                               static_cast<PelornPatternUI*>(grids.horizontal.get())}) {
        const Cells& cells = g->cells;
        EXPECT_EQ(cells.grid, g);
        for (int c = 0; c < 64; ++c) {
            const Cells::Track& track = cells.tracks[c];
            ASSERT_EQ(track.surface, nullptr);
            ASSERT_EQ(track.rows, 256);
            for (int i = 0; i < Cells::kCells; ++i)
                ASSERT_EQ(track.cells[i].dirty, 63u) << c << ":" << i;
            for (int r = 0; r < 256; ++r) {
                ASSERT_EQ(track.cells[r + 1].channel, c);
                ASSERT_EQ(track.cells[r + 1].rowIndex, r);
                ASSERT_EQ(track.cells[r + 1].row.index, r);
            }
        }
    }
}

TEST_F(CellCacheTest, ATracksCellsMatchTheVerticalGridsLines)
{
    fixturePattern();
    info.selection.active = 0;
    row(0, 9).volume = 80; // not shown
    Qx::_global->errors.add(4u << 24 | 1u << 8 | 2u, 0, "bad instrument");
    auto& g = bind();
    g.background.update(pattern, true);
    g.buildText();
    buildTracks(8);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 64; ++r)
            expectSameLine(c, r);
    ASSERT_EQ(int(info.lineList.size()), 64 * 2) << "the grid's rows, then the cache's";

    // A new note: the cache rebuilds that cell and the bar under it, and agrees again.
    row(0, 20).pitch = 57;
    g.buildText();
    const Cells::Track& track = g.cells.tracks[0];
    buildTracks(1);
    for (int r = 0; r < 64; ++r)
        expectSameLine(0, r);
    EXPECT_EQ(track.cells[22].dirty, 0u);
    EXPECT_EQ(std::string(track.cells[21].text + 1, 3), "A-4");
    EXPECT_EQ(std::string(track.cells[22].text + 1, 3), " | ");
}

TEST_F(CellCacheTest, SurfacesArePreparedDrawnAndCopied)
{
    row(0, 1).pitch = 48;
    auto& g = bind();
    g.background.update(pattern, true);
    Qx::VSTDrawContext screen(nullptr, 900, 420, Theme::palette[0]);
    g.cells.prepare(screen);
    const int H = info.rowPixels();
    for (int c = 0; c < 64; ++c) {
        const bool visible = c <= info.visibleX;
        ASSERT_EQ(g.cells.tracks[c].surface != nullptr, visible) << c;
        if (visible) {
            EXPECT_EQ(g.cells.tracks[c].surface->width(), info.channelWidth(c));
            EXPECT_EQ(g.cells.tracks[c].surface->height(), 256 * H);
        }
    }
    buildTracks(2);
    for (int c = 0; c < 2; ++c)
        g.cells.tracks[c].draw(g.cells.context(c));
    // A blank character of a plain row (the volume's first) shows the row's colour; the note
    // has ink.
    Qx::IDrawContext* surface = g.cells.tracks[0].surface;
    const int W = info.charWidth;
    const Qx::ColourRGB plain = g.background.colours[0][2];
    EXPECT_EQ(pixelColour(surface->getPixel(7 * W + W / 2, 2 * H + H / 2)), plain);
    int ink = 0;
    for (int y = H; y < 2 * H; ++y)
        for (int x = W; x < 4 * W; ++x)
            ink += !(pixelColour(surface->getPixel(x, y)) == g.background.colours[0][1]);
    EXPECT_GT(ink, 4);

    // Scrolled by a character: channel 0 from there, channel 1 whole right after it.
    Qx::VSTDrawContext out(nullptr, 300, 200, Qx::COLOUR_BLACK);
    g.cells.draw(out, Qx::Rect{10, 20, 300, 200}, Qx::Point{W, 0});
    const int y = 20 + 2 * H + H / 2;
    EXPECT_EQ(pixelColour(out.getPixel(10 + 6 * W + W / 2, y)), plain);
    EXPECT_EQ(pixelColour(out.getPixel(10 + info.channelWidth(0) - W + 7 * W + W / 2, y)),
              g.background.colours[1][2]);
    EXPECT_EQ(pixelColour(out.getPixel(5, y)), Qx::COLOUR_BLACK) << "nothing left of the rectangle";
}

} // namespace
