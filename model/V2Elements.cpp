// The synthesiser's patch groups as elements of an instrument's synth section.
#include "dsp/V2Patch.h"
#include "model/XMLTag.h"

#include <cmath>
#include <cstring>

namespace V2 {

namespace {

// Attribute numbers are the value truncated to an integer.
long long whole(float v)
{
    if (!(std::fabs(v) < 9.0e18f)) return 0;
    return (long long)v;
}

void addIf(Qx::XMLTag& tag, const char* name, float value, float unless)
{
    if (whole(value) != whole(unless)) tag.add(name, whole(value));
}

template <int N> const char* nameOf(const char* const (&names)[N], float mode)
{
    return mode >= 0.0f && mode < float(N) ? names[int(mode)] : nullptr;
}

void put(FILE* file, const Qx::XMLTag& tag)
{
    Qx::putXMLTag(file, tag, true, true);
}

} // namespace

void OscillatorParams::save(FILE* file, int index) const
{
    const char* type = nameOf(szOscillatorMode, mode);
    if (!type || whole(mode) == 0) return;
    Qx::XMLTag tag("osc", Qx::XMLTag::Empty);
    tag.add("index", index);
    tag.add("type", type);
    addIf(tag, "ring", ring, 0);
    addIf(tag, "pitch", transpose, 64);
    addIf(tag, "detune", detune, 64);
    addIf(tag, "width", width, 0);
    addIf(tag, "gain", gain, 128);
    put(file, tag);
}

void FilterParams::save(FILE* file, int index) const
{
    const char* type = nameOf(szFilterMode, mode);
    if (!type) return;
    Qx::XMLTag tag("filter", Qx::XMLTag::Empty);
    tag.add("index", index);
    tag.add("type", type);
    tag.add("cutoff", whole(cutoff));
    addIf(tag, "resonance", resonance, 0);
    put(file, tag);
}

void DistortionParams::save(FILE* file) const
{
    const char* type = nameOf(szDistortionMode, mode);
    if (!type || whole(mode) == 0) return;
    Qx::XMLTag tag("distortion", Qx::XMLTag::Empty);
    tag.add("type", type);
    addIf(tag, "gain", gain, 32);
    addIf(tag, "param1", param1, 0);
    addIf(tag, "param2", param2, 0);
    put(file, tag);
}

void DistortionParams::load(const Qx::XMLTag& tag)
{
    mode = 0;
    gain = 32;
    param1 = 0;
    param2 = 0;
    if (const char* type = tag.find("type"))
        for (int i = 0; i < 12; ++i)
            if (std::strcmp(type, szDistortionMode[i]) == 0) mode = float(i);
    // A value that is no finite number keeps the starting value.
    for (auto [name, target] : {std::pair{"gain", &gain}, {"param1", &param1}, {"param2", &param2}}) {
        float v = 0.0f;
        if (tag.getValue(name, &v) && std::isfinite(v)) *target = v;
    }
}

void EnvelopeParams::save(FILE* file, int index) const
{
    Qx::XMLTag tag("envelope", Qx::XMLTag::Empty);
    tag.add("index", index);
    addIf(tag, "attack", attack, 0);
    addIf(tag, "decay", decay, 0);
    addIf(tag, "sustain", sustain, 128);
    addIf(tag, "sustainrate", sustainrate, 64);
    addIf(tag, "release", release, 0);
    addIf(tag, "gain", gain, 128);
    put(file, tag);
}

void LFOParams::save(FILE* file, int index) const
{
    const char* type = nameOf(szLFOMode, mode);
    if (!type) return;
    Qx::XMLTag tag("lfo", Qx::XMLTag::Empty);
    tag.add("index", index);
    tag.add("type", type);
    addIf(tag, "sync", sync, 0);
    addIf(tag, "oneshot", oneshot, 0);
    tag.add("rate", whole(rate));
    addIf(tag, "phase", phase, 0);
    addIf(tag, "polarity", polarity, 0);
    addIf(tag, "gain", gain, 128);
    put(file, tag);
}

} // namespace V2
