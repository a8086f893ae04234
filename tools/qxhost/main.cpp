// qxhost: renders a song through the component to a WAV file, runs host scripts and reports
// what it loaded.
#include "platform/clock/Clock.h"
#include "tools/qxhost/LivePlay.h"
#include "tools/qxhost/Program.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

// The view's fonts stay in fontconfig's and pango's caches for the life of the process; the
// leak checker of sanitised builds would count them as lost.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\n";
}

namespace {

// Writes straight to a descriptor.
class DescriptorBuffer : public std::streambuf
{
public:
    explicit DescriptorBuffer(int descriptor) : fd(descriptor) {}

protected:
    int overflow(int c) override
    {
        if (c == traits_type::eof()) return 0;
        const char ch = char(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::streamsize done = 0;
        while (done < n) {
            const ssize_t put = ::write(fd, s + done, size_t(n - done));
            if (put <= 0) break;
            done += put;
        }
        return done;
    }

private:
    int fd;
};

// Keeps each line whole in one write: the component's threads log to the same descriptor and
// would otherwise split the program's one line of failure.
class LineBuffer : public std::streambuf
{
public:
    explicit LineBuffer(int descriptor) : target(descriptor) {}
    ~LineBuffer() override { sync(); }

protected:
    int overflow(int c) override
    {
        if (c == traits_type::eof()) return 0;
        pending += char(c);
        if (c == '\n') sync();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        pending.append(s, size_t(n));
        if (pending.find('\n') != std::string::npos) sync();
        return n;
    }
    int sync() override
    {
        const std::streamsize n = std::streamsize(pending.size());
        const bool written = n == 0 || target.sputn(pending.data(), n) == n;
        pending.clear();
        return written ? 0 : -1;
    }

private:
    DescriptorBuffer target;
    std::string pending;
};

} // namespace

int main(int argc, char** argv)
{
    // The program's clock starts here: the timings that render reports count from this read.
    Platform::Clock::nanoseconds();
    // "--verbose" anywhere shows the component's console chatter; it is no option of a command.
    std::vector<std::string> args;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            args.emplace_back(argv[i]);
    }
    // Standard output carries the summary alone and standard error the program's own errors;
    // the component's console messages go to standard error with --verbose, else nowhere.
    std::fflush(stdout);
    std::fflush(stderr);
    QxHost::setStatusTerminal(::isatty(STDERR_FILENO) == 1);
    const int summary = ::dup(STDOUT_FILENO);
    const int errors = ::dup(STDERR_FILENO);
    const int chatter = verbose ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (summary < 0 || errors < 0 || chatter < 0 || ::dup2(chatter, STDOUT_FILENO) < 0 ||
        ::dup2(chatter, STDERR_FILENO) < 0)
        return QxHost::runProgram(args, std::cout, std::cerr);
    ::close(chatter);
    DescriptorBuffer buffer(summary);
    std::ostream out(&buffer);
    LineBuffer lines(errors);
    std::ostream err(&lines);
    QxHost::renderEndsProcess = true;
    const int code = QxHost::runProgram(args, out, err);
    err.flush();
    ::close(summary);
    ::close(errors);
    return code;
}
