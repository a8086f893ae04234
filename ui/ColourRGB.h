#pragma once
// A 32-bit colour 0xRRGGBBAA, alpha in the low byte (255 opaque).
#include <cstdint>

namespace Qx {

struct ColourRGB
{
    uint32_t rgba = 0;
    constexpr ColourRGB() = default;
    constexpr ColourRGB(uint32_t value) : rgba(value) {}
    constexpr operator uint32_t() const { return rgba; }
};

} // namespace Qx
