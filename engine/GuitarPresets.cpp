/*
 * Two constant tables describe the guitar's 74 values: stored rows that fill a whole preset, and a
 * parameter row for the value at the same index. The table of stored rows is built by a helper
 * that copies one eight-value string block into the shared block and the six string blocks, then
 * lays distortion, wah and delay behind them. Index order is the only link between a preset's
 * values, the parameter table and the Value indexes in the class, so a value moved in one place
 * has to move in all three.
 */
#include "engine/Guitar.h"

namespace Qx {

namespace {

// A stored row: the string block repeated for all strings and each of the six, the wah at rest
// and the delay dry.
constexpr Guitar::Preset row(const char* name, float gain, const float (&block)[8], const float (&dist)[4])
{
    // The zeroed array gives the constexpr function an initialised local. The writes below then
    // cover indexes 0 to 73 without a gap: 1 + 56 + 4 + 6 + 7 = 74.
    Guitar::Preset p{name, {}};
    p.values[0] = gain;
    // Block 0 is the shared one at index 1 and block s + 1 belongs to string s, which agrees with
    // FirstString + 8 s. For b = 3 and k = 2 the index is 27, the resonance of string 2, whose
    // block starts at 25.
    for (int b = 0; b < 7; ++b)
        for (int k = 0; k < 8; ++k)
            p.values[1 + 8 * b + k] = block[k];
    // In order: mode, gain, param1, param2. Mode 0 is "Off" in the selector names.
    for (int k = 0; k < 4; ++k)
        p.values[57 + k] = dist[k];
    // In order: amount, pedal, boost, auto, release, meter. The last one lands on index 66,
    // WahMeter.
    const float wah[6] = {0, 64, 64, 0, 13, 0};
    for (int k = 0; k < 6; ++k)
        p.values[61 + k] = wah[k];
    // These seven equal the defaults in the parameter table, so amount and feedback rest at 64,
    // not at 0.
    const float delay[7] = {64, 64, 0, 0, 0, 0, 64};
    for (int k = 0; k < 7; ++k)
        p.values[67 + k] = delay[k];
    return p;
}

} // namespace

// The position of a row is the number that load takes, so inserting or sorting rows changes what a
// stored number selects. Row 6 has a null name, which code that prints or compares names must
// allow for. Rows 6, 11 and 18 share gain and string block and differ only in distortion. An
// initialiser too many fails to compile, but one too few leaves a last row of zeros with a null
// name.
const Guitar::Preset Guitar::presets[Guitar::kPresetCount] = {
    row("acoustic", 64, {0, 80, 124, 0, 0, 127, 112, 24}, {0, 0, 0, 0}),
    row("classical", 92, {0, 96, 124, 4, 0, 0, 31, 40}, {0, 0, 0, 0}),
    row("flamenco1", 92, {0, 80, 125, 4, 0, 96, 40, 40}, {0, 0, 0, 0}),
    row("flamenco2", 76, {0, 80, 125, 5, 0, 127, 80, 24}, {0, 0, 0, 0}),
    row("nylon", 56, {0, 48, 125, 1, 0, 127, 63, 74}, {0, 0, 0, 0}),
    row("steel1", 104, {0, 104, 124, 2, 0, 64, 48, 88}, {0, 0, 0, 0}),
    row(nullptr, 48, {1, 32, 126, 1, 0, 0, 79, 54}, {12, 60, 100, 0}),
    row("steel2", 56, {0, 72, 125, 7, 0, 0, 96, 72}, {0, 0, 0, 0}),
    row("bass", 72, {0, 32, 127, 1, 0, 127, 47, 74}, {0, 0, 0, 0}),
    row("banjo", 96, {0, 96, 124, 6, 0, 64, 48, 126}, {0, 0, 0, 0}),
    row("mandolin", 88, {0, 72, 125, 7, 0, 127, 48, 72}, {0, 0, 0, 0}),
    row("electric", 48, {1, 32, 126, 1, 0, 0, 79, 54}, {0, 0, 0, 0}),
    row("semiacoustic", 40, {0, 104, 127, 1, 0, 127, 96, 64}, {0, 0, 0, 0}),
    row("solidbody", 80, {0, 96, 125, 4, 0, 127, 96, 1}, {0, 0, 0, 0}),
    row("overdrive", 56, {0, 64, 126, 1, 0, 127, 79, 120}, {1, 42, 116, 40}),
    row("metal", 16, {0, 64, 126, 1, 0, 127, 79, 120}, {1, 80, 117, 64}),
    row("thrash", 0, {0, 64, 126, 1, 0, 127, 79, 120}, {1, 112, 127, 64}),
    row("rock", 12, {0, 56, 124, 7, 0, 127, 31, 112}, {1, 127, 104, 64}),
    row("slide", 48, {1, 32, 126, 1, 0, 0, 79, 54}, {1, 72, 127, 64}),
};

// Names are not unique: the string and pluck names occur seven times. Their keywords differ by
// group, 0x10 + b for string items and 0x18 + b for pluck items of block b, so the material of
// string 2 (b = 3, index 26) has 0x130100. The two delay.time rows share even the keyword, and
// only their index tells them apart. The selector's maximum of 10 must stay one below its count of
// names, here eleven.
const Guitar::Param Guitar::params[Guitar::kValues] = {
    {"gain", 0, 1, 0, 0, 127, 1, nullptr, 0x160000},
    {"string.filter", 0, 1, 0, 0, 127, 1, nullptr, 0x100600},
    {"string.material", 0, 1, 0, 0, 127, 1, nullptr, 0x100100},
    {"string.resonance", 0, 1, 0, 0, 127, 1, nullptr, 0x101800},
    {"pluck.impulse", 0, 1, 0, 0, 127, 1, nullptr, 0x180500},
    {"pluck.attack", 0, 1, 0, 0, 127, 1, nullptr, 0x181D00},
    {"pluck.release", 0, 1, 0, 0, 127, 1, nullptr, 0x182100},
    {"pluck.hardness", 0, 1, 0, 0, 127, 1, nullptr, 0x180300},
    {"pluck.position", 0, 1, 0, 0, 127, 1, nullptr, 0x180400},
    {"string.filter", 0, 1, 0, 0, 127, 1, nullptr, 0x110600},
    {"string.material", 0, 1, 0, 0, 127, 1, nullptr, 0x110100},
    {"string.resonance", 0, 1, 0, 0, 127, 1, nullptr, 0x111800},
    {"pluck.impulse", 0, 1, 0, 0, 127, 1, nullptr, 0x190500},
    {"pluck.attack", 0, 1, 0, 0, 127, 1, nullptr, 0x191D00},
    {"pluck.release", 0, 1, 0, 0, 127, 1, nullptr, 0x192100},
    {"pluck.hardness", 0, 1, 0, 0, 127, 1, nullptr, 0x190300},
    {"pluck.position", 0, 1, 0, 0, 127, 1, nullptr, 0x190400},
    {"string.filter", 0, 1, 0, 0, 127, 1, nullptr, 0x120600},
    {"string.material", 0, 1, 0, 0, 127, 1, nullptr, 0x120100},
    {"string.resonance", 0, 1, 0, 0, 127, 1, nullptr, 0x121800},
    {"pluck.impulse", 0, 1, 0, 0, 127, 1, nullptr, 0x1A0500},
    {"pluck.attack", 0, 1, 0, 0, 127, 1, nullptr, 0x1A1D00},
    {"pluck.release", 0, 1, 0, 0, 127, 1, nullptr, 0x1A2100},
    {"pluck.hardness", 0, 1, 0, 0, 127, 1, nullptr, 0x1A0300},
    {"pluck.position", 0, 1, 0, 0, 127, 1, nullptr, 0x1A0400},
    {"string.filter", 0, 1, 0, 0, 127, 1, nullptr, 0x130600},
    {"string.material", 0, 1, 0, 0, 127, 1, nullptr, 0x130100},
    {"string.resonance", 0, 1, 0, 0, 127, 1, nullptr, 0x131800},
    {"pluck.impulse", 0, 1, 0, 0, 127, 1, nullptr, 0x1B0500},
    {"pluck.attack", 0, 1, 0, 0, 127, 1, nullptr, 0x1B1D00},
    {"pluck.release", 0, 1, 0, 0, 127, 1, nullptr, 0x1B2100},
    {"pluck.hardness", 0, 1, 0, 0, 127, 1, nullptr, 0x1B0300},
    {"pluck.position", 0, 1, 0, 0, 127, 1, nullptr, 0x1B0400},
    {"string.filter", 0, 1, 0, 0, 127, 1, nullptr, 0x140600},
    {"string.material", 0, 1, 0, 0, 127, 1, nullptr, 0x140100},
    {"string.resonance", 0, 1, 0, 0, 127, 1, nullptr, 0x141800},
    {"pluck.impulse", 0, 1, 0, 0, 127, 1, nullptr, 0x1C0500},
    {"pluck.attack", 0, 1, 0, 0, 127, 1, nullptr, 0x1C1D00},
    {"pluck.release", 0, 1, 0, 0, 127, 1, nullptr, 0x1C2100},
    {"pluck.hardness", 0, 1, 0, 0, 127, 1, nullptr, 0x1C0300},
    {"pluck.position", 0, 1, 0, 0, 127, 1, nullptr, 0x1C0400},
    {"string.filter", 0, 1, 0, 0, 127, 1, nullptr, 0x150600},
    {"string.material", 0, 1, 0, 0, 127, 1, nullptr, 0x150100},
    {"string.resonance", 0, 1, 0, 0, 127, 1, nullptr, 0x151800},
    {"pluck.impulse", 0, 1, 0, 0, 127, 1, nullptr, 0x1D0500},
    {"pluck.attack", 0, 1, 0, 0, 127, 1, nullptr, 0x1D1D00},
    {"pluck.release", 0, 1, 0, 0, 127, 1, nullptr, 0x1D2100},
    {"pluck.hardness", 0, 1, 0, 0, 127, 1, nullptr, 0x1D0300},
    {"pluck.position", 0, 1, 0, 0, 127, 1, nullptr, 0x1D0400},
    {"string.filter", 0, 1, 0, 0, 127, 1, nullptr, 0x160600},
    {"string.material", 0, 1, 0, 0, 127, 1, nullptr, 0x160100},
    {"string.resonance", 0, 1, 0, 0, 127, 1, nullptr, 0x161800},
    {"pluck.impulse", 0, 1, 0, 0, 127, 1, nullptr, 0x1E0500},
    {"pluck.attack", 0, 1, 0, 0, 127, 1, nullptr, 0x1E1D00},
    {"pluck.release", 0, 1, 0, 0, 127, 1, nullptr, 0x1E2100},
    {"pluck.hardness", 0, 1, 0, 0, 127, 1, nullptr, 0x1E0300},
    {"pluck.position", 0, 1, 0, 0, 127, 1, nullptr, 0x1E0400},
    {"distortion.mode", 0, 2, 0, 0, 10, 0, "Off|OD|Clip|Crush|Dec|LPF|BPF|HPF|NoF|APF|MoL", 0x071200},
    {"distortion.gain", 0, 1, 32, 0, 127, 1, nullptr, 0x071600},
    {"distortion.param1", 0, 1, 0, 0, 127, 1, nullptr, 0x071B00},
    {"distortion.param2", 0, 1, 0, 0, 127, 1, nullptr, 0x071C00},
    {"wah.amount", 0, 1, 0, 0, 127, 1, nullptr, 0x172D00},
    {"wah.pedal", 0, 1, 0, 0, 127, 1, nullptr, 0x170A00},
    {"wah.boost", 0, 1, 0, 0, 127, 1, nullptr, 0x170800},
    {"wah.auto", 0, 1, 0, 0, 127, 1, nullptr, 0x170900},
    {"wah.release", 0, 1, 0, 0, 127, 1, nullptr, 0x172100},
    {"wah.meter", 0, 1, 0, 0, 127, 1, nullptr, 0x170C00},
    {"delay.amount", 0, 1, 64, 0, 127, 1, nullptr, 0x0D2D00},
    {"delay.feedback", 0, 1, 64, 0, 127, 1, nullptr, 0x0D2E00},
    {"delay.time", 0, 1, 0, 1, 127, 1, nullptr, 0x0D3A00},
    {"delay.time", 0, 1, 0, 1, 127, 1, nullptr, 0x0D3A00},
    {"delay.modrate", 0, 1, 0, 0, 127, 1, nullptr, 0x0D3100},
    {"delay.moddepth", 0, 1, 0, 0, 127, 1, nullptr, 0x0D3200},
    {"delay.modphase", 0, 1, 64, 0, 127, 1, nullptr, 0x0D3300},
};

} // namespace Qx
