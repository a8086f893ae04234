#pragma once
// A bitmap font sheet: 16 glyphs per row, each glyphWidth pixels wide and 8 high;
// the glyph of byte c is at column c & 15, row c >> 4.
#include "ui/IBitmap.h"

namespace Qx {

class BitmapFont : public IBitmap
{
public:
    explicit BitmapFont(int glyphWidth = 8) : glyphWidth(glyphWidth) {}

    int glyphWidth;
};

} // namespace Qx
