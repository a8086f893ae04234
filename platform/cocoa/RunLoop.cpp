/*
 * Timers, posted blocks and watched descriptors share one mutex; callbacks are copied or moved out
 * under it and run after it is released, so they may call back into the loop. A turn of runOnce
 * polls, then runs the handlers of ready descriptors, the due timers and the queue, in that order,
 * and run repeats such turns until stop. Timers fire through fireNext, whether the real clock or
 * advance on the test clock drives them.
 */
#include "platform/cocoa/RunLoop.h"

#include "platform/clock/Clock.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Platform::Cocoa {
namespace {
constexpr uint64_t kMillisecond = 1000000;
}

// Non-blocking, so a write to a full counter or a read of an empty one returns at once instead of
// stalling the caller.
RunLoop::RunLoop() : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RunLoop::~RunLoop()
{
    if (wakeFd >= 0) ::close(wakeFd);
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
    // At least 1 ms, since a repeating timer with interval 0 would stay due for ever and fireNext
    // divides by the interval.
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
    {
        std::lock_guard<std::mutex> g(mutex);
        queue.push_back(std::move(block));
    }
    // Signalled after the block is in the queue, so the loop it wakes finds the block there.
    wake();
}

void RunLoop::wake()
{
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    // A full counter is already a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
}

void RunLoop::stop()
{
    stopping.store(true);
    wake();
}

RunLoop::SourceId RunLoop::addSource(int fd, Block ready)
{
    if (fd < 0 || !ready) return 0;
    std::lock_guard<std::mutex> g(mutex);
    const SourceId id = nextSource++;
    sources.emplace(id, Source{fd, std::move(ready)});
    return id;
}

bool RunLoop::removeSource(SourceId id)
{
    std::lock_guard<std::mutex> g(mutex);
    return sources.erase(id) != 0;
}

int RunLoop::msUntilNextTimer() const
{
    std::lock_guard<std::mutex> g(mutex);
    if (timers.empty()) return -1;
    uint64_t due = UINT64_MAX;
    for (const auto& [id, t] : timers)
        if (t.due < due) due = t.due;
    const uint64_t at = testClock ? testNow : Platform::Clock::nanoseconds();
    if (due <= at) return 0;
    // Rounded up so that poll does not return just before the due time and spin: 1.2 ms left gives
    // 2.
    const uint64_t ms = (due - at + kMillisecond - 1) / kMillisecond;
    return ms > uint64_t(INT32_MAX) ? INT32_MAX : int(ms);
}

int RunLoop::runOnce(int timeoutMs)
{
    std::vector<pollfd> fds;
    // ids[i] belongs to fds[i]. The wake-up descriptor is added last and has no id, which is why
    // it is read through fds.back().
    std::vector<SourceId> ids;
    bool queued;
    {
        std::lock_guard<std::mutex> g(mutex);
        for (const auto& [id, s] : sources) {
            fds.push_back({s.fd, POLLIN, 0});
            ids.push_back(id);
        }
        queued = !queue.empty();
    }
    if (wakeFd >= 0) fds.push_back({wakeFd, POLLIN, 0});
    // Timers on the test clock fall due only when a test advances it.
    int wait = testClock ? -1 : msUntilNextTimer();
    if (timeoutMs >= 0 && (wait < 0 || timeoutMs < wait)) wait = timeoutMs;
    // Work that is already waiting must not sit out the timeout; the descriptors are still polled
    // once.
    if (queued || stopping.load()) wait = 0;
    int ready;
    do
        ready = ::poll(fds.data(), fds.size(), wait);
    while (ready < 0 && errno == EINTR && !stopping.load());

    int ran = 0;
    if (wakeFd >= 0 && (fds.back().revents & POLLIN)) {
        // The read sets the counter back to 0, so several wake-ups count as one. Left unread, it
        // would make later polls return at once.
        uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
    }
    for (size_t i = 0; ready > 0 && i < ids.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Block handler;
        {
            // A handler run before may have removed this source.
            std::lock_guard<std::mutex> g(mutex);
            const auto it = sources.find(ids[i]);
            if (it == sources.end()) continue;
            // A copy, because the handler may remove its own source while it runs.
            handler = it->second.ready;
        }
        handler();
        ++ran;
    }
    if (!testClock) ran += runDueTimers();
    ran += drain();
    return ran;
}

void RunLoop::run()
{
    stopping.store(false);
    while (!stopping.load())
        runOnce(-1);
}

int RunLoop::drain()
{
    std::deque<Block> ready;
    {
        std::lock_guard<std::mutex> g(mutex);
        // Taking the whole queue at once leaves blocks posted from now on for the next drain, so a
        // block that posts itself again cannot keep this one going.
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
        // The map runs in id order and only a strictly earlier due time replaces the choice, so
        // ties go to the timer added first.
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
            // Counted from the old due time, so delays do not add up. With interval 10, due 100
            // and limit 135, this gives 110, and catching up then adds 30 for 140, the first slot
            // past the limit.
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
    // Read once, so timers that fall due while others fire wait for the next call.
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
    // The test clock restarts at 0 on each switch, while timers already scheduled keep their due
    // times.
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
    // With a repeating 10 ms timer added at 0, advance(25) fires it at 10 and 20, leaves the clock
    // at 25 and returns 2.
    int fired = 0;
    while (fireNext(limit, false))
        ++fired;
    std::lock_guard<std::mutex> g(mutex);
    if (testNow < limit) testNow = limit;
    return fired;
}

void RunLoop::reset()
{
    // The old callbacks are destroyed after the lock is released, so destructors of what they
    // captured may use the run loop.
    std::map<TimerId, Timer> oldTimers;
    std::deque<Block> oldQueue;
    {
        std::lock_guard<std::mutex> g(mutex);
        oldTimers.swap(timers);
        oldQueue.swap(queue);
    }
}

} // namespace Platform::Cocoa
