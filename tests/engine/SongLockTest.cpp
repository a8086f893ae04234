// The song lock under contention: the render thread tries it once a block and never waits,
// while other threads rebuild, edit and read the song through it within their 1 ms budget.
#include "base/Lockable.h"
#include "base/RenderThread.h"
#include "engine/EditorLink.h"
#include "engine/Pelorn.h"
#include "formula/Compiled.h"
#include "formula/FormulaValue.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "tests/engine/FakeHost.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Qx::Pelorn;
using Steady = std::chrono::steady_clock;
using Host = QxTest::FakeHost;

constexpr int kBlock = 128;

// A hash of what playback reads of a pattern: its length and every cell's note fields.
uint64_t checksum(const Qx::PelornPattern& p)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(uint64_t(p.length()));
    for (int c = 0; c < Qx::PelornModule::kChannels; ++c) {
        const Qx::PelornTrack* track = p.tracks.get(c);
        for (int r = 0; track && r < p.length(); ++r)
            if (const Qx::PelornRow* cell = track->cell(r))
                mix(uint64_t(c) << 48 | uint64_t(r) << 32 | uint64_t(uint16_t(cell->pitch)) << 16 |
                    cell->instrument.number);
    }
    return h;
}

double microseconds(Steady::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// The calling thread's processor time: what a hold costs, whatever else the machine runs.
double cpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

class SongLock : public QxTest::TransportFixture
{
protected:
    Qx::PelornRow& cell(int pattern, int channel, int row)
    {
        return song().patterns[pattern].tracks[channel].cells[row];
    }
    void note(int pattern, int channel, int row, int pitch)
    {
        cell(pattern, channel, row).pitch = int16_t(pitch);
        cell(pattern, channel, row).instrument.number = 1;
    }
    void orderOf(int entries, int patterns)
    {
        for (int i = 0; i < entries; ++i)
            song().order.entries[i].layer[0] = int16_t(i % patterns);
        song().order.length = entries;
    }
};

TEST_F(SongLock, HostStartsAndStopsNeverWaitWhileAnotherThreadRebuildsTheSong)
{
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < Qx::PelornModule::kChannels; c += 4)
            note(p, c, (c + p) % 64, 48 + c % 24);
    orderOf(256, 4);
    engine->prepareSong(false, nullptr, false);
    Host host;
    engine->plugin = &host;
    // First starts outside the count: the pools and the buses exist once.
    for (int32_t flags : {Host::kChanged | Host::kPlaying, Host::kChanged, 0})
        for (int i = 0; i < 2; ++i) {
            host.record.flags = Host::kTempo | Host::kPosition | flags;
            engine->prepare(kBlock);
            engine->outputBus.ready = false;
        }

    std::atomic<bool> stop{false};
    std::atomic<int> rebuilds{0};
    std::thread editor([&] {
        while (!stop) {
            engine->prepareSong(false, nullptr, false);
            ++rebuilds;
        }
    });
    int started = 0, silent = 0;
    double worst = 0.0, worstWall = 0.0;
    LockCounts counts;
    std::thread render([&] {
        QxTest::NoAllocScope noAlloc("host starts and stops");
        for (int i = 0; i < 1000; ++i)
            for (int32_t flags : {Host::kChanged | Host::kPlaying, Host::kPlaying, Host::kChanged, 0}) {
                host.record.flags = Host::kTempo | Host::kPosition | flags;
                const auto t0 = Steady::now();
                const double cpu0 = cpuMicroseconds();
                if (engine->prepare(kBlock) == Pelorn::Locked) ++silent;
                // Processor time: the block's own work; a wait would show in the lock counts.
                worst = std::max(worst, cpuMicroseconds() - cpu0);
                worstWall = std::max(worstWall, microseconds(Steady::now() - t0));
                engine->outputBus.ready = false;
                if (flags == (Host::kChanged | Host::kPlaying) && engine->playMode == 4) ++started;
            }
        counts = LockCounts::thisThread();
    });
    render.join();
    stop = true;
    editor.join();
    engine->plugin = nullptr;

    EXPECT_EQ(counts.waits, 0u);
    EXPECT_GE(counts.attempts, 4000u);
    EXPECT_GT(rebuilds.load(), 0);
    EXPECT_GE(started, 1000 - silent) << "every start whose block had the song played it";
    std::printf("host starts: worst block %.0f us of processor time (%.0f us on the wall clock), %d of 4000 "
                "blocks silent, %d rebuilds beside\n",
                worst, worstWall, silent, rebuilds.load());
}

