// Formula texts are compiled on the thread that sets them and handed to the render thread with
// the cell: a song whose every formula cell holds a text of its own plays with no compilation
// and no allocation on the render thread, also while another thread edits its formulas.
#include "base/RenderThread.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "formula/Compiled.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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

    // Every cell carries the form its text was compiled to where it was set.
    bool compiledWhereSet()
    {
        for (int c = 0; c < kChannels; ++c)
            for (int r = 0; r < kRows; ++r)
                if (!cell(c, r).formula.list.head || !cell(c, r).formula.list.head->compiled) return false;
        return true;
    }

    bool holds(int generation)
    {
        for (int c = 0; c < kChannels; ++c)
            for (int r = 0; r < kRows; ++r)
                if (cell(c, r).volume != volume(c, r, generation)) return false;
        return true;
    }

    // Blocks on a thread of its own, as a host's render thread, counting its heap use: a text
    // compiled there, by any compiler, would allocate.
    struct RenderResult
    {
        std::size_t allocations = 0;
        std::size_t throws = 0;
        int refused = 0;
    };
    // `between` runs on the render thread after each block, outside the counts.
    RenderResult render(int blocks, const std::atomic<bool>* until = nullptr,
                        const std::function<void(int)>& between = nullptr)
    {
        RenderResult result;
        std::thread thread([&] {
            std::size_t before = QxTest::allocationsOnThisThread();
            std::size_t throwsBefore = QxTest::throwsOnThisThread();
            for (int i = 0; i < blocks || (until && !until->load()); ++i) {
                if (engine->prepare(kBlock) != Pelorn::Rendered) ++result.refused;
                engine->outputBus.ready = false;
                if (!between) continue;
                result.allocations += QxTest::allocationsOnThisThread() - before;
                result.throws += QxTest::throwsOnThisThread() - throwsBefore;
                between(i);
                before = QxTest::allocationsOnThisThread();
                throwsBefore = QxTest::throwsOnThisThread();
            }
            result.allocations += QxTest::allocationsOnThisThread() - before;
            result.throws += QxTest::throwsOnThisThread() - throwsBefore;
        });
        thread.join();
        return result;
    }

    // The program's shared object keeps the log lines of the tests before this one: only the
    // lines written since this test began count.
    void SetUp() override
    {
        TransportFixture::SetUp();
        logStart = Qx::_global->log.getTotal();
    }
    int linesSinceStart() const
    {
        const Qx::Log& log = Qx::_global->log;
        return std::min(log.getTotal() - logStart, log.getCount());
    }

    // The ERROR lines logged for one cell.
    int errorLines(int channel, int row) const
    {
        char head[32];
        std::snprintf(head, sizeof head, "ERROR: @[%02d:%03d]", channel + 1, row);
        int n = 0;
        for (int k = 0; k < linesSinceStart(); ++k)
            n += Qx::_global->log.getNewest(k).find(head) != std::string::npos;
        return n;
    }

    // The log lines that start with text.
    int logged(const std::string& text) const
    {
        int n = 0;
        for (int k = 0; k < linesSinceStart(); ++k)
            n += Qx::_global->log.getNewest(k).rfind(text, 0) == 0;
        return n;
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

    int logStart = 0;
};

// 16 rows at speed 6 and 120 BPM: 11 blocks a row, so this plays the pattern twice.
constexpr int kTwoPasses = 2 * kRows * 11;

TEST_F(FormulaHandOver, EditedFormulasPlayCompiledWithoutAllocating)
{
    start();
    const RenderResult first = render(kTwoPasses);
    EXPECT_EQ(first.allocations, 0u);
    EXPECT_TRUE(holds(0)) << "every cell's own text ran";

    // Edited between blocks: the edits compile here and sound from the next pass.
    fill(1000);
    EXPECT_TRUE(compiledWhereSet());
    const RenderResult second = render(kTwoPasses);
    EXPECT_EQ(second.allocations, 0u);
    EXPECT_TRUE(holds(1000));
    EXPECT_EQ(cellParser().PreparedText(), "") << "the cell parser compiled nothing itself";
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
    EXPECT_EQ(cellParser().PreparedText(), "") << "the cell parser compiled nothing itself";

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
    EXPECT_NE(parser.PreparedText(), "");
    target.volume = 0;
    {
        QxTest::NoAllocScope once("the text compiled by its parser, run again");
        parser.ApplyFormula(target, &song(), &song().patterns[0], at, true);
    }
    EXPECT_EQ(target.volume, 7);
}

