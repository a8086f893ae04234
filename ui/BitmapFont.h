#pragma once
// A bitmap font sheet: 16 glyphs per row, each glyphWidth pixels wide and 8 high;
// the glyph of byte c is at column c & 15, row c >> 4.
#include "base/Types.h"
#include "ui/IBitmap.h"

namespace Qx {

class BitmapFont : public IBitmap
{
public:
    explicit BitmapFont(int glyphWidth = 8) : glyphWidth(glyphWidth) {}

    int glyphWidth;
};

class IDrawContext;

// Draws glyph c of the font at (x, y); an opaque background (alpha 255) is filled first,
// one pixel wider on the left and top.
void drawBitmapText(IDrawContext* dc, char c, int x, int y, BitmapFont& font, ColourRGB background);

} // namespace Qx
