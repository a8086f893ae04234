#pragma once
// The compact form of library samples: each float channel becomes unsigned 16-bit values,
// u = x * 32767 + 32768 limited to 0..65535 (NaN gives 32768), which halves their memory.
#include <cstddef>
#include <cstdint>

#include "instruments/PelornSampleFile.h"

namespace Qx {

void compactScalar(const float* in, uint16_t* out, size_t n);
// Eight values at a time where the processor allows; the same values as compactScalar.
void compactVector(const float* in, uint16_t* out, size_t n);

// Replaces the wave's float channels (every frame it holds, guard frames included) by 16-bit
// ones and frees the floats. False, with the wave unchanged, when the memory cannot be had.
bool compact(PelornWave& wave);

} // namespace Qx
