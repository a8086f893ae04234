// Grid commands that hold the song lock for their whole run, against the render thread's
// patience: a block waits at most 10 ms for the lock and plays silence after that. Paste of a
// clipboard of 64 channels by 64 rows into a full 64-row pattern, and a transpose of the whole
// pattern. The "patience%" counter is one command's share of those 10 ms.
#include <benchmark/benchmark.h>

#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"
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
        Qx::PelornPattern& pattern = engine->song.patterns[0];
        pattern.setLength(64);
        for (int c = 0; c < 64; ++c)
            for (int r = 0; r < 64; ++r) {
                Qx::PelornRow& cell = pattern.tracks[c].cells[r];
                cell.pitch = std::int16_t(36 + (c + r) % 48);
                cell.instrument.number = std::uint16_t(1 + c % 8);
                cell.volume = std::uint16_t(r % 65);
            }
        Qx::FontInfo font;
        std::strcpy(font.name, "Quorvalen-Regular");
        font.size = 12;
        grids.editInfo.setFont(font);
        grid()(&pattern, &editor, nullptr, Qx::Rect{0, 0, 1600, 1000});
        grid().updateChannels();
    }
    Qx::PelornPatternUI& grid() { return grids.active(); }
    bool run(Qx::PELORN_COMMAND command)
    {
        Qx::PelornSubrow scratch;
        return grid().dispatcher(command, scratch);
    }

    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    Qx::PelornPatternUI_XY grids;
};

void patience(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["patience%"] = seconds / double(state.iterations()) / 0.010 * 100.0;
}

void BM_PasteWholePatternClipboard(benchmark::State& state)
{
    Grid g;
    g.run(Qx::SelectAll);
    // The internal copy alone: Copy would also write the MIDI file into the user's folder.
    g.grids.editInfo.clipboard.copy(&g.grids.editInfo.selection, false);
    g.grids.editInfo.cursor = Qx::Position{};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(g.run(Qx::Paste));
    patience(state, start);
}
BENCHMARK(BM_PasteWholePatternClipboard)->Unit(benchmark::kMicrosecond);

void BM_TransposeWholePattern(benchmark::State& state)
{
    Grid g;
    g.run(Qx::SelectAll);
    bool up = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.run(up ? Qx::TransposeUp : Qx::TransposeDown));
        up = !up;
    }
    patience(state, start);
}
BENCHMARK(BM_TransposeWholePattern)->Unit(benchmark::kMicrosecond);

} // namespace
