// The editor's window drawn into its kept picture: the whole editor after a full invalidation,
// beside the repaint after one control (the pattern page's play button) marked itself dirty, with
// the 16 ms frame budget beside them.
#include "bench/EditorBench.h"
#include "bench/FrameBench.h"
#include "editor/PelornSplashUI.h"
#include "platform/cocoa/BackingStore.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "ui/IFrame.h"
#include "ui/VSTMainFrame.h"

#include <benchmark/benchmark.h>

namespace {

// An editor with the store its window is drawn into. The store's callback captures this, so a
// Window must stay where it was built.
struct Window
{
    Window()
    {
        frame = bench.editor->mainFrame ? bench.editor->mainFrame->root() : nullptr;
        // The cast is unchecked and relies on patternEditor being of this type; null stays null
        // and is tested by the benchmarks.
        page = static_cast<Qx::PelornPatternEditorUI*>(bench.editor->patternEditor);
        // The splash would cover the page.
        if (bench.editor->splash) bench.editor->splash->setVisible(false);
        // Draws once up front, so that the timed repaints start from a filled picture.
        draw();
    }
    // The pixels drawn.
    double draw()
    {
        Platform::Cocoa::NSRect drawn;
        // Nothing to update counts as 0 pixels.
        if (!store.update(&bench.host, drawn)) return 0.0;
        double pixels = 0.0;
        // Adds up the areas of the rectangles; the whole 1024 × 768 window is 786,432.
        for (const Platform::Cocoa::NSRect& r : store.lastDrawn())
            pixels += r.width * r.height;
        return pixels;
    }

    QxBench::EditorBench bench{"dirty-regions"};
    Qx::IFrame* frame = nullptr;
    Qx::PelornPatternEditorUI* page = nullptr;
    // Paints from the root frame and does not use the rectangle it is given. It reads frame when
    // called, because the constructor sets frame after this member is built.
    Platform::Cocoa::BackingStore store{[this](cairo_t* cr, const Platform::Cocoa::NSRect&) {
                                            VSTGUI::CDrawContext context(cr, VSTGUI::CRect(0, 0, 1024, 768));
                                            if (frame && frame->ptr()) frame->ptr()->paint(&context);
                                        },
                                        1024, 768};
};

void BM_WholeEditorRepaint(benchmark::State& state)
{
    Window w;
    if (!w.frame || !w.page) {
        state.SkipWithError("no editor frame");
        return;
    }
    double pixels = 0.0;
    for (auto _ : state) {
        w.frame->ptr()->invalid();
        pixels = w.draw();
    }
    QxBench::frameShare(state);
    state.counters["pixels"] = pixels;
}
BENCHMARK(BM_WholeEditorRepaint)->Unit(benchmark::kMillisecond);

void BM_OneDirtyControlRepaint(benchmark::State& state)
{
    Window w;
    // Null when the page or the button is missing, which skips the benchmark below.
    Qx::Control* play =
        w.page ? w.page->toolbar.getControls().get(Qx::PelornPatternEditorUI::Toolbar::PlayId) : nullptr;
    if (!w.frame || !play) {
        state.SkipWithError("no play button");
        return;
    }
    double pixels = 0.0;
    for (auto _ : state) {
        // The mark has to come before invalidateDirtyAreas, which works from the controls marked
        // dirty, and both before the draw; without them the pass would have no change to repaint.
        play->setDirty(true);
        w.frame->invalidateDirtyAreas();
        pixels = w.draw();
    }
    QxBench::frameShare(state);
    // The figure of the last pass, to be set against that of the whole editor.
    state.counters["pixels"] = pixels;
}
BENCHMARK(BM_OneDirtyControlRepaint)->Unit(benchmark::kMillisecond);

BENCHMARK(QxBench::FrameBudget)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
