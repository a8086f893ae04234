#pragma once
// The kit's off-screen context: a draw context over an opaque image surface (cairo RGB24:
// 32-bit words, red in bits 16..23, green 8..15, blue 0..7, the top byte ignored) made at a
// backing scale, or over a bitmap's image. Copies itself into other contexts.
#include "platform/vstgui/CDrawContext.h"

namespace VSTGUI {

class CBitmap;

class COffscreenContext : public CDrawContext
{
public:
    // width × height at the main screen's backing scale, filled with the background colour
    // over black. Sizes that cannot be made give a context without a native context.
    COffscreenContext(CCoord width, CCoord height, const CColor& background);
    // The same at the backing scale of the surface of `like`.
    COffscreenContext(CDrawContext* like, CCoord width, CCoord height, const CColor& background);
    // Draws into the bitmap's image (drawInBitmap) or into a new surface holding a copy of it.
    COffscreenContext(CBitmap* bitmap, bool drawInBitmap);
    // width × height with an alpha channel, cleared to transparent: a layer to composite over
    // another picture.
    static COffscreenContext* transparent(CCoord width, CCoord height);

    CCoord getWidth() const { return surfaceRect.getWidth(); }
    CCoord getHeight() const { return surfaceRect.getHeight(); }
    // Store pixels per pixel along each side.
    int getScale() const { return scale; }

    // Draws this whole surface into dst at the size of srcRect, placed at (destRect.left -
    // srcRect.left, destRect.top - srcRect.top) and clipped to destRect and dst's clip. With
    // global alpha 1 the copy replaces the pixels; else it composites with that opacity.
    void copyFrom(CDrawContext* dst, const CRect& destRect, const CRect& srcRect);
    // The source pixel at srcOffset lands on destRect's top-left corner.
    void copyFrom(CDrawContext* dst, const CRect& destRect, const CPoint& srcOffset = CPoint());

private:
    struct Native
    {
        cairo_t* cr = nullptr;
        CRect rect;
        int scale = 1;
    };
    explicit COffscreenContext(Native native);
    static Native makeSurface(CCoord width, CCoord height, int scale, const CColor& background,
                              bool alpha = false);
    static Native makeOnBitmap(CBitmap* bitmap, bool drawInBitmap);

    int scale = 1;
};

} // namespace VSTGUI
