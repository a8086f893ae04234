// The text-command channel: 10,000 mixed lines parsed, queued and taken as the socket server
// and the render thread do, and one block's draining of a full ring of 15 events as a share of
// the 512-frame block budget at 48 kHz.
#include "bench/EngineBench.h"
#include "bench/VoiceBench.h"
#include "engine/Live.h"
#include "formula/PelornParser.h"
#include "model/PelornPattern.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 10000;
constexpr int kFrames = 512;
constexpr int kRate = 48000;

const char* const kMixed[] = {
    "ping",
    "MIDI 90 3C 7F 80 3C 00",
    "SET [6:0] 12",
    "DATA [5:0]\t0102030405",
    "VFRM 3",
    "Ov00010000c00",
    "F",
    "PLAY 1 0 0",
    "RUN [1:5]",
    "CODE a = 1",
    "H    1",
    "SET level 0.5",
    "DATA lead\t0A",
    "pxyz",
    "zz",
};

void BM_ParseQueueTake10000Lines(benchmark::State& state)
{
    QxBench::folder();
    Qx::Live live;
    auto event = std::make_unique<Qx::Live::Event>();
    auto taken = std::make_unique<Qx::Live::Event>();
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            *event = kMixed[i % std::size(kMixed)];
            live.input(event.get());
            live.take(*taken);
        }
        benchmark::DoNotOptimize(taken->size);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ParseQueueTake10000Lines)->Unit(benchmark::kMillisecond);

// The events a block drains that touch neither the formulas nor the editor's main thread.
void BM_BlockDrainsFifteenEvents(benchmark::State& state)
{
    Qx::Pelorn& engine = QxBench::engine();
    engine.setSampleRate(float(kRate));
    Qx::PelornPattern& pattern = engine.song.patterns[0];
    pattern.clear(64);
    for (int r = 0; r < 8; ++r) {
        pattern.tracks[4].cells[r].parameter[0] = '0';
        pattern.tracks[5].cells[r].parameter[0] = '0';
    }
    const char* lines[] = {
        "ping", "MIDI 90 3C 7F", "SET [6:0] 12",  "DATA [5:0]\t0102", "VFRM 3",         "Ov1",
        "F",    "PLAY 1 0 0",    "MIDI B0 07 40", "SET [6:1] 13",     "DATA [6:4]\t03", "VFRM 1",
        "F",    "PLAY 0",        "pxyz",
    };
    std::vector<std::unique_ptr<Qx::Live::Event>> events;
    for (const char* line : lines) {
        events.push_back(std::make_unique<Qx::Live::Event>());
        *events.back() = line;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& e : events)
            engine.live.input(e.get());
        Qx::Formula::PelornParser::midi.reset();
        state.ResumeTiming();
        engine.processEvents(engine.live.ring);
    }
    state.counters["block budget share"] = QxBench::realTimeShare(kFrames, kRate);
    engine.stopNow();
}
BENCHMARK(BM_BlockDrainsFifteenEvents)->Unit(benchmark::kMicrosecond);

} // namespace
