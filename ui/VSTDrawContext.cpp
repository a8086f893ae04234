/*
 * Draws shapes, gradients, text and pixels through one reference-counted kit context, either
 * borrowed by attach or an off-screen surface made by a create call. Contexts come in through
 * adopt and are released in destroy, while font and path belong to the wrapper and outlive a
 * change of context. Most drawing goes to the kit, but rounded shapes call cairo directly and
 * pixel access works on the image store, which must be flushed before it is read and marked dirty
 * after it is written. PixelWriter writes opaque fills and matching copies straight into that
 * store and hands the rest to the ordinary calls, keeping both kinds of drawing in order.
 */
#include "ui/VSTDrawContext.h"

#include "base/Palette.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/COffscreenContext.h"
#include "ui/VSTBitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Qx {
namespace {
using VSTGUI::CColor;
using VSTGUI::CPoint;
using VSTGUI::CRect;

CColor kitColour(ColourRGB c)
{
    return CColor{c.red(), c.green(), c.blue(), c.alpha()};
}

// Packs red into the top byte and alpha into the lowest: 0x30, 0x60, 0xC0 with alpha 0xFF gives
// 0x3060C0FF.
ColourRGB ourColour(const CColor& c)
{
    return ColourRGB(uint32_t(c.red) << 24 | uint32_t(c.green) << 16 | uint32_t(c.blue) << 8 | c.alpha);
}

CRect kitRect(const Rect& r)
{
    return CRect(r.left, r.top, r.right, r.bottom);
}

// The image store behind a kit context, flushed for reading; null when it has none.
struct Store
{
    uint8_t* data = nullptr;
    int stride = 0;
    int scale = 1;
    int rows = 0;
    int columns = 0;
};

Store storeOf(VSTGUI::CDrawContext* kit)
{
    Store s;
    cairo_surface_t* surface = kit ? kit->getSurface() : nullptr;
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return s;
    // Cairo may still hold drawing that has not reached the memory, so the flush comes before the
    // data pointer is used.
    cairo_surface_flush(surface);
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    s.data = cairo_image_surface_get_data(surface);
    s.stride = cairo_image_surface_get_stride(surface);
    // Only 1 and 2 come out: a device scale of 1.5 counts as 1 and 3 counts as 2. Rows, columns
    // and stride are in store pixels, so callers multiply their coordinates by this factor.
    s.scale = sx >= 2 ? 2 : 1;
    s.rows = cairo_image_surface_get_height(surface);
    s.columns = cairo_image_surface_get_width(surface);
    return s;
}

// Channel of the gradient colour: first to last, through middle when there is one.
ColourRGB gradientColour(ColourRGB first, ColourRGB last, ColourRGB middle, double t)
{
    const auto channel = [&](int shift) {
        const double a = (first.value >> shift) & 0xFF, b = (last.value >> shift) & 0xFF;
        const double m = (middle.value >> shift) & 0xFF;
        double v;
        if (middle.value == 0)
            v = (1 - t) * a + t * b;
        else {
            // Each half of t is stretched to a full blend: t = 0.25 gives u = 0.5, midway between
            // first and middle; t = 0.75 gives u = 1.5, midway between middle and last.
            const double u = 2 * t;
            v = t < 0.5 ? (1 - u) * a + u * m : (2 - u) * m + (u - 1) * b;
        }
        return uint32_t(int(v + 0.5)) & 0xFF;
    };
    // The result is opaque whatever alpha the given colours carry.
    return ColourRGB(channel(24) << 24 | channel(16) << 16 | channel(8) << 8 | 0xFF);
}
} // namespace

VSTDrawContext::VSTDrawContext() = default;

// A VSTDrawContext that holds no kit context leaves this one empty too; a null or foreign context
// gives a plain surface of the given size and colour.
VSTDrawContext::VSTDrawContext(IDrawContext* like, int w, int h, ColourRGB c)
{
    auto* other = dynamic_cast<VSTDrawContext*>(like);
    if (other && other->kit)
        create(other->kit, w, h, c);
    else if (!other)
        create(w, h, c);
}

VSTDrawContext::~VSTDrawContext()
{
    destroy();
}

// Takes over one reference from the caller and lets go of the previous context. ownSurface may be
// true only for a COffscreenContext, because the copy methods cast kit to that type on the
// strength of the flag. The stored font is handed on, so a font chosen before any context existed
// still applies.
void VSTDrawContext::adopt(VSTGUI::CDrawContext* context, bool ownSurface)
{
    destroy();
    kit = context;
    offscreen = ownSurface;
    if (kit) kit->setFont(font);
}

void VSTDrawContext::create(int w, int h, ColourRGB c)
{
    adopt(new VSTGUI::COffscreenContext(w, h, kitColour(c)), true);
}

void VSTDrawContext::createTransparent(int w, int h)
{
    adopt(VSTGUI::COffscreenContext::transparent(w, h), true);
}

