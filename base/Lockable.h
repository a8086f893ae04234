#pragma once
// Recursive locks shared by the render thread and the host's other threads.
//
// The lock model:
// - The render thread (base/RenderThread.h) never waits. Whatever time-out it passes, it makes
//   exactly one attempt; when that fails it renders from the state it already has and carries
//   the pending work to its next block.
// - Other threads wait by blocking on the monotonic clock until their deadline, never by
//   spinning, so a waiting editor costs no processor time the render thread could use.
// - Budget: a thread other than the render thread holds the song lock ("Module") at most 1 ms at
//   a time. Long work (saving, rebuilding, analysing) copies in short steps or runs on a copy.
// - Polarity: every name that says "taken" answers true when the caller now holds the lock
//   (`tryLock`, `tryFor`, `PelornLockable::lock`). `Mutex::wait` keeps its older sense for the
//   callers written to it (true = timed out); new code uses `tryFor`.
// Render thread: no allocation, no waiting.
#include <cstdint>
#include <pthread.h>

// The time-out that blocks until the lock is taken (a single attempt on the render thread).
constexpr uint32_t kLockForever = 0xFFFFFFFFu;

// The longest a thread other than the render thread may hold the song lock at a time.
constexpr uint32_t kSongLockBudgetMicroseconds = 1000;

// What the calling thread's lock calls did, for the real-time checks. Per thread, never reset
// by the locks themselves.
struct LockCounts
{
    uint64_t attempts = 0; // calls on the render thread (each a single try)
    uint64_t refused = 0;  // of those, the ones that found the lock held elsewhere
    uint64_t waits = 0;    // blocking waits of other threads
    uint64_t longestWaitNs = 0;

    // The calling thread's counts.
    static LockCounts& thisThread();
};

// A named recursive mutex.
class Mutex
{
public:
    explicit Mutex(const char* name);
    // Waits until no other thread holds the lock before it goes.
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // One attempt: true when the caller now holds the lock.
    bool tryLock();
    // True when the caller holds the lock within the time-out (one attempt on the render thread).
    bool tryFor(uint32_t milliseconds);
    // The older sense: false when taken, true when the time-out passed without it.
    bool wait(uint32_t milliseconds);
    // Releases one level; only after an attempt that took the lock.
    void unlock();

    const char* getName() const { return name; }

    const char* name; // static text, not owned
    pthread_mutex_t mutex;
    // The outcome of the last timed wait: 1 taken, 0 timed out.
    uint8_t locked = 0;
};

// The lock of an object shared between threads.
class PelornLockable
{
public:
    explicit PelornLockable(const char* name) : lockMutex(name) {}

    // True when the caller now holds the lock, false when the time-out passed without it.
    bool lock(uint32_t milliseconds) { return lockMutex.tryFor(milliseconds); }
    bool tryFor(uint32_t milliseconds) { return lockMutex.tryFor(milliseconds); }
    bool tryLock() { return lockMutex.tryLock(); }
    void unlock() { lockMutex.unlock(); }

    Mutex& getMutex() { return lockMutex; }
    const char* getLockName() const { return lockMutex.getName(); }

private:
    Mutex lockMutex;
};
