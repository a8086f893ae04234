#include "engine/Library.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/Lockable.h"
#include "base/Utility.h"
#include "dsp/V2Patch.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstruments.h"

namespace Qx {

namespace {

constexpr const char* kInternalSynth = "(Internal Synth)";

// Runs `write` under the engine's song lock: the render thread reads the working patches and
// the guitars' presets under it.
template <class F> void underSongLock(Pelorn& engine, F&& write)
{
    const bool locked = engine.song.lock(kLockForever);
    write();
    if (locked) engine.song.unlock();
}

// Working patch j becomes bank patch p, with the settings tuned for patch 14 (the first filter's
// cutoff and resonance, the first LFO's rate and gain). The patch is built first and copied in
// under the lock.
void fillPatch(Pelorn& engine, int j, int p)
{
    const V2::PatchBinary::Map* map = engine.midi.synth.presets.map();
    if (!map || j < 0 || j >= V2::kPrograms || p < 0 || p >= V2::kPrograms) return;
    V2::Patch patch;
    patch = map->patch(p);
    if (p == 14) {
        patch.params[21] = 98.0f;
        patch.params[22] = 90.0f;
        patch.params[47] = 14.0f;
        patch.params[50] = 70.0f;
    }
    underSongLock(engine, [&] { engine.midi.synth.synth.patches[j] = patch; });
}

// The settings every instrument on the internal synthesiser port shares.
void playOnSynth(PelornInstrument& in, int channel, int program, uint8_t duplicateAction)
{
    in.midiOut = 1;
    in.midiPortName = kInternalSynth;
    in.midiPortIndex = 1;
    in.midiChannel = channel;
    in.midiProgram = program;
    in.newNoteAction = 2;
    in.duplicateCheck = 1;
    in.duplicateAction = duplicateAction;
}

} // namespace

void* Library::loadLibraryThread(void* argument)
{
    auto* engine = static_cast<Pelorn*>(argument);
    if (!engine) return nullptr;
    PelornLibrary& library = engine->library;
    library.loaded.store(false, std::memory_order_release);
    library.loadLibrary(&library.sampleTotal, &library.stopLoading);
    // A stopped load left the set empty: nothing to add to it, and the library is not in.
    if (!library.stopLoading.load(std::memory_order_acquire) || !library.isEmpty()) {
        loadSynths(engine);
        library.loaded.store(true, std::memory_order_release);
        std::printf("Instrument library loaded.\n");
        std::fflush(stdout);
    }
    library.loading.store(false, std::memory_order_release);
    return nullptr;
}

int Library::loadSynths(Pelorn* engine)
{
    if (!engine) return 0;
    PelornInstruments* set = engine->song.instruments.chain;
    if (!set || set->count() < 1) return 0;
    const int first = set->firstEmpty();
    if (first < 0) return 0;
    int slot = first;
    for (int j = 0; j < kSynthRows && slot < set->count(); j++, slot++) {
        const int p = synthPatch(j);
        // A row whose program names no bank patch is a broken table: its slot stays as it is.
        if (p < 0) continue;
        fillPatch(*engine, j, p);
        set->edit(slot, [j](PelornInstrument& in) {
            Qx::snprintf(in.label, 2, "%02d", j);
            in.setName(synth_selections[j].name);
            in.category = synth_selections[j].category;
            playOnSynth(in, 1, j, 1);
            in.midiBankMSB = 0;
        });
    }
    static constexpr struct
    {
        const char* name;
        const char* label;
        int channel;
    } guitars[2] = {{"Virtual Guitar 1", "GX", 2}, {"Virtual Guitar 2", "GY", 3}};
    for (const auto& guitar : guitars) {
        if (slot >= set->count()) break;
        set->edit(slot++, [&guitar](PelornInstrument& in) {
            std::memcpy(in.label, guitar.label, sizeof in.label);
            in.setName(guitar.name);
            in.category = "Physical Models";
            playOnSynth(in, guitar.channel, 0, 0);
        });
    }
    return 1;
}

bool Library::reloadSynths(Pelorn* engine)
{
    if (!engine || !engine->song.instruments.chain) return false;
    const PelornInstruments& set = *engine->song.instruments.chain;
    for (int i = 0; i < set.count(); i++) {
        const PelornInstrument& in = set[i];
        // Channels 2 and 3 of the internal port play the guitars.
        if (!in.midiOut || in.midiPortIndex != 1 || in.midiChannel == 2 || in.midiChannel == 3) continue;
        const int p = synthPatch(in.midiProgram);
        if (p >= 0) fillPatch(*engine, in.midiProgram, p);
    }
    underSongLock(*engine, [&] {
        for (Guitar& guitar : engine->midi.guitars)
            guitar.load(0);
    });
    return true;
}

} // namespace Qx
