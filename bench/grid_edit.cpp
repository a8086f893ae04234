// The longest song-lock hold of grid edits on a full 64-channel, 256-row pattern, beside the
// 1 ms budget a thread other than the render thread may hold it for: paste of the whole
// pattern, transpose, clear, interpolation, row insertion and deletion, undo and redo, the song
// start of a 256-entry order and the page's channel deletion and insertion on a full song. Each
// edit's "holdUs" counter is the worst hold (processor time) over its iterations, "budget%" that
// hold's share of the budget; the time per iteration is the edit's whole cost, locked or not.
// Last, a render thread at 512-frame blocks beside those edits in a loop: "withoutSong" counts
// the blocks that found the song lock held (the aim is none).
#include <benchmark/benchmark.h>

#include "base/Lockable.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"
#include "model/Undo.h"
#include "pattern/PelornPatternUI.h"

#include "base/RenderThread.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

struct Grid
{
    Grid()
    {
        editor.engine = engine.get();
        Qx::PelornPattern& pattern = engine->song.patterns[0];
        pattern.setLength(256);
        for (int c = 0; c < 64; ++c)
            for (int r = 0; r < 256; ++r) {
                Qx::PelornRow& cell = pattern.tracks[c].cells[r];
                cell.pitch = std::int16_t(36 + (c + r) % 48);
                cell.instrument.number = std::uint16_t(1 + c % 8);
                cell.volume = std::uint16_t(r * 200);
            }
        Qx::FontInfo font;
        std::strcpy(font.name, "Quorvalen-Regular");
        font.size = 12;
        grids.editInfo.setFont(font);
        grid()(&pattern, &editor, &history, Qx::Rect{0, 0, 1600, 1000});
        grid().updateChannels();
        grid().dispatcher(Qx::SelectAll, scratch);
    }
    Qx::PelornPatternUI& grid() { return grids.active(); }
    bool run(Qx::PELORN_COMMAND command) { return grid().dispatcher(command, scratch); }

    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    Qx::PelornPatternUI_XY grids;
    class Qx::Undo history
    {
        &engine->song
    };
    Qx::PelornSubrow scratch;
};

template <class Edit> void measure(benchmark::State& state, Edit edit)
{
    Grid g;
    uint64_t worst = 0;
    for (auto _ : state) {
        LockCounts::thisThread() = LockCounts{};
        edit(g);
        worst = std::max(worst, LockCounts::thisThread().longestHoldNs);
    }
    state.counters["holdUs"] = double(worst) / 1e3;
    state.counters["budget%"] = double(worst) / 1e3 / kSongLockBudgetMicroseconds * 100.0;
}

void BM_PasteWholePattern(benchmark::State& state)
{
    measure(state, [](Grid& g) {
        g.grids.editInfo.clipboard.copy(&g.grids.editInfo.selection, false);
        g.grids.editInfo.cursor = Qx::Position{};
        g.run(Qx::Overwrite);
    });
}
BENCHMARK(BM_PasteWholePattern)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TransposeWholePattern(benchmark::State& state)
{
    bool up = true;
    measure(state, [&up](Grid& g) {
        g.run(up ? Qx::TransposeUp : Qx::TransposeDown);
        up = !up;
    });
}
BENCHMARK(BM_TransposeWholePattern)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_InterpolateWholePattern(benchmark::State& state)
{
    measure(state, [](Grid& g) { g.run(Qx::InterpolateVolumePan); });
}
BENCHMARK(BM_InterpolateWholePattern)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_InsertAndDeleteRow(benchmark::State& state)
{
    measure(state, [](Grid& g) {
        g.run(Qx::SelectNone);
        g.run(Qx::RowInsert);
        g.run(Qx::RowDelete);
        g.run(Qx::SelectAll);
    });
}
BENCHMARK(BM_InsertAndDeleteRow)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SnapshotAndUndo(benchmark::State& state)
{
    measure(state, [](Grid& g) {
        g.history.add(&g.engine->song.patterns[0], "Edit");
        g.history.undo(-1);
        g.history.undo(0);
    });
}
BENCHMARK(BM_SnapshotAndUndo)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ClearWholePattern(benchmark::State& state)
{
    measure(state, [](Grid& g) {
        // A copy to paste back first, so that every clear has cells to clear.
        g.grids.editInfo.clipboard.copy(&g.grids.editInfo.selection, false);
        g.run(Qx::Clear);
        g.grids.editInfo.cursor = Qx::Position{};
        g.run(Qx::Overwrite);
    });
}
BENCHMARK(BM_ClearWholePattern)->Unit(benchmark::kMillisecond)->Iterations(20);

// The song start on an order of 256 entries of the full pattern: a timeline of 65,536 rows.
void BM_PlaySongOfFullOrder(benchmark::State& state)
{
    measure(state, [](Grid& g) {
        Qx::PelornOrder& order = g.engine->song.order;
        if (order.length != Qx::PelornOrder::kEntries) {
            order.reset();
            for (Qx::PelornOrderEntry& entry : order.entries)
                entry.layer[0] = 0;
            order.updateLength();
        }
        g.editor.playSong(0, 0);
        g.engine->stop();
    });
}
BENCHMARK(BM_PlaySongOfFullOrder)->Unit(benchmark::kMillisecond)->Iterations(20);

// The page's channel deletion and insertion on a song whose 200 patterns are all full.
void BM_DeleteAndInsertSongChannel(benchmark::State& state)
{
    measure(state, [](Grid& g) {
        Qx::PelornModule& song = g.engine->song;
        if (!song.patterns[1].tracks.get(0))
            for (int p = 1; p < Qx::PelornModule::kPatterns; ++p) {
                song.patterns[p].setLength(256);
                for (int c = 0; c < 64; ++c)
                    song.patterns[p].tracks.copyTrack(song.patterns[0].tracks, c);
            }
        song.deleteChannelInSteps(3);
        song.insertChannelInSteps(3);
    });
}
BENCHMARK(BM_DeleteAndInsertSongChannel)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RenderBesideTheEdits(benchmark::State& state)
{
    Grid g;
    g.engine->sampleRate = 44100.0f;
    g.engine->playPattern(0, 0);
    constexpr int kBlocks = 400;
    const auto period = std::chrono::microseconds(512 * 1000000 / 44100);
    int without = 0, rounds = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread render([&] {
            Qx::RenderThread::Scope rendering;
            auto next = std::chrono::steady_clock::now();
            for (int b = 0; b < kBlocks; ++b) {
                std::this_thread::sleep_until(next);
                next += period;
                if (g.engine->prepare(512) == Qx::Pelorn::Locked) ++without;
                g.engine->outputBus.ready = false;
            }
            done = true;
        });
        std::this_thread::sleep_for(period * 8);
        bool up = true;
        while (!done) {
            g.run(up ? Qx::TransposeUp : Qx::TransposeDown);
            up = !up;
            g.grids.editInfo.clipboard.copy(&g.grids.editInfo.selection, false);
            g.grids.editInfo.cursor = Qx::Position{};
            g.run(Qx::Overwrite);
            g.history.add(&g.engine->song.patterns[0], "Edit");
            g.history.undo(-1);
            g.history.undo(0);
            ++rounds;
        }
        render.join();
    }
    state.counters["withoutSong"] = without;
    state.counters["blocks"] = kBlocks;
    state.counters["editRounds"] = rounds;
}
BENCHMARK(BM_RenderBesideTheEdits)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
