/*
 * Gives litehtml what it needs to lay out and paint a page: fonts and text widths from Pango,
 * drawing through Cairo, and images and style sheets by way of the host's callbacks. litehtml
 * passes back the font handles that create_font made, and each drawing call applies the current
 * clip stack inside its own save and restore. Images are cached by reference and base address,
 * failures included. Script elements are collected while the page is parsed, and takeScripts hands
 * their text over afterwards. clearPage drops the images, scripts, clips and caption, but not the
 * fonts, which go one by one through delete_font.
 */
#include "platform/webkit/HTMLContainer.h"

#include "platform/foundation/UTF8.h"
#include "platform/graphics/Surface.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace Platform::WebKit {

// The object behind a litehtml font handle: create_font makes it and delete_font releases it with
// everything it holds.
struct HTMLContainer::Font
{
    PangoFontDescription* description = nullptr;
    unsigned decoration = 0;
    // Whole pixels. draw_text relies on the same rounded values that litehtml was given for
    // layout.
    int ascent = 0, descent = 0;
    // litehtml measures word by word, and pages repeat their words: each text is shaped once,
    // in one layout kept for the font.
    PangoLayout* measure = nullptr;
    // Pixel widths by text. They stay right because the description does not change once
    // create_font has returned.
    std::unordered_map<std::string, int> widths;
};

// Keeps the text of a <script> element for the web view, which runs it after parsing.
class HTMLContainer::ScriptElement : public litehtml::element
{
public:
    ScriptElement(const std::shared_ptr<litehtml::document>& doc, std::string src)
        : element(doc), source(std::move(src))
    {
    }
    // Takes only the child's text and does not link the child into the tree; true tells litehtml
    // that the child was accepted.
    bool appendChild(const ptr& el) override
    {
        if (el) el->get_text(text);
        return true;
    }
    const litehtml::tchar_t* get_tagName() const override { return "script"; }
    // Without this the script's source would be laid out as page text.
    litehtml::style_display get_display() const override { return litehtml::display_none; }

    std::string text, source;
};

