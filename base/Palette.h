#pragma once
// Palette colours of the shared defaults, as 0xRRGGBBAA (alpha in the low byte).
#include "base/Types.h"

namespace Qx {

inline constexpr ColourRGB COLOUR_LIGHTERRED{0xFF7F7FFF};
inline constexpr ColourRGB COLOUR_WHITE{0xFFFFFFFF};
// Also stands for "no colour" where a colour is optional.
inline constexpr ColourRGB COLOUR_TRANSPARENT{0x00000000};

} // namespace Qx
