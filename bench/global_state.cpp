// Construction costs of the shared object and the engine's timelines, and the voice pool's
// per-note cost on the render thread.
#include "engine/Global.h"
#include "engine/PelornPlaylist.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// Times building the shared Global and the playlists, then a single voice taken from the pool and
// given back. In the construction benchmarks the objects die at the end of each iteration, so the
// figures include destruction as well.
static void GlobalConstruction(benchmark::State& state)
{
    for (auto _ : state) {
        auto g = std::make_unique<Qx::Global>();
        benchmark::DoNotOptimize(g.get());
    }
}
BENCHMARK(GlobalConstruction)->Unit(benchmark::kMillisecond);

static void SongTimelineConstruction(benchmark::State& state)
{
    for (auto _ : state) {
        Qx::PelornPlaylist song(100000, 120.0, 6.0);
        benchmark::DoNotOptimize(song.slots);
    }
}
BENCHMARK(SongTimelineConstruction)->Unit(benchmark::kMicrosecond);

static void PatternTimelinesConstruction(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::unique_ptr<Qx::PelornPlaylist>> patterns;
        // Room for all 200 pointers is taken at once, so the vector never regrows while it is
        // filled.
        patterns.reserve(200);
        for (int i = 0; i < 200; ++i)
            patterns.push_back(std::make_unique<Qx::PelornPlaylist>(500, 120.0, 6.0));
        benchmark::DoNotOptimize(patterns.data());
    }
}
BENCHMARK(PatternTimelinesConstruction)->Unit(benchmark::kMicrosecond);

static void VoiceAllocateRelease(benchmark::State& state)
{
    auto g = std::make_unique<Qx::Global>();
    Qx::_global = g.get();
    for (auto _ : state) {
        Qx::Note* n = g->notePool.allocate();
        benchmark::DoNotOptimize(n);
        // Giving the note back in the same round keeps the pool from running out, however many
        // iterations are run.
        g->notePool.release(n);
    }
    // Cleared before g is destroyed at the return, so _global is not left dangling.
    Qx::_global = nullptr;
}
BENCHMARK(VoiceAllocateRelease);
