/*
 * Turns text and a font description into a Pango layout for drawing and measuring. createLayout
 * first converts the bytes to UTF-8, by a rule chosen from the font's name, then lays them out in
 * one context that is built on first use and shared from then on.
 */
#include "platform/vstgui/TextLayout.h"

#include "platform/vstgui/CFontDesc.h"
#include "platform/foundation/UTF8.h"

#include <pango/pangocairo.h>

#include <cstring>

namespace VSTGUI::Text {

std::string toUTF8(const char* text, size_t length, bool symbolBytes)
{
    std::string out;
    if (!text) return out;
    const std::string_view bytes(text, strnlen(text, length));
    if (!symbolBytes) return Platform::Foundation::repairedUTF8(bytes);
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t c;
        const size_t n = Platform::Foundation::decodeUTF8(bytes, i, c);
        const std::string_view sequence = bytes.substr(i, n);
        // A broken sequence decodes to U+FFFD, so a U+FFFD really spelled in the text is told
        // apart by its three bytes. A broken byte is encoded alone as two bytes, 0xE9 becoming
        // 0xC3 0xA9, and decoding resumes at the next byte.
        if (c == 0xFFFD && sequence != "\xEF\xBF\xBD") {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            out += char(0xC0 | (byte >> 6));
            out += char(0x80 | (byte & 0x3F));
            ++i;
            continue;
        }
        out.append(sequence);
        i += n;
    }
    return out;
}

bool hasSymbolBytes(const std::string& fontName)
{
    return fontName.compare(0, 9, "Quorvalen") == 0 || fontName.compare(0, 5, "guido") == 0;
}

PangoContext* context()
{
    static PangoContext* shared = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        pango_cairo_context_set_resolution(c, 96);
        // Glyph positions stay fractional; rounding would snap them to whole pixels and change
        // text widths.
        pango_context_set_round_glyph_positions(c, FALSE);
        return c;
    }();
    return shared;
}

PangoLayout* createLayout(const CFontDesc& font, const char* text, int length)
{
    PangoLayout* layout = pango_layout_new(context());
    pango_layout_set_font_description(layout, font.getPlatformFont());
    // A negative length means the text runs to its zero byte; null text gives an empty layout.
    const std::string utf8 = toUTF8(text, length < 0 ? std::strlen(text ? text : "") : size_t(length),
                                    hasSymbolBytes(font.getName()));
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    if (font.getStyle() & kUnderlineFace) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    return layout;
}

double baseline(PangoLayout* layout)
{
    return double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
}

} // namespace VSTGUI::Text
