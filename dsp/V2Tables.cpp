#include "dsp/V2Tables.h"

namespace V2 {

// Switch names as the patch table writes them.
namespace {
const char* const kSwitch = "!Off|On";
}

const PARAM channel_params[kChannelProperties] = {
    {0, {0, 0, 0, 0}, "channel", 1, 0, 0, 63, 0, 0, nullptr},
    {0, {145, 0, 0, 0}, "mute", 0, 0, 0, 1, 0, 0, kSwitch},
    {0, {152, 0, 0, 0}, "volume", 1, 64, 0, 255, 0, 0, nullptr},
    {0, {16, 0, 0, 0}, "pan", 1, 64, 0, 128, 0, 0, nullptr},
    {0, {150, 0, 0, 0}, "depth", 1, 0, 0, 128, 0, 0, nullptr},
    {0, {151, 0, 0, 0}, "theta", 1, 0, 0, 128, 0, 0, nullptr},
    {0, {146, 0, 0, 0}, "eq", 1, 0, 0, 0, 0, 0, nullptr},
    {0, {146, 147, 0, 0}, "eq.low", 1, 0, 0, 128, 0, 0, nullptr},
    {0, {146, 148, 0, 0}, "eq.mid", 1, 0, 0, 128, 0, 0, nullptr},
    {0, {146, 149, 0, 0}, "eq.high", 1, 0, 0, 128, 0, 0, nullptr},
    {0, {14, 0, 0, 0}, "compressor", 1, 0, 0, 0, 0, 0, nullptr},
    {0, {14, 29, 0, 0}, "compressor.attack", 1, 5, 0, 128, 0, 0, nullptr},
    {0, {14, 33, 0, 0}, "compressor.release", 1, 5, 0, 128, 0, 0, nullptr},
    {0, {14, 62, 0, 0}, "compressor.knee", 1, 10, 0, 128, 0, 0, nullptr},
    {0, {14, 55, 0, 0}, "compressor.threshold", 1, 60, 0, 128, 0, 0, nullptr},
    {0, {14, 56, 0, 0}, "compressor.ratio", 1, 0, 0, 128, 0, 0, nullptr},
    {0, {14, 22, 0, 0}, "compressor.gain", 1, 64, 0, 128, 0, 0, nullptr},
    {0, {43, 0, 0, 0}, "reverb", 1, -1, -1, 255, 0, 0, nullptr},
    {0, {15, 0, 0, 0}, "voice", 1, 0, 0, 0, 0, 0, nullptr},
    {0, {15, 153, 0, 0}, "voice.voicing", 1, 1, 0, 16, 0, 0, nullptr},
    {0, {15, 154, 0, 0}, "voice.aspiration", 1, 1, 0, 16, 0, 0, nullptr},
    {0, {15, 155, 0, 0}, "voice.frication", 1, 1, 0, 16, 0, 0, nullptr},
    {0, {15, 156, 0, 0}, "voice.dry", 1, 0, 0, 16, 0, 0, nullptr},
    {0, {15, 24, 0, 0}, "voice.resonance", 1, 1, 0, 16, 0, 0, nullptr},
    {0, {15, 20, 0, 0}, "voice.detune", 1, 1, 0, 16, 0, 0, nullptr},
    {0, {15, 166, 0, 0}, "voice.noise", 1, 1, 0, 16, 0, 0, nullptr},
    {0, {15, 159, 0, 0}, "voice.tone", 1, 1, 0, 16, 0, 0, nullptr},
    {0, {202, 0, 0, 0}, "colour", 1, 0, 0, 127, 0, 0, nullptr},
    {0, {203, 0, 0, 0}, "level", 1, 64, 0, 255, 0, 0, nullptr},
};

// Oscillator rows set the whole oscillator (mode, ring, transpose, detune, width, gain): a saw
// is width 0 of the saw/triangle mode, a triangle width 64, a square the pulse at width 64.
// "am" is a sine ring-modulated by the oscillator before it, "fm" a sine phase-modulated by it.
// Filters, distortions and LFOs set the mode only; envelopes all six values.
const Helper helpers[kHelpers] = {
    {1, {0}},                      // 160 off
    {6, {3, 0, 64, 64, 0, 128}},   // sine
    {6, {1, 0, 64, 64, 0, 128}},   // saw
    {6, {1, 0, 64, 64, 64, 128}},  // triangle
    {6, {2, 0, 64, 64, 32, 128}},  // pulse
    {6, {2, 0, 64, 64, 64, 128}},  // square
    {6, {4, 0, 64, 64, 64, 128}},  // noise
    {6, {3, 1, 64, 64, 0, 128}},   // am
    {6, {5, 0, 64, 64, 64, 128}},  // fm
    {6, {6, 0, 64, 64, 0, 128}},   // auxa
    {6, {7, 0, 64, 64, 0, 128}},   // 170 auxb
    {1, {1}},                      // lpf
    {1, {2}},                      // bpf
    {1, {3}},                      // hpf
    {1, {4}},                      // brf
    {1, {5}},                      // apf
    {1, {6}},                      // mooglpf
    {1, {7}},                      // mooghpf
    {1, {8}},                      // moogbpf
    {1, {9}},                      // moogbrf
    {0, {0}},                      // 180 single (a number)
    {0, {0}},                      // serial
    {0, {0}},                      // parallel
    {1, {1}},                      // softclip
    {1, {2}},                      // hardclip
    {1, {3}},                      // bitcrusher
    {1, {4}},                      // decimator
    {1, {12}},                     // cubic
    {6, {0, 64, 0, 64, 32, 128}},  // ad
    {6, {0, 0, 127, 64, 32, 128}}, // asr
    {6, {0, 64, 64, 64, 32, 128}}, // 190 adsr
    {1, {0}},                      // LFO saw
    {1, {1}},                      // LFO triangle
    {1, {2}},                      // LFO pulse
    {1, {3}},                      // LFO sine
    {1, {4}},                      // 195 LFO sample and hold
};

} // namespace V2
