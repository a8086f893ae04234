#pragma once
// The internal synthesiser's preset bank as the engine sets it up: the bank starts with default
// patches and globals and may load "presets.v2b"; the synthesiser takes the bank's patch map,
// a sample rate and the 23 global bytes.
#include "dsp/synth.h"

#include <cstdint>

namespace Qx {
class CMemoryFile;
}

namespace V2 {

class Presets
{
public:
    static constexpr int kPatches = 128;
    static constexpr int kNameSize = 32;
    static constexpr int kGlobals = 23;

    Presets() { init(); }

    // Default patches ("Init Patch #%03d") and globals.
    void init();
    // A whole bank ("v2p0") or one patch ("v2p1") from a file held in memory; the memory is
    // released whatever the result. False when no patch was read (the bank is left as it was):
    // for now always, as patches are not decoded yet.
    bool load(Qx::CMemoryFile& file);

    const PatchBinary::Map* map() const { return nullptr; }

    char names[kPatches][kNameSize];
    uint8_t globals[kGlobals];
    bool loaded = false;
};

} // namespace V2
