// The voice filter over 8 channels of one block, beside the plain scalar recurrence; the envelope
// advance over a million ticks, beside a plain linear interpolation over the same nodes.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "instruments/PelornEnvelope.h"
#include "instruments/PelornFilter.h"

namespace {

constexpr int kFrames = 512;
constexpr int kChannels = 8;

// ptrs points into the vectors of data, so a copied Block would still point at the samples of the
// original.
struct Block
{
    std::vector<std::vector<float>> data;
    float* ptrs[kChannels];

    Block() : data(kChannels, std::vector<float>(kFrames))
    {
        for (int k = 0; k < kChannels; k++) {
            // Channel k gets a sine of k + 1 times the lowest frequency, so no two channels hold
            // the same signal.
            for (int i = 0; i < kFrames; i++)
                data[k][i] = float(std::sin(0.01 * i * (k + 1)));
            ptrs[k] = data[k].data();
        }
    }
};

void FilterEightChannels(benchmark::State& state)
{
    Block block;
    Qx::PelornFilter filter;
    filter.set(60, 80, 2);
    for (auto _ : state) {
        // Works in place, and the block is not refilled: each round filters the output of the one
        // before.
        filter.processSSE_X(block.ptrs, kFrames, kChannels);
        benchmark::ClobberMemory();
    }
    // One item is one sample of one channel, 512 × 8 = 4,096 per round.
    state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}
BENCHMARK(FilterEightChannels);

// The same recurrence, one channel after the other.
void FilterEightChannelsScalar(benchmark::State& state)
{
    Block block;
    Qx::PelornFilter filter;
    filter.set(60, 80, 2);
    // The last two outputs of each channel, kept from one block to the next so that the recurrence
    // runs on without a break.
    float history[kChannels][2] = {};
    for (auto _ : state) {
        for (int k = 0; k < kChannels; k++) {
            float y1 = history[k][0], y2 = history[k][1];
            float* x = block.ptrs[k];
            for (int i = 0; i < kFrames; i++) {
                const float y = filter.a * x[i] + filter.b * y1 + filter.c * y2;
                // y1 must move to y2 before it is overwritten, or both would hold the newest
                // output.
                y2 = y1;
                y1 = y;
                x[i] = y;
            }
            history[k][0] = y1;
            history[k][1] = y2;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}
BENCHMARK(FilterEightChannelsScalar);

// Sixteen nodes, 50 ticks apart, from tick 0 to 750. Loop nodes 2 and 14 lie at ticks 100 and 700,
// the limits written as plain numbers in InterpolationMillionTicks.
Qx::PelornEnvelope loopingEnvelope()
{
    Qx::PelornEnvelope e;
    for (unsigned t = 0; t < 16; t++)
        e.insertNode(t * 50, int((t * 37) % 65), int((t * 11) % 65));
    e.loop.type = Qx::Loop::PingPong;
    e.loop.begin = 2;
    e.loop.end = 14;
    return e;
}

void EnvelopeMillionTicks(benchmark::State& state)
{
    const Qx::PelornEnvelope e = loopingEnvelope();
    for (auto _ : state) {
        // A new frame each round, so every round starts from the same state and does the same
        // work.
        Qx::PelornEnvelope::Frame f;
        f.mode = 2;
        f.phase = 3;
        f.step = 1.25f;
        for (int i = 0; i < 1000000; i++)
            e.process(f);
        benchmark::DoNotOptimize(f.value + f.value2);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(EnvelopeMillionTicks)->Unit(benchmark::kMillisecond);

// Interpolation alone over the same nodes: the floor the advance is measured against.
void InterpolationMillionTicks(benchmark::State& state)
{
    const Qx::PelornEnvelope e = loopingEnvelope();
    for (auto _ : state) {
        float position = 0.0f, sum = 0.0f;
        int k = 0;
        for (int i = 0; i < 1000000; i++) {
            // From 0, steps of 1.25 reach 700 exactly after 560 ticks, and each later pass from
            // 100 takes 480. This loop jumps back and never runs in reverse. k has to be reset
            // too, because the search below only moves forward.
            if (position >= 700.0f) {
                position = 100.0f;
                k = 2;
            }
            // The bound on k keeps k + 1 within the 16 nodes.
            while (k < 14 && position >= e.nodes[k + 1].tick)
                k++;
            // The slope comes from the node that ends the segment. At position 120, k is 2, so
            // node 3's slope is applied to the 20 ticks past node 2.
            sum += e.nodes[k].value + e.nodes[k + 1].slope * (position - e.nodes[k].tick);
            position += 1.25f;
        }
        // Using the sum keeps the compiler from dropping the loop as dead code.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(InterpolationMillionTicks)->Unit(benchmark::kMillisecond);

} // namespace
