// Loading the product's instrument library "Instruments.zip" as the loader thread does (the
// instruments, then the samples through two workers, with the fix-ups and MIDI-out instruments),
// beside the same archive read whole by one worker.
#include <memory>

#include <benchmark/benchmark.h>

#include "base/MemoryFile.h"
#include "base/System.h"
#include "instruments/PelornInstruments.h"

namespace {

bool libraryPath(char (&path)[4096])
{
    return Qx::System::GetResourcePath(path, "Instruments.zip", nullptr);
}

void LoadLibrary(benchmark::State& state)
{
    char path[4096];
    if (!libraryPath(path)) {
        state.SkipWithError("the build has no Instruments.zip");
        return;
    }
    auto set = std::make_unique<Qx::PelornLibrary>(163, 2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(set->loadLibrary());
}
BENCHMARK(LoadLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void LoadLibraryOneWorker(benchmark::State& state)
{
    char path[4096];
    Qx::CMemoryFile archive;
    if (!libraryPath(path) || !archive.open(path)) {
        state.SkipWithError("the build has no Instruments.zip");
        return;
    }
    auto set = std::make_unique<Qx::PelornLibrary>(163, 2000);
    for (auto _ : state) {
        set->load(archive, true);
        benchmark::DoNotOptimize(set->loadSamples(archive, 0, 1));
    }
}
BENCHMARK(LoadLibraryOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
