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
// - Holds in steps: a long edit walks the song in steps between which it is whole and calls
//   `breathe()` there, which lets the lock go for a moment once the hold has used its share of
//   the budget. A thread that takes a budgeted lock first waits out the render thread's next
//   block when that block is due within the budget, so a hold never meets a block's try.
// - Polarity: every name that says "taken" answers true when the caller now holds the lock
//   (`tryLock`, `tryFor`, `PelornLockable::lock`). `Mutex::wait` keeps its older sense for the
//   callers written to it (true = timed out); new code uses `tryFor`.
// Render thread: no allocation, no waiting.
#include <atomic>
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
    // Holds of budgeted locks (the song lock) off the render thread, in processor time.
    uint64_t longestHoldNs = 0;
    uint64_t holdsOverBudget = 0;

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
    // Off the render thread, while the caller holds the lock at any depth: when this hold has
    // lasted more than a step's share of the budget, releases every level, lets the render
    // thread (and any other taker) in, and takes the lock back at the same depth. Call it only
    // where the caller keeps no pointer into what the lock guards.
    void breathe();
    // True when the calling thread holds the lock.
    bool heldHere() const;

    const char* getName() const { return name; }

    // The hold budget in microseconds (0: none); holds over it are counted in LockCounts.
    uint32_t budgetMicroseconds = 0;

    const char* name; // static text, not owned
    pthread_mutex_t mutex;
    // The outcome of the last timed wait: 1 taken, 0 timed out.
    uint8_t locked = 0;

private:
    void taken(bool renderThread);
    bool blockIsDue() const;
    void dodgeTheNextBlock(uint64_t deadlineNs);

    // The holder's own: its depth and when its outermost hold began.
    int holdDepth = 0;
    bool renderOuter = false;
    uint64_t holdStartCpuNs = 0;
    std::atomic<uint64_t> owner{0};
    // The render thread's blocks as seen at this lock: when it last tried and how far apart
    // its tries come.
    std::atomic<uint64_t> renderTriedNs{0};
    std::atomic<uint64_t> renderPeriodNs{0};
    std::atomic<uint32_t> renderSteadyTries{0};
};

// The lock of an object shared between threads.
class PelornLockable
{
public:
    explicit PelornLockable(const char* name, uint32_t budgetMicroseconds = 0) : lockMutex(name)
    {
        lockMutex.budgetMicroseconds = budgetMicroseconds;
    }

    // True when the caller now holds the lock, false when the time-out passed without it.
    bool lock(uint32_t milliseconds) { return lockMutex.tryFor(milliseconds); }
    bool tryFor(uint32_t milliseconds) { return lockMutex.tryFor(milliseconds); }
    bool tryLock() { return lockMutex.tryLock(); }
    void unlock() { lockMutex.unlock(); }
    void breathe() { lockMutex.breathe(); }

    Mutex& getMutex() { return lockMutex; }
    const char* getLockName() const { return lockMutex.getName(); }

private:
    Mutex lockMutex;
};
