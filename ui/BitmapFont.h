#pragma once
// A bitmap font sheet: 16 glyphs per row, each glyphWidth pixels wide and 8 high;
// the glyph of byte c is at column c & 15, row c >> 4.
#include "base/Palette.h"
#include "base/Types.h"
#include "ui/VSTBitmap.h"

#include <string>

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
// broken sequence shown as the replacement mark U+FFFD, each character in one cell (two
// for a wide East Asian one). Characters of Latin-1 come from the sheet, any other is drawn in
// the ink colour with a vector font of the cell's height. Text longer than `cells` ends with
// "…" in the last cell. Each cell drawn is first filled with an opaque background, as
// drawBitmapText fills it. On an inverted sheet (its blank a lit cell) the ink is the colour of
// the ground. The font of dc is left as "Quorvalen-Regular" 12, its fill colour changed.
// Every text from outside (names, file names, help and pasted text) is drawn through this.
void drawCellText(IDrawContext* dc, const char* text, int x, int y, BitmapFont& font, ColourRGB ink,
                  int cells, ColourRGB background = COLOUR_TRANSPARENT);
// How many cells drawCellText gives the first `length` bytes of text (all of it by default).
int cellsOf(const char* text, size_t length = size_t(-1));
// The cells of one character: two for a wide East Asian one, else one.
int cellsOf(char32_t c);
// The character at byte `at` of a text `length` bytes long into c, and how many bytes it takes:
// its whole UTF-8 sequence, or the bytes of a broken one (c is then U+FFFD); 0 at the end.
// Drawing, measuring and editing all step through text with this, so they agree on every byte.
size_t characterAt(const char* text, size_t length, size_t at, char32_t& c);
// The UTF-8 bytes of a code point.
std::string utf8Of(char32_t c);

} // namespace Qx
