/*
 * Checks the recursive locks with real threads: timeouts, blocking, nesting, destruction and the
 * special treatment of the render thread. A Holder keeps a lock on a second thread while the test
 * thread tries to get it, and elapsed time plus the holder's released flag show why an attempt
 * ended. The two interfaces report in opposite senses: lock(), tryFor() and tryLock() return true
 * when the lock was taken, whereas Mutex::wait() returns true when it timed out.
 */
#include "base/Lockable.h"

#include "base/RenderThread.h"
#include "platform/clock/Clock.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Holds a lock on another thread until release() is called.
class Holder
{
public:
    // Returns only after the new thread has run take(), so the lock is held by the time the test
    // goes on. The thread works through this pointer, so a Holder must stay where it was built.
    template <class Take, class Give> Holder(Take take, Give give)
    {
        std::promise<void> taken;
        auto ready = taken.get_future();
        thread = std::thread([this, take, give, p = std::move(taken)]() mutable {
            take();
            p.set_value();
            releaseSignal.get_future().wait();
            // Set before give(), so whoever obtains the lock afterwards is sure to see it as true.
            released = true;
            give();
        });
        ready.wait();
    }
    void release()
    {
        // A promise can be fulfilled only once and a second set_value() throws; the flag lets
        // join() and the destructor call this again. It is a plain bool, so calls from different
        // threads must not overlap.
        if (!signalled) {
            signalled = true;
            releaseSignal.set_value();
        }
    }
    void join()
    {
        release();
        if (thread.joinable()) thread.join();
    }
    ~Holder() { join(); }

    std::atomic<bool> released{false};

private:
    std::promise<void> releaseSignal;
    bool signalled = false;
    std::thread thread;
};

// True when another thread can take the lock at once (it releases it again).
bool freeForOthers(PelornLockable& l)
{
    // The attempt needs a thread of its own, because the lock is recursive and a caller already
    // holding it would succeed.
    return std::async(std::launch::async,
                      [&l] {
                          bool taken = l.lock(0);
                          if (taken) l.unlock();
                          return taken;
                      })
        .get();
}

// A clock that moves on 1 ms per read and counts the reads; the locks never read it.
std::atomic<uint64_t> gReads{0};
uint64_t steppingClock()
{
    return gReads.fetch_add(1) * 1000000ull;
}

// Installs the stepping clock for one scope and restarts the read count; the destructor unsets it
// so later tests don't run on it.
struct SteppingClock
{
    SteppingClock()
    {
        gReads = 0;
        Platform::Clock::setSource(&steppingClock);
    }
    ~SteppingClock() { Platform::Clock::setSource(nullptr); }
};
} // namespace

TEST(Locks, TimedLockGivesUpAfterTheTimeoutWithoutWaitingForTheHolder)
{
    PelornLockable lock("Module");
    auto holder = std::make_unique<Holder>([&] { lock.lock(kLockForever); }, [&] { lock.unlock(); });

    auto t0 = Clock::now();
    {
        QxTest::NoAllocScope rt("timed lock");
        EXPECT_FALSE(lock.lock(10));
    }
    auto elapsed = Clock::now() - t0;
    EXPECT_GE(elapsed, milliseconds(10));
    EXPECT_FALSE(holder->released) << "returned only because the holder let go";
    holder->join();
}

TEST(Locks, MutexWaitReportsTheTimeoutAndLeavesNothingHeld)
{
    Mutex mutex("MIDI");
    Holder holder([&] { mutex.wait(kLockForever); }, [&] { mutex.unlock(); });

    auto t0 = Clock::now();
    EXPECT_TRUE(mutex.wait(10));
    EXPECT_GE(Clock::now() - t0, milliseconds(10));
    EXPECT_FALSE(holder.released);
    // The holder has to be gone before the next check, or its own lock would make the attempt
    // fail.
    holder.join();

    // Had the failed wait taken a level, another thread could not get the lock now.
    bool otherTakes = std::async(std::launch::async, [&] {
                          bool timedOut = mutex.wait(0);
                          if (!timedOut) mutex.unlock();
                          return !timedOut;
                      }).get();
    EXPECT_TRUE(otherTakes);

    // On a free lock wait succeeds (false) and the caller holds it.
    EXPECT_FALSE(mutex.wait(10));
    // Here true is the wanted timeout: this thread holds the lock, so another one can't get it.
    EXPECT_TRUE(std::async(std::launch::async, [&] { return mutex.wait(0); }).get());
    mutex.unlock();
}

