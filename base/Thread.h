#pragma once
// Threads: detached ones that run on their own, joinable ones that a caller waits for, and a
// join with a deadline. A handle of 0 is no thread.
#include <pthread.h>
#include <ctime>

namespace Qx::System {

using ThreadStart = void* (*)(void*);

// A detached thread; 0 when it cannot be created.
pthread_t CreateThread(ThreadStart start, void* arg);
// Cancels the thread when the handle is not 0.
void KillThread(pthread_t handle);

// Waits until thread ends or the absolute wall-clock time deadline passes. 0 when the thread
// was joined (its result stored through value when that is not null), ETIMEDOUT when the
// deadline passed first (the thread stays joinable), else the error of starting the watcher
// or of the wait.
int TimedJoin(pthread_t thread, void** value, const timespec* deadline);

class Thread
{
public:
    Thread() = default;
    virtual ~Thread(); // clears the handle without joining

    // A joinable thread; 0 when it cannot be created.
    static pthread_t Create(ThreadStart start, void* arg);
    // Joins the n threads in order, without a time limit.
    static void Wait(pthread_t* threads, int n);
    // Sets the handle to 0 (the thread is not joined).
    static void Close(pthread_t& handle);
    // When not 0: cancels the thread and sets the handle to 0.
    static void Kill(pthread_t& handle);

    // Joins this object's thread when it ends within ms milliseconds from now; true when
    // joined (the handle is then 0). Without a thread: false.
    bool Wait(int milliseconds, void** value = nullptr);
    // Not available: asserts.
    bool isActive();

    pthread_t thread = 0;
};

// Tests make thread creation fail through this; nullptr restores pthread_create.
using ThreadCreateFunction = int (*)(pthread_t*, const pthread_attr_t*, ThreadStart, void*);
void SetThreadCreateFunction(ThreadCreateFunction create);

} // namespace Qx::System
