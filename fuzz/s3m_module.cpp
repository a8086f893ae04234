// The Scream Tracker 3 reader on any bytes: header, sample headers and data, packed patterns,
// with the song it fills checked against its promises, and its probe, without whose Yes nothing
// loads.
#include <cstdint>

#include "base/MemoryFile.h"
#include "engine/PelornPreferences.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ModuleSong.h"
#include "import/S3MImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    static Qx::PelornModule* song = new Qx::PelornModule; // each load clears it first
    const int before = QxFuzz::loggedLines();
    Qx::CMemoryFile file(data, uint32_t(size));
    const int result = Qx::ScreamTracker::load(file, *song, Qx::PelornPreferences());
    // A file cut short keeps what it holds and says what is missing (a repeat of the newest
    // message is not logged again).
    if (result == 1 && QxFuzz::readerLog().getNewest(0).rfind("ERROR: File is cut short: ", 0) != 0)
        __builtin_trap();
    QxFuzz::checkProbe(Qx::ScreamTracker::probe, data, size, result != 0);
    QxFuzz::checkModuleSong(*song, result);
    QxFuzz::checkMessages(before, 1); // a refusal or what is missing, the one message it has
    return 0;
}
