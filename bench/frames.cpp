// The pattern editor page's frames against the 16 ms budget, at 1280 × 800 and 1920 × 1080, of
// the demo song and of a 64-channel song: a tick with nothing changed, a repaint after one
// cell edit and a full repaint (cached surfaces dropped), each beside a plain cairo fill of the
// same area, the floor any repaint of it stands on. Then a note typed through the editor shell
// and the pixels its repaint draws, and the shell's processor time on the main thread per second
// of the demo song playing, its 30 ms ticks following the song.
#include "bench/EditorBench.h"
#include "bench/FrameBench.h"

#include "base/IPlugin.h"
#include "base/Theme.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "panels/PelornCodePanels.h"
#include "pattern/PelornPatternEditorUI.h"
#include "editor/PelornSplashUI.h"
#include "platform/cocoa/BackingStore.h"
#include "platform/foundation/Foundation.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

enum class Song
{
    Demo,
    Channels64
};

struct Page
{
    Page(int width, int height, Song song)
    {
        Qx::registerPagePanels();
        Qx::Theme::setPaper(false);
        engine->gridFontSize = 12;
        if (song == Song::Demo) {
#ifdef QX_DEMO_SONG
            if (std::filesystem::exists(QX_DEMO_SONG)) engine->load(QX_DEMO_SONG);
#endif
        } else {
            Qx::PelornPattern& pattern = engine->song.patterns[0];
            pattern.setLength(64);
            for (int c = 0; c < 64; ++c)
                for (int r = 0; r < 64; r += 2) {
                    Qx::PelornRow& cell = pattern.tracks[c].cells[r];
                    cell.pitch = std::int16_t(36 + (c + r) % 48);
                    cell.instrument.number = std::uint16_t(1 + c % 8);
                    cell.volume = std::uint16_t(r % 65);
                }
        }
        editor.engine = engine.get();
        editor.mainFrame = &main;
        main.create(&host, &editor);
        page = std::make_unique<Qx::PelornPatternEditorUI>(Qx::Rect{0, 0, width, height}, 0, &editor);
        editor.page = page.get();
        page->updateSize(true);
        frame.create(width, height, Qx::COLOUR_BLACK);
        page->draw(&frame);
        page->draw(&frame);
    }
    ~Page()
    {
        page.reset();
        editor.page = nullptr;
        editor.mainFrame = nullptr;
    }

    EditorView host{{0, 0, 1920, 1080}};
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    Qx::VSTMainFrame main;
    std::unique_ptr<Qx::PelornPatternEditorUI> page;
    Qx::VSTDrawContext frame;
};

void Idle(benchmark::State& state, int width, int height, Song song)
{
    Page p(width, height, song);
    for (auto _ : state)
        p.page->draw(&p.frame);
    QxBench::frameShare(state);
}

void CellEdit(benchmark::State& state, int width, int height, Song song)
{
    Page p(width, height, song);
    Qx::PelornRow& cell = p.engine->song.patterns[0].tracks[1].cells[4];
    Qx::Position at;
    at.channel = 1;
    at.row = 4;
    int n = 0;
    for (auto _ : state) {
        cell.pitch = std::int16_t(40 + (++n % 24));
        // As the editor's tick after an edit: the cell marked, the page's changes marked.
        p.page->setDirty(false, at, at);
        p.page->markChanges();
        p.page->draw(&p.frame);
    }
    QxBench::frameShare(state);
}

void FullRepaint(benchmark::State& state, int width, int height, Song song)
{
    Page p(width, height, song);
    for (auto _ : state) {
        p.page->flush(true);
        p.page->setDirty(true, -1);
        p.page->draw(&p.frame);
    }
    QxBench::frameShare(state);
}

// The floor: the same area filled once with one colour through cairo.
void CairoFill(benchmark::State& state, int width, int height)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    double shade = 0;
    for (auto _ : state) {
        cairo_set_source_rgb(cr, shade, 0.2, 0.3);
        shade = shade > 0.9 ? 0 : shade + 0.01;
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_fill(cr);
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    QxBench::frameShare(state);
}

BENCHMARK(QxBench::FrameBudget)->Name("FrameBudget16ms")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CairoFill, 1280x800, 1280, 800)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CairoFill, 1920x1080, 1920, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Idle, Demo_1280x800, 1280, 800, Song::Demo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Idle, Demo_1920x1080, 1920, 1080, Song::Demo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Idle, Channels64_1920x1080, 1920, 1080, Song::Channels64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CellEdit, Demo_1280x800, 1280, 800, Song::Demo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CellEdit, Demo_1920x1080, 1920, 1080, Song::Demo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CellEdit, Channels64_1920x1080, 1920, 1080, Song::Channels64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, Demo_1280x800, 1280, 800, Song::Demo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, Demo_1920x1080, 1920, 1080, Song::Demo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, Channels64_1280x800, 1280, 800, Song::Channels64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, Channels64_1920x1080, 1920, 1080, Song::Channels64)
    ->Unit(benchmark::kMillisecond);

// ---- the editor shell over the demo song -----------------------------------------------------

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The editor open on the demo song at 1280 × 800, drawn into a kept picture as a window draws
// it, with a clock the benchmark moves.
// The clock the editor reads, made before the editor.
struct BenchClock
{
    double now = 0;
};

