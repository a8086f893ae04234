#pragma once
// Palette colours of the shared defaults, as 0xRRGGBBAA (alpha in the low byte).
#include <cstdint>

namespace Qx {

inline constexpr std::uint32_t COLOUR_LIGHTERRED = 0xFF7F7FFF;
inline constexpr std::uint32_t COLOUR_WHITE = 0xFFFFFFFF;

} // namespace Qx
