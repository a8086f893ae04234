// The pattern grid's full refresh of a 64-channel, 256-row pattern: channel groups and column
// layouts, every cell marked dirty, the row backgrounds, and every cell written again into a
// character grid, by the vertical cell writer and, in the other layout, by the horizontal one.
// Then the vertical grid's drawing per frame through the cairo kit: a full redraw of a grid
// showing all 64 channels (every character built and drawn again), and the redraw after one
// cell changed (only that cell's characters); the same two for the horizontal grid showing all
// 64 channels' bands. The "frame%" counter is the share of a 60 Hz
// frame (16 ms) one call takes.
#include <benchmark/benchmark.h>

#include "bench/DrawnCharacters.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"
#include "pattern/Cell.h"
#include "pattern/PelornPatternUI.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Fonts.h"
#include "ui/VSTDrawContext.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Grid
{
    Grid()
    {
        editor.engine = engine.get();
        pattern.setLength(256);
        for (int c = 0; c < 64; ++c) {
            for (int r = 0; r < 256; r += 2) {
                Qx::PelornRow& cell = pattern.tracks[c].cells[r];
                cell.pitch = std::int16_t(36 + (c + r) % 48);
                cell.instrument.number = std::uint16_t(1 + c % 8);
                cell.volume = std::uint16_t(r % 65);
            }
        }
        // A few polyphony groups, so that the column layouts differ.
        for (int c = 0; c < 64; c += 8)
            engine->song.channels[c].polyphony = 3;
        Qx::FontInfo font;
        std::strcpy(font.name, "Quorvalen-Regular");
        font.size = 12;
        grids.editInfo.setFont(font);
        grids.active()(&pattern, &editor, nullptr, Qx::Rect{0, 0, 1600, 1000});
        grids.active().buildText();
    }

    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    Qx::PelornPatternUI_XY grids;
    Qx::PelornPattern pattern;
};

// Per cent of a 16 ms frame that one call took, by the wall clock over the timed loop.
void frameShare(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        state.counters["frame%"] = 100.0 * seconds / double(state.iterations()) / 0.016;
}

void BM_FullRefresh(benchmark::State& state)
{
    Grid g;
    Qx::PelornPatternUI& grid = g.grids.active();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        grid.updateChannels();
        grid.markAll(Qx::PelornPatternUI::kAllBits);
        benchmark::DoNotOptimize(grid.background.update(g.pattern, true));
        // The whole pattern, one text line per row, channels side by side.
        Qx::Text& text = *grid.text;
        Qx::Cell_Y writer(&g.grids.editInfo, &g.engine->song, &g.pattern);
        for (int r = 0; r < 256; ++r) {
            Qx::Text::ColumnIterator it(text, 0, r % text.rows);
            for (int c = 0, x = 0; c < 64; ++c) {
                const Qx::CColumnSet& set = g.grids.editInfo.columns[c];
                if (x + set.cellWidth > text.columns) break;
                const Qx::PelornTrack* track = g.pattern.tracks.get(c);
                const Qx::PelornRow* row = track ? track->cell(r) : nullptr;
                Qx::Characters at = it;
                writer.build(at, it, row ? *row : Qx::kEmptyRow, g.engine->song.channels[c], set,
                             int(grid.dirty[c][r]), nullptr);
                grid.dirty[c][r] = 0;
                it.skip(set.cellWidth);
                x += set.cellWidth;
            }
        }
        benchmark::DoNotOptimize(text.chars);
    }
    frameShare(state, start);
}
BENCHMARK(BM_FullRefresh)->Unit(benchmark::kMicrosecond);

// The same refresh in the horizontal layout: every row's slot on every line of each channel's
// band, written by the horizontal cell writer into the horizontal layout's character grid.
void BM_FullRefresh_X(benchmark::State& state)
{
    Grid g;
    g.grids.setLayout(1);
    Qx::PelornPatternUI& grid = g.grids.active();
    grid(&g.pattern, &g.editor, nullptr, Qx::Rect{0, 0, 1600, 1000});
    Qx::Text text(Qx::Text::kColumns_X, Qx::Text::kRows_X);
    Qx::Channel* channels = g.engine->song.channels;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        grid.updateChannels();
        grid.markAll(Qx::PelornPatternUI::kAllBits);
        benchmark::DoNotOptimize(grid.background.update(g.pattern, true));
        Qx::Cell_X writer(&g.grids.editInfo, &g.engine->song, &g.pattern);
        for (int c = 0, line = 0; c < 64; ++c) {
            const Qx::CColumnSet& set = g.grids.editInfo.columns[c];
            if (line + set.cellLines > text.rows) break;
            const int master = channels[c].master;
            const Qx::PelornTrack* own = g.pattern.tracks.get(c);
            const Qx::PelornTrack* lead = g.pattern.tracks.get(master);
            for (int r = 0; r < 256; ++r) {
                const Qx::PelornRow* row = own ? own->cell(r) : nullptr;
                const Qx::PelornRow* leadRow = lead ? lead->cell(r) : nullptr;
                writer.groupFields = master == c ? nullptr : leadRow ? leadRow : &Qx::kEmptyRow;
                Qx::Text::RowIterator it(text, 4 * r, line);
                Qx::Characters at = it;
                writer.setBackground(it, grid.background.colours[c][r], channels[master], set);
                writer.build(at, it, row ? *row : Qx::kEmptyRow, channels[c], set, int(grid.dirty[c][r]),
                             nullptr);
                grid.dirty[c][r] = 0;
            }
            line += set.cellLines;
        }
        benchmark::DoNotOptimize(text.chars);
    }
    frameShare(state, start);
}
BENCHMARK(BM_FullRefresh_X)->Unit(benchmark::kMicrosecond);

