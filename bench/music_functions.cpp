// The music functions of formulas: placing a chord, constraining a 16 x 64 block, completing a
// sixteen-note cantus firmus and setting a twelve-value tuning, each beside the plain code it
// stands for.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/FormulaBench.h"
#include "engine/Global.h"
#include "formula/Chord.h"
#include "formula/Counterpoint.h"
#include "formula/PelornParser.h"
#include "formula/Random.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

namespace {

using namespace Qx::Formula;

// Pattern 0 holds notes in channels 0..23.
Qx::PelornPattern& boundPattern()
{
    // The remainder keeps every pitch in 0..119. Channel 2, row 3 gets 14 + 39 = 53.
    return QxBench::boundPattern(64, 24, [](Qx::PelornRow& cell, int channel, int row) {
        cell.pitch = int16_t((channel * 7 + row * 13) % 120);
    });
}

void PlaceChord(benchmark::State& state)
{
    boundPattern();
    // The chord is copied, so setting the root below changes only this local one. The name must be
    // one that find() knows, since its result is dereferenced at once.
    Chord chord = *Chord::find("M9");
    chord.root = 60;
    const double value = chord.value(true);
    // Channels count from 0 here and from 1 in a formula, while rows count from 0 in both: channel
    // 16, row 3 is the label's [17:3]. The address is encoded before the loop, so only the call
    // itself is timed.
    const double destination = Address{0, 16, 0, 3, 0}.encode();
    for (auto _ : state)
        benchmark::DoNotOptimize(PelornParser::fun_set_chord(destination, value));
    state.SetLabel("five-tone chord into [17:3]");
}
BENCHMARK(PlaceChord);

void PlaceChordNative(benchmark::State& state)
{
    std::vector<Qx::PelornSubrowData> cells(5);
    // Semitones above the root: on 60 they give 60, 64, 67, 71 and 74.
    const int intervals[5] = {0, 4, 7, 11, 14};
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i)
            cells[size_t(i)].pitch = int16_t(60 + intervals[i]);
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetLabel("five pitch stores");
}
BENCHMARK(PlaceChordNative);

void ConstrainBlock(benchmark::State& state)
{
    Qx::PelornPattern& pattern = boundPattern();
    Chord chord = *Chord::find("major");
    chord.root = 60;
    // Both corners belong to the range, so channels 0..15 and rows 0..63 make 1024 cells, as many
    // as ConstrainNative handles.
    const double args[2] = {Range{0, 0, 15, 63}.encode(), chord.value(true)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(PelornParser::fun_constrain(args, 2));
        // The refill repeats the formula of boundPattern() with the clock stopped. Without it,
        // later iterations would start from pitches that were already constrained. The two
        // formulas must stay the same.
        state.PauseTiming();
        for (int channel = 0; channel < 16; ++channel)
            for (int row = 0; row < 64; ++row)
                pattern.tracks[channel].cells[row].pitch = int16_t((channel * 7 + row * 13) % 120);
        state.ResumeTiming();
    }
    state.SetLabel("constrain(16 x 64 block, C major)");
}
BENCHMARK(ConstrainBlock);

void ConstrainNative(benchmark::State& state)
{
    std::vector<int16_t> pitches(16 * 64);
    const uint32_t classes = 0xAB5; // C major, bit c for class c
    for (auto _ : state) {
        for (size_t i = 0; i < pitches.size(); ++i) {
            const int p = int((i * 13) % 120);
            int to = -1;
            // The search moves outward from p and tries the upper neighbour first, so a tie goes
            // up: 61 is not in the scale, and at distance 1 it becomes 62, not 60. No gap in this
            // scale is wider than two semitones, so a note is found by distance 1 and the -1 is
            // never stored.
            for (int d = 0; d <= 6 && to < 0; ++d)
                for (int c : {p + d, p - d})
                    if (to < 0 && c >= 0 && c <= 119 && (classes >> (c % 12) & 1)) to = c;
            pitches[i] = int16_t(to);
        }
        benchmark::DoNotOptimize(pitches.data());
    }
    state.SetLabel("nearest scale tone of 1024 pitches");
}
BENCHMARK(ConstrainNative);

