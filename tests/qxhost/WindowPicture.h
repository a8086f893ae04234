#pragma once
// A window's pixels as the X server has them, the probes the window tests read them with, and
// where the help pop-up stands in them.
#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QxTest {

// The help pop-up's width as the editor's view gives it.
constexpr int kHelpWidth = 400;

struct WindowPicture
{
    struct Colour
    {
        int r, g, b;
    };

    int w = 0, h = 0;
    std::vector<uint8_t> bytes; // BGRX

    // The w x h pixels of a window from the server, also written to `png`; empty when the
    // server gives none.
    static WindowPicture grab(xcb_connection_t* c, xcb_window_t window, int w, int h, const std::string& png)
    {
        WindowPicture p;
        auto* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(w), uint16_t(h), ~0u),
            nullptr);
        if (!image || xcb_get_image_data_length(image) < w * h * 4) {
            std::free(image);
            return p;
        }
        p.w = w;
        p.h = h;
        const uint8_t* data = xcb_get_image_data(image);
        p.bytes.assign(data, data + size_t(w) * size_t(h) * 4);
        std::free(image);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y)
            std::memcpy(cairo_image_surface_get_data(s) + y * stride, &p.bytes[size_t(y) * size_t(w) * 4],
                        size_t(w) * 4);
        cairo_surface_mark_dirty(s);
        cairo_surface_write_to_png(s, png.c_str());
        cairo_surface_destroy(s);
        return p;
    }

    Colour at(int x, int y) const
    {
        const uint8_t* p = &bytes[(size_t(y) * size_t(w) + size_t(x)) * 4];
        return {p[2], p[1], p[0]};
    }
    // The help page's background.
    bool light(int x, int y) const
    {
        const Colour c = at(x, y);
        return c.r >= 235 && c.g >= 235 && c.b >= 230;
    }
    // The empty grid's cells.
    bool dark(int x, int y) const
    {
        const Colour c = at(x, y);
        return c.r < 70 && c.g < 70 && c.b < 80;
    }
    // The host view's gradient from (170, 187, 206) at the top to (60, 92, 110) at the bottom.
    bool bare(int x, int y) const
    {
        const double t = double(y) / h;
        const Colour c = at(x, y);
        return std::abs(c.r - (170 + (60 - 170) * t)) < 6 && std::abs(c.g - (187 + (92 - 187) * t)) < 6 &&
               std::abs(c.b - (206 + (110 - 206) * t)) < 6;
    }
    // The left edge of the first run of at least 12 light pixels along row y, or -1.
    int lightFrom(int y) const
    {
        for (int x = 0, run = 0; x < w; ++x) {
            run = light(x, y) ? run + 1 : 0;
            if (run == 12) return x - 11;
        }
        return -1;
    }
    // Pixels that differ from another picture's in a box.
    int differences(const WindowPicture& o, int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min({h, o.h, y1}); ++y)
            for (int x = std::max(0, x0); x < std::min({w, o.w, x1}); ++x) {
                const Colour a = at(x, y), b = o.at(x, y);
                n += a.r != b.r || a.g != b.g || a.b != b.b;
            }
        return n;
    }
};

// The help docked at the right: its left edge where the page gives way, its top below the
// toolbar and its bottom above the status bar.
inline bool helpDocked(const WindowPicture& p)
{
    if (p.w == 0) return false;
    const int left = p.lightFrom(p.h / 2);
    if (std::abs(left - (p.w - kHelpWidth)) > 2) return false;
    int top = 0, bottom = p.h - 1;
    while (top < p.h && !p.light(p.w - 8, top))
        ++top;
    while (bottom > 0 && !p.light(p.w - 8, bottom))
        --bottom;
    return top > 20 && top < 60 && bottom < p.h - 12 && bottom > p.h - 60;
}

// No help pixel: the grid's cells reach the right edge.
inline bool helpGone(const WindowPicture& p)
{
    return p.w > 0 && p.lightFrom(p.h / 2) < 0 && p.dark(p.w - 8, p.h / 2);
}

} // namespace QxTest
