// Whole instrument sets from archives held in memory: the set reader and both sample workers.
#include <cstdint>
#include <memory>

#include "base/MemoryFile.h"
#include "instruments/PelornInstruments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    static std::unique_ptr<Qx::PelornInstruments> set = std::make_unique<Qx::PelornInstruments>(163, 2000);
    Qx::CMemoryFile archive(data, uint32_t(size));
    set->load(archive, false);
    set->loadSamples(archive, 0, 2);
    set->loadSamples(archive, 1, 2);
    return 0;
}
