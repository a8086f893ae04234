// The instrument library's loader on whatever stands as "Instruments.zip" among the resources:
// the set reader, the categories and fix-ups, both sample workers and the MIDI-out instruments.
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "instruments/PelornInstruments.h"
#include "platform/foundation/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    static const bool ready = [] {
        Platform::Foundation::setBundleResourceFolder(QxFuzz::scratch());
        return true;
    }();
    static std::unique_ptr<Qx::PelornLibrary> set = std::make_unique<Qx::PelornLibrary>(163, 2000);
    if (!ready || !QxFuzz::writeBytes(QxFuzz::scratchFile("Instruments.zip"), data, size)) return 0;
    set->loadLibrary();
    return 0;
}
