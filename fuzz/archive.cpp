// The project archive loader: an archive held in memory read into the engine's song (document,
// guitar records, sound data and read-me page), as a load from a file does after reading it.
#include <cstdint>

#include "base/MemoryFile.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    QxFuzz::scratch();
    static Qx::Pelorn* engine = [] {
        auto* e = new Qx::Pelorn; // built once: an engine takes long to make
        if (Qx::_global) Qx::_global->log.setReaderThread();
        return e;
    }();
    Qx::CMemoryFile archive(data, uint32_t(size));
    engine->loadQx(archive, nullptr);
    return 0;
}
