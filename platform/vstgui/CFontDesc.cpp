/*
 * Keeps a font request as plain values and builds a Pango description from them only when one is
 * asked for. The setters and the assignment drop the cached description before they change a
 * field, so the next getPlatformFont() starts from the new values. Loading the font to learn its
 * family and measuring a text both begin from the same object.
 */
#include "platform/vstgui/CFontDesc.h"

#include "platform/graphics/Fonts.h"
#include "platform/vstgui/TextLayout.h"

#include <pango/pangocairo.h>

namespace VSTGUI {

CFontDesc::CFontDesc(const char* name, CCoord size, int style)
    : name(name ? name : ""), size(size), style(style)
{
}

// The cached description is not copied: it stays null here, so two objects never free the same
// one.
CFontDesc::CFontDesc(const CFontDesc& other) : name(other.name), size(other.size), style(other.style) {}

CFontDesc& CFontDesc::operator=(const CFontDesc& other)
{
    if (this != &other) {
        freePlatformFont();
        name = other.name;
        size = other.size;
        style = other.style;
    }
    return *this;
}

CFontDesc::~CFontDesc()
{
    freePlatformFont();
}

void CFontDesc::setName(const char* newName)
{
    freePlatformFont();
    name = newName ? newName : "";
}

void CFontDesc::setSize(CCoord newSize)
{
    freePlatformFont();
    size = newSize;
}

void CFontDesc::setStyle(int newStyle)
{
    freePlatformFont();
    style = newStyle;
}

void CFontDesc::freePlatformFont()
{
    if (platformFont) pango_font_description_free(platformFont);
    platformFont = nullptr;
}

// Const, yet it fills the mutable cache. The pointer stays owned by this object and dangles after
// a setter, an assignment or freePlatformFont().
PangoFontDescription* CFontDesc::getPlatformFont() const
{
    if (!platformFont) {
        platformFont = pango_font_description_new();
        const std::string family = Platform::Graphics::resolveFamily(name);
        pango_font_description_set_family(platformFont, family.c_str());
        // Pango counts in 1/1024 units, so size 12 becomes 12288; a negative size is passed as 0.
        pango_font_description_set_absolute_size(platformFont, (size > 0 ? size : 0.0) * PANGO_SCALE);
        pango_font_description_set_weight(platformFont,
                                          style & kBoldFace ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(platformFont,
                                         style & kItalicFace ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    }
    return platformFont;
}

std::string CFontDesc::getLoadedFamily() const
{
    std::string family;
    PangoFont* font = pango_context_load_font(Text::context(), getPlatformFont());
    if (!font) return family;
    PangoFontDescription* loaded = pango_font_describe(font);
    // The name points into the loaded description, so it is copied before that is freed.
    if (const char* f = pango_font_description_get_family(loaded)) family = f;
    pango_font_description_free(loaded);
    g_object_unref(font);
    return family;
}

CCoord CFontDesc::getStringWidth(const char* text, int length) const
{
    if (!text) return 0;
    PangoLayout* layout = Text::createLayout(*this, text, length);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    // The cast comes before the division to keep fractions: 15872 units give 15.5.
    return CCoord(logical.width) / PANGO_SCALE;
}

} // namespace VSTGUI
