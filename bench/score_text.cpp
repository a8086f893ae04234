// Converting a whole pattern selection, 64 channels by 256 rows, into GMN text in each score
// format, against the 16 ms a frame of the editor may take: "frames" counts how many such
// conversions fit in one.
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornSelection.h"
#include "score/Formats.h"
#include "ui/View.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

// A full pattern: a note on most cells, chords across channels, ties, note offs and codes.
struct FullPattern
{
    FullPattern()
    {
        song->clear(120.0, 6.0, 4);
        Qx::PelornPattern& pattern = song->patterns[0];
        pattern.setLength(256);
        std::mt19937 random(64256);
        std::uniform_int_distribution<int> pitch(36, 96), instrument(1, 8), kind(0, 9);
        for (int c = 0; c < 64; ++c)
            for (int r = 0; r < 256; ++r) {
                const int k = kind(random);
                if (k < 3) continue; // a held note
                Qx::PelornRow& cell = pattern.tracks[c].cells[r];
                cell.pitch = std::int16_t(k == 3 ? 127 : pitch(random));
                cell.instrument.number = std::uint16_t(instrument(random));
            }
        selection.active = 1;
        selection.end.channel = 63;
        selection.end.row = 255;
        selection.pattern = &pattern;
        selection.song = song.get();
        for (auto& i : part.instruments)
            i = 1;
        for (auto& c : part.channels)
            c = 1;
    }

    std::unique_ptr<Qx::PelornModule> song = std::make_unique<Qx::PelornModule>();
    Qx::PelornSelection selection;
    Qx::Score::Part part{};
};

FullPattern& fullPattern()
{
    static FullPattern pattern;
    return pattern;
}

template <class F> void Convert(benchmark::State& state)
{
    FullPattern& full = fullPattern();
    F format;
    format.part = &full.part;
    format.cursor = 100;
    std::size_t bytes = 0;
    for (auto _ : state) {
        Qx::Score::Stream out;
        format.convert(full.selection, {800, 300}, out);
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["text_bytes"] = double(bytes);
    state.counters["frames"] =
        benchmark::Counter(0.016 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(Convert<Qx::Score::Full>)->Name("ScoreText/Full/64x256")->Unit(benchmark::kMicrosecond);
BENCHMARK(Convert<Qx::Score::Interactive>)
    ->Name("ScoreText/Interactive/64x256")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Convert<Qx::Score::Piano>)->Name("ScoreText/Piano/64x256")->Unit(benchmark::kMicrosecond);

} // namespace
