// The pattern grid's full refresh of a 64-channel, 256-row pattern: channel groups and column
// layouts, every cell marked dirty, the row backgrounds, and every cell written again into a
// character grid by the vertical cell writer. The "frame%" counter is the share of a 60 Hz
// frame (16 ms) one call takes.
#include <benchmark/benchmark.h>

#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"
#include "pattern/Cell.h"
#include "pattern/PelornPatternUI.h"

#include <chrono>
#include <cstring>
#include <memory>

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

void BM_UpdateChannels(benchmark::State& state)
{
    Grid g;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        g.grids.active().updateChannels();
    frameShare(state, start);
}
BENCHMARK(BM_UpdateChannels)->Unit(benchmark::kMicrosecond);

} // namespace
