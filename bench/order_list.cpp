// The order-list page: a full drawing with 256 used entries and 64 named channels, and the
// drawing after one entry changed by a typed digit. The "frame%" counter is one drawing's share
// of a 16 ms frame.
#include <benchmark/benchmark.h>

#include "bench/EditorBench.h"

#include "base/IPlugin.h"
#include "base/Theme.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "panels/PelornCodePanels.h"
#include "panels/PelornOrderListUI.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/foundation/Foundation.h"
#include "ui/EditorView.h"
#include "ui/VSTDrawContext.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

struct Page : QxBench::EditorBench
{
    Page() : EditorBench("order-list")
    {
        Qx::PelornModule& song = engine->song;
        for (int p = 0; p < Qx::PelornModule::kPatterns; p += 3)
            song.patterns[p].label = "Part" + std::to_string(p);
        for (int e = 0; e < Qx::PelornOrder::kEntries; ++e) {
            song.order.entries[e].reset();
            song.order.entries[e].layer[0] = e % Qx::PelornModule::kPatterns;
        }
        song.order.updateLength();
        for (int c = 0; c < Qx::PelornModule::kChannels; ++c)
            std::snprintf(song.channels[c].name, sizeof song.channels[c].name, "Track %-5d", c + 1);
        panel = std::make_unique<Qx::PelornOrderListUI>(Qx::Rect{0, 0, 700, 420}, 0, editor.get());
        panel->setVisible(true);
        target.create(700, 420, Qx::COLOUR_BLACK);
    }
    ~Page() { panel.reset(); }

    std::unique_ptr<Qx::PelornOrderListUI> panel;
    Qx::VSTDrawContext target;
};

Page& page()
{
    static Page* p = new Page; // an engine and an editor take long to make
    return *p;
}

void frameShare(benchmark::State& state)
{
    state.counters["frame%"] = benchmark::Counter(
        double(state.iterations()) * 0.00016,
        benchmark::Counter::Flags(benchmark::Counter::kIsRate | benchmark::Counter::kInvert));
}

void BM_FullDraw(benchmark::State& state)
{
    Page& p = page();
    for (auto _ : state) {
        p.panel->setDirty(true);
        p.panel->draw(&p.target);
    }
    frameShare(state);
}
BENCHMARK(BM_FullDraw)->Unit(benchmark::kMicrosecond);

// One typed digit changes the cursor's entry; the next drawing shows it.
void BM_DrawAfterOneEntryChange(benchmark::State& state)
{
    Page& p = page();
    Qx::PelornKeyCode digit;
    for (auto _ : state) {
        p.panel->setFocus(0);
        p.panel->currentOrder = 10;
        p.panel->cursorDigit = 2;
        digit.character = digit.typed = uint8_t('0' + state.iterations() % 10);
        p.panel->keyboard(digit);
        p.panel->draw(&p.target);
    }
    frameShare(state);
}
BENCHMARK(BM_DrawAfterOneEntryChange)->Unit(benchmark::kMicrosecond);

// The copy out alone, as the editor draws an unchanged page on every tick.
void BM_DrawUnchanged(benchmark::State& state)
{
    Page& p = page();
    p.panel->draw(&p.target);
    for (auto _ : state)
        p.panel->draw(&p.target);
    frameShare(state);
}
BENCHMARK(BM_DrawUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace
