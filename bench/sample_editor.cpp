// The sample editor: writing an edited 60 s stereo 44.1 kHz sample back into the song, swapped in
// under the song lock, beside the plain copy under the lock that a deep assignment makes (the
// "lock_ms" counter is the time the lock is held); and drawing the page 100 times over an
// unchanged zoom-10000 view of that sample (the "frame%" counter is one drawing's share of a
// 16 ms frame).
#include <benchmark/benchmark.h>

#include "bench/EditorBench.h"

#include "base/IPlugin.h"
#include "base/Theme.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "panels/PelornCodePanels.h"
#include "panels/PelornSampleListUI.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/foundation/Foundation.h"
#include "ui/EditorView.h"
#include "ui/VSTDrawContext.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 60 * 44100;

void fill(Qx::PelornSample& s)
{
    s.data.create(2, 16, 44100, kFrames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            s.data.data.data[c][i] = float(8000.0 * std::sin(i * 0.01 + c));
    s.data.rebuildPreview();
    s.setName("bench");
}

struct Page : QxBench::EditorBench
{
    Page() : EditorBench("sample-editor")
    {
        fill(engine->song.instruments.samples()[0]);
        Qx::PelornSample& s = engine->song.instruments.samples()[0];
        s.loop.type = Qx::Loop::Forward;
        s.loop.begin = kFrames / 4;
        s.loop.end = kFrames / 2;
        panel = std::make_unique<Qx::PelornSampleListUI>(Qx::Rect{0, 0, 700, 480}, 0, editor.get());
        panel->setVisible(true);
        panel->setFocus(4); // the loop-begin box, its cursor on the first digit: zoom 10000
    }
    ~Page() { panel.reset(); }

    std::unique_ptr<Qx::PelornSampleListUI> panel;
};

Page& page()
{
    static Page* p = new Page; // an engine and an editor take long to make
    return *p;
}

// Times one write-back of an edited copy of the long sample; "lock_ms" counts its time. Freeing
// what it replaced is left out: that runs after the lock is released.
template <class WriteBack> void writeBack(benchmark::State& state, WriteBack write)
{
    Qx::PelornModule& song = page().engine->song;
    Qx::PelornSample prepared, replaced;
    double held = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        replaced.reset();
        prepared = song.instruments.samples()[0];
        prepared.globalVolume = 32;
        state.ResumeTiming();
        const auto start = Clock::now();
        write(song, prepared, replaced);
        held += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    state.counters["lock_ms"] = held / double(state.iterations());
}

void BM_WriteBackSwappedIn(benchmark::State& state)
{
    writeBack(state, [](Qx::PelornModule& song, Qx::PelornSample& prepared, Qx::PelornSample& replaced) {
        Qx::commitSample(song, 0, std::move(prepared), 1000, replaced);
    });
}
// A fixed count: the untimed deep copy before each write-back would stretch an adaptive run.
BENCHMARK(BM_WriteBackSwappedIn)->Unit(benchmark::kMicrosecond)->Iterations(50);

// The peer: the same record assigned by a deep copy while the lock is held.
void BM_WriteBackCopiedUnderLock(benchmark::State& state)
{
    writeBack(state, [](Qx::PelornModule& song, Qx::PelornSample& prepared, Qx::PelornSample&) {
        if (!song.lock(1000)) return;
        song.instruments.samples()[0] = prepared;
        song.unlock();
    });
}
BENCHMARK(BM_WriteBackCopiedUnderLock)->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_DrawUnchangedZoomedView(benchmark::State& state)
{
    Page& p = page();
    Qx::VSTDrawContext target;
    target.create(700, 480, Qx::COLOUR_BLACK);
    for (auto _ : state)
        for (int i = 0; i < 100; ++i)
            p.panel->draw(&target);
    // One drawing's time over 16 ms, in percent: the elapsed time over iterations × 100 × 0.16 ms.
    state.counters["frame%"] = benchmark::Counter(
        double(state.iterations()) * 0.016,
        benchmark::Counter::Flags(benchmark::Counter::kIsRate | benchmark::Counter::kInvert));
}
BENCHMARK(BM_DrawUnchangedZoomedView)->Unit(benchmark::kMillisecond);

} // namespace
