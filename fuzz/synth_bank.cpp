// Bank ("v2p0") and single-patch ("v2p1") files as the synthesiser's preset bank probes and reads
// them.
// Whatever the bytes, the bank's names stay terminated and its map keeps its 128 patches.
#include "base/MemoryFile.h"
#include "dsp/V2.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto presets = std::make_unique<V2::Presets>();
    presets->init();
    presets->current = size % 128;
    const Qx::Probe answer = presets->probe(data, size);
    Qx::CMemoryFile file;
    if (!file.allocate(uint32_t(size))) return 0;
    if (size) std::memcpy(file.data, data, size);
    // Nothing loads that the probe did not call a bank or a patch.
    if (presets->load(file) && answer != Qx::Probe::Yes) __builtin_trap();
    if (file.data) __builtin_trap();
    for (const auto& name : presets->names)
        if (std::memchr(name, 0, sizeof name) == nullptr) __builtin_trap();
    for (int i = 0; i < 128; ++i)
        if (presets->map()->offsets[i] != 512u + 855u * uint32_t(i)) __builtin_trap();
    return 0;
}
