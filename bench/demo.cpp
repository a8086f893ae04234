// The demo song rendered through the loaded component by the host library, as a host plays it:
// its render speed in seconds of audio per second of processor (loading excluded), and the time
// of one 512-frame block for an empty song and for the demo's densest bar. Beside them, the
// host's own floor: the same blocks with the transport stopped and no song.
#include "tools/qxhost/Host.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

constexpr UInt32 kBlock = 512;
constexpr double kRate = 44100.0;
// The densest bar of the demo: the first of its second pattern (order entry 1, quarters 16 to
// 20), where eight bass notes, three melody notes and a code-column note start.
constexpr double kDensestBar = 16.0;

struct DemoSettings
{
    double tempo = 120.0;
    int bars = 0;
};

// "--tempo T --bars N" as mkdemo writes them beside the song.
DemoSettings demoSettings()
{
    DemoSettings s;
    std::ifstream file(QX_DEMO_ARGS);
    std::string option;
    while (file >> option) {
        if (option == "--tempo")
            file >> s.tempo;
        else if (option == "--bars")
            file >> s.bars;
    }
    return s;
}

// A host session on the built bundle, initialised, keeping no audio; with the demo song given
// back through the state when `demo` is set. Null with the reason in `error`.
std::unique_ptr<QxHost::Host> openHost(bool demo, std::string& error)
{
    QxHost::Settings settings;
    settings.component = QX_COMPONENT_BUNDLE;
    settings.rate = kRate;
    settings.block = kBlock;
    auto host = std::make_unique<QxHost::Host>(settings);
    host->keepAudio = false;
    if (!host->load(error) || !host->initialise(error)) return nullptr;
    if (demo) {
        std::ifstream file(QX_DEMO_SONG, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            error = "no demo song at " QX_DEMO_SONG;
            return nullptr;
        }
        if (!host->restoreSong(bytes, error)) return nullptr;
    }
    return host;
}

// The whole demo from quarter 0 at its tempo, once per iteration.
void BM_DemoRender(benchmark::State& state)
{
    const DemoSettings demo = demoSettings();
    std::string error;
    auto host = demo.bars > 0 ? openHost(true, error) : nullptr;
    if (!host) {
        state.SkipWithError(demo.bars > 0 ? error.c_str() : "no demo settings at " QX_DEMO_ARGS);
        return;
    }
    const double seconds = demo.bars * 4.0 * 60.0 / demo.tempo;
    const auto frames = uint64_t(seconds * kRate);
    host->transport.setTempo(demo.tempo);
    // Warm-up: the first blocks after a restore set up what later blocks reuse.
    host->transport.play();
    host->render(uint64_t(kRate));
    for (auto _ : state) {
        host->transport.stop();
        host->transport.locate(0.0);
        host->transport.play();
        if (!host->render(frames)) {
            state.SkipWithError("a render call failed");
            return;
        }
    }
    state.counters["x_real_time"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DemoRender)->Unit(benchmark::kMillisecond);

// One block while the transport plays: an empty song, or the demo cycling over its densest bar.
void blocks(benchmark::State& state, bool demo, bool playing)
{
    std::string error;
    auto host = openHost(demo, error);
    if (!host) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (demo) {
        host->transport.setCycle(true, kDensestBar, kDensestBar + 4.0);
        host->transport.locate(kDensestBar);
    }
    if (playing) host->transport.play();
    for (int i = 0; i < 64; ++i)
        host->renderCall(kBlock, 2);
    for (auto _ : state) {
        if (host->renderCall(kBlock, 2) != noErr) {
            state.SkipWithError("a render call failed");
            return;
        }
        benchmark::DoNotOptimize(host->buffer(0)[0]);
    }
}

void BM_BlockEmptySong(benchmark::State& state)
{
    blocks(state, false, true);
}
void BM_BlockDemoDensestBar(benchmark::State& state)
{
    blocks(state, true, true);
}
// The floor: the component's render call with the transport stopped and nothing to play.
void BM_BlockStopped(benchmark::State& state)
{
    blocks(state, false, false);
}
BENCHMARK(BM_BlockEmptySong)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockDemoDensestBar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockStopped)->Unit(benchmark::kMicrosecond);

// The console report, which keeps the demo's real-time factor for the summary line.
class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto found = run.counters.find("x_real_time");
            if (run.run_name.function_name == "BM_DemoRender" && found != run.counters.end() &&
                !run.error_occurred)
                factor = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double factor = 0.0;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.factor > 0.0) std::printf("demo render: %.0f × real time\n", reporter.factor);
    return 0;
}
