// qxhost: renders a song through the component to a WAV file, runs host scripts and reports
// what it loaded.
#include "tools/qxhost/Program.h"

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>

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
    // The component's own console messages go to standard error: standard output carries the
    // summary alone.
    std::fflush(stdout);
    const int summary = ::dup(STDOUT_FILENO);
    if (summary < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return QxHost::runProgram(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    DescriptorBuffer buffer(summary);
    std::ostream out(&buffer);
    LineBuffer lines(STDERR_FILENO);
    std::ostream err(&lines);
    const int code = QxHost::runProgram(std::vector<std::string>(argv + 1, argv + argc), out, err);
    err.flush();
    ::close(summary);
    return code;
}
