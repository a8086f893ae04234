#pragma once
// Pictures of a web view for the tests: drawn into an image surface, written into the output
// folder for a person to look at, and read back pixel by pixel.
#include "platform/webkit/WebView.h"
#include "tests/support/Drawing.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace QxTest {

class Picture
{
public:
    explicit Picture(cairo_surface_t* s) : surface(s, &cairo_surface_destroy) {}
    int width() const { return cairo_image_surface_get_width(surface.get()); }
    int height() const { return cairo_image_surface_get_height(surface.get()); }
    // 0xAARRGGBB; 0 outside.
    uint32_t pixel(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
        cairo_surface_flush(surface.get());
        const unsigned char* row =
            cairo_image_surface_get_data(surface.get()) + y * cairo_image_surface_get_stride(surface.get());
        return reinterpret_cast<const uint32_t*>(row)[x];
    }
    bool hasColour(int x0, int y0, int x1, int y1,
                   const std::function<bool(uint8_t, uint8_t, uint8_t)>& match) const
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = pixel(x, y);
                if ((p >> 24) == 0xff && match(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p))) return true;
            }
        return false;
    }
    // Dark pixels: text, markers and borders on a light page.
    bool hasInk(int x0, int y0, int x1, int y1) const
    {
        return hasColour(x0, y0, x1, y1, [](uint8_t r, uint8_t g, uint8_t b) { return r + g + b < 3 * 150; });
    }
    cairo_surface_t* get() const { return surface.get(); }

private:
    std::shared_ptr<cairo_surface_t> surface;
};

// The view drawn at the top left of a transparent width × height picture, written as
// "<suite>.<test>-<name>.png".
inline Picture drawView(Platform::WebKit::WebView& view, int width, int height, const std::string& name)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    view.draw(cr);
    cairo_destroy(cr);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string file = outputFolder() + "/" + std::string(info->test_suite_name()) + "." +
                             info->name() + "-" + name + ".png";
    cairo_surface_write_to_png(surface, file.c_str());
    return Picture(surface);
}

// A PNG file's bytes: width × height of one colour (0xAARRGGBB).
inline std::string pngBytes(int width, int height, uint32_t argb)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0,
                          (argb & 0xff) / 255.0, (argb >> 24) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

} // namespace QxTest
