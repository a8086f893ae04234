// The PNG reader on bytes held in memory; an image that loads is drawn into a small surface.
#include <cstdint>
#include <string>

#include <cairo.h>

#include "platform/graphics/PNG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    cairo_surface_t* image = Platform::Graphics::loadPNG(data, size, "fuzz.png", error);
    if (!image) {
        if (error.rfind("cannot read PNG fuzz.png: ", 0) != 0) __builtin_trap();
        return 0;
    }
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(image);
    return 0;
}
