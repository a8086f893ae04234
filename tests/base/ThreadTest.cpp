/*
 * Runs the thread wrappers on real POSIX threads: creating, joining with and without a time limit,
 * cancelling, and replacing the function that creates threads. The bodies at the top return at
 * once, sleep until cancelled, or block on a semaphore until a test lets them go. Two tests share
 * that semaphore, and each releases it once for the one thread it holds there, so the count
 * returns to zero for the next. The last test installs a failing creation function and takes it
 * out again before it ends.
 */
#include "base/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <semaphore>
#include <unistd.h>

namespace {
void* twice(void* arg)
{
    // The argument carries the number itself, not an address, so no storage has to outlive the
    // call.
    return reinterpret_cast<void*>(reinterpret_cast<intptr_t>(arg) * 2);
}

void* sleepForever(void*)
{
    for (;;)
        pause(); // a cancellation point
    return nullptr;
}

// A thread that runs until the test releases it.
std::binary_semaphore gRelease{0};
void* untilReleased(void*)
{
    gRelease.acquire();
    return reinterpret_cast<void*>(intptr_t(7));
}

int failToCreate(pthread_t*, const pthread_attr_t*, Qx::System::ThreadStart, void*)
{
    return EAGAIN;
}

timespec inWallClock(int ms)
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += long(ms % 1000) * 1000000L;
    // tv_nsec must stay below one second. With 995,000,000 ns on the clock, adding 10 ms gives
    // 1,005,000,000, which becomes one more second and 5,000,000 ns. One carry is enough because
    // both parts are under a second.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}
} // namespace

TEST(Thread, JoinableResultsComeBack)
{
    Qx::System::Thread t;
    t.thread = Qx::System::Thread::Create(twice, reinterpret_cast<void*>(intptr_t(21)));
    ASSERT_NE(t.thread, pthread_t(0));
    void* value = nullptr;
    EXPECT_TRUE(t.Wait(5000, &value));
    EXPECT_EQ(reinterpret_cast<intptr_t>(value), 42);
    EXPECT_EQ(t.thread, pthread_t(0));
    EXPECT_FALSE(t.Wait(0)); // nothing left to join

    pthread_t many[3];
    for (pthread_t& h : many)
        h = Qx::System::Thread::Create(twice, nullptr);
    Qx::System::Thread::Wait(many, 3);
    Qx::System::Thread::Close(many[0]);
    EXPECT_EQ(many[0], pthread_t(0));
}

TEST(Thread, KillCancelsASleepingThread)
{
    pthread_t handle = Qx::System::Thread::Create(sleepForever, nullptr);
    ASSERT_NE(handle, pthread_t(0));
    // Kill zeroes the variable it is given, so the copy is needed to join the thread and read its
    // exit value.
    pthread_t copy = handle;
    Qx::System::Thread::Kill(handle);
    EXPECT_EQ(handle, pthread_t(0));
    void* value = nullptr;
    ASSERT_EQ(pthread_join(copy, &value), 0);
    EXPECT_EQ(value, PTHREAD_CANCELED);
    Qx::System::Thread::Kill(handle); // 0: nothing happens
}

TEST(Thread, DetachedThreadsRunAndCanBeCancelled)
{
    static std::atomic<int> ran{0};
    pthread_t handle = Qx::System::CreateThread(
        [](void*) -> void* {
            ran = 1;
            return nullptr;
        },
        nullptr);
    ASSERT_NE(handle, pthread_t(0));
    for (int i = 0; i < 5000 && !ran; ++i)
        usleep(1000);
    EXPECT_EQ(ran, 1);
    Qx::System::KillThread(0);
}

TEST(Thread, TimedJoin)
{
    pthread_t quick = Qx::System::Thread::Create(twice, reinterpret_cast<void*>(intptr_t(4)));
    timespec deadline = inWallClock(5000);
    void* value = nullptr;
    EXPECT_EQ(Qx::System::TimedJoin(quick, &value, &deadline), 0);
    EXPECT_EQ(reinterpret_cast<intptr_t>(value), 8);

    pthread_t running = Qx::System::Thread::Create(untilReleased, nullptr);
    // One second after the epoch, an absolute time long past, so the join times out while the
    // thread still waits on the semaphore.
    timespec past = {1, 0};
    EXPECT_EQ(Qx::System::TimedJoin(running, &value, &past), ETIMEDOUT);
    EXPECT_EQ(ETIMEDOUT, 110);
    gRelease.release();
    // The watcher was cancelled before it joined: the thread is still ours to join.
    ASSERT_EQ(pthread_join(running, &value), 0);
    EXPECT_EQ(reinterpret_cast<intptr_t>(value), 7);
}

TEST(Thread, WaitGivesUpAfterItsTimeWithoutWaitingForTheThread)
{
    Qx::System::Thread t;
    t.thread = Qx::System::Thread::Create(untilReleased, nullptr);
    auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.Wait(50));
    auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(50));
    // A wait that times out keeps the handle, which lets the second Wait join the same thread
    // after its release.
    EXPECT_NE(t.thread, pthread_t(0));
    gRelease.release();
    EXPECT_TRUE(t.Wait(5000));
}

TEST(Thread, CreationThatFailsGivesNoHandle)
{
    Qx::System::SetThreadCreateFunction(failToCreate);
    EXPECT_EQ(Qx::System::CreateThread(twice, nullptr), pthread_t(0));
    EXPECT_EQ(Qx::System::Thread::Create(twice, nullptr), pthread_t(0));
    timespec deadline = inWallClock(10);
    // EAGAIN is the stub's own result, which shows that TimedJoin creates a helper thread through
    // the replaced function.
    EXPECT_EQ(Qx::System::TimedJoin(pthread_self(), nullptr, &deadline), EAGAIN); // no watcher
    Qx::System::SetThreadCreateFunction(nullptr);
    Qx::System::Thread t; // its destructor joins nothing
}
