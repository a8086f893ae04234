/*
 * Drives the run loop, the kit timer, reference counting, the pasteboard and the URL helpers. The
 * fixture's loop has a clock that moves when a test calls advance, in milliseconds, so firings can
 * be counted exactly; one test uses the main loop with the real clock instead. The pasteboard, the
 * list of opened URLs and the main loop are shared objects, so their tests clear them before use
 * and again at the end.
 */
#include "platform/cocoa/Input.h"
#include "platform/cocoa/Pasteboard.h"
#include "platform/cocoa/RunLoop.h"
#include "platform/cocoa/Workspace.h"
#include "platform/vstgui/CVSTGUITimer.h"

#include "tests/support/TestRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {
using Platform::Cocoa::RunLoop;

// Gives each test a new TestRunLoop, since gtest builds a new fixture object per test. The
// reference is declared after testLoop because members are initialised in that order.
class RunLoopTest : public ::testing::Test
{
protected:
    QxTest::TestRunLoop testLoop;
    RunLoop& loop = testLoop.loop;
};

// Records the messages a kit timer sends.
struct Target : VSTGUI::CBaseObject
{
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject*, const char* message) override
    {
        // Stores a copy of the text, so the record does not depend on how long the sender's
        // pointer stays valid.
        messages.push_back(message);
        return VSTGUI::kMessageNotified;
    }
    std::vector<std::string> messages;
};
} // namespace

TEST_F(RunLoopTest, TimersFireInTimeOrder)
{
    std::string fired;
    loop.addTimer(30, true, [&] { fired += 'a'; });
    loop.addTimer(45, false, [&] { fired += 'b'; });
    loop.addTimer(30, true, [&] { fired += 'c'; }); // ties keep the order of adding
    EXPECT_EQ(loop.advance(29), 0);
    // The clock goes from 29 to 90: a and c fire at 30, b at 45, a and c at 60 and again at 90,
    // which makes 7.
    EXPECT_EQ(loop.advance(61), 7); // up to and including 90
    EXPECT_EQ(fired, "acbacac");
    EXPECT_EQ(loop.now(), 90000000u);
    EXPECT_EQ(loop.timerCount(), 2); // the one-shot timer has left
}

TEST_F(RunLoopTest, RepeatingTimerFiresOncePerInterval)
{
    int count = 0;
    RunLoop::TimerId id = loop.addTimer(30, true, [&] { ++count; });
    loop.advance(300);
    // 300 / 30 = 10; the firing due exactly at 300 is included.
    EXPECT_EQ(count, 10);
    EXPECT_TRUE(loop.removeTimer(id));
    // The result tells whether the id was still registered, so a second removal is harmless and
    // answers false.
    EXPECT_FALSE(loop.removeTimer(id));
    loop.advance(300);
    EXPECT_EQ(count, 10);
}

