// The instrument editor's tab pages: one frame of the envelope panel over a 32-node envelope, and
// one full draw of the MIDI page with its ten effect slots (each draw made from scratch: the
// controls' cached faces are flushed first). The "frame%" counter is one drawing's share of a
// 16 ms frame.
#include <benchmark/benchmark.h>

#include "instruments/PelornEnvelope.h"
#include "instruments/PelornInstrument.h"
#include "panels/PelornEnvelopeGraph.h"
#include "panels/PelornInstrumentListUI.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Fonts.h"
#include "ui/VSTDrawContext.h"

#include <string>

namespace {

void useProductFont()
{
    static const bool registered = [] {
        std::string error;
        return Platform::Graphics::registerFontFile(
            Platform::Foundation::bundleResourceFolder() + "/Fonts/Quorvalen.ttf", error);
    }();
    (void)registered;
}

// One drawing's time over 16 ms, in percent: the elapsed time over iterations × 0.16 ms.
void frameShare(benchmark::State& state)
{
    state.counters["frame%"] = benchmark::Counter(
        double(state.iterations()) * 0.00016,
        benchmark::Counter::Flags(benchmark::Counter::kIsRate | benchmark::Counter::kInvert));
}

void BM_EnvelopePanelFrame(benchmark::State& state)
{
    useProductFont();
    Qx::PelornEnvelope envelope;
    for (int i = 0; i < Qx::PelornEnvelope::kNodes; i++)
        envelope.insertNode(unsigned(i * 20), (i * 37) % 65, (i * 11) % 65);
    Qx::PelornEnvelopeGraph2 graph;
    graph.setSize(Qx::Rect{9, 14, 609, 214});
    graph.zoom[3] = 700;
    graph.selected = 12;
    Qx::VSTDrawContext target;
    target.create(640, 360, Qx::COLOUR_BLACK);
    for (auto _ : state)
        graph.draw(&target, &envelope, 3, true);
    frameShare(state);
}
BENCHMARK(BM_EnvelopePanelFrame)->Unit(benchmark::kMicrosecond);

void BM_MIDIPageFullDraw(benchmark::State& state)
{
    useProductFont();
    Qx::PelornInstrumentListUI::GeneralMIDITab page;
    page.create({0, 0}, nullptr);
    page.resize({0, 0}, {420, 360});
    Qx::PelornInstrument instrument;
    instrument.midiProgram = 12;
    for (int i = 0; i < 10; i++)
        instrument.midiEffects[i] = 2 + i;
    Qx::VSTDrawContext target;
    target.create(420, 360, Qx::COLOUR_BLACK);
    for (auto _ : state) {
        page.flush();
        page.setDirty(true);
        page.draw(&target, instrument, 6);
    }
    frameShare(state);
}
BENCHMARK(BM_MIDIPageFullDraw)->Unit(benchmark::kMicrosecond);

} // namespace
