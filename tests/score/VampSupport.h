#pragma once
// The Vamp plug-ins the analysis tests load: the fixtures built with the tests under the
// analysis libraries' names and the example plug-ins of vamp-examples, both found through
// VAMP_PATH as a user's installation would be. Mono samples made in the test.
#include "instruments/PelornSampleFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace QxTest {

// Points the SDK's search path at the fixtures and the example plug-ins. The same value for
// every test of the program: the SDK remembers where it found a plug-in.
inline void useVampPlugins()
{
    static const bool set = [] {
        const std::string path = std::string(QX_VAMP_FIXTURES) + ":" + QX_VAMP_EXAMPLES;
        return setenv("VAMP_PATH", path.c_str(), 1) == 0;
    }();
    (void)set;
}

// A one-channel 32-bit sample of `frames` frames at 44100 Hz whose frame i is value(i) at a
// sound file's scale: the sample holds half of it, as the reader would.
inline void fillSample(Qx::PelornSampleFile& sample, int frames, const std::function<float(int)>& value)
{
    sample.create(1, 32, 44100, frames);
    for (int i = 0; i < frames; ++i)
        sample.data.data[0][i] = value(i) * 0.5f;
}

// The sample's first channel as a 32-bit float WAV file, at a sound file's scale (twice what the
// sample holds).
inline bool writeFloatWAV(const std::string& path, const Qx::PelornSampleFile& sample)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = sample.length * 4;
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3); // IEEE float
    u16(1);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    for (uint32_t i = 0; i < sample.length; ++i) {
        const float v = sample.data.data[0][i] * 2.0f;
        std::fwrite(&v, 4, 1, f);
    }
    return std::fclose(f) == 0;
}

} // namespace QxTest
