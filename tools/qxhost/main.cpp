// qxhost: renders a song through the component to a WAV file, runs host scripts and reports
// what it loaded.
#include "tools/qxhost/Program.h"

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <unistd.h>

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
    const int code = QxHost::runProgram(std::vector<std::string>(argv + 1, argv + argc), out, std::cerr);
    ::close(summary);
    return code;
}
