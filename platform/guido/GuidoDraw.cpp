// The engine's fonts and drawing: music symbols from Symbola by glyph, each scaled to the ink
// box the layout gives it, text through pango in the text font, all in the two process-wide
// shades unless the score gives a colour.
#include "platform/foundation/UTF8.h"
#include "platform/guido/GuidoScore.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <map>
#include <string>

namespace Guido {

// setColour looks only at whether this is 0: uncoloured text is then white, otherwise black.
unsigned char Background = 255;
unsigned char Foreground = 0;

} // namespace Guido

namespace {

// GuidoInit compares this with the family fontconfig reports, so it must be spelled exactly like
// that.
constexpr const char* kMusicFamily = "Symbola";

// The box of a glyph's ink relative to its origin; y is negative for ink above the baseline.
struct Ink
{
    double x, y, width, height; // at font size 1
};

// State shared by the engine calls. music is owned from GuidoInit to GuidoShutdown; device is
// borrowed. inks fills on demand and belongs to the current music font.
struct Engine
{
    bool initialised = false;
    VGDevice* device = nullptr;
    cairo_font_face_t* music = nullptr;
    std::string textFamily = "Times";
    std::map<std::uint32_t, Ink> inks;
};

Engine engine;

// Encodes one code point as UTF-8. U+1D11E takes the last branch and becomes F0 9D 84 9E.
std::string utf8(std::uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

// True when fontconfig's best match for the family is that family itself.
bool familyInstalled(const char* family, std::string* resolved)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (!pattern) return false;
    // FcFontMatch expects both substitutions to have run. It returns the closest font, which can
    // be of another family; resolved hands that family back so that the caller can compare.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    if (match) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name) {
            if (resolved) *resolved = reinterpret_cast<const char*>(name);
            found = true;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// Hinting is off so that a glyph's extents grow in proportion to its size; inkOf measures at size
// 100 and drawGlyph relies on the result at other sizes.
void setFont(cairo_t* cr, double size)
{
    cairo_set_font_face(cr, engine.music);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// Measures a glyph once, at size 100 on a scratch surface, and divides down to size 1. The
// returned reference survives later insertions into the map and ends when GuidoShutdown clears it.
const Ink& inkOf(std::uint32_t glyph)
{
    auto it = engine.inks.find(glyph);
    if (it != engine.inks.end()) return it->second;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    setFont(cr, 100.0);
    cairo_text_extents_t e;
    cairo_text_extents(cr, utf8(glyph).c_str(), &e);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    Ink ink{e.x_bearing / 100, e.y_bearing / 100, e.width / 100, e.height / 100};
    // A glyph without ink gets a unit box above the baseline, so drawGlyph and glyphAspect do not
    // divide by zero.
    if (ink.height <= 0 || ink.width <= 0) ink = {0, -1, 1, 1};
    return engine.inks.emplace(glyph, ink).first->second;
}

// An own colour is 0xRRGGBB: 0xFF8000 gives 1.0, about 0.5 and 0. Without one, text is plain black
// or white by the page shade, and the rest takes the grey of Foreground.
void setColour(cairo_t* cr, const GuidoEngine::Prim& p, bool text)
{
    if (p.ownColour) {
        cairo_set_source_rgb(cr, ((p.colour >> 16) & 0xFF) / 255.0, ((p.colour >> 8) & 0xFF) / 255.0,
                             (p.colour & 0xFF) / 255.0);
    } else if (text) {
        const double v = Guido::Background != 0 ? 0.0 : 1.0;
        cairo_set_source_rgb(cr, v, v, v);
    } else {
        const double v = Guido::Foreground / 255.0;
        cairo_set_source_rgb(cr, v, v, v);
    }
}

void drawGlyph(cairo_t* cr, const GuidoEngine::Prim& p)
{
    const Ink& ink = inkOf(p.glyph);
    // The height alone sets the font size: ink 0.5 high at size 1 in a box 3 high gives size 6.
    const double size = (p.y1 - p.y0) / ink.height;
    const double width = ink.width * size;
    // centred in the box the layout gave it
    const double left = (p.x0 + p.x1) / 2 - width / 2;
    setFont(cr, size);
    // Takes the bearings out, so the ink and not the glyph's origin meets the box. With ink.y =
    // -0.8 and size 10 the baseline lies 8 below p.y0.
    cairo_move_to(cr, left - ink.x * size, p.y0 - ink.y * size);
    cairo_show_text(cr, utf8(p.glyph).c_str());
    // cairo_show_text leaves a current point; the next cairo_arc would draw a line from it.
    cairo_new_path(cr);
}

void drawLabel(cairo_t* cr, const GuidoEngine::Prim& p)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, engine.textFamily.c_str());
    // Absolute sizes are in 1/PANGO_SCALE units, so p.size is in the page's units and cr's scale
    // enlarges it.
    pango_font_description_set_absolute_size(font, p.size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // A score's words come from the song: a broken sequence shows as one replacement mark.
    const std::string shown = Platform::Foundation::repairedUTF8(p.text);
    pango_layout_set_text(layout, shown.c_str(), int(shown.size()));
    // Fits the layout to cr's current transformation before it is measured.
    pango_cairo_update_layout(cr, layout);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double w = double(logical.width) / PANGO_SCALE;
    const double h = double(logical.height) / PANGO_SCALE;
    const double x = p.x1 == 1 ? p.x0 - w / 2 : p.x0; // x1: 1 centred, else from the left
    cairo_move_to(cr, x, p.y0 - h / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_new_path(cr);
}

// The coordinates change meaning with the kind: a Disc has its centre in x0, y0 and its radius in
// x1, and a Label uses x1 as its centring flag.
void draw(cairo_t* cr, const GuidoEngine::Prim& p)
{
    using GuidoEngine::Prim;
    switch (p.kind) {
    case Prim::Line:
        setColour(cr, p, false);
        cairo_set_line_width(cr, p.width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_move_to(cr, p.x0, p.y0);
        cairo_line_to(cr, p.x1, p.y1);
        cairo_stroke(cr);
        break;
    case Prim::Curve:
        setColour(cr, p, false);
        cairo_set_line_width(cr, p.width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, p.x0, p.y0);
        cairo_curve_to(cr, p.cx0, p.cy0, p.cx1, p.cy1, p.x1, p.y1);
        cairo_stroke(cr);
        break;
    case Prim::Disc:
        setColour(cr, p, false);
        cairo_arc(cr, p.x0, p.y0, p.x1, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    case Prim::Box:
        setColour(cr, p, false);
        cairo_rectangle(cr, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
        cairo_fill(cr);
        break;
    case Prim::Glyph:
        setColour(cr, p, false);
        drawGlyph(cr, p);
        break;
    case Prim::Label:
        // Octave marks and volta numbers are labels with other roles and take the symbols' shade.
        setColour(cr, p, p.role == GuidoEngine::Role::Text);
        drawLabel(cr, p);
        break;
    }
}

} // namespace

namespace GuidoEngine {

// Ink width over ink height, from which the layout derives widths. Before GuidoInit there is no
// font to measure, hence 1.0.
double glyphAspect(std::uint32_t glyph)
{
    if (!engine.initialised) return 1.0;
    const Ink& ink = inkOf(glyph);
    return ink.width / ink.height;
}

} // namespace GuidoEngine

VGDevice::VGDevice(cairo_t* context) : cr(context ? cairo_reference(context) : nullptr) {}

VGDevice::~VGDevice()
{
    // Without this the engine would keep a pointer to a destroyed device.
    if (engine.device == this) engine.device = nullptr;
    if (cr) cairo_destroy(cr);
}

// All checks come before the old state is released, so a failed call leaves a running engine as it
// was.
GuidoErrCode GuidoInit(GuidoInitDesc* desc)
{
    if (!desc) return guidoErrBadParameter;
    if (!familyInstalled(kMusicFamily, nullptr)) return guidoErrNoMusicFont;
    std::string resolved;
    // fontconfig offers a substitute for a family it lacks; comparing the name refuses it. The
    // text font below may be such a substitute.
    if (!familyInstalled(kMusicFamily, &resolved) || resolved != kMusicFamily) return guidoErrNoMusicFont;
    const char* text = desc->textFont && *desc->textFont ? desc->textFont : "Times";
    if (!familyInstalled(text, &resolved)) return guidoErrNoTextFont;
    if (engine.initialised) GuidoShutdown();
    engine.music =
        cairo_toy_font_face_create(kMusicFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    engine.textFamily = text;
    engine.device = desc->graphicDevice;
    engine.initialised = true;
    return guidoNoErr;
}

void GuidoShutdown()
{
    if (!engine.initialised) return;
    // The boxes were measured with the font released next, and another GuidoInit must measure
    // anew.
    engine.inks.clear();
    if (engine.music) cairo_font_face_destroy(engine.music);
    engine.music = nullptr;
    engine.device = nullptr;
    engine.initialised = false;
}

bool GuidoIsInitialized()
{
    return engine.initialised;
}

// The device stays the caller's; the engine keeps the bare pointer until it is replaced, destroyed
// or the engine shuts down.
GuidoErrCode GuidoSetGraphicDevice(VGDevice* device)
{
    if (!engine.initialised) return guidoErrNotInitialized;
    engine.device = device;
    return guidoNoErr;
}

GuidoErrCode GuidoOnDraw(GuidoOnDrawDesc* desc)
{
    if (!desc) return guidoErrBadParameter;
    if (!engine.initialised) return guidoErrNotInitialized;
    if (!desc->handle) return guidoErrInvalidHandle;
    // A device in the description takes precedence over the current one, for this call alone.
    VGDevice* device = desc->hdc ? desc->hdc : engine.device;
    if (!device || !device->context()) return guidoErrBadParameter;
    if (desc->sizex <= 0 || desc->sizey <= 0 || desc->sizex > kGuidoMaxDrawSize ||
        desc->sizey > kGuidoMaxDrawSize)
        return guidoErrBadParameter;
    const GuidoGR& gr = *desc->handle;
    if (desc->page < 1 || desc->page > int(gr.pages.size())) return guidoErrBadParameter;
    const GuidoEngine::Page& page = gr.pages[desc->page - 1];
    cairo_t* cr = device->context();
    // The smaller ratio keeps the page's proportions and fits it whole: a 200 × 100 page in a 400
    // × 400 area gets min(2, 4) = 2.
    const double scale = std::fmin(desc->sizex / page.width, desc->sizey / page.height);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, desc->sizex, desc->sizey);
    cairo_clip(cr);
    // Before the scaling, so scroll offsets count in device units; after the clip, so the drawing
    // area itself stays put.
    cairo_translate(cr, -desc->scrollx, -desc->scrolly);
    cairo_scale(cr, scale, scale);
    for (const GuidoEngine::Prim& p : page.prims)
        draw(cr, p);
    cairo_restore(cr);
    // A cairo error sticks to its context, so one check at the end covers all primitives drawn.
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? guidoNoErr : guidoErrActionFailed;
}

const char* GuidoGetErrorString(GuidoErrCode code)
{
    switch (code) {
    case guidoNoErr:
        return "no error";
    case guidoErrParse:
        return "syntax error in the score";
    case guidoErrMemory:
        return "out of memory";
    case guidoErrFileAccess:
        return "file access failed";
    case guidoErrUserCancel:
        return "cancelled";
    case guidoErrNoMusicFont:
        return "music font not found";
    case guidoErrNoTextFont:
        return "text font not found";
    case guidoErrBadParameter:
        return "bad parameter";
    case guidoErrInvalidHandle:
        return "invalid handle";
    case guidoErrNotInitialized:
        return "engine not initialised";
    case guidoErrActionFailed:
        return "action failed";
    }
    return "unknown error";
}
