/*
 * Makes cairo image surfaces for drawing off screen and copies them into other contexts. The
 * constructors and transparent() get a Native from one of two static makers, holding a cairo
 * context, a rectangle in user pixels and a scale, and the private constructor hands it to the
 * base class. The surface's device scale lets callers draw in user pixels while the store holds
 * scale times as many along each side. When no surface can be made the context pointer stays null,
 * and copyFrom() then does nothing.
 */
#include "platform/vstgui/COffscreenContext.h"

#include "platform/graphics/Surface.h"
#include "platform/vstgui/CBitmap.h"

#include <cairo.h>

namespace VSTGUI {
namespace {
// Reduces a device scale to 1 or 2: 1.5 gives 1 and 3 gives 2. Only the horizontal scale counts,
// and a null surface gives 1.
int surfaceScale(cairo_surface_t* surface)
{
    double sx = 1, sy = 1;
    if (surface) cairo_surface_get_device_scale(surface, &sx, &sy);
    return sx >= 2 ? 2 : 1;
}
} // namespace

COffscreenContext::Native COffscreenContext::makeSurface(CCoord width, CCoord height, int s,
                                                         const CColor& background, bool alpha)
{
    Native n;
    // Fractions are cut off: 100.7 × 50 becomes 100 × 50, which at scale 2 is a store of 200 ×
    // 100.
    const int w = int(width), h = int(height);
    n.rect = CRect(0, 0, w > 0 ? w : 0, h > 0 ? h : 0);
    n.scale = s;
    // An empty size still gets a (0 × 0) native context, which keeps colours but draws nothing.
    const bool empty = w <= 0 || h <= 0;
    // The products are widened to long long before multiplying, so a huge size is refused here
    // instead of overflowing the int products below. The refused result keeps its rectangle and
    // scale but has no context.
    if (!empty && !Platform::Graphics::storeSizeAllowed((long long)w * s, (long long)h * s)) return n;
    cairo_surface_t* surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                          empty ? 0 : w * s, empty ? 0 : h * s);
    // On failure cairo returns an error surface rather than null, so the status has to be asked;
    // destroying such a surface is allowed.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_set_device_scale(surface, s, s);
        n.cr = cairo_create(surface);
        // A new store is black; the background is composited over it.
        cairo_set_source_rgba(n.cr, background.red / 255.0, background.green / 255.0, background.blue / 255.0,
                              background.alpha / 255.0);
        cairo_paint(n.cr);
    }
    // The cairo context holds its own reference, so the surface lives on as long as the context
    // does.
    cairo_surface_destroy(surface);
    return n;
}

COffscreenContext::Native COffscreenContext::makeOnBitmap(CBitmap* bitmap, bool drawInBitmap)
{
    if (!bitmap || !bitmap->getSurface()) return Native{};
    if (!drawInBitmap) {
        Native n = makeSurface(bitmap->getWidth(), bitmap->getHeight(),
                               Platform::Graphics::mainScreenBackingScale(), CColor{0, 0, 0, 255});
        if (n.cr) {
            // The bitmap is painted over opaque black, so its transparent parts come out black in
            // the copy.
            cairo_set_source_surface(n.cr, bitmap->getSurface(), 0, 0);
            cairo_paint(n.cr);
        }
        return n;
    }
    Native n;
    // This context shares the bitmap's surface, so whatever is drawn through it changes the bitmap
    // itself.
    n.cr = cairo_create(bitmap->getSurface());
    n.rect = CRect(0, 0, bitmap->getWidth(), bitmap->getHeight());
    n.scale = surfaceScale(bitmap->getSurface());
    return n;
}

COffscreenContext::COffscreenContext(Native n) : CDrawContext(n.cr, n.rect), scale(n.scale)
{
    // Gives up the maker's reference. The base class was handed the context first and must hold a
    // reference of its own for cr to stay usable.
    if (n.cr) cairo_destroy(n.cr);
    setFillColor(CColor{0, 0, 0, 255});
}

COffscreenContext::COffscreenContext(CCoord width, CCoord height, const CColor& background)
    : COffscreenContext(makeSurface(width, height, Platform::Graphics::mainScreenBackingScale(), background))
{
}

