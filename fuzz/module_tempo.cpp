// The tempo the host reads from a song's "Module.xml".
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tools/qxhost/SongArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const double tempo = QxHost::moduleTempo(reinterpret_cast<const char*>(data), size);
    if (tempo < 0.0 || !std::isfinite(tempo)) __builtin_trap();
    return 0;
}