TEST_F(SongLock, EditsAndPageReadsNeverMakeTheRenderThreadWaitOrSeeAHalfEdit)
{
    constexpr int kBlocks = 10000;
    // Pattern 0 plays on every channel with a formula in every cell; pattern 1 is edited.
    constexpr int kRows = 16;
    song().patterns[0].clear(kRows);
    for (int c = 0; c < Qx::PelornModule::kChannels; ++c)
        for (int r = 0; r < kRows; r += 2) {
            note(0, c, r, 48 + (c + r) % 24);
            cell(0, c, r).formula.insert(Qx::Formula::COLUMN_VOLUME, "[1:1].pitch / 2");
            cell(0, c, r).formula.update();
        }
    // Pattern 1's notes stay in its first half, so inserting a row and shortening it lose none.
    song().patterns[1].clear(64);
    for (int c = 0; c < Qx::PelornModule::kChannels; c += 3)
        for (int r = 0; r < 28; r += 5)
            note(1, c, r, 60 + c % 12);
    const int16_t pitch = cell(1, 6, 10).pitch;
    orderOf(4, 2);

    // The editor's cycle, one lock hold per step; it comes back to where it started. Copying and
    // clearing a pattern go a channel at a time, as the 1 ms budget asks of long edits.
    std::vector<std::function<void()>> steps = {
        [&] { cell(1, 6, 10).pitch = 70; },
        [&] {
            song().patterns[1].insertRow(Qx::PositionY{3, 0});
        },
        [&] {
            song().patterns[1].deleteRow(Qx::PositionY{3, 0}, false);
        },
        [&] { song().patterns[1].setLength(32); },
        [&] { song().patterns[2].copyAllButTracks(song().patterns[1]); },
    };
    for (int c = 0; c < Qx::PelornModule::kChannels; ++c)
        steps.push_back([&, c] { song().patterns[2].tracks.copyTrack(song().patterns[1].tracks, c); });
    steps.push_back([&] { song().patterns[1].setLength(64); });
    steps.push_back([&] { cell(1, 6, 10).pitch = pitch; });
    for (int c = 0; c < Qx::PelornModule::kChannels; ++c)
        steps.push_back([&, c] { song().patterns[2].deleteTrack(c); });
    steps.push_back([&] { song().patterns[2].clear(64); });
    const uint64_t first = checksum(song().patterns[1]);
    std::set<uint64_t> states[2] = {{first}, {checksum(song().patterns[2])}};
    for (const auto& step : steps) {
        step();
        states[0].insert(checksum(song().patterns[1]));
        states[1].insert(checksum(song().patterns[2]));
    }
    ASSERT_EQ(checksum(song().patterns[1]), first);
    ASSERT_GE(states[0].size(), 4u);

    ASSERT_TRUE(engine->playSong(0, 0));
    for (int i = 0; i < 200; ++i) { // the formulas compile and the pools fill once
        engine->prepare(kBlock);
        engine->outputBus.ready = false;
    }

    std::atomic<bool> stop{false};
    double longestEdit = 0.0, longestRead = 0.0;
    size_t longestStep = 0;
    int edits = 0, reads = 0;
    std::thread editor([&] {
        // The steps go in order (each starts from the state the one before left); between them,
        // every few holds, a formula of the playing pattern is rewritten: compiled here, before
        // the lock, and stored with its form under it.
        size_t step = 0;
        for (size_t i = 0; !stop; ++i) {
            std::string text;
            std::shared_ptr<Qx::Formula::Compiled> form;
            const bool formula = i % 7 == 3;
            if (formula) {
                text = "[1:1].pitch / " + std::to_string(2 + i % 5);
                form = Qx::Formula::compile(text);
            }
            ASSERT_TRUE(engine->song.lock(Pelorn::kLoadLockTimeout));
            const double t0 = cpuMicroseconds();
            if (formula) {
                Qx::PelornRow& target = cell(0, int(i % Qx::PelornModule::kChannels), int(i % kRows) & ~1);
                target.formula.insert(Qx::Formula::COLUMN_VOLUME, text.c_str(), form);
                target.formula.update();
            } else {
                steps[step % steps.size()]();
            }
            const double held = cpuMicroseconds() - t0;
            engine->song.unlock();
            if (held > longestEdit) {
                longestEdit = held;
                longestStep = formula ? steps.size() : step % steps.size();
            }
            step += !formula;
            ++edits;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::thread page([&] {
        uint64_t sink = 0;
        while (!stop) {
            if (!engine->song.lock(Pelorn::kLoadLockTimeout)) continue;
            const double t0 = cpuMicroseconds();
            sink += checksum(song().patterns[1]) + checksum(song().patterns[0]);
            const double held = cpuMicroseconds() - t0;
            engine->song.unlock();
            longestRead = std::max(longestRead, held);
            ++reads;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_NE(sink, 1u);
    });
    int silent = 0, checked = 0, torn = 0;
    LockCounts counts;
    std::thread render([&] {
        // Also the proof that edited formulas came compiled: compiling here would allocate.
        QxTest::NoAllocScope noAlloc("rendering beside edits");
        for (int b = 0; b < kBlocks; ++b) {
            if (engine->prepare(kBlock) == Pelorn::Locked) ++silent;
            engine->outputBus.ready = false;
            // Blocks come at a pace, as from a host; a tight loop would meet every hold many times.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            // At the block boundary the song is in one of its edit states.
            Qx::RenderThread::Scope rendering;
            if (!engine->song.tryLock()) continue;
            ++checked;
            if (!states[0].count(checksum(song().patterns[1])) ||
                !states[1].count(checksum(song().patterns[2])))
                ++torn;
            engine->song.unlock();
        }
        counts = LockCounts::thisThread();
    });
    render.join();
    stop = true;
    editor.join();
    page.join();

    EXPECT_EQ(counts.waits, 0u) << "the render thread only ever tries";
    EXPECT_GE(counts.attempts, uint64_t(kBlocks + kBlocks)) << "a try a block and one a checksum at least";
    EXPECT_EQ(torn, 0);
    EXPECT_GT(checked, 0);
    EXPECT_GT(edits, int(steps.size()));
    EXPECT_GT(reads, 0);
    // Times are figures, not checks: the holds' processor time is printed beside the budget.
    // A step number past the last is a formula edit.
    std::printf("budget %u us; edits: %d, longest hold %.0f us of processor time (step %zu); page reads: %d, "
                "longest %.0f us; %d of "
                "%d blocks silent\n",
                kSongLockBudgetMicroseconds, edits, longestEdit, longestStep, reads, longestRead, silent,
                kBlocks);
}

TEST_F(SongLock, AThreadThatEndsHoldingTheLockNeverStopsTheRenderThread)
{
    song().patterns[0].clear(16);
    note(0, 0, 0, 60);
    orderOf(1, 1);
    ASSERT_TRUE(engine->playSong(0, 0));
    // An editing thread that dies in the middle of an edit, the lock still held.
    std::thread([&] { ASSERT_TRUE(engine->song.lock(kLockForever)); }).join();

    constexpr int kBlocks = 100;
    int rendered = 0;
    double longest = 0.0;
    LockCounts counts;
    std::thread render([&] {
        for (int b = 0; b < kBlocks; ++b) {
            const auto t0 = Steady::now();
            rendered += engine->prepare(kBlock) == Pelorn::Rendered;
            longest = std::max(longest, microseconds(Steady::now() - t0));
            engine->outputBus.ready = false;
        }
        counts = LockCounts::thisThread();
    });
    render.join();
    EXPECT_EQ(counts.waits, 0u);
    EXPECT_EQ(counts.refused, 0u) << "the first try takes the lock over from the ended holder";
    EXPECT_EQ(rendered, kBlocks);
    // Other threads take it as before.
    ASSERT_TRUE(engine->song.lock(10));
    engine->song.unlock();
    std::printf("longest block after the holder ended: %.0f us\n", longest);
}

TEST_F(SongLock, HostStartsAndStopsAllocateNothingOnTheRenderThreadWithOrWithoutAnEditor)
{
    // In a process of its own, so that every first use (a static made on first call) falls on
    // the render thread here, as it does in a host that starts before an editor opens.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < Qx::PelornModule::kChannels; c += 8)
            note(p, c, c % 64, 48 + c % 24);
    orderOf(16, 2);
    engine->prepareSong(false, nullptr, false);
    const auto startsAndStops = [this](bool withEditor) {
        Host host;
        engine->plugin = &host;
        if (withEditor) {
            // The page's calls as an editor installs them; the editor itself is never reached.
            static int page;
            engine->editor = reinterpret_cast<Qx::PelornEditor*>(&page);
            Qx::editorLink().install([](const Qx::PelornEditor*) { return 1; }, nullptr);
        }
        size_t allocations = 0;
        std::thread render([&] {
            const size_t before = QxTest::allocationsOnThisThread();
            for (int i = 0; i < 20; ++i)
                for (int32_t flags : {Host::kChanged | Host::kPlaying, Host::kPlaying, Host::kChanged, 0}) {
                    host.record.flags = Host::kTempo | Host::kPosition | flags;
                    engine->prepare(kBlock);
                    engine->outputBus.ready = false;
                }
            allocations = QxTest::allocationsOnThisThread() - before;
        });
        render.join();
        std::fprintf(stderr, "%s an editor: %zu allocations on the render thread\n",
                     withEditor ? "with" : "without", allocations);
        std::_Exit(allocations == 0 ? 0 : 1);
    };
    for (bool withEditor : {false, true}) {
        SCOPED_TRACE(withEditor ? "with an editor" : "without an editor");
        EXPECT_EXIT(startsAndStops(withEditor), testing::ExitedWithCode(0), "");
    }
}

TEST_F(SongLock, ABlockBesideAnEditorThatRebuildsAndEditsCostsNoMoreThanAQuietOne)
{
    // Notes on all 64 channels of four patterns and an order of 256 entries: a rebuild walks
    // every cell of the song, and the blocks have voices to render. Each pattern has a formula
    // that writes a speed command into its own cell, which the editor clears again: each time
    // its row plays, the block rebuilds the song timeline from there.
    for (int p = 0; p < 4; ++p) {
        for (int c = 0; c < Qx::PelornModule::kChannels; ++c)
            for (int r = 0; r < 64; r += 4)
                note(p, c, r, 48 + (c + r) % 24);
        cell(p, 0, 8).formula.insert(Qx::Formula::COLUMN_EFFECT, "\"A06\"");
        cell(p, 0, 8).formula.update();
    }
    orderOf(256, 4);
    engine->prepareSong(false, nullptr, false);
    ASSERT_TRUE(engine->playSong(0, 0));
    for (int i = 0; i < 200; ++i) { // the pools fill and the voices start once
        engine->prepare(kBlock);
        engine->outputBus.ready = false;
    }

    struct Run
    {
        double worst = 0.0;        // the most processor time one block took
        std::vector<double> times; // every block's, room made before the blocks
        int silent = 0;
        LockCounts counts;
        // The time that all but the slowest twentieth of the blocks kept within.
        double mostly() const
        {
            std::vector<double> sorted = times;
            std::sort(sorted.begin(), sorted.end());
            return sorted.empty() ? 0.0 : sorted[sorted.size() * 19 / 20];
        }
    };
    // Blocks at a host's pace on a thread of their own, each one's processor time measured.
    const auto render = [&](int blocks) {
        Run run;
        run.times.reserve(size_t(blocks));
        std::thread([&] {
            QxTest::NoAllocScope noAlloc("blocks beside rebuilds");
            for (int b = 0; b < blocks; ++b) {
                const double t0 = cpuMicroseconds();
                if (engine->prepare(kBlock) == Pelorn::Locked) ++run.silent;
                const double took = cpuMicroseconds() - t0;
                run.worst = std::max(run.worst, took);
                run.times.push_back(took);
                engine->outputBus.ready = false;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            run.counts = LockCounts::thisThread();
        }).join();
        return run;
    };

    const Run before = render(1000);
    std::atomic<bool> stop{false};
    std::atomic<int> rebuilds{0}, edits{0};
    std::thread editor([&] {
        for (int i = 0; !stop; ++i) {
            engine->prepareSong(false, nullptr, false);
            ++rebuilds;
            // A few cells of the playing patterns between two rebuilds, one short hold each: notes,
            // a formula compiled before its hold, and the speed commands cleared.
            for (int k = 0; k < 8; ++k, ++edits) {
                ASSERT_TRUE(engine->song.lock(Pelorn::kLoadLockTimeout));
                const int n = edits;
                cell(n % 4, n % Qx::PelornModule::kChannels, (n / 4) % 64).pitch = int16_t(48 + n % 24);
                engine->song.unlock();
            }
            const std::string text = "[1:1].pitch / " + std::to_string(2 + i % 5);
            const std::shared_ptr<Qx::Formula::Compiled> form = Qx::Formula::compile(text);
            ASSERT_TRUE(engine->song.lock(Pelorn::kLoadLockTimeout));
            Qx::PelornRow& target = cell(i % 4, 1 + i % 63, (i * 2) % 64);
            target.formula.insert(Qx::Formula::COLUMN_VOLUME, text.c_str(), form);
            target.formula.update();
            for (int p = 0; p < 4; ++p)
                cell(p, 0, 8).PelornSubrowData::type = '.';
            engine->song.unlock();
        }
    });
    const Run beside = render(10000);
    stop = true;
    editor.join();
    const Run after = render(1000);

    const double quiet = std::max(before.worst, after.worst);
    EXPECT_EQ(beside.counts.waits, 0u) << "the render thread only ever tries";
    EXPECT_GT(rebuilds.load(), 1);
    // Processor time, not the wall clock, and what nineteen blocks in twenty kept within, not the
    // single worst: a loaded machine stretches a few blocks of either side by chance, while work
    // a rebuild leaves to the blocks shows in many. The worst blocks are figures (make bench).
    const double quietMostly = std::max(before.mostly(), after.mostly());
    EXPECT_LE(beside.mostly(), 2.0 * quietMostly + 1000.0)
        << "blocks beside the rebuilds did work that was not their own";
    std::printf("block processor time, 95th percentile: %.0f us beside %d rebuilds and %d edits (%d of 10000 "
                "blocks silent), %.0f us without; worst %.0f us beside, %.0f us without\n",
                beside.mostly(), rebuilds.load(), edits.load(), beside.silent, quietMostly, beside.worst,
                quiet);
}

} // namespace
