// The formula help of the code box and the information bar, against the 16 ms of a frame: one
// pop-up lookup over the whole reference table per key typed, and one repaint of the bar's
// effect line with its 255-cell bar, each beside the frame budget.
#include "base/PelornCommandScheme.h"
#include "bench/FrameBench.h"
#include "engine/Global.h"
#include "panels/PelornCodeEdit.h"
#include "panels/PelornInfoUI.h"
#include "pattern/PelornEditInfo.h"
#include "ui/VSTDrawContext.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {
using QxBench::FrameBudget;

BENCHMARK(FrameBudget)->Unit(benchmark::kMillisecond)->Iterations(5);

void PopupLookupPerKey(benchmark::State& state)
{
    Qx::_commands.init();
    Qx::PelornEditInfo info;
    static_cast<Qx::Graphics::EditInfo&>(info).charWidth = 8;
    static_cast<Qx::Graphics::EditInfo&>(info).rowHeight = 12;
    Qx::PelornCodeEdit box;
    box.init(Qx::Rect{0, 0, 400, 200}, Qx::PelornTextEdit::kMultiLine, "", false);
    box.editInfo = &info;
    const std::string typed = "x = guitar.distortion.p";
    size_t k = 0;
    for (auto _ : state) {
        if (k == typed.size()) {
            state.PauseTiming();
            box.setText("");
            box.setCursorIndex(0);
            k = 0;
            state.ResumeTiming();
        }
        Qx::PelornKeyCode key;
        key.character = uint8_t(typed[k]);
        key.typed = uint8_t(typed[k]);
        box.keyboard(key);
        ++k;
        benchmark::DoNotOptimize(box.matches.size());
    }
    QxBench::frameShare(state);
}
BENCHMARK(PopupLookupPerKey)->Unit(benchmark::kMicrosecond);

void InfoBarRepaint(benchmark::State& state)
{
    Qx::PelornEditInfo info;
    Qx::PelornInfoUI bar(nullptr, &info);
    bar.setSize(Qx::Rect{0, 700, 1280, 730});
    bar.show(true, false);
    bar.setHeight(30, false);
    bar.shown = 30.0f;
    // The cursor on the effect column: the longest line the bar draws.
    for (int s = 0; s < info.columns[0].stopCount; ++s)
        if (info.columns[0].stopType(s) == Qx::COLUMN_EFFECT) {
            info.cursor.column = uint8_t(s);
            break;
        }
    Qx::PelornSubrow cell;
    cell.type = 'O';
    cell.parameter[0] = '8';
    cell.parameter[1] = '0';
    Qx::VSTDrawContext frame(nullptr, 1280, 800, Qx::COLOUR_BLACK);
    for (auto _ : state) {
        bar.setDirty(true);
        bar.draw(&frame, cell);
        benchmark::DoNotOptimize(frame.getPixel(640, 715));
    }
    QxBench::frameShare(state);
}
BENCHMARK(InfoBarRepaint)->Unit(benchmark::kMillisecond);
} // namespace
