#pragma once
// Compares what a page drew with the glyphs a bitmap font draws for a text.
#include "tests/support/PanelBench.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"

#include <string>

namespace QxTest {

// True when the cells of the text at (x, y) in the bench's last picture are those the font
// draws on cells of the background colour. The glyphs' last line is left out: in lists the
// next row's cells start there.
inline bool showsGlyphs(PanelBench& bench, int x, int y, const std::string& s, int font,
                        Qx::ColourRGB ground = Qx::COLOUR_BLACK)
{
    Qx::VSTDrawContext ref;
    const int w = Qx::widgetFonts().fonts[font]->glyphWidth * int(s.size()) + 2;
    ref.create(w, 10, Qx::COLOUR_WHITE);
    Qx::drawBitmapText(&ref, s.c_str(), 1, 1, *Qx::widgetFonts().fonts[font], ground, 0);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < w - 1; ++i)
            if (PanelBench::pixel(ref, i, j) != bench.pixel(x - 1 + i, y - 1 + j)) return false;
    return true;
}

} // namespace QxTest
