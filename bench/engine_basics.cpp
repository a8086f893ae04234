// Costs of the pieces the render thread touches every block.
#include "base/Lockable.h"
#include "base/Profiler.h"
#include "base/Utility.h"

#include <benchmark/benchmark.h>

static void UncontendedTimedLock(benchmark::State& state)
{
    PelornLockable lock("Module");
    for (auto _ : state) {
        // No other thread uses the lock, so the timeout of 10 does not come into play.
        benchmark::DoNotOptimize(lock.lock(10));
        lock.unlock();
    }
}
BENCHMARK(UncontendedTimedLock);

static void ProfilerScope(benchmark::State& state)
{
    ProfilerType<1, 100> audio("Audio");
    // The scope ends with each pass, so both entering and leaving it are timed.
    for (auto _ : state) {
        ProfilerType<1, 100>::Scope scope(&audio);
    }
    benchmark::DoNotOptimize(audio.getPerformance());
}
BENCHMARK(ProfilerScope);

static void FixedWidthCellText(benchmark::State& state)
{
    char cell[16];
    int row = 0;
    for (auto _ : state) {
        // The mask keeps the row within 0 to 255, so the text has six characters, such as
        // "007:42", and fits the limit of 9.
        benchmark::DoNotOptimize(Qx::snprintf(cell, 9, "%03d:%.2d", row++ & 255, 42));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FixedWidthCellText);
