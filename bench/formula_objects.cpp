// Formulas that reach the sound engines, per evaluation of a compiled formula, beside the same
// write or read done directly in C++: a synthesiser parameter write and a guitar parameter read.
#include "bench/EngineBench.h"
#include "formula/PelornParser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Qx::Formula::PelornParser;

// Compares compiled formulas that touch the sound engine with the same access written in C++. One
// static parser is bound to the shared bench engine through the static context m; evaluate then
// prepares the text once and times Eval alone. The native peers reach into the same engine object
// directly.
PelornParser& boundParser()
{
    Qx::Pelorn& e = QxBench::engine();
    static PelornParser* parser = new PelornParser;
    Qx::_global->attachSound(&e);
    PelornParser::m->song = &e.song;
    PelornParser::m->pattern = &e.song.patterns[0];
    PelornParser::m->cell = Qx::Position{0, 9, 0, 0, 0};
    PelornParser::m->recording = false;
    // Program 5 on the first channel matches patches[5], which SynthGainNative writes.
    e.midi.synth.synth.chanState[0].program = 5;
    return *parser;
}

void evaluate(benchmark::State& state, const char* text)
{
    PelornParser& parser = boundParser();
    parser.Prepare(text, false);
    // Variables are indexed by letter, so x is entry 23.
    PelornParser::m->variables['x' - 'a'] = 100;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.Eval());
}

void SynthGainFormula(benchmark::State& state)
{
    evaluate(state, "synth.osc1.gain = x");
}
BENCHMARK(SynthGainFormula);

void SynthGainNative(benchmark::State& state)
{
    Qx::Pelorn& e = QxBench::engine();
    float* gain = &e.midi.synth.synth.patches[5].params[7];
    double x = 100;
    for (auto _ : state) {
        // Hides the value from the optimiser, so the test against 127 stays in the loop; 100
        // passes it unchanged.
        benchmark::DoNotOptimize(x);
        *gain = float(x == 127 ? 0 : x);
        // Forces the store to memory in every round, which could otherwise be merged into one.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SynthGainNative);

void GuitarReadFormula(benchmark::State& state)
{
    evaluate(state, "guitar2.pluck.position + 0");
}
BENCHMARK(GuitarReadFormula);

void GuitarReadNative(benchmark::State& state)
{
    Qx::Pelorn& e = QxBench::engine();
    const float* values = e.midi.guitars[1].preset.values;
    for (auto _ : state) {
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(double(values[8]) + 0);
    }
}
BENCHMARK(GuitarReadNative);

} // namespace
