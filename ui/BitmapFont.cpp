#include "ui/BitmapFont.h"

#include "ui/IDrawContext.h"

#include <cstring>

namespace Qx {
namespace {
void drawGlyphs(IDrawContext* dc, const char* text, size_t count, int x, int y, BitmapFont& font,
                ColourRGB colour)
{
    const int w = font.glyphWidth;
    for (size_t i = 0; i < count; ++i) {
        const unsigned g = static_cast<unsigned char>(text[i]);
        const int left = x + int(i) * w;
        if (colour.alpha() == 255) {
            dc->setFillColour(colour);
            dc->fillRect(Rect{left - 1, y - 1, left + w, y + 8});
        }
        font.draw(dc, Rect{left, y, left + w, y + 8}, Point{int(g & 15) * w, int(g >> 4) * 8}, 255);
    }
}
} // namespace

void drawBitmapText(IDrawContext* dc, char c, int x, int y, BitmapFont& font, ColourRGB background)
{
    if (dc) drawGlyphs(dc, &c, 1, x, y, font, background);
}

void drawBitmapText(IDrawContext* dc, const char* text, int x, int y, BitmapFont& font, ColourRGB colour,
                    unsigned int maxChars)
{
    if (!dc || !text) return;
    size_t count = std::strlen(text);
    if (maxChars != 0 && count > maxChars) count = maxChars;
    drawGlyphs(dc, text, count, x, y, font, colour);
}

} // namespace Qx
