#pragma once
// Constant lookup tables shared by every engine, so that the per-voice pitch and
// panning code needs no powers or trigonometry while rendering.
#include "engine/RotationTable.h"
#include "engine/Tuning.h"

#include <cstdint>

namespace Qx {

class Constants
{
public:
    // Grid of the panning square: 0..64 on both axes, centre 32.
    static constexpr int kGrid = Rotation::kGrid;
    static constexpr int kAngles = Rotation::kAngles;

    Constants();

    char name[16];
    PitchTuning tuning[2];
    float up[256];      // 2^(i/192)
    float down[256];    // 1 / 2^(i/192)
    float fineUp[16];   // 2^(i/768)
    float fineDown[16]; // 2^(-i/768)
    double power[32];   // (int32) 1 << i
    float inverse[32];  // 1 / power[i]
    // Quarter waves on a 0..64 scale, the wide ones scaled by 64 * sqrt(2).
    int8_t sine[kGrid];
    int8_t cosine[kGrid];
    int8_t sineWide[kGrid];
    int8_t cosineWide[kGrid];
    // rotation[a][i][j] = the grid point (i, j) turned by a * 2pi / 256 about the centre,
    // pulled back onto the square's edge when it leaves it.
    static constexpr const Rotation::Table& rotation = Rotation::table;
};

// The auto-vibrato waveforms, 256 phases each on a -64..64 scale: 0 sine, 1 square, 2 ramp down,
// 3 triangle.
struct WavetableSet
{
    int8_t table[4][256];
    const int8_t* operator[](int waveform) const { return table[waveform & 3]; }
};
extern const WavetableSet Wavetables;

} // namespace Qx