namespace {

double channel(litehtml::byte value)
{
    return value / 255.0;
}

void setColour(cairo_t* cr, const litehtml::web_color& c)
{
    cairo_set_source_rgba(cr, channel(c.red), channel(c.green), channel(c.blue), channel(c.alpha));
}

// A rectangle with the corners of the radii, as a path.
void roundedRectangle(cairo_t* cr, const litehtml::position& p, const litehtml::border_radiuses& r)
{
    const double x = p.x, y = p.y, w = p.width, h = p.height;
    // A radius is capped at half of each side so that neighbouring arcs cannot overlap: 20 on a
    // box of 30 by 10 becomes 5. Only the horizontal radii are read, so corners are circular.
    const double tl = std::min({double(r.top_left_x), w / 2, h / 2});
    const double tr = std::min({double(r.top_right_x), w / 2, h / 2});
    const double br = std::min({double(r.bottom_right_x), w / 2, h / 2});
    const double bl = std::min({double(r.bottom_left_x), w / 2, h / 2});
    // Without a new sub-path, the first arc would be joined by a line to whatever point was
    // current.
    cairo_new_sub_path(cr);
    if (tl <= 0 && tr <= 0 && br <= 0 && bl <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // With y pointing down, growing angles run clockwise, so the arcs go from top right round to
    // top left and Cairo adds the straight edges between them.
    cairo_arc(cr, x + w - tr, y + tr, std::max(tr, 0.0), -M_PI / 2, 0);
    cairo_arc(cr, x + w - br, y + h - br, std::max(br, 0.0), 0, M_PI / 2);
    cairo_arc(cr, x + bl, y + h - bl, std::max(bl, 0.0), M_PI / 2, M_PI);
    cairo_arc(cr, x + tl, y + tl, std::max(tl, 0.0), M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Family names as pango reads them: a comma list without quotes.
std::string families(const char* faceName)
{
    std::string out;
    for (const char* c = faceName ? faceName : ""; *c; ++c)
        if (*c != '"' && *c != '\'') out += *c;
    // A null or empty name, or one made only of quotes, falls back to a fixed serif family.
    return out.empty() ? std::string("Liberation Serif") : out;
}

// A read position in bytes that the caller keeps alive; at never passes their end, since readPng
// checks before it advances.
struct PngReader
{
    const std::string* bytes;
    size_t at;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length)
{
    auto* reader = static_cast<PngReader*>(closure);
    // Comparing with what is left avoids an overflowing sum. A read that cannot be met in full
    // fails and copies nothing.
    if (reader->bytes->size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes->data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// A PNG image whose header promises a size the drawing layer can hold; null otherwise.
cairo_surface_t* decodePng(const std::string& bytes)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes cover the signature (8), the first chunk's length and type (8), and the width and
    // height at offsets 16 and 20.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), signature, 8) != 0) return nullptr;
    // Reads a big-endian number: the bytes 0, 0, 1, 0 give 256. The cast to uint8_t keeps bytes
    // above 0x7F from being sign-extended.
    auto word = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    const uint32_t width = word(16), height = word(20);
    // The size is judged from the header, before Cairo allocates the pixels, so a small file that
    // claims huge sides costs nothing.
    if (width == 0 || height == 0 || width > uint32_t(Graphics::kMaxSide) ||
        height > uint32_t(Graphics::kMaxSide) || !Graphics::storeSizeAllowed(width, height))
        return nullptr;
    PngReader reader{&bytes, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &reader);
    // Cairo reports failure through the surface's status, not by a null pointer; callers of this
    // function get null instead.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

} // namespace

HTMLContainer::HTMLContainer(Host h) : host(std::move(h))
{
    pango = pango_font_map_create_context(pango_cairo_font_map_get_default());
    // Widths measured for layout must be the widths drawn: no hinted metrics.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango, options);
    cairo_font_options_destroy(options);
}

HTMLContainer::~HTMLContainer()
{
    clearPage();
    g_object_unref(pango);
}

void HTMLContainer::clearPage()
{
    // A null entry stands for an image that could not be loaded, so there is nothing to release.
    for (auto& [url, surface] : images)
        if (surface) cairo_surface_destroy(surface);
    images.clear();
    scripts.clear();
    clips.clear();
    captionText.clear();
}

std::vector<HTMLContainer::Script> HTMLContainer::takeScripts()
{
    std::vector<Script> out;
    // The elements are held weakly, so a script whose document has gone is skipped. The list is
    // emptied afterwards, so each script is handed out once.
    for (const auto& held : scripts)
        if (auto script = held.lock()) out.push_back({script->text, script->source});
    scripts.clear();
    return out;
}

litehtml::uint_ptr HTMLContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm)
{
    auto* font = new Font;
    font->decoration = decoration;
    font->description = pango_font_description_from_string(families(faceName).c_str());
    // Parsing takes known trailing words such as Bold off the family name, so the whole family
    // list is set again. Size, weight and style are overwritten below.
    pango_font_description_set_family(font->description, families(faceName).c_str());
    // A size of 16 at a text scale of 1.5 gives 24 pixels. The clamp keeps a zero or negative size
    // from reaching Pango, and the absolute size is not scaled by the context's resolution.
    const double pixels = std::clamp(size * textScale, 1.0, 4096.0);
    pango_font_description_set_absolute_size(font->description, pixels * PANGO_SCALE);
    pango_font_description_set_weight(font->description, PangoWeight(std::clamp(weight, 100, 1000)));
    pango_font_description_set_style(
        font->description, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    PangoFontMetrics* metrics = pango_context_get_metrics(pango, font->description, nullptr);
    // Pango counts in units of PANGO_SCALE, 1024 to the pixel: an ascent of 14848 units is 14.5
    // pixels and rounds to 15.
    font->ascent = int(std::lround(pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE)));
    font->descent = int(std::lround(pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE)));
    pango_font_metrics_unref(metrics);
    if (fm) {
        fm->ascent = font->ascent;
        fm->descent = font->descent;
        fm->height = font->ascent + font->descent;
        PangoLayout* layout = pango_layout_new(pango);
        pango_layout_set_font_description(layout, font->description);
        pango_layout_set_text(layout, "x", 1);
        PangoRectangle ink;
        pango_layout_get_pixel_extents(layout, &ink, nullptr);
        g_object_unref(layout);
        // The ink height of a lower-case x; a font that draws nothing for it gets half the ascent.
        fm->x_height = ink.height > 0 ? ink.height : font->ascent / 2;
        // Spaces need drawing only when the font has a line, which would otherwise break between
        // words.
        fm->draw_spaces =
            (decoration & (litehtml::font_decoration_underline | litehtml::font_decoration_linethrough |
                           litehtml::font_decoration_overline)) != 0;
    }
    // The caller owns the font from here on and must return the handle to delete_font.
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

void HTMLContainer::delete_font(litehtml::uint_ptr hFont)
{
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!font) return;
    // The measuring layout exists only if text_width had to shape something with this font.
    if (font->measure) g_object_unref(font->measure);
    pango_font_description_free(font->description);
    delete font;
}

namespace {
// Text that reaches the page without decoding (a script's strings) may hold broken sequences:
// each is drawn and measured as one replacement mark.
void setText(PangoLayout* layout, const char* text)
{
    // The text must not be null; text_width and draw_text both test it before they call.
    const std::string_view bytes(text);
    if (Platform::Foundation::isValidUTF8(bytes)) {
        pango_layout_set_text(layout, text, int(bytes.size()));
        return;
    }
    const std::string repaired = Platform::Foundation::repairedUTF8(bytes);
    pango_layout_set_text(layout, repaired.data(), int(repaired.size()));
}
} // namespace

int HTMLContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont)
{
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!font || !text || !*text) return 0;
    std::string key(text);
    if (auto found = font->widths.find(key); found != font->widths.end()) return found->second;
    // Made on first use, then kept: later calls only replace its text.
    if (!font->measure) {
        font->measure = pango_layout_new(pango);
        pango_layout_set_font_description(font->measure, font->description);
    }
    setText(font->measure, text);
    PangoRectangle logical;
    pango_layout_get_extents(font->measure, nullptr, &logical);
    // Rounded up so that a word is never wider than the space reserved for it: 10445 units are
    // 10.2 pixels and count as 11.
    const int width = int(std::ceil(logical.width / double(PANGO_SCALE)));
    font->widths.emplace(std::move(key), width);
    return width;
}

// Saves the Cairo state and narrows it to the clips in force. Each caller must match it with
// cairo_restore on every way out, or the clips would leak into the next drawing call.
void HTMLContainer::beginDraw(cairo_t* cr)
{
    cairo_save(cr);
    for (const litehtml::position& clip : clips) {
        cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
        // cairo_clip intersects with the clip already set and consumes the path, so the result is
        // the area common to all entries, whatever their order.
        cairo_clip(cr);
    }
}

void HTMLContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                              litehtml::web_color color, const litehtml::position& pos)
{
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!cr || !font || !text) return;
    beginDraw(cr);
    // A layout of its own rather than the font's measuring one, on which the attributes set below
    // would remain.
    PangoLayout* layout = pango_layout_new(pango);
    pango_layout_set_font_description(layout, font->description);
    setText(layout, text);
    PangoAttrList* attributes = pango_attr_list_new();
    if (font->decoration & litehtml::font_decoration_underline)
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font->decoration & litehtml::font_decoration_linethrough)
        pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    // The baseline is found from the bottom of the box, then the layout's own baseline is
    // subtracted to get its top. With a bottom of 40, a descent of 4 and a layout baseline of
    // 15.5, the baseline is 36 and the layout starts at 20.5.
    const double baseline = pos.bottom() - font->descent;
    setColour(cr, color);
    cairo_move_to(cr, pos.x, baseline - pango_layout_get_baseline(layout) / double(PANGO_SCALE));
    pango_cairo_show_layout(cr, layout);
    // The overline is drawn by hand, as a one-pixel bar at the font's ascent above the baseline,
    // as wide as the laid-out text.
    if (font->decoration & litehtml::font_decoration_overline) {
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        cairo_rectangle(cr, pos.x, baseline - font->ascent, logical.width, 1);
        cairo_fill(cr);
    }
    g_object_unref(layout);
    cairo_restore(cr);
}

