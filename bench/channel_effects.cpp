// The channel stage's cost as a share of real time per 512-frame block at 48 kHz: 64 channel
// runtimes with equaliser and compressor on and the reverb send open, sounding and silent (their
// tails decayed), both shared reverbs and the master compressor, sounding and silent, beside a
// plain gain-and-peak loop per channel as the native reference; and the time to build the
// channel runtimes of one engine.
#include "dsp/Compressor.h"
#include "dsp/Faust.h"
#include "dsp/Reverb.h"
#include "dsp/Sends.h"
#include "engine/ChannelX.h"
#include "model/Channel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 512;
constexpr int kChannels = 64;

benchmark::Counter realTimeShare()
{
    return benchmark::Counter(double(kFrames) / kRate,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Channels
{
    explicit Channels(bool silent = false)
    {
        Faust::Context::SAMPLE_RATE = kRate;
        Qx::ReverbS::_bus = Qx::Buffers{Qx::Buffer::kSamples, 2, bus.get()};
        for (int c = 0; c < kChannels; ++c) {
            records[c].clear(c);
            records[c].eqlow = 80;
            records[c].eqhigh = 40;
            records[c].ratio = 32;
            records[c].reverb = 100;
            runtimes.push_back(std::make_unique<Qx::ChannelX>(records[c]));
        }
        for (int i = 0; i < kFrames; ++i)
            block[0][i] = block[1][i] = silent ? 0.0f : 0.3f * std::sin(0.05f * float(i));
    }
    void render()
    {
        bus[0].clear(kFrames);
        bus[1].clear(kFrames);
        for (auto& runtime : runtimes) {
            for (int c = 0; c < 2; ++c)
                std::copy(block[c], block[c] + kFrames, work[c].data);
            runtime->processAudio(view, nullptr, nullptr);
        }
    }
    std::unique_ptr<Qx::Buffer[]> bus{new Qx::Buffer[2]()};
    Qx::Channel records[kChannels];
    std::vector<std::unique_ptr<Qx::ChannelX>> runtimes;
    float block[2][kFrames];
    Qx::Buffer work[2];
    Qx::Buffers view{kFrames, 2, work};
};

void ChannelInserts(benchmark::State& state)
{
    auto channels = std::make_unique<Channels>(state.range(0) == 0);
    // A silent channel's tails decay first: a minute of blocks.
    if (state.range(0) == 0)
        for (int b = 0; b < 60 * kRate / kFrames; ++b)
            channels->render();
    for (auto _ : state) {
        channels->render();
        benchmark::DoNotOptimize(channels->work[0].data[0]);
    }
    state.counters["share"] = realTimeShare();
}
BENCHMARK(ChannelInserts)->Arg(1)->Arg(0)->ArgNames({"sounding"});

// Native reference: a gain and a peak per channel, the least any mixer does.
void PlainGainAndPeak(benchmark::State& state)
{
    auto channels = std::make_unique<Channels>();
    for (auto _ : state) {
        float peak = 0;
        for (int k = 0; k < kChannels; ++k)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kFrames; ++i) {
                    channels->work[c].data[i] = channels->block[c][i] * 0.7f;
                    peak = std::max(peak, std::fabs(channels->work[c].data[i]));
                }
        benchmark::DoNotOptimize(peak);
    }
    state.counters["share"] = realTimeShare();
}
BENCHMARK(PlainGainAndPeak);

// The shared reverb as the output stage runs it, on a sounding bus or, its tail decayed, a silent one.
void SharedReverb(benchmark::State& state)
{
    auto unit = std::make_unique<Qx::ReverbUnit>();
    const int kind = int(state.range(0));
    const bool sounding = state.range(1) != 0;
    unit->ms.setSampleRate(kRate);
    unit->fdn.instanceInit(kRate);
    unit->load(Reverb::Presets[kind == 1 ? 6 : 1]);
    Qx::Buffer bus[2];
    Qx::ReverbS send;
    Qx::ReverbS::reverbs = unit.get();
    Qx::ReverbS::_bus = Qx::Buffers{kFrames, 2, bus};
    std::vector<float> left(kFrames), right(kFrames);
    Qx::SendTarget target;
    target.channels[0] = left.data();
    target.channels[1] = right.data();
    target.count = 2;
    target.frames = kFrames;
    auto block = [&] {
        for (int i = 0; i < kFrames; ++i)
            bus[0].data[i] = bus[1].data[i] = sounding ? 0.1f * std::sin(0.01f * float(i)) : 0.0f;
        send.render(target);
    };
    if (!sounding)
        for (int b = 0; b < 60 * kRate / kFrames; ++b)
            block();
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(left[0]);
    }
    Qx::ReverbS::reverbs = nullptr;
    state.counters["share"] = realTimeShare();
}
BENCHMARK(SharedReverb)->ArgsProduct({{1, 2}, {1, 0}})->ArgNames({"kind", "sounding"});

void MasterCompressor(benchmark::State& state)
{
    auto comp = std::make_unique<Qx::CompressorS>();
    const float amplitude = state.range(0) != 0 ? 4.0f : 0.0f;
    std::vector<float> left(kFrames), right(kFrames);
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i)
            left[i] = right[i] = amplitude * std::sin(0.01f * float(i));
        Qx::SendTarget target;
        target.channels[0] = left.data();
        target.channels[1] = right.data();
        target.count = 2;
        target.frames = kFrames;
        comp->render(target);
        benchmark::DoNotOptimize(left[0]);
    }
    state.counters["share"] = realTimeShare();
}
BENCHMARK(MasterCompressor)->Arg(1)->Arg(0)->ArgNames({"sounding"});

// An engine's 64 contexts of 65 channels each build one runtime per channel.
void BuildEngineRuntimes(benchmark::State& state)
{
    Qx::Channel record;
    record.clear(0);
    for (auto _ : state) {
        std::vector<std::unique_ptr<Qx::ChannelX>> runtimes;
        runtimes.reserve(64 * 65);
        for (int i = 0; i < 64 * 65; ++i)
            runtimes.push_back(std::make_unique<Qx::ChannelX>(record));
        benchmark::DoNotOptimize(runtimes.back().get());
    }
}
BENCHMARK(BuildEngineRuntimes)->Unit(benchmark::kMillisecond);

} // namespace
