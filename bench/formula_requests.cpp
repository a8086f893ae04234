// One evaluation of a request function from a compiled formula, beside the plain push of the
// same request into its queue.
#include <benchmark/benchmark.h>

#include "base/MIDIMessage.h"
#include "engine/Global.h"
#include "formula/PelornParser.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

namespace {

using namespace Qx::Formula;

// Times formulas that call request functions, and a direct MIDI push for comparison. The song,
// global and parser are built on the first call and reused, while the static context m is pointed
// at them again on each call. The benchmarks share the parser's static queues, so each timed loop
// empties what it fills.
PelornParser& boundParser()
{
    static Qx::Global* global = new Qx::Global;
    Qx::_global = global;
    static Qx::PelornModule* song = [] {
        auto* s = new Qx::PelornModule;
        s->clear(125, 6, 4);
        return s;
    }();
    static PelornParser* parser = new PelornParser;
    PelornParser::m->song = song;
    PelornParser::m->pattern = &song->patterns[0];
    PelornParser::m->cell = Qx::Position{40, 9, 0, 0, 0};
    PelornParser::m->recording = false;
    return *parser;
}

void evaluate(benchmark::State& state, const char* text)
{
    PelornParser& parser = boundParser();
    parser.Prepare(text, false);
    for (auto _ : state) {
        // Clears what the round before left, so nothing piles up over the iterations. All four
        // resets run whichever formula is timed, so their cost is the same in each figure.
        PelornParser::m->stringCount = 0;
        PelornParser::m->commands.reset();
        PelornParser::midi.outQueue->clear();
        PelornParser::messages.count = 0;
        benchmark::DoNotOptimize(parser.Eval());
    }
    state.SetLabel(text);
}

void Midi(benchmark::State& state)
{
    evaluate(state, "midi(144, 60, 100)");
}
BENCHMARK(Midi);

void Send(benchmark::State& state)
{
    evaluate(state, "send(\"x\", 60, 0.5)");
}
BENCHMARK(Send);

void Loop(benchmark::State& state)
{
    evaluate(state, "loop([3:8] to [5:15])");
}
BENCHMARK(Loop);

// The peer: the message pushed straight into the output list.
void MidiPushOnly(benchmark::State& state)
{
    // Called for its effect alone: the global and the parser must exist before the static midi
    // object is used.
    boundParser();
    // Carries the same 144, 60, 100 as the Midi formula.
    const Qx::MIDIMessage message{Qx::MIDIMessage::pack(144, 60, 100), 0, nullptr, -1};
    for (auto _ : state) {
        PelornParser::midi.outQueue->clear();
        PelornParser::midi.output(message);
        benchmark::DoNotOptimize(PelornParser::midi.outQueue->data());
    }
}
BENCHMARK(MidiPushOnly);

} // namespace