void VSTDrawContext::create(VSTGUI::CDrawContext* like, int w, int h, ColourRGB c)
{
    adopt(new VSTGUI::COffscreenContext(like, w, h, kitColour(c)), true);
}

void VSTDrawContext::create(IBitmap* bitmap, bool flag)
{
    adopt(new VSTGUI::COffscreenContext(bitmap ? bitmap->ptr() : nullptr, flag), true);
}

void VSTDrawContext::attach(VSTGUI::CDrawContext* context)
{
    // The extra reference is taken before adopt runs destroy; otherwise attaching the context
    // already held could free it before it is stored again.
    if (context) context->remember();
    adopt(context, false);
}

void VSTDrawContext::destroy()
{
    if (kit) kit->forget();
    kit = nullptr;
    offscreen = false;
}

cairo_t* VSTDrawContext::native() const
{
    return kit ? kit->getCairoContext() : nullptr;
}

int VSTDrawContext::width() const
{
    return kit ? int(kit->getSurfaceRect().getWidth()) : 0;
}

int VSTDrawContext::height() const
{
    return kit ? int(kit->getSurfaceRect().getHeight()) : 0;
}

void* VSTDrawContext::getSystemContext()
{
    return native();
}

// Copies -------------------------------------------------------------------------------------

void VSTDrawContext::copyFrom(VSTGUI::CDrawContext* dst, const Rect& r, const Point& offset)
{
    // Despite the name, this context is the source and dst receives the pixels; r lies in dst and
    // offset in this surface. Attached contexts copy nothing.
    if (!offscreen || !kit || !dst) return;
    static_cast<VSTGUI::COffscreenContext*>(kit)->copyFrom(dst, kitRect(r), CPoint(offset.x, offset.y));
}

void VSTDrawContext::copyFrom(IDrawContext* dst, const Rect& r, const Point& offset)
{
    if (dst) copyFrom(dst->ptr(), r, offset);
}

void VSTDrawContext::copyFrom(IDrawContext* dst, const Rect& dstRect, const Rect& srcRect)
{
    if (!offscreen || !kit || !dst || !dst->ptr()) return;
    static_cast<VSTGUI::COffscreenContext*>(kit)->copyFrom(dst->ptr(), kitRect(dstRect), kitRect(srcRect));
}

void VSTDrawContext::blendFrom(IDrawContext* dst, int alpha, const Rect& r, const Point& offset)
{
    auto* target = dynamic_cast<VSTDrawContext*>(dst);
    if (!target || !kit) return;
    if (alpha >= 255) {
        copyFrom(dst, r, offset);
        return;
    }
    // The alpha is set on this context, the source of the copy: 128 gives about 0.502 and negative
    // values give 0. It goes back to 1 afterwards so that later copies are not faded.
    kit->setGlobalAlpha(float(std::max(alpha, 0) * 0.00392156862745098));
    copyFrom(dst, r, offset);
    kit->setGlobalAlpha(1.f);
}

void VSTDrawContext::copyFrom(IBitmap* bitmap, const Rect& r, const Point& offset)
{
    auto* target = dynamic_cast<VSTBitmap*>(bitmap);
    if (!target || !offscreen) return;
    const int w = target->width(), h = target->height();
    // Limits each edge to the bitmap, so on one 100 wide a rectangle from 80 to 130 becomes 80 to
    // 100. A rectangle wholly outside collapses to no width or height and is dropped below.
    const auto limit = [](int v, int hi) { return std::clamp(v, 0, hi); };
    const Rect clamped{limit(r.left, w), limit(r.top, h), limit(r.right, w), limit(r.bottom, h)};
    if (clamped.width() <= 0 || clamped.height() <= 0) return;
    // The bitmap becomes drawable by wrapping it in a short-lived off-screen context, which then
    // serves as the target of an ordinary copy.
    VSTDrawContext temporary;
    temporary.create(bitmap, true);
    copyFrom(&temporary, clamped, offset);
}

// Gives out a new bitmap of this context's size. Only an off-screen context copies its picture
// into it; for an attached one the bitmap stays blank.
void VSTDrawContext::save(IBitmapPtr& out)
{
    auto* bitmap = new VSTBitmap();
    bitmap->create(width(), height());
    out = IBitmapPtr(bitmap);
    copyFrom(bitmap, Rect{0, 0, width(), height()}, Point{0, 0});
}

void VSTDrawContext::downsample()
{
    const int w = width(), h = height();
    // The whole picture is stretched into its own top left quarter, so 480 × 320 ends up as 240 ×
    // 160 at the origin. The surface itself keeps its size.
    if (w >= 1 && h >= 1) copyFrom(this, Rect{0, 0, w / 2, h / 2}, Rect{0, 0, w, h});
}

// Colours and lines ---------------------------------------------------------------------------

