// Formula texts are compiled on the thread that sets them and handed to the render thread with
// the cell: a song whose every formula cell holds a text of its own plays with no compilation
// and no allocation on the render thread, also while another thread edits its formulas.
#include "base/RenderThread.h"
#include "engine/Pelorn.h"
#include "formula/Compiled.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using Qx::Pelorn;
using Parser = Qx::Formula::PelornParser;

constexpr int kBlock = 512;
constexpr int kRows = 16;
constexpr int kChannels = 8;

class FormulaHandOver : public QxTest::TransportFixture
{
protected:
    Qx::PelornRow& cell(int channel, int row) { return song().patterns[0].tracks[channel].cells[row]; }

    // The editor's way: the text set under the song lock, then the store updated.
    void edit(int channel, int row, const std::string& text)
    {
        ASSERT_TRUE(song().lock(kLockForever));
        cell(channel, row).formula.insert(Qx::Formula::COLUMN_VOLUME, text.c_str());
        cell(channel, row).formula.update();
        song().unlock();
    }

    // Each cell's text differs from every other's: one shared cache would compile on each.
    static int volume(int channel, int row, int generation)
    {
        return (channel * kRows + row + generation) % 64;
    }
    static std::string volumeText(int channel, int row, int generation)
    {
        return std::to_string(volume(channel, row, generation)) + " + 0";
    }

    void fill(int generation)
    {
        for (int c = 0; c < kChannels; ++c)
            for (int r = 0; r < kRows; ++r)
                edit(c, r, volumeText(c, r, generation));
    }

    bool holds(int generation)
    {
        for (int c = 0; c < kChannels; ++c)
            for (int r = 0; r < kRows; ++r)
                if (cell(c, r).volume != volume(c, r, generation)) return false;
        return true;
    }

    // Blocks on a thread of its own, as a host's render thread, counting its heap use and its
    // compilations.
    struct RenderResult
    {
        std::size_t allocations = 0;
        std::uint32_t compiled = 0;
        int refused = 0;
    };
    RenderResult render(int blocks, const std::atomic<bool>* until = nullptr)
    {
        RenderResult result;
        std::thread thread([&] {
            const std::uint32_t compiledBefore = Qx::Formula::compilationsOnThisThread();
            const std::size_t before = QxTest::allocationsOnThisThread();
            for (int i = 0; i < blocks || (until && !until->load()); ++i) {
                if (engine->prepare(kBlock) != Pelorn::Rendered) ++result.refused;
                engine->outputBus.ready = false;
            }
            result.allocations = QxTest::allocationsOnThisThread() - before;
            result.compiled = Qx::Formula::compilationsOnThisThread() - compiledBefore;
        });
        thread.join();
        return result;
    }

    void start()
    {
        song().patterns[0].clear(kRows);
        fill(0);
        engine->playPattern(0, 0);
        ASSERT_EQ(engine->playMode, 5);
        Qx::PelornPlayback& main = context(0);
        main.range.firstRow = 0;
        main.range.lastRow = kRows - 1;
        main.range.command = 3; // looped
        // First use of the pools and buses, outside the count.
        ASSERT_EQ(engine->prepare(kBlock), Pelorn::Rendered);
        engine->outputBus.ready = false;
    }

    const Parser& cellParser() const { return engine->parsers[Pelorn::kCellParser]; }
};

// 16 rows at speed 6 and 120 BPM: 11 blocks a row, so this plays the pattern twice.
constexpr int kTwoPasses = 2 * kRows * 11;

TEST_F(FormulaHandOver, EditedFormulasPlayCompiledWithoutAllocating)
{
    start();
    const std::uint32_t compiledHere = Qx::Formula::compilationsOnThisThread();
    const RenderResult first = render(kTwoPasses);
    EXPECT_EQ(first.allocations, 0u);
    EXPECT_EQ(first.compiled, 0u);
    EXPECT_TRUE(holds(0)) << "every cell's own text ran";

    // Edited between blocks: the edits compile here and sound from the next pass.
    fill(1000);
    EXPECT_EQ(Qx::Formula::compilationsOnThisThread() - compiledHere, uint32_t(kChannels * kRows));
    const RenderResult second = render(kTwoPasses);
    EXPECT_EQ(second.allocations, 0u);
    EXPECT_EQ(second.compiled, 0u);
    EXPECT_TRUE(holds(1000));
    EXPECT_EQ(cellParser().Preparations(), 0u);
}

TEST_F(FormulaHandOver, AnEditingThreadEditsWhileTheRenderThreadPlays)
{
    start();
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int generation = 1; generation <= 20; ++generation) {
            fill(generation);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    const RenderResult during = render(kTwoPasses, &done);
    editor.join();
    EXPECT_EQ(during.allocations, 0u);
    EXPECT_EQ(during.compiled, 0u);
    EXPECT_EQ(cellParser().RenderThreadPreparations(), 0u);

    const RenderResult after = render(kTwoPasses);
    EXPECT_EQ(after.allocations, 0u);
    EXPECT_TRUE(holds(20)) << "the last edit sounds";
}

TEST_F(FormulaHandOver, TextsSetOnTheRenderThreadAreCompiledByTheParserThatRunsThem)
{
    // A formula that writes another cell's formula runs on the render thread; that text has no
    // handed-over form, so the parser compiles it there, once, and says so.
    Qx::PelornRow& target = cell(0, 0);
    target.formula.insert(Qx::Formula::COLUMN_VOLUME, "7 + 0");
    {
        Qx::RenderThread::Scope rendering;
        target.formula.update();
    }
    EXPECT_EQ(target.formula.list.head->compiled, nullptr);
    Parser& parser = engine->parsers[Pelorn::kCellParser];
    const Qx::Position at{0, 0, 0, 0, 0};
    parser.ApplyFormula(target, &song(), &song().patterns[0], at, true);
    EXPECT_EQ(target.volume, 7);
    EXPECT_EQ(parser.Preparations(), 1u);
}

} // namespace
