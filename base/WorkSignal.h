#pragma once
// Lets a thread that works for the render thread sleep while it has nothing to do. Whoever hands it
// work (the render thread too) only tests a flag, and makes one futex wake when the worker sleeps:
// no lock, no allocation, no waiting. Constant-initialised, so it may be used before statics run.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Qx {

class WorkSignal
{
public:
    constexpr WorkSignal() = default;

    // Worker, before it looks for work a last time: the ticket to sleep on. A look that finds
    // work is followed by cancel(), one that finds none by sleep().
    uint32_t prepare()
    {
        const uint32_t seen = ticket.load(std::memory_order_acquire);
        sleeping.store(true, std::memory_order_seq_cst);
        // Pairs with the fence in notify: either the worker's last look sees the work, or the
        // giver sees the worker asleep.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return seen;
    }
    void cancel() { sleeping.store(false, std::memory_order_relaxed); }
    // Worker: sleeps until a notify made after prepare (returns at once when one came already).
    void sleep(uint32_t seen)
    {
        while (ticket.load(std::memory_order_acquire) == seen)
            ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&ticket), FUTEX_WAIT_PRIVATE, seen, nullptr,
                      nullptr, 0);
        sleeping.store(false, std::memory_order_relaxed);
    }

    // Worker: rests up to `nanoseconds` without being woken by work (a wake() ends it early).
    void rest(long nanoseconds)
    {
        const uint32_t seen = ticket.load(std::memory_order_acquire);
        const timespec timeout{0, nanoseconds};
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&ticket), FUTEX_WAIT_PRIVATE, seen, &timeout,
                  nullptr, 0);
    }

    // After the work is published: wakes the worker when it sleeps. Any thread.
    void notify()
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (sleeping.load(std::memory_order_relaxed) && sleeping.exchange(false, std::memory_order_acq_rel))
            wake();
    }
    // Wakes the worker whatever it is doing (to stop it).
    void wake()
    {
        ticket.fetch_add(1, std::memory_order_release);
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&ticket), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
                  0);
    }

private:
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the ticket is a futex word");
    std::atomic<bool> sleeping{false};
    std::atomic<uint32_t> ticket{0};
};

} // namespace Qx
