// One row of 64 formula cells as the row scheduler plays it (the formula context made ready,
// every cell's formulas, the playback-command step, the voices' row and the dependency records),
// beside the same row without formulas and the same arithmetic in C++.
#include "bench/EngineBench.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kChannels = 64;
constexpr int kPattern = 5;

Qx::PelornPlayback& rowOfCells(bool formulas)
{
    Qx::Pelorn& e = QxBench::engine();
    Qx::PelornPattern& pattern = e.song.patterns[kPattern];
    pattern.clear(16);
    for (int c = 0; c < kChannels; ++c) {
        Qx::PelornRow& cell = pattern.tracks[c].cells[0];
        cell.volume = 10;
        if (formulas) {
            cell.formula.insert(Qx::Formula::COLUMN_VOLUME, "[1:1].pitch + 1");
            cell.formula.update();
        }
        pattern.tracks[c].cells[1].pitch = 40;
    }
    Qx::PelornPlayback& p = *e.playbacks.contexts[0];
    p.pattern = &pattern;
    p.state = Qx::PelornPlaybackInfo::Playing;
    p.range = Qx::Range{0, 0, kChannels - 1, 255, kPattern, 0, 0, 0};
    p.slot = p.row = 0;
    p.jumpRow = p.jumpPattern = -1;
    e.playMode = 5;
    return p;
}

void playRow(benchmark::State& state, bool formulas)
{
    Qx::Pelorn& e = QxBench::engine();
    Qx::PelornPlayback& p = rowOfCells(formulas);
    for (auto _ : state) {
        e.stage = Qx::kStageRowStart;
        p.slot = p.row = 0;
        benchmark::DoNotOptimize(e.prepareMusic(&p, nullptr, 0));
        e.dependencyCount = 0;
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}

void RowOf64FormulaCells(benchmark::State& state)
{
    playRow(state, true);
}
BENCHMARK(RowOf64FormulaCells);

void RowOf64PlainCells(benchmark::State& state)
{
    playRow(state, false);
}
BENCHMARK(RowOf64PlainCells);

// The peer: the reads and writes of the formulas in C++.
void RowOf64CellsNative(benchmark::State& state)
{
    Qx::PelornPattern& pattern = *rowOfCells(true).pattern;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            Qx::PelornRow& cell = pattern.tracks[c].cells[0];
            cell.volume = uint16_t(pattern.tracks[0].cells[1].pitch + 1);
            benchmark::DoNotOptimize(cell.volume);
        }
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(RowOf64CellsNative);

} // namespace
