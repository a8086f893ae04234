// Block copies of a full pattern (64 channels of 256 rows): the selection's row copy, the
// clipboard's XML text written and read back, each per call, beside a plain loop that assigns the
// same cells one by one.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/MemoryFile.h"
#include "model/PelornClipboard.h"
#include "model/PelornPattern.h"
#include "model/PelornSelection.h"

namespace {

// Each benchmark builds its patterns, and any clipboard or XML text it needs, before the timed
// loop, so the figures leave out that setup. The row copy and the plain loop fill a second pattern
// of equal length and count cells. The two XML benchmarks go through a clipboard filled once from
// the whole block and count bytes of text.
constexpr int kChannels = 64;
constexpr int kRows = 256;

std::unique_ptr<Qx::PelornPattern> fullPattern()
{
    auto pattern = std::make_unique<Qx::PelornPattern>();
    pattern->setLength(kRows);
    for (int c = 0; c < kChannels; ++c)
        for (int r = 0; r < kRows; ++r) {
            Qx::PelornRow& cell = pattern->tracks[c].cells[r];
            // The values vary from cell to cell and stay in range: pitch 0 to 119, volume 0 to 64,
            // instrument 1 to 8. Channel 9, row 130 gets pitch 139 % 120 = 19, volume 0 and
            // instrument 2.
            cell.pitch = int16_t((c + r) % 120);
            cell.volume = uint16_t(r % 65);
            cell.instrument.number = uint16_t(1 + c % 8);
        }
    return pattern;
}

Qx::PelornSelection wholeOf(Qx::PelornPattern& pattern)
{
    Qx::PelornSelection s;
    // The selection keeps a plain pointer, so the pattern must outlive it.
    s.pattern = &pattern;
    s.active = 1;
    // The end is inclusive, hence channel 63 and row 255; the start keeps its default.
    s.end.channel = kChannels - 1;
    s.end.row = kRows - 1;
    s.check();
    return s;
}

void CopyRowsFullBlock(benchmark::State& state)
{
    auto source = fullPattern();
    auto target = std::make_unique<Qx::PelornPattern>();
    target->setLength(kRows);
    Qx::PelornSelection block = wholeOf(*source);
    for (auto _ : state)
        benchmark::DoNotOptimize(block.copyRows(target.get(), Qx::Position{}, false, Qx::MIX_OVERWRITE));
    state.SetItemsProcessed(state.iterations() * kChannels * kRows);
}
BENCHMARK(CopyRowsFullBlock)->Unit(benchmark::kMicrosecond);

// The native peer: the same cells assigned in two loops, nothing gathered or checked.
void PlainLoopFullBlock(benchmark::State& state)
{
    auto source = fullPattern();
    auto target = std::make_unique<Qx::PelornPattern>();
    target->setLength(kRows);
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            Qx::PelornCells& from = source->tracks[c].cells;
            Qx::PelornCells& to = target->tracks[c].cells;
            for (int r = 0; r < kRows; ++r)
                to[r] = from[r];
        }
        // Nothing reads the target afterwards, so this makes the compiler treat the stores as seen
        // and keep them in every pass.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kRows);
}
BENCHMARK(PlainLoopFullBlock)->Unit(benchmark::kMicrosecond);

void XmlFullBlock(benchmark::State& state)
{
    auto source = fullPattern();
    Qx::PelornSelection block = wholeOf(*source);
    Qx::PelornClipboard clipboard;
    clipboard.copy(&block, false);
    std::string text;
    for (auto _ : state) {
        // Each pass starts from an empty string, so the size read after the loop is that of one
        // text, not a sum.
        text.clear();
        clipboard.xml(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(XmlFullBlock)->Unit(benchmark::kMicrosecond);

void LoadFullBlock(benchmark::State& state)
{
    auto source = fullPattern();
    Qx::PelornSelection block = wholeOf(*source);
    Qx::PelornClipboard clipboard;
    clipboard.copy(&block, false);
    std::string text;
    clipboard.xml(text);
    auto target = std::make_unique<Qx::PelornPattern>();
    target->setLength(kRows);
    Qx::PelornClipboard reader;
    for (auto _ : state) {
        // A new file object per pass starts reading at the beginning of the text again; building
        // it and the target selection is part of the timed work.
        Qx::CMemoryFile file(text.data(), uint32_t(text.size()));
        Qx::PelornSelection at = wholeOf(*target);
        benchmark::DoNotOptimize(reader.load(file, at));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(LoadFullBlock)->Unit(benchmark::kMicrosecond);

} // namespace
