/*
 * Writes patch parameter groups as readable text, one name = value line per parameter, appended to
 * the caller's string. VoiceParams::text picks the groups by flags and hands each a prefix such as
 * osc2., which the group's own text method puts in front of its names. Numbers go through line and
 * keywords through word. The string is not cleared first, and a blank line closes each group.
 */
#include "dsp/V2Patch.h"

#include <cstdio>

namespace V2 {

const char* const szOscillatorMode[8] = {"OFF", "SAW", "PULSE", "SIN", "NOISE", "FM", "AUXA", "AUXB"};
const char* const szFilterMode[8] = {"BYPASS", "LPF", "BPF", "HPF", "BRF", "APF", "MOOGLPF", "MOOGHPF"};
const char* const szLFOMode[5] = {"SAW", "TRIANGLE", "PULSE", "SIN", "SAMPLE"};
// Entries 5 to 11 repeat entries 1 to 7 of szFilterMode, matching the mode minus 4 step by which
// Distortion::set picks its filter kind.
const char* const szDistortionMode[12] = {"OFF",       "OVERDRIVE", "HARDCLIP", "BITCRUSHER",
                                          "DECIMATOR", "LPF",       "BPF",      "HPF",
                                          "BRF",       "APF",       "MOOGLPF",  "MOOGHPF"};

namespace {

// N comes from the array, so each table is looked up with its own length. A null from modeName
// becomes a marker text, because word appends a C string and must not get null.
template <int N> const char* listedMode(const char* const (&names)[N], float mode)
{
    const char* name = modeName(names, mode);
    return name ? name : "<invalid>";
}

// The format must hold one floating-point conversion and bring its own line end, which word adds
// itself. With one decimal even the largest float takes about 44 characters, so 64 are enough.
void line(std::string& out, const char* prefix, const char* name, const char* format, float value)
{
    char number[64];
    std::snprintf(number, sizeof number, format, double(value));
    out += prefix;
    out += name;
    out += " = ";
    out += number;
}

void word(std::string& out, const char* prefix, const char* name, const char* text)
{
    out += prefix;
    out += name;
    out += " = ";
    out += text;
    out += '\n';
}

} // namespace

void OscillatorParams::text(std::string& out, const char* prefix) const
{
    word(out, prefix, "mode", listedMode(szOscillatorMode, mode));
    line(out, prefix, "ring", "%.0f\n", ring);
    line(out, prefix, "pitch", "%.0f\n", transpose);
    line(out, prefix, "detune", "%.0f\n", detune);
    line(out, prefix, "color", "%.0f\n", width);
    line(out, prefix, "gain", "%.0f\n\n", gain);
}

void FilterParams::text(std::string& out, const char* prefix) const
{
    word(out, prefix, "mode", listedMode(szFilterMode, mode));
    line(out, prefix, "cutoff", "%.0f\n", cutoff);
    line(out, prefix, "resonance", "%.0f\n\n", resonance);
}

void EnvelopeParams::text(std::string& out, const char* prefix) const
{
    line(out, prefix, "attack", "%.1f\n", attack);
    line(out, prefix, "decay", "%.1f\n", decay);
    line(out, prefix, "sustain", "%.1f\n", sustain);
    line(out, prefix, "sustaindelta", "%.1f\n", sustainrate);
    line(out, prefix, "release", "%.1f\n", release);
    line(out, prefix, "gain", "%.1f\n\n", gain);
}

void LFOParams::text(std::string& out, const char* prefix) const
{
    word(out, prefix, "mode", listedMode(szLFOMode, mode));
    word(out, prefix, "sync", sync != 0.0f ? "key" : "free");
    word(out, prefix, "oneshot", oneshot != 0.0f ? "oneshot" : "continous");
    line(out, prefix, "rate", "%.0f\n", rate);
    line(out, prefix, "phase", "%.0f\n", phase);
    line(out, prefix, "polarity", "%.0f\n", polarity);
    line(out, prefix, "gain", "%.0f\n\n", gain);
}

// Flag value 2 selects the sound groups and 4 the modulators: 6 writes both, 1 writes nothing.
void VoiceParams::text(std::string& out, int flags) const
{
    if (flags & 2) {
        line(out, "", "panning", "%.1f\n", values[Pan]);
        line(out, "", "transpose", "%.1f\n\n", values[Transpose]);
        const char* const oscs[3] = {"osc1.", "osc2.", "osc3."};
        for (int k = 0; k < 3; ++k)
            osc(k).text(out, oscs[k]);
        filter(0).text(out, "filter1.");
        filter(1).text(out, "filter2.");
        const float r = values[Routing];
        word(out, "filter.", "routing", r == 0.0f ? "single" : r == 1.0f ? "serial" : "parallel");
        line(out, "filter.", "balance", "%.1f\n\n", values[Balance]);
    }
    if (flags & 4) {
        env(0).text(out, "env1.");
        env(1).text(out, "env2.");
        lfo(0).text(out, "lfo1.");
        lfo(1).text(out, "lfo2.");
    }
}

} // namespace V2
