#include "base/Lockable.h"

#include "platform/clock/Clock.h"

namespace {
uint64_t nowNanoseconds()
{
    static const mach_timebase_info_data_t timebase = [] {
        mach_timebase_info_data_t tb{1, 1};
        if (mach_timebase_info(&tb) != 0 || tb.denom == 0) tb = {1, 1};
        return tb;
    }();
    return mach_absolute_time() * timebase.numer / timebase.denom;
}
} // namespace

Mutex::Mutex(const char* name) : name(name)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex()
{
    // Taking the lock waits out any other holder; a POSIX mutex must be released before
    // it is destroyed.
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    pthread_mutex_destroy(&mutex);
}

bool Mutex::take(uint32_t milliseconds)
{
    if (milliseconds == kLockForever) return pthread_mutex_lock(&mutex) == 0;
    const uint64_t deadline = nowNanoseconds() + uint64_t(milliseconds) * 1000000u;
    for (;;) {
        // Only a 0 result means the lock is ours; any error counts as not taken.
        if (pthread_mutex_trylock(&mutex) == 0) return true;
        if (nowNanoseconds() >= deadline) return false;
    }
}

bool Mutex::wait(uint32_t milliseconds)
{
    const bool taken = take(milliseconds);
    locked = taken ? 1 : 0;
    return !taken;
}

void Mutex::unlock()
{
    pthread_mutex_unlock(&mutex);
}
