/*
 * Drives timers through a test run loop whose clock moves only when a test calls advance(), so the
 * expected numbers of firings are exact. Each test starts a counting timer, advances the loop and
 * checks the count, and some also check that the loop lets go of timers that are finished or
 * destroyed.
 */
#include "ui/Timer.h"

#include "platform/cocoa/RunLoop.h"

#include "tests/support/TestRunLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
using Platform::Cocoa::RunLoop;

struct Counting : Qx::Timer
{
    void timer() override
    {
        ++fired;
        // The callback comes last because it may delete this object; no member may be touched
        // after it.
        if (then) then();
    }
    using Qx::Timer::start;
    int fired = 0;
    std::function<void()> then;
};

class TimerTest : public ::testing::Test
{
protected:
    QxTest::TestRunLoop testLoop;
    RunLoop& loop = testLoop.loop;
};
} // namespace

TEST_F(TimerTest, OneShotFiresOnceAndLeavesTheRunLoop)
{
    Counting t;
    t.start(50, true);
    EXPECT_EQ(loop.timerCount(), 1);
    loop.advance(49);
    EXPECT_EQ(t.fired, 0);
    // Another 500 would cover ten more intervals, so an unwanted repeat would show in the count.
    loop.advance(500);
    EXPECT_EQ(t.fired, 1);
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST_F(TimerTest, RepeatingTimerFiresEveryInterval)
{
    Counting t;
    t.start(30);
    // The tick due exactly at 300 is included, hence 300 / 30 = 10.
    loop.advance(300);
    EXPECT_EQ(t.fired, 10);
    t.stop();
    loop.advance(300);
    EXPECT_EQ(t.fired, 10);
}

TEST_F(TimerTest, ChangingTheIntervalRestartsIt)
{
    Counting t;
    t.start(30);
    loop.advance(40); // fired at 30; next due at 60
    ASSERT_EQ(t.fired, 1);
    t.start(100); // at 40: next due at 140
    EXPECT_EQ(t.interval(), 100u);
    loop.advance(99);
    EXPECT_EQ(t.fired, 1);
    loop.advance(1);
    EXPECT_EQ(t.fired, 2);
    t.start(100); // the same interval keeps its schedule
    loop.advance(100);
    EXPECT_EQ(t.fired, 3);
}

TEST_F(TimerTest, NotifyAnswersOnlyTheTimerMessage)
{
    Counting t;
    EXPECT_EQ(t.notify(nullptr, "something else"), 0);
    EXPECT_EQ(t.notify(nullptr, nullptr), 0);
    EXPECT_EQ(t.fired, 0);
    EXPECT_EQ(t.notify(nullptr, VSTGUI::CVSTGUITimer::kMsgTimer), 1);
    EXPECT_EQ(t.fired, 1);
}

TEST_F(TimerTest, ATimerDestroyedBeforeItIsDueNeverFires)
{
    int fired = 0;
    {
        Counting t;
        t.then = [&] { ++fired; };
        t.start(20);
    }
    EXPECT_EQ(loop.timerCount(), 0);
    loop.advance(100);
    EXPECT_EQ(fired, 0);
}

TEST_F(TimerTest, ATimerMayDeleteItselfWhenItFires)
{
    auto* t = new Counting;
    // The count is kept outside the timer, which no longer exists when it is read.
    int fired = 0;
    t->then = [&] {
        ++fired;
        t->forget(); // the last reference
    };
    t->start(10);
    loop.advance(50);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(loop.timerCount(), 0);
}
