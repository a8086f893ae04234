#include "base/Lockable.h"

#include "base/RenderThread.h"

#include <cerrno>
#include <ctime>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define QX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QX_THREAD_SANITIZER 1
#endif
#endif
#ifndef QX_THREAD_SANITIZER
#define QX_THREAD_SANITIZER 0
#endif

namespace {
// A holder that ended without releasing leaves a robust mutex to the next taker, who makes it
// usable again: a thread that died holding the song lock cannot stop the render thread's tries.
int recovered(pthread_mutex_t& mutex, int result)
{
    if (result != EOWNERDEAD) return result;
    pthread_mutex_consistent(&mutex);
    return 0;
}

uint64_t clockNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t monotonicNs()
{
    return clockNs(CLOCK_MONOTONIC);
}

// A hold is judged by the processor time it took: a holder the machine set aside did not cost the
// render thread work of its own.
uint64_t processorNs()
{
    return clockNs(CLOCK_THREAD_CPUTIME_ID);
}

uint64_t threadTag()
{
    static thread_local char tag;
    return uint64_t(reinterpret_cast<uintptr_t>(&tag));
}

// Tries closer together than this are taken for one block's.
constexpr uint64_t kSameBlockNs = 200000;
// Tries a pace must have kept before holds dodge its next block.
constexpr uint32_t kSteadyTries = 8;
// Blocks further apart than this are a render thread that paused, not its period.
constexpr uint64_t kLongestPeriodNs = 250000000;
} // namespace

LockCounts& LockCounts::thisThread()
{
    // Constant-initialised: safe on any thread at any time, no allocation.
    static thread_local LockCounts counts;
    return counts;
}

Mutex::Mutex(const char* name) : name(name)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex()
{
    // Taking the lock waits out any other holder; a POSIX mutex must be released before
    // it is destroyed.
    recovered(mutex, pthread_mutex_lock(&mutex));
    pthread_mutex_unlock(&mutex);
    pthread_mutex_destroy(&mutex);
}

void Mutex::taken(bool renderThread)
{
    const uint64_t me = threadTag();
    // A holder that died left its depth behind; the robust lock came to this thread at depth 1.
    if (owner.load(std::memory_order_relaxed) != me) holdDepth = 0;
    if (holdDepth++ > 0) return;
    owner.store(me, std::memory_order_relaxed);
    renderOuter = renderThread;
    if (!renderThread && budgetMicroseconds) holdStartCpuNs = processorNs();
}

bool Mutex::heldHere() const
{
    return owner.load(std::memory_order_relaxed) == threadTag();
}

bool Mutex::blockIsDue() const
{
    // Room for a whole hold and the render thread's start of a block.
    const uint64_t guard = uint64_t(budgetMicroseconds) * 1500u;
    const uint64_t period = renderPeriodNs.load(std::memory_order_relaxed);
    const uint64_t last = renderTriedNs.load(std::memory_order_relaxed);
    const uint64_t now = monotonicNs();
    // Blocks too close together leave no room to dodge them; no live render thread, none to.
    if (!period || !last || period < 3 * guard || now - last > 2 * period ||
        renderSteadyTries.load(std::memory_order_relaxed) < kSteadyTries)
        return false;
    return now + guard > last + period;
}