void VSTDrawContext::setLineWidth(int w)
{
    if (native()) kit->setLineWidth(w);
}

ColourRGB VSTDrawContext::setLineColour(ColourRGB c)
{
    if (!kit) return COLOUR_TRANSPARENT;
    const ColourRGB previous = ourColour(kit->getFrameColor());
    if (native()) kit->setFrameColor(kitColour(c));
    return previous;
}

ColourRGB VSTDrawContext::getFillColour() const
{
    return kit ? ourColour(kit->getFillColor()) : COLOUR_TRANSPARENT;
}

// Returns the colour it replaces so that callers such as roundRect can put it back; without a
// context that is COLOUR_TRANSPARENT.
ColourRGB VSTDrawContext::setFillColour(ColourRGB c)
{
    if (!kit) return COLOUR_TRANSPARENT;
    const ColourRGB previous = ourColour(kit->getFillColor());
    if (native()) kit->setFillColor(kitColour(c));
    return previous;
}

ColourRGB VSTDrawContext::getFontColour() const
{
    return kit ? ourColour(kit->getFontColor()) : COLOUR_TRANSPARENT;
}

ColourRGB VSTDrawContext::setFontColour(ColourRGB c)
{
    if (!kit) return COLOUR_TRANSPARENT;
    const ColourRGB previous = ourColour(kit->getFontColor());
    kit->setFontColor(kitColour(c));
    return previous;
}

void VSTDrawContext::moveTo(const Point& p)
{
    if (kit) kit->moveTo(CPoint(p.x, p.y));
}

void VSTDrawContext::lineTo(const Point& p)
{
    if (kit) kit->lineTo(CPoint(p.x, p.y));
}

void VSTDrawContext::drawRect(const Rect& r)
{
    if (kit) kit->drawRect(kitRect(r), VSTGUI::kDrawStroked);
}

void VSTDrawContext::fillRect(const Rect& r)
{
    if (kit) kit->fillRect(kitRect(r));
}

void VSTDrawContext::fillEllipse(const Rect& r)
{
    if (kit) kit->drawEllipse(kitRect(r), VSTGUI::kDrawFilled);
}

void VSTDrawContext::drawArc(const Rect& r, float start, float end)
{
    if (kit) kit->drawArc(kitRect(r), start, end, VSTGUI::kDrawStroked);
}

void VSTDrawContext::setPath(const IPath* p, bool)
{
    const auto* points = dynamic_cast<const PathType<PointF>*>(p);
    // A null path or one of another type leaves the stored path unchanged, so a later fillPath
    // draws the earlier shape.
    if (points && points != &path) path = *points;
}

// Shared by integer points and float paths, which are both converted to the kit's point type
// first. Fewer than two points draw nothing.
template <class P> void VSTDrawContext::polygon(const P* points, int count, bool filled)
{
    if (!kit || !points || count < 2) return;
    std::vector<CPoint> kitPoints;
    for (int i = 0; i < count; ++i)
        kitPoints.emplace_back(points[i].x, points[i].y);
    kit->drawPolygon(kitPoints.data(), count, filled ? VSTGUI::kDrawFilled : VSTGUI::kDrawStroked);
}

void VSTDrawContext::drawPath()
{
    polygon(path.getPoints().data(), path.size(), false);
}

void VSTDrawContext::fillPath()
{
    polygon(path.getPoints().data(), path.size(), true);
}

void VSTDrawContext::fillPolygon(Point* points, int count)
{
    polygon(points, count, true);
}

// Gradients and rounded rectangles -------------------------------------------------------------

void VSTDrawContext::fillRect(const Rect& r, const Gradient& g)
{
    // One direction per eighth of a turn; only the sign of the two numbers' sum is used, to decide
    // which end colour comes first.
    static const int step[8][2] = {{0, 1}, {0, 1}, {-1, 0}, {-1, 0}, {0, -1}, {0, -1}, {1, 0}, {1, 0}};
    // The factor is 1/45, so the angle turns into a count of eighths: 45 gives 9.0 and d = 1.
    // Adding 8 keeps small negative angles positive before rounding, so -45 gives 7; larger
    // negative ones are handled by the d < 0 step.
    const float sum = g.angle * 0.022222223f + 8.0f;
    int d = int(double(sum) + 0.5) % 8;
    if (d < 0) d += 8;
    const bool forward = step[d][0] + step[d][1] > 0;
    const ColourRGB first = forward ? g.from : g.to, last = forward ? g.to : g.from;
    const int l = r.left, t = r.top, rt = r.right, b = r.bottom;
    // Even directions are painted as one-pixel bands. At 0 the from colour is the top row; at 90
    // the colours are swapped and from ends up at the right edge. The fill colour stays at that of
    // the last band.
    if (d % 2 == 0) {
        const bool rows = d == 0 || d == 4;
        const int n = rows ? b - t : rt - l;
        for (int i = 0; i < n; ++i) {
            setFillColour(gradientColour(first, last, g.middle, double(i) / n));
            fillRect(rows ? Rect{l, t + i, rt, t + i + 1} : Rect{l + i, t, l + i + 1, b});
        }
        return;
    }
    // Odd directions need one slanted line for each step along both sides: a 50 × 40 rectangle
    // takes 89. With d = 1 they sweep from the top right corner to the bottom left, with d = 7
    // from the top left to the bottom right.
    const int w = rt - l, h = b - t, n = h + w - 1;
    for (int i = 0; i < n; ++i) {
        setLineColour(gradientColour(first, last, g.middle, double(i) / n));
        if (d == 1 || d == 5) {
            moveTo(Point{l, t - w + i});
            lineTo(Point{rt, t + i});
        } else {
            moveTo(Point{l - h + i, b});
            lineTo(Point{l + i, t});
        }
    }
}

