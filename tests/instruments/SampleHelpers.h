#pragma once
// Building WAV images by hand, and running the outside audio tools that serve as oracles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include "base/MemoryFile.h"
#include "instruments/PelornSample.h"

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

inline std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

inline bool leftTemporaries(const std::string& folder)
{
    for (const std::string& n : filesIn(folder))
        if (n.find("~zelk") != std::string::npos) return true;
    return false;
}

// A stereo sample of `frames` frames, data made here.
inline std::unique_ptr<Qx::PelornSample> toneSample(uint32_t frames)
{
    auto s = std::make_unique<Qx::PelornSample>();
    EXPECT_TRUE(s->data.create(2, 16, 44100, int(frames)));
    s->data.data.scale = 1.0f / 65536;
    for (uint32_t i = 0; i < frames; i++) {
        s->data.data.data[0][i] = float(std::round(12000 * std::sin(i * 0.01)) / 65536);
        s->data.data.data[1][i] = float(std::round(9000 * std::cos(i * 0.003)) / 65536);
    }
    s->data.filename = "kick.wav";
    s->setName("Kick");
    return s;
}

} // namespace QxTest

// scripts/setup installs every tool the tests use; a machine without one skips with a message.
#define QX_REQUIRE_TOOL(name)                                                                                \
    do {                                                                                                     \
        if (!QxTest::haveTool(name)) GTEST_SKIP() << name << " is not installed (scripts/setup)";            \
    } while (0)
