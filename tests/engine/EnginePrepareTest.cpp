// Timeline preparation: the order list and the flow commands unrolled into playback slots.
#include "base/RenderThread.h"
#include "engine/Pelorn.h"
#include "tests/support/AllocCounter.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/SongLockHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using Qx::Pelorn;
using Qx::PelornModule;
using Qx::PelornPlaylist;

namespace {

// These tests write order entries and effect cells into the engine's song, run a prepare call and
// read the resulting slots and tempos back. The base class detaches the shared object before the
// engine is built, and the engine goes before the base puts the saved one back.
class EnginePrepare : public QxTest::EngineTest
{
protected:
    EnginePrepare() : engine(std::make_unique<Pelorn>()), song(engine->song) { song.order.reset(); }

    // The parameter needs at least two characters, as exactly two are copied. Numbers are
    // hexadecimal text: "10" after 'C' means row 16.
    void effect(int pattern, int channel, int row, char type, const char* parameter)
    {
        Qx::PelornRow& cell = song.patterns[pattern].tracks[channel].cells[row];
        cell.PelornSubrowData::type = type;
        cell.parameter[0] = parameter[0];
        cell.parameter[1] = parameter[1];
    }

    // Besides pattern numbers an entry may be -1 for a blank stretch, -2 to be skipped or -3 to
    // end the song. Only layer 0 is written.
    void order(std::initializer_list<int> patterns)
    {
        int i = 0;
        for (int p : patterns)
            song.order.entries[i++].layer[0] = p;
        song.order.length = i;
    }

    // (order, row) of the slots from `from`, `count` of them.
    std::vector<std::pair<int, int>> slots(const PelornPlaylist& t, int from, int count)
    {
        std::vector<std::pair<int, int>> out;
        // Stopping at t.length makes a short timeline return fewer pairs, so a comparison fails
        // instead of reading slots past the end.
        for (int i = from; i < from + count && i < t.length; ++i)
            out.emplace_back(int16_t(t.slots[i].source), t.slots[i].row);
        return out;
    }

    // Declared before song, because members are initialised in that order and song refers into
    // this engine.
    std::unique_ptr<Pelorn> engine;
    PelornModule& song;
};

} // namespace

TEST_F(EnginePrepare, OrderEntriesGiveRowsBlanksSkipsAndTheEnd)
{
    // Pattern 3 fills slots 0 to 63 and the blank entry 64 to 127, -2 takes no slot, and pattern 5
    // fills 128 to 191. The -3 ends the song before pattern 7, which leaves 64 * 3 slots.
    order({3, -1, -2, 5, -3, 7});
    engine->prepareSong(false, nullptr, false);
    const PelornPlaylist& t = engine->songTimeline;
    ASSERT_EQ(t.length, 64 * 3);
    EXPECT_EQ(slots(t, 0, 2), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
    EXPECT_EQ(slots(t, 63, 3), (std::vector<std::pair<int, int>>{{0, 63}, {1, 0}, {1, 0}}));
    EXPECT_EQ(slots(t, 128, 2), (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}}));
    EXPECT_EQ(slots(t, 191, 1), (std::vector<std::pair<int, int>>{{3, 63}}));
    EXPECT_EQ(t.slots[0].speed, song.speed);
}

TEST_F(EnginePrepare, APlayingContextKeepsTheSlotsBeforeTheEntryOfItsTimelineSlot)
{
    order({0, 1, 2});
    engine->prepareSong(false, nullptr, false);
    // Entry 0 now names an 8-row pattern. A rebuild from the start would give 8 + 64 + 64 = 136
    // slots; keeping the slots before the playing entry gives 192.
    song.order.entries[0].layer[0] = 4;
    song.patterns[4].setLength(8);
    Qx::PelornPlayback& context = *engine->playbacks.contexts[1];
    context.slot = 70; // order entry 1, row 6
    context.row = 6;
    engine->prepareSong(false, &context, false);
    const PelornPlaylist& t = engine->songTimeline;
    EXPECT_EQ(t.length, 192);
    EXPECT_EQ(slots(t, 63, 2), (std::vector<std::pair<int, int>>{{0, 63}, {1, 0}}));
    context.slot = -1;
}

