#pragma once
// Per-character styled text: each character carries its own colour and font, so that text
// effects can change them one by one.
#include "base/ITypes.h"
#include "base/Types.h"

#include <cstdint>

namespace Qx::Rich {

struct Character
{
    ColourRGB colour;
    FontInfo font;
    char character = 0;
    uint64_t reserved = 0;
};

// One styled character per byte of a text.
class Text : public Array<Character>
{
public:
    explicit Text(int capacity) : Array<Character>(capacity) {}
    // Each byte in the colour, font "ArialMT" at size, style 0, width 0, dpi 96.
    Text(const char* text, int size, ColourRGB colour);
};

} // namespace Qx::Rich
