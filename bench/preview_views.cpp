// One full redraw of each view of the import preview at 640 × 480 over a 64-channel pattern,
// beside the editor's own vertical grid over the same pattern at the same size: the pattern
// view (every character built and drawn again, a selection with its notation box), the order
// view (the strip of 200 patterns built anew and shown), and the sample view with its list and
// variance plot. The "frame%" counter is the share of a 60 Hz frame (16 ms) one call takes.
#include <benchmark/benchmark.h>

#include "bench/DrawnCharacters.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "import/OrderView.h"
#include "import/PatternView.h"
#include "import/SampleView.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Fonts.h"
#include "score/AnalysisView.h"
#include "ui/VSTDrawContext.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Each benchmark builds its own Preview, which wires an engine, editor, song and analysis record
// together, so no run sees what another left behind. The two grid benchmarks take the same steps:
// one untimed frame, the timed frames, then an extra pass after the clock is read that counts the
// characters drawn. The order and sample views build or update and then draw in each pass, without
// a first untimed frame. In all four, frameShare has to follow the timed loop directly, because it
// reads the clock itself.
constexpr int kWidth = 640, kHeight = 480;

// The constructor stores plain pointers between members: editor.engine points to the engine and
// analysis.current to record. Members are destroyed in reverse order of declaration, so each
// target, declared before its holder, outlives it. Keep that order when adding members.
struct Preview
{
    Preview()
    {
        const std::string resources = Platform::Foundation::bundleResourceFolder();
        std::string error;
        if (!resources.empty())
            Platform::Graphics::registerFontFile(resources + "/Fonts/Quorvalen.ttf", error);
        editor.engine = engine.get();
        // The same size as gridFont() gives, so the engine's setting and the fonts handed to the
        // grids agree.
        engine->gridFontSize = 12;
        song->clear(120.0, 6.0, 4);
        // Fills every third pattern, 0, 3, ... 198, which makes 67 of them; those between stay as
        // clear() left them. Pattern 0, the one both grid benchmarks draw, is among the filled.
        for (int p = 0; p < 200; p += 3) {
            Qx::PelornPattern& pattern = song->patterns[p];
            for (int c = 0; c < 64; ++c)
                for (int r = 0; r < 64; r += 2) {
                    Qx::PelornRow& cell = pattern.tracks[c].cells[r];
                    // Pitches stay within 36..83 and differ between neighbouring cells: pattern 3,
                    // channel 2, row 4 gives 36 + 9 % 48 = 45.
                    cell.pitch = std::int16_t(36 + (c + r + p) % 48);
                    cell.instrument.number = std::uint16_t(1 + c % 8);
                }
        }
        for (int i = 0; i < 8; ++i) {
            song->instruments[i].setName("Instrument");
            Qx::PelornSampleFile& s = song->instruments.samples()[i].data;
            s.create(1, 16, 44100, 1000);
            // The loop bound must match the 1000 frames created above. At 0.05 radians a frame one
            // cycle takes about 126 frames, so each sample holds nearly eight cycles at amplitude
            // 0.3.
            for (int f = 0; f < 1000; ++f)
                s.data.data[0][f] = 0.3f * float(std::sin(0.05 * f));
            record.instruments[i].pitch = Analysis::Pitch{std::uint8_t(i), 4, 0};
        }
        analysis.current = &record;
    }

    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    std::unique_ptr<Qx::PelornModule> song = std::make_unique<Qx::PelornModule>();
    Analysis::Song record;
    Qx::AnalysisView analysis;
    Qx::VSTDrawContext screen{nullptr, kWidth, kHeight, Qx::ColourRGB(0x000000FFu)};
};

// Both grids take their font from here, so a difference in their times does not come from the
// typeface or size. The strcpy needs room for 18 bytes in the name, the terminator included.
Qx::FontInfo gridFont()
{
    Qx::FontInfo font;
    std::strcpy(font.name, "Quorvalen-Regular");
    font.size = 12;
    return font;
}

// Per cent of a 16 ms frame that one call took, by the wall clock over the timed loop.
void frameShare(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Without iterations there is nothing to divide by, and the counter is left out. Example: 100
    // calls in 0.4 s are 4 ms each, which is 25 per cent of 16 ms.
    if (state.iterations() > 0)
        state.counters["frame%"] = 100.0 * seconds / double(state.iterations()) / 0.016;
}

