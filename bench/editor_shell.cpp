// The editor shell: one 30 ms tick while the demo song plays and no redraw is due (the "tick%"
// counter is the share of the 30 ms interval one tick takes), and writing a 60 s stereo capture
// as a normalised 16-bit WAV beside sox --norm doing the same from the same raw capture.
#include "bench/EditorBench.h"
#include <benchmark/benchmark.h>

#include "base/IPlugin.h"
#include "base/Theme.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "formula/Graphics.h"
#include "import/Importer.h"
#include "instruments/PelornInstrument.h"
#include "panels/PelornCodePanels.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/cocoa/FileSelector.h"
#include "platform/foundation/Foundation.h"
#include "ui/EditorView.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Shell : QxBench::EditorBench
{
    Shell()
        : EditorBench("editor", 1024, 768, [](Qx::Pelorn& engine) {
#ifdef QX_DEMO_SONG
              if (std::filesystem::exists(QX_DEMO_SONG)) engine.load(QX_DEMO_SONG);
#endif
              engine.song.instruments.edit(0, [](Qx::PelornInstrument& in) {
                  if (in.isEmpty()) in.setName("Piano");
              });
              // A clock that stands still: no redraw and no autosave falls due.
              Qx::PelornEditor::clock = {[] { return std::chrono::steady_clock::time_point{}; },
                                         [] { return std::time_t(1); }};
          })
    {
        editor->update();
    }
};

void BM_TickWhileTheSongPlays(benchmark::State& state)
{
    Shell s;
    s.editor->playPattern(0, 0);
    const auto start = std::chrono::steady_clock::now();
    int row = 0;
    for (auto _ : state) {
        // The playback position moves on as it does between ticks.
        s.engine->currentPattern = 0;
        s.engine->currentRow = (row++ / 4) % 64;
        s.editor->update();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        state.counters["tick%"] = 100.0 * seconds / double(state.iterations()) / 0.030;
    s.engine->stopNow();
}
BENCHMARK(BM_TickWhileTheSongPlays)->Unit(benchmark::kMicrosecond);

// One tick that applies what formulas queued at most between two ticks: a full action ring of
// 128 entries (keys and command paths) and 1,000 drawing objects ("tick%" as above).
void BM_TickApplyingAFullActionRingAnd1000Objects(benchmark::State& state)
{
    Shell s;
    Qx::Global* g = Qx::_global;
    Qx::Formula::Context& c = g->formula;
    double ticking = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g->graphics.reset();
        for (int i = 0; i < Qx::Formula::Context::kActions; ++i)
            c.pushAction(i % 2 ? Qx::Formula::Action(Qx::PelornKeyCode("F9", 0))
                               : Qx::Formula::Action(std::string_view("BaseOctaveDown")));
        for (int i = 0; i < 1000; ++i)
            c.graphics.push(
                Qx::Graphics::make<Qx::Graphics::Box>(Qx::Graphics::Position{Qx::Position{0, 0, 0, 0, 0}},
                                                      Qx::Graphics::Position{Qx::Position{1, 0, 0, 4, 0}}));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        s.editor->update();
        ticking += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (state.iterations() > 0)
        state.counters["tick%"] = 100.0 * ticking / double(state.iterations()) / 0.030;
    g->graphics.reset();
}
BENCHMARK(BM_TickApplyingAFullActionRingAnd1000Objects)->Unit(benchmark::kMicrosecond);

constexpr int kCaptureFrames = 60 * 44100;

void writeCapture(const std::string& path)
{
    std::vector<float> frames(size_t(kCaptureFrames) * 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.4f * std::sin(float(i) * 0.01f);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(frames.data(), sizeof(float), frames.size(), f);
    std::fclose(f);
}

void BM_SaveAudio60s(benchmark::State& state)
{
    Shell s;
    const std::string wav = (s.folder / "export.wav").string();
    Platform::Cocoa::setFilePanelResponder(
        [&](const Platform::Cocoa::FilePanel&) { return std::vector<std::string>{wav}; });
    for (auto _ : state) {
        state.PauseTiming();
        writeCapture(s.engine->getExportPath());
        state.ResumeTiming();
        s.editor->saveAudio();
    }
    Platform::Cocoa::setFilePanelResponder(nullptr);
}
BENCHMARK(BM_SaveAudio60s)->Unit(benchmark::kMillisecond);

void BM_SoxNorm60s(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qx-bench-sox";
    std::filesystem::create_directories(folder);
    const std::string raw = (folder / "capture.f32").string();
    const std::string wav = (folder / "export.wav").string();
    const std::string command =
        "sox -t f32 -r 44100 -c 2 '" + raw + "' --norm -b 16 -e signed-integer '" + wav + "' 2>/dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        writeCapture(raw);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SoxNorm60s)->Unit(benchmark::kMillisecond);

} // namespace
