// The Ogg Vorbis decoder on any bytes, read back through the WAV reader.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "instruments/PelornSampleFile.h"

// vorbisfile itself keeps a few bytes of some streams it refuses while opening them; the leak
// checker is to find ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    static const std::string path = QxFuzz::scratchFile("sample.ogg");
    if (!QxFuzz::writeBytes(path, data, size)) return 0;
    Qx::PelornSampleFile file;
    file.loadOGG(path.c_str());
    return 0;
}
