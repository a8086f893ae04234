// The block functions of formulas on a 16 x 64 block and a 256-row channel, each beside the
// plain loop over the same note records that it stands for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/FormulaBench.h"
#include "engine/Global.h"
#include "formula/PelornParser.h"
#include "formula/Random.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

namespace {

using namespace Qx::Formula;

// Pattern 0 (256 rows) holds notes in channels 0..32.
Qx::PelornPattern& boundPattern()
{
    // Pitches stay within 0..119. As 13 and 120 share no factor, a channel runs through 120
    // different pitches before repeating: channel 0 starts 0, 13, 26. The digit in parameter[1]
    // follows row % 10, the same figures that DiceOverRangeNative uses as weights.
    return QxBench::boundPattern(256, 33, [](Qx::PelornRow& cell, int channel, int row) {
        cell.pitch = int16_t((channel * 7 + row * 13) % 120);
        cell.instrument.number = uint16_t(1 + row % 8);
        cell.parameter[1] = char('0' + row % 10);
    });
}

// Gives the plain loops records whose pitches step by 13 as in channel 0 of the pattern; n must
// not be negative, since it is cast to an unsigned size.
std::vector<Qx::PelornSubrowData> records(int n)
{
    std::vector<Qx::PelornSubrowData> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out[size_t(i)].pitch = int16_t((i * 13) % 120);
    return out;
}

void CopyBlock(benchmark::State& state)
{
    // Called for its effect alone: the encoded ranges below carry only positions, so the pattern
    // has to be set up first.
    boundPattern();
    // Range ends are inclusive: channels 0..15 and rows 0..63 make 1024 cells. The target starts
    // at channel 16, row 64, counted from 0, where the label counts channels from 1. Source and
    // target do not overlap, so every pass copies the same notes.
    const double args[2] = {Range{0, 0, 15, 63}.encode(), Address{0, 16, 0, 64, 0}.encode()};
    for (auto _ : state)
        benchmark::DoNotOptimize(PelornParser::fun_copy(args, 2));
    state.SetLabel("copy(16 x 64 block, [17:64])");
}
BENCHMARK(CopyBlock);

void CopyBlockNative(benchmark::State& state)
{
    const auto from = records(16 * 64);
    auto to = records(16 * 64);
    for (auto _ : state) {
        std::copy(from.begin(), from.end(), to.begin());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetLabel("std::copy of 1024 note records");
}
BENCHMARK(CopyBlockNative);

void SortChannel(benchmark::State& state)
{
    Qx::PelornPattern& pattern = boundPattern();
    // The whole of channel 32, the last of the 33 filled, rows 0..255.
    const double range = Range{32, 0, 32, 255}.encode();
    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place, so without this refill every pass after the first would get
        // sorted input. The pitches start 0, 37, 74, 111, 28; with 256 rows over 120 values, each
        // occurs two or three times, so equal keys are part of the work.
        for (int row = 0; row < 256; ++row)
            pattern.tracks[32].cells[row].pitch = int16_t((row * 37) % 120);
        state.ResumeTiming();
        benchmark::DoNotOptimize(PelornParser::fun_sort(range, NaN::property(NaN::kPitch)));
    }
    state.SetLabel("sort(256-row channel, pitch)");
}
BENCHMARK(SortChannel);

void SortChannelNative(benchmark::State& state)
{
    auto cells = records(256);
    for (auto _ : state) {
        state.PauseTiming();
        // The same starting pitches as in SortChannel, so both sorts face the same order.
        for (int i = 0; i < 256; ++i)
            cells[size_t(i)].pitch = int16_t((i * 37) % 120);
        state.ResumeTiming();
        std::sort(cells.begin(), cells.end(), Qx::PelornSubrowData::lt_pitch);
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetLabel("std::sort of 256 note records by pitch");
}
BENCHMARK(SortChannelNative);

void ShuffleBlock(benchmark::State& state)
{
    boundPattern();
    const double range = Range{0, 0, 15, 63}.encode();
    // No refill is needed between passes, as a shuffled block serves as well as a fresh one.
    for (auto _ : state)
        benchmark::DoNotOptimize(PelornParser::fun_shuffle(range));
    state.SetLabel("shuffle(16 x 64 block)");
}
BENCHMARK(ShuffleBlock);

void ShuffleBlockNative(benchmark::State& state)
{
    auto cells = records(16 * 64);
    std::minstd_rand generator(1);
    for (auto _ : state) {
        // Each channel is a run of 64 records shuffled by itself, so none crosses into another:
        // channel 1 covers records 64..127. The fixed seed makes each run of the benchmark repeat
        // the same sequence.
        for (int channel = 0; channel < 16; ++channel)
            std::shuffle(cells.begin() + channel * 64, cells.begin() + channel * 64 + 64, generator);
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetLabel("std::shuffle of 16 runs of 64 note records");
}
BENCHMARK(ShuffleBlockNative);

void DiceOverRange(benchmark::State& state)
{
    boundPattern();
    // One channel, rows 0..63; the call takes it as an argument list of length one.
    const double range = Range{0, 0, 0, 63}.encode();
    for (auto _ : state)
        benchmark::DoNotOptimize(PelornParser::fun_dice(&range, 1));
    state.SetLabel("dice(64-row range)");
}
BENCHMARK(DiceOverRange);

void DiceOverRangeNative(benchmark::State& state)
{
    std::vector<double> weights(64);
    // The weights add up to 276, so entry 9 comes up with a chance of 9 in 276, about 3 per cent,
    // and entries 0, 10, ... 60 with weight 0 are not picked.
    for (int i = 0; i < 64; ++i)
        weights[size_t(i)] = i % 10;
    std::minstd_rand generator(1);
    for (auto _ : state) {
        // Built anew in each pass, so that preparing the weights counts towards the time, as
        // fun_dice also gets nothing but the range on each call.
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        benchmark::DoNotOptimize(pick(generator));
    }
    state.SetLabel("std::discrete_distribution over 64 weights");
}
BENCHMARK(DiceOverRangeNative);

} // namespace
