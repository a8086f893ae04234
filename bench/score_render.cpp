// One score render of the information bar's kind: a 4-staff, 64-row Interactive selection
// converted, parsed, laid out and drawn into 800 x 300 through the notation engine, against the
// 16 ms a frame of the editor may take ("frames" counts how many fit in one); the text
// conversion alone and the engine's part alone beside it.
#include "base/Palette.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornSelection.h"
#include "platform/guido/Guido.h"
#include "score/Formats.h"
#include "ui/VSTDrawContext.h"
#include "ui/View.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

// Four channels of 64 rows: notes on most rows, some held, chords by the channels together.
struct FourChannels
{
    FourChannels()
    {
        song->clear(120.0, 6.0, 4);
        Qx::PelornPattern& pattern = song->patterns[0];
        std::mt19937 random(4064);
        std::uniform_int_distribution<int> pitch(40, 84), kind(0, 9);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 64; ++r) {
                if (kind(random) < 3) continue; // held
                Qx::PelornRow& cell = pattern.tracks[c].cells[r];
                cell.pitch = std::int16_t(pitch(random));
                cell.instrument.number = 1;
            }
        selection.active = 1;
        selection.end.channel = 3;
        selection.end.row = 63;
        selection.pattern = &pattern;
        selection.song = song.get();
        format.cursor = 20;
    }

    std::string text()
    {
        Qx::Score::Stream out;
        format.convert(selection, {800, 300}, out);
        return out.str();
    }

    std::unique_ptr<Qx::PelornModule> song = std::make_unique<Qx::PelornModule>();
    Qx::PelornSelection selection;
    Qx::Score::Interactive format;
};

void Text(benchmark::State& state)
{
    FourChannels score;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = score.text().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["text_bytes"] = double(bytes);
    state.counters["frames"] =
        benchmark::Counter(0.016 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Parses, lays out and draws into 800 x 300 each time; the text is made anew each time too when
// `withText`, and once before otherwise (the engine's part alone: bars cut, values written,
// beams grouped).
void parseLayoutDraw(benchmark::State& state, bool withText)
{
    FourChannels score;
    const std::string once = withText ? std::string() : score.text();
    Qx::VSTDrawContext target;
    target.create(800, 300, Qx::COLOUR_WHITE);
    VGDevice device(static_cast<cairo_t*>(target.getSystemContext()));
    GuidoInitDesc init{&device, nullptr, "guido2", "Times"};
    if (GuidoInit(&init) != guidoNoErr) {
        state.SkipWithError("no music font");
        return;
    }
    for (auto _ : state) {
        const std::string text = withText ? score.text() : once;
        ARHandler ar = nullptr;
        GRHandler gr = nullptr;
        GuidoParseString(text.c_str(), &ar);
        if (GuidoAR2GR(ar, &score.format.layout, &gr) != guidoNoErr) {
            state.SkipWithError("layout failed");
            break;
        }
        GuidoResizePageToMusic(gr);
        target.clear(Qx::COLOUR_WHITE);
        GuidoOnDrawDesc desc{gr, &device, 1, {true, 0, 0, 800, 300}, 0, 0, 0.0f, 800, 300, 0};
        GuidoOnDraw(&desc);
        GuidoFreeGR(gr);
        GuidoFreeAR(ar);
    }
    state.counters["frames"] =
        benchmark::Counter(0.016 * double(state.iterations()), benchmark::Counter::kIsRate);
    GuidoShutdown();
}

void Render(benchmark::State& state)
{
    parseLayoutDraw(state, true);
}

void Engine(benchmark::State& state)
{
    parseLayoutDraw(state, false);
}

BENCHMARK(Text)->Name("ScoreRender/Interactive/4x64/text")->Unit(benchmark::kMicrosecond);
BENCHMARK(Render)->Name("ScoreRender/Interactive/4x64/render_800x300")->Unit(benchmark::kMicrosecond);
BENCHMARK(Engine)
    ->Name("ScoreRender/Interactive/4x64/parse_layout_draw_800x300")
    ->Unit(benchmark::kMillisecond);

} // namespace
