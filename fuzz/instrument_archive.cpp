// Instrument and library archives (".kvi", "Instrument.xml" or "Module.xml") held in memory: the
// first two instrument elements with the samples they play, into one sample set.
#include <cstdint>
#include <memory>

#include "base/MemoryFile.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    // One set for the whole run, emptied of what the last input put there.
    static std::unique_ptr<Qx::PelornSample[]> samples(new Qx::PelornSample[2000]);
    for (int i = 0; i < 2000; i++)
        if (!samples[i].isEmpty()) samples[i].reset();
    Qx::CMemoryFile archive(data, uint32_t(size));
    Qx::PelornInstrument in;
    in.loadRV(archive, samples.get(), 0);
    in.loadRV(archive, samples.get(), 1);
    return 0;
}
