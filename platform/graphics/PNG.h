#pragma once
// PNG files as cairo image surfaces: reading with clear errors, writing for people to look at.
#include <cstddef>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace Platform::Graphics {

// Reads a PNG file into a new image surface (ARGB32 when it has transparency, else RGB24),
// owned by the caller. On failure returns null and sets error to
// "cannot read PNG <name>: <reason>", name being the path as given.
cairo_surface_t* loadPNG(const std::string& path, std::string& error);
// The same from bytes in memory; name only appears in the error.
cairo_surface_t* loadPNG(const void* data, size_t size, const std::string& name, std::string& error);

// Writes an image surface as PNG; false with "cannot write PNG <path>: <reason>" on failure.
bool savePNG(cairo_surface_t* surface, const std::string& path, std::string& error);

} // namespace Platform::Graphics
