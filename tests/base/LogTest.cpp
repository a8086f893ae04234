/*
 * Checks a log that keeps a ring of messages beside a status line, a value and a tick count that
 * bounds how long the status line shows. Notices arrive through notify, whose type decides whether
 * the text is appended, replaces the newest entry or reaches the status line alone. Notices from a
 * second thread go through a hand-over with a fixed number of slots, and the test's thread sees
 * their effect when it reads the log after joining that thread.
 */
#include "base/Log.h"

#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>

using Qx::Listener;
using Qx::Log;

namespace {
std::string utc(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &tm);
    return text;
}

// The ring oldest first.
std::vector<std::string> ring(const Log& log)
{
    std::vector<std::string> out;
    for (int k = log.getCount() - 1; k >= 0; --k)
        out.push_back(log.getNewest(k));
    return out;
}

// Runs f on a thread of its own (standing for the render thread).
template <class F> void onOtherThread(F f)
{
    // Joining at once keeps whatever f captured by reference alive while it runs, and makes its
    // writes visible to the caller's next reads.
    std::thread(f).join();
}
} // namespace

TEST(Log, StartsWithTheStatusLineAndTheStartTime)
{
    // The clock may tick while the log is built, so the stamp may match the time taken on either
    // side, such as 10:00:00 or 10:00:01.
    std::time_t before = std::time(nullptr);
    Log log;
    std::time_t after = std::time(nullptr);

    EXPECT_EQ(log.getStatus(), "Initialising...");
    EXPECT_EQ(log.getTicks(), 512);
    EXPECT_EQ(log.getValue(), -1.0f);
    ASSERT_EQ(log.getCount(), 1);
    std::string stamp = log.getNewest(0);
    EXPECT_TRUE(stamp == utc(before) || stamp == utc(after)) << stamp;
    EXPECT_EQ(stamp.size(), 19u);
    // The same state read from the fields on the log's own thread.
    EXPECT_STREQ(log.status, "Initialising...");
    EXPECT_EQ(log.ticks, 512);
    EXPECT_EQ(log.value, -1.0f);
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(log.messages[log.first], stamp);
}

TEST(Log, RingKeepsTheLastEightyMessages)
{
    Log log;
    // The start time holds one entry already: m0 to m78 fill the ring to 80 and m79 pushes the
    // start time out.
    for (int i = 0; i < 80; ++i)
        log.notify(std::string("m").append(std::to_string(i)), Listener::Message, 0);
    EXPECT_EQ(log.getCount(), 80);
    EXPECT_EQ(log.getMessage(log.getFirst()), "m0") << "the start time has been dropped";

    log.notify("m80", Listener::Message, 0);
    EXPECT_EQ(log.getCount(), 80);
    EXPECT_EQ(log.getMessage(log.getFirst()), "m1");
    EXPECT_EQ(log.getNewest(0), "m80");
    // m80 was the 82nd entry counting the start time, so with 80 slots the next write goes to slot
    // 82 - 80 = 2.
    EXPECT_EQ(log.getNext(), 2);
}

TEST(Log, RepeatWithValueOneRefreshesTheStatusOnly)
{
    Log log;
    log.notify("Saving to host...", Listener::Message, 0);
    log.notify("progress", Listener::Status, 3.0f);
    std::string bar;
    log.tickStatus(bar);
    log.tickStatus(bar);
    ASSERT_EQ(log.getTicks(), 510);
    auto before = ring(log);

    log.notify("Saving to host...", Listener::Message, 1.0f);
    EXPECT_EQ(ring(log), before);
    EXPECT_EQ(log.getTicks(), 512);
    EXPECT_EQ(log.getValue(), -1.0f);
    EXPECT_EQ(log.getStatus(), "Saving to host...");

    // The text is the same but the value is not 1, so this counts as a new message and is
    // appended.
    log.notify("Saving to host...", Listener::Message, 0.5f);
    EXPECT_EQ(log.getCount(), int(before.size()) + 1);
    EXPECT_EQ(log.getNewest(0), "Saving to host...");
    EXPECT_EQ(log.getNewest(1), "Saving to host...");
}

TEST(Log, ReplaceStatusAndUnknownTypes)
{
    Log log;
    log.notify("one", Listener::Message, 0);
    log.notify("two", Listener::Message, 0);

    log.notify("two, done", Listener::Replace, 7.0f);
    EXPECT_EQ(ring(log).back(), "two, done");
    EXPECT_EQ(log.getCount(), 3);
    EXPECT_EQ(log.getValue(), -1.0f) << "the given value is not kept";
    EXPECT_EQ(log.getStatus(), "two, done");

    log.notify("three", Listener::Message, 0);
    EXPECT_EQ(log.getNewest(1), "two, done");
    EXPECT_EQ(log.getNewest(0), "three");

    auto before = ring(log);
    log.notify("loading", Listener::Status, 4.0f);
    EXPECT_EQ(ring(log), before);
    EXPECT_EQ(log.getValue(), 4.0f);
    EXPECT_EQ(log.getStatus(), "loading");

    std::string bar;
    // One tick takes the count from 512 to 511; had the unknown type renewed the status line, the
    // count would be back at 512.
    log.tickStatus(bar);
    log.notify("ignored", Listener::Type(4), 1.0f);
    EXPECT_EQ(ring(log), before);
    EXPECT_EQ(log.getStatus(), "loading");
    EXPECT_EQ(log.getTicks(), 511);
    EXPECT_EQ(log.getValue(), 4.0f);
}

