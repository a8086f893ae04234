// The speaking load: 65 channels with two speech voices each, one 512-frame block at 48 kHz,
// reported beside the block's real-time length; and the translator on a 1,000-character text.
#include "dsp/E2P.h"
#include "dsp/Larynth.h"
#include "dsp/LarynthTrace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 512;
constexpr int kRate = 48000;

void SpeakingBlock(benchmark::State& state)
{
    Larynth::Voice::setSR(kRate);
    std::vector<Larynth::Voice> voices(130);
    const float settings[8] = {1, 1, 1, 0, 1, 1, 0.05f, 12000};
    for (auto& v : voices) {
        v.setSettings(&v - voices.data() < 65 ? settings : nullptr);
        v.setPhrase("!DHAX kwIHk brAWn fAAks jAHmps OWvER DHAX lEYzIY dAAg _");
        v.noteOn();
    }
    // Each voice filters a fresh block of a 110 Hz sawtooth, as a channel's instrument would give.
    std::vector<float> source(2 * kFrames), mono(kFrames), stereo(2 * kFrames);
    for (int i = 0; i < 2 * kFrames; ++i)
        source[i] = 0.5f * (float(i % 436) / 218.0f - 1.0f);
    std::string out, err;
    for (auto _ : state) {
        for (std::size_t i = 0; i < voices.size(); ++i) {
            std::copy(source.begin(), source.begin() + kFrames, mono.begin());
            std::copy(source.begin(), source.end(), stereo.begin());
            voices[i].tick(1);
            if (i % 2)
                voices[i].processStereo(stereo.data(), kFrames);
            else
                voices[i].processMono(mono.data(), kFrames);
        }
        benchmark::DoNotOptimize(mono.data());
        benchmark::DoNotOptimize(stereo.data());
    }
    Larynth::Trace::drainTo(out, err);
    // Share of real time: the block's duration against the time one iteration took.
    state.counters["blockSeconds"] = double(kFrames) / kRate;
    state.counters["realTimeShare"] = benchmark::Counter(
        double(kFrames) / kRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Larynth::Voice::setSR(44100);
}
BENCHMARK(SpeakingBlock)->Unit(benchmark::kMicrosecond);

void TranslateText(benchmark::State& state)
{
    std::string text;
    while (text.size() < 1000)
        text += "On the 3rd of May, 1100 people paid $12.50 each to hear a machine read this aloud. ";
    text.resize(1000);
    char phrase[Larynth::Voice::kPhraseSize];
    for (auto _ : state) {
        E2P::process(text.c_str(), phrase, sizeof phrase);
        benchmark::DoNotOptimize(phrase);
    }
    std::string out, err;
    Larynth::Trace::drainTo(out, err);
}
BENCHMARK(TranslateText)->Unit(benchmark::kMicrosecond);

} // namespace
