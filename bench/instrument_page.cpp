// The instrument editor page. The write-back of an edit: the prepared copy of an instrument with a
// full key map, velocity regions and four envelopes of 32 nodes exchanged with the song's record
// under the song lock, beside a plain copy of the same instrument (what assigning it under the
// lock would hold the lock for). And a full drawing of the page on an envelope tab (Volume), each frame
// made from scratch; the "frame%" counter is one drawing's share of a 16 ms frame.
#include <benchmark/benchmark.h>

#include "bench/EditorBench.h"

#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "panels/PelornInstrumentListUI.h"
#include "panels/PelornSampleListUI.h"
#include "ui/VSTDrawContext.h"

#include <memory>

namespace {

void fill(Qx::PelornInstrument& in)
{
    in.setName("Benchmark Grand");
    for (int key = 0; key < Qx::PelornKeyMap::kKeys; ++key) {
        in.keyMap.setKey(key, key, 1 + key % 8);
        in.keyMap.regions[key][0] = {0, 31, int16_t(1 + key % 8)};
        in.keyMap.regions[key][1] = {32, 64, int16_t(9 + key % 8)};
    }
    for (auto& e : in.envelopes)
        for (int i = 0; i < Qx::PelornEnvelope::kNodes; ++i)
            e.insertNode(unsigned(i * 25), (i * 37) % 65, (i * 11) % 65);
}

struct Page : QxBench::EditorBench
{
    Page() : EditorBench("instrument-page")
    {
        for (int n = 1; n <= 5; ++n)
            fill(engine->song.instruments[n - 1]);
        panel = std::make_unique<Qx::PelornInstrumentListUI>(Qx::Rect{0, 0, 1024, 700}, 0, editor.get());
        panel->setSize(Qx::Rect{0, 0, 1024, 700});
        panel->setVisible(true);
        panel->fileBox->waitForListing();
        panel->sampleEditor->fileBox->waitForListing();
        target.create(1024, 700, Qx::COLOUR_BLACK);
    }
    ~Page() { panel.reset(); }

    std::unique_ptr<Qx::PelornInstrumentListUI> panel;
    Qx::VSTDrawContext target;
};

Page& page()
{
    static Page* p = new Page; // an engine and an editor take long to make
    return *p;
}

void BM_InstrumentWriteBackUnderLock(benchmark::State& state)
{
    Qx::PelornModule& song = page().engine->song;
    Qx::PelornInstrument& target = song.instruments[0];
    Qx::PelornInstrument prepared(target);
    prepared.globalVolume = 12;
    for (auto _ : state) {
        // Each round swaps the two records back: the work per round is the same.
        benchmark::DoNotOptimize(Qx::commitInstrument(song, target, prepared, 1000));
    }
}
BENCHMARK(BM_InstrumentWriteBackUnderLock)->Unit(benchmark::kMicrosecond);

void BM_InstrumentPlainCopy(benchmark::State& state)
{
    Qx::PelornModule& song = page().engine->song;
    const Qx::PelornInstrument& source = song.instruments[1];
    Qx::PelornInstrument target;
    for (auto _ : state) {
        target = source;
        benchmark::DoNotOptimize(target.keyMap);
    }
}
BENCHMARK(BM_InstrumentPlainCopy)->Unit(benchmark::kMicrosecond);

void BM_InstrumentPageEnvelopeTabFrame(benchmark::State& state)
{
    Page& p = page();
    p.panel->setCurrentTab(1);
    for (auto _ : state) {
        p.panel->flush();
        p.panel->setDirty(true);
        p.panel->draw(&p.target);
    }
    state.counters["frame%"] = benchmark::Counter(
        double(state.iterations()) * 0.00016,
        benchmark::Counter::Flags(benchmark::Counter::kIsRate | benchmark::Counter::kInvert));
}
BENCHMARK(BM_InstrumentPageEnvelopeTabFrame)->Unit(benchmark::kMillisecond);

} // namespace
