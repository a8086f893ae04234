// The key-map editor: a full draw of the panel with the velocity map shown, over an instrument
// whose 120 keys hold four velocity regions each, per frame (the "frame%" counter is one
// drawing's share of a 16 ms frame); beside it the same panel without the map, the grid's own
// share of the work.
#include <benchmark/benchmark.h>

#include "bench/EditorBench.h"

#include "base/IPlugin.h"
#include "base/Theme.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "panels/PelornCodePanels.h"
#include "panels/PelornKeyMapUI.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/foundation/Foundation.h"
#include "ui/EditorView.h"
#include "ui/VSTDrawContext.h"

#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr Qx::Rect kPanel{0, 0, 230, 1960};

struct Page : QxBench::EditorBench
{
    Page() : EditorBench("keymap")
    {

        Qx::PelornInstrument& instrument = engine->song.instruments[0];
        instrument.keyMap.reset(0);
        for (int k = 0; k < Qx::PelornKeyMap::kKeys; ++k)
            for (int i = 0; i < Qx::PelornKeyMap::kRegions; ++i)
                instrument.keyMap.regions[k][i] = Qx::PelornKeyMap::Region{
                    uint8_t(16 * i), uint8_t(16 * i + 15 + (i == 3)), int16_t(1 + (k + i) % 40)};
        panel = std::make_unique<Qx::PelornKeyMapUI>();
        (*panel)(editor.get(), Qx::Rect{42, 24, 215, kPanel.bottom - 3});
        panel->setSize(kPanel);
        panel->setInstrument(instrument);
    }
    ~Page() { panel.reset(); }

    std::unique_ptr<Qx::PelornKeyMapUI> panel;
};

Page& page()
{
    static Page* p = new Page; // an engine and an editor take long to make
    return *p;
}

void drawFrames(benchmark::State& state, bool map)
{
    Page& p = page();
    p.panel->showVelocityMap(map);
    p.panel->editInfo->cursor.row = 60;
    Qx::VSTDrawContext target;
    target.create(kPanel.right + Qx::PelornKeyMapUI::kMapWidth, kPanel.bottom, Qx::COLOUR_BLACK);
    for (auto _ : state)
        p.panel->draw(target, true);
    // One drawing's time over 16 ms, in percent: the elapsed time over iterations × 0.16 ms.
    state.counters["frame%"] = benchmark::Counter(
        double(state.iterations()) * 0.00016,
        benchmark::Counter::Flags(benchmark::Counter::kIsRate | benchmark::Counter::kInvert));
}

// All 120 keys in view, each with four regions.
void BM_DrawWithVelocityMap(benchmark::State& state)
{
    drawFrames(state, true);
}
BENCHMARK(BM_DrawWithVelocityMap)->Unit(benchmark::kMillisecond);

// The peer: the same panel without the map.
void BM_DrawKeyColumnsOnly(benchmark::State& state)
{
    drawFrames(state, false);
}
BENCHMARK(BM_DrawKeyColumnsOnly)->Unit(benchmark::kMillisecond);

} // namespace
