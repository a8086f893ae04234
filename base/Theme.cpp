/*
 * Keeps the one palette shared by its readers, dark at the start, and replaces its contents in
 * place.
 */
#include "base/Theme.h"

#include <algorithm>

namespace Qx {

ColourRGB Theme::palette[PALETTE_SIZE] = {
    PALETTE_DARK[0],  PALETTE_DARK[1],  PALETTE_DARK[2],  PALETTE_DARK[3],  PALETTE_DARK[4],
    PALETTE_DARK[5],  PALETTE_DARK[6],  PALETTE_DARK[7],  PALETTE_DARK[8],  PALETTE_DARK[9],
    PALETTE_DARK[10], PALETTE_DARK[11], PALETTE_DARK[12], PALETTE_DARK[13], PALETTE_DARK[14],
    PALETTE_DARK[15], PALETTE_DARK[16], PALETTE_DARK[17], PALETTE_DARK[18], PALETTE_DARK[19],
    PALETTE_DARK[20], PALETTE_DARK[21],
};

void Theme::setPaper(bool light)
{
    // Both tables hold PALETTE_SIZE entries, so the copy overwrites the whole palette and no
    // colour of the former table remains.
    const ColourRGB* from = light ? PALETTE_LIGHT : PALETTE_DARK;
    std::copy(from, from + PALETTE_SIZE, palette);
}

} // namespace Qx
