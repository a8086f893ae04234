// Analysing one instrument: prepare (render one second, normalise, trim, load the pitch
// trackers) and one pitch analysis, in milliseconds. Beside it the longest time prepare keeps
// the engine's song lock, which the render thread then cannot take, and the period of a
// 512-frame block at 44.1 kHz that a longer hold would cost.
#include "bench/EngineBench.h"
#include "instruments/PelornSampleFile.h"
#include "model/PelornModule.h"
#include "score/SampleAnalyser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

constexpr int kRate = 44100;

// The pitch trackers stand in from the test fixtures when the build made them; otherwise the
// plug-ins installed on the machine serve.
void usePlugins()
{
#ifdef QX_VAMP_FIXTURES
    static const bool set = setenv("VAMP_PATH", QX_VAMP_FIXTURES, 0) == 0;
    (void)set;
#endif
}

struct Sine
{
    explicit Sine(Qx::Pelorn& engine) : song(std::make_unique<Qx::PelornModule>(&engine))
    {
        song->clear(120.0, 6.0, 4);
        Qx::PelornSampleFile& tone = song->instruments.samples()[0].data;
        tone.create(1, 16, kRate, 2 * kRate);
        for (int i = 0; i < 2 * kRate; ++i)
            tone.data.data[0][i] = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * i / kRate));
    }
    std::unique_ptr<Qx::PelornModule> song;
};

void BM_PrepareAndPitchAnalysis(benchmark::State& state)
{
    usePlugins();
    Qx::Pelorn& engine = QxBench::engine();
    engine.setSampleRate(float(kRate));
    Sine sine(engine);
    Qx::SampleAnalyser analyser(&engine, sine.song.get());
    Analysis::Pitches pitches;

    // Watches the song lock as the render thread would meet it: the longest stretch in which
    // it could not be taken.
    std::atomic<bool> stop{false};
    std::atomic<double> longest{0.0};
    std::thread watcher([&] {
        using Clock = std::chrono::steady_clock;
        while (!stop) {
            if (engine.song.lock(0)) {
                engine.song.unlock();
                std::this_thread::yield();
                continue;
            }
            const auto from = Clock::now();
            while (!stop && !engine.song.lock(0)) {
            }
            if (!stop) engine.song.unlock();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
            if (ms > longest) longest = ms;
        }
    });
    for (auto _ : state) {
        analyser.prepare(0, false);
        analyser.analyse(0, pitches);
        benchmark::DoNotOptimize(pitches.data());
    }
    stop = true;
    watcher.join();
    state.counters["lock_ms"] = longest.load();
    state.counters["block_ms"] = 512.0 * 1000.0 / kRate;
    state.counters["trackers"] =
        double(std::count_if(pitches.begin(), pitches.end(),
                             [](const Analysis::Pitch& p) { return !(p == Analysis::PitchInvalid); }));
}
BENCHMARK(BM_PrepareAndPitchAnalysis)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
