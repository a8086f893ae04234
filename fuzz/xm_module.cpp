// The FastTracker reader on any bytes: header, the pattern header search, packed cells,
// instruments, envelopes and delta-coded sample data, with the song it fills checked against its
// promises, its probe, without whose Yes nothing loads, and its messages: a refusal, or each
// warning once however often the file repeats it.
#include <cstdint>

#include "base/MemoryFile.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ModuleSong.h"
#include "import/XMImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    static Qx::PelornModule* song = new Qx::PelornModule; // each load clears it first
    const int before = QxFuzz::loggedLines();
    Qx::CMemoryFile file(data, uint32_t(size));
    const int result = Qx::FastTracker::load(file, *song);
    QxFuzz::checkProbe(Qx::FastTracker::probe, data, size, result != 0);
    QxFuzz::checkModuleSong(*song, result);
    // Past 200 patterns, past 2000 samples, 4-bit data: three kinds of warning at most.
    QxFuzz::checkMessages(before, 3);
    return 0;
}
