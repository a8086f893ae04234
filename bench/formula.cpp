// Time per evaluation of an unchanged cell formula, the render thread's formula cost.
#include <benchmark/benchmark.h>

#include "engine/Global.h"
#include "formula/PelornParser.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

namespace {

// Times one formula that writes into a pitch column, first handed to Process as text, then stored
// in its cell and run through ApplyFormula. Both benchmarks build a song whose first track holds a
// pitch of 48 and aim at a cell of the second track. The parser's context m is static, so it is
// shared between parsers and its counters are set back in every round.
void CellFormula(benchmark::State& state)
{
    // The library may call a benchmark function several times while it settles the iteration
    // count; the statics are built once and never deleted, so _global stays valid after the
    // return.
    static Qx::Global* global = new Qx::Global;
    Qx::_global = global;
    static Qx::PelornModule* song = new Qx::PelornModule;
    song->clear(125, 6, 4);
    Qx::Formula::PelornParser parser;
    auto* m = Qx::Formula::PelornParser::m;
    m->song = song;
    m->pattern = &song->patterns[0];
    m->cell = Qx::Position{1, 1, 0, 3, 0};
    song->patterns[0].tracks[0].cells[0].pitch = 48;
    Qx::PelornSubrow& target = song->patterns[0].tracks[1].cells[3];
    for (auto _ : state) {
        m->dependencyCount = 0;
        parser.Process(target, "[1:0].pitch + 12", 1);
        benchmark::DoNotOptimize(target.pitch);
    }
    state.SetLabel("\"[1:0].pitch + 12\" into a pitch column");
}
BENCHMARK(CellFormula);

// The same formula as the scheduler runs it: bound to its cell, song lock, code and column pass.
void BoundCellFormula(benchmark::State& state)
{
    static Qx::Global* global = new Qx::Global;
    Qx::_global = global;
    static Qx::PelornModule* song = new Qx::PelornModule;
    song->clear(125, 6, 4);
    Qx::Formula::PelornParser parser;
    Qx::PelornPattern* pattern = &song->patterns[0];
    pattern->tracks[0].cells[0].pitch = 48;
    Qx::PelornSubrow& target = pattern->tracks[1].cells[3];
    target.formula.insert(1, "[1:0].pitch + 12");
    target.formula.update();
    const Qx::Position at{1, 0, 0, 3, 0};
    for (auto _ : state) {
        Qx::Formula::PelornParser::m->dependencyCount = 0;
        // Both counters go back to zero so that each round starts from the same state.
        global->activityCount = 0;
        parser.ApplyFormula(target, song, pattern, at, true);
        benchmark::DoNotOptimize(target.pitch);
    }
}
BENCHMARK(BoundCellFormula);

} // namespace