void VSTDrawContext::fillRounded(const Rect& r, const Rounded& rounded, bool evenOddWithRect)
{
    cairo_t* cr = native();
    if (!cr || r.width() <= 0 || r.height() <= 0) return;
    // These cairo calls bypass the kit's drawing methods, so its offset has to be added by hand or
    // the shape would land in the wrong place.
    const double ox = kit->getOffset().x, oy = kit->getOffset().y;
    const double l = r.left + ox, t = r.top + oy, rt = r.right + ox, b = r.bottom + oy;
    // The radius is held to half the shorter side so that neighbouring arcs cannot overlap: 30 on
    // a 50 × 40 rectangle becomes 20. A negative radius counts by its size.
    const double radius = std::min<double>(std::abs(rounded.radius), std::min(r.width(), r.height()) / 2.0);
    const CColor c = kit->getFillColor();
    cairo_save(cr);
    // The current path is not among the things cairo_save keeps, so segments left by earlier
    // drawing must be dropped here or they would be filled as well.
    cairo_new_path(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
    // With the rectangle added and the even-odd rule, the rounded inside counts twice and stays
    // empty; only the areas between the square corners and the arcs are painted.
    if (evenOddWithRect) cairo_rectangle(cr, l, t, rt - l, b - t);
    // From the middle of the left edge through the corners, clockwise on the screen.
    cairo_move_to(cr, l, (t + b) / 2);
    // Bits 1, 2, 4 and 8 stand for top left, top right, bottom right and bottom left. 15 rounds
    // all four, 5 just top left and bottom right; an unset corner runs straight to its vertex.
    const auto corner = [&](int bit, double x, double y, double cx, double cy, double from) {
        if ((rounded.corners & bit) && radius > 0)
            cairo_arc(cr, cx, cy, radius, from, from + M_PI / 2);
        else
            cairo_line_to(cr, x, y);
    };
    corner(1, l, t, l + radius, t + radius, M_PI);
    corner(2, rt, t, rt - radius, t + radius, -M_PI / 2);
    corner(4, rt, b, rt - radius, b - radius, 0);
    corner(8, l, b, l + radius, b - radius, M_PI / 2);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, evenOddWithRect ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_restore(cr);
}

void VSTDrawContext::fillRect(const Rect& r, const Rounded& rounded)
{
    fillRounded(r, rounded, false);
}

// Paints only what lies outside the rounded corners, in rounded.colour, and so makes a square
// picture already drawn look rounded.
void VSTDrawContext::roundRect(const Rect& r, const Rounded& rounded)
{
    const ColourRGB previous = setFillColour(rounded.colour);
    fillRounded(r, rounded, true);
    setFillColour(previous);
}

// With different end colours the gradient is painted square and its corners are then covered, so
// rounded.colour has to match the background. With equal ends a rounded shape is filled directly;
// the corner colour and the gradient's middle colour play no part.
void VSTDrawContext::fillRect(const Rect& r, const Gradient& g, const Rounded& rounded)
{
    if (g.from.value != g.to.value) {
        fillRect(r, g);
        roundRect(r, rounded);
        return;
    }
    const ColourRGB previous = setFillColour(g.from);
    fillRect(r, rounded);
    setFillColour(previous);
}

// Pixels ---------------------------------------------------------------------------------------

uint8_t* VSTDrawContext::getPixels()
{
    return storeOf(kit).data;
}

ColourRGB VSTDrawContext::getPixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= width() || y >= height()) return COLOUR_TRANSPARENT;
    const Store s = storeOf(kit);
    if (!s.data || y * s.scale >= s.rows || x * s.scale >= s.columns) return COLOUR_TRANSPARENT;
    // At scale 2 one pixel covers a 2 × 2 block, and its top left store pixel is read: (3, 5) lies
    // in store row 10 at byte 24.
    const uint8_t* p = s.data + size_t(y) * s.scale * size_t(s.stride) + size_t(x) * s.scale * 4;
    return ColourRGB(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void VSTDrawContext::setPixel(int x, int y, ColourRGB c)
{
    if (x >= width() || y >= height()) return;
    // The fill colour remains c after the call.
    setFillColour(c);
    fillRect(Rect{x, y, x + 1, y + 1});
}

void VSTDrawContext::setPixels(const Pixels& px, Point at)
{
    const int w = width(), h = height();
    const Store s = storeOf(kit);
    if (w <= 0 || h <= 0 || !s.data || !px.data || px.width <= 0 || px.height <= 0) return;
    // Only the part of the block that lies on the surface.
    const int firstColumn = std::max(0, -at.x), endColumn = std::min(px.width, w - at.x);
    // A block of 10 rows placed at y = -3 on a surface 5 high gives rows 3 to 7. When nothing
    // overlaps, the end is not above the start and the loop does not run.
    const int firstRow = std::max(0, -at.y), endRow = std::min(px.height, h - at.y);
    for (int row = firstRow; row < endRow; ++row) {
        // Source rows are packed without padding, four bytes to a pixel, whereas the store's rows
        // are stepped by its stride.
        const uint8_t* from = px.data + size_t(row) * size_t(px.width) * 4;
        for (int column = firstColumn; column < endColumn; ++column) {
            const int x = (at.x + column) * s.scale, y = (at.y + row) * s.scale;
            // Each source pixel is repeated scale × scale times, so the block covers the same area
            // on a surface of either scale. The bounds checks keep the repeats inside the store.
            for (int dy = 0; dy < s.scale && y + dy < s.rows; ++dy)
                for (int dx = 0; dx < s.scale && x + dx < s.columns; ++dx)
                    std::memcpy(s.data + size_t(y + dy) * size_t(s.stride) + size_t(x + dx) * 4,
                                from + size_t(column) * 4, 4);
        }
    }
    // Cairo has to be told about writes it did not make, or it may go on using older content. kit
    // is not null here, since storeOf yields no data without one.
    cairo_surface_mark_dirty(kit->getSurface());
}

// Fonts and text ----------------------------------------------------------------------------

void VSTDrawContext::setFont(const ITrueTypeFont* f)
{
    if (!f || !f->ptr()) return;
    // Only the CFontDesc part of the stored font is assigned. This works without a context as
    // well, because adopt passes the font on later.
    static_cast<VSTGUI::CFontDesc&>(font) = *f->ptr();
    if (kit) kit->setFont(font);
}

void VSTDrawContext::setFont(const char* name, int size, int style)
{
    FontInfo info;
    mapFontName(info.name, name);
    // Sizes of 0 or less fall back to 10, and only the low three style bits are kept.
    info.size = size > 0 ? size : 10;
    info.style = style & 7;
    info.width = 0;
    info.dpi = 96;
    font.set(info);
    if (kit) kit->setFont(font);
}

const char* VSTDrawContext::getFontName() const
{
    return font.getName().c_str();
}

int VSTDrawContext::getFontSize() const
{
    return int(font.getSize());
}

void VSTDrawContext::setFontSize(int size)
{
    // The name is copied first because setFont rewrites the very font it is read from.
    const std::string name = font.getName();
    setFont(name.c_str(), size, getFontStyle());
}

int VSTDrawContext::getFontStyle() const
{
    return font.getStyle();
}

void VSTDrawContext::setFontStyle(int style)
{
    const std::string name = font.getName();
    setFont(name.c_str(), getFontSize(), style & 7);
}

void VSTDrawContext::drawText(const char* s, int length, const Rect& r, int align)
{
    if (!s || !kit) return;
    // A length of 0 or less goes to the kit as -1; callers in this class pass 0 when they mean the
    // whole terminated string.
    kit->drawString(s, length > 0 ? length : -1, kitRect(r), static_cast<VSTGUI::CHoriTxtAlign>(align));
}

void VSTDrawContext::drawString(const char* s, int x, int y, int length)
{
    // The box is made very wide so that its right edge does not limit the text; only the position
    // and the font's height matter.
    drawText(s, length, Rect{x, y, x + 10000, y + getFontSize() + 2}, 0);
}

void VSTDrawContext::drawString(const char* s, int left, int top, int right, int bottom, int length)
{
    drawText(s, length, Rect{left, top, right, bottom}, 0);
}

void VSTDrawContext::drawString(const char* s, int left, int top, int right, int bottom, int length, bool)
{
    if (!s) return;
    fillRect(Rect{left, top, right, bottom});
    drawText(s, length, Rect{left, top, right, bottom}, 0);
}

void VSTDrawContext::drawString(const char* s, const Point& p, int length, int flags)
{
    // The text passes through textBuffer, which outlives the call, so the thread is checked before
    // it is touched.
    checkThread();
    if (!s) return;
    // strnlen stops at the given length, so a string with an explicit length needs no terminator.
    // Text longer than the buffer is cut to leave room for the closing zero.
    const size_t available = length > 0 ? strnlen(s, size_t(length)) : std::strlen(s);
    const size_t n = std::min<size_t>(available, sizeof textBuffer - 1);
    std::memcpy(textBuffer, s, n);
    textBuffer[n] = 0;
    Rect extent{0, 0, 0, 0};
    measureString(textBuffer, extent, 0);
    const int w = extent.right;
    // The box starts with no width and is widened according to the measured text: to the left of p
    // for flag 2, to both sides for flag 1, otherwise to the right. Centred on 240, a width of 51
    // halves to 25 and gives 215 to 265.
    Rect r{p.x, p.y, p.x, p.y + getFontSize() + 1};
    if (flags & 2)
        r.left = p.x - w;
    else if (flags & 1) {
        r.left = p.x - (w >> 1);
        r.right = p.x + (w >> 1);
    } else
        r.right = p.x + w;
    // Flag 16 paints the background in the current fill colour, which must happen before the text
    // is drawn over it.
    if (flags & 16) fillRect(r);
    drawText(textBuffer, 0, r, (flags & 1) ? 1 : (flags & 2) ? 2 : 0);
}

void VSTDrawContext::drawString(const char* s, const Rect& rect, bool opaque, int flags)
{
    if (!s) return;
    const int align = (flags & 1) ? 1 : (flags & 2) ? 2 : 0;
    const int size = getFontSize();
    Rect r = rect;
    if (flags & 4) {
        for (const char* feed = std::strchr(s, '\n'); feed; feed = std::strchr(s, '\n')) {
            // An empty line draws nothing but still moves down by the font size. The opaque fill
            // starts at the current line's top, so lines drawn earlier are not painted over.
            if (feed > s) {
                if (opaque) fillRect(r);
                drawText(s, int(feed - s), r, align);
            }
            r.top += size;
            s = feed + 1;
        }
    } else if (flags & 8) {
        // Centres one line vertically: top 20, bottom 40 and size 12 give (60 - 12) / 2 = 24. Flag
        // 4 takes precedence, so multi-line text is not centred.
        r.top = int(double((r.top + r.bottom) - size) / 2);
    }
    if (opaque) fillRect(r);
    // After a trailing line feed nothing is left to draw, although an opaque call has still filled
    // the remaining area.
    if (*s) drawText(s, 0, r, align);
}

// One reference of r stays fixed and the rest is computed: the right edge for align 2, the middle
// for 1, otherwise the left edge. For 10 to 21 the middle is 16, and a width of 8 gives 12 to 20.
// Fractions are cut off, and a null string has no width.
void VSTDrawContext::measureString(const char* s, Rect& r, int align)
{
    const double w = s ? font.getStringWidth(s) : 0.0;
    if (align == 2)
        r.left = int(r.right - w);
    else if (align == 1) {
        const int c = (r.left + r.right + 1) >> 1;
        r.left = int(c - w / 2);
        r.right = int(w + r.left);
    } else
        r.right = int(w + r.left);
    r.bottom = int(r.top + font.getSize());
}

// Self test ----------------------------------------------------------------------------------

void VSTDrawContext::test()
{
    // The coordinates below are laid out for 480 × 320; a context that already has a size is drawn
    // into as it is.
    if (isEmpty() || width() <= 0 || height() <= 0) create(480, 320, COLOUR_WHITE);
    clear(COLOUR_WHITE);

    // Texts through every overload, in the product font and two others.
    setFontColour(ColourRGB(0x000000FF));
    setFont("Quorvalen", 12, 0);
    drawString("drawString(x, y)", 8, 8, 0);
    setFillColour(ColourRGB(0xFFFFC0FF));
    drawString("filled rectangle", 8, 24, 150, 38, 0, true);
    drawString("centred on 240", Point{240, 8}, 0, 1 + 16);
    drawString("right\nmulti-line", Rect{300, 24, 470, 64}, false, 2 + 4);
    setFont("Arial", 14, 1);
    drawString("ArialMT bold 14", 8, 44, 200, 62, 0);
    setFont("Quorvalen", 12, 0);
    formatString("plain <italic> plain", 8, 64);
    // Cell texts of the pattern grid.
    setFillColour(ColourRGB(0x202020FF));
    fillRect(Rect{300, 70, 470, 104});
    setFontColour(ColourRGB(0xE0E0E0FF));
    drawString("C#5 01 6", 304, 72, 0);
    drawString(" 64 S7F", 304, 88, 0);

    // Fills, gradients and rounded corners.
    setFillColour(ColourRGB(0x3060C0FF));
    fillRect(Rect{8, 90, 58, 130});
    fillRect(Rect{66, 90, 116, 130},
             Gradient{ColourRGB(0xFF0000FF), ColourRGB(0x0000FFFF), COLOUR_TRANSPARENT, 0});
    fillRect(Rect{124, 90, 174, 130},
             Gradient{ColourRGB(0xFF0000FF), ColourRGB(0x0000FFFF), ColourRGB(0x00FF00FF), 45});
    setFillColour(ColourRGB(0x40A040FF));
    fillRect(Rect{182, 90, 232, 130}, Rounded{8, 15, COLOUR_WHITE});
    fillRect(Rect{240, 90, 290, 130},
             Gradient{ColourRGB(0xFFC000FF), ColourRGB(0x804000FF), COLOUR_TRANSPARENT, 90},
             Rounded{10, 1 + 4, COLOUR_WHITE});

    // Lines, outlines, arcs, polygons and paths.
    setLineColour(ColourRGB(0x000000FF));
    setLineWidth(1);
    drawRect(Rect{8, 140, 58, 180});
    moveTo(Point{66, 140});
    lineTo(Point{116, 180});
    drawArc(Rect{124, 140, 174, 180}, 0, 180);
    setFillColour(ColourRGB(0xC03030FF));
    fillEllipse(Rect{182, 140, 232, 180});
    Point triangle[3] = {{240, 180}, {265, 140}, {290, 180}};
    fillPolygon(triangle, 3);
    PathType<PointF> star;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, alternate between radius 20 and 8; the first is the upper
        // tip at (323, 140).
        const double a = i * M_PI / 5, radius = (i % 2) ? 8 : 20;
        star.add(float(323 + radius * std::sin(a)), float(160 - radius * std::cos(a)));
    }
    setPath(&star, false);
    setFillColour(ColourRGB(0xE0C020FF));
    fillPath();
    drawPath();

    // Snapshots: save into a bitmap, draw it back, and blend an off-screen surface in.
    IBitmapPtr snapshot;
    save(snapshot);
    // The snapshot is drawn back reduced to 100 × 60, with everything drawn up to save in it.
    if (snapshot) snapshot->draw(this, Rect{8, 200, 108, 260}, Rect{0, 0, width(), height()});
    VSTDrawContext overlay(this, 100, 60, ColourRGB(0x0080FFFF));
    overlay.setFontColour(COLOUR_WHITE);
    overlay.drawString("blend 50 %", Rect{0, 20, 100, 40}, false, 1);
    overlay.blendFrom(this, 128, Rect{124, 200, 224, 260}, Point{0, 0});
    overlay.copyFrom(this, Rect{240, 200, 340, 260}, Point{0, 0});
}