TEST_F(EnginePrepare, APlayingContextRebuildsFromTheEntryItPlaysOrFromTheStart)
{
    order({0, 1, 2, 3});
    engine->prepareSong(false, nullptr, false);
    // Entries 1 and 2 change: a context playing entry 2 keeps entry 1 as it was.
    song.patterns[1].setLength(8);
    song.patterns[2].setLength(4);
    Qx::PelornPlayback& context = *engine->playbacks.contexts[1];
    // Entry 2 starts at slot 128, so slots 0 to 127 stay although pattern 1 now has 8 rows. Only
    // the 4 rows of pattern 2 and the 64 of pattern 3 are new.
    context.slot = 130; // order entry 2, row 2
    context.row = 2;
    engine->prepareSong(false, &context, false);
    const PelornPlaylist& t = engine->songTimeline;
    EXPECT_EQ(t.length, 128 + 4 + 64);
    EXPECT_EQ(slots(t, 127, 3), (std::vector<std::pair<int, int>>{{1, 63}, {2, 0}, {2, 1}}));
    EXPECT_EQ(slots(t, 131, 2), (std::vector<std::pair<int, int>>{{2, 3}, {3, 0}}));

    // With the last argument true the rebuild starts at slot 0 in spite of the playing context, so
    // entry 1 shrinks too and ends at slot 71.
    engine->prepareSong(false, &context, true);
    EXPECT_EQ(t.length, 64 + 8 + 4 + 64);
    EXPECT_EQ(slots(t, 71, 2), (std::vector<std::pair<int, int>>{{1, 7}, {2, 0}}));
    context.slot = -1;
}

TEST_F(EnginePrepare, TheRenderThreadRebuildsWithoutWaitingOrAllocating)
{
    order({0, 1, 0, 1});
    song.rowsPerQuarter = 4;
    effect(0, 0, 0, '@', "78");
    effect(1, 3, 16, '@', "8C");
    effect(1, 5, 32, 'A', "03");
    engine->prepareSong(false, nullptr, false);
    std::vector<std::pair<int, int>> editorSlots = slots(engine->songTimeline, 0, 256);
    std::vector<std::pair<uint32_t, Qx::Tempo>> editorTempos(engine->songTimeline.tempos.begin(),
                                                             engine->songTimeline.tempos.end());
    // The commands on row 0 of pattern 0 and row 16 of pattern 1 give tempo entries at slots 0,
    // 80, 128 and 208.
    ASSERT_EQ(editorTempos.size(), 4u);
    // Emptied so that the comparison at the end can only succeed on slots that a rebuild has
    // written.
    engine->songTimeline.clear(120.0, 6.0);

    // An editor rebuild holds the shared song scratch while it waits for the song lock.
    std::atomic<bool> started{false}, finished{false};
    QxTest::SongLockHolder holder(song);
    std::thread editor([&] {
        started = true;
        engine->prepareSong(false, nullptr, false);
        finished = true;
    });
    while (!started)
        std::this_thread::yield();
    // The flag is set before prepareSong() is called, so it does not show that the editor thread
    // has reached the lock. The pause gives it time to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        Qx::RenderThread::Scope rendering;
        QxTest::NoAllocScope noAlloc("render-thread song rebuild");
        // These calls must finish while the song lock is held elsewhere and the waiting editor has
        // the shared scratch, so they can depend on neither.
        engine->prepareSong(true, nullptr, false);
        engine->preparePattern(1, true, nullptr);
    }
    // The editor is still waiting, so the rebuild above ran during its wait and not after it. The
    // lock is released before join(), which would otherwise wait for a blocked thread.
    EXPECT_FALSE(finished);
    holder.release();
    editor.join();

    const PelornPlaylist& t = engine->songTimeline;
    EXPECT_EQ(slots(t, 0, 256), editorSlots);
    ASSERT_EQ(t.tempos.size(), editorTempos.size());
    for (size_t i = 0; i < editorTempos.size(); ++i) {
        const auto& [key, tempo] = *(t.tempos.begin() + i);
        EXPECT_EQ(key, editorTempos[i].first);
        EXPECT_EQ(tempo.tempo, editorTempos[i].second.tempo);
        EXPECT_DOUBLE_EQ(tempo.start, editorTempos[i].second.start);
        EXPECT_EQ(tempo.extra, editorTempos[i].second.extra);
    }
    // Pattern 1 has one tempo command, at row 16; the other entry is the tempo it starts with.
    EXPECT_EQ(engine->patternTimeline(1).tempos.size(), 2u);
}

