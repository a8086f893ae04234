// Patch bytes as a bank file or a formula hands them to the synthesiser: a stored patch, the
// global bytes, then (position, float) pairs written straight into the working patch. Two
// blocks through a voice, its channel chain and the global effects must stay finite.
#include "dsp/synth.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void check(const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto synth = std::make_unique<V2::Synth>();
    if (size < 2) return 0;
    static const int rates[] = {8000, 22050, 44100, 48000, 96000, 192000};
    synth->init(nullptr, rates[data[0] % 6]);
    synth->instance().mode = data[1] & 1;
    data += 2;
    size -= 2;

    V2::PatchBinary stored{};
    const size_t patchBytes = size < sizeof stored ? size : sizeof stored;
    std::memcpy(&stored, data, patchBytes);
    data += patchBytes;
    size -= patchBytes;
    uint8_t globals[V2::kGlobals] = {};
    const size_t globalBytes = size < sizeof globals ? size : sizeof globals;
    std::memcpy(globals, data, globalBytes);
    data += globalBytes;
    size -= globalBytes;

    synth->patches[0] = stored;
    for (; size >= 5; data += 5, size -= 5) {
        float value;
        std::memcpy(&value, data + 1, sizeof value);
        synth->patches[0].params[data[0] % V2::kPatchParams] = value;
    }
    synth->setGlobals(globals);
    synth->chanState[0].program = 0;
    synth->voicemap[0].channel = 0;
    V2::Voice& voice = synth->voice(0);
    voice.note = float(stored.params[88] % 128);
    voice.velocity = 100;
    voice.gate = true;

    static float out[256], left[256], right[256];
    float* voiceOut[] = {out, nullptr};
    float* mix[] = {left, right};
    for (int block = 0; block < 2; ++block) {
        std::memset(out, 0, sizeof out);
        std::memset(left, 0, sizeof left);
        std::memset(right, 0, sizeof right);
        synth->processNote(0, voiceOut, 256);
        synth->storeChanValues(0, 1, 0);
        V2::StereoBuffer& chain = synth->instance().channelBuffer;
        chain.setCount(256);
        for (int i = 0; i < 256; ++i)
            chain[i] = {out[i], out[i]};
        synth->channel(1).processStereo(256);
        synth->postProcess(mix, 256);
        check(out, 256);
        check(left, 256);
        check(right, 256);
    }
    return 0;
}
