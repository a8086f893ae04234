// Importing every preset of the TimGM6mb bank, beside reading the bank file alone and listing its
// presets: how much of an import is the file read that every import repeats.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/MemoryFile.h"
#include "base/SoundFont.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"

namespace {

// Opening the bank, listing its presets and importing each preset by number are timed separately
// on the same path, so the costs can be set side by side.
const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

void BM_ImportEveryPreset(benchmark::State& state)
{
    Qx::PelornList<Qx::SF2::sfPresetHeader> presets;
    // The listing runs once before the timed loop: it gives the loop its preset count, and a
    // failure here ends the benchmark as skipped.
    if (!Qx::SF2::listPresets(kBank, &presets)) {
        state.SkipWithError("timgm6mb-soundfont is not installed");
        return;
    }
    std::unique_ptr<Qx::PelornSample[]> slots(new Qx::PelornSample[2000]);
    for (auto _ : state) {
        for (int p = 0; p < presets.count; p++) {
            Qx::PelornInstrument instrument;
            const std::string path = std::string(kBank) + "::" + std::to_string(p);
            benchmark::DoNotOptimize(instrument.loadSF2(path.c_str(), slots.get(), -1));
            // Each import starts with the slots of the one before emptied. The scan stops at the
            // first empty slot, so an import that filled three slots costs three resets, not 2000.
            // This clearing is inside the timed loop.
            for (int i = 0; i < 2000 && !slots[i].isEmpty(); i++)
                slots[i].reset();
        }
    }
    state.counters["presets"] = presets.count;
}
BENCHMARK(BM_ImportEveryPreset)->Unit(benchmark::kMillisecond);

void BM_ReadBankOnce(benchmark::State& state)
{
    for (auto _ : state) {
        Qx::CMemoryFile file;
        benchmark::DoNotOptimize(file.open(kBank));
    }
}
BENCHMARK(BM_ReadBankOnce)->Unit(benchmark::kMillisecond);

void BM_ListPresets(benchmark::State& state)
{
    for (auto _ : state) {
        Qx::PelornList<Qx::SF2::sfPresetHeader> presets;
        benchmark::DoNotOptimize(Qx::SF2::listPresets(kBank, &presets));
    }
}
BENCHMARK(BM_ListPresets)->Unit(benchmark::kMillisecond);

} // namespace
