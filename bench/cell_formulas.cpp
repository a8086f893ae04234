// One row of 64 cells evaluated the way the engine plays it, beside the same work in C++.
// "Compiled": every cell holds the same text, so the cell parser keeps its compiled form;
// "not compiled": each cell holds its own text, so every cell compiles again.
#include "bench/EngineBench.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kChannels = 64;

Qx::PelornPlayback& rowOfFormulas(bool sameText)
{
    Qx::Pelorn& e = QxBench::engine();
    Qx::PelornPattern& pattern = e.song.patterns[sameText ? 1 : 2];
    for (int c = 0; c < kChannels; ++c) {
        Qx::PelornRow& cell = pattern.tracks[c].cells[0];
        cell.pitch = int16_t(c);
        const std::string text = sameText ? "[1:1].pitch + 1" : "[1:1].pitch + " + std::to_string(c + 1);
        cell.formula.insert(Qx::Formula::COLUMN_VOLUME, text.c_str());
        cell.formula.update();
        pattern.tracks[c].cells[1].pitch = 40;
    }
    Qx::PelornPlayback& p = *e.playbacks.contexts[0];
    p.pattern = &pattern;
    p.row = 0;
    return p;
}

void evaluateRow(benchmark::State& state, bool sameText)
{
    Qx::Pelorn& e = QxBench::engine();
    Qx::PelornPlayback& p = rowOfFormulas(sameText);
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            benchmark::DoNotOptimize(e.applyFormula(&p, c, 0));
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}

void RowOf64CellFormulasCompiled(benchmark::State& state)
{
    evaluateRow(state, true);
}
BENCHMARK(RowOf64CellFormulasCompiled);

void RowOf64CellFormulasNotCompiled(benchmark::State& state)
{
    evaluateRow(state, false);
}
BENCHMARK(RowOf64CellFormulasNotCompiled);

// The peer: the same reads and writes of the cells in C++.
void RowOf64CellsNative(benchmark::State& state)
{
    Qx::PelornPlayback& p = rowOfFormulas(true);
    Qx::PelornPattern& pattern = *p.pattern;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            Qx::PelornRow& cell = pattern.tracks[c].cells[p.row];
            cell.volume = uint16_t(pattern.tracks[1].cells[1].pitch + 1);
            benchmark::DoNotOptimize(cell.volume);
        }
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(RowOf64CellsNative);

} // namespace
