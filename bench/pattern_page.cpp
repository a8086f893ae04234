// The pattern editor page's painting of a 1280 × 800 frame over a filled 64-row pattern: a full
// repaint (cached surfaces dropped, every part drawn into the page image and copied to the
// frame) and the repaint after one cell edit. The "frame%" counter is the share of a 60 Hz
// frame (16 ms) one repaint takes.
#include <benchmark/benchmark.h>

#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "panels/PelornCodePanels.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/EditorView.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <chrono>
#include <memory>

namespace {

// A complete editor around one page, built anew for each benchmark run outside the timed loop.
// Members are destroyed in reverse order of declaration, so host and engine outlive the editor and
// main frame that were given pointers to them.
struct Page
{
    Page()
    {
        Qx::registerPagePanels();
        Qx::Theme::setPaper(false);
        engine->gridFontSize = 12;
        editor.engine = engine.get();
        editor.mainFrame = &main;
        main.create(&host, &editor);
        Qx::PelornPattern& pattern = engine->song.patterns[0];
        pattern.setLength(64);
        // Every second row of the first sixteen channels gets a note, with pitches in 36..83 and
        // instruments 1..8.
        for (int c = 0; c < 16; ++c)
            for (int r = 0; r < 64; r += 2) {
                Qx::PelornRow& cell = pattern.tracks[c].cells[r];
                cell.pitch = std::int16_t(36 + (c + r) % 48);
                cell.instrument.number = std::uint16_t(1 + c % 8);
            }
        page = std::make_unique<Qx::PelornPatternEditorUI>(Qx::Rect{0, 0, 1280, 800}, 0, &editor);
        editor.page = page.get();
        page->updateSize(true);
        frame.create(1280, 800, Qx::COLOUR_BLACK);
        // One untimed drawing, so the repaint after an edit starts from a page that has already
        // been drawn.
        page->draw(&frame);
    }
    ~Page()
    {
        // The page goes first, while the editor, engine and main frame still exist. The editor
        // outlives both page and main, so its plain pointers to them are cleared.
        page.reset();
        editor.page = nullptr;
        editor.mainFrame = nullptr;
    }

    EditorView host{{0, 0, 1280, 800}};
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    Qx::VSTMainFrame main;
    std::unique_ptr<Qx::PelornPatternEditorUI> page;
    Qx::VSTDrawContext frame;
};

void frameShare(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The mean time of one repaint as a percentage of 16 ms: 4 ms gives 25. The test avoids
    // dividing by zero iterations.
    if (state.iterations() > 0)
        state.counters["frame%"] = 100.0 * seconds / double(state.iterations()) / 0.016;
}

void BM_FullRepaint(benchmark::State& state)
{
    Page p;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        p.page->flush(true);
        p.page->setDirty(true, -1);
        p.page->draw(&p.frame);
    }
    frameShare(state, start);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_RepaintAfterCellEdit(benchmark::State& state)
{
    Page p;
    Qx::PelornRow& cell = p.engine->song.patterns[0].tracks[3].cells[10];
    Qx::Position at;
    at.channel = 3;
    at.row = 10;
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Pitches cycle through 40..63 and differ from one iteration to the next, so each repaint
        // has a new note to show.
        cell.pitch = std::int16_t(40 + (++n % 24));
        // Both ends of the range are the same position, so just one cell is marked. It must name
        // the channel and row that the cell reference was taken from.
        p.page->setDirty(true, at, at);
        p.page->draw(&p.frame);
    }
    frameShare(state, start);
}
BENCHMARK(BM_RepaintAfterCellEdit)->Unit(benchmark::kMillisecond);

} // namespace
