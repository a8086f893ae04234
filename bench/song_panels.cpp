// The code listing against the 16 ms of a frame: rebuilding the listing of a pattern that holds
// 5,000 distinct formulas (with the song's macros and handlers), and one repaint of it while the
// song plays, each beside the frame budget.
#include "bench/EditorBench.h"
#include "bench/FrameBench.h"
#include "engine/Global.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "panels/PelornListingUI.h"
#include "ui/VSTDrawContext.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {
using QxBench::FrameBudget;
using QxBench::frameShare;
constexpr int kFormulas = 5000;

BENCHMARK(FrameBudget)->Unit(benchmark::kMillisecond)->Iterations(5);

// The editor over a full pattern: 5,000 cells with a formula of their own, in every field.
struct ListingSong
{
    ListingSong()
    {
        Qx::PelornModule& song = bench.engine->song;
        Qx::PelornPattern& pattern = song.patterns[0];
        pattern.setLength(256);
        for (int n = 0; n < kFormulas; ++n) {
            Qx::PelornRow& cell = pattern.tracks[n % 64].cells[n / 64 * 3 % 256];
            cell.formula.insert(n % 10, ("x = sin(row * " + std::to_string(n) + ") + cc(7)").c_str());
            cell.formula.update();
        }
        for (int n = 0; n < 13; ++n)
            song.formula.insert(n, ("macro(" + std::to_string(n) + ")").c_str());
        song.formula.update();
        page = dynamic_cast<Qx::PelornPatternEditorUI*>(bench.editor->page);
        page->setCurrentPattern(0, true);
        listing = dynamic_cast<Qx::PelornListingUI*>(page->listing.get());
        listing->show(1);
    }

    QxBench::EditorBench bench{"song_panels"};
    Qx::PelornPatternEditorUI* page = nullptr;
    Qx::PelornListingUI* listing = nullptr;
};

void ListingRebuild(benchmark::State& state)
{
    ListingSong s;
    for (auto _ : state) {
        s.listing->buildListing();
        benchmark::DoNotOptimize(s.listing->getListing().size());
    }
    state.counters["blocks"] = double(s.listing->getListing().size());
    frameShare(state);
}
BENCHMARK(ListingRebuild)->Unit(benchmark::kMillisecond);

void ListingRepaint(benchmark::State& state)
{
    ListingSong s;
    Qx::VSTDrawContext frame(nullptr, 1280, 800, Qx::COLOUR_BLACK);
    // Playing, with a few of the formulas in the code that just ran.
    s.bench.engine->playMode = 5;
    Qx::Global& g = *Qx::_global;
    for (int k = 0; k < 32; ++k)
        g.activities[k].cell = uint32_t(k * 3 % 256) << 24 | uint32_t(k % 64) << 8 | uint32_t(k % 10);
    g.activityCount = 32;
    s.listing->draw(&frame);
    for (auto _ : state) {
        s.listing->draw(&frame);
        benchmark::DoNotOptimize(frame.getPixel(100, 100));
    }
    g.activityCount = 0;
    s.bench.engine->playMode = 0;
    frameShare(state);
}
BENCHMARK(ListingRepaint)->Unit(benchmark::kMillisecond);
} // namespace
