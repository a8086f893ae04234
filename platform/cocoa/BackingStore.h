#pragma once
// The picture a window shows, kept between repaints. A repaint draws only what the views under
// the window's content view marked for drawing (View::setNeedsDisplayInRect), clipped to those
// rectangles; the whole picture when it is new, after a resize, or when asked. The offscreen
// window system and the X11 windows both draw through it. Main thread only.
#include "platform/cocoa/View.h"

#include <functional>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace Platform::Cocoa {

class BackingStore
{
public:
    // Draws the window's contents; the context is clipped to what needs it, whose bounds are
    // given.
    using Painter = std::function<void(cairo_t*, const NSRect&)>;

    explicit BackingStore(Painter painter, int width = 1, int height = 1);
    ~BackingStore();
    BackingStore(const BackingStore&) = delete;
    BackingStore& operator=(const BackingStore&) = delete;

    // A new size (at least 1 × 1) is a new picture, drawn whole at the next update.
    void setSize(int width, int height);
    // The next update draws the whole picture.
    void setNeedsDisplay() { whole = true; }
    // Draws what the marks under root call for (and the whole picture when due); false when
    // nothing needed drawing. drawn is the bounds of what was drawn.
    bool update(View* root, NSRect& drawn);
    // The rectangles of the last update that drew.
    const std::vector<NSRect>& lastDrawn() const { return rects; }

    cairo_surface_t* surface() const { return picture; }
    int width() const { return w; }
    int height() const { return h; }

private:
    Painter painter;
    cairo_surface_t* picture = nullptr;
    int w = 1, h = 1;
    bool whole = true;
    std::vector<NSRect> rects;
};

} // namespace Platform::Cocoa
