#pragma once
// Archives of whole instrument sets, written with the system's own writers.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "base/SharedObject.h"
#include "instruments/PelornSample.h"
#include "instruments/ScratchArchive.h"

namespace QxTest {

// A sample of `frames` frames holding a ramp of whole 16-bit values, which FLAC keeps exactly.
inline void fillSample(Qx::PelornSample& s, const char* name, int frames, int channels = 1, int bits = 16,
                       int rate = 44100)
{
    s.setName(name);
    ASSERT_TRUE(s.data.create(channels, bits, rate, frames));
    for (int c = 0; c < channels; c++)
        for (int i = 0; i < frames; i++)
            s.data.data.data[c][i] = float(((i * 7 + c * 3) % 64 - 32) * 1000);
}

// The integer a 16-bit writer stores for channel c at frame i: data made here hold the integers,
// data read from a file hold them scaled by 2^-bits.
inline long storedValue(const Qx::PelornSampleFile& f, uint32_t c, uint32_t i)
{
    const float x = f.data.data[c][i];
    return std::lround(f.data.scale != 0.0f ? std::ldexp(x, int(f.bits)) : x);
}

// An archive whose "Module.xml" is `<root>`, what `body` writes (it gets the archive's path for
// the sound data) and, when `close`, `</root>`.
inline bool writeSetArchive(const std::string& path, const std::function<void(FILE*, const char*)>& body,
                            const char* root = "module", bool close = true)
{
    return Qx::writeScratchArchive(path, "Module.xml", [&](FILE* xml, const char* archive) {
        std::fprintf(xml, "<%s>\n", root);
        body(xml, archive);
        if (close) std::fprintf(xml, "</%s>\n", root);
        return true;
    });
}

// A log that stands in for the shared object's while it lives.
class SharedLog
{
public:
    SharedLog()
    {
        current = log.get();
        Qx::SharedObject::install(
            {nullptr, nullptr, nullptr, nullptr, []() -> Qx::Listener* { return current; }});
    }
    ~SharedLog()
    {
        Qx::SharedObject::install({});
        current = nullptr;
    }
    SharedLog(const SharedLog&) = delete;
    SharedLog& operator=(const SharedLog&) = delete;

    Qx::Log* operator->() { return log.get(); }

private:
    std::unique_ptr<Qx::Log> log = std::make_unique<Qx::Log>();
    static inline Qx::Log* current = nullptr;
};

} // namespace QxTest