void Mutex::dodgeTheNextBlock(uint64_t deadlineNs)
{
    while (blockIsDue() && monotonicNs() < deadlineNs)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

bool Mutex::tryLock()
{
    const bool renderThread = Qx::RenderThread::current();
    // A single try off the render thread does not take the lock from under a block that is due.
    if (!renderThread && budgetMicroseconds && !heldHere() && blockIsDue()) return false;
    const bool gotIt = recovered(mutex, pthread_mutex_trylock(&mutex)) == 0;
    if (renderThread) {
        LockCounts& counts = LockCounts::thisThread();
        ++counts.attempts;
        if (!gotIt) ++counts.refused;
        if (budgetMicroseconds) {
            const uint64_t now = monotonicNs();
            const uint64_t last = renderTriedNs.load(std::memory_order_relaxed);
            if (now - last >= kSameBlockNs) {
                renderTriedNs.store(now, std::memory_order_relaxed);
                const uint64_t gap = now - last;
                const uint64_t period = renderPeriodNs.load(std::memory_order_relaxed);
                // Only a steady pace is dodged: tries that come as they like are not predicted.
                const bool steady =
                    last && period && gap <= period + period / 4 && gap + period / 4 >= period;
                renderSteadyTries.store(steady ? renderSteadyTries.load(std::memory_order_relaxed) + 1 : 0,
                                        std::memory_order_relaxed);
                if (last && gap <= kLongestPeriodNs)
                    renderPeriodNs.store(period ? (3 * period + gap) / 4 : gap, std::memory_order_relaxed);
            }
        }
    }
    if (gotIt) taken(renderThread);
    return gotIt;
}

bool Mutex::tryFor(uint32_t milliseconds)
{
    // The render thread carries its work to the next block rather than wait.
    if (Qx::RenderThread::current()) return tryLock();
    const uint64_t start = monotonicNs();
    if (milliseconds == 0) return tryLock();
    if (budgetMicroseconds && !heldHere())
        dodgeTheNextBlock(milliseconds == kLockForever ? UINT64_MAX
                                                       : start + uint64_t(milliseconds) * 1000000u);
    if (recovered(mutex, pthread_mutex_trylock(&mutex)) == 0) {
        taken(false);
        return true;
    }
    LockCounts& counts = LockCounts::thisThread();
    ++counts.waits;
    int result;
    if (milliseconds == kLockForever) {
        result = recovered(mutex, pthread_mutex_lock(&mutex));
    } else {
#if QX_THREAD_SANITIZER
        // The thread sanitizer's runtime knows timedlock but not clocklock: a lock taken through
        // clocklock would be invisible to it, and every access under it a reported race. Under it
        // the deadline is taken on the wall clock.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const uint64_t deadline =
            uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec) + uint64_t(milliseconds) * 1000000u;
        const timespec at{time_t(deadline / 1000000000u), long(deadline % 1000000000u)};
        do
            result = recovered(mutex, pthread_mutex_timedlock(&mutex, &at));
        while (result == EINTR);
#else
        const uint64_t deadline = start + uint64_t(milliseconds) * 1000000u;
        const timespec at{time_t(deadline / 1000000000u), long(deadline % 1000000000u)};
        do
            result = recovered(mutex, pthread_mutex_clocklock(&mutex, CLOCK_MONOTONIC, &at));
        while (result == EINTR);
#endif
    }
    const uint64_t waited = monotonicNs() - start;
    if (waited > counts.longestWaitNs) counts.longestWaitNs = waited;
    if (result == 0) taken(false);
    return result == 0;
}

bool Mutex::wait(uint32_t milliseconds)
{
    const bool taken = tryFor(milliseconds);
    locked = taken ? 1 : 0;
    return !taken;
}

void Mutex::unlock()
{
    if (holdDepth > 0 && --holdDepth == 0) {
        owner.store(0, std::memory_order_relaxed);
        if (!renderOuter && budgetMicroseconds) {
            const uint64_t held = processorNs() - holdStartCpuNs;
            LockCounts& counts = LockCounts::thisThread();
            if (held > counts.longestHoldNs) counts.longestHoldNs = held;
            if (held > uint64_t(budgetMicroseconds) * 1000u) ++counts.holdsOverBudget;
        }
    }
    pthread_mutex_unlock(&mutex);
}

void Mutex::breathe()
{
    if (!budgetMicroseconds || !heldHere() || renderOuter || Qx::RenderThread::current()) return;
    // A quarter of the budget a step: the step under way when it runs out still fits.
    if (processorNs() - holdStartCpuNs < uint64_t(budgetMicroseconds) * 250u) return;
    const int depth = holdDepth;
    for (int i = 0; i < depth; ++i)
        unlock();
    // Long enough for a waiting taker to find the lock free.
    std::this_thread::sleep_for(std::chrono::microseconds(60));
    for (int i = 0; i < depth; ++i)
        tryFor(kLockForever);
}
