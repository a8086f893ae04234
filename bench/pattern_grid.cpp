// The pattern grid's full refresh of a 64-channel, 256-row pattern: channel groups and column
// layouts, every cell marked dirty, the row backgrounds and the character grid rebuilt. The
// "frame" counter is the share of a 60 Hz frame (16 ms) one call takes.
#include <benchmark/benchmark.h>

#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"
#include "pattern/PelornPatternUI.h"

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

void frameShare(benchmark::State& state)
{
    state.counters["frame"] = benchmark::Counter(0.016, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_FullRefresh(benchmark::State& state)
{
    Grid g;
    Qx::PelornPatternUI& grid = g.grids.active();
    for (auto _ : state) {
        grid.updateChannels();
        grid.markAll(Qx::PelornPatternUI::kAllBits);
        benchmark::DoNotOptimize(grid.background.update(g.pattern, true));
        grid.text->clear();
        benchmark::DoNotOptimize(grid.isDirty());
    }
    frameShare(state);
}
BENCHMARK(BM_FullRefresh)->Unit(benchmark::kMicrosecond);

void BM_UpdateChannels(benchmark::State& state)
{
    Grid g;
    for (auto _ : state)
        g.grids.active().updateChannels();
    frameShare(state);
}
BENCHMARK(BM_UpdateChannels)->Unit(benchmark::kMicrosecond);

} // namespace
