#include "platform/cocoa/RunLoop.h"

#include "platform/clock/Clock.h"

#include <utility>

namespace Platform::Cocoa {
namespace {
constexpr uint64_t kMillisecond = 1000000;
}

RunLoop& RunLoop::main()
{
    static RunLoop loop;
    return loop;
}

uint64_t RunLoop::now() const
{
    std::lock_guard<std::mutex> g(mutex);
    return testClock ? testNow : Platform::Clock::nanoseconds();
}

RunLoop::TimerId RunLoop::addTimer(uint32_t intervalMs, bool repeats, Block fire)
{
    uint64_t interval = uint64_t(intervalMs < 1 ? 1 : intervalMs) * kMillisecond;
    std::lock_guard<std::mutex> g(mutex);
    uint64_t at = testClock ? testNow : Platform::Clock::nanoseconds();
    TimerId id = nextId++;
    timers.emplace(id, Timer{at + interval, interval, repeats, std::move(fire)});
    return id;
}

bool RunLoop::removeTimer(TimerId id)
{
    std::lock_guard<std::mutex> g(mutex);
    return timers.erase(id) != 0;
}

bool RunLoop::isScheduled(TimerId id) const
{
    std::lock_guard<std::mutex> g(mutex);
    return timers.count(id) != 0;
}

int RunLoop::timerCount() const
{
    std::lock_guard<std::mutex> g(mutex);
    return int(timers.size());
}

void RunLoop::post(Block block)
{
    std::lock_guard<std::mutex> g(mutex);
    queue.push_back(std::move(block));
}

int RunLoop::drain()
{
    std::deque<Block> ready;
    {
        std::lock_guard<std::mutex> g(mutex);
        ready.swap(queue);
    }
    for (Block& b : ready)
        b();
    return int(ready.size());
}

bool RunLoop::fireNext(uint64_t limit, bool catchUp)
{
    Block fire;
    {
        std::lock_guard<std::mutex> g(mutex);
        auto next = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->second.due <= limit && (next == timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == timers.end()) return false;
        Timer& t = next->second;
        // A timer that spun the run loop itself may have moved the clock past this one.
        if (testClock && t.due > testNow) testNow = t.due;
        if (t.repeats) {
            fire = t.fire; // the callback may remove its own timer
            t.due += t.interval;
            // A late real clock skips the firings it missed rather than bursting.
            if (catchUp && t.due <= limit) t.due += ((limit - t.due) / t.interval + 1) * t.interval;
        } else {
            fire = std::move(t.fire);
            timers.erase(next);
        }
    }
    fire();
    return true;
}

int RunLoop::runDueTimers()
{
    uint64_t limit = now();
    int fired = 0;
    while (fireNext(limit, !testClock))
        ++fired;
    return fired;
}

void RunLoop::useTestClock(bool on)
{
    std::lock_guard<std::mutex> g(mutex);
    testClock = on;
    testNow = 0;
}

int RunLoop::advance(uint64_t ms)
{
    uint64_t limit;
    {
        std::lock_guard<std::mutex> g(mutex);
        if (!testClock) return 0;
        limit = testNow + ms * kMillisecond;
    }
    int fired = 0;
    while (fireNext(limit, false))
        ++fired;
    std::lock_guard<std::mutex> g(mutex);
    if (testNow < limit) testNow = limit;
    return fired;
}

void RunLoop::reset()
{
    std::map<TimerId, Timer> oldTimers;
    std::deque<Block> oldQueue;
    {
        std::lock_guard<std::mutex> g(mutex);
        oldTimers.swap(timers);
        oldQueue.swap(queue);
    }
}

} // namespace Platform::Cocoa
