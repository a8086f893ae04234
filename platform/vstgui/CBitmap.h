#pragma once
// The kit's bitmap: a blank image made on a pixel store of its own (opaque, the pixel format of
// off-screen surfaces, at the main screen's backing scale), or an image loaded from a PNG file
// (with per-pixel alpha). Draws into a draw context with an opacity, unscaled or stretched.
#include "platform/vstgui/CGeometry.h"
#include "platform/vstgui/CBaseObject.h"

#include <cstddef>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace VSTGUI {

class CDrawContext;

class CBitmap : public CBaseObject
{
public:
    // Empty: no image, size 0.
    CBitmap() = default;
    // Blank (black) width × height image on a store of scale² × 4 × width × height bytes; stays
    // empty when the store cannot be made.
    CBitmap(CCoord width, CCoord height);
    ~CBitmap() override;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // Replaces the image with the PNG file at path; false (empty image, error set) on failure.
    bool load(const std::string& path, std::string& error);
    bool isLoaded() const { return surface != nullptr; }

    CCoord getWidth() const { return width; }
    CCoord getHeight() const { return height; }
    // The image's surface; null when empty.
    cairo_surface_t* getSurface() const { return surface; }
    // Bytes of the store a blank image was made on; 0 for loaded or empty images.
    size_t getStoreSize() const { return storeSize; }

    // Pixels of this colour (red, green, blue) draw transparent from now on.
    void setTransparentColor(const CColor& color);

    // Draws the part of the image starting at offset into dst (context coordinates), unscaled,
    // composited with the image's own alpha times `alpha`.
    void draw(CDrawContext* context, const CRect& dst, const CPoint& offset = CPoint(), float alpha = 1.f);
    // Draws the part src of the image scaled into dst.
    void drawStretched(CDrawContext* context, const CRect& dst, const CRect& src, float alpha = 1.f);

private:
    void release();
    // The image to draw: the surface itself, or a copy with the transparent colour keyed out.
    cairo_surface_t* drawable() const;

    cairo_surface_t* surface = nullptr;
    unsigned char* store = nullptr;
    size_t storeSize = 0;
    CCoord width = 0;
    CCoord height = 0;
    bool keyed = false;
    CColor transparentColor;
};

} // namespace VSTGUI
