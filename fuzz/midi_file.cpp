// The Standard MIDI File reader on any bytes: header, chunks, running status, meta and system
// events, the conductor layout and the placing, with the song it fills checked against its
// promises: imported or not, cells inside their patterns with pitches and volumes the song can
// hold, and an order list of real patterns; and its probe, without whose Yes nothing loads.
#include <cstdint>

#include "base/MemoryFile.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ModuleSong.h"
#include "import/MIDIImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    QxFuzz::scratch();
    static Qx::Pelorn* engine = [] {
        auto* e = new Qx::Pelorn; // built once: an engine takes long to make
        if (Qx::_global) Qx::_global->log.setReaderThread();
        return e;
    }();
    static Qx::PelornModule* song = new Qx::PelornModule;
    song->clear(120.0, 6.0, 4);
    Qx::CMemoryFile file(data, uint32_t(size));
    const int result = Qx::StandardMIDI::load(*engine, file, *song);
    if (result != 0 && result != 2) __builtin_trap();
    QxFuzz::checkProbe(Qx::StandardMIDI::probe, data, size, result != 0);
    QxFuzz::checkModuleSong(*song, result);
    for (const Qx::PelornPattern& p : song->patterns)
        for (const Qx::PelornTrack* t : p.tracks.tracks) {
            if (!t) continue;
            for (int r = 0; r < p.length(); r++) {
                const Qx::PelornRow* cell = t->cells.get(r);
                if (cell && cell->volume > 64 && cell->volume != 65535) __builtin_trap();
            }
        }
    for (const Qx::PelornOrderEntry& e : song->order.entries)
        if (e.layer[0] >= Qx::PelornModule::kPatterns) __builtin_trap();
    return 0;
}