void BM_PatternView_FullRedraw(benchmark::State& state)
{
    Preview p;
    Qx::PatternView view(&p.editor, &p.analysis);
    view.info().setFont(gridFont());
    view.show(p.song.get(), &p.song->patterns[0], Qx::Rect{0, 0, kWidth, kHeight});
    // Selects channels 0..3 over rows 0..15, both ends included, so that every frame also pays for
    // drawing a selection.
    Qx::PelornSelection& s = view.info().selection;
    s.active = 1;
    s.start.channel = 0;
    s.start.row = 0;
    s.end.channel = 3;
    s.end.row = 15;
    Qx::Point offset;
    view.getPatternOffset(offset, 3, false);
    // Only the left and top edges move by the offset; the right and bottom stay at the screen's
    // edges. The same corner is later given to drawHeaders.
    const Qx::Rect r{offset.x, offset.y, kWidth, kHeight};
    // Marking all and emptying the record of drawn text come before buildText, so that a frame
    // cannot leave out what the last one already drew. The record may not exist before the first
    // frame, hence the check.
    auto frame = [&] {
        view.markAll(Qx::PelornPatternUI::kAllBits);
        if (view.drawnText) view.drawnText->clear();
        view.buildText();
        view.draw(p.screen, r);
        view.drawHeaders(&p.screen, Qx::Point{r.left, r.top}, -1);
    };
    // Keeps the one-time costs of a first draw out of the timed loop.
    frame();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        frame();
    frameShare(state, start);
    // Repeats a frame after the time is taken, so counting costs the result nothing. The snapshot
    // has to fall between clear() and buildText(), as the counter is the difference from it.
    // Headers are not drawn in this pass and so add nothing to the count.
    view.markAll(Qx::PelornPatternUI::kAllBits);
    view.drawnText->clear();
    const QxBench::DrawnCharacters before(*view.drawnText);
    view.buildText();
    view.draw(p.screen, r);
    state.counters["characters"] = double(before.since(*view.drawnText));
}
BENCHMARK(BM_PatternView_FullRedraw)->Unit(benchmark::kMillisecond);

// The peer: the editor's own vertical grid, every column of its default cells.
void BM_EditorGrid_FullRedraw(benchmark::State& state)
{
    Preview p;
    Qx::PelornPatternUI_XY grids(&p.editor);
    grids.editInfo.setFont(gridFont());
    Qx::PelornPatternUI_Y& grid = *grids.vertical;
    // This is a call operator on the existing grid, not a constructor: it hands over the pattern,
    // editor and area before the layout and channels are set up and the offset is asked for.
    grid(&p.song->patterns[0], &p.editor, nullptr, Qx::Rect{0, 0, kWidth, kHeight});
    grids.setLayout(0);
    grid.updateChannels();
    Qx::Point offset;
    grid.getPatternOffset(offset, 3, false);
    const Qx::Rect r{offset.x, offset.y, kWidth, kHeight};
    // The same steps in the same order as in the pattern view's frame, so the two times can be
    // compared; no selection is set here, though.
    auto frame = [&] {
        grid.markAll(Qx::PelornPatternUI::kAllBits);
        if (grid.drawnText) grid.drawnText->clear();
        grid.buildText();
        grid.draw(p.screen, r);
        grid.drawHeaders(&p.screen, Qx::Point{r.left, r.top}, -1);
    };
    frame();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        frame();
    frameShare(state, start);
    grid.markAll(Qx::PelornPatternUI::kAllBits);
    grid.drawnText->clear();
    const QxBench::DrawnCharacters before(*grid.drawnText);
    grid.buildText();
    grid.draw(p.screen, r);
    state.counters["characters"] = double(before.since(*grid.drawnText));
}
BENCHMARK(BM_EditorGrid_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_OrderView_FullRedraw(benchmark::State& state)
{
    Preview p;
    Qx::PelornEditInfo info;
    info.visibleX = 16;
    info.visibleY = 30;
    // The view is given the address of this null pointer, and of info, so both are declared before
    // it and outlive it.
    Qx::PelornPlaylist* timeline = nullptr;
    Qx::OrderView view(&p.analysis, p.song.get(), &info, &timeline);
    view.setSize(Qx::Rect{0, 0, Qx::OrderView::kWidth, kHeight});
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Building inside the loop makes the strip's construction part of the measured time, not
        // just its drawing.
        view.build();
        view.draw(&p.screen, Qx::Value::integer(0), false);
    }
    frameShare(state, start);
    state.counters["rows"] = double(view.total);
}
BENCHMARK(BM_OrderView_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_SampleView_FullRedraw(benchmark::State& state)
{
    Preview p;
    Qx::SampleView view(p.engine.get(), p.song.get(), &p.analysis, Qx::Rect{0, 0, kWidth, kHeight});
    view.setSize(Qx::Rect{0, 0, kWidth, kHeight});
    // A plot of a filled sink, as after a Return analysis.
    view.prepared = &p.song->instruments[0];
    // Gives the plot a spread of values from 0 along the first row and column up to 255 * 255 *
    // 0.001 = 65.025 in the far corner.
    for (int r = 0; r < 256; ++r)
        for (int j = 0; j < 256; ++j)
            view.timbres->data[r][j] = float(r * j) * 1e-3f;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        view.update();
        view.draw(&p.screen, Qx::Value::integer(0), true);
    }
    frameShare(state, start);
    state.counters["rows"] = double(view.list.count());
}
BENCHMARK(BM_SampleView_FullRedraw)->Unit(benchmark::kMillisecond);

} // namespace
