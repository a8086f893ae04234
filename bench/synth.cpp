// The synthesiser's render costs as a share of real time per 512-frame block at 48 kHz, beside
// a plain libm sine per voice; the cost of init after a short block; the memory one synth adds.
#include "dsp/synth.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Benchmarks here drive separate stages of one synthesiser directly: single voices, one channel's
// chain, the global stage, and init. Most start from benchSynth, which initialises a synth, gives
// it the patch from benchPatch and sets up voices by hand on channel 0. The throughput runs render
// kFrames per iteration and report through realTimeShare, which holds only while each iteration
// renders exactly one such block. The last benchmark reads the process's resident memory instead
// of timing audio.
constexpr int kRate = 48000;
constexpr int kFrames = 512;

// CPU time per second of audio rendered: 1.0 is all of one core.
benchmark::Counter realTimeShare()
{
    // The rate flag gives blocks' seconds of audio per CPU second, and the invert flag turns that
    // round. One block lasts 512 / 48000 s, about 10.67 ms, so an iteration that takes 1.067 ms of
    // CPU time reports 0.1.
    return benchmark::Counter(double(kFrames) / kRate,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Parameters are one flat float array addressed by offsets: field i of oscillator k lies at Osc1 +
// 6 * k + i, so field 3 of the second oscillator is Osc1 + 9. The other groups are filled by
// offset from their first entry in the same way.
V2::Patch benchPatch()
{
    using P = V2::VoiceParams;
    using C = V2::ChannelParams;
    V2::Patch patch;
    float* p = patch.params;
    const float osc[3][6] = {{1, 0, 64, 64, 40, 100}, {2, 0, 76, 70, 64, 60}, {4, 0, 64, 64, 30, 20}};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 6; ++i)
            p[P::Osc1 + 6 * k + i] = osc[k][i];
    p[P::Pan] = p[P::Transpose] = p[P::Balance] = 64;
    p[P::Filter1] = 1, p[P::Filter1 + 1] = 90, p[P::Filter1 + 2] = 40;
    p[P::Filter2] = 6, p[P::Filter2 + 1] = 100, p[P::Routing] = 2;
    p[P::Distortion] = 1, p[P::Distortion + 1] = 40, p[P::Distortion + 2] = 100, p[P::Distortion + 3] = 64;
    const float env[6] = {10, 40, 100, 64, 40, 128};
    for (int i = 0; i < 6; ++i)
        p[P::Env1 + i] = p[P::Env2 + i] = env[i];
    p[P::Lfo1 + 3] = 70, p[P::Lfo1 + 6] = 64, p[P::Lfo2] = 3, p[P::Lfo2 + 3] = 50;
    // Channel parameters follow the voice parameters in the same array, so the ChannelParams
    // offsets count from here and not from the start of the patch.
    float* ch = p + V2::kVoiceParams;
    const std::pair<int, float> channel[] = {
        {C::Gain, 100},           {C::AuxAReceive, 20},    {C::AuxASend, 20},       {C::Reverb, 40},
        {C::Delay, 30},           {C::BassBoost, 40},      {C::Distortion, 2},      {C::Distortion + 1, 40},
        {C::Distortion + 2, 100}, {C::Distortion + 3, 64}, {C::Chorus, 90},         {C::Chorus + 1, 80},
        {C::Chorus + 2, 20},      {C::Chorus + 3, 30},     {C::Chorus + 4, 40},     {C::Chorus + 5, 40},
        {C::Chorus + 6, 64},      {C::Compressor, 2},      {C::Compressor + 1, 1},  {C::Compressor + 3, 5},
        {C::Compressor + 4, 80},  {C::Compressor + 5, 64}, {C::Compressor + 6, 20}, {C::Compressor + 7, 64},
        {C::Compressor + 8, 64},
    };
    for (auto [at, value] : channel)
        ch[at] = value;
    // The count must match the entries filled below. The last value of each entry is an index into
    // the voice parameters, here the second field of the first filter and the sixth of the first
    // envelope.
    patch.count = 2;
    patch.modulations[0] = {10, 100, P::Filter1 + 1};
    patch.modulations[1] = {0, 127, P::Env1 + 5};
    return patch;
}

const uint8_t kGlobals[V2::kGlobals] = {64,  64, 32, 127, 100, 80, 64, 64, 10, 10, 64, 0,
                                        127, 2,  1,  1,   2,   90, 32, 20, 64, 64, 0};

// Voices are put straight into the voice map rather than started by note events, so the caller
// gets exactly the number asked for. With 0 voices the synth has its patch and globals but no
// voice set up here.
std::unique_ptr<V2::Synth> benchSynth(int voices)
{
    auto synth = std::make_unique<V2::Synth>();
    synth->init(nullptr, kRate);
    synth->setGlobals(kGlobals);
    synth->patches[0] = benchPatch();
    synth->chanState[0].program = 0;
    for (int v = 0; v < voices; ++v) {
        synth->voicemap[v].channel = 0;
        V2::Voice& voice = synth->voice(v);
        // Notes run from 30 to 89 and then repeat: voice 59 gets 89 and voice 60 gets 30 again, so
        // 256 voices stay in that range.
        voice.note = float(30 + v % 60);
        voice.velocity = 100;
        voice.gate = true;
        // Stored after the note, velocity and gate are set, so that the first values worked out
        // for the voice can take them into account.
        synth->storeVoiceValues(v);
    }
    return synth;
}

// Voices rendered with their control ticks, dry.
void VoiceRender(benchmark::State& state)
{
    const int voices = int(state.range(0));
    auto synth = benchSynth(voices);
    std::vector<float> out(kFrames);
    for (auto _ : state) {
        for (int v = 0; v < voices; ++v) {
            // Repeated for each voice in each block, so the share includes the control work and
            // not only the rendering of samples.
            synth->storeVoiceValues(v);
            synth->voice(v).run(out.data(), kFrames);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["share"] = realTimeShare();
}
BENCHMARK(VoiceRender)->Arg(16)->Arg(64)->Arg(256);

// The native peer: one libm sine per voice and sample.
void NativeSineVoices(benchmark::State& state)
{
    const int voices = int(state.range(0));
    std::vector<float> out(kFrames);
    std::vector<double> phase(size_t(voices), 0.0);
    for (auto _ : state) {
        for (int v = 0; v < voices; ++v) {
            // Voice v sounds at 110 + v Hz, and the step is its phase advance in radians per
            // sample. The phases live outside the timed loop, so each block carries on where the
            // last one stopped.
            const double step = 2 * M_PI * (110.0 + v) / kRate;
            for (int i = 0; i < kFrames; ++i) {
                out[size_t(i)] += float(std::sin(phase[size_t(v)]));
                phase[size_t(v)] += step;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["share"] = realTimeShare();
}
BENCHMARK(NativeSineVoices)->Arg(16)->Arg(64)->Arg(256);

// One channel chain with every stage on, sends included.
void ChannelChain(benchmark::State& state)
{
    auto synth = benchSynth(1);
    // Done once before the loop, so the figure covers the audio work of the chain without this
    // control update.
    synth->storeChanValues(0, 0, 0);
    V2::Instance& in = synth->instance();
    V2::Channel& chain = synth->channel(0);
    for (auto _ : state) {
        // The count is set before the samples are written, and the input is written afresh in each
        // iteration so that every pass starts from the same signal. The fill, with its sines, is
        // part of the measured time.
        in.channelBuffer.setCount(kFrames);
        for (int i = 0; i < kFrames; ++i)
            in.channelBuffer[i] = {0.3f * std::sin(i * 0.05f), 0.3f * std::cos(i * 0.031f)};
        benchmark::DoNotOptimize(chain.processStereo(kFrames));
    }
    state.counters["share"] = realTimeShare();
}
BENCHMARK(ChannelChain);

// The global stage: reverb, delay, DC blocker, cuts, master compressor, final mix.
void PostProcess(benchmark::State& state)
{
    auto synth = benchSynth(1);
    V2::Instance& in = synth->instance();
    std::vector<float> left(kFrames), right(kFrames);
    float* out[] = {left.data(), right.data()};
    for (auto _ : state) {
        // Both buses and the mix are refilled for each pass. The mix is a constant 0.3 on one side
        // and -0.3 on the other, so the DC blocker has a steady offset to work on.
        in.mainMix.setCount(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            in.reverbBus[i] = 0.2f * std::sin(i * 0.07f);
            in.delayBus[i] = 0.1f * std::sin(i * 0.02f);
            in.mainMix[i] = {0.3f, -0.3f};
        }
        synth->postProcess(out, kFrames);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["share"] = realTimeShare();
}
BENCHMARK(PostProcess);

// init after a block in which eight voices played through the per-voice path.
void InitAfterEightVoices(benchmark::State& state)
{
    auto synth = benchSynth(0);
    std::vector<float> out(kFrames);
    float* outs[] = {out.data(), nullptr};
    for (auto _ : state) {
        // Only init is timed. The channel and voice state is set again in each pass because the
        // init of the previous pass lies in between.
        state.PauseTiming();
        synth->chanState[0].program = 0;
        for (int v = 0; v < 8; ++v) {
            synth->voicemap[v].channel = 0;
            synth->voice(v).gate = true;
            synth->processNote(v, outs, kFrames);
        }
        state.ResumeTiming();
        synth->init(nullptr, kRate);
    }
}
BENCHMARK(InitAfterEightVoices);

// The second field of statm is the number of resident pages. The factor 4 takes pages of 4 KiB, so
// 256 pages give 1024. If the file cannot be opened or parsed the result is 0.
long residentKilobytes()
{
    long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// The resident memory one synthesiser adds: built and initialised, then after a block of eight
// voices.
void ResidentMemory(benchmark::State& state)
{
    long idle = 0, playing = 0;
    for (auto _ : state) {
        // Read before the synth is built, so both figures are growth from the same starting point.
        // The synth is freed at the end of each pass and the variables are overwritten, so the
        // counters show the last pass.
        const long before = residentKilobytes();
        auto synth = benchSynth(0);
        idle = residentKilobytes() - before;
        std::vector<float> out(kFrames);
        float* outs[] = {out.data(), nullptr};
        for (int v = 0; v < 8; ++v) {
            synth->voicemap[v].channel = 0;
            synth->voice(v).gate = true;
            synth->processNote(v, outs, kFrames);
        }
        // Both sides may share one buffer because the sound is thrown away; only the memory
        // touched by the stage matters here.
        float* mix[] = {out.data(), out.data()};
        synth->postProcess(mix, kFrames);
        playing = residentKilobytes() - before;
    }
    state.counters["idle_kB"] = double(idle);
    state.counters["eight_voices_kB"] = double(playing);
    // The size of the object itself, without anything it allocates separately, for comparison with
    // the resident figures.
    state.counters["object_kB"] = double(sizeof(V2::Synth)) / 1024.0;
}
BENCHMARK(ResidentMemory)->Iterations(3);

} // namespace
