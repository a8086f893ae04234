#pragma once
// Lookups over the synthesiser's parameter table and mode names for the instrument element:
// dotted names to table rows, mode names to values, and patch values to the whole numbers that
// files carry.
#include "dsp/V2.h"
#include "dsp/V2Patch.h"

namespace V2 {

// The parameter whose dotted name matches, ignoring case; -1 when none does.
int findParam(const char* name);

// Mode names of the patch element groups, indexed by mode value.
constexpr int kOscillatorModes = 8;
constexpr int kFilterModes = 8;
constexpr int kLFOModes = 5;
constexpr int kDistortionModes = 12;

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
