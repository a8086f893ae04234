#pragma once
// Runs the outside programs that serve as oracles (unzip, python3, xmllint) on files the tests made.
#include <array>
#include <cstdio>
#include <string>

namespace QxTest {

// The text in single quotes for the shell.
inline std::string shellQuote(const std::string& text)
{
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

inline bool haveTool(const char* name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a shell command; its exit status, and its standard output in *out when given.
inline int runTool(const std::string& command, std::string* out = nullptr)
{
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        if (out) out->append(buf.data(), n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace QxTest
