/*
 * Decodes PNG data into cairo image surfaces and writes surfaces to PNG files. The path form of
 * loadPNG reads the whole file and hands its bytes to the memory form, which checks signature and
 * dimensions before cairo pulls the data through readBytes. A failure gives null or false with a
 * message; success clears the message.
 */
#include "platform/graphics/PNG.h"

#include "platform/graphics/Surface.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Platform::Graphics {
namespace {
const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A read position in bytes the caller keeps alive. at stays within size, so size - at cannot wrap
// in readBytes.
struct Reader
{
    const unsigned char* data;
    size_t size;
    size_t at;
};

cairo_status_t readBytes(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<Reader*>(closure);
    if (r->size - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

uint32_t bigEndian(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

cairo_surface_t* fail(std::string& error, const std::string& name, const char* reason)
{
    error = "cannot read PNG " + name + ": " + reason;
    return nullptr;
}
} // namespace

cairo_surface_t* loadPNG(const void* data, size_t size, const std::string& name, std::string& error)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || size < 8 || std::memcmp(bytes, kSignature, 8) != 0)
        return fail(error, name, "not a PNG file");
    // The header chunk comes first; its size is checked before the decoder allocates.
    if (size < 33 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return fail(error, name, "truncated header");
    // The 33 bytes required above are the signature (8), the chunk's length and type (8), its 13
    // data bytes and its checksum (4). The data starts at byte 16 with the width.
    const uint32_t width = bigEndian(bytes + 16), height = bigEndian(bytes + 20);
    if (!storeSizeAllowed(width, height)) return fail(error, name, "image too large or empty");
    Reader reader{bytes, size, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    // cairo reports a failed decode through the surface's status, not through a null pointer.
    const cairo_status_t status = cairo_surface_status(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return fail(error, name,
                    status == CAIRO_STATUS_READ_ERROR ? "truncated or corrupt data"
                                                      : cairo_status_to_string(status));
    }
    error.clear();
    return surface;
}

cairo_surface_t* loadPNG(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, path, "file not found");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(error, path, "read error");
    return loadPNG(bytes.data(), bytes.size(), path, error);
}

bool savePNG(cairo_surface_t* surface, const std::string& path, std::string& error)
{
    cairo_status_t status = surface ? cairo_surface_status(surface) : CAIRO_STATUS_NULL_POINTER;
    if (status == CAIRO_STATUS_SUCCESS) {
        // Completes pending drawing before the pixels are read.
        cairo_surface_flush(surface);
        status = cairo_surface_write_to_png(surface, path.c_str());
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write PNG " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    error.clear();
    return true;
}

} // namespace Platform::Graphics
