// Sample archives (".kvs") held in memory: the first two elements of their "Sample.xml" with
// their data entries.
#include <cstdint>

#include "base/MemoryFile.h"
#include "instruments/PelornSample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Qx::CMemoryFile archive(data, uint32_t(size));
    Qx::PelornSample sample;
    sample.loadRV(archive, 0);
    sample.loadRV(archive, 1);
    return 0;
}