// Every iteration completes the melody once for each of kCantusSeeds seeds, so the time per
// iteration over kCantusSeeds is the mean of one search.
constexpr int kCantusSeeds = 100;

void CantusSixteenNotes(benchmark::State& state)
{
    Qx::PelornPattern& pattern = boundPattern();
    // Track 30 lies beyond the channels 0..23 that boundPattern() fills, so the melody overwrites
    // none of its notes.
    Qx::PelornTrack& track = pattern.tracks[30];
    const double range = Range{30, 0, 30, 15}.encode();
    for (auto _ : state)
        for (int seed = 0; seed < kCantusSeeds; ++seed) {
            // Each search gets the first note and fifteen cells set back to -1. Otherwise the
            // melody completed for the previous seed would still stand in the range. These sixteen
            // stores are part of the measured time.
            track.cells[0].pitch = 60;
            for (int row = 1; row < 16; ++row)
                track.cells[row].pitch = -1;
            // Seeding right before the call makes every iteration repeat the same hundred
            // searches, and gives the native benchmark the same seeds.
            Random::seed(uint64_t(seed));
            benchmark::DoNotOptimize(PelornParser::fun_cantus(&range, 1));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCantusSeeds);
    state.SetLabel("cantus([31:0] to [31:15]) from 60, seeds 0..99");
}
BENCHMARK(CantusSixteenNotes)->Unit(benchmark::kMillisecond);

void CantusSixteenNotesNative(benchmark::State& state)
{
    static Qx::Cantus generator;
    for (auto _ : state)
        for (int seed = 0; seed < kCantusSeeds; ++seed) {
            Random::seed(uint64_t(seed));
            // The static generator is used again for every seed and every run, so reset() comes
            // first and the length and end notes are set after it. Index 15 is the last of the
            // sixteen notes, so the melody starts and ends on 60.
            generator.reset();
            generator.length = 16;
            generator.first = generator.notes[0] = generator.notes[15] = 60;
            generator.setRange();
            benchmark::DoNotOptimize(generator.process(generator.notes, 0));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCantusSeeds);
    state.SetLabel("the same searches on the generator alone");
}
BENCHMARK(CantusSixteenNotesNative)->Unit(benchmark::kMillisecond);

void TwelveValueTuning(benchmark::State& state)
{
    boundPattern();
    // Values are in cents, 100 to a semitone and 1200 to an octave.
    const double args[12] = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100};
    for (auto _ : state)
        benchmark::DoNotOptimize(PelornParser::fun_tuning(args, 12));
    state.SetLabel("tuning(0, 100, ..., 1100)");
}
BENCHMARK(TwelveValueTuning);

void TwelveValueTuningNative(benchmark::State& state)
{
    std::vector<float> rates(256);
    for (auto _ : state) {
        double ratios[12];
        // The divisor has to be floating point, as an integer division would give 0 for all twelve
        // steps. Step 7 gives 2^(700/1200), about 1.498.
        for (int j = 0; j < 12; ++j)
            ratios[j] = std::pow(2.0, j * 100 / 1200.0);
        // The remainder picks the step and the quotient the octave. Entry 60 is 1 * 2^5 / 1024 =
        // 0.03125, and entry 120 is exactly 1.
        for (int p = 0; p < 256; ++p)
            rates[size_t(p)] = float(ratios[p % 12] * std::ldexp(1.0, p / 12) / 1024.0);
        benchmark::DoNotOptimize(rates.data());
    }
    state.SetLabel("twelve pow calls and a 256-entry table");
}
BENCHMARK(TwelveValueTuningNative);

} // namespace
