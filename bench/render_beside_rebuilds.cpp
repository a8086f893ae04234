// The processor time of one 512-frame block while the song plays, quiet and beside an editor
// thread that rebuilds the song timeline (64 channels of notes, 256 order entries) and, between
// rebuilds, edits notes, stores a formula it compiled and clears the speed command that a
// formula of each pattern writes (so that the blocks rebuild the timeline from that row again):
// the mean and the worst block of each, so that the worst beside the rebuilds can be read
// against twice the quiet worst.
#include "bench/EngineBench.h"
#include "bench/VoiceBench.h"
#include "formula/Compiled.h"
#include "formula/FormulaValue.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 512;
constexpr int kEntries = 256;
constexpr int kPatterns = 4;
constexpr int kRows = 64;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Qx::PelornRow& cell(Qx::PelornModule& song, int pattern, int channel, int row)
{
    return song.patterns[pattern].tracks[channel].cells[row];
}

bool playLongSong(Qx::Pelorn& engine)
{
    engine.setSampleRate(float(kRate));
    Qx::PelornModule& song = engine.song;
    if (!QxBench::makeTone(song, kRate)) return false;
    for (int p = 0; p < kPatterns; ++p) {
        song.patterns[p].clear(kRows);
        for (int c = 0; c < Qx::PelornModule::kChannels; ++c)
            for (int r = 0; r < kRows; r += 4) {
                cell(song, p, c, r).pitch = int16_t(48 + (c + r) % 24);
                cell(song, p, c, r).instrument.number = 1;
            }
        cell(song, p, 0, 8).formula.insert(Qx::Formula::COLUMN_EFFECT, "\"A06\"");
        cell(song, p, 0, 8).formula.update();
    }
    for (int i = 0; i < kEntries; ++i)
        song.order.entries[i].layer[0] = int16_t(i % kPatterns);
    song.order.length = kEntries;
    engine.prepareSong(false, nullptr, false);
    if (!engine.playSong(0, 0)) return false;
    for (int i = 0; i < 200; ++i) {
        engine.prepare(kFrames);
        engine.outputBus.ready = false;
    }
    return true;
}

// Blocks whose time is the render thread's own processor time; with `rebuilding`, an editor
// thread rebuilds the song and, in short holds between rebuilds, edits eight notes, a formula and
// the speed commands.
void blocks(benchmark::State& state, bool rebuilding)
{
    Qx::Pelorn& engine = QxBench::engine();
    if (!playLongSong(engine)) {
        state.SkipWithError("the song does not play");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> rebuilds{0};
    std::thread editor;
    if (rebuilding)
        editor = std::thread([&] {
            for (int n = 0; !stop;) {
                engine.prepareSong(false, nullptr, false);
                ++rebuilds;
                for (int k = 0; k < 8; ++k, ++n) {
                    if (!engine.song.lock(Qx::Pelorn::kLoadLockTimeout)) continue;
                    cell(engine.song, n % kPatterns, n % Qx::PelornModule::kChannels, (n / 4) % kRows).pitch =
                        int16_t(48 + n % 24);
                    engine.song.unlock();
                }
                const std::string text = "[1:1].pitch / " + std::to_string(2 + n % 5);
                const std::shared_ptr<Qx::Formula::Compiled> form = Qx::Formula::compile(text);
                if (!engine.song.lock(Qx::Pelorn::kLoadLockTimeout)) continue;
                Qx::PelornRow& target = cell(engine.song, n % kPatterns, 1 + n % 63, (n * 2) % kRows);
                target.formula.insert(Qx::Formula::COLUMN_VOLUME, text.c_str(), form);
                target.formula.update();
                for (int p = 0; p < kPatterns; ++p)
                    cell(engine.song, p, 0, 8).PelornSubrowData::type = '.';
                engine.song.unlock();
            }
        });
    double worst = 0.0;
    int silent = 0;
    for (auto _ : state) {
        const double t0 = cpuSeconds();
        if (engine.prepare(kFrames) == Qx::Pelorn::Locked) ++silent;
        const double spent = cpuSeconds() - t0;
        engine.outputBus.ready = false;
        worst = std::max(worst, spent);
        state.SetIterationTime(spent);
        // At a host's pace: a tight loop would meet every hold of the editor.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    if (editor.joinable()) editor.join();
    state.counters["worst block us"] = worst * 1e6;
    state.counters["silent blocks"] = silent;
    state.counters["rebuilds"] = rebuilds.load();
    engine.stopNow();
}

void BM_BlockQuiet(benchmark::State& state)
{
    blocks(state, false);
}
BENCHMARK(BM_BlockQuiet)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_BlockBesideRebuilds(benchmark::State& state)
{
    blocks(state, true);
}
BENCHMARK(BM_BlockBesideRebuilds)->UseManualTime()->Iterations(10000)->Unit(benchmark::kMicrosecond);

} // namespace
