/*
 * Creates, loads and draws images held as cairo surfaces, either over a pixel store allocated here
 * or as returned by the PNG loader. Both ways set surface and size, and release() undoes either.
 * draw() forwards to drawStretched(), which borrows an image from drawable(), paints it and drops
 * that reference.
 */
#include "platform/vstgui/CBitmap.h"

#include "platform/graphics/PNG.h"
#include "platform/graphics/Surface.h"
#include "platform/vstgui/CDrawContext.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace VSTGUI {

CBitmap::CBitmap(CCoord w, CCoord h)
{
    const int s = Platform::Graphics::mainScreenBackingScale();
    // Sizes are cut to whole units before scaling: 100 x 50 at scale 2 makes 200 x 100 pixels,
    // 80000 bytes.
    const long long pw = (long long)w * s, ph = (long long)h * s;
    if (!Platform::Graphics::storeSizeAllowed(pw, ph)) return;
    const size_t bytes = size_t(pw) * size_t(ph) * 4;
    // The trailing parentheses zero the store, which makes the image black.
    store = new (std::nothrow) unsigned char[bytes]();
    if (!store) return;
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(store, CAIRO_FORMAT_RGB24, int(pw), int(ph), int(pw) * 4);
    // Cairo reports failure through an error surface, not null, and that surface still has to be
    // destroyed.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        release();
        return;
    }
    // With the device scale set, drawing onto the surface uses unscaled units.
    cairo_surface_set_device_scale(image, s, s);
    surface = image;
    storeSize = bytes;
    width = CCoord(int(w));
    height = CCoord(int(h));
}

CBitmap::~CBitmap()
{
    release();
}

void CBitmap::release()
{
    // The surface goes first because it points into store and does not own it.
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
    delete[] store;
    store = nullptr;
    storeSize = 0;
    width = height = 0;
}

bool CBitmap::load(const std::string& path, std::string& error)
{
    // Releasing first means a failed load leaves the bitmap empty. The transparent colour is kept
    // and applies to the next image too.
    release();
    cairo_surface_t* image = Platform::Graphics::loadPNG(path, error);
    if (!image) return false;
    surface = image;
    width = cairo_image_surface_get_width(image);
    height = cairo_image_surface_get_height(image);
    return true;
}

void CBitmap::setTransparentColor(const CColor& color)
{
    transparentColor = color;
    keyed = true;
}

cairo_surface_t* CBitmap::drawable() const
{
    // The caller destroys the result in both cases, so the shared surface needs an extra
    // reference.
    if (!keyed) return cairo_surface_reference(surface);
    // Pending drawing must reach memory before the pixels are read directly; mark_dirty() below is
    // the counterpart after writing.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) return copy;
    const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    // The key has the layout of a pixel without alpha: red 255, green 128, blue 0 gives 0xFF8000.
    const uint32_t key =
        uint32_t(transparentColor.red) << 16 | uint32_t(transparentColor.green) << 8 | transparentColor.blue;
    const unsigned char* from = cairo_image_surface_get_data(surface);
    unsigned char* to = cairo_image_surface_get_data(copy);
    const int fromStride = cairo_image_surface_get_stride(surface),
              toStride = cairo_image_surface_get_stride(copy);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, from + size_t(y) * size_t(fromStride) + size_t(x) * 4, 4);
            // RGB24 leaves the top byte undefined, so it is set to full alpha before the test and
            // for the ARGB32 copy.
            if (opaque) p |= 0xFF000000u;
            // Only fully opaque pixels can match; translucent ones hold premultiplied colours that
            // would not compare with the key.
            if ((p >> 24) == 0xFF && (p & 0xFFFFFFu) == key) p = 0;
            std::memcpy(to + size_t(y) * size_t(toStride) + size_t(x) * 4, &p, 4);
        }
    }
    cairo_surface_mark_dirty(copy);
    double sx = 1, sy = 1;
    // Without the same device scale the copy would draw at a different size from the original.
    cairo_surface_get_device_scale(surface, &sx, &sy);
    cairo_surface_set_device_scale(copy, sx, sy);
    return copy;
}

void CBitmap::draw(CDrawContext* context, const CRect& dst, const CPoint& offset, float alpha)
{
    drawStretched(context, dst,
                  CRect(offset.x, offset.y, offset.x + dst.getWidth(), offset.y + dst.getHeight()), alpha);
}

void CBitmap::drawStretched(CDrawContext* context, const CRect& dstRect, const CRect& src, float alpha)
{
    cairo_t* cr = context ? context->getCairoContext() : nullptr;
    if (!cr || !surface || dstRect.isEmpty() || src.isEmpty()) return;
    CRect dst = dstRect;
    dst.offset(context->getOffset().x, context->getOffset().y);
    cairo_surface_t* image = drawable();
    const bool scaled = dst.getWidth() != src.getWidth() || dst.getHeight() != src.getHeight();
    cairo_save(cr);
    cairo_new_path(cr);
    // Painting fills the whole clip, so the clip is what limits the image to dst.
    cairo_rectangle(cr, dst.left, dst.top, dst.getWidth(), dst.getHeight());
    cairo_clip(cr);
    cairo_translate(cr, dst.left, dst.top);
    cairo_scale(cr, dst.getWidth() / src.getWidth(), dst.getHeight() / src.getHeight());
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The origin now lies at dst's corner, in source units, so shifting by -src puts the corner of
    // src there. A src 20 wide in a dst 40 wide is drawn at factor 2.
    cairo_set_source_surface(cr, image, -src.left, -src.top);
    cairo_pattern_set_filter(cairo_get_source(cr), scaled ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(cr, alpha < 0 ? 0 : alpha > 1 ? 1 : alpha);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

} // namespace VSTGUI
