#pragma once
// A virtual X display for one test: Xvfb started on a free display number (it picks the number
// and reports it), stopped again by its process id. Tests that need it skip with the reason
// when Xvfb is not installed or does not start.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QxTest {

class Xvfb
{
public:
    static constexpr const char* kProgram = "/usr/bin/Xvfb";

    // QX_TEST_DISPLAYS="110-119" keeps the servers to those display numbers (the first free
    // one is taken), for machines where other displays belong to someone else.
    Xvfb(int width = 1280, int height = 1024)
    {
        if (::access(kProgram, X_OK) != 0) {
            why = "Xvfb is not installed (scripts/setup installs xvfb)";
            return;
        }
        int first = -1, last = -1;
        if (const char* range = std::getenv("QX_TEST_DISPLAYS"))
            if (std::sscanf(range, "%d-%d", &first, &last) != 2 || first < 0 || last < first)
                first = last = -1;
        if (first < 0) {
            start(width, height, -1);
        } else {
            for (int n = first; n <= last && name.empty(); ++n)
                start(width, height, n);
        }
        if (name.empty() && why.empty()) why = "Xvfb did not start";
    }
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return !name.empty(); }
    // ":N"; empty when it did not start.
    const std::string& display() const { return name; }
    const std::string& reason() const { return why; }

    void stop()
    {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        name.clear();
    }

private:
    // One server on the display number (any free one for -1); name stays empty when it does
    // not come up.
    void start(int width, int height, int number)
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            why = "no pipe for Xvfb";
            return;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(fds[1]);
        // Appended, not added to a literal: the optimiser's string checks misread the sum.
        std::string display = ":";
        display += std::to_string(number);
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // A test that dies leaves no server behind, and none holds the test runner's output
            // open: the runner would wait for it forever.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() == 1) ::_exit(127);
            // Its chatter would fill the test's output.
            if (std::FILE* null = std::freopen("/dev/null", "w", stdout)) (void)null;
            if (std::FILE* null = std::freopen("/dev/null", "w", stderr)) (void)null;
            if (number < 0)
                ::execl(kProgram, kProgram, "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                        "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            else
                ::execl(kProgram, kProgram, display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                        screen.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string shown;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (pid > 0 && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            shown += c;
        ::close(fds[0]);
        if (shown.empty()) {
            stop();
            return;
        }
        name = ":" + shown;
    }

    pid_t pid = -1;
    std::string name;
    std::string why;
};

} // namespace QxTest
