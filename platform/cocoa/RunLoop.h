#pragma once
// The main thread's run loop: repeating and one-shot timers and a queue of deferred blocks.
// In normal use the timers follow the monotonic clock (runDueTimers); tests switch to a clock
// of their own and step it with advance(), which fires every due timer in time order.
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

    mutable std::mutex mutex;
    std::map<TimerId, Timer> timers;
    std::deque<Block> queue;
    TimerId nextId = 1;
    bool testClock = false;
    uint64_t testNow = 0;
};

} // namespace Platform::Cocoa
