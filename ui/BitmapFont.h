#pragma once
// A bitmap font sheet: 16 glyphs per row, each glyphWidth pixels wide and 8 high;
// the glyph of byte c is at column c & 15, row c >> 4.
#include "base/Types.h"
#include "ui/VSTBitmap.h"

namespace Qx {

class BitmapFont : public VSTBitmap
{
public:
    explicit BitmapFont(int glyphWidth = 8) : glyphWidth(glyphWidth) {}

    int glyphWidth;
};

class IDrawContext;

// Draws glyph c of the font at (x, y); an opaque background (alpha 255) is filled first,
// one pixel wider on the left and top.
void drawBitmapText(IDrawContext* dc, char c, int x, int y, BitmapFont& font, ColourRGB background);

// Draws the text glyph by glyph from (x, y), at most maxChars glyphs when maxChars is not 0,
// each cell with an opaque colour's background as above; the fill colour is left changed.
void drawBitmapText(IDrawContext* dc, const char* text, int x, int y, BitmapFont& font, ColourRGB colour,
                    unsigned int maxChars);

// Text from outside (file names and the like) in the cells of a bitmap font: read as UTF-8, a
// byte that is no UTF-8 shown as the replacement mark U+FFFD, each character in one cell (two
// for a wide East Asian one). Characters of Latin-1 come from the sheet, any other is drawn in
// the ink colour with a vector font of the cell's height. Text longer than `cells` ends with
// "…" in the last cell. The font of dc is left as "Quorvalen-Regular" 12.
void drawCellText(IDrawContext* dc, const char* text, int x, int y, BitmapFont& font, ColourRGB ink,
                  int cells);
// How many cells drawCellText gives the whole text.
int cellsOf(const char* text);

} // namespace Qx
