// A person at a desktop: one full redraw of the editor's window through the X backend under
// Xvfb (painted, copied to the window, the server caught up) beside the offscreen drawing of
// the same view into its back buffer, with the 16 ms frame budget beside them; and the live
// render thread's time per 256-frame period of the demo song, as a share of the period.
#include "tests/support/Xvfb.h"
#include "tools/qxhost/Host.h"
#include "tools/qxhost/SongArchive.h"
#include "tools/qxhost/ViewHost.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr double kFrameBudgetMs = 16.0;
constexpr UInt32 kPeriod = 256;
constexpr double kRate = 44100.0;

struct Editor
{
    QxTest::Xvfb server;
    std::unique_ptr<QxHost::Host> host;
    std::unique_ptr<QxHost::PluginView> view;
    std::string error;

    Editor()
    {
        if (!server.running()) {
            error = server.reason();
            return;
        }
        QxHost::Settings settings;
        settings.component = QX_COMPONENT_BUNDLE;
        host = std::make_unique<QxHost::Host>(settings);
        if (!host->load(error) || !host->initialise(error)) return;
        QxHost::Song song;
        if (QxHost::readSong(QX_DEMO_SONG, song, error) != QxHost::SongError::None ||
            !host->restoreSong(song.bytes, error, song.kind))
            return;
        view = QxHost::openView(*host->plugIn(), error);
        if (view && !view->openWindow(server.display().c_str(), "Quorvalen", error)) view.reset();
    }
    ~Editor()
    {
        if (view) view->closeWindow();
        view.reset();
        host.reset();
    }
};

Editor& editor()
{
    static Editor e;
    return e;
}

void redraw(benchmark::State& state, bool toServer)
{
    Editor& e = editor();
    if (!e.view) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    for (auto _ : state)
        e.view->redrawWindow(toServer);
    state.counters["budget_ms"] = kFrameBudgetMs;
}

void BM_EditorRedrawThroughX(benchmark::State& state)
{
    redraw(state, true);
}
BENCHMARK(BM_EditorRedrawThroughX)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditorDrawOffscreen(benchmark::State& state)
{
    redraw(state, false);
}
BENCHMARK(BM_EditorDrawOffscreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// One period as the live output's render thread asks for it, the demo song playing.
void BM_LiveRenderPeriod(benchmark::State& state)
{
    QxHost::Settings settings;
    settings.component = QX_COMPONENT_BUNDLE;
    settings.rate = kRate;
    settings.block = settings.maxFrames = kPeriod;
    QxHost::Host host(settings);
    host.keepAudio = false;
    std::string error;
    QxHost::Song song;
    if (!host.load(error) || !host.initialise(error) ||
        QxHost::readSong(QX_DEMO_SONG, song, error) != QxHost::SongError::None ||
        !host.restoreSong(song.bytes, error, song.kind)) {
        state.SkipWithError(error.c_str());
        return;
    }
    host.transport.setTempo(song.tempo > 0 ? song.tempo : 120.0);
    host.transport.play();
    // Past the first bars, where formulas are met for the first time.
    for (int i = 0; i < 2000; ++i)
        host.renderCall(kPeriod, settings.channels);
    for (auto _ : state)
        host.renderCall(kPeriod, settings.channels);
    const double periodSeconds = kPeriod / kRate;
    state.counters["share_of_period"] =
        benchmark::Counter(double(state.iterations()) * periodSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiveRenderPeriod)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
