/*
 * Computes the lookup tables once, with library powers and trigonometry. The waveforms are a
 * namespace-scope object filled at start-up, so another file's static initialiser may still read
 * zeroes from them; the pitch and panning tables are filled by each Constants as it is
 * constructed.
 */
#include "engine/Tables.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace Qx {

namespace {
WavetableSet makeWavetables()
{
    WavetableSet w{};
    for (int i = 0; i < 256; ++i) {
        w.table[0][i] = int8_t(std::lround(64.0 * std::sin(2.0 * std::numbers::pi * i / 256.0)));
        w.table[1][i] = int8_t(i < 128 ? 64 : -64);
        // Integer halving lowers the ramp every second phase: 0 gives 64, 190 gives -31, 254 gives
        // -64. Phases 191 and 255 are set apart.
        w.table[2][i] = int8_t(i < 191 ? 64 - (i + 1) / 2 : i == 191 ? -64 : i < 255 ? 64 - (i + 2) / 2 : 0);
        w.table[3][i] = int8_t(i <= 64 ? i : i <= 192 ? 128 - i : i - 256);
    }
    return w;
}
} // namespace

const WavetableSet Wavetables = makeWavetables();

Constants::Constants()
{
    std::memset(name, 0, sizeof(name));
    std::strcpy(name, "QUORVALEN");

    // The name tables start zeroed; reset rewrites them completely.
    std::memset(tuning, 0, sizeof(tuning));
    tuning[0].reset(44100.0);
    tuning[1].reset(44100.0);

    for (int i = 0; i < 256; ++i) {
        up[i] = static_cast<float>(std::pow(2.0, i / 192.0));
        down[i] = static_cast<float>(1.0 / std::pow(2.0, i / 192.0));
    }
    for (int i = 0; i < 16; ++i) {
        // Four fine steps equal one step of up: fineUp[4] matches up[1].
        fineUp[i] = static_cast<float>(std::pow(2.0, i / 768.0));
        fineDown[i] = static_cast<float>(std::pow(2.0, -i / 768.0));
    }
    for (int i = 0; i < 32; ++i) {
        // Shifting into the sign bit is intended: entry 31 is the most negative int32.
        power[i] = static_cast<double>(static_cast<int32_t>(uint32_t{1} << i));
        inverse[i] = static_cast<float>(1.0 / power[i]);
    }

    const double wide = 90.50966799187809;
    for (int i = 0; i < 64; ++i) {
        const double a = i * 2.0 * std::numbers::pi / 256.0;
        // The casts cut toward zero: at 63, 63.98 is stored as 63.
        sine[i] = static_cast<int8_t>(std::sin(a) * 64.0);
        cosine[i] = static_cast<int8_t>(std::cos(a) * 64.0);
        sineWide[i] = static_cast<int8_t>(std::sin(a) * wide);
        cosineWide[i] = static_cast<int8_t>(std::cos(a) * wide);
    }
    sine[64] = 64;
    cosine[64] = 0;
    sineWide[64] = 90;
    cosineWide[64] = 0;
}

} // namespace Qx
