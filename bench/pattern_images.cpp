// The pattern images and the toolbar: one recorded block of a playing context over 64 channels
// at 256 ticks per row and 256 rows (the fade of every level history is the cost), beside the
// same fade done with the plain vector multiply that other threads may not read meanwhile; the
// "block%" counter is the share of a 512-frame block at 44.1 kHz (11.6 ms). And the toolbar
// with its meters repainted while a song plays, its "frame%" the share of a 16 ms frame.
#include <benchmark/benchmark.h>

#include "base/RenderThread.h"
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Imagery.h"
#include "engine/Pelorn.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/accelerate/Accelerate.h"
#include "ui/EditorView.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <chrono>
#include <memory>

namespace {

constexpr double kBlockSeconds = 512.0 / 44100.0;

void share(benchmark::State& state, std::chrono::steady_clock::time_point start, const char* name, double of)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0) state.counters[name] = 100.0 * seconds / double(state.iterations()) / of;
}

void BM_RecordOneBlock(benchmark::State& state)
{
    auto engine = std::make_unique<Qx::Pelorn>();
    auto images = std::make_unique<Qx::Imagery>();
    images->mode = 1;
    images->resolution = 256;
    Qx::PelornPattern& pattern = engine->song.patterns[0];
    pattern.setLength(256);
    Qx::PelornPlayback& pb = *engine->playbacks.contexts[0];
    pb.state = Qx::PelornPlaybackInfo::Playing;
    pb.pattern = &pattern;
    pb.rowsPerSample = 0.0001;
    pb.range.firstChannel = 0;
    pb.range.lastChannel = 63;
    Qx::RenderThread::Scope rendering;
    int row = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pb.row = row;
        pb.position = row + 0.5;
        row = (row + 1) % 256;
        images->update(pb);
    }
    share(state, start, "block%", kBlockSeconds);
}
BENCHMARK(BM_RecordOneBlock)->Unit(benchmark::kMicrosecond);

// The peer: the same 64 fades with the plain vector multiply.
void BM_PlainFadeOfSixtyFourHistories(benchmark::State& state)
{
    auto images = std::make_unique<Qx::Imagery>();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto& image : images->channels)
            Platform::Vector::multiply(image->level, Qx::Imagery::kFade, image->level, 256 * 256);
        benchmark::ClobberMemory();
    }
    share(state, start, "block%", kBlockSeconds);
}
BENCHMARK(BM_PlainFadeOfSixtyFourHistories)->Unit(benchmark::kMicrosecond);

void BM_ToolbarWithMetersWhilePlaying(benchmark::State& state)
{
    Qx::Theme::setPaper(false);
    EditorView host{{0, 0, 1280, 800}};
    auto engine = std::make_unique<Qx::Pelorn>();
    engine->gridFontSize = 12;
    Qx::PelornEditor editor{nullptr};
    editor.engine = engine.get();
    Qx::VSTMainFrame main;
    editor.mainFrame = &main;
    main.create(&host, &editor);
    auto page = std::make_unique<Qx::PelornPatternEditorUI>(Qx::Rect{0, 0, 1280, 800}, 0, &editor);
    editor.page = page.get();
    page->updateSize(true);
    Qx::VSTDrawContext frame;
    frame.create(1280, 800, Qx::COLOUR_BLACK);
    engine->playMode = 4;
    for (int c = 0; c < 65; ++c)
        engine->playbacks.buffers.levels[c] = Qx::Level{0.02f * float(c % 40), 0.01f, 2};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        page->toolbar.draw(&frame, Qx::PelornPatternEditorUI::Toolbar::All);
    share(state, start, "frame%", 0.016);
    page.reset();
    editor.page = nullptr;
    editor.mainFrame = nullptr;
}
BENCHMARK(BM_ToolbarWithMetersWhilePlaying)->Unit(benchmark::kMicrosecond);

} // namespace
