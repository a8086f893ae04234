// The SoundFont 2 bank reader on any bytes: the chunk tree, the listings and the preset import of
// the first two presets into a sample array; and its probe, without whose Yes no bank loads.
#include <cstdint>
#include <memory>
#include <string>

#include "base/MemoryFile.h"
#include "base/SoundFont.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Qx::CMemoryFile image(data, uint32_t(size));
    {
        Qx::SF2::File bank;
        const bool loaded = bank.load(image);
        if (loaded && bank.find("phdr") != bank.phdr) __builtin_trap();
        QxFuzz::checkProbe(Qx::SF2::probe, data, size, loaded);
    }
    const std::string path = QxFuzz::scratchFile("bank.sf2");
    if (!QxFuzz::writeBytes(path, data, size)) return 0;
    Qx::PelornList<Qx::SF2::sfPresetHeader> presets;
    Qx::PelornList<Qx::SF2::sfSample> samples;
    Qx::SF2::listPresets(path.c_str(), &presets);
    Qx::SF2::listSamples(path.c_str(), &samples);

    static std::unique_ptr<Qx::PelornSample[]> slots(new Qx::PelornSample[2000]);
    for (const char* suffix : {"", "::1"}) {
        Qx::PelornInstrument instrument;
        const unsigned status = instrument.loadSF2((path + suffix).c_str(), slots.get(), -1);
        if (status > 4) __builtin_trap();
        for (int i = 0; i < 2000; i++)
            if (!slots[i].isEmpty()) slots[i].reset();
    }
    return 0;
}
