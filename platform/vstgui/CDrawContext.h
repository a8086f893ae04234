#pragma once
// The kit's draw context over a cairo context: line, fill and font colours, line width, clip
// rectangle, drawing offset, pen, shapes, strings and a global opacity for copies.
// Shapes are drawn without antialiasing; text with grey antialiasing. A context whose cairo
// context could not be made (null) draws nothing.
#include "platform/vstgui/CFontDesc.h"
#include "platform/vstgui/CGeometry.h"
#include "platform/vstgui/CBaseObject.h"

#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace VSTGUI {

enum CDrawStyle
{
    kDrawStroked = 0,
    kDrawFilled,
    kDrawFilledAndStroked,
};

enum CHoriTxtAlign
{
    kLeftText = 0,
    kCenterText,
    kRightText,
};

class CDrawContext : public CBaseObject
{
public:
    // Draws through cr (a reference is taken; null makes a context that draws nothing) onto
    // a surface covering surfaceRect.
    CDrawContext(cairo_t* cr, const CRect& surfaceRect);
    ~CDrawContext() override;
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    // The native context, for outlines the kit does not offer; null when there is none.
    cairo_t* getCairoContext() const { return cr; }
    // The surface drawn into; null when there is none.
    cairo_surface_t* getSurface() const;
    const CRect& getSurfaceRect() const { return surfaceRect; }

    void setFrameColor(const CColor& color) { frameColor = color; }
    const CColor& getFrameColor() const { return frameColor; }
    void setFillColor(const CColor& color) { fillColor = color; }
    const CColor& getFillColor() const { return fillColor; }
    void setFontColor(const CColor& color) { fontColor = color; }
    const CColor& getFontColor() const { return fontColor; }
    void setLineWidth(CCoord width) { lineWidth = width; }
    CCoord getLineWidth() const { return lineWidth; }
    // Opacity of copies and bitmap draws from this context, 0..1.
    void setGlobalAlpha(float alpha);
    float getGlobalAlpha() const { return globalAlpha; }

    // Drawing is clipped to this rectangle (in drawing coordinates, offset not applied), within
    // the region the cairo context was clipped to when this context was made.
    void setClipRect(const CRect& clip);
    const CRect& getClipRect() const { return clipRect; }
    void resetClipRect() { setClipRect(surfaceRect); }
    // The region drawing stays inside from now on, as if the context had been made with it
    // (empty: the whole surface); the clip rectangle applies within it.
    void setRegion(const std::vector<CRect>& rects);
    // Added to every drawing coordinate.
    void setOffset(const CPoint& offset) { drawOffset = offset; }
    const CPoint& getOffset() const { return drawOffset; }

    // Whether anything drawn inside rect (offset added) can show: false where it misses the
    // clip rectangle or the region the context was made with.
    bool isVisible(const CRect& rect) const;
    // Whether the region the context was made with takes in all of rect (offset added) that
    // lies on the surface: what a window draws now, whatever clip rectangle is set meanwhile.
    bool covers(const CRect& rect) const;

    // Pen position in surface coordinates (the offset already added).
    void moveTo(const CPoint& point);
    const CPoint& getPenPosition() const { return pen; }
    // Strokes from the pen to point (offset added) and moves the pen there.
    void lineTo(const CPoint& point);
    // Outlines run through pixel centres: the outline of {l, t, r, b} covers columns l and r
    // and rows t and b. Filled shapes cover l <= x < r, t <= y < b.
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void fillRect(const CRect& rect) { drawRect(rect, kDrawFilled); }
    // The ellipse inscribed in rect, without the half-pixel shift of outlines.
    void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked);
    // Arc of the inscribed ellipse; degrees from the top, counterclockwise: angle a lies at
    // (cx - rx sin a, cy - ry cos a). Runs from start towards growing angles up to end.
    void drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style = kDrawStroked);
    // A closed polygon through the pixel centres of the points.
    void drawPolygon(const CPoint* points, int count, CDrawStyle style = kDrawStroked);

    void setFont(const CFontDesc& newFont) { font = newFont; }
    const CFontDesc& getFont() const { return font; }
    // Draws the first `length` bytes of a UTF-8 text (all when length < 0) in rect, clipped to
    // it, with the baseline at rect.top + 0.875 × font size. x is rect.left, rect.right - w or
    // rect.left + 0.5 + (rect.right - (w + rect.left)) × 0.5 for the three alignments.
    void drawString(const char* text, int length, const CRect& rect, CHoriTxtAlign align = kLeftText);
    CCoord getStringWidth(const char* text, int length = -1) const
    {
        return font.getStringWidth(text, length);
    }

protected:
    // Sets the source colour and the antialiasing of one shape; false when nothing draws.
    bool begin(const CColor& color, bool antialias = false);

    cairo_t* cr = nullptr;
    CRect surfaceRect;

private:
    CColor frameColor{0, 0, 0, 255};
    CColor fillColor{255, 255, 255, 255};
    CColor fontColor{0, 0, 0, 255};
    CCoord lineWidth = 1;
    float globalAlpha = 1.f;
    CRect clipRect;
    // The rectangles of the region the caller clipped the cairo context to (empty: no region).
    std::vector<CRect> region;
    CPoint drawOffset;
    CPoint pen;
    CFontDesc font;
};

} // namespace VSTGUI