int HTMLContainer::pt_to_px(int pt) const
{
    // There are 96 pixels and 72 points to the inch: 12 points are 16 pixels, and 10 points are
    // 13.33, rounded to 13.
    return int(std::lround(pt * 96.0 / 72.0));
}

void HTMLContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker)
{
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    beginDraw(cr);
    const litehtml::position& p = marker.pos;
    if (!marker.image.empty()) {
        // The picture is drawn at its natural size. If it cannot be loaded, control falls through
        // to the shape of the marker type.
        if (cairo_surface_t* picture = image(marker.image, marker.baseurl ? marker.baseurl : base)) {
            cairo_set_source_surface(cr, picture, p.x, p.y);
            cairo_paint(cr);
            // This early way out has to undo beginDraw itself.
            cairo_restore(cr);
            return;
        }
    }
    setColour(cr, marker.color);
    const double cx = p.x + p.width / 2.0, cy = p.y + p.height / 2.0, r = std::min(p.width, p.height) / 2.0;
    switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
        cairo_set_line_width(cr, 1);
        // The radius gives up half the line's width so that the stroke stays inside the box: a box
        // of 8 pixels gives r = 4 and an arc at 3.5. The floor of 0.5 keeps tiny markers from
        // getting a zero or negative radius.
        cairo_arc(cr, cx, cy, std::max(r - 0.5, 0.5), 0, 2 * M_PI);
        cairo_stroke(cr);
        break;
    case litehtml::list_style_type_disc:
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    case litehtml::list_style_type_square:
        cairo_rectangle(cr, p.x, p.y, p.width, p.height);
        cairo_fill(cr);
        break;
    default:
        // Numbered and lettered markers are drawn by litehtml as text.
        break;
    }
    cairo_restore(cr);
}

