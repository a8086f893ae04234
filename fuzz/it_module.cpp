// The Impulse Tracker reader on any bytes: header, instruments, envelopes, samples (plain and
// compressed) and packed patterns, with the song it fills checked against its promises, and its
// probe, without whose Yes nothing loads.
#include <cstdint>

#include "base/MemoryFile.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ModuleSong.h"
#include "import/ITImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    static Qx::PelornModule* song = new Qx::PelornModule; // each load clears it first
    const int before = QxFuzz::loggedLines();
    Qx::CMemoryFile file(data, uint32_t(size));
    const int result = Qx::ImpulseTracker::load(file, *song);
    QxFuzz::checkProbe(Qx::ImpulseTracker::probe, data, size, result != 0);
    QxFuzz::checkModuleSong(*song, result);
    QxFuzz::checkMessages(before, 1); // a refusal, the one message it has
    return 0;
}
