// Loading a library archive of 200 short FLAC samples with the two sample workers against one
// worker taking every sample, and the compact 16-bit conversion, scalar against vector.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/MemoryFile.h"
#include "instruments/Compact.h"
#include "instruments/PelornInstruments.h"
#include "instruments/ScratchArchive.h"

namespace {

constexpr int kSamples = 200;
// 4410 frames at 44.1 kHz are a tenth of a second per sample.
constexpr int kFrames = 4410;

struct Library
{
    std::string folder, path;
    Qx::CMemoryFile bytes;

    Library()
    {
        char pattern[] = "/tmp/qx-bench-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        path = folder + "/library.zip";
        Qx::writeScratchArchive(path, "Module.xml", [](FILE* xml, const char* archive) {
            std::fputs("<module>\n", xml);
            for (int n = 0; n < kSamples; n++) {
                Qx::PelornSample s;
                s.setName(("sample " + std::to_string(n)).c_str());
                s.data.create(1, 16, 44100, kFrames);
                // The pitch rises with n, so no two samples hold the same wave. The step runs from
                // 0.01 to 2.0 radians a frame, which stays below π and so below half the sample
                // rate.
                for (int i = 0; i < kFrames; i++)
                    s.data.data.data[0][i] = float(std::round(8000 * std::sin(i * 0.01 * (n + 1))));
                s.save(n, xml, archive, true);
            }
            std::fputs("</module>\n", xml);
            return true;
        });
        // Opened only after writeScratchArchive has returned, so the bytes are those of the
        // finished archive.
        bytes.open(path.c_str());
    }
    ~Library()
    {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
};

Library& library()
{
    static Library l;
    return l;
}

void TwoWorkers(benchmark::State& state)
{
    const Qx::CMemoryFile& bytes = library().bytes; // written before the timing starts
    // One set serves all iterations, which keeps its construction out of the timing.
    auto set = std::make_unique<Qx::PelornInstruments>(163, 2000);
    for (auto _ : state)
        Qx::PelornInstruments::loadSamplesThreaded<2>::run(*set, bytes);
}
// The workers run on threads of their own, and the benchmark's CPU time covers just the calling
// thread, so wall-clock time is the measure. OneWorker uses it too, to stay comparable.
BENCHMARK(TwoWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

void OneWorker(benchmark::State& state)
{
    const Qx::CMemoryFile& bytes = library().bytes;
    auto set = std::make_unique<Qx::PelornInstruments>(163, 2000);
    // Worker 0 of 1: no sample is left for another worker, and the loading runs on the calling
    // thread.
    for (auto _ : state)
        benchmark::DoNotOptimize(set->loadSamples(bytes, 0, 1));
}
BENCHMARK(OneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<float> values()
{
    // The fixed seed matters because Compact keeps a separate static input for each instantiation:
    // the scalar and the vector run still convert identical values.
    std::mt19937 rng(3);
    // The range reaches past ±1 on purpose of the input: 0.4 of its 2.4 width, about one value in
    // six, lies outside.
    std::uniform_real_distribution<float> d(-1.2f, 1.2f);
    std::vector<float> v(1 << 20);
    for (float& x : v)
        x = d(rng);
    return v;
}

// The converter is a template argument, so each instantiation calls a fixed function and not one
// through a run-time pointer.
template <void (*Convert)(const float*, uint16_t*, size_t)> void Compact(benchmark::State& state)
{
    static const std::vector<float> in = values();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state) {
        Convert(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(Compact<Qx::compactScalar>)->Name("CompactScalar");
BENCHMARK(Compact<Qx::compactVector>)->Name("CompactVector");

} // namespace