// A pattern's timeline is made once the song can play the pattern: an order entry or a cell names
// it, an edit prepares it, or it is played; the render thread never makes one.
TEST_F(EnginePrepare, APatternTimelineIsMadeOnceTheSongCanPlayThePattern)
{
    // Patterns 40 to 44 lie outside 0 to 31, which a new song's order list names and whose
    // timelines have room from construction on. A capacity of 0 therefore shows that the pattern
    // has not been prepared.
    order({40});
    effect(41, 0, 0, 'A', "03");
    song.tempo = 150.0;
    engine->preparePatterns(false, nullptr);
    EXPECT_EQ(engine->patternTimeline(40).length, 64) << "named by an order entry";
    EXPECT_EQ(engine->patternTimeline(41).length, 64) << "holds a cell";
    EXPECT_EQ(engine->getResolution(41, 0), 3);
    EXPECT_EQ(engine->patternTimeline(42).capacity, 0) << "nothing names it";

    effect(43, 2, 5, 'A', "04");
    engine->preparePattern(43, false, nullptr);
    EXPECT_EQ(engine->getResolution(43, 5), 4) << "an edit prepares the pattern";

    {
        Qx::RenderThread::Scope rendering;
        engine->playPattern(44, 0);
        EXPECT_EQ(engine->patternTimeline(44).capacity, 0) << "the render thread makes none";
    }
    // A tempo unlike the song's goes into context 0, so the 150 found there after playPattern()
    // must have come from the song.
    engine->playbacks.contexts[0]->tempo.tempo = 99.0;
    engine->playPattern(42, 0);
    const PelornPlaylist& played = engine->patternTimeline(42);
    EXPECT_EQ(played.length, 64);
    EXPECT_EQ(played.getTempoAt(0).tempo, 150.0);
    EXPECT_EQ(engine->playbacks.contexts[0]->tempo.tempo, 150.0) << "the song's tempo, not a default";
}

