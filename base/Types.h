#pragma once
// Plain value types shared by the whole UI: colours, integer geometry, gradient and rounded-corner
// records and font descriptions.
#include <cstdint>

namespace Qx {

// 0xRRGGBBAA: red in the top byte, alpha in the low byte (255 opaque).
struct ColourRGB
{
    uint32_t value = 0;

    constexpr ColourRGB() = default;
    constexpr ColourRGB(uint32_t rgba) : value(rgba) {}

    constexpr uint8_t red() const { return uint8_t(value >> 24); }
    constexpr uint8_t green() const { return uint8_t(value >> 16); }
    constexpr uint8_t blue() const { return uint8_t(value >> 8); }
    constexpr uint8_t alpha() const { return uint8_t(value); }

    // The 7-bit pad colour code of a MIDI controller: 64 + the row of an exact match in the
    // 64-row MIDI palette, else two bits per component (red * 16 + green * 4 + blue).
    uint8_t toMIDI() const;

    friend constexpr bool operator==(ColourRGB a, ColourRGB b) { return a.value == b.value; }
};

struct Rect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr int32_t width() const { return right - left; }
    constexpr int32_t height() const { return bottom - top; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};
// The name the instrument panels use for the same record.
using RECT = Rect;

template <class T> struct PointType
{
    T x = 0;
    T y = 0;
    friend constexpr bool operator==(const PointType&, const PointType&) = default;
};

using Point = PointType<int>;
using PointF = PointType<float>;

// A gradient fill; middle COLOUR_TRANSPARENT (0) makes it two-colour; angle in degrees.
struct Gradient
{
    ColourRGB from;
    ColourRGB to;
    ColourRGB middle;
    float angle = 0;
};

// Rounded corners: radius (its magnitude is used), corner mask 1 top-left, 2 top-right,
// 4 bottom-right, 8 bottom-left, and the colour painted outside the rounded outline.
struct Rounded
{
    int radius = 0;
    int corners = 0;
    ColourRGB colour;
};

// A font by name (at most 31 characters), size, style bits (1 bold, 2 italic, 4 underline),
// character width for layout (0: derived from the size) and dpi (96 wherever the system makes one).
struct FontInfo
{
    char name[32] = {};
    int size = 0;
    int style = 0;
    int width = 0;
    int dpi = 96;
};

} // namespace Qx
