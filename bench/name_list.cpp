// The instrument and sample name list: one full redraw per frame (the owner's update, the list's
// draw and its activity overlay) of the song's 99 instruments expanded to 400 sample rows, every
// instrument and sample active, in the bitmap look and in the compact look. The "frame%" counter
// is one redraw's share of a 16 ms frame.
#include <benchmark/benchmark.h>

#include "bench/EditorBench.h"

#include "base/IPlugin.h"
#include "base/Theme.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "panels/PelornCodePanels.h"
#include "panels/PelornNameList.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/foundation/Foundation.h"
#include "ui/EditorView.h"
#include "ui/VSTDrawContext.h"

#include <filesystem>
#include <memory>
#include <string>

namespace {

struct Song : QxBench::EditorBench
{
    Song() : EditorBench("name-list")
    {
        // 99 instruments with four samples each, the first with eight: 400 sample rows.
        Qx::PelornInstruments& set = engine->song.instruments;
        int sample = 1;
        for (int i = 0; i < 99; ++i) {
            Qx::PelornInstrument& in = set[i];
            in.setName(("Instrument " + std::to_string(i + 1)).c_str());
            in.keyMap.reset(0);
            for (int k = 0; k < (i == 0 ? 8 : 4); ++k, ++sample) {
                in.keyMap.setKey(12 * k, 12 * k, sample);
                set.samples()[sample - 1].data.create(1, 16, 44100, 64);
                set.samples()[sample - 1].setName(("Sample " + std::to_string(sample)).c_str());
            }
        }
        for (int n = 1; n <= 262; ++n)
            Qx::_global->display.raiseLevels(n, n, 1 + n % 64);
        for (int s = 1; s <= 2000; ++s)
            Qx::_global->display.raiseLevels(0, s, 1 + s % 64);
    }
};

Song& song()
{
    static Song* s = new Song; // an engine and an editor take long to make
    return *s;
}

template <class List> void redraw(benchmark::State& state, List& list, int width, int height)
{
    list.showSamples(true);
    list.setCursor(list.find(TreeNode::ID{0, 1 << 16 | 3}));
    Qx::VSTDrawContext target;
    target.create(width, height, Qx::COLOUR_BLACK);
    for (auto _ : state) {
        list.update();
        list.draw(&target, true);
        list.drawOverlay(&target);
    }
    state.counters["rows"] = double(list.getRows().size());
    state.counters["frame%"] = benchmark::Counter(
        double(state.iterations()) * 0.00016,
        benchmark::Counter::Flags(benchmark::Counter::kIsRate | benchmark::Counter::kInvert));
}

void BM_BitmapLookRedraw(benchmark::State& state)
{
    Qx::PelornNameList list(Qx::Rect{0, 0, 260, 410}, song().editor.get());
    redraw(state, list, 260, 410);
}
BENCHMARK(BM_BitmapLookRedraw)->Unit(benchmark::kMillisecond);

void BM_CompactLookRedraw(benchmark::State& state)
{
    // The command of the same name hides the class outside an elaborated name.
    class Qx::NameList list(Qx::Rect{0, 0, 1, 1}, song().editor.get());
    list.setSize(Qx::Rect{0, 0, 360, 640});
    redraw(state, list, 360, 640);
}
BENCHMARK(BM_CompactLookRedraw)->Unit(benchmark::kMillisecond);

} // namespace
