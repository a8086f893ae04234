// Standard MIDI Files: the import of the largest openmsx file (keep_on_rolling.mid, Debian's
// openttd-openmsx) beside midicsv decoding the same file, and the export of a 64-channel x
// 256-row block, whose time is the time the export holds the song lock: the render thread waits
// at most 10 ms for that lock per block.
#include "bench/EngineBench.h"
#include "base/MemoryFile.h"
#include "import/MIDIImport.h"
#include "model/PelornSelection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kLargest = "/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid";
constexpr double kLockPatienceMs = 10.0;

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Our import from memory, then midicsv decoding the file into text (a process of its own, as it
// is used); the counters give both times and their ratio.
void ImportBesideMidicsv(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = readBytes(kLargest);
    if (bytes.empty()) {
        state.SkipWithError("missing keep_on_rolling.mid: install the Debian package openttd-openmsx");
        return;
    }
    Qx::Pelorn& engine = QxBench::engine();
    auto song = std::make_unique<Qx::PelornModule>();
    const std::string command = "midicsv '" + kLargest + "' > /dev/null";
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto a = Clock::now();
        song->clear(120.0, 6.0, 4);
        Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
        benchmark::DoNotOptimize(Qx::StandardMIDI::load(engine, file, *song));
        const auto b = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("midicsv failed: install the Debian package midicsv");
            return;
        }
        const auto c = Clock::now();
        ours += std::chrono::duration<double, std::milli>(b - a).count();
        theirs += std::chrono::duration<double, std::milli>(c - b).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["midicsv_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}

// Every cell of a 64 x 256 block holds a note, so every subrow writes a note-off and a note-on.
void ExportBlock64x256(benchmark::State& state)
{
    Qx::Pelorn& engine = QxBench::engine();
    auto song = std::make_unique<Qx::PelornModule>();
    song->clear(120.0, 6.0, 4);
    Qx::PelornPattern& pattern = song->patterns[0];
    pattern.setLength(256);
    for (int c = 0; c < 64; c++)
        for (int r = 0; r < 256; r++) {
            Qx::PelornRow& cell = pattern.tracks[c].cells[r];
            cell.pitch = int16_t(36 + (c + r) % 60);
            cell.volume = uint16_t(32 + r % 32);
        }
    Qx::PelornSelection block;
    block.active = 1;
    block.song = song.get();
    block.pattern = &pattern;
    block.end.channel = 63;
    block.end.row = 255;
    const std::string path = QxBench::folder() + "/block.mid";
    double held = 0.0;
    for (auto _ : state) {
        const auto a = Clock::now();
        benchmark::DoNotOptimize(engine.saveMID(path.c_str(), block));
        held += std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    }
    std::remove(path.c_str());
    const double ms = held / double(state.iterations());
    state.counters["lock_held_ms"] = ms;
    state.counters["render_patience_ms"] = kLockPatienceMs;
    state.counters["blocks_missed"] = ms / kLockPatienceMs;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("MIDIImport/keep_on_rolling.mid", ImportBesideMidicsv)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("MIDIExport/64x256", ExportBlock64x256)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