// Returns a surface that the cache owns: callers must not destroy it, and it is valid only until
// clearPage.
cairo_surface_t* HTMLContainer::image(const std::string& src, const std::string& baseurl)
{
    if (src.empty() || !host.fetch) return nullptr;
    std::string resolved;
    // Look up by the reference first; the resolved address keys what was loaded.
    const std::string key = baseurl + "\n" + src;
    // A stored null counts as found, so an image that failed is not fetched again before
    // clearPage.
    if (auto found = images.find(key); found != images.end()) return found->second;
    cairo_surface_t* surface = nullptr;
    if (auto bytes = host.fetch(src, baseurl, resolved)) surface = decodePng(*bytes);
    images[key] = surface;
    return surface;
}

void HTMLContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool)
{
    // Fetches and decodes before returning, so get_image_size and the drawing calls then find the
    // result in the cache. A null or empty base address means the page's own, which also keeps the
    // cache key the same in each of them.
    image(src ? src : "", baseurl && *baseurl ? baseurl : base);
}

void HTMLContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                   litehtml::size& sz)
{
    cairo_surface_t* picture = image(src ? src : "", baseurl && *baseurl ? baseurl : base);
    // An image that is missing or cannot be decoded is reported as 0 by 0.
    sz.width = picture ? cairo_image_surface_get_width(picture) : 0;
    sz.height = picture ? cairo_image_surface_get_height(picture) : 0;
}

void HTMLContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg)
{
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    beginDraw(cr);
    // The rounded border box and then the clip box are both set as clips, so colour and picture
    // are confined to the area they share.
    roundedRectangle(cr, bg.border_box, bg.border_radius);
    cairo_clip(cr);
    cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    cairo_clip(cr);
    if (bg.color.alpha) {
        setColour(cr, bg.color);
        cairo_paint(cr);
    }
    cairo_surface_t* picture =
        bg.image.empty() ? nullptr : image(bg.image, bg.baseurl.empty() ? base : bg.baseurl);
    // The drawn size is a divisor in the scale below, so it must be above zero.
    if (picture && bg.image_size.width > 0 && bg.image_size.height > 0) {
        const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
        const double x = bg.position_x, y = bg.position_y;
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture);
        cairo_matrix_t matrix;
        // A pattern matrix maps from the page to the picture, so the scale is picture size over
        // drawn size. A picture 100 pixels wide shown 50 wide scales by 2; with x = 10, page
        // position 35 reads picture column (35 - 10) * 2 = 50. The translation is added last
        // because Cairo then applies it to a point first.
        cairo_matrix_init_scale(&matrix, double(w) / bg.image_size.width, double(h) / bg.image_size.height);
        cairo_matrix_translate(&matrix, -x, -y);
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_pattern_set_extend(pattern, bg.repeat == litehtml::background_repeat_no_repeat
                                              ? CAIRO_EXTEND_NONE
                                              : CAIRO_EXTEND_REPEAT);
        const litehtml::position& box = bg.clip_box;
        // The repeating pattern tiles in both directions, so the filled rectangle sets the axis:
        // one picture high for repeat-x, one picture wide for repeat-y, and the whole clip box
        // otherwise.
        switch (bg.repeat) {
        case litehtml::background_repeat_no_repeat:
            cairo_rectangle(cr, x, y, bg.image_size.width, bg.image_size.height);
            break;
        case litehtml::background_repeat_repeat_x:
            cairo_rectangle(cr, box.x, y, box.width, bg.image_size.height);
            break;
        case litehtml::background_repeat_repeat_y:
            cairo_rectangle(cr, x, box.y, bg.image_size.width, box.height);
            break;
        default:
            cairo_rectangle(cr, box.x, box.y, box.width, box.height);
            break;
        }
        cairo_set_source(cr, pattern);
        cairo_fill(cr);
        // The context holds its own reference while the pattern is its source, so this gives up
        // only the local one.
        cairo_pattern_destroy(pattern);
    }
    cairo_restore(cr);
}

void HTMLContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                 const litehtml::position& p, bool)
{
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    beginDraw(cr);
    const double l = borders.left.width, t = borders.top.width, r = borders.right.width,
                 b = borders.bottom.width;
    const double x0 = p.x, y0 = p.y, x1 = p.x + p.width, y1 = p.y + p.height;
    // Each side is the trapezoid between the outer and the inner edge, so corners meet on the
    // diagonal; dotted and dashed sides are stroked along their middle.
    struct Side
    {
        const litehtml::border& border;
        // Four corners as x, y pairs, the outer edge first; line holds the two ends of the middle
        // stroke in the same way.
        double points[8];
        double line[4];
    };
    // For a box at 0, 0 of 100 by 50 with a top border of 4 and side borders of 2, the top side
    // has the corners (0, 0), (100, 0), (98, 4), (2, 4) and its middle line at y = 2.
    const Side sides[] = {
        {borders.top, {x0, y0, x1, y0, x1 - r, y0 + t, x0 + l, y0 + t}, {x0, y0 + t / 2, x1, y0 + t / 2}},
        {borders.right, {x1, y0, x1, y1, x1 - r, y1 - b, x1 - r, y0 + t}, {x1 - r / 2, y0, x1 - r / 2, y1}},
        {borders.bottom, {x1, y1, x0, y1, x0 + l, y1 - b, x1 - r, y1 - b}, {x0, y1 - b / 2, x1, y1 - b / 2}},
        {borders.left, {x0, y1, x0, y0, x0 + l, y0 + t, x0 + l, y1 - b}, {x0 + l / 2, y0, x0 + l / 2, y1}},
    };
    for (const Side& side : sides) {
        const litehtml::border& border = side.border;
        // A side that would show nothing is skipped; its width still shapes the slanted ends of
        // its neighbours.
        if (border.width <= 0 || border.style == litehtml::border_style_none ||
            border.style == litehtml::border_style_hidden || !border.color.alpha)
            continue;
        setColour(cr, border.color);
        if (border.style == litehtml::border_style_dotted || border.style == litehtml::border_style_dashed) {
            // With a single dash length, Cairo uses it for both the strokes and the gaps: a side 2
            // pixels wide gets 6 on and 6 off when dashed, 2 on and 2 off when dotted.
            const double dash =
                border.style == litehtml::border_style_dotted ? border.width : 3.0 * border.width;
            cairo_set_dash(cr, &dash, 1, 0);
            cairo_set_line_width(cr, border.width);
            cairo_move_to(cr, side.line[0], side.line[1]);
            cairo_line_to(cr, side.line[2], side.line[3]);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            continue;
        }
        // The remaining styles are all filled as one solid trapezoid.
        cairo_move_to(cr, side.points[0], side.points[1]);
        for (int i = 2; i < 8; i += 2)
            cairo_line_to(cr, side.points[i], side.points[i + 1]);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void HTMLContainer::set_caption(const litehtml::tchar_t* caption)
{
    // The caption is stored before the host is told, and a null caption becomes an empty one.
    captionText = caption ? caption : "";
    if (host.captionChanged) host.captionChanged(captionText);
}

void HTMLContainer::set_base_url(const litehtml::tchar_t* base_url)
{
    // Only an absolute <base> replaces the page's address.
    if (base_url && std::strstr(base_url, "://")) base = base_url;
}

// Style sheets come in through import_css, so link elements need no work here.
void HTMLContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

void HTMLContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&)
{
    if (url && host.anchorClicked) host.anchorClicked(url);
}

void HTMLContainer::set_cursor(const litehtml::tchar_t*) {}

void HTMLContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt)
{
    gchar* changed = nullptr;
    switch (tt) {
    // The result may differ from the original in byte length, so GLib returns a new string, which
    // replaces the text below and must be freed with g_free.
    case litehtml::text_transform_uppercase:
        changed = g_utf8_strup(text.c_str(), -1);
        break;
    case litehtml::text_transform_lowercase:
        changed = g_utf8_strdown(text.c_str(), -1);
        break;
    case litehtml::text_transform_capitalize:
        if (!text.empty()) {
            const gchar* next = g_utf8_next_char(text.c_str());
            const size_t first = size_t(next - text.c_str());
            // The length of the first character is taken from its lead byte alone. A sequence cut
            // off by the end of the text can claim more bytes than there are, and the text is then
            // left as it was. Otherwise only that character is raised: for a word that starts with
            // a two-byte letter, first is 2 and the rest is copied unchanged.
            if (first <= text.size()) {
                gchar* upper = g_utf8_strup(text.c_str(), gssize(first));
                text = std::string(upper) + text.substr(first);
                g_free(upper);
            }
        }
        return;
    default:
        return;
    }
    if (changed) {
        text = changed;
        g_free(changed);
    }
}

void HTMLContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                               litehtml::tstring& baseurl)
{
    // Cleared first, so a missing host callback or a failed fetch leaves an empty style sheet.
    text.clear();
    if (!host.fetch) return;
    std::string resolved;
    if (auto bytes = host.fetch(url, baseurl.empty() ? base : baseurl, resolved)) {
        text = host.decode ? host.decode(*bytes) : *bytes;
        // The sheet's own address becomes the base, so relative references inside it resolve
        // against the sheet and not the page.
        baseurl = resolved;
    }
}

void HTMLContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool)
{
    // Only the box is kept, so clips are plain rectangles; beginDraw applies them at the next
    // drawing call.
    clips.push_back(pos);
}

void HTMLContainer::del_clip()
{
    // Takes off the clip that was set last; with none left the call does nothing.
    if (!clips.empty()) clips.pop_back();
}

void HTMLContainer::get_client_rect(litehtml::position& client) const
{
    // The viewport starts at 0, 0; media queries are answered from the same width and height.
    client = litehtml::position(0, 0, clientWidth, clientHeight);
}

std::shared_ptr<litehtml::element>
HTMLContainer::create_element(const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
                              const std::shared_ptr<litehtml::document>& doc)
{
    // Null tells litehtml to create the element itself, which is the case for every tag but
    // script.
    if (!tag_name || std::strcmp(tag_name, "script") != 0) return nullptr;
    const auto src = attributes.find("src");
    auto script = std::make_shared<ScriptElement>(doc, src == attributes.end() ? std::string() : src->second);
    // Recorded in order of creation, which is the order takeScripts returns. The text is still
    // empty here and arrives later through appendChild.
    scripts.push_back(script);
    return script;
}

void HTMLContainer::get_media_features(litehtml::media_features& media) const
{
    media.type = litehtml::media_type_screen;
    // The device is reported as being as large as the client area, so width and device-width
    // queries give the same answer.
    media.width = media.device_width = clientWidth;
    media.height = media.device_height = clientHeight;
    media.color = 8;
    media.color_index = 256;
    media.monochrome = 0;
    // Matches the 96 pixels to the inch that pt_to_px uses.
    media.resolution = 96;
}

void HTMLContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const
{
    // A fixed answer that does not depend on the system's language; the culture stays empty.
    language = "en";
    culture = "";
}

} // namespace Platform::WebKit
