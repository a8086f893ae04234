// The preferences reader: the bytes as "Quorvalen.ini" in the preferences folder, read into an
// engine's settings.
#include <cstdint>
#include <string>

#include "base/System.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    QxFuzz::scratch();
    static Qx::Pelorn* engine = [] {
        auto* e = new Qx::Pelorn;
        if (Qx::_global) Qx::_global->log.setReaderThread();
        return e;
    }();
    std::string path;
    if (!Qx::System::GetPreferencesPath(path, "Quorvalen.ini")) return 0;
    if (!QxFuzz::writeBytes(path, data, size)) return 0;
    engine->preferences.clear();
    engine->loadPreferences(nullptr);
    return 0;
}
