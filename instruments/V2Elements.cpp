// The synthesiser's patch groups as elements of the instrument element. They are members of the
// synthesiser's types, defined here because the tag reader and writer stand above the synthesiser.
#include "dsp/V2Params.h"
#include "model/XMLTag.h"

namespace V2 {

namespace {

// Adds the value as a whole number unless it equals `unless`.
void put(Qx::XMLTag& tag, const char* name, float value, int unless)
{
    const int v = whole(value);
    if (v != unless) tag.add(name, v);
}
void put(Qx::XMLTag& tag, const char* name, float value)
{
    tag.add(name, whole(value));
}

// The name of a mode, or null for a value outside the table.
const char* modeName(const char* const* names, int count, float mode)
{
    const int m = whole(mode);
    return m >= 0 && m < count ? names[m] : nullptr;
}

} // namespace

void OscillatorParams::save(FILE* file, int index) const
{
    const char* type = modeName(szOscillatorMode, kOscillatorModes, mode);
    if (!type || whole(mode) == 0) return;
    Qx::XMLTag tag("osc", Qx::XMLTag::Empty);
    tag.add("index", index);
    tag.add("type", type);
    put(tag, "ring", ring, 0);
    put(tag, "pitch", transpose, 64);
    put(tag, "detune", detune, 64);
    put(tag, "width", width, 0);
    put(tag, "gain", gain, 128);
    Qx::putXMLTag(file, tag, true, true);
}

void FilterParams::save(FILE* file, int index) const
{
    const char* type = modeName(szFilterMode, kFilterModes, mode);
    if (!type) return;
    Qx::XMLTag tag("filter", Qx::XMLTag::Empty);
    tag.add("index", index);
    tag.add("type", type);
    put(tag, "cutoff", cutoff);
    put(tag, "resonance", resonance, 0);
    Qx::putXMLTag(file, tag, true, true);
}

void DistortionParams::save(FILE* file) const
{
    const char* type = modeName(szDistortionMode, kDistortionModes, mode);
    if (!type || whole(mode) == 0) return;
    Qx::XMLTag tag("distortion", Qx::XMLTag::Empty);
    tag.add("type", type);
    put(tag, "gain", gain, 32);
    put(tag, "param1", param1, 0);
    put(tag, "param2", param2, 0);
    Qx::putXMLTag(file, tag, true, true);
}

void DistortionParams::load(const Qx::XMLTag* tag)
{
    *this = DistortionParams();
    if (!tag) return;
    const int type = findName(szDistortionMode, kDistortionModes, tag->find("type"));
    mode = float(type < 0 ? 0 : type);
    tag->getValue("gain", &gain);
    tag->getValue("param1", &param1);
    tag->getValue("param2", &param2);
}

void EnvelopeParams::save(FILE* file, int index) const
{
    Qx::XMLTag tag("envelope", Qx::XMLTag::Empty);
    tag.add("index", index);
    put(tag, "attack", attack, 0);
    put(tag, "decay", decay, 0);
    put(tag, "sustain", sustain, 128);
    put(tag, "sustainrate", sustainrate, 64);
    put(tag, "release", release, 0);
    put(tag, "gain", gain, 128);
    Qx::putXMLTag(file, tag, true, true);
}

void LFOParams::save(FILE* file, int index) const
{
    const char* type = modeName(szLFOMode, kLFOModes, mode);
    if (!type) return;
    Qx::XMLTag tag("lfo", Qx::XMLTag::Empty);
    tag.add("index", index);
    tag.add("type", type);
    put(tag, "sync", sync, 0);
    put(tag, "oneshot", oneshot, 0);
    put(tag, "rate", rate);
    put(tag, "phase", phase, 0);
    put(tag, "polarity", polarity, 0);
    put(tag, "gain", gain, 128);
    Qx::putXMLTag(file, tag, true, true);
}

} // namespace V2
