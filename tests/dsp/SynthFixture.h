#pragma once
// A synthesiser with one hand-built patch on channel 0: osc 1 a sine at full gain, oscillators
// 2 and 3 off, both filters bypassed, envelope 1 an organ gate, no modulation, channel sends
// and compressor off.
#include "dsp/synth.h"

#include <memory>
#include <vector>

namespace SynthTest {

using P = V2::VoiceParams;
using C = V2::ChannelParams;

inline V2::Patch testPatch()
{
    V2::Patch patch;
    float* p = patch.params;
    p[P::Pan] = 64;
    p[P::Transpose] = 64;
    for (int k = 0; k < 3; ++k) {
        float* o = p + P::Osc1 + 6 * k;
        o[0] = k == 0 ? 3 : 0; // sine, off
        o[2] = 64;
        o[3] = 64;
        o[4] = 64;
        o[5] = k == 0 ? 128 : 0;
    }
    p[P::Balance] = 64;
    p[P::Distortion + 1] = 32;
    float* env1 = p + P::Env1;
    env1[2] = 128; // sustain
    env1[3] = 64;  // sustain rate: flat
    env1[5] = 128; // gain
    float* env2 = p + P::Env2;
    env2[2] = 128;
    env2[3] = 64;
    env2[5] = 128;
    float* ch = p + V2::kVoiceParams;
    ch[C::Chorus] = 64; // no chorus
    ch[C::Chorus + 1] = 64;
    ch[C::Compressor + 8] = 64;
    return patch;
}

// A synth at `rate` with the test patch as program 0 on channel 0.
inline std::unique_ptr<V2::Synth> makeSynth(int rate = 44100, const V2::Patch& patch = testPatch())
{
    auto synth = std::make_unique<V2::Synth>();
    synth->init(nullptr, rate);
    synth->patches[0] = patch;
    synth->chanState[0].program = 0;
    return synth;
}

// Voice v on channel 0 at `note`, gate open, parameters taken.
inline V2::Voice& startVoice(V2::Synth& synth, int v, float note)
{
    synth.voicemap[v].channel = 0;
    V2::Voice& voice = synth.voice(v);
    voice.note = note;
    voice.velocity = 100;
    voice.gate = true;
    synth.storeVoiceValues(v);
    return voice;
}

// n samples of the voice's control loop.
inline std::vector<float> renderVoice(V2::Synth& synth, int v, int n)
{
    std::vector<float> out(size_t(n), 0.0f);
    synth.voice(v).run(out.data(), n);
    return out;
}

} // namespace SynthTest
