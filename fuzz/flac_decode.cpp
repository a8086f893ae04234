// The FLAC decoders on any bytes: from memory through the stream decoder and from a file through
// the file decoder; whatever they build is read as a WAV image.
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/MemoryFile.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/PelornSampleFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    // The decoders' messages belong on standard output; here they would only slow the run.
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    Qx::CMemoryFile input(data, uint32_t(size));
    Qx::PelornSampleFile file;
    file.loadFLAC(input);
    static const std::string path = QxFuzz::scratchFile("sample.flac");
    if (QxFuzz::writeBytes(path, data, size)) file.loadFLAC(path.c_str());
    return 0;
}
