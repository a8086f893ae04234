#pragma once
// Holds a song's lock on another thread until released, for tests of what gives up waiting.
#include "model/PelornModule.h"

#include <atomic>
#include <thread>

namespace QxTest {

// Holds the song lock on another thread until released.
class SongLockHolder
{
public:
    explicit SongLockHolder(Qx::PelornModule& song)
        : thread([this, &song] {
              song.lock(kLockForever);
              held = true;
              while (!done)
                  std::this_thread::yield();
              song.unlock();
          })
    {
        while (!held)
            std::this_thread::yield();
    }
    ~SongLockHolder() { release(); }
    void release()
    {
        done = true;
        if (thread.joinable()) thread.join();
    }

private:
    std::atomic<bool> held{false}, done{false};
    std::thread thread;
};

} // namespace QxTest
