#pragma once
// qxhost edit in a process of its own, for the tests that drive its window through the X server.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace QxTest {

// What unzip reads as the archive's document.
inline std::string documentOf(const std::string& archive)
{
    std::string text;
    if (std::FILE* p = ::popen(("unzip -p '" + archive + "' Module.xml 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            text.append(buffer, n);
        ::pclose(p);
    }
    return text;
}

class EditRun
{
public:
    // DISPLAY set as given ("" unsets it); each name of `environment` set to its value, or unset
    // where the value is empty. Its standard error goes to a file of `dir`.
    EditRun(const std::string& display, const std::vector<std::string>& args, const TempDir& dir,
            const std::vector<std::pair<std::string, std::string>>& environment = {})
        : err(dir.file("edit.err"))
    {
        pid = ::fork();
        if (pid != 0) return;
        // Ends with the test, and never holds the test runner's output open.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        if (display.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", display.c_str(), 1);
        for (const auto& [name, value] : environment)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(QX_QXHOST), const_cast<char*>("edit")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(QX_QXHOST, argv.data());
        ::_exit(127);
    }
    ~EditRun()
    {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    EditRun(const EditRun&) = delete;
    EditRun& operator=(const EditRun&) = delete;

    // The exit code, or -1 when it did not end in time (or ended by a signal).
    int wait(int ms)
    {
        for (int i = 0; i < ms / 10; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    bool running() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
    std::string errors() const { return readFile(err); }

private:
    pid_t pid = -1;
    std::string err;
};

} // namespace QxTest