TEST_F(FormulaHandOver, SongFormulaColumnsPlayFormsCompiledWhereTheirTextWasSet)
{
    start();
    // Channel 9 plays a note with digit effect 3 on every row; the song's column 3 writes its
    // names into channels 10 (on the row) and 11 (on every tick of the sounding note).
    for (int r = 0; r < kRows; ++r) {
        // The note fields: a row cell's own type() hides the effect field.
        Qx::PelornSubrowData& c = cell(8, r);
        c.pitch = 60;
        c.instrument.number = 1;
        c.type = '3';
        c.parameter[0] = '2';
        c.parameter[1] = 'A';
    }
    // The cells the formulas write exist: making a missing one allocates.
    for (int channel : {9, 10, 11})
        cell(channel, 0).volume = 0;
    auto setColumn = [&](int column, const std::string& text) {
        ASSERT_TRUE(song().lock(kLockForever));
        song().formula.insert(column, text.c_str());
        song().formula.update();
        song().unlock();
    };
    setColumn(3, "ROWS:\n[10:0].volume = xy\nFRAMES:\n[11:0].volume = x + y\n");
    // A controller's formula runs in the block that takes the message.
    setColumn(Qx::Formula::COLUMN_CONTROLLER, "[12:0].volume = cc + v");
    const auto controller = [](int n) {
        Parser::midi.input({Qx::MIDIMessage::pack(0xB0, uint8_t(n), 5), 0, nullptr, -1});
    };
    controller(7);

    const RenderResult first = render(kTwoPasses);
    EXPECT_EQ(first.allocations, 0u);
    EXPECT_EQ(cell(9, 0).volume, 0x2A) << "the row part reads xy";
    EXPECT_EQ(cell(10, 0).volume, 2 + 10) << "the tick part reads x and y";
    EXPECT_EQ(cell(11, 0).volume, 7 + 5) << "the controller's formula reads cc and v";

    // Edited while the song plays; each edit sounds, still with nothing compiled there.
    setColumn(3, "ROWS:\n[10:0].volume = xx - 1\nFRAMES:\n[11:0].volume = y\n");
    setColumn(Qx::Formula::COLUMN_CONTROLLER, "[12:0].volume = cc * 2");
    controller(9);
    const RenderResult second = render(kTwoPasses);
    EXPECT_EQ(second.allocations, 0u);
    EXPECT_EQ(cell(9, 0).volume, 0x29);
    EXPECT_EQ(cell(10, 0).volume, 10);
    EXPECT_EQ(cell(11, 0).volume, 18);
}

TEST_F(FormulaHandOver, FailingFormulasPlayAThousandRowsReportingEachFailureOnce)
{
    start();
    // One text that does not compile, one that fails each time it runs; the others play on.
    edit(0, 0, "1 +* 2");
    edit(1, 0, "[65:0].volume");
    Qx::_global->errors.clear();
    // The first pass meets both failures. The text that does not compile failed where it was
    // set; the one that fails while it runs comes back from its function as a status and keeps
    // its failure with its form. Neither throws nor allocates, the first time or later.
    const RenderResult first = render(kRows * 11);
    EXPECT_EQ(first.allocations, 0u);
    EXPECT_EQ(first.throws, 0u);
    EXPECT_EQ(Qx::_global->errors.size(), 2u);

    constexpr int kThousandRows = 1000 * 11;
    // Halfway, the editing thread rewrites a cell on the row after the one playing, at a block
    // boundary, as an editor does while the song plays.
    const int kEditAt = kThousandRows / 2;
    int editedRow = -1, heardAt = -1;
    bool editorCompiled = false;
    const auto between = [&](int block) {
        if (block == kEditAt) {
            editedRow = (context(0).row + 1) % kRows;
            std::thread editor([&] {
                edit(5, editedRow, "63 + 0");
                editorCompiled = cell(5, editedRow).formula.list.head->compiled != nullptr;
            });
            editor.join();
        }
        if (editedRow >= 0 && heardAt < 0 && cell(5, editedRow).volume == 63) heardAt = block;
    };
    const RenderResult played = render(kThousandRows, nullptr, between);
    EXPECT_EQ(played.allocations, 0u);
    EXPECT_EQ(played.throws, 0u);
    EXPECT_TRUE(editorCompiled) << "the editing thread compiled the edit";
    EXPECT_EQ(errorLines(0, 0), 1);
    EXPECT_EQ(errorLines(1, 0), 1);
    EXPECT_EQ(Qx::_global->errors.size(), 2u);
    // The message the function gives off the render thread, where it throws.
    EXPECT_EQ(logged("ERROR: @[02:000] > Track out of range (65)."), 1);
    ASSERT_GE(heardAt, 0) << "the edit sounds";
    // Heard the first time its row plays: within the 11 blocks of the row playing at the edit.
    EXPECT_LE(heardAt - kEditAt, 11);
    EXPECT_EQ(cell(2, 0).volume, volume(2, 0, 0)) << "the other cells play on";
}

TEST_F(FormulaHandOver, AMegabyteFormulaEditedWhilePlayingIsRefusedOnTheEditingThread)
{
    start();
    const std::string huge(1 << 20, '1');
    std::thread editor([&] { edit(3, 0, huge); });
    editor.join();
    const auto& form = cell(3, 0).formula.list.head->compiled;
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->error, nullptr);
    EXPECT_EQ(form->error->GetMsg(), "Formula too long.");

    const RenderResult played = render(kTwoPasses);
    EXPECT_EQ(played.allocations, 0u);
    EXPECT_EQ(played.throws, 0u);
    EXPECT_EQ(errorLines(3, 0), 1);
    EXPECT_NE(Qx::_global->log.getNewest(0).find("Formula too long."), std::string::npos)
        << Qx::_global->log.getNewest(0);
    EXPECT_TRUE(holds(0)) << "the refused text leaves its cell as it was, and the others play on";
}

} // namespace
