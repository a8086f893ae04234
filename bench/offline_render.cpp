// The real-time factor of rendering a pattern offline: 64 rows with 16 sounding channels at
// 44.1 kHz, in seconds of audio per second of processor. Beside it, the native floor of that
// work: the same samples read by linear interpolation and mixed with a gain in plain loops.
#include "bench/EngineBench.h"
#include "instruments/PelornInstruments.h"
#include "instruments/PelornSampleFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kRows = 64;
constexpr int kChannels = 16;
constexpr double kSeconds = kRows / 8.0; // a row is an eighth of a second at 120 BPM

benchmark::Counter realTimeFactor()
{
    return benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderPattern16Channels(benchmark::State& state)
{
    Qx::Pelorn& engine = QxBench::engine();
    engine.setSampleRate(kRate);
    Qx::PelornSample& sample = engine.song.instruments.samples()[0];
    const int length = kRate * 2;
    if (!sample.data.create(1, 16, kRate, length)) {
        state.SkipWithError("no sample data");
        return;
    }
    for (int i = 0; i < length; ++i)
        sample.data.data.data[0][i] = 0.4f * float(std::sin(2.0 * M_PI * 220.0 * i / kRate));
    Qx::PelornPattern& pattern = engine.song.patterns[0];
    pattern.setLength(kRows);
    for (int c = 0; c < kChannels; ++c)
        for (int r = 0; r < kRows; r += 8) {
            Qx::PelornRow& cell = pattern.tracks[c].cells[r];
            cell.pitch = int16_t(48 + c);
            cell.instrument.number = 1;
        }
    Qx::PelornSampleFile out;
    for (auto _ : state) {
        engine.renderPattern(pattern, out);
        benchmark::DoNotOptimize(out.data.data[0]);
    }
    state.counters["realtime"] = realTimeFactor();
}
BENCHMARK(BM_RenderPattern16Channels)->Unit(benchmark::kMillisecond);

// Native floor: every channel's voice read with linear interpolation and mixed into two
// channels with a gain, for the pattern's frames.
void BM_NativeMix16Channels(benchmark::State& state)
{
    const int frames = int(kSeconds * kRate);
    std::vector<float> source(kRate * 2 + 2);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 0.4f * float(std::sin(2.0 * M_PI * 220.0 * double(i) / kRate));
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (int c = 0; c < kChannels; ++c) {
            const double step = std::exp2((c - 12) / 12.0);
            double position = 0.0;
            for (int i = 0; i < frames; ++i) {
                const size_t k = size_t(position) % (source.size() - 1);
                const float f = float(position - std::floor(position));
                const float x = source[k] + (source[k + 1] - source[k]) * f;
                left[size_t(i)] += 0.7f * x;
                right[size_t(i)] += 0.7f * x;
                position += step;
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["realtime"] = realTimeFactor();
}
BENCHMARK(BM_NativeMix16Channels)->Unit(benchmark::kMillisecond);

} // namespace
