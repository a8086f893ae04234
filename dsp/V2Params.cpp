#include "dsp/V2Params.h"

#include <cstring>
#include <strings.h>

namespace V2 {

const PARAM params[kStoredParams] = {
    {"pan"},
    {"transpose"},
    {"osc1.mode"},
    {"osc1.ring"},
    {"osc1.transpose"},
    {"osc1.detune"},
    {"osc1.width"},
    {"osc1.gain"},
    {"osc2.mode"},
    {"osc2.ring"},
    {"osc2.transpose"},
    {"osc2.detune"},
    {"osc2.width"},
    {"osc2.gain"},
    {"osc3.mode"},
    {"osc3.ring"},
    {"osc3.transpose"},
    {"osc3.detune"},
    {"osc3.width"},
    {"osc3.gain"},
    {"filter1.mode"},
    {"filter1.cutoff"},
    {"filter1.resonance"},
    {"filter2.mode"},
    {"filter2.cutoff"},
    {"filter2.resonance"},
    {"filter.routing"},
    {"filter.balance"},
    {"distortion.mode"},
    {"distortion.gain"},
    {"distortion.param1"},
    {"distortion.param2"},
    {"env1.attack"},
    {"env1.decay"},
    {"env1.sustain"},
    {"env1.sustainrate"},
    {"env1.release"},
    {"env1.gain"},
    {"env2.attack"},
    {"env2.decay"},
    {"env2.sustain"},
    {"env2.sustainrate"},
    {"env2.release"},
    {"env2.gain"},
    {"lfo1.mode"},
    {"lfo1.sync"},
    {"lfo1.oneshot"},
    {"lfo1.rate"},
    {"lfo1.phase"},
    {"lfo1.polarity"},
    {"lfo1.gain"},
    {"lfo2.mode"},
    {"lfo2.sync"},
    {"lfo2.oneshot"},
    {"lfo2.rate"},
    {"lfo2.phase"},
    {"lfo2.polarity"},
    {"lfo2.gain"},
    {"sync"},
    {"gain"},
    {"mixer.auxarcv"},
    {"mixer.auxbrcv"},
    {"mixer.auxasnd"},
    {"mixer.auxbsnd"},
    {"mixer.reverb"},
    {"mixer.delay"},
    {"mixer.routing"},
    {"mixer.bassboost"},
    {"mixer.distortion.mode"},
    {"mixer.distortion.gain"},
    {"mixer.distortion.param1"},
    {"mixer.distortion.param2"},
    {"delay.amount"},
    {"delay.feedback"},
    {"delay.time0"},
    {"delay.time1"},
    {"delay.modrate"},
    {"delay.moddepth"},
    {"delay.modphase"},
    {"compressor.mode"},
    {"compressor.stereo"},
    {"compressor.autogain"},
    {"compressor.lookahead"},
    {"compressor.threshold"},
    {"compressor.ratio"},
    {"compressor.attack"},
    {"compressor.release"},
    {"compressor.gain"},
    {"polyphony"},
};

const char* const szOscillatorMode[kOscillatorModes] = {"OFF",   "SAW", "PULSE", "SIN",
                                                        "NOISE", "FM",  "AUXA",  "AUXB"};
const char* const szFilterMode[kFilterModes] = {"BYPASS", "LPF", "BPF",     "HPF",
                                                "BRF",    "APF", "MOOGLPF", "MOOGHPF"};
const char* const szLFOMode[kLFOModes] = {"SAW", "TRIANGLE", "PULSE", "SIN", "SAMPLE"};
const char* const szDistortionMode[kDistortionModes] = {"OFF",       "OVERDRIVE", "HARDCLIP", "BITCRUSHER",
                                                        "DECIMATOR", "LPF",       "BPF",      "HPF",
                                                        "BRF",       "APF",       "MOOGLPF",  "MOOGHPF"};

int findParam(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < kStoredParams; ++i)
        if (strcasecmp(params[i].name, name) == 0) return i;
    return -1;
}

int findName(const char* const* names, int count, const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return i;
    return -1;
}

} // namespace V2