void BM_UpdateChannels(benchmark::State& state)
{
    Grid g;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        g.grids.active().updateChannels();
    frameShare(state, start);
}
BENCHMARK(BM_UpdateChannels)->Unit(benchmark::kMicrosecond);

// The grid of the fixture shown whole: all 64 channels side by side, drawn onto a screen.
struct Screen : Grid
{
    static constexpr int kWidth = 64 * 14 * 9 + 200;
    static constexpr int kHeight = 600;

    Screen()
    {
        const std::string resources = Platform::Foundation::bundleResourceFolder();
        std::string error;
        if (!resources.empty())
            Platform::Graphics::registerFontFile(resources + "/Fonts/Quorvalen.ttf", error);
        grid()(&pattern, &editor, nullptr, Qx::Rect{0, 0, kWidth, kHeight});
        grid().updateChannels();
        frame();
    }
    Qx::PelornPatternUI_Y& grid() { return *grids.vertical; }
    void frame()
    {
        grid().buildText();
        grid().draw(screen, Qx::Rect{0, 0, kWidth, kHeight});
    }

    Qx::VSTDrawContext screen{nullptr, kWidth, kHeight, Qx::ColourRGB(0x000000FFu)};
};

// The horizontal grid of the fixture with every channel's band in view.
struct ScreenX : Grid
{
    static constexpr int kWidth = 1600;

    ScreenX()
    {
        const std::string resources = Platform::Foundation::bundleResourceFolder();
        std::string error;
        if (!resources.empty())
            Platform::Graphics::registerFontFile(resources + "/Fonts/Quorvalen.ttf", error);
        grids.setLayout(1);
        grid()(&pattern, &editor, nullptr, Qx::Rect{0, 0, kWidth, 100});
        grid().updateChannels();
        height = grid().bandLine(64) * grids.editInfo.rowPixels() + 1;
        grid().setSize(Qx::Rect{0, 0, kWidth, height}, false);
        screen = std::make_unique<Qx::VSTDrawContext>(nullptr, kWidth, height, Qx::ColourRGB(0x000000FFu));
        frame();
    }
    Qx::PelornPatternUI_X& grid() { return *grids.horizontal; }
    void frame()
    {
        grid().buildText();
        grid().draw(*screen, Qx::Rect{0, 0, kWidth, height});
    }

    int height = 0;
    std::unique_ptr<Qx::VSTDrawContext> screen;
};

// A full redraw: every cell marked and the drawn copy forgotten.
template <class S> void fullRedraw(benchmark::State& state)
{
    S s;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.grid().markAll(Qx::PelornPatternUI::kAllBits);
        s.grid().drawnText->clear();
        s.frame();
    }
    frameShare(state, start);
    s.grid().markAll(Qx::PelornPatternUI::kAllBits);
    s.grid().drawnText->clear();
    const QxBench::DrawnCharacters before(*s.grid().drawnText);
    s.frame();
    state.counters["characters"] = double(before.since(*s.grid().drawnText));
}

// A redraw after one cell's volume changed.
template <class S> void oneCellChange(benchmark::State& state)
{
    S s;
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.pattern.tracks[21].cells[9].volume = std::uint16_t(n++ % 64);
        s.frame();
    }
    frameShare(state, start);
    s.pattern.tracks[21].cells[9].volume = std::uint16_t(n++ % 64);
    const QxBench::DrawnCharacters before(*s.grid().drawnText);
    s.frame();
    state.counters["characters"] = double(before.since(*s.grid().drawnText));
}

void BM_FullRedraw64Channels(benchmark::State& state)
{
    fullRedraw<Screen>(state);
}
BENCHMARK(BM_FullRedraw64Channels)->Unit(benchmark::kMillisecond);

void BM_RedrawAfterOneCellChange(benchmark::State& state)
{
    oneCellChange<Screen>(state);
}
BENCHMARK(BM_RedrawAfterOneCellChange)->Unit(benchmark::kMillisecond);

void BM_FullRedraw64Channels_X(benchmark::State& state)
{
    fullRedraw<ScreenX>(state);
}
BENCHMARK(BM_FullRedraw64Channels_X)->Unit(benchmark::kMillisecond);

void BM_RedrawAfterOneCellChange_X(benchmark::State& state)
{
    oneCellChange<ScreenX>(state);
}
BENCHMARK(BM_RedrawAfterOneCellChange_X)->Unit(benchmark::kMillisecond);

} // namespace
