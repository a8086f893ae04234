// The demo song rendered through the loaded component by the host library, as a host plays it:
// its render speed in seconds of audio per second of processor (loading excluded), and the time
// of one 512-frame block for an empty song and for the demo's densest bar. Beside them, the
// host's own floor (the same blocks with the transport stopped and no song) and the native floor
// of the demo's voices (the same voices per block, read and mixed by plain loops).
#include "bench/EngineBench.h"
#include "tools/qxhost/Host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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

// How many voices sounded in each 512-frame block of the demo, from an engine of this program
// rendering it once: the work that the native floor below does by hand.
const std::vector<int>& demoVoices()
{
    static const std::vector<int> counts = [] {
        std::vector<int> v;
        const DemoSettings demo = demoSettings();
        Qx::Pelorn& e = QxBench::engine();
        e.setSampleRate(float(kRate));
        if (demo.bars <= 0 || e.load(QX_DEMO_SONG) != 2 || !e.playSong(0, 0)) return v;
        const int blocks = int(demo.bars * 4.0 * 60.0 / demo.tempo * kRate / kBlock);
        for (int b = 0; b < blocks; ++b) {
            if (e.prepare(int(kBlock)) != Qx::Pelorn::Rendered) break;
            int n = 0;
            for (int voices : e.playbacks.buffers.voices)
                n += voices;
            v.push_back(n);
            e.outputBus.ready = false;
        }
        e.stopNow();
        return v;
    }();
    return counts;
}

// The native floor of the demo: its voices, block by block, as linear-interpolated reads of a
// 1.5 s tone at a pitch's increment mixed into a stereo pair with a gain each, then the pair
// through a plain master compressor (peak follower, lookahead line, smoothed gain).
void BM_DemoNativeFloor(benchmark::State& state)
{
    const std::vector<int>& voices = demoVoices();
    if (voices.empty()) {
        state.SkipWithError("the demo did not render in this program");
        return;
    }
    const size_t toneFrames = size_t(1.5 * kRate);
    std::vector<float> tone(toneFrames + 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * float(std::sin(2.0 * M_PI * 261.63 * double(i) / kRate) *
                               std::exp(-2.0 * double(i) / kRate));
    std::vector<float> left(kBlock), right(kBlock), scratch(kBlock);
    std::vector<double> positions(64, 0.0);
    std::vector<float> line(2 * 220); // 5 ms of lookahead
    size_t at = 0;
    float peak[2] = {}, gain[2] = {1.0f, 1.0f};
    for (auto _ : state) {
        for (int count : voices) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            for (int v = 0; v < count; ++v) {
                double& p = positions[size_t(v) % positions.size()];
                const double step = 0.75 + 0.125 * (v % 8);
                for (UInt32 i = 0; i < kBlock; ++i) {
                    const size_t k = size_t(p);
                    const float t = float(p - double(k));
                    scratch[i] = tone[k] + (tone[k + 1] - tone[k]) * t;
                    p += step;
                    if (p >= double(toneFrames)) p -= double(toneFrames);
                }
                for (UInt32 i = 0; i < kBlock; ++i) {
                    left[i] += scratch[i] * 0.6f;
                    right[i] += scratch[i] * 0.4f;
                }
            }
            // The master stage: a peak follower per side, a lookahead line and a smoothed gain.
            for (UInt32 i = 0; i < kBlock; ++i) {
                float* x[2] = {&left[i], &right[i]};
                float* slot = line.data() + 2 * at;
                at = at + 1 < line.size() / 2 ? at + 1 : 0;
                for (int s = 0; s < 2; ++s) {
                    peak[s] = std::max(peak[s] * 0.9998f, std::fabs(*x[s]));
                    const float target = peak[s] > 1.0f ? 1.0f / (peak[s] * 0.5f + 0.5f) : 1.0f;
                    gain[s] += (target - gain[s]) * (target >= gain[s] ? 0.001f : 0.1f);
                    const float delayed = slot[s];
                    slot[s] = *x[s];
                    *x[s] = delayed * gain[s];
                }
            }
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
    }
    state.counters["x_real_time"] = benchmark::Counter(double(voices.size()) * kBlock / kRate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
    int most = 0;
    long total = 0;
    for (int count : voices) {
        most = std::max(most, count);
        total += count;
    }
    state.counters["voices_mean"] = double(total) / double(voices.size());
    state.counters["voices_most"] = most;
}
BENCHMARK(BM_DemoNativeFloor)->Unit(benchmark::kMillisecond);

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
            if (found == run.counters.end() || run.error_occurred) continue;
            if (run.run_name.function_name == "BM_DemoRender") factor = found->second.value;
            if (run.run_name.function_name == "BM_DemoNativeFloor") floor = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double factor = 0.0;
    double floor = 0.0;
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
    if (reporter.factor > 0.0 && reporter.floor > 0.0)
        std::printf("native floor of its voices: %.0f × real time (the component takes %.1f × its time)\n",
                    reporter.floor, reporter.floor / reporter.factor);
    return 0;
}
