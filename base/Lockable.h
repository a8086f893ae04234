#pragma once
// Timed recursive locks shared by the render thread and the host's main thread.
// The timed attempts spin on a non-blocking try against the monotonic clock, never sleep
// and never allocate, so the render thread can bound its wait (10 ms per block).
// Render thread: no allocation; waits only as long as the time-out it passes.
#include <cstdint>
#include <pthread.h>

// The time-out that blocks until the lock is taken.
constexpr uint32_t kLockForever = 0xFFFFFFFFu;

// A named recursive mutex. wait() reports a time-out (true = NOT taken).
class Mutex
{
public:
    explicit Mutex(const char* name);
    // Waits until no other thread holds the lock before it goes.
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // False when the caller now holds the lock, true when the time-out passed without it.
    bool wait(uint32_t milliseconds);
    // Releases one level; only after an attempt that took the lock.
    void unlock();

    const char* getName() const { return name; }

    const char* name; // static text, not owned
    pthread_mutex_t mutex;
    // The outcome of the last timed wait: 1 taken, 0 timed out.
    uint8_t locked = 0;

private:
    friend class PelornLockable;
    // True when taken within the time-out.
    bool take(uint32_t milliseconds);
};

// The lock of an object shared between threads. lock() reports success (true = taken).
// The render thread waits on the same lock through getMutex().wait(10).
class PelornLockable
{
public:
    explicit PelornLockable(const char* name) : lockMutex(name) {}

    // True when the caller now holds the lock, false when the time-out passed without it.
    bool lock(uint32_t milliseconds) { return lockMutex.take(milliseconds); }
    void unlock() { lockMutex.unlock(); }

    Mutex& getMutex() { return lockMutex; }
    const char* getLockName() const { return lockMutex.getName(); }

private:
    Mutex lockMutex;
};