TEST_F(EnginePrepare, TheSongEndsAtTheFirstRowItWouldPlayASecondTime)
{
    // Order entries of 64-row patterns 0, 1, 2 with flow commands (pattern, row, type,
    // parameter), and the (order, row) ranges the song timeline holds.
    struct Command
    {
        int pattern, row;
        char type;
        const char* parameter;
    };
    struct Rows
    {
        int order, first, last;
    };
    // In the fourth case rows 0 to 10 of entry 0 lead to entry 2 at row 5, and its row 9 leads
    // back to entry 0 at row 0x0B = 11, which has not played yet. Rows 11 to 63, entry 1 and rows
    // 0 to 4 of entry 2 follow; row 5 has been played, so the song ends. Played rows are thus told
    // apart by order entry and row, and a jump back to an entry does not end the song by itself.
    const struct
    {
        const char* what;
        std::vector<Command> commands;
        std::vector<Rows> rows;
    } cases[] = {
        {"a jump back to the first entry", {{1, 63, 'B', "00"}}, {{0, 0, 63}, {1, 0, 63}}},
        {"a break starts the next pattern at its row",
         {{0, 31, 'C', "10"}},
         {{0, 0, 31}, {1, 16, 63}, {2, 0, 63}}},
        {"a jump and a break that lead to a row already played",
         {{1, 40, 'B', "00"}, {1, 40, 'C', "20"}},
         {{0, 0, 63}, {1, 0, 40}}},
        {"a jump and a break to rows not yet played",
         {{0, 10, 'B', "02"}, {0, 10, 'C', "05"}, {2, 9, 'B', "00"}, {2, 9, 'C', "0B"}},
         {{0, 0, 10}, {2, 5, 9}, {0, 11, 63}, {1, 0, 63}, {2, 0, 4}}},
        {"every entry jumping to another",
         {{0, 0, 'B', "02"}, {2, 0, 'B', "01"}, {1, 0, 'B', "00"}},
         {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}},
        {"a break past the next pattern's end starts it at row 0",
         {{0, 5, 'C', "70"}},
         {{0, 0, 5}, {1, 0, 63}, {2, 0, 63}}},
        {"a jump past the order list ends the song", {{1, 3, 'B', "40"}}, {{0, 0, 63}, {1, 0, 3}}},
        {"a pattern loop repeats rows without ending the song",
         {{0, 4, 'S', "B0"}, {0, 8, 'S', "B1"}},
         {{0, 0, 8}, {0, 4, 63}, {1, 0, 63}, {2, 0, 63}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int p = 0; p < 3; ++p)
            song.patterns[p].clear(64);
        order({0, 1, 2});
        // Commands of one row go to channels 0, 1, ...; the others to channel 0.
        for (size_t i = 0; i < c.commands.size(); ++i) {
            const Command& command = c.commands[i];
            int channel = 0;
            // A cell holds one command, so a second one on the same row would overwrite the first
            // if both went to channel 0.
            for (size_t k = 0; k < i; ++k)
                channel += c.commands[k].pattern == command.pattern && c.commands[k].row == command.row;
            effect(command.pattern, channel, command.row, command.type, command.parameter);
        }
        engine->prepareSong(false, nullptr, false);
        std::vector<std::pair<int, int>> expected;
        for (const Rows& r : c.rows)
            for (int row = r.first; row <= r.last; ++row)
                expected.emplace_back(r.order, row);
        // Asking for kSongSlots pairs returns the timeline up to its end, so surplus rows fail the
        // comparison as well.
        EXPECT_EQ(slots(engine->songTimeline, 0, Pelorn::kSongSlots), expected);
    }
}

TEST_F(EnginePrepare, ARebuildFromAPlayingEntryEndsWhereTheKeptRowsRepeat)
{
    order({0, 1});
    // The jump leads to row 0 of entry 0, which the rebuild itself does not write, as it starts at
    // slot 64. If kept rows did not count as played, the song would run on past 128 slots.
    effect(1, 0, 63, 'B', "00");
    engine->prepareSong(false, nullptr, false);
    ASSERT_EQ(engine->songTimeline.length, 128);
    Qx::PelornPlayback& context = *engine->playbacks.contexts[1];
    context.slot = 70; // order entry 1, row 6: entry 0's rows are kept and count as played
    engine->prepareSong(false, &context, false);
    EXPECT_EQ(engine->songTimeline.length, 128);
    context.slot = -1;
}

TEST_F(EnginePrepare, TempoSlidesMoveTheTempoTickByTickWithinThePlayersRange)
{
    // Speed 6 at tracker speed: a slide of x per tick moves the tempo five times in its row.
    song.trackerSpeed = 1;
    song.rowsPerQuarter = 4;
    song.speed = 6;
    const struct
    {
        double tempo;
        const char* slide;
        std::vector<double> ticks; // the tempo of each tick of the sliding row
    } cases[] = {
        {125, "-5", {125, 120, 115, 110, 105, 100}},
        {125, "+F", {125, 140, 155, 170, 185, 200}},
        {40, "-3", {40, 37, 34, 32, 32, 32}},
        {250, "+4", {250, 254, 255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slide);
        song.patterns[0].clear(4);
        song.tempo = c.tempo;
        order({0});
        effect(0, 0, 1, '@', c.slide);
        engine->prepareSong(false, nullptr, false);
        const PelornPlaylist& t = engine->songTimeline;
        ASSERT_EQ(t.length, 4);
        double row = 0.0;
        // A tick lasts 2.5 / tempo seconds, 20 ms at 125. The first tick keeps the old tempo and
        // the other five move it, held within 32 and 255: 40 with "-3" gives 40, 37, 34 and then
        // 32 instead of 31.
        for (double tempo : c.ticks)
            row += 2.5 / tempo;
        EXPECT_DOUBLE_EQ(t.getRowLength(0, 4, true), 2.5 * 6 / c.tempo);
        EXPECT_DOUBLE_EQ(t.getRowLength(1, 4, true), row);
        // The rows after the slide keep the tempo it reached.
        EXPECT_EQ(t.getTempoAt(2).tempo, c.ticks.back());
        EXPECT_EQ(t.getTempoAt(2).slide, 0.0f);
        EXPECT_DOUBLE_EQ(t.getLength(4, true), 2.5 * 6 / c.tempo + row + 2 * 2.5 * 6 / c.ticks.back());
    }
}

TEST_F(EnginePrepare, ABreakEndsThePatternInBothTimelines)
{
    order({0, 1});
    effect(0, 0, 31, 'C', "10");
    engine->prepareSong(false, nullptr, false);
    engine->preparePatterns(false, nullptr);
    EXPECT_EQ(slots(engine->songTimeline, 31, 2), (std::vector<std::pair<int, int>>{{0, 31}, {1, 16}}));
    // The pattern's own timeline stops after the breaking row and keeps the row to go on from,
    // 0x10, in start. Its slots belong to no order entry, hence the empty source.
    const PelornPlaylist& p = engine->patternTimeline(0);
    EXPECT_EQ(p.length, 32);
    EXPECT_EQ(p.start, 0x10);
    EXPECT_EQ(p.slots[0].source, PelornPlaylist::Slot::kEmpty);
    EXPECT_EQ(engine->patternTimeline(1).length, 64);
    EXPECT_EQ(engine->patternTimeline(1).start, 0);
}

TEST_F(EnginePrepare, SpeedCommandsSetTicksPerRowAndZeroKeepsTheSpeed)
{
    order({0});
    effect(0, 0, 2, 'A', "00");
    effect(0, 1, 4, 'A', "90");
    effect(0, 2, 6, 'A', "03");
    engine->prepareSong(false, nullptr, false);
    const auto* s = engine->songTimeline.slots;
    EXPECT_EQ(s[2].speed, song.speed);
    // The parameter is hexadecimal: 9 * 16 = 144. A speed holds until the next command, so slot 5
    // has it too and slots 6 to 63 run at 3.
    EXPECT_EQ(s[4].speed, 144.0) << "a tracker row holds up to 255 ticks";
    EXPECT_EQ(s[5].speed, 144.0);
    EXPECT_EQ(s[6].speed, 3.0);
    EXPECT_EQ(s[63].speed, 3.0);
}

TEST_F(EnginePrepare, LoopsRepeatTheirRows)
{
    order({0});
    song.patterns[0].setLength(16);
    effect(0, 0, 4, 'S', "B0");
    // B0 marks the loop's first row and B2 asks for two repeats: rows 0 to 8, then 4 to 8, then 4
    // on to 15, which makes 9 + 5 + 12 = 26 slots.
    effect(0, 0, 8, 'S', "B2");
    engine->preparePattern(0, false, nullptr);
    const PelornPlaylist& t = engine->patternTimeline(0);
    std::vector<int> rows;
    for (int i = 0; i < t.length; ++i)
        rows.push_back(t.slots[i].row);
    std::vector<int> expected;
    for (int r = 0; r <= 8; ++r)
        expected.push_back(r);
    for (int r = 4; r <= 8; ++r)
        expected.push_back(r);
    for (int r = 4; r <= 15; ++r)
        expected.push_back(r);
    EXPECT_EQ(rows, expected);
}

TEST_F(EnginePrepare, TempoCommandsBuildALinkedTempoMap)
{
    order({0, 1});
    song.rowsPerQuarter = 4;
    effect(0, 0, 0, '@', "78"); // 120
    effect(1, 0, 0, '@', "8C"); // 140, slot 64
    engine->prepareSong(false, nullptr, false);
    const PelornPlaylist& t = engine->songTimeline;
    ASSERT_EQ(t.tempos.size(), 2u);
    EXPECT_EQ(t.tempos.at(0).start, 0.0);
    // The map is keyed by slot, and extra holds the key of the next entry. A start is in seconds:
    // 64 rows at 4 per quarter are 16 quarters, or 8 s at 120.
    EXPECT_EQ(t.tempos.at(0).extra, 64);
    EXPECT_EQ(t.tempos.at(64).tempo, 140.0);
    EXPECT_DOUBLE_EQ(t.tempos.at(64).start, 8.0);
    EXPECT_EQ(t.getTempoAt(10).tempo, 120.0);
    EXPECT_EQ(t.getTempoAt(64).tempo, 140.0);

    // Without a command on slot 0 the song starts at 0 s all the same.
    song.tempo = 120.0;
    // The dots take the command out of the cell, so the tempo at slot 0 now comes from song.tempo.
    effect(0, 0, 0, '.', "..");
    engine->prepareSong(false, nullptr, false);
    ASSERT_EQ(t.tempos.size(), 2u);
    EXPECT_DOUBLE_EQ(t.tempos.at(64).start, 8.0);
}

TEST_F(EnginePrepare, ARebuildThatCannotHaveTheSongLockKeepsTheOldTimeline)
{
    order({0});
    engine->prepareSong(false, nullptr, false);
    ASSERT_EQ(engine->songTimeline.length, 64);
    order({0, 1});
    QxTest::SongLockHolder holder(song);
    engine->prepareSong(false, nullptr, false);
    EXPECT_EQ(engine->songTimeline.length, 64);
    // A context playing a song of its own still waits for the engine's lock: the render thread
    // reads the engine's timelines under it.
    auto own = std::make_unique<PelornModule>();
    own->patterns[0].setLength(16);
    Qx::PelornPlayback& context = *engine->playbacks.contexts[1];
    context.module = own.get();
    // Pattern 0 of own has 16 rows, so a length of 64 shows that the engine's timeline was left as
    // it was.
    engine->preparePattern(0, false, &context);
    EXPECT_EQ(engine->patternTimeline(0).length, 64);
    // The module own is destroyed when the test body ends, before the fixture's engine, so the
    // context has to let go of it first.
    context.module = nullptr;
    holder.release();
    engine->prepareSong(false, nullptr, false);
    EXPECT_EQ(engine->songTimeline.length, 128);
}
