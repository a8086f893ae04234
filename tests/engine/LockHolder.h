#pragma once
// Holds any of the engine's locks on another thread until released, for tests of the render
// thread's attempts that must not wait.
#include "base/Lockable.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace QxTest {

class LockHolder
{
public:
    explicit LockHolder(Mutex& mutex)
        : thread([this, &mutex] {
              mutex.tryFor(kLockForever);
              held = true;
              while (!done)
                  std::this_thread::yield();
              mutex.unlock();
          })
    {
        while (!held)
            std::this_thread::yield();
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void release()
    {
        done = true;
        if (thread.joinable()) thread.join();
    }

private:
    std::atomic<bool> held{false}, done{false};
    std::thread thread;
};

// Runs `work` on another thread and answers whether it ended within `milliseconds`. The
// fixtures' clock stands still, so a timed wait for a busy lock would never end: the holders are
// released after that time either way, and the thread is joined then.
template <class F, class... Holders> bool endsAtOnce(F work, int milliseconds, Holders&... holders)
{
    std::atomic<bool> finished{false};
    std::thread t([&] {
        work();
        finished = true;
    });
    bool ended = false;
    for (int i = 0; i < milliseconds && !(ended = finished.load()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (holders.release(), ...);
    t.join();
    return ended;
}

} // namespace QxTest
