#pragma once
// Building WAV images by hand, and running the outside audio tools that serve as oracles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/MemoryFile.h"

namespace QxTest {

inline std::string le(uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; i++)
        s += char(uint8_t(v >> (8 * i)));
    return s;
}

inline std::string chunk(const char* id, const std::string& body)
{
    return std::string(id, 4) + le(body.size(), 4) + body;
}

inline std::string fmtBody(int tag, int channels, int rate, int bits, int blockAlign = 0)
{
    if (!blockAlign) blockAlign = channels * bits / 8;
    return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(uint64_t(rate) * blockAlign, 4) +
           le(blockAlign, 2) + le(bits, 2);
}

// "RIFF", size, "WAVE", then the chunks as given.
inline std::string riff(const std::string& chunks)
{
    return "RIFF" + le(chunks.size() + 4, 4) + "WAVE" + chunks;
}

inline std::string wavImage(int tag, int channels, int rate, int bits, const std::string& samples,
                            int blockAlign = 0)
{
    return riff(chunk("fmt ", fmtBody(tag, channels, rate, bits, blockAlign)) + chunk("data", samples));
}

// A view over the bytes of a string that outlives it.
inline Qx::CMemoryFile memory(const std::string& bytes)
{
    return Qx::CMemoryFile(bytes.data(), uint32_t(bytes.size()));
}

inline bool haveTool(const char* name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command quietly; true when it exits 0.
inline bool sh(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The output of a shell command.
inline std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

} // namespace QxTest

// scripts/setup installs every tool the tests use; a machine without one skips with a message.
#define QX_REQUIRE_TOOL(name)                                                                                \
    do {                                                                                                     \
        if (!QxTest::haveTool(name)) GTEST_SKIP() << name << " is not installed (scripts/setup)";            \
    } while (0)
