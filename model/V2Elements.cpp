// The synthesiser's patch groups as elements of an instrument's synth section.
#include "dsp/V2Params.h"
#include "model/XMLTag.h"

#include <cmath>
#include <cstring>

namespace V2 {

namespace {

// Writes the synthesiser's parameter groups as empty XML tags, leaving out many values that equal
// a default, and reads the distortion group back. A save method builds its tag, adds attributes
// directly or through addIf, and hands it to put. The defaults given to addIf are part of the
// format, because a reader has to assume the same number for a missing attribute.
void addIf(Qx::XMLTag& tag, const char* name, float value, float unless)
{
    if (whole(value) != whole(unless)) tag.add(name, whole(value));
}

void put(FILE* file, const Qx::XMLTag& tag)
{
    Qx::putXMLTag(file, tag, true, true);
}

} // namespace

void OscillatorParams::save(FILE* file, int index) const
{
    const char* type = modeName(szOscillatorMode, mode);
    // A mode without a name writes no element, and neither does mode 0, so a missing oscillator
    // can stand for mode 0.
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
    const char* type = modeName(szFilterMode, mode);
    // Mode 0 is not skipped here as it is for the oscillator. The cutoff is written whatever its
    // value.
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
    const char* type = modeName(szDistortionMode, mode);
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
    // These starting values match the ones that save leaves out, gain 32 and the rest 0, so a
    // missing attribute gets its value back. Change both places together.
    mode = 0;
    gain = 32;
    param1 = 0;
    param2 = 0;
    // A negative index means that no mode name matched, and the mode then stays 0.
    if (const int type = findName(szDistortionMode, kDistortionModes, tag.find("type")); type >= 0)
        mode = float(type);
    // A value that is no finite number keeps the starting value.
    for (auto [name, target] : {std::pair{"gain", &gain}, {"param1", &param1}, {"param2", &param2}}) {
        float v = 0.0f;
        if (tag.getValue(name, &v) && std::isfinite(v)) *target = v;
    }
}

void EnvelopeParams::save(FILE* file, int index) const
{
    // An envelope has no mode to test, so its element is written even when the index is the only
    // attribute.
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
    const char* type = modeName(szLFOMode, mode);
    if (!type) return;
    Qx::XMLTag tag("lfo", Qx::XMLTag::Empty);
    tag.add("index", index);
    tag.add("type", type);
    addIf(tag, "sync", sync, 0);
    addIf(tag, "oneshot", oneshot, 0);
    // The rate goes in without a default, so a reader can count on finding it.
    tag.add("rate", whole(rate));
    addIf(tag, "phase", phase, 0);
    addIf(tag, "polarity", polarity, 0);
    addIf(tag, "gain", gain, 128);
    put(file, tag);
}

} // namespace V2
