// The playback displays against a 60 Hz frame (16 ms; the "frame%" counter is one drawing's share
// of it). The information page over 64 sounding channels: a frame after each rendered block (its
// meters and sliders move, the other fields stay), beside the same frame drawn whole after the
// page forgot what it drew. The debug composition over the pattern editor: on its one kept
// surface, beside a surface made for every call.
#include <benchmark/benchmark.h>

#include "base/RenderThread.h"
#include "bench/EditorBench.h"
#include "engine/Pelorn.h"
#include "panels/PelornInfoPageUI.h"
#include "pattern/DebugOverlays.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/VSTDrawContext.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

struct Displays : QxBench::EditorBench
{
    Displays() : EditorBench("playback-displays")
    {
        Qx::PelornModule& song = engine->song;
        Qx::PelornSample& s = song.instruments.samples()[0];
        s.data.create(1, 16, 44100, 10 * 44100);
        for (int i = 0; i < 10 * 44100; ++i)
            s.data.data.data[0][i] = float(0.3 * std::sin(i * 0.05));
        s.data.rebuildPreview();
        s.setName("tone");
        // Looped, so that every channel sounds however long the benchmark renders.
        s.loop.type = Qx::Loop::Forward;
        s.loop.begin = 0;
        s.loop.end = 10 * 44100;
        for (int n = 0; n < 4; ++n) {
            Qx::PelornInstrument& in = song.instruments[n];
            in.setName(n % 2 ? "Pad" : "Lead");
            in.keyMap.reset(1);
        }
        Qx::PelornPattern& p = song.patterns[0];
        p.setLength(64);
        for (int c = 0; c < 64; ++c) {
            Qx::PelornSubrow& cell = p.tracks[c].cells[0];
            cell.pitch = int16_t(36 + c % 48);
            cell.instrument.number = int16_t(1 + c % 4);
            cell.volume = uint16_t(16 + c % 48);
        }
        song.order.reset();
        song.order.entries[0].layer[0] = 0;
        song.order.updateLength();
        engine->setSampleRate(44100);
        if (!engine->playSong(0, 0)) std::abort();
        render(4);
        page = std::make_unique<Qx::PelornInfoPageUI>(Qx::Rect{0, 0, 700, 420}, 0, editor.get());
        page->setVisible(true);
        target.create(1280, 800, Qx::COLOUR_BLACK);
        page->draw(&target);
        for (int c = 0; c < 48; ++c)
            if (page->shownActivity[c] == 0) std::abort(); // every row must sound
    }
    void render(int blocks)
    {
        Qx::RenderThread::Scope rendering;
        for (int i = 0; i < blocks; ++i)
            engine->prepare(512);
    }

    std::unique_ptr<Qx::PelornInfoPageUI> page;
    Qx::VSTDrawContext target;
};

Displays& displays()
{
    static Displays* d = new Displays; // an engine and an editor take long to make
    return *d;
}

void frameShare(benchmark::State& state, double seconds)
{
    if (state.iterations() > 0)
        state.counters["frame%"] = 100.0 * seconds / double(state.iterations()) / 0.016;
}

template <class Before> void infoPageFrames(benchmark::State& state, Before before)
{
    Displays& d = displays();
    double drawing = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        d.render(1);
        before(*d.page);
        state.ResumeTiming();
        const auto start = Clock::now();
        d.page->draw(&d.target);
        drawing += std::chrono::duration<double>(Clock::now() - start).count();
    }
    frameShare(state, drawing);
    int sounding = 0;
    for (int c = 0; c < 48; ++c)
        sounding += d.page->shownActivity[c] != 0;
    state.counters["rows"] = sounding;
}

void BM_InfoPageFrame(benchmark::State& state)
{
    infoPageFrames(state, [](Qx::PelornInfoPageUI&) {});
}
BENCHMARK(BM_InfoPageFrame)->Unit(benchmark::kMicrosecond);

// The peer: every field of every row drawn again, as a page without its per-field record would.
void BM_InfoPageFrameRedrawnWhole(benchmark::State& state)
{
    infoPageFrames(state, [](Qx::PelornInfoPageUI& page) { page.reset(-1); });
}
BENCHMARK(BM_InfoPageFrameRedrawnWhole)->Unit(benchmark::kMicrosecond);

Qx::PelornPatternEditorUI& patternPage()
{
    auto* page = dynamic_cast<Qx::PelornPatternEditorUI*>(displays().editor->patternEditor);
    if (!page) std::abort();
    return *page;
}

void BM_DrawDebug(benchmark::State& state)
{
    Qx::PelornPatternEditorUI& page = patternPage();
    Qx::VSTDrawContext& target = displays().target;
    const auto start = Clock::now();
    for (auto _ : state)
        page.drawDebug(&target, Qx::Rect{0, 0, 1280, 700});
    frameShare(state, std::chrono::duration<double>(Clock::now() - start).count());
}
BENCHMARK(BM_DrawDebug)->Unit(benchmark::kMicrosecond);

// The peer: the same three overlays on a surface made for the call.
void BM_DrawDebugFreshSurface(benchmark::State& state)
{
    Displays& d = displays();
    const auto start = Clock::now();
    for (auto _ : state) {
        Qx::VSTDrawContext surface;
        surface.create(1000, 2000, Qx::COLOUR_TRANSPARENT);
        surface.setFillColour(Qx::COLOUR_BLACK);
        surface.fillRect(Qx::Rect{0, 0, 1000, 2000});
        surface.setFont("Quorvalen", 16, 0);
        Qx::drawDebugLayers(&surface, Qx::Rect{850, 16, 1000, 2000}, d.engine->playbacks);
        Qx::drawDebugTimeMap(&surface, Qx::Rect{16, 16, 1000, 2000}, *d.engine);
        Qx::drawDebugSynth(&surface, Qx::Rect{16, 1472, 984, 1984});
        surface.copyFrom(&d.target, Qx::Rect{280, 100, 1560, 800}, Qx::Point{0, 0});
    }
    frameShare(state, std::chrono::duration<double>(Clock::now() - start).count());
}
BENCHMARK(BM_DrawDebugFreshSurface)->Unit(benchmark::kMicrosecond);

} // namespace
