#pragma once
// The editor's 15 bitmap fonts, loaded from the bundle's resources. The editor builds them,
// keeps their pointer in the shared object and deletes them before it lets the shared object go.
#include "ui/BitmapFont.h"

namespace Qx {

class BitmapFonts
{
public:
    static constexpr int kCount = 15;
    struct Sheet
    {
        const char* image;
        int glyphWidth;
    };
    // The sheets in order: image resource name and glyph width.
    static const Sheet kSheets[kCount];

    // Loads every sheet; a missing image leaves its font empty (its glyphs draw nothing).
    BitmapFonts();
    ~BitmapFonts();
    BitmapFonts(const BitmapFonts&) = delete;
    BitmapFonts& operator=(const BitmapFonts&) = delete;

    BitmapFont* fonts[kCount] = {};
    BitmapFont& font() { return *fonts[0]; }
    BitmapFont& fontXor() { return *fonts[1]; }
    BitmapFont& fontXorBlack() { return *fonts[2]; }
    BitmapFont& fontBlack() { return *fonts[3]; }
    BitmapFont& fontGrey() { return *fonts[4]; }
    BitmapFont& fontGrey2() { return *fonts[5]; }
    BitmapFont& fontDarkGrey() { return *fonts[6]; }
    BitmapFont& fontLightGrey() { return *fonts[7]; }
    BitmapFont& fontSmall() { return *fonts[8]; }
    BitmapFont& fontSmallXor() { return *fonts[9]; }
    BitmapFont& fontSmallXorBlack() { return *fonts[10]; }
    BitmapFont& fontSmallBlack() { return *fonts[11]; }
    BitmapFont& fontSmallGrey() { return *fonts[12]; }
    BitmapFont& fontSmallBold() { return *fonts[13]; }
    BitmapFont& fontSmallBoldBlack() { return *fonts[14]; }
};

} // namespace Qx
