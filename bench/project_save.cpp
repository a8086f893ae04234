// Saving projects: how long the song lock stays refused to another thread while a large song is
// saved, and how a save over an existing archive scales with what the old archive holds.
#include "base/System.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/Zip.h"
#include "bench/EngineBench.h"

#include <benchmark/benchmark.h>
#include <minizip/zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using QxBench::engine;
using QxBench::folder;

// 200 patterns with a formula in every cell of four tracks: a document of several megabytes.
void fillLargeSong(Qx::PelornModule& song)
{
    static bool filled = false;
    if (filled) return;
    filled = true;
    for (int p = 0; p < Qx::PelornModule::kPatterns; ++p) {
        song.order.entries[p].layer[0] = p;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 64; ++r) {
                Qx::PelornRow& cell = song.patterns[p].tracks[c].cells[r];
                cell.pitch = uint8_t(36 + (r + c) % 48);
                cell.instrument.number = int16_t(1 + c);
                cell.formula.insert(1, "[1:0].pitch + rnd(12) * (row % 4 == 0 ? 1 : -1)");
                cell.formula.insert(9, "a = row * 2\nb = a + channel\nsay(b)");
                cell.formula.update();
            }
    }
    song.order.updateLength();
}

// The longest time, in milliseconds, that a thread trying the song lock every millisecond could
// not take it while a save of the large song ran (once refused, it tries again without pause).
void SaveLockRefusal(benchmark::State& state)
{
    Qx::Pelorn& e = engine();
    fillLargeSong(e.song);
    const std::string target = folder() + "/large.kv";
    double longest = 0.0;
    for (auto _ : state) {
        std::atomic<bool> saving{true};
        double worst = 0.0;
        std::thread watcher([&] {
            while (saving.load()) {
                const Clock::time_point tried = Clock::now();
                if (e.song.lock(0)) {
                    e.song.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                // Refused: from here on it tries again at once, so the stretch measured is the
                // time the lock stays held, not the time a sleep takes.
                while (!e.song.lock(0))
                    std::this_thread::yield();
                e.song.unlock();
                worst =
                    std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - tried).count());
            }
        });
        const bool ok = e.save(target.c_str(), Qx::SAVE_BUNDLE);
        saving = false;
        watcher.join();
        if (!ok) state.SkipWithError("save failed");
        longest = std::max(longest, worst);
    }
    state.counters["longest_refusal_ms"] = longest;
}
BENCHMARK(SaveLockRefusal)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// An old archive: the document, then `entries` small entries, or one entry of 2 GiB of zeros.
std::string makeOldArchive(int entries)
{
    const std::string path = folder() + "/old-" + std::to_string(entries) + ".kv";
    if (std::filesystem::exists(path)) return path;
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    auto add = [&](const std::string& name, const void* data, size_t size, size_t repeat, int level) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level, 1);
        for (size_t i = 0; i < repeat; ++i)
            zipWriteInFileInZip(zf, data, unsigned(size));
        zipCloseFileInZip(zf);
    };
    const std::string document = "<module version=\"1.0\"/>\n";
    add("Module.xml", document.data(), document.size(), 1, 9);
    if (entries < 0) {
        std::vector<char> zeros(1 << 20, 0);
        add("zeros.bin", zeros.data(), zeros.size(), 2048, 1);
    }
    for (int i = 0; i < entries; ++i) {
        const std::string text = "entry " + std::to_string(i) + " of the old project";
        add("notes/" + std::to_string(i) + ".txt", text.data(), text.size(), 1, 9);
    }
    zipClose(zf, nullptr);
    return path;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A save of a small song over an old archive (0: over no file). The peak memory counter is the
// growth of the process's high-water mark over everything before it.
void SaveOverOldArchive(benchmark::State& state)
{
    Qx::Pelorn& e = engine();
    const int entries = int(state.range(0));
    const std::string old = entries == 0 ? std::string() : makeOldArchive(entries);
    const std::string target = folder() + "/over.kv";
    const long before = peakKilobytes();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(target);
        if (!old.empty()) std::filesystem::copy_file(old, target);
        state.ResumeTiming();
        if (!e.save(target.c_str(), Qx::SAVE_NORMAL)) state.SkipWithError("save failed");
    }
    state.counters["peak_growth_MB"] = double(peakKilobytes() - before) / 1024.0;
}
BENCHMARK(SaveOverOldArchive)
    ->Arg(0)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(-1) // one entry of 2 GiB of zeros
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
