/*
 * Gives every byte of a C string the same colour and font, one styled character each; a null text
 * counts as length zero.
 */
#include "base/RichText.h"

#include <cstring>

namespace Qx {

namespace Rich {
Text::Text(const char* text, int size, ColourRGB colour) : Array<Character>(text ? int(std::strlen(text)) : 0)
{
    for (int i = 0; i < Capacity; ++i) {
        Character& c = data[i];
        c.colour = colour;
        c.font = FontInfo{};
        std::strcpy(c.font.name, "ArialMT");
        c.font.size = size;
        c.character = text[i];
    }
}
} // namespace Rich

} // namespace Qx