TEST(Locks, OtherThreadsBlockUntilTheDeadlineInsteadOfSpinning)
{
    PelornLockable lock("Playlist");
    Holder holder([&] { lock.lock(kLockForever); }, [&] { lock.unlock(); });
    // The test clock stands still; the lock's deadline is on the system's monotonic clock.
    SteppingClock still;
    // CPU time of this thread barely grows while it sleeps, which tells a blocked wait from a busy
    // one of equal length.
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    const auto t0 = Clock::now();
    EXPECT_FALSE(lock.tryFor(50));
    const auto waited = Clock::now() - t0;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) * 1e-6;
    EXPECT_GE(waited, milliseconds(50));
    EXPECT_LT(cpuMs, 25.0) << "a spinning wait burns the whole 50 ms";
    EXPECT_EQ(gReads.load(), 0u);
    EXPECT_EQ(LockCounts::thisThread().attempts, 0u) << "not the render thread";
}

TEST(Locks, TheRenderThreadTriesOnceWhateverItsTimeOutAndIsCounted)
{
    PelornLockable lock("Module");
    Mutex mutex("MIDI");
    Holder holder(
        [&] {
            lock.lock(kLockForever);
            mutex.tryFor(kLockForever);
        },
        [&] {
            mutex.unlock();
            lock.unlock();
        });
    std::thread render([&] {
        // Marks this thread as the render thread while the scope lives. The lock counts are kept
        // per thread, so a fresh thread starts from zero.
        Qx::RenderThread::Scope rendering;
        QxTest::NoAllocScope noAlloc("render-thread lock attempts");
        const auto t0 = Clock::now();
        EXPECT_FALSE(lock.lock(kLockForever));
        EXPECT_FALSE(lock.tryFor(1000));
        EXPECT_FALSE(lock.tryLock());
        EXPECT_TRUE(mutex.wait(1000)) << "the older sense: timed out";
        EXPECT_LT(Clock::now() - t0, milliseconds(100));
        const LockCounts& counts = LockCounts::thisThread();
        // One attempt for each of lock(), tryFor(), tryLock() and wait(), all refused without
        // waiting, even with an endless timeout.
        EXPECT_EQ(counts.attempts, 4u);
        EXPECT_EQ(counts.refused, 4u);
        EXPECT_EQ(counts.waits, 0u);
    });
    render.join();
    holder.join();
    std::thread free([&] {
        Qx::RenderThread::Scope rendering;
        EXPECT_TRUE(lock.tryFor(0));
        EXPECT_TRUE(lock.lock(kLockForever)) << "recursive: the holder succeeds at once";
        lock.unlock();
        lock.unlock();
        EXPECT_EQ(LockCounts::thisThread().refused, 0u);
    });
    free.join();
}

TEST(Locks, BlockingLockWaitsAsLongAsTheHolderKeepsIt)
{
    PelornLockable lock("Live");
    Holder holder([&] { lock.lock(kLockForever); }, [&] { lock.unlock(); });
    auto releaser = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(milliseconds(30));
        holder.release();
    });
    EXPECT_TRUE(lock.lock(kLockForever));
    EXPECT_TRUE(holder.released);
    lock.unlock();
    // Waits for the helper to finish release() before the holder's destructor calls it again.
    releaser.get();
}

TEST(Locks, HolderRelocksAtOnceAndOthersWaitForBothReleases)
{
    PelornLockable lock("Module");
    ASSERT_TRUE(lock.lock(0));
    EXPECT_TRUE(lock.lock(0));
    // Succeeds, so it adds a third level on the same underlying mutex, and it takes three unlocks
    // before another thread can get in.
    EXPECT_FALSE(lock.getMutex().wait(0)) << "the render thread's wait on the same lock";
    lock.unlock();
    EXPECT_FALSE(freeForOthers(lock));
    lock.unlock();
    EXPECT_FALSE(freeForOthers(lock));
    lock.unlock();
    EXPECT_TRUE(freeForOthers(lock));
}

TEST(Locks, DestroyingALockWaitsForTheOtherThreadsRelease)
{
    auto* lock = new PelornLockable("Events");
    Holder holder([&] { lock->lock(kLockForever); }, [&] { lock->unlock(); });
    auto releaser = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(milliseconds(30));
        holder.release();
    });
    // Blocks for about 30 ms until the helper lets the holder go, so released must be true on
    // return.
    delete lock;
    EXPECT_TRUE(holder.released);
    releaser.get();
}
