// The cost of one 512-frame block of the per-block scheduler at 44.1 kHz, as a share of real
// time: a pattern playing on 64 channels with four sounding voices each, and an engine whose
// 64 contexts are all idle (the frame walk and the output stage alone). Beside them, the native
// floor of the idle walk: 64 contexts advanced and tested every frame, then the bus cleared,
// scaled twice and measured in plain loops.
#include "bench/EngineBench.h"
#include "bench/VoiceBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 512;
constexpr int kChannels = 64;
constexpr int kVoices = 4;
constexpr int kRows = 64;

benchmark::Counter realTimeShare()
{
    return QxBench::realTimeShare(kFrames, kRate);
}

void BM_SchedulerBlock64x4(benchmark::State& state)
{
    Qx::Pelorn& engine = QxBench::engine();
    engine.setSampleRate(float(kRate));
    Qx::PelornModule& song = engine.song;
    if (!QxBench::makeTone(song, kRate)) {
        state.SkipWithError("no sample data");
        return;
    }
    // An empty pattern played as a loop keeps context 0 ticking; its channels hold the voices.
    song.patterns[0].clear(kRows);
    engine.playPattern(0, 0);
    Qx::PelornPlayback& context = *engine.playbacks.contexts[0];
    context.range.firstRow = 0;
    context.range.lastRow = kRows - 1;
    context.range.command = 3;
    QxBench::addVoices(context, song, kChannels, kVoices);
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.prepare(kFrames));
        engine.outputBus.ready = false;
    }
    state.counters["real-time share"] = realTimeShare();
    engine.stopNow();
    // The voices were put in by hand: cut, they leave their lists over the next blocks, so the
    // benchmarks after this one find the engine silent.
    engine.playbacks.stopAll();
    for (int i = 0; i < 4; ++i) {
        engine.playMode = 0;
        engine.prepare(kFrames);
        engine.outputBus.ready = false;
    }
    engine.stopNow();
}
BENCHMARK(BM_SchedulerBlock64x4)->Unit(benchmark::kMicrosecond);

void BM_SchedulerBlockIdle64(benchmark::State& state)
{
    Qx::Pelorn& engine = QxBench::engine();
    engine.setSampleRate(float(kRate));
    engine.stopNow();
    for (auto _ : state) {
        // Stopped, so the frame walk runs; it would halt after a silent block.
        engine.playMode = 0;
        benchmark::DoNotOptimize(engine.prepare(kFrames));
        engine.outputBus.ready = false;
    }
    state.counters["real-time share"] = realTimeShare();
}
BENCHMARK(BM_SchedulerBlockIdle64)->Unit(benchmark::kMicrosecond);

void BM_NativeIdleWalk64(benchmark::State& state)
{
    struct Context
    {
        double position = 0.0, step = 4.0 * 120.0 / (60.0 * kRate);
        int row = 0;
        bool idle = true;
    };
    std::vector<Context> contexts(kChannels);
    std::vector<float> left(kFrames), right(kFrames);
    float gain = 1.0f;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f)
            for (Context& c : contexts) {
                if (c.idle) continue;
                c.position += c.step;
                c.row = int(c.position);
            }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        gain += (0.5f - gain) * 0.01f;
        float peak = 0.0f;
        for (std::vector<float>* bus : {&left, &right})
            for (float& x : *bus) {
                x *= gain;
                x *= gain;
                peak = std::max(peak, std::fabs(x));
            }
        benchmark::DoNotOptimize(peak);
        benchmark::DoNotOptimize(contexts.data());
    }
    state.counters["real-time share"] = realTimeShare();
}
BENCHMARK(BM_NativeIdleWalk64)->Unit(benchmark::kMicrosecond);

} // namespace