bool VSTDrawContext::isVisible(const Rect& r) const
{
    // Without a context each area counts as visible, and covers answers likewise, so no caller
    // leaves something out on that account.
    return !kit || kit->isVisible(VSTGUI::CRect(r.left, r.top, r.right, r.bottom));
}

bool VSTDrawContext::covers(const Rect& r) const
{
    return !kit || kit->covers(VSTGUI::CRect(r.left, r.top, r.right, r.bottom));
}

void VSTDrawContext::clipTo(const std::vector<Rect>& areas)
{
    if (!kit) return;
    std::vector<CRect> region;
    // Rectangles without width or height are dropped. An empty list of areas reaches the kit as an
    // empty region, which is kept distinct from a list whose areas all vanish.
    for (const Rect& r : areas)
        if (r.right > r.left && r.bottom > r.top) region.emplace_back(r.left, r.top, r.right, r.bottom);
    // Areas that all come to nothing leave nothing to draw.
    if (region.empty() && !areas.empty()) region.emplace_back(0, 0, 0, 0);
    kit->setRegion(region);
}

// Direct pixels -------------------------------------------------------------------------------

namespace {

// The image surface behind a context that draws at its surface's origin, unclipped and
// unturned; null otherwise.
cairo_surface_t* plainImage(IDrawContext* ctx)
{
    VSTGUI::CDrawContext* kit = ctx ? ctx->ptr() : nullptr;
    cairo_t* cr = kit ? kit->getCairoContext() : nullptr;
    if (!cr || kit->getOffset().x != 0 || kit->getOffset().y != 0) return nullptr;
    cairo_surface_t* s = cairo_get_target(cr);
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    const cairo_format_t f = cairo_image_surface_get_format(s);
    if (f != CAIRO_FORMAT_RGB24 && f != CAIRO_FORMAT_ARGB32) return nullptr;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != 0 || m.y0 != 0) return nullptr;
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(s, &sx, &sy);
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    // Clip extents are in user units, so the store size is divided by the device scale before
    // comparing: 960 pixels at scale 2 are 480 units.
    const double w = cairo_image_surface_get_width(s) / sx, h = cairo_image_surface_get_height(s) / sy;
    if (x0 > 0 || y0 > 0 || x1 < w || y1 < h) return nullptr;
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    // The extents are only a bounding box and can span the surface while the clip has gaps, so the
    // clip must also be a single rectangle. The list is freed whatever its status.
    const bool whole = clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles == 1;
    cairo_rectangle_list_destroy(clip);
    return whole ? s : nullptr;
}

