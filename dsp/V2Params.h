#pragma once
// The synthesiser's patch parameters in table order: the dotted names by which formulas,
// modulation destinations and the instrument element address them, and the names of the
// modes that the patch element groups are written with.
#include "dsp/V2Patch.h"

namespace V2 {

// One row of the parameter table.
struct PARAM
{
    const char* name; // dotted, such as "osc1.mode"
};

// The 88 patch parameters and polyphony, in table order.
extern const PARAM params[kStoredParams];

// The parameter whose dotted name matches, ignoring case; -1 when none does.
int findParam(const char* name);

// Mode names of the patch element groups, indexed by mode value.
constexpr int kOscillatorModes = 8;
constexpr int kFilterModes = 8;
constexpr int kLFOModes = 5;
constexpr int kDistortionModes = 12;
extern const char* const szOscillatorMode[kOscillatorModes];
extern const char* const szFilterMode[kFilterModes];
extern const char* const szLFOMode[kLFOModes];
extern const char* const szDistortionMode[kDistortionModes];

// A parameter value as the whole number that files carry: truncated toward zero, limited to the
// 32-bit range, 0 for a value that is no number (formulas can store anything).
inline int whole(float value)
{
    if (!(value == value)) return 0;
    if (value >= 2147483520.0f) return 2147483520;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return int(value);
}

// The index of `name` among `count` names, compared exactly; -1 when none matches.
int findName(const char* const* names, int count, const char* name);

} // namespace V2
