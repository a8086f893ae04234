#pragma once
// A process a test forks for itself: it dies with the test program, so a test that aborts leaves
// no child behind holding the runner's output, and it is waited for with a bound, so one that
// hangs fails the test instead of holding the run.
#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace QxTest {

// fork(); the child is killed when the thread that forked it ends.
inline pid_t forkChild()
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have gone before the signal was asked for.
        if (::getppid() != parent) ::_exit(126);
    }
    return pid;
}

// The child's wait status; -1 when it had not ended within the time (it is killed then).
inline int waitChild(pid_t pid, int seconds = 120)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return status;
        if (ended < 0) return -1;
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace QxTest
