#pragma once
// Palette colours of the shared defaults, as 0xRRGGBBAA (alpha in the low byte).
#include "base/Types.h"

namespace Qx {

inline constexpr ColourRGB COLOUR_LIGHTERRED{0xFF7F7FFF};
inline constexpr ColourRGB COLOUR_WHITE{0xFFFFFFFF};
inline constexpr ColourRGB COLOUR_BLACK{0x000000FF};
inline constexpr ColourRGB COLOUR_GREY{0x808080FF};
inline constexpr ColourRGB COLOUR_LIGHTGREY{0xC0C0C0FF};
inline constexpr ColourRGB COLOUR_DARKGREY{0x404040FF};
inline constexpr ColourRGB COLOUR_RED{0xFF0000FF};
inline constexpr ColourRGB COLOUR_LIGHTTAN{0xA08060FF};
// Also stands for "no colour" where a colour is optional.
inline constexpr ColourRGB COLOUR_TRANSPARENT{0x00000000};

} // namespace Qx
