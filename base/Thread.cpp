#include "base/Thread.h"

#include <atomic>
#include <cassert>
#include <cerrno>

namespace Qx::System {
namespace {
std::atomic<ThreadCreateFunction> gCreate{nullptr};

int createThread(pthread_t* handle, const pthread_attr_t* attr, ThreadStart start, void* arg)
{
    ThreadCreateFunction create = gCreate.load(std::memory_order_acquire);
    return create ? create(handle, attr, start, arg) : pthread_create(handle, attr, start, arg);
}

// How long the watcher joins before it looks whether to stop (nanoseconds).
constexpr long kJoinSlice = 1000000;

struct JoinRecord
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t done = PTHREAD_COND_INITIALIZER;
    bool joined = false;
    std::atomic<bool> stop{false};
    pthread_t thread;
    void** value;
};

void* watch(void* arg)
{
    auto* record = static_cast<JoinRecord*>(arg);
    void* result = nullptr;
    // The join runs in short slices and the watcher stops between them when told to: a
    // thread cancelled inside a join would leave it half done, and a join that completed
    // must always be reported.
    for (;;) {
        if (record->stop.load(std::memory_order_acquire)) return nullptr;
        timespec slice;
        clock_gettime(CLOCK_REALTIME, &slice);
        slice.tv_nsec += kJoinSlice;
        if (slice.tv_nsec >= 1000000000L) {
            slice.tv_sec += 1;
            slice.tv_nsec -= 1000000000L;
        }
        int joined = pthread_timedjoin_np(record->thread, &result, &slice);
        if (joined == 0) break;
        if (joined != ETIMEDOUT) return nullptr;
    }
    pthread_mutex_lock(&record->mutex);
    if (record->value) *record->value = result;
    record->joined = true;
    pthread_cond_signal(&record->done);
    pthread_mutex_unlock(&record->mutex);
    return nullptr;
}
} // namespace

void SetThreadCreateFunction(ThreadCreateFunction create)
{
    gCreate.store(create, std::memory_order_release);
}

pthread_t CreateThread(ThreadStart start, void* arg)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t handle = 0;
    if (createThread(&handle, &attr, start, arg) != 0) handle = 0;
    pthread_attr_destroy(&attr);
    return handle;
}

void KillThread(pthread_t handle)
{
    if (handle) pthread_cancel(handle);
}

namespace {
// As TimedJoin, with the deadline read on the given clock.
int joinBy(pthread_t thread, void** value, const timespec* deadline, clockid_t clock)
{
    JoinRecord record;
    record.thread = thread;
    record.value = value;
    pthread_mutex_lock(&record.mutex);
    pthread_t watcher;
    int result = createThread(&watcher, nullptr, watch, &record);
    if (result != 0) {
        pthread_mutex_unlock(&record.mutex);
        return result;
    }
    while (!record.joined && result == 0)
        result = deadline ? pthread_cond_clockwait(&record.done, &record.mutex, clock, deadline)
                          : pthread_cond_wait(&record.done, &record.mutex);
    pthread_mutex_unlock(&record.mutex);
    record.stop.store(true, std::memory_order_release);
    pthread_join(watcher, nullptr);
    pthread_cond_destroy(&record.done);
    pthread_mutex_destroy(&record.mutex);
    // The watcher may have joined between the time-out and being told to stop.
    return record.joined ? 0 : result;
}
} // namespace

int TimedJoin(pthread_t thread, void** value, const timespec* deadline)
{
    return joinBy(thread, value, deadline, CLOCK_REALTIME);
}

Thread::~Thread()
{
    thread = 0;
}

pthread_t Thread::Create(ThreadStart start, void* arg)
{
    pthread_t handle = 0;
    if (createThread(&handle, nullptr, start, arg) != 0) handle = 0;
    return handle;
}

void Thread::Wait(pthread_t* threads, int n)
{
    for (int i = 0; threads && i < n; ++i)
        if (threads[i]) pthread_join(threads[i], nullptr);
}

void Thread::Close(pthread_t& handle)
{
    handle = 0;
}

void Thread::Kill(pthread_t& handle)
{
    if (!handle) return;
    pthread_cancel(handle);
    handle = 0;
}

bool Thread::Wait(int milliseconds, void** value)
{
    if (!thread) return false;
    // A wait of a length is measured on the monotonic clock: a change of the wall clock neither
    // cuts it short nor draws it out.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    long long ms = milliseconds < 0 ? 0 : milliseconds;
    deadline.tv_sec += time_t(ms / 1000);
    deadline.tv_nsec += long(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (joinBy(thread, value, &deadline, CLOCK_MONOTONIC) != 0) return false;
    thread = 0;
    return true;
}

bool Thread::isActive()
{
    assert(!"Thread::isActive is not available");
    return false;
}

} // namespace Qx::System
