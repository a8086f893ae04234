/*
 * Runs the profilers on a clock that the test moves by hand, so the expected times do not hang on
 * the speed of the machine. The fixture installs the clock before each test and takes it out
 * afterwards; advanceMs then stands for time passing. ProfilerType averages timed sections and the
 * gaps between them over rings of a fixed length, while Profile keeps laps in a tree of nodes.
 */
#include "base/Profiler.h"

#include "platform/clock/Clock.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

namespace {
// A clock the test moves by hand.
uint64_t gNow = 0;
uint64_t manualClock()
{
    return gNow;
}

class ProfilerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gNow = 1000000000ull;
        Platform::Clock::setSource(&manualClock);
    }
    void TearDown() override { Platform::Clock::setSource(nullptr); }
    // The clock counts nanoseconds, so 8 ms adds 8,000,000.
    static void advanceMs(double ms) { gNow += uint64_t(ms * 1e6); }
};
} // namespace

TEST_F(ProfilerTest, NewProfilerReportsNothing)
{
    ProfilerType<1, 100> audio("Audio");
    EXPECT_EQ(audio.getProcessingTime(), 0.0);
    EXPECT_EQ(audio.getNonProcessingTime(), 0.0);
    EXPECT_EQ(audio.getTotalTime(), 0.0);
    EXPECT_EQ(audio.getPerformance(), 0.0) << "no 0/0 before the first sample";
    EXPECT_EQ(audio.report.kind, Report::kOff);
    EXPECT_STREQ(audio.report.name, "Audio");
}

TEST_F(ProfilerTest, RingsAverageTheLastHundredSectionsAndGaps)
{
    ProfilerType<1, 100> audio("Audio");
    advanceMs(50); // the first gap, measured from construction, must leave the ring
    {
        QxTest::NoAllocScope rt("timed sections");
        // The first section follows the 50 ms gap and the other 149 follow gaps of 8 ms, so the
        // last hundred hold nothing but 8 ms. The share is 2 / (2 + 8) = 0.2.
        for (int i = 0; i < 150; ++i) {
            if (i) advanceMs(8);
            ProfilerType<1, 100>::Scope scope(&audio);
            advanceMs(2);
        }
    }
    EXPECT_NEAR(audio.getProcessingTime(), 0.002, 1e-12);
    EXPECT_NEAR(audio.getNonProcessingTime(), 0.008, 1e-12);
    EXPECT_NEAR(audio.getTotalTime(), 0.010, 1e-12);
    EXPECT_NEAR(audio.getPerformance(), 0.2, 1e-9);
    EXPECT_EQ(audio.processing.count, 100.0);
}

TEST_F(ProfilerTest, LengthOneReportsTheLastSample)
{
    ProfilerType<1, 1> p;
    for (double ms : {3.0, 1.0, 4.0}) {
        advanceMs(ms * 2);
        ProfilerType<1, 1>::Scope scope(&p);
        advanceMs(ms);
    }
    // Of the three rounds only the last counts: 4 ms of work after a gap of 8 ms makes 12 ms, a
    // share of 1/3.
    EXPECT_NEAR(p.getProcessingTime(), 0.004, 1e-12);
    EXPECT_NEAR(p.getNonProcessingTime(), 0.008, 1e-12);
    EXPECT_NEAR(p.getTotalTime(), 0.012, 1e-12);
    EXPECT_NEAR(p.getPerformance(), 1.0 / 3.0, 1e-9);
}

TEST_F(ProfilerTest, LapsKeepSumCountMinimumAndMaximum)
{
    Profile profile;
    profile.timing.begin();
    advanceMs(5);
    profile.timing.lap(profile.rows);
    // The first lap must set both ends; a minimum starting at 0 would never rise to 0.005.
    EXPECT_NEAR(profile.rows.laps.minimum, 0.005, 1e-12);
    EXPECT_NEAR(profile.rows.laps.maximum, 0.005, 1e-12);

    advanceMs(2);
    profile.timing.lap(profile.rows);
    advanceMs(3);
    profile.timing.lap(profile.rows);
    EXPECT_EQ(profile.rows.laps.count, 3u);
    EXPECT_NEAR(profile.rows.laps.sum, 0.010, 1e-12);
    EXPECT_NEAR(profile.rows.laps.minimum, 0.002, 1e-12);
    EXPECT_NEAR(profile.rows.laps.maximum, 0.005, 1e-12);
}

TEST_F(ProfilerTest, RestartClearsANodeAndItsChildren)
{
    Profile profile;
    auto& playbacks = profile.playbacks;
    playbacks.begin();
    // The nodes sit at different depths and differ in type, so the list type is spelled out; each
    // gets one lap of 1 ms. rows lies outside playbacks and shows that restart stays within its
    // node.
    for (Profile::Data* d :
         std::initializer_list<Profile::Data*>{&playbacks, &playbacks.channels, &playbacks.channels.mixing,
                                               &playbacks.notesX.notes.frames.render, &profile.rows}) {
        advanceMs(1);
        playbacks.lap(*d);
    }
    playbacks.restart();
    for (Profile::Data* d :
         {static_cast<Profile::Data*>(&playbacks), static_cast<Profile::Data*>(&playbacks.channels),
          &playbacks.channels.mixing, &playbacks.notesX.notes.frames.render}) {
        EXPECT_EQ(d->laps.count, 0u);
        EXPECT_EQ(d->laps.sum, 0.0);
        EXPECT_EQ(d->laps.maximum, 0.0);
    }
    EXPECT_EQ(profile.rows.laps.count, 1u) << "outside the node";
}

TEST_F(ProfilerTest, HistoryIndexWraps)
{
    Profile profile;
    // From 0, kHistory - 1 advances reach 3839, the last index of 3840, and one more returns to 0.
    for (int i = 0; i < Profile::kHistory - 1; ++i)
        profile.blocks.advance();
    EXPECT_EQ(profile.blocks.historyIndex, 3839);
    profile.blocks.advance();
    EXPECT_EQ(profile.blocks.historyIndex, 0);
}
