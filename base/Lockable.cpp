#include "base/Lockable.h"

#include "base/RenderThread.h"

#include <cerrno>
#include <ctime>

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

uint64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}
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

bool Mutex::tryLock()
{
    const bool taken = recovered(mutex, pthread_mutex_trylock(&mutex)) == 0;
    if (Qx::RenderThread::current()) {
        LockCounts& counts = LockCounts::thisThread();
        ++counts.attempts;
        if (!taken) ++counts.refused;
    }
    return taken;
}

bool Mutex::tryFor(uint32_t milliseconds)
{
    // The render thread carries its work to the next block rather than wait.
    if (Qx::RenderThread::current()) return tryLock();
    if (recovered(mutex, pthread_mutex_trylock(&mutex)) == 0) return true;
    if (milliseconds == 0) return false;
    LockCounts& counts = LockCounts::thisThread();
    ++counts.waits;
    const uint64_t start = monotonicNs();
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
    pthread_mutex_unlock(&mutex);
}
