// Detection data: clustering 255 points through the formula and straight from C++, and loading a
// video object file of 10,000 frames beside a plain pass over the same bytes.
#include "base/MemoryFile.h"
#include "bench/FormulaBench.h"
#include "formula/FormulaValue.h"
#include "formula/Scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kPoints = 255;

// Times the formula's cluster function on points laid out as pattern cells in channel 0.
void ClusterFormula255Points(benchmark::State& state)
{
    using Qx::Formula::PelornParser;
    // Row 0 holds the number of points in hex. As 37 is odd, rows 1 to 255 get 255 different
    // values; row 7 gives 259 & 255 = 3.
    Qx::PelornPattern& pattern = QxBench::boundPattern(256, 2, [](Qx::PelornRow& cell, int channel, int row) {
        if (channel != 0) return;
        const char* count = Qx::HexString[row == 0 ? kPoints : (row * 37) & 255];
        cell.parameter[0] = count[0];
        cell.parameter[1] = count[1];
        cell.volume = uint16_t(row % 65);
    });
    // The function takes its arguments as doubles, so each range is packed into one.
    const double args[2] = {Qx::Formula::Range{0, 0, 0, 255}.encode(),
                            Qx::Formula::Range{1, 0, 1, 7}.encode()};
    for (auto _ : state)
        benchmark::DoNotOptimize(PelornParser::fun_cluster(args, 2));
    // Looks at the output track after the loop, so that a call which wrote nothing is not reported
    // as a fast one.
    if (pattern.tracks[1].cells[0].pitch < 0) state.SkipWithError("nothing was clustered");
}
BENCHMARK(ClusterFormula255Points);

void ClusterScene255Points(benchmark::State& state)
{
    AI::SimpleScene scene;
    AI::Scene::List points(kPoints);
    // The same kind of spread as in the pattern, scaled to 0..1: point 7 lies at 3/255 and 7/64.
    for (int i = 0; i < kPoints; ++i)
        points[size_t(i)] = AI::Scene::ObjectData{i, ((i * 37) & 255) / 255.0, (i % 65) / 64.0, 0, 1.0};
    for (auto _ : state) {
        // Every pass starts from the same lists and flag, whatever the last one left behind;
        // copying the points is part of the time.
        scene.listA = points;
        scene.listB.clear();
        scene.currentIsB = false;
        scene.updateClusters(AI::Scene::ObjectData::distanceX);
        benchmark::DoNotOptimize(scene.clusters.clusters[0].x);
    }
}
BENCHMARK(ClusterScene255Points);

// Builds the text in memory. Frame 10 starts with "fA", its number in hex, followed by three
// records whose first numbers are 070, 170 and 270; the modulo keeps them to three digits.
std::string videoFile(int frames)
{
    std::string text = "QXSNv00010000";
    char record[32];
    for (int f = 1; f <= frames; ++f) {
        std::snprintf(record, sizeof record, "f%X", f);
        text += record;
        for (int k = 0; k < 3; ++k) {
            std::snprintf(record, sizeof record, "c00[%03d500100100]0.90", (f * 7 + k * 100) % 1000);
            text += record;
        }
    }
    return text;
}

void LoadVideo10000Frames(benchmark::State& state)
{
    const std::string text = videoFile(10000);
    AI::Video video;
    for (auto _ : state) {
        // A new file object for each pass, so that reading starts at the first byte again.
        Qx::CMemoryFile file(text.data(), uint32_t(text.size()));
        benchmark::DoNotOptimize(video.load(&file));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(LoadVideo10000Frames);

// The floor: one pass over the same bytes counting the record tags.
void ScanVideo10000Frames(benchmark::State& state)
{
    const std::string text = videoFile(10000);
    for (auto _ : state) {
        // Comes to 30,000, three for each frame.
        size_t tags = 0;
        for (char c : text)
            tags += c == 'c';
        benchmark::DoNotOptimize(tags);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(ScanVideo10000Frames);

} // namespace
