#pragma once
// Waiting on another thread's work in tests without fixed sleeps.
#include <chrono>
#include <thread>

namespace QxTest {

// Polls for up to `milliseconds` until the condition holds (asked once more at the end).
template <class F> bool waitUntil(F condition, int milliseconds = 1000)
{
    for (int i = 0; i < milliseconds; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

} // namespace QxTest
