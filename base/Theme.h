#pragma once
// The 22-colour palette every panel draws with (and formulas read); it starts dark.
#include "base/Types.h"

namespace Qx {

inline constexpr int PALETTE_SIZE = 22;

inline constexpr ColourRGB PALETTE_DARK[PALETTE_SIZE] = {
    0x101010FF, 0x58403CFF, 0x34302CFF, 0x224488FF, 0x4084C0FF, 0x336699FF, 0x8BBCDCFF, 0x606168FF,
    0x404145FF, 0x101010FF, 0x7F7F7FFF, 0xFFFFFFFF, 0x202020FF, 0x739BB6FF, 0x101010FF, 0x738795FF,
    0xFFFFFFFF, 0xC0C0C0FF, 0xFFFFFFFF, 0x808080FF, 0xADD3EBFF, 0x495865FF,
};

inline constexpr ColourRGB PALETTE_LIGHT[PALETTE_SIZE] = {
    0x24201CFF, 0xBCB4ACFF, 0xD0C8C0FF, 0x224488FF, 0x4084C0FF, 0x336699FF, 0x577589FF, 0x8C8278FF,
    0x554D46FF, 0x24201CFF, 0x808080FF, 0x000000FF, 0xE4DCD4FF, 0x577589FF, 0xA8A098FF, 0x739BB6FF,
    0xE0DCD8FF, 0x8C8278FF, 0xFFFFFFFF, 0x808080FF, 0x739BB6FF, 0x31424EFF,
};

class Theme
{
public:
    static ColourRGB palette[PALETTE_SIZE];
    // Copies the light table (true) or the dark one over the palette.
    static void setPaper(bool light);
};

} // namespace Qx
