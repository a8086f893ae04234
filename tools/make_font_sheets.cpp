// Draws the editor's 15 bitmap-font sheets from DejaVu Sans Mono.
// Usage: make_font_sheets OUTPUT_FOLDER
// Each sheet holds 16 glyphs per row and 16 rows; the glyph of byte c (Latin-1; control codes
// stay blank) is at column c & 15, row c >> 4, in a cell of 8 × 8 or 6 × 8 pixels. Plain sheets
// draw the glyph in their colour on transparency; "xor" sheets fill the cell with the colour and
// leave the glyph transparent.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <string>

namespace {
struct Sheet
{
    const char* name;
    int width;
    double red, green, blue;
    bool inverted;
    bool bold;
};

const Sheet kSheets[] = {
    {"font.png", 8, 1, 1, 1, false, false},
    {"fontxor.png", 8, 1, 1, 1, true, false},
    {"fontxorblack.png", 8, 0, 0, 0, true, false},
    {"fontblack.png", 8, 0, 0, 0, false, false},
    {"fontgrey.png", 8, 0.5, 0.5, 0.5, false, false},
    {"fontgrey2.png", 8, 0.63, 0.63, 0.63, false, false},
    {"fontdarkgrey.png", 8, 0.25, 0.25, 0.25, false, false},
    {"fontlightgrey.png", 8, 0.75, 0.75, 0.75, false, false},
    {"fontsmall.png", 6, 1, 1, 1, false, false},
    {"fontsmallxor.png", 6, 1, 1, 1, true, false},
    {"fontsmallxorblack.png", 6, 0, 0, 0, true, false},
    {"fontsmallblack.png", 6, 0, 0, 0, false, false},
    {"fontsmallgrey.png", 6, 0.5, 0.5, 0.5, false, false},
    {"fontsmallbold.png", 6, 1, 1, 1, false, true},
    {"fontsmallboldblack.png", 6, 0, 0, 0, false, true},
};

bool drawSheet(const Sheet& sheet, const std::string& folder)
{
    const int w = sheet.width;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16 * w, 16 * 8);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Mono");
    pango_font_description_set_absolute_size(font, 8.5 * PANGO_SCALE);
    pango_font_description_set_weight(font, sheet.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    cairo_set_source_rgb(cr, sheet.red, sheet.green, sheet.blue);
    for (int c = 0; c < 256; ++c) {
        const int x = (c & 15) * w, y = (c >> 4) * 8;
        const bool printable = (c >= 32 && c < 127) || c >= 160;
        // The unit glyphs: "bit" over the cells 132 and 133, "kHz" over 134 and 135.
        const char* unit = c == 132 || c == 133 ? "bit" : c == 134 || c == 135 ? "kHz" : nullptr;
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w, 8);
        cairo_clip(cr);
        if (sheet.inverted) cairo_paint(cr);
        if (unit) {
            pango_layout_set_text(layout, unit, -1);
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            const double advance = double(logical.width) / PANGO_SCALE;
            const double baseline = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
            cairo_translate(cr, x - ((c - 132) % 2) * w, y + 7 - baseline);
            cairo_scale(cr, advance > 0 ? (2 * w - 1) / advance : 1, 1);
            if (sheet.inverted) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            pango_cairo_show_layout(cr, layout);
        } else if (printable) {
            char text[3];
            const int n = c < 128 ? 1 : 2;
            if (n == 1)
                text[0] = char(c);
            else {
                text[0] = char(0xC0 | (c >> 6));
                text[1] = char(0x80 | (c & 0x3F));
            }
            pango_layout_set_text(layout, text, n);
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            // Widened to the cell less a one-pixel gap, baseline one pixel above the cell's bottom.
            // The layout keeps its own (unscaled) metrics: it is not updated from cr's matrix.
            const double advance = double(logical.width) / PANGO_SCALE;
            const double baseline = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
            cairo_translate(cr, x, y + 7 - baseline);
            cairo_scale(cr, advance > 0 ? (w - 1) / advance : 1, 1);
            if (sheet.inverted) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            pango_cairo_show_layout(cr, layout);
        }
        cairo_restore(cr);
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    const std::string path = folder + "/" + sheet.name;
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "make_font_sheets: cannot write %s: %s\n", path.c_str(),
                     cairo_status_to_string(status));
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_font_sheets OUTPUT_FOLDER\n");
        return 2;
    }
    for (const Sheet& sheet : kSheets)
        if (!drawSheet(sheet, argv[1])) return 1;
    return 0;
}