// The image surface a context draws into, read whole whatever its clip.
cairo_surface_t* imageOf(IDrawContext* ctx)
{
    VSTGUI::CDrawContext* kit = ctx ? ctx->ptr() : nullptr;
    cairo_t* cr = kit ? kit->getCairoContext() : nullptr;
    cairo_surface_t* s = cr ? cairo_get_target(cr) : nullptr;
    return s && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE ? s : nullptr;
}

// Returns 0 for a scale that direct pixel access does not handle: unequal axes, or anything other
// than 1 or 2.
int scaleOf(cairo_surface_t* s)
{
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(s, &sx, &sy);
    return sx == sy && (sx == 1 || sx == 2) ? int(sx) : 0;
}

} // namespace

// If the target does not qualify, surface stays null and each later call goes through the target's
// own methods. Offset, transformation and clip are examined only here, so they must not change
// while the writer is in use.
PixelWriter::PixelWriter(IDrawContext* t) : target(t)
{
    cairo_surface_t* s = plainImage(t);
    if (!s || scaleOf(s) == 0) return;
    cairo_surface_flush(s);
    surface = s;
    data = cairo_image_surface_get_data(s);
    stride = cairo_image_surface_get_stride(s);
    width = cairo_image_surface_get_width(s);
    height = cairo_image_surface_get_height(s);
    scale = scaleOf(s);
    format = int(cairo_image_surface_get_format(s));
    if (!data) surface = nullptr;
}

