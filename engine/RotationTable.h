#pragma once
// The panning square's rotation table. Its million sines are worked out once, by the build
// (tools/make_rotation_table.cpp writes the bytes that engine/RotationTable.cpp carries), so
// that no engine spends its start-up on them and the pages are read only where notes turn.
#include <cmath>
#include <cstdint>
#include <numbers>

namespace Qx::Rotation {

// Grid of the panning square: 0..64 on both axes, centre 32.
constexpr int kGrid = 65;
constexpr int kAngles = 256;

// table[a][i][j] = the grid point (i, j) turned by a * 2pi / 256 about the centre, pulled back
// onto the square's edge when it leaves it.
using Table = uint8_t[kAngles][kGrid][kGrid][2];

// Carried by engine/RotationTable.cpp under the name its assembly gives it.
extern const Table table __asm__("qx_rotation_bytes");

// Works the table out.
inline void fill(Table& out)
{
    const double pi = std::numbers::pi;
    // Each grid point's radius and angle about the centre, worked out once for all 256 turns.
    double radius[kGrid][kGrid];
    double angleOf[kGrid][kGrid] = {};
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            const double dy = i - 32, dx = j - 32;
            const double r = std::sqrt(dx * dx + dy * dy);
            radius[i][j] = r;
            if (r == 0.0) continue; // the centre is set below
            const double b = std::asin(std::fabs(dy) / r);
            if (i >= 32)
                angleOf[i][j] = j < 32 ? b : pi - b;
            else
                angleOf[i][j] = j >= 32 ? b + pi : 2.0 * pi - b;
        }
    }
    for (int a = 0; a < kAngles; ++a) {
        const double theta = a * 2.0 * pi / kAngles;
        for (int i = 0; i < kGrid; ++i) {
            for (int j = 0; j < kGrid; ++j) {
                const double r = radius[i][j];
                if (r == 0.0) continue;
                const double angle = angleOf[i][j];
                const double X = r * std::sin(angle + theta);
                const double Y = r * std::cos(angle + theta);
                double p = X + 32.0, q = 32.0 - Y;
                if (p > 64.0) {
                    q = 32.0 - 32.0 * Y / X;
                    p = 64.0;
                } else if (p < 0.0) {
                    q = 32.0 * Y / X + 32.0;
                    p = 0.0;
                } else if (q > 64.0) {
                    p = 32.0 - 32.0 * X / Y;
                    q = 64.0;
                } else if (q < 0.0) {
                    p = 32.0 * X / Y + 32.0;
                    q = 0.0;
                }
                // Truncated, after a nudge that keeps rounding noise (31.9999999 for 32) from
                // moving exact grid points off themselves.
                out[a][i][j][0] = static_cast<uint8_t>(static_cast<int>(p + 1e-9));
                out[a][i][j][1] = static_cast<uint8_t>(static_cast<int>(q + 1e-9));
            }
        }
        out[a][32][32][0] = 32;
        out[a][32][32][1] = 32;
    }
}

} // namespace Qx::Rotation
