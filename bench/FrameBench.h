#pragma once
// The 16 ms of a frame as the editor benchmarks measure against it: the budget itself as a
// benchmark, so that each figure's ratio to it shows in the same table, and the counter that
// gives a figure's share of a frame.
#include <benchmark/benchmark.h>

#include <chrono>

namespace QxBench {

constexpr double kFrameSeconds = 0.016;

inline void FrameBudget(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
               kFrameSeconds) {
        }
    }
}

// Time per iteration as a fraction of the frame.
inline void frameShare(benchmark::State& state)
{
    state.counters["frame share"] =
        benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace QxBench