// The surface is held without a reference of its own, so the target's surface must outlive the
// writer.
PixelWriter::~PixelWriter()
{
    if (surface && wrote) cairo_surface_mark_dirty(surface);
}

// Brackets a stretch of ordinary drawing. Beforehand, pending direct writes are announced so that
// cairo builds on them; afterwards, cairo's result is flushed so that later direct writes land on
// top of it.
void PixelWriter::throughCairo(bool begin)
{
    if (!surface) return;
    if (begin && wrote) {
        cairo_surface_mark_dirty(surface);
        wrote = false;
    }
    if (!begin) cairo_surface_flush(surface);
}

void PixelWriter::fill(const Rect& r, ColourRGB c)
{
    // A direct write replaces pixels and cannot blend, so colours that are not fully opaque take
    // the ordinary path.
    if (!surface || c.alpha() != 255) {
        throughCairo(true);
        target->setFillColour(c);
        target->fillRect(r);
        throughCairo(false);
        return;
    }
    // Edges are scaled to store pixels and cut to the surface: 10 to 20 at scale 2 covers pixels
    // 20 to 39.
    const int x0 = std::max(r.left * scale, 0), x1 = std::min(r.right * scale, width);
    const int y0 = std::max(r.top * scale, 0), y1 = std::min(r.bottom * scale, height);
    if (x0 >= x1 || y0 >= y1) return;
    // Cairo's 32-bit formats hold a pixel as one native word with alpha on top and blue lowest, so
    // red 0x30, green 0x60 and blue 0xC0 become 0xFF3060C0.
    const uint32_t pixel = 0xFF000000u | uint32_t(c.red()) << 16 | uint32_t(c.green()) << 8 | c.blue();
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        std::fill(row + x0, row + x1, pixel);
    }
    wrote = true;
}

