// The cost of the voice stage per 512-frame block at 44.1 kHz: 64 channels with four sounding
// sample voices each, one tick recorded and the block rendered, as a share of real time (the
// goal is under 5 % of one core). Beside it, the native floor of that work: the same number
// of samples read by linear interpolation and mixed with a gain in plain loops.
#include "bench/EngineBench.h"
#include "bench/VoiceBench.h"
#include "engine/ChannelX.h"
#include "engine/PelornContext.h"
#include "engine/PelornNotes.h"
#include "instruments/PelornInstruments.h"
#include "model/Channel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 512;
constexpr int kChannels = 64;
constexpr int kVoices = 4;

benchmark::Counter realTimeShare()
{
    return QxBench::realTimeShare(kFrames, kRate);
}

// `ticks` ticks recorded per block, evenly spaced; with `filtered`, every voice's filter cutoff
// moves on every tick, so that each frame of the block filters with coefficients of its own.
void voiceStage(benchmark::State& state, int ticks, bool filtered)
{
    Qx::Pelorn& engine = QxBench::engine();
    Qx::PelornPlayback& context = *engine.playbacks.contexts[0];
    Qx::PelornModule& song = engine.song;
    if (!QxBench::makeTone(song, kRate)) {
        state.SkipWithError("no sample data");
        return;
    }
    QxBench::addVoices(context, song, kChannels, kVoices);
    std::vector<Qx::Buffer> pair(2);
    Qx::Buffers view{kFrames, 2, pair.data()};
    int tick = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            Qx::Notes& list = context.notes[c].list;
            for (int t = 0; t < ticks; ++t, ++tick) {
                // A slowly moving volume records a second frame now and then.
                list.head->notes[0]->volume = uint16_t(40 + (tick / 8) % 8);
                if (filtered)
                    for (Qx::NoteGroup* g = list.head; g; g = g->next)
                        g->notes[0]->cutoff = uint8_t(90 + tick % 24);
                list.prepareAudio(context, song, t * kFrames / ticks);
            }
            pair[0].clear(kFrames);
            pair[1].clear(kFrames);
            benchmark::DoNotOptimize(context.notes[c].processAudio(view));
        }
    }
    state.counters["real-time share"] = realTimeShare();
    for (int c = 0; c < kChannels; ++c)
        context.notes[c].list.reset();
}

void BM_VoiceStage64x4(benchmark::State& state)
{
    voiceStage(state, 1, false);
}
BENCHMARK(BM_VoiceStage64x4)->Unit(benchmark::kMicrosecond);

// Four ticks to the block and a filter sweep on every voice.
void BM_FilteredVoiceStage64x4(benchmark::State& state)
{
    voiceStage(state, 4, true);
}
BENCHMARK(BM_FilteredVoiceStage64x4)->Unit(benchmark::kMicrosecond);

// Native floor: per voice a linear-interpolated read at its increment and a gained stereo mix.
void BM_NativeMix64x4(benchmark::State& state)
{
    std::vector<float> data(kRate * 4 + 4);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / kRate));
    std::vector<float> left(kFrames), right(kFrames), scratch(kFrames);
    std::vector<double> positions(kChannels * kVoices, 0.0);
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            for (int v = 0; v < kVoices; ++v) {
                double& p = positions[size_t(c * kVoices + v)];
                const double step = 0.5 + 0.25 * v + 0.01 * c;
                for (int i = 0; i < kFrames; ++i) {
                    const size_t k = size_t(p);
                    const float t = float(p - double(k));
                    scratch[size_t(i)] = data[k] + (data[k + 1] - data[k]) * t;
                    p += step;
                    if (p >= double(kRate * 3)) p -= double(kRate * 3);
                }
                for (int i = 0; i < kFrames; ++i) {
                    left[size_t(i)] += scratch[size_t(i)] * 0.7f;
                    right[size_t(i)] += scratch[size_t(i)] * 0.7f;
                }
            }
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
    }
    state.counters["real-time share"] = realTimeShare();
}
BENCHMARK(BM_NativeMix64x4)->Unit(benchmark::kMicrosecond);

} // namespace
