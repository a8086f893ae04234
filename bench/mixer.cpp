// The mixer's painting over a 1280 × 800 frame: all 64 channel strips drawn with their cached
// surfaces warm, and drawn again right after a layout flip rebuilt all 64 strips (every surface
// painted anew). The "frame%" counter is the share of a 60 Hz frame (16 ms) one paint takes.
#include <benchmark/benchmark.h>

#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "pattern/ChannelsUI.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/EditorView.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

// Sets up an engine, an editor and a pattern page by hand around a bare host view, so that the
// mixer can be painted into an off-screen frame. Each benchmark builds its own instance and times
// paintAll, which the constructor has already run once, so first-paint work stays outside the
// measurement.
struct Mixer
{
    Mixer()
    {
        Qx::Theme::setPaper(false);
        engine->gridFontSize = 12;
        editor.engine = engine.get();
        editor.mainFrame = &main;
        main.create(&host, &editor);
        engine->song.patterns[0].setLength(64);
        page = std::make_unique<Qx::PelornPatternEditorUI>(Qx::Rect{0, 0, 1280, 800}, 0, &editor);
        editor.page = page.get();
        page->setCurrentPattern(0, true);
        page->updateSize(true);
        page->mixer.showAll(true);
        frame.create(1280, 800, Qx::COLOUR_BLACK);
        paintAll();
        // A last strip without width would mean the loop measures less than the full set, so the
        // run stops here.
        if (!page->mixer.strip(63)->getSize().width()) std::abort();
    }
    // The page was given a pointer to the editor, so it goes first; the editor's raw pointers are
    // then cleared because main is destroyed before editor.
    ~Mixer()
    {
        page.reset();
        editor.page = nullptr;
        editor.mainFrame = nullptr;
    }
    void paintAll()
    {
        for (int c = 0; c < Qx::ChannelsUI::kStrips; ++c) {
            Qx::ChannelUI* s = page->mixer.strip(c);
            s->updateSize();
            s->draw(&frame, c == 0);
        }
        page->mixer.getMaster().draw(&frame);
    }

    EditorView host{{0, 0, 1280, 800}};
    // Declared ahead of editor, which keeps a raw pointer to it, so the engine is destroyed later.
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    Qx::VSTMainFrame main;
    std::unique_ptr<Qx::PelornPatternEditorUI> page;
    Qx::VSTDrawContext frame;
};

void frameShare(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    // The mean seconds per iteration over 0.016, in percent: 2 s over 1000 iterations is 2 ms, or
    // 12.5.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        state.counters["frame%"] = 100.0 * seconds / double(state.iterations()) / 0.016;
}

void BM_SixtyFourStripsWarm(benchmark::State& state)
{
    Mixer m;
    m.paintAll();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        m.paintAll();
    frameShare(state, start);
}
BENCHMARK(BM_SixtyFourStripsWarm)->Unit(benchmark::kMillisecond);

void BM_SixtyFourStripsAfterALayoutFlip(benchmark::State& state)
{
    Mixer m;
    int layout = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        // The grid's own switch is not the mixer's work.
        state.PauseTiming();
        // Alternates 1, 0, 1, so every iteration really changes the layout.
        layout ^= 1;
        m.page->grids.setLayout(layout);
        state.ResumeTiming();
        // A clock of its own per iteration, since one start before the loop, as frameShare takes,
        // would count the paused switch too.
        const auto start = std::chrono::steady_clock::now();
        m.page->mixer.updateSize();
        m.paintAll();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (state.iterations() > 0)
        state.counters["frame%"] = 100.0 * seconds / double(state.iterations()) / 0.016;
}
BENCHMARK(BM_SixtyFourStripsAfterALayoutFlip)->Unit(benchmark::kMillisecond);

} // namespace