void PixelWriter::copy(IDrawContext* from, Point at)
{
    cairo_surface_t* source = imageOf(from);
    // Raw rows can be copied only between stores of the same scale and format. Otherwise the
    // source context does the copy, and a null source draws nothing.
    if (!surface || !source || scaleOf(source) != scale ||
        int(cairo_image_surface_get_format(source)) != format) {
        throughCairo(true);
        if (from)
            from->copyFrom(target, Rect{at.x, at.y, at.x + from->width(), at.y + from->height()},
                           Point{0, 0});
        throughCairo(false);
        return;
    }
    cairo_surface_flush(source);
    const uint8_t* pixels = cairo_image_surface_get_data(source);
    const int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
    const int ss = cairo_image_surface_get_stride(source);
    const int dx = at.x * scale, dy = at.y * scale;
    // Cutting the target range also moves the start in the source: x = -3 at scale 2 gives dx =
    // -6, so writing begins at pixel 0 and reading at pixel 6.
    const int x0 = std::max(dx, 0), x1 = std::min(dx + sw, width);
    const int y0 = std::max(dy, 0), y1 = std::min(dy + sh, height);
    if (!pixels || x0 >= x1 || y0 >= y1) return;
    // Whole pixels are replaced, alpha included, with no blending against what was there.
    for (int y = y0; y < y1; ++y)
        std::memcpy(data + size_t(y) * size_t(stride) + size_t(x0) * 4,
                    pixels + size_t(y - dy) * size_t(ss) + size_t(x0 - dx) * 4, size_t(x1 - x0) * 4);
    wrote = true;
}

} // namespace Qx