TEST_F(RunLoopTest, ATimerMayRemoveItselfAndOthersWhileFiring)
{
    int first = 0, second = 0;
    RunLoop::TimerId other = 0, self = 0;
    // The callback captures both ids by reference, because they are assigned only after it has
    // been created. That works since nothing fires before advance. Both timers are due at 10, the
    // first added runs first, and it removes the second before its turn.
    self = loop.addTimer(10, true, [&] {
        ++first;
        loop.removeTimer(self);
        loop.removeTimer(other);
    });
    other = loop.addTimer(10, true, [&] { ++second; });
    loop.advance(100);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST_F(RunLoopTest, MainQueueRunsInOrderAndDefersBlocksQueuedDuringADrain)
{
    std::string ran;
    loop.post([&] { ran += '1'; });
    loop.post([&] {
        ran += '2';
        loop.post([&] { ran += '4'; });
    });
    loop.post([&] { ran += '3'; });
    // A drain runs the blocks that were waiting when it began and returns their number. The block
    // posted by the second one waits for the next drain, so a block that posts itself again cannot
    // keep a drain going for ever.
    EXPECT_EQ(loop.drain(), 3);
    EXPECT_EQ(ran, "123");
    EXPECT_EQ(loop.drain(), 1);
    EXPECT_EQ(ran, "1234");
    EXPECT_EQ(loop.drain(), 0);
}

TEST(RunLoop, RealClockFiresDueTimersAndSkipsMissedFirings)
{
    RunLoop& loop = RunLoop::main();
    // The main loop outlives this test, so timers are cleared before and after; a leftover one
    // would change the count.
    loop.reset();
    int count = 0;
    loop.addTimer(1, true, [&] { ++count; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(loop.runDueTimers(), 1); // several intervals late: one firing, not a burst
    EXPECT_EQ(count, 1);
    loop.reset();
}

TEST_F(RunLoopTest, KitTimerNotifiesItsTarget)
{
    Target target;
    VSTGUI::CVSTGUITimer timer(&target, 20);
    loop.advance(100);
    EXPECT_TRUE(target.messages.empty()); // not started
    EXPECT_TRUE(timer.start());
    // Starting a timer that already runs is refused.
    EXPECT_FALSE(timer.start());
    loop.advance(40);
    ASSERT_EQ(target.messages.size(), 2u);
    EXPECT_EQ(target.messages[0], VSTGUI::CVSTGUITimer::kMsgTimer);

    loop.advance(10); // halfway to the next firing
    // The timer is 10 ms into its 20 ms interval and would fire in 10 more. The new interval
    // counts from now instead, so nothing happens for 49 ms and the firing comes at 50.
    timer.setFireTime(50);
    loop.advance(49);
    EXPECT_EQ(target.messages.size(), 2u);
    loop.advance(1);
    EXPECT_EQ(target.messages.size(), 3u);

    EXPECT_TRUE(timer.stop());
    EXPECT_FALSE(timer.isRunning());
    loop.advance(500);
    EXPECT_EQ(target.messages.size(), 3u);
}

TEST(BaseObject, ForgetDeletesWithTheLastReference)
{
    // Static, because a member function of a local class cannot use the automatic variables of the
    // enclosing function.
    static int destroyed = 0;
    struct Counted : VSTGUI::CBaseObject
    {
        ~Counted() override { ++destroyed; }
    };
    auto* object = new Counted;
    // A new object starts with one reference, held by its creator; this makes two, so two calls of
    // forget are needed to delete it.
    object->remember();
    EXPECT_EQ(object->getNbReference(), 2);
    object->forget();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->notify(nullptr, "any"), VSTGUI::kMessageUnknown);
    object->forget();
    EXPECT_EQ(destroyed, 1);
}

TEST(Pasteboard, HoldsDataByTypeUntilCleared)
{
    using Platform::Cocoa::Pasteboard;
    Pasteboard& board = Pasteboard::drag(); // the tests of the general one live with the clipboard
    int changes = board.clearContents();
    std::string out = "untouched";
    EXPECT_FALSE(board.data(Pasteboard::kTypeString, out));
    // A failed read leaves the caller's string as it was.
    EXPECT_EQ(out, "untouched");
    board.declareTypes({Pasteboard::kTypeString});
    EXPECT_TRUE(board.setData(Pasteboard::kTypeString, "text"));
    EXPECT_FALSE(board.setData("", "x"));
    ASSERT_TRUE(board.data(Pasteboard::kTypeString, out));
    EXPECT_EQ(out, "text");
    EXPECT_EQ(board.types(), std::vector<std::string>{Pasteboard::kTypeString});
    // The declaration and both setData calls together move the count by one, so storing data under
    // a declared type is not a change of its own.
    EXPECT_EQ(board.changeCount(), changes + 1);
    board.clearContents();
    EXPECT_TRUE(board.types().empty());
}

TEST(Pasteboard, FileURLEncodesWhatAPathMayNotHoldPlainly)
{
    struct Case
    {
        const char* path;
        const char* url;
    };
    // Slashes stay as separators. A plain # or ? would start a fragment or a query, and a plain %
    // would look like an escape. Text outside ASCII is escaped byte by byte, so the two UTF-8
    // bytes of one letter become %C3%AD.
    const Case cases[] = {
        {"/tmp/a.wav", "file:///tmp/a.wav"},
        {"/a b/c#d?e%f", "file:///a%20b/c%23d%3Fe%25f"},
        {"/Mus\xC3\xADk/x", "file:///Mus%C3%ADk/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::Cocoa::fileURL(c.path), c.url) << c.path;
}

TEST(Workspace, RecordsURLsAndLaunchesNothing)
{
    Platform::Cocoa::clearOpenedURLs();
    EXPECT_TRUE(Platform::Cocoa::openURL("https://example.org/a?b"));
    EXPECT_FALSE(Platform::Cocoa::openURL(""));
    // The refused empty URL must not appear in the record.
    EXPECT_EQ(Platform::Cocoa::openedURLs(), std::vector<std::string>{"https://example.org/a?b"});
    Platform::Cocoa::clearOpenedURLs();
}
