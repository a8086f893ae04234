// Host MIDI and SysEx through the plug-in object: the first byte picks the entry (even: SysEx of
// the rest, odd: one MIDI event per four bytes, status, data 1, data 2 and a frame offset).
#include <cstddef>
#include <cstdint>

#include "component/PelornPlugin.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1u << 16) return 0;
    QxFuzz::scratch();
    static Qx::PelornPlugin* plugin = [] {
        auto* p = new Qx::PelornPlugin(nullptr); // built once: an engine takes long to make
        if (Qx::_global) Qx::_global->log.setReaderThread();
        p->DoInitialize();
        return p;
    }();
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode & 1) {
        for (size_t i = 0; i + 4 <= size; i += 4)
            plugin->MIDIEvent(data[i], data[i + 1], data[i + 2], data[i + 3]);
    } else {
        plugin->SysEx(size ? data : nullptr, UInt32(size));
    }
    // Keep the formula queue from filling up between runs.
    Qx::Formula::PelornParser::midi.reset();
    plugin->getEngine()->recorded.clear();
    return 0;
}
