#include "ui/BitmapFont.h"

#include "ui/IDrawContext.h"

namespace Qx {

void drawBitmapText(IDrawContext* dc, char c, int x, int y, BitmapFont& font, ColourRGB background)
{
    if (!dc) return;
    const int w = font.glyphWidth;
    const unsigned g = static_cast<unsigned char>(c);
    const Point source{int(g % 16) * w, int(g / 16) * 8};
    const Rect destination{x, y, x + w, y + 8};
    if (background.alpha() == 255) {
        dc->setFillColour(background);
        dc->fillRect(Rect{x - 1, y - 1, x + w, y + 8});
    }
    font.draw(dc, destination, source, 255);
}

} // namespace Qx
