/*
 * Turns font requests into kit font settings: the ITrueTypeFont setter maps the name and packs a
 * FontInfo at 96 dpi, and the VSTFont override writes that into its own kit font description.
 */
#include "ui/VSTFont.h"

#include <cstring>

namespace Qx {

void mapFontName(char* out, const char* name)
{
    if (!name) name = "";
    if (std::strcmp(name, "Arial") == 0)
        name = "ArialMT";
    else if (std::strcmp(name, "Quorvalen") == 0)
        name = "Quorvalen-Regular";
    std::strncpy(out, name, 31);
    // strncpy adds no terminator when the name has 31 characters or more.
    out[31] = 0;
}

void ITrueTypeFont::set(const char* name, int size, int style, int width)
{
    FontInfo info;
    mapFontName(info.name, name);
    info.size = size;
    info.style = style;
    info.width = width;
    info.dpi = 96;
    set(info);
}

VSTFont::VSTFont(const char* name, int size, int style) : VSTGUI::CFontDesc(name, size, style) {}

void VSTFont::set(const FontInfo& info)
{
    char name[32];
    std::memcpy(name, info.name, 31);
    name[31] = 0;
    setName(name);
    setStyle(info.style & 7);
    freePlatformFont();
    setSize((info.dpi * info.size) / 96);
    width = info.width;
}

// At size 12 with width 0, w is 9, m[0] is 126 plus the caller's m[2], and 2 is returned.
int VSTFont::measure(FontMetrics& m)
{
    const int rounded = int(getSize() + 0.5);
    const int w = width != 0 ? width : (rounded * 3) / 4;
    m[0] = 14 * w + m[2];
    m[1] = rounded;
    m[3] = w;
    m[4] = rounded;
    m[5] = w >> 2;
    return m[5];
}

} // namespace Qx
