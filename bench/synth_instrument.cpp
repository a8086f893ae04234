// The synthesiser as an instrument: a busy block through the adapter (32 channels with 4 notes
// each, per-channel mode, at 48 kHz) as a share of the block's real time, and reading a whole
// bank.
#include "base/MemoryFile.h"
#include "dsp/V2.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"
#include "engine/PelornV2.h"
#include "instruments/PelornInstrument.h"
#include "model/Channel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two costs are measured around the synth adapter: rendering blocks from engine notes, and parsing
// a bank held in memory. The first builds its channels and notes once and then sends them through
// the adapter block after block; the second assembles the bank's bytes once and loads them
// repeatedly.
constexpr int kBlock = 512;
constexpr int kRate = 48000;

} // namespace

static void SynthBusyBlock(benchmark::State& state)
{
    auto synth = std::make_unique<Qx::PelornV2>();
    V2::PatchBinary patch = V2::defaultPatch;
    patch.params[8] = 2;   // a pulse on oscillator 2
    patch.params[64] = 30; // reverb send
    patch.params[65] = 20; // delay send
    // The edited patch goes into the preset store before init receives the store's map. The
    // globals come from the same store.
    synth->presets.patch(0) = patch;
    synth->synth.init(synth->presets.map(), kRate);
    synth->synth.setGlobals(synth->presets.globals);

    std::vector<std::unique_ptr<Qx::Channel>> records;
    std::vector<std::unique_ptr<Qx::Note>> notes;
    Qx::PelornInstrument instrument;
    instrument.midiProgram = 0;
    for (int c = 0; c < 32; ++c) {
        // Records and notes are allocated one by one because notes keep raw pointers to their
        // channel record; growth of the vectors moves the owning pointers but not the objects.
        records.push_back(std::make_unique<Qx::Channel>());
        records.back()->index = c;
        for (int k = 0; k < 4; ++k) {
            notes.push_back(std::make_unique<Qx::Note>());
            Qx::Note& n = *notes.back();
            n.channelRecord = records.back().get();
            n.instrument = &instrument;
            // For channel 13 and k = 2 this is 40 + 8 + 1 = 49: the four notes of a channel lie 4
            // apart, and the base shifts by channel modulo 12.
            n.pitch = uint16_t(40 + 4 * k + c % 12);
            n.volume = 48;
        }
    }
    auto buffers = std::make_unique<Qx::Buffer[]>(2);
    Qx::Buffers view{kBlock, 2, buffers.get()};
    auto out = std::make_unique<Qx::PelornOutput>();

    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Each channel's four notes go in first, then its send and its channel processing; the
        // output is collected once, after all 32 channels. Channel 3's third note is entry 3 * 4 +
        // 2 = 14.
        for (int c = 0; c < 32; ++c) {
            for (int k = 0; k < 4; ++k)
                synth->processNote(*notes[size_t(c * 4 + k)], view.at(0), kBlock);
            synth->send(view, 0);
            synth->processChannel(c, kBlock);
        }
        out->clear(kBlock);
        synth->output(out.get());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out->bus[0]);
    }
    const double perBlock = seconds / double(state.iterations());
    // Uses wall-clock time summed over the blocks, clearing the output included. A mean of 1.067
    // ms against a block of 10.67 ms gives 0.1.
    state.counters["share_of_real_time"] = perBlock / (double(kBlock) / kRate);
}
BENCHMARK(SynthBusyBlock)->Unit(benchmark::kMicrosecond);

static void SynthBankLoad(benchmark::State& state)
{
    // A full bank of today's layout: names, 128 patches, globals and a speech block.
    std::string bytes = "v2p0" + std::string(4096, 'n');
    // Lengths are written low byte first whatever the host's byte order: 128 * 855 = 109440
    // becomes 80 AB 01 00 in hex.
    auto putU32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char(v >> (8 * i)));
    };
    // From here on each section is preceded by its length in bytes, unlike the names above, so a
    // length and the data appended after it must change together.
    putU32(128 * 855);
    for (int i = 0; i < 128; ++i)
        bytes.append(reinterpret_cast<const char*>(&V2::defaultPatch), 855);
    putU32(23);
    bytes.append(reinterpret_cast<const char*>(V2::defaultGlobals), 23);
    putU32(16384);
    bytes += std::string(16384, 'a');

    auto presets = std::make_unique<V2::Presets>();
    for (auto _ : state) {
        // A new file is filled in each pass so that load starts from an unread one; the allocation
        // and the copy are therefore timed too.
        Qx::CMemoryFile file;
        file.allocate(uint32_t(bytes.size()));
        std::memcpy(file.data, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(presets->load(file));
    }
}
BENCHMARK(SynthBankLoad)->Unit(benchmark::kMicrosecond);
