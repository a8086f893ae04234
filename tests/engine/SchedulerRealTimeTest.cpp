// Whole blocks of a 64-channel song on the render thread: over 1,000 blocks of 512 frames
// `prepare` makes no heap allocation and waits for no lock but the song lock, with notes on
// every channel at every row, note reports, out-queue lines, queued text commands and formula
// MIDI input, host records, a due profiler report, and the stops the scheduler makes itself.
#include "base/IPlugin.h"
#include "base/MIDIMessage.h"
#include "engine/Pelorn.h"
#include "tests/engine/LockHolder.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using Qx::Pelorn;
using Qx::PelornPlaybackInfo;

namespace {

constexpr int kBlock = 512;
constexpr int kBlocks = 1000;
constexpr int kRows = 64;

// A host that plays at 120 BPM and starts a new bar segment with every block; at `stopAt` it
// reports that its transport stopped.
class ScriptedHost : public Qx::IPlugin
{
public:
    explicit ScriptedHost(int stopAt) : IPlugin(1.5, "Quorvalen.so", "/plug-ins"), stopAt(stopAt) {}

    Qx::Time* getHostTime() override
    {
        const double seconds = double(block) * kBlock / 44100.0;
        time = Qx::Time{};
        time.sampleRate = 44100.0;
        time.samplePosition = double(block) * kBlock;
        time.tempo = 120.0;
        time.position = seconds * 2.0;
        time.barStart = time.position;
        time.numerator = 4;
        time.denominator = 4;
        // Playing, position, tempo, bars and signature valid; the stop is a transport change.
        time.flags = block < stopAt ? 0x2 | 0x200 | 0x400 | 0x800 | 0x2000 : 0x1 | 0x400;
        ++block;
        return &time;
    }
    int getBlockSize() override { return size; }
    void setBlockSize(long frames) override { size = int(frames); }

    Qx::Time time;
    int block = 0;
    int stopAt;
    int size = kBlock;
};

class SchedulerRealTime : public QxTest::TransportFixture
{
protected:
    // Song mode and patterns whose cells hold formulas join the table as further ways to play.
    enum class Play
    {
        PatternLooped,  // the pattern's rows again and again
        PatternToItsEnd // its rows once: the scheduler stops the engine after them
    };

    void fillPattern()
    {
        Qx::PelornPattern& pattern = song().patterns[0];
        pattern.clear(kRows);
        for (int c = 0; c < Qx::PelornModule::kChannels; ++c)
            for (int r = 0; r < kRows; ++r) {
                Qx::PelornRow& cell = pattern.tracks[c].cells[r];
                cell.pitch = int16_t(48 + (c + r) % 24);
                cell.instrument.number = 1;
            }
    }

    void start(Play play, int row)
    {
        engine->playPattern(0, uint16_t(row));
        ASSERT_EQ(engine->playMode, 5);
        // The pattern as the range: played again (3), or once (1), stopping on the row after it.
        Qx::PelornPlayback& main = context(0);
        main.range.firstRow = 0;
        main.range.lastRow = kRows - 2;
        main.range.command = play == Play::PatternLooped ? 3 : 1;
    }
};

TEST_F(SchedulerRealTime, AThousandBlocksOfAFullSongAllocateNothingAndWaitForNoOtherLock)
{
    struct Pass
    {
        const char* name;
        Play play;
        int fromRow;
        int blocks;
        int hostStopsAt; // scripted host records until then, a stopped host after; -1 no host
        bool heldLocks;  // "Live", "Events" and "MIDI" held by other threads throughout
        bool playsOn;
    } passes[] = {
        {"looped pattern under a host that stops at last", Play::PatternLooped, 0, 1000, 990, false, false},
        {"looped pattern, the input locks held", Play::PatternLooped, 0, 50, -1, true, true},
        {"pattern rows played once", Play::PatternToItsEnd, kRows - 4, 100, -1, false, false},
    };
    fillPattern();
    // The profiler's periodic report is due in every block.
    engine->profiler.report.kind = 0;
    engine->profiler.report.period = 1;
    engine->profiler.report.countdown = 1;
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        std::unique_ptr<ScriptedHost> host;
        start(pass.play, pass.fromRow);
        // First use of the pools, the buses and the output's length, outside the count.
        ASSERT_EQ(engine->prepare(kBlock), Pelorn::Rendered);
        engine->outputBus.ready = false;
        if (pass.hostStopsAt >= 0) {
            host = std::make_unique<ScriptedHost>(pass.hostStopsAt);
            engine->setPlugin(host.get());
        }
        Qx::Live::Event ping;
        ping = "ping";
        for (int i = 0; i < 3; ++i)
            engine->live.input(&ping);
        Qx::Formula::PelornParser::midi.input(Qx::MIDIMessage{Qx::MIDIMessage::pack(0xB0, 1, 64), 0});

        auto run = [&] {
            QxTest::NoAllocScope scope("prepare");
            for (int i = 0; i < pass.blocks; ++i) {
                ASSERT_EQ(engine->prepare(kBlock), Pelorn::Rendered) << "block " << i;
                engine->outputBus.ready = false;
                if (i % 16 == 0) engine->live.Post("line");
            }
        };
        if (pass.heldLocks) {
            QxTest::LockHolder live(engine->live.getMutex());
            QxTest::LockHolder events(engine->live.events);
            QxTest::LockHolder midi(Qx::Formula::PelornParser::midi);
            EXPECT_TRUE(QxTest::endsAtOnce(run, 30000, live, events, midi));
        } else {
            // A thread of its own, as a host's render thread: messages then go through the
            // log's hand-over instead of being stored in place.
            std::thread render(run);
            render.join();
            EXPECT_TRUE(engine->live.ring.empty());
            EXPECT_EQ(Qx::Formula::PelornParser::midi.getInput(), nullptr);
        }
        if (pass.playsOn)
            EXPECT_EQ(context(0).state, PelornPlaybackInfo::Playing);
        else
            EXPECT_LE(engine->playMode, 1) << "stopped by the host or the pattern's end";
        engine->setPlugin(nullptr);
        Qx::_global->plugin = nullptr;
        engine->stopNow();
        engine->live.ring.read = engine->live.ring.write = 0;
        Qx::Formula::PelornParser::midi.clear();
    }
}

} // namespace
