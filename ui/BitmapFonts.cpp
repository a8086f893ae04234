/*
 * Loads the fonts in the order of one table of image names and glyph widths, and deletes them with
 * the object. The accessors pick fonts by fixed index, so a row's place in the table decides which
 * font a caller gets.
 */
#include "ui/BitmapFonts.h"

namespace Qx {

const BitmapFonts::Sheet BitmapFonts::kSheets[kCount] = {
    {"font.png", 8},          {"fontxor.png", 8},           {"fontxorblack.png", 8},
    {"fontblack.png", 8},     {"fontgrey.png", 8},          {"fontgrey2.png", 8},
    {"fontdarkgrey.png", 8},  {"fontlightgrey.png", 8},     {"fontsmall.png", 6},
    {"fontsmallxor.png", 6},  {"fontsmallxorblack.png", 6}, {"fontsmallblack.png", 6},
    {"fontsmallgrey.png", 6}, {"fontsmallbold.png", 6},     {"fontsmallboldblack.png", 6},
};

BitmapFonts::BitmapFonts()
{
    for (int i = 0; i < kCount; ++i) {
        fonts[i] = new BitmapFont(kSheets[i].glyphWidth);
        fonts[i]->load(kSheets[i].image);
    }
}

BitmapFonts::~BitmapFonts()
{
    for (BitmapFont*& f : fonts) {
        delete f;
        f = nullptr;
    }
}

} // namespace Qx