TEST(Log, AnEmptyNewestMessageIsFilledInsteadOfAppended)
{
    Log log;
    // Replace blanks the start-time entry, which stays in the ring as an empty text until the next
    // message takes its place.
    log.notify("", Listener::Replace, 0);
    ASSERT_EQ(log.getCount(), 1);
    log.notify("next", Listener::Message, 0);
    EXPECT_EQ(log.getCount(), 1);
    EXPECT_EQ(log.getNewest(0), "next");
}

TEST(Log, LongTextsAreCutOnTheStatusLineOnly)
{
    Log log;
    std::string text(300, 'x');
    // The letters straddle the cut: 'a' at index 254 is the last character the status line keeps
    // and 'b' at 255 the first it loses, so a cut one off either way fails.
    text[254] = 'a';
    text[255] = 'b';
    log.notify(text, Listener::Message, 0);
    EXPECT_EQ(log.getStatus(), text.substr(0, 255));
    EXPECT_EQ(log.getNewest(0), text);
}

TEST(Log, StatusLineShowsForItsTicks)
{
    Log log;
    std::string bar;
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(log.tickStatus(bar));
    EXPECT_EQ(bar, "Initialising...");
    EXPECT_FALSE(log.tickStatus(bar));
    EXPECT_EQ(bar, "");
}

TEST(Log, RenderThreadNotifyNeitherAllocatesNorBlocks)
{
    Log log;
    log.notify("before", Listener::Message, 0);
    onOtherThread([&] {
        // Both strings are built before the scope opens and, as locals die in reverse order, freed
        // after it closes, so their own memory is not counted.
        std::string status = "Loading sample (a very long sample name.wav)...";
        std::string message = "Playback engine reset.";
        QxTest::NoAllocScope scope("render-thread notify");
        // A std::string argument would be freed on this thread when the call ends: C texts.
        log.notify(status.c_str(), Listener::Status, 2.0f);
        log.notify(message.c_str(), Listener::Message, 0);
        // A C text goes over as it is, through the listener interface too, no string built.
        static_cast<Listener&>(log).notify(
            "ERROR: Insufficient time info - play host from start to rebuild sync.", Listener::Message, 1.0f);
        log.notify(static_cast<const char*>(nullptr), Listener::Message, 0);
    });
    log.notify("after", Listener::Message, 0);

    auto messages = ring(log);
    // The empty text of the null one is taken over by the next message.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[1], "before");
    EXPECT_EQ(messages[2], "Playback engine reset.");
    EXPECT_EQ(messages[3], "ERROR: Insufficient time info - play host from start to rebuild sync.");
    EXPECT_EQ(messages[4], "after");
    EXPECT_EQ(log.getStatus(), "after");
}

TEST(Log, HandOverRulesMatchTheReaderThreads)
{
    // The same sequence applied directly and through the hand-over ends the same.
    auto run = [](Log& log, bool other) {
        // By the rules tested above, the second a is skipped and b2 takes the place of b, which
        // leaves the start time, a and b2; s touches the status line and the value.
        auto sequence = [&] {
            log.notify("a", Listener::Message, 0);
            log.notify("a", Listener::Message, 1.0f);
            log.notify("b", Listener::Message, 0);
            log.notify("b2", Listener::Replace, 0);
            log.notify("s", Listener::Status, 0.25f);
        };
        if (other)
            onOtherThread(sequence);
        else
            sequence();
    };
    Log direct, handed;
    run(direct, false);
    run(handed, true);
    auto a = ring(direct), b = ring(handed);
    ASSERT_EQ(a.size(), 3u);
    // The first entry is each log's start time.
    EXPECT_EQ(std::vector<std::string>(b.begin() + 1, b.end()),
              std::vector<std::string>(a.begin() + 1, a.end()));
    EXPECT_EQ(handed.getStatus(), direct.getStatus());
    EXPECT_EQ(handed.getValue(), direct.getValue());
}

TEST(Log, AFullHandOverDropsInsteadOfWaiting)
{
    Log log;
    // The test's thread is blocked in join while the other sends, so nothing empties the slots
    // meanwhile and exactly the ten surplus texts are dropped.
    const int sent = Log::kHandOverSlots + 10;
    onOtherThread([&] {
        QxTest::NoAllocScope scope("render-thread notify");
        for (int i = 0; i < sent; ++i)
            log.notify(std::string(), Listener::Message, 0.0f);
    });
    EXPECT_EQ(log.getDropped(), uint32_t(sent - Log::kHandOverSlots));
    log.notify("fine", Listener::Message, 0);
    EXPECT_EQ(log.getNewest(0), "fine");
}

TEST(Log, StepsAddOneInOrderAndNoneIsLostToAFullHandOver)
{
    Log log;
    log.notify("start", Listener::Status, 5.0f);
    log.notify("one more", Listener::Step, 99.0f);
    EXPECT_EQ(log.getValue(), 6.0f) << "the given value is not used";
    EXPECT_EQ(log.getStatus(), "one more");

    // Three times as many steps as slots forces drops, yet a step whose text finds no slot still
    // counts. The restart goes first, into an empty hand-over, so the steps add to 10 and not to
    // the earlier 6.
    const int sent = Log::kHandOverSlots * 3;
    onOtherThread([&] {
        QxTest::NoAllocScope scope("render-thread step");
        log.notify("restart", Listener::Status, 10.0f);
        for (int i = 0; i < sent; ++i)
            log.notify("step", Listener::Step, 0.0f);
    });
    EXPECT_GT(log.getDropped(), 0u);
    EXPECT_EQ(log.getValue(), 10.0f + float(sent));
    EXPECT_EQ(log.getStatus(), "step");
}
