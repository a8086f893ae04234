// Following a host through scripted transport records: tempo, start and stop, position, cycle,
// and the host time record at every tick.
#include "engine/EditorLink.h"
#include "engine/Pelorn.h"
#include "tests/engine/FakeHost.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Qx::Pelorn;
using Qx::PelornPlaybackInfo;
using QxTest::FakeHost;

namespace {

// Drives the engine with a fake host whose transport record each test fills in, then checks what
// one prepared block did to play mode, tempo, position and cycle. The fixture attaches the host,
// and its block helper writes the flags and prepares the engine, so a test sets the record's other
// fields first and reads engine state afterwards. Host positions are in quarters and the engine's
// in rows, four to a quarter, so 10.0 becomes row 40. Play mode reads 5 for a pattern, 4 for the
// song, 0 for stopped and 1 for halted.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class HostFollowing : public QxTest::TransportFixture
{
protected:
    void SetUp() override
    {
        // The base set-up must come first, because the engine and song used below belong to it.
        TransportFixture::SetUp();
        song().order.reset();
        for (int p = 0; p < 4; ++p)
            song().patterns[p].clear(64);
        // The engine holds a plain pointer to a member of this fixture, so TearDown has to clear
        // it before the host is destroyed.
        engine->plugin = &host;
        engine->followHostTime = true;
    }

    void TearDown() override
    {
        engine->plugin = nullptr;
        engine->editor = nullptr;
        // The link is reached through a global accessor, so a callback left installed would carry
        // over into later tests.
        Qx::editorLink().install(nullptr, nullptr);
        TransportFixture::TearDown();
    }

    // One block; the record's flags are those given.
    void block(int32_t flags, int frames = 512)
    {
        host.record.flags = flags;
        // A fatal assertion here leaves only this helper; the calling test runs on and may report
        // further failures.
        ASSERT_EQ(engine->prepare(frames), Pelorn::Rendered);
        // No consumer runs in these tests, so the bus's ready flag is dropped by hand between
        // blocks.
        engine->outputBus.ready = false;
    }

    Qx::PelornPlayback& main() { return context(0); }

    // A host that simply carries on playing. Tests add kChanged to mark a start; kChanged without
    // kPlaying marks a stop.
    static constexpr int32_t kPlayingAt = FakeHost::kPlaying | FakeHost::kPosition | FakeHost::kTempo;

    FakeHost host;
};

TEST_F(HostFollowing, ValidHostTemposAreFollowedWithinTheLimitsAndOthersIgnored)
{
    // 600 is cut to the upper limit of 512, while zero, negative, NaN and infinite tempos leave
    // the 120 set before each block.
    struct Case
    {
        double tempo;
        double expected;
    } cases[] = {{600.0, 512.0}, {90.0, 90.0},  {0.0, 120.0},
                 {-30.0, 120.0}, {kNaN, 120.0}, {std::numeric_limits<double>::infinity(), 120.0}};
    for (const Case& c : cases) {
        main().tempo.tempo = 120.0;
        main().update();
        engine->followHostTime = true;
        host.record.tempo = c.tempo;
        block(FakeHost::kTempo, 0);
        EXPECT_EQ(main().tempo.tempo, c.expected) << c.tempo;
    }
    block(0, 0);
    EXPECT_FALSE(engine->followHostTime) << "a record without a tempo ends the following";
}

TEST_F(HostFollowing, AHostThatStopsStopsThePattern)
{
    // The pattern must already be playing, since the stop is the change from this block to one
    // with kChanged but no kPlaying.
    engine->playPattern(0, 0);
    block(kPlayingAt);
    ASSERT_EQ(engine->playMode, 5);
    block(FakeHost::kChanged | FakeHost::kTempo);
    EXPECT_LE(engine->playMode, 1) << "stopped, then halted once silent";
}

TEST_F(HostFollowing, AHostThatStartsStartsTheSongAtItsPosition)
{
    // Two entries of 64 rows make a song of 128 rows, so row 40 falls in the first entry.
    song().order.entries[0].layer[0] = 0;
    song().order.entries[1].layer[0] = 1;
    song().order.updateLength();
    host.record.position = 10.0;
    block(FakeHost::kChanged | kPlayingAt, 0);
    EXPECT_EQ(engine->playMode, 4);
    EXPECT_EQ(main().position, 40.0);
    block(kPlayingAt, 64);
    EXPECT_EQ(main().slot, 40);
    EXPECT_EQ(main().row, 40);
}

// The editor played a pattern and asked the host to start: the host's start keeps the pattern
// (rows follow the host's time inside it); a start nobody asked for plays the song, and a stop
// that overtook the start leaves nothing for a later one.
TEST_F(HostFollowing, AStartTheEditorAskedForKeepsItsPattern)
{
    song().order.entries[0].layer[0] = 0;
    song().order.entries[1].layer[0] = 1;
    song().order.updateLength();
    struct Case
    {
        bool asked;
        bool stopFirst;
        int mode;
    } cases[] = {{true, false, 5}, {false, false, 4}, {true, true, 4}};
    for (const Case& c : cases) {
        engine->stopNow();
        engine->playPattern(2, 0);
        engine->hostStartKeepsPattern = c.asked;
        if (c.stopFirst) block(FakeHost::kChanged | FakeHost::kTempo, 0);
        // The stop has just ended the pattern, so it is played again for the coming start to meet
        // a playing pattern, as in the other cases.
        if (c.stopFirst) engine->playPattern(2, 0);
        host.record.position = 17.0; // row 68: row 4 of a 64-row pattern
        block(FakeHost::kChanged | kPlayingAt, 64);
        EXPECT_EQ(engine->playMode, c.mode) << c.asked << c.stopFirst;
        EXPECT_FALSE(engine->hostStartKeepsPattern);
        // Only a kept pattern has rows that wrap inside it; the song cases end here.
        if (c.mode != 5) continue;
        EXPECT_EQ(main().pattern, &song().patterns[2]);
        EXPECT_EQ(main().row, 4);
        // 18.5 quarters are row 74, and 74 - 64 gives row 10.
        host.record.position = 18.5;
        block(kPlayingAt, 64);
        EXPECT_EQ(main().row, 10) << "the pattern follows the running host";
        block(FakeHost::kChanged | FakeHost::kTempo);
        EXPECT_LE(engine->playMode, 1) << "the host's stop stops it";
    }
}

TEST_F(HostFollowing, WithoutASongTheEditorsPatternStartsAtThePositionWithinIt)
{
    Qx::editorLink().install([](const Qx::PelornEditor*) { return 2; }, nullptr);
    engine->editor = reinterpret_cast<Qx::PelornEditor*>(&host); // only compared with null
    // With 16 rows, position 10.0 is row 40, and 40 modulo 16 gives row 8. A NaN position falls
    // back to row 0.
    song().patterns[2].clear(16);
    struct Case
    {
        double position;
        int row;
    } cases[] = {{10.0, 8}, {kNaN, 0}};
    for (const Case& c : cases) {
        engine->stopNow();
        host.record.position = c.position;
        block(FakeHost::kChanged | kPlayingAt, 64);
        EXPECT_EQ(engine->playMode, 5) << c.position;
        EXPECT_EQ(main().pattern, &song().patterns[2]);
        EXPECT_EQ(main().row, c.row) << c.position;
    }
    // A pattern of no rows starts at row 0 (no division by its length).
    engine->stopNow();
    song().patterns[2].tracks.rows = 0;
    host.record.position = 10.0;
    block(FakeHost::kChanged | FakeHost::kPlaying | FakeHost::kTempo, 0);
    EXPECT_EQ(engine->playMode, 5);
    song().patterns[2].clear(16);
}

TEST_F(HostFollowing, ThePositionMovesTheMainContextAndAJumpClearsTheCycleLatch)
{
    engine->playPattern(0, 0);
    host.record.position = 10.0;
    block(kPlayingAt, 0);
    EXPECT_EQ(main().position, 40.0);
    struct Case
    {
        double quarters;
        double row;
        bool latch;
    } cases[] = {{10.2, 40.8, true}, {9.0, 36.0, false}};
    // Going from row 40 to 40.8 is ordinary progress and keeps the latch; going back from 40.8 to
    // 36 is a jump and clears it.
    for (const Case& c : cases) {
        engine->cycleLatch = 1;
        host.record.position = c.quarters;
        block(kPlayingAt, 0);
        EXPECT_DOUBLE_EQ(main().position, c.row) << c.quarters;
        EXPECT_EQ(engine->cycleLatch != 0, c.latch) << c.quarters;
    }
    // Without a valid position, the sample position and the tempo tell it: 5 s at 120 BPM.
    host.record.samplePosition = 5.0 * kRate;
    // Leaving out kPosition forces the fallback: 5 s at two quarters a second are 10 quarters,
    // hence row 40.
    block(FakeHost::kPlaying | FakeHost::kTempo, 0);
    EXPECT_DOUBLE_EQ(main().position, 40.0);
    EXPECT_EQ(main().row, 40);
    // Positions that are not numbers change nothing.
    host.record.position = kNaN;
    block(kPlayingAt, 0);
    EXPECT_DOUBLE_EQ(main().position, 40.0);
    // A vendor whose positions are not followed.
    host.positionless = true;
    // If followed, this would move the context to row 8.
    host.record.position = 2.0;
    block(kPlayingAt, 0);
    EXPECT_DOUBLE_EQ(main().position, 40.0);
}

TEST_F(HostFollowing, TheCycleLatchesBeforeItsEndAndWrapsOnlyALatchedContext)
{
    engine->playPattern(0, 0);
    const int32_t cycling = kPlayingAt | FakeHost::kCycle | FakeHost::kCycleValid;
    host.record.position = 4.0;
    host.record.cycleStart = 4.0;
    host.record.cycleEnd = 8.0;
    block(cycling, 0);
    EXPECT_EQ(engine->cycleRows[0], 16.0);
    EXPECT_EQ(engine->cycleRows[1], 32.0);
    struct Case
    {
        uint8_t latch;
        double position;
        uint8_t latchAfter;
        double positionAfter;
    } cases[] = {
        {0, 20.0, 1, 20.0}, {0, 28.0, 1, 28.0}, {1, 28.5, 0, 28.5},
        {1, 31.9, 0, 31.9}, {1, 32.0, 0, 16.0}, {0, 32.0, 0, 32.0},
    };
    host.record.flags = cycling;
    for (const Case& c : cases) {
        engine->cycleLatch = c.latch;
        main().position = c.position;
        // Called directly because a whole block would first move the context to the host's
        // position and overwrite the row under test.
        engine->followCycle(host.record);
        EXPECT_EQ(engine->cycleLatch, c.latchAfter) << c.position;
        EXPECT_DOUBLE_EQ(main().position, c.positionAfter) << c.position;
    }
    // A cycle that does not end after its start is none.
    for (double end : {4.0, 2.0, kNaN}) {
        host.record.cycleEnd = end;
        block(cycling, 0);
        EXPECT_EQ(engine->cycleRows[1], 0.0) << end;
    }
}

TEST_F(HostFollowing, AHaltedEngineFollowsTheHostsPosition)
{
    ASSERT_EQ(engine->playMode, 1);
    host.record.position = 10.25;
    block(FakeHost::kPosition | FakeHost::kTempo);
    EXPECT_EQ(main().slot, 41);
    // Mode 0 is stopped but not yet halted; the next block completes the halt and must also take
    // the new position, 3.0 quarters or row 12.
    engine->playMode = 0;
    host.record.position = 3.0;
    block(FakeHost::kPosition | FakeHost::kTempo);
    EXPECT_EQ(engine->playMode, 1);
    EXPECT_EQ(main().slot, 12) << "halting takes the host's position";
}

TEST_F(HostFollowing, EveryTickCarriesTheHostsSamplePositionAndTheMapsBarAndBeat)
{
    // Keeps the pattern from being moved to row 3.6, so its ticks begin at sample 0 of the block.
    host.positionless = true;
    host.record.samplePosition = 1000.0;
    host.record.position = 0.9;
    host.record.barStart = 0.0;
    engine->playPattern(0, 0);
    // Ticks start at 0, 919, 1838, 2757 and 3675; the last of the block is kept.
    block(kPlayingAt | FakeHost::kBar, 4096);
    const Qx::Time& t = engine->time;
    EXPECT_EQ(t.samplePosition, 1000.0 + 3675);
    // Quarters elapsed are tempo times seconds over 60. The four ticks up to sample 3675 add a
    // sixth of a quarter, giving about 1.067, which lies in the second beat.
    const double position = 0.9 + 120.0 * 3675 * 4 / (kRate * 240.0);
    EXPECT_NEAR(t.position, position, 1e-9);
    EXPECT_EQ(t.beat, 2);
    const Qx::Time::Bar* bar = Qx::_global->timeMap.find(position);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(t.bar, bar->bar);
    // A signature of 0 leaves the position where the block started.
    host.record.denominator = 0;
    host.record.numerator = 0;
    engine->stopNow();
    engine->playPattern(0, 0);
    block(kPlayingAt, 4096);
    EXPECT_EQ(engine->time.samplePosition, 1000.0 + 3675);
    EXPECT_NEAR(engine->time.position, 0.9, 1e-9);
}

TEST_F(HostFollowing, FollowingAPlayingHostAllocatesNothing)
{
    engine->playPattern(0, 0);
    host.record.cycleStart = 0.0;
    host.record.cycleEnd = 8.0;
    // One block runs before counting starts, so anything allocated on the first block is not held
    // against the steady state.
    block(kPlayingAt, 512);
    QxTest::NoAllocScope scope("host blocks");
    for (int i = 0; i < 200; ++i) {
        host.record.samplePosition += 512;
        // Two quarters a second at 120 BPM, which keeps the musical position in step with the
        // sample position.
        host.record.position += 512 * 2.0 / kRate;
        // The bar start is rounded down to a multiple of four quarters, so it steps forward as the
        // position crosses a bar line.
        host.record.barStart = std::floor(host.record.position / 4.0) * 4.0;
        block(kPlayingAt | FakeHost::kBar | FakeHost::kCycle | FakeHost::kCycleValid);
    }
}

} // namespace
