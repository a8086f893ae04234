/*
 * Keeps a window's pixels in a cairo image surface and repaints only the parts that need it.
 * setSize replaces the surface and sets a flag for a full repaint; update collects the view tree's
 * marks, turns them into pixel rectangles, and runs the painter clipped to them.
 */
#include "platform/cocoa/BackingStore.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace Platform::Cocoa {

BackingStore::BackingStore(Painter p, int width, int height) : painter(std::move(p))
{
    setSize(width, height);
}

BackingStore::~BackingStore()
{
    if (picture) cairo_surface_destroy(picture);
}

void BackingStore::setSize(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    // An unchanged size keeps the picture and its contents. The test for picture lets the
    // constructor's 1 × 1 case through, since w and h already start at 1.
    if (picture && width == w && height == h) return;
    if (picture) cairo_surface_destroy(picture);
    w = width;
    h = height;
    picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    whole = true;
}

bool BackingStore::update(View* root, NSRect& drawn)
{
    std::vector<NSRect> marks;
    if (root) root->takeNeedsDisplay(marks);
    if (whole) {
        // One rectangle for the whole picture replaces the collected marks, which it covers
        // anyway.
        marks.assign(1, NSRect{0, 0, double(w), double(h)});
        whole = false;
    }
    // Whole pixels: a mark's edge inside a pixel draws all of it.
    rects.clear();
    // The bounds start inside out, so the first rectangle kept sets all four edges.
    double x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (const NSRect& m : marks) {
        // A mark at x 10.4 with width 5 covers 10.4 to 15.4 and becomes pixels 10 to 16; clamping
        // then cuts off what lies outside the picture.
        const double l = std::max(0.0, std::floor(m.x)), t = std::max(0.0, std::floor(m.y));
        const double r = std::min(double(w), std::ceil(m.x + m.width));
        const double b = std::min(double(h), std::ceil(m.y + m.height));
        if (r <= l || b <= t) continue;
        rects.push_back({l, t, r - l, b - t});
        x0 = std::min(x0, l);
        y0 = std::min(y0, t);
        x1 = std::max(x1, r);
        y1 = std::max(y1, b);
    }
    if (rects.empty()) return false;
    drawn = {x0, y0, x1 - x0, y1 - y0};
    cairo_t* cr = cairo_create(picture);
    for (const NSRect& r : rects)
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    // The clip is the union of the rectangles, while drawn is their bounding box and may include
    // areas that stay untouched.
    cairo_clip(cr);
    if (painter) painter(cr, drawn);
    cairo_destroy(cr);
    cairo_surface_flush(picture);
    return true;
}

} // namespace Platform::Cocoa
