/*
 * Holds the constant data that describes a patch and the two name searches over such tables. The
 * position of a row is its meaning: row i of the parameter table describes byte i of a stored
 * patch and, for rows 0 to 87, float i of a working patch, so rows can't be moved or inserted
 * without changing what existing patches mean. Selector rows point to a string of names split by
 * bars, where the place of a name, counted from 0, is the stored value. The default patch and
 * default globals are laid out in the same row orders. The searches turn a name back into such an
 * index and keep no state.
 */
#include "dsp/V2Params.h"

#include <cstring>
#include <strings.h>

namespace V2 {

namespace {

// Selector names.
const char* const kA = "Off|Saw/Tri|Pulse|Sin|Noise|XX|AuxA|AuxB";
// Ten names for the filter mode rows, which run 0 to 9. The helper table stores the same numbers,
// for example 4 for its band-reject entry, which is Notch here, so a new name belongs at the end.
const char* const kB = "Off|Low|Band|High|Notch|All|MoogL|MoogH|MoogB|MoogN";
// Value 0 of filter.routing is single, 1 serial and 2 parallel.
const char* const kC = "!single|serial|parallel";
// Shared by the voice distortion and the mixer distortion, so a change here reaches both rows.
// Their maximum of 12 is Cubic, the last of the thirteen names.
const char* const kD = "Off|OD|Clip|Crush|Dec|LPF|BPF|HPF|NoF|APF|MoL|MoH|Cubic";
// The order must agree with the LFO entries of the helper table, which store 0 for saw up to 4 for
// sample and hold.
const char* const kE = "Saw|Tri|Pulse|Sin|S+H";
const char* const kF = "!Off|On";
// The escape is the plus-minus sign, which takes two bytes in UTF-8, so its width on screen is not
// its byte count. It is value 2, the polarity that the default patch gives both LFOs.
const char* const kG = "!+|-|\u00b1";
const char* const kH = "!None|Osc|Full";
// The order matches Channel::routing, where 0 runs distortion first and 1 runs chorus first.
const char* const kI = "!Dis -> Cho|Cho -> Dis";
const char* const kJ = "!Off|Peak|RMS";
// Used by compressor.stereo in the patch table and by compressor.couple in the global one.
const char* const kK = "!Mono|Stereo";

} // namespace

// Version, name path, name, kind, default, minimum, maximum, modulation target, reserved, value
// names. The path holds the formula keyword numbers of the name's parts ("pan" is addressed as
// "panning").
const PARAM params[kStoredParams] = {
    {0, {16, 0, 0, 0}, "pan", 1, 64, 0, 127, 1, 0, nullptr},
    {2, {17, 0, 0, 0}, "transpose", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {1, 18, 0, 0}, "osc1.mode", 2, 0, 0, 7, 0, 0, kA},
    {2, {1, 19, 0, 0}, "osc1.ring", 0, 0, 0, 1, 0, 0, ""},
    {0, {1, 17, 0, 0}, "osc1.transpose", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {1, 20, 0, 0}, "osc1.detune", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {1, 21, 0, 0}, "osc1.width", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {1, 22, 0, 0}, "osc1.gain", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {2, 18, 0, 0}, "osc2.mode", 2, 0, 0, 7, 0, 0, kA},
    {2, {2, 19, 0, 0}, "osc2.ring", 0, 0, 0, 1, 0, 0, ""},
    {0, {2, 17, 0, 0}, "osc2.transpose", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {2, 20, 0, 0}, "osc2.detune", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {2, 21, 0, 0}, "osc2.width", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {2, 22, 0, 0}, "osc2.gain", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {3, 18, 0, 0}, "osc3.mode", 2, 0, 0, 7, 0, 0, kA},
    {2, {3, 19, 0, 0}, "osc3.ring", 0, 0, 0, 1, 0, 0, ""},
    {0, {3, 17, 0, 0}, "osc3.transpose", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {3, 20, 0, 0}, "osc3.detune", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {3, 21, 0, 0}, "osc3.width", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {3, 22, 0, 0}, "osc3.gain", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {4, 18, 0, 0}, "filter1.mode", 2, 0, 0, 9, 0, 0, kB},
    {0, {4, 23, 0, 0}, "filter1.cutoff", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {4, 24, 0, 0}, "filter1.resonance", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {5, 18, 0, 0}, "filter2.mode", 2, 0, 0, 9, 0, 0, kB},
    {0, {5, 23, 0, 0}, "filter2.cutoff", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {5, 24, 0, 0}, "filter2.resonance", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {6, 25, 0, 0}, "filter.routing", 2, 0, 0, 2, 0, 0, kC},
    {3, {6, 26, 0, 0}, "filter.balance", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {7, 18, 0, 0}, "distortion.mode", 2, 0, 0, 12, 0, 0, kD},
    {0, {7, 22, 0, 0}, "distortion.gain", 1, 32, 0, 127, 1, 0, nullptr},
    {0, {7, 27, 0, 0}, "distortion.param1", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {7, 28, 0, 0}, "distortion.param2", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {8, 29, 0, 0}, "env1.attack", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {8, 30, 0, 0}, "env1.decay", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {8, 31, 0, 0}, "env1.sustain", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {8, 32, 0, 0}, "env1.sustainrate", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {8, 33, 0, 0}, "env1.release", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {8, 22, 0, 0}, "env1.gain", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {9, 29, 0, 0}, "env2.attack", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {9, 30, 0, 0}, "env2.decay", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {9, 31, 0, 0}, "env2.sustain", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {9, 32, 0, 0}, "env2.sustainrate", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {9, 33, 0, 0}, "env2.release", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {9, 22, 0, 0}, "env2.gain", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {10, 18, 0, 0}, "lfo1.mode", 2, 0, 0, 4, 0, 0, kE},
    {0, {10, 34, 0, 0}, "lfo1.sync", 2, 0, 0, 2, 0, 0, kF},
    {0, {10, 35, 0, 0}, "lfo1.oneshot", 2, 0, 0, 2, 0, 0, kF},
    {0, {10, 36, 0, 0}, "lfo1.rate", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {10, 37, 0, 0}, "lfo1.phase", 1, 0, 0, 127, 1, 0, nullptr},
    {5, {10, 38, 0, 0}, "lfo1.polarity", 2, 0, 0, 2, 0, 0, kG},
    {0, {10, 22, 0, 0}, "lfo1.gain", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {11, 18, 0, 0}, "lfo2.mode", 2, 0, 0, 4, 0, 0, kE},
    {0, {11, 34, 0, 0}, "lfo2.sync", 2, 0, 0, 2, 0, 0, kF},
    {0, {11, 35, 0, 0}, "lfo2.oneshot", 2, 0, 0, 2, 0, 0, kF},
    {0, {11, 36, 0, 0}, "lfo2.rate", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {11, 37, 0, 0}, "lfo2.phase", 1, 0, 0, 127, 1, 0, nullptr},
    {5, {11, 38, 0, 0}, "lfo2.polarity", 2, 0, 0, 2, 0, 0, kG},
    {0, {11, 22, 0, 0}, "lfo2.gain", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {34, 0, 0, 0}, "sync", 2, 0, 0, 2, 0, 0, kH},
    {0, {22, 0, 0, 0}, "gain", 1, 0, 0, 127, 1, 0, nullptr},
    {6, {12, 39, 0, 0}, "mixer.auxarcv", 1, 0, 0, 127, 1, 0, nullptr},
    {6, {12, 40, 0, 0}, "mixer.auxbrcv", 1, 0, 0, 127, 1, 0, nullptr},
    {6, {12, 41, 0, 0}, "mixer.auxasnd", 1, 0, 0, 127, 1, 0, nullptr},
    {6, {12, 42, 0, 0}, "mixer.auxbsnd", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {12, 43, 0, 0}, "mixer.reverb", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {12, 13, 0, 0}, "mixer.delay", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {12, 25, 0, 0}, "mixer.routing", 2, 0, 0, 1, 0, 0, kI},
    {1, {12, 44, 0, 0}, "mixer.bassboost", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {12, 7, 18, 0}, "mixer.distortion.mode", 2, 0, 0, 12, 0, 0, kD},
    {0, {12, 7, 22, 0}, "mixer.distortion.gain", 1, 32, 0, 127, 1, 0, nullptr},
    {0, {12, 7, 27, 0}, "mixer.distortion.param1", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {12, 7, 28, 0}, "mixer.distortion.param2", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {13, 45, 0, 0}, "delay.amount", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {13, 46, 0, 0}, "delay.feedback", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {13, 47, 0, 0}, "delay.time0", 1, 0, 1, 127, 1, 0, nullptr},
    {0, {13, 48, 0, 0}, "delay.time1", 1, 0, 1, 127, 1, 0, nullptr},
    {0, {13, 49, 0, 0}, "delay.modrate", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {13, 50, 0, 0}, "delay.moddepth", 1, 0, 0, 127, 1, 0, nullptr},
    {0, {13, 51, 0, 0}, "delay.modphase", 1, 64, 0, 127, 1, 0, nullptr},
    {1, {14, 18, 0, 0}, "compressor.mode", 2, 0, 0, 2, 0, 0, kJ},
    {1, {14, 52, 0, 0}, "compressor.stereo", 2, 0, 0, 1, 0, 0, kK},
    {1, {14, 53, 0, 0}, "compressor.autogain", 2, 0, 0, 1, 0, 0, kF},
    {1, {14, 54, 0, 0}, "compressor.lookahead", 1, 0, 0, 10, 1, 0, nullptr},
    {1, {14, 55, 0, 0}, "compressor.threshold", 1, 0, 0, 127, 1, 0, nullptr},
    {1, {14, 56, 0, 0}, "compressor.ratio", 1, 0, 0, 127, 1, 0, nullptr},
    {1, {14, 29, 0, 0}, "compressor.attack", 1, 0, 0, 127, 1, 0, nullptr},
    {1, {14, 33, 0, 0}, "compressor.release", 1, 0, 0, 127, 1, 0, nullptr},
    {1, {14, 22, 0, 0}, "compressor.gain", 1, 64, 0, 127, 1, 0, nullptr},
    {0, {57, 0, 0, 0}, "polyphony", 1, 0, 1, 16, 0, 0, nullptr},
};

// The row order follows the effects' set() methods, which take runs of consecutive values: rows 0
// to 3 are the four of the reverb, 4 to 10 the seven of the delay and 13 to 21 the nine of the
// compressor. All rows have modulation target 0. Some names also occur in the patch table, so a
// name alone doesn't tell which table is meant.
const PARAM globalParams[kGlobals] = {
    {0, {43, 58, 0, 0}, "reverb.time", 1, 0, 0, 127, 0, 0, nullptr},
    {0, {43, 59, 0, 0}, "reverb.highcut", 1, 0, 0, 127, 0, 0, nullptr},
    {4, {43, 60, 0, 0}, "reverb.lowcut", 1, 0, 0, 127, 0, 0, nullptr},
    {0, {43, 45, 0, 0}, "reverb.amount", 1, 0, 0, 127, 0, 0, nullptr},
    {0, {13, 45, 0, 0}, "delay.amount", 1, 64, 0, 127, 0, 0, nullptr},
    {0, {13, 46, 0, 0}, "delay.feedback", 1, 64, 0, 127, 0, 0, nullptr},
    {0, {13, 47, 0, 0}, "delay.time0", 1, 0, 1, 127, 0, 0, nullptr},
    {0, {13, 48, 0, 0}, "delay.time1", 1, 0, 1, 127, 0, 0, nullptr},
    {0, {13, 49, 0, 0}, "delay.modrate", 1, 0, 0, 127, 0, 0, nullptr},
    {0, {13, 50, 0, 0}, "delay.moddepth", 1, 0, 0, 127, 0, 0, nullptr},
    {0, {13, 51, 0, 0}, "delay.modphase", 1, 64, 0, 127, 0, 0, nullptr},
    {0, {6, 60, 0, 0}, "filter.lowcut", 1, 0, 0, 127, 0, 0, nullptr},
    {0, {6, 59, 0, 0}, "filter.highcut", 1, 0, 0, 127, 0, 0, nullptr},
    {1, {14, 18, 0, 0}, "compressor.mode", 2, 0, 0, 2, 0, 0, kJ},
    {1, {14, 61, 0, 0}, "compressor.couple", 2, 0, 0, 1, 0, 0, kK},
    {1, {14, 53, 0, 0}, "compressor.autogain", 2, 0, 0, 1, 0, 0, kF},
    {1, {14, 54, 0, 0}, "compressor.lookahead", 1, 0, 0, 127, 0, 0, nullptr},
    {1, {14, 55, 0, 0}, "compressor.threshold", 1, 0, 0, 127, 0, 0, nullptr},
    {1, {14, 56, 0, 0}, "compressor.ratio", 1, 0, 0, 127, 0, 0, nullptr},
    {1, {14, 29, 0, 0}, "compressor.attack", 1, 0, 0, 127, 0, 0, nullptr},
    {1, {14, 33, 0, 0}, "compressor.release", 1, 0, 0, 127, 0, 0, nullptr},
    {1, {14, 22, 0, 0}, "compressor.gain", 1, 64, 0, 127, 0, 0, nullptr},
    {6, {0, 0, 0, 0}, "DUMMY", 0, 0, 0, 3, 0, 0, ""},
};

// The 89 parameter bytes come in table order, then the entry count, then the modulations. Channel
// gain, byte 59, is 0 here and is raised by the third modulation: amount 128 on the Modulation
// scale is (128 - 64) / 64 = +1 times source 7. Env1.gain, byte 37, is likewise 0 and fed by
// source 0. Several bytes are 128, one above their row's maximum, so limiting them to the row's
// range would alter the patch. The 252 entries not listed are zero, which isn't neutral: amount 0
// means -1 times source 0 on pan. The count of 3 must therefore match the entries written out.
const PatchBinary defaultPatch = {
    {64, 64,  1,  0,  64,  64, 0,  128, 0,  0,  64, 64,  0,  128, 0,  0,  64, 64,  0,  128, 1,   128, 0,
     0,  64,  0,  0,  64,  0,  32, 0,   64, 0,  0,  128, 64, 1,   0,  0,  0,  128, 64, 0,   128, 1,   1,
     0,  64,  0,  2,  128, 1,  1,  0,   64, 0,  2,  128, 0,  0,   0,  0,  0,  0,   0,  0,   0,   0,   0,
     32, 100, 64, 64, 64,  32, 32, 0,   0,  64, 0,  0,   1,  2,   90, 32, 20, 64,  64, 1},
    3,
    {{0, 128, 37}, {1, 128, 50}, {7, 128, 59}},
};

// One byte per row of globalParams, in its order: four for the reverb, seven for the delay, two
// for the filter, nine for the compressor and the closing DUMMY. These starting values differ from
// the default column of that table; reverb.time is 64 here and 0 there. The nine compressor bytes
// equal those of the default patch.
const uint8_t defaultGlobals[kGlobals] = {64,  64, 32, 127, 100, 80, 64, 64, 0,  0,  64, 0,
                                          127, 0,  0,  1,   2,   90, 32, 20, 64, 64, 0};

// A string literal, so it must be neither written to nor freed.
const char* const defaultSpeech =
    "!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jAH_mps !OW!vER_ !DHAX_ !lEY!zIY_ !dAA_g ";

// Walks the table from row 0 and returns the row number, which is also the byte index in a stored
// patch. "Mixer.Routing" gives 66, that is 59 voice parameters plus ChannelParams::Routing, 7.
// "polyphony" gives 88, one past the end of Patch::params, so callers must check against
// kPatchParams before indexing a working patch. Global rows are not searched: "reverb.time" gives
// -1, and "delay.amount" gives 72, the channel's chorus.
int findParam(const char* name)
{
    // strcasecmp needs two real strings, so a null name is answered here as not found.
    if (!name) return -1;
    for (int i = 0; i < kStoredParams; ++i)
        if (params[i].name && strcasecmp(params[i].name, name) == 0) return i;
    // An empty name also ends here. The result can't be tested as a truth value, since 0 is the
    // valid row of pan.
    return -1;
}

// The index found is the mode value when the table is ordered by mode. Unlike findParam, case
// matters. The first `count` entries must all be non-null strings, because each is handed to
// strcmp unchecked; with duplicates the lowest index wins.
int findName(const char* const* names, int count, const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return i;
    // Also reached when count is 0 or negative, as the loop then doesn't run.
    return -1;
}

} // namespace V2
