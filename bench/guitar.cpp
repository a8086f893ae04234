// The guitar model's render cost as a share of real time per 512-frame block at 48 kHz: two
// guitars with six sounding strings each, retuned every block, beside a plain libm sine per
// string as the native reference.
#include "engine/ChannelX.h"
#include "engine/Guitar.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 512;

// CPU time per second of audio rendered: 1.0 is all of one core.
benchmark::Counter realTimeShare()
{
    return benchmark::Counter(double(kFrames) / kRate,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct StringNote
{
    explicit StringNote(int channel) : runtime(bound)
    {
        record.clear(channel);
        bound.clear(channel);
        note.channelRecord = &record;
        note.effects = &runtime;
        note.pitch = uint16_t(40 + 5 * channel);
        note.velocity = 64;
        note.volume = 64;
    }
    Qx::Channel record, bound;
    Qx::ChannelX runtime;
    Qx::Note note;
};

void BM_TwoGuitarsTwelveStrings(benchmark::State& state)
{
    std::unique_ptr<Qx::Guitar> guitars[2] = {std::make_unique<Qx::Guitar>(), std::make_unique<Qx::Guitar>()};
    std::vector<std::unique_ptr<StringNote>> notes;
    for (auto& g : guitars)
        g->init(float(kRate));
    guitars[1]->load(11); // the FIR damping
    for (int i = 0; i < 12; ++i)
        notes.push_back(std::make_unique<StringNote>(i % 6));
    auto out = std::make_unique<Qx::PelornOutput>();
    int tick = 0;
    for (auto _ : state) {
        out->clear(kFrames);
        for (int g = 0; g < 2; ++g) {
            for (int s = 0; s < 6; ++s) {
                Qx::Note& n = notes[size_t(6 * g + s)]->note;
                n.pitchOffset = float(tick % 3) * 0.1f;
                if (tick % 400 == 0) n.synthState = 0; // a fresh pluck now and then keeps it sounding
                guitars[g]->prepareNote(0, n);
            }
            guitars[g]->output(out.get());
        }
        ++tick;
        benchmark::DoNotOptimize(out->bus[0]);
    }
    state.counters["share"] = realTimeShare();
}
BENCHMARK(BM_TwoGuitarsTwelveStrings);

void BM_TwelveLibmSines(benchmark::State& state)
{
    std::vector<float> out(kFrames);
    double phase[12] = {};
    for (auto _ : state) {
        for (int s = 0; s < 12; ++s) {
            const double step = 2.0 * M_PI * 82.4 * (1 + s) / kRate;
            for (int i = 0; i < kFrames; ++i) {
                out[size_t(i)] += float(std::sin(phase[s]));
                phase[s] += step;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["share"] = realTimeShare();
}
BENCHMARK(BM_TwelveLibmSines);

} // namespace
