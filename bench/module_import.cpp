// Module import: gd-cancn.it (299 KB) and every pingus module read from memory, and import plus
// the first 30 s rendered through the engine's blocks beside libopenmpt loading and rendering
// 30 s of float stereo from the same bytes. The files come from Debian's pingus-data.
#include "bench/EngineBench.h"
#include "base/MemoryFile.h"
#include "base/RenderThread.h"
#include "import/ITImport.h"
#include "import/Import.h"
#include "import/S3MImport.h"

#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr double kSeconds = 30.0;
const std::string kMusic = "/usr/share/games/pingus/data/music/";

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int importBytes(const std::vector<uint8_t>& bytes, Qx::PelornModule& song, bool s3m)
{
    Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    return s3m ? Qx::ScreamTracker::load(file, song, Qx::PelornPreferences())
               : Qx::ImpulseTracker::load(file, song);
}

void Import(benchmark::State& state, const std::string& name)
{
    const std::vector<uint8_t> bytes = readBytes(kMusic + name);
    if (bytes.empty()) {
        state.SkipWithError(("missing " + name + ": install the Debian package pingus-data").c_str());
        return;
    }
    const bool s3m = name.ends_with(".s3m");
    auto song = std::make_unique<Qx::PelornModule>();
    for (auto _ : state)
        benchmark::DoNotOptimize(importBytes(bytes, *song, s3m));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Our import and 30 s of the engine's blocks, then libopenmpt's load and 30 s render of the
// same bytes; the counters give both times and their ratio.
void ImportAndRender30s(benchmark::State& state, const std::string& name)
{
    const std::string path = kMusic + name;
    const std::vector<uint8_t> bytes = readBytes(path);
    if (bytes.empty()) {
        state.SkipWithError(("missing " + name + ": install the Debian package pingus-data").c_str());
        return;
    }
    Qx::Import::install();
    Qx::Pelorn& engine = QxBench::engine();
    engine.setSampleRate(kRate);
    std::vector<float> left(kBlock), right(kBlock);
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto a = Clock::now();
        engine.load(path.c_str());
        engine.playSong(0, 0);
        {
            Qx::RenderThread::Scope renderThread;
            for (int done = 0; done < int(kSeconds * kRate); done += kBlock) {
                engine.prepare(kBlock);
                engine.outputBus.ready = false;
            }
        }
        engine.stopNow();
        const auto b = Clock::now();
        openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        for (int done = 0; mod && done < int(kSeconds * kRate); done += kBlock)
            openmpt_module_read_float_stereo(mod, kRate, kBlock, left.data(), right.data());
        openmpt_module_destroy(mod);
        const auto c = Clock::now();
        ours += std::chrono::duration<double, std::milli>(b - a).count();
        theirs += std::chrono::duration<double, std::milli>(c - b).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["libopenmpt_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}

const std::vector<std::string>& pingusModules()
{
    static const std::vector<std::string> names = {
        "gd-ite.it",     "gd-matth.it",      "gd-myla.it",
        "goin_march.it", "pingus-1.it",      "pingus-2.it",
        "pingus-3.it",   "pingus-4.it",      "pingus-5.it",
        "pingus-6.it",   "pingus-7.it",      "pingus-8.it",
        "pingus-9.it",   "rough_journey.it", "sorcerer.it",
        "success_1.it",  "success_2.it",     "the_big_march_in_space.it",
        "gd-giirm.s3m"};
    return names;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("Import/gd-cancn.it", Import, std::string("gd-cancn.it"))
        ->Unit(benchmark::kMillisecond);
    for (const std::string& name : pingusModules())
        benchmark::RegisterBenchmark(("Import/" + name).c_str(), Import, name)->Unit(benchmark::kMillisecond);
    for (const char* name : {"gd-cancn.it", "pingus-1.it", "gd-giirm.s3m"})
        benchmark::RegisterBenchmark((std::string("ImportAndRender30s/") + name).c_str(), ImportAndRender30s,
                                     std::string(name))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    return true;
}();

} // namespace
