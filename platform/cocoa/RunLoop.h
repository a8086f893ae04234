#pragma once
// The main thread's run loop: repeating and one-shot timers and a queue of deferred blocks.
// In normal use the timers follow the monotonic clock (runDueTimers); tests switch to a clock
// of their own and step it with advance(), which fires every due timer in time order.
// A real display waits with run() or runOnce(): one poll over the watched descriptors (the
// display connection), the next timer's due time and a wake-up descriptor that post() and
// stop() signal, so an idle loop sleeps instead of spinning.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace Platform::Cocoa {

class RunLoop
{
public:
    using TimerId = uint64_t; // 0 is no timer
    using Block = std::function<void()>;

    static RunLoop& main();

    // A timer that first fires one interval from now and then every interval until removed;
    // a one-shot timer leaves the run loop when it fires. Intervals below 1 ms count as 1 ms.
    TimerId addTimer(uint32_t intervalMs, bool repeats, Block fire);
    // Invalidates the timer; false when it was not scheduled.
    bool removeTimer(TimerId id);
    bool isScheduled(TimerId id) const;
    int timerCount() const;

    // Queues a block on the main queue (any thread).
    void post(Block block);
    // Runs the blocks queued before the call, in order; blocks they queue wait for the next
    // drain. Returns how many ran.
    int drain();

    // Nanoseconds on the run loop's clock.
    uint64_t now() const;
    // Fires the timers due now; returns how many fired.
    int runDueTimers();

    // Switches to the test clock (standing at 0) or back to the monotonic clock.
    void useTestClock(bool on);
    // Test clock: moves time forward by ms, firing every timer that falls due on the way, in
    // time order (ties in the order the timers were added). Returns how many fired.
    int advance(uint64_t ms);

    // Drops every timer and queued block (tests).
    void reset();

    using SourceId = uint64_t; // 0 is no source
    // Watches a descriptor: ready runs on the loop's thread whenever it is readable or hung up.
    SourceId addSource(int fd, Block ready);
    bool removeSource(SourceId id);
    // Milliseconds until the earliest timer falls due (0 when one is due, rounded up otherwise);
    // -1 without timers.
    int msUntilNextTimer() const;
    // Waits up to timeoutMs (-1: as long as it takes, but never past the next timer) for a
    // timer, a watched descriptor or a posted block, then runs the ready descriptors' handlers,
    // the due timers and the queue. Returns how many things ran.
    int runOnce(int timeoutMs);
    // Runs until stop(); clears the stop request on entry.
    void run();
    // Ends run() on its next turn. Any thread; safe in a signal handler.
    void stop();
    bool stopRequested() const { return stopping.load(); }
    void clearStop() { stopping.store(false); }

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    struct Timer
    {
        uint64_t due;
        uint64_t interval;
        bool repeats;
        Block fire;
    };

    // Fires the earliest timer due at or before limit; false when there is none.
    bool fireNext(uint64_t limit, bool catchUp);
    // Signals the wake-up descriptor (async-signal-safe).
    void wake();

    struct Source
    {
        int fd;
        Block ready;
    };

    mutable std::mutex mutex;
    std::map<TimerId, Timer> timers;
    std::deque<Block> queue;
    std::map<SourceId, Source> sources;
    TimerId nextId = 1;
    SourceId nextSource = 1;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    bool testClock = false;
    uint64_t testNow = 0;
};

} // namespace Platform::Cocoa