COffscreenContext::COffscreenContext(CDrawContext* like, CCoord width, CCoord height,
                                     const CColor& background)
    : COffscreenContext(makeSurface(
          width, height,
          like ? surfaceScale(like->getSurface()) : Platform::Graphics::mainScreenBackingScale(), background))
{
}

COffscreenContext* COffscreenContext::transparent(CCoord width, CCoord height)
{
    return new COffscreenContext(
        makeSurface(width, height, Platform::Graphics::mainScreenBackingScale(), CColor{0, 0, 0, 0}, true));
}

COffscreenContext::COffscreenContext(CBitmap* bitmap, bool drawInBitmap)
    : COffscreenContext(makeOnBitmap(bitmap, drawInBitmap))
{
}

// The source rectangle gets the full surface size, so the copy is not scaled. With srcOffset (10,
// 5) and destRect at (100, 100), the surface's origin goes to (90, 95) and the clip hides what
// lies left of and above destRect.
void COffscreenContext::copyFrom(CDrawContext* dst, const CRect& destRect, const CPoint& srcOffset)
{
    copyFrom(dst, destRect,
             CRect(srcOffset.x, srcOffset.y, srcOffset.x + getWidth(), srcOffset.y + getHeight()));
}

void COffscreenContext::copyFrom(CDrawContext* dst, const CRect& destRect, const CRect& srcRect)
{
    cairo_t* target = dst ? dst->getCairoContext() : nullptr;
    if (!cr || !target || destRect.isEmpty() || srcRect.isEmpty() || getWidth() <= 0 || getHeight() <= 0)
        return;
    // The extra reference lets the plain source and the snapshot end with the same destroy call.
    cairo_surface_t* source = cairo_surface_reference(cairo_get_target(cr));
    if (source == dst->getSurface()) {
        // Copying onto itself: draw from a snapshot.
        cairo_surface_t* snapshot = cairo_surface_create_similar_image(
            source, CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(source),
            cairo_image_surface_get_height(source));
        // The snapshot is made in store pixels and does not inherit the device scale. Without this
        // line it would cover twice the user size at scale 2.
        cairo_surface_set_device_scale(snapshot, scale, scale);
        cairo_t* c = cairo_create(snapshot);
        cairo_set_source_surface(c, source, 0, 0);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c);
        cairo_destroy(c);
        cairo_surface_destroy(source);
        source = snapshot;
    }
    CRect dest = destRect;
    dest.offset(dst->getOffset().x, dst->getOffset().y);
    // srcRect sets the drawn size and does not crop: a surface 100 wide with a srcRect 50 wide
    // gets sx 0.5, so all of it is squeezed into 50.
    const double sx = srcRect.getWidth() / getWidth(), sy = srcRect.getHeight() / getHeight();
    const double x = dest.left - srcRect.left, y = dest.top - srcRect.top;
    // Only where the drawn surface lies: outside it nothing is replaced.
    CRect covered(x, y, x + srcRect.getWidth(), y + srcRect.getHeight());
    covered.bound(dest);
    if (!covered.isEmpty()) {
        cairo_save(target);
        // The path is not part of what cairo_save() keeps, so a leftover one would otherwise join
        // the clip.
        cairo_new_path(target);
        cairo_rectangle(target, covered.left, covered.top, covered.getWidth(), covered.getHeight());
        cairo_clip(target);
        // Translating before scaling keeps x and y in the target's units.
        cairo_translate(target, x, y);
        cairo_scale(target, sx, sy);
        cairo_set_source_surface(target, source, 0, 0);
        // The filter belongs to the source pattern, so it is set after the source. Nearest takes
        // whole pixels without blending neighbours.
        cairo_pattern_set_filter(cairo_get_source(target), CAIRO_FILTER_NEAREST);
        if (getGlobalAlpha() >= 1.f) {
            cairo_set_operator(target, CAIRO_OPERATOR_SOURCE);
            cairo_paint(target);
        } else {
            cairo_set_operator(target, CAIRO_OPERATOR_OVER);
            cairo_paint_with_alpha(target, getGlobalAlpha());
        }
        cairo_restore(target);
    }
    cairo_surface_destroy(source);
}

} // namespace VSTGUI