struct Shell : BenchClock, QxBench::EditorBench
{
    Shell()
        : EditorBench("frames", 1280, 800, [this](Qx::Pelorn& engine) {
#ifdef QX_DEMO_SONG
              if (std::filesystem::exists(QX_DEMO_SONG)) engine.load(QX_DEMO_SONG);
#endif
              Qx::PelornEditor::clock = {[this] {
                                             return std::chrono::steady_clock::time_point{} +
                                                    std::chrono::microseconds(std::int64_t(now * 1e6));
                                         },
                                         [] { return std::time_t(1); }};
          })
    {
        // The splash would cover the page.
        if (editor->splash) editor->splash->setVisible(false);
        frame = editor->mainFrame ? editor->mainFrame->root() : nullptr;
        // Until the library has loaded (its progress shows in the status bar) and what slides
        // in at the start has settled.
        for (int i = 0, quiet = 0; i < 3000 && quiet < 10; ++i) {
            quiet = tick() == 0 ? quiet + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // One 30 ms tick and the window's repaint of what it marked; the pixels drawn.
    double tick()
    {
        now += 0.030;
        editor->update();
        // A host draws the toolbar in a frame of its own, beside the editor's.
        if (editor->toolbar && editor->toolbar->isDirty()) editor->toolbar->draw(&toolbarPicture);
        Platform::Cocoa::NSRect drawn;
        if (!store.update(&host, drawn)) return 0;
        double pixels = 0;
        for (const Platform::Cocoa::NSRect& r : store.lastDrawn()) {
            pixels += r.width * r.height;
        }
        return pixels;
    }

    Qx::IFrame* frame = nullptr;
    Qx::VSTDrawContext toolbarPicture{nullptr, 1280, 120, Qx::COLOUR_BLACK};
    Platform::Cocoa::BackingStore store{[this](cairo_t* cr, const Platform::Cocoa::NSRect&) {
                                            VSTGUI::CDrawContext context(cr, VSTGUI::CRect(0, 0, 1280, 800));
                                            if (frame && frame->ptr()) frame->ptr()->paint(&context);
                                        },
                                        1280, 800};
};

// A tick of the settled editor with nothing changed ("drawn" is the pixels it repainted).
void BM_EditorIdleTick(benchmark::State& state)
{
    Shell s;
    double pixels = 0;
    for (auto _ : state)
        pixels += s.tick();
    QxBench::frameShare(state);
    state.counters["drawn"] = state.iterations() > 0 ? pixels / double(state.iterations()) : 0;
}
BENCHMARK(BM_EditorIdleTick)->Unit(benchmark::kMillisecond);

// A note typed into the grid as a person types it, key down and up through the editor, then the
// tick and the window's repaint of what they marked; Up takes the cursor back for the next
// round. "drawn" is the pixels the repaints drew per note, the window being 1280 × 800.
void BM_EditorTypesANote(benchmark::State& state)
{
    Shell s;
    const auto press = [&](Qx::PelornKeyCode key) {
        s.editor->onKeyDown(key);
        key.release = 1;
        s.editor->onKeyUp(key);
    };
    Qx::PelornKeyCode note = Qx::PelornKeyCode::fromString("q");
    note.typed = 'q';
    const Qx::PelornKeyCode up = Qx::PelornKeyCode::fromString("Up");
    press(Qx::PelornKeyCode::fromString("Tab"));
    for (int i = 0; i < 3; ++i)
        press(Qx::PelornKeyCode::fromString("Down"));
    for (int i = 0; i < 20 && s.tick() > 0; ++i) {
    }
    double pixels = 0;
    for (auto _ : state) {
        press(note);
        pixels += s.tick();
        press(up);
        s.tick();
    }
    QxBench::frameShare(state);
    state.counters["drawn"] = state.iterations() > 0 ? pixels / double(state.iterations()) : 0;
}
BENCHMARK(BM_EditorTypesANote)->Unit(benchmark::kMillisecond);

// One second of the demo playing at 125 BPM, 4 rows a beat: 33 ticks of 30 ms, the play position
// moving on by the rows that pass in each; "cpu%" is the main thread's share of one core.
void BM_EditorTicksWhileTheDemoPlays(benchmark::State& state)
{
    Shell s;
    s.editor->playPattern(0, 0);
    double cpu = 0, played = 0;
    const double rowSeconds = 60.0 / 125.0 / 4.0;
    for (auto _ : state) {
        const double start = threadSeconds();
        for (int tick = 0; tick < 33; ++tick) {
            s.engine->currentPattern = 0;
            s.engine->currentRow = int(s.now / rowSeconds) % 64;
            s.tick();
        }
        cpu += threadSeconds() - start;
        played += 33 * 0.030;
    }
    state.counters["cpu%"] = played > 0 ? 100.0 * cpu / played : 0;
    s.engine->stopNow();
}
BENCHMARK(BM_EditorTicksWhileTheDemoPlays)->Unit(benchmark::kMillisecond)->Iterations(5);

// The resident memory of the process, in MB.
double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// An hour of the editor open on the demo playing: 120,000 ticks of 30 ms with their repaints,
// the play position moving on; the resident memory after the first minute and after the hour,
// which must stay flat (nothing kept per tick or per draw).
void BM_EditorHourOfPlaying(benchmark::State& state)
{
    Shell s;
    s.editor->playPattern(0, 0);
    const double rowSeconds = 60.0 / 125.0 / 4.0;
    double minute = 0, hour = 0;
    for (auto _ : state) {
        for (int tick = 1; tick <= 120000; ++tick) {
            s.engine->currentPattern = 0;
            s.engine->currentRow = int(s.now / rowSeconds) % 64;
            s.tick();
            if (tick == 2000) minute = residentMB();
        }
        hour = residentMB();
    }
    state.counters["rss_1min_MB"] = minute;
    state.counters["rss_60min_MB"] = hour;
    state.counters["growth_MB"] = hour - minute;
    s.engine->stopNow();
}
BENCHMARK(BM_EditorHourOfPlaying)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
