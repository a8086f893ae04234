// The import window's song preview page at 640 × 480 over a song of 32 channels: one full
// redraw of the page (buttons, strip, grid and headers built anew), and one 40 ms tick of the
// window's timer while the preview plays (the tick, the engine's 40 ms of sound and the redraw
// it asks for). The "frame%" counter is the share of a 60 Hz frame (16 ms) one call takes.
#include <benchmark/benchmark.h>

#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "import/Importer.h"
#include "import/PatternView.h"
#include "import/PelornViewerUI.h"
#include "model/PelornModule.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Fonts.h"
#include "ui/IOverlay.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480, kChannels = 32;

struct Window
{
    Window()
    {
        const std::string resources = Platform::Foundation::bundleResourceFolder();
        std::string error;
        if (!resources.empty())
            Platform::Graphics::registerFontFile(resources + "/Fonts/Quorvalen.ttf", error);
        engine->sampleRate = 44100.0f;
        editor.engine = engine.get();
        importer = std::make_unique<Qx::Importer>(&editor);
        Qx::PelornModule& song = importer->song;
        song.clear(120.0, 6.0, 4);
        for (int p = 0; p < 8; ++p) {
            song.patterns[p].setLength(64);
            for (int c = 0; c < kChannels; ++c)
                for (int r = 0; r < 64; r += 2) {
                    Qx::PelornRow& cell = song.patterns[p].tracks[c].cells[r];
                    cell.pitch = std::int16_t(36 + (c + r + p) % 48);
                    cell.instrument.number = std::uint16_t(1 + c % 8);
                }
            song.order.entries[p].layer[0] = std::int16_t(p);
        }
        song.order.updateLength();
        page().update(false);
        page().setPattern(0);
    }
    ~Window() { importer.reset(); }
    Qx::PelornViewerUI& page() { return *importer->getViewer(); }

    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    std::unique_ptr<Qx::Importer> importer;
    Qx::VSTDrawContext screen{nullptr, kWidth, kHeight, Qx::ColourRGB(0x000000FFu)};
};

void frameShare(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        state.counters["frame%"] = 100.0 * seconds / double(state.iterations()) / 0.016;
}

void BM_PreviewPage_FullRedraw(benchmark::State& state)
{
    Window w;
    auto frame = [&] {
        w.page().setDirty(true);
        w.page().patternView().markAll(Qx::PelornPatternUI::kAllBits);
        if (w.page().patternView().drawnText) w.page().patternView().drawnText->clear();
        w.page().draw(&w.screen);
    };
    frame();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        frame();
    frameShare(state, start);
}
BENCHMARK(BM_PreviewPage_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_PreviewPage_TimerTickWhilePlaying(benchmark::State& state)
{
    Window w;
    w.importer->play(0, 0);
    std::vector<float> out(2 * 1764);
    Qx::IFrame* frame = w.importer->getWindow()->frame();
    int played = 0, ticks = 0;
    const auto tick = [&] {
        // The song ends after a minute of sound; it starts again at once.
        if (!w.page().isPlaying()) w.importer->play(0, 0);
        played += w.page().isPlaying() ? 1 : 0;
        ++ticks;
        w.engine->process(out.data(), 1764, 2);
        w.importer->timer();
        frame->draw(&w.screen, nullptr);
    };
    tick();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        tick();
    frameShare(state, start);
    state.counters["playing%"] = 100.0 * played / std::max(ticks, 1);
    w.importer->stop();
}
BENCHMARK(BM_PreviewPage_TimerTickWhilePlaying)->Unit(benchmark::kMillisecond);

} // namespace
