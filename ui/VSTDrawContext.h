#pragma once
// The only drawing backend: maps the drawing interface onto the kit's draw context (a window's
// context it is attached to) or its off-screen context (a surface it made itself).
// Off-screen pixel words are little-endian: blue bits 0..7, green 8..15, red 16..23, the top
// byte ignored. At backing scale s pixel (x, y) is store pixel (s·x, s·y).
#include "base/PathType.h"
#include "platform/vstgui/CDrawContext.h"
#include "ui/IDrawContext.h"
#include "ui/VSTFont.h"

#include <vector>

namespace Qx {

class VSTDrawContext : public IDrawContext
{
public:
    // Empty: no kit context.
    VSTDrawContext();
    // Like a VSTDrawContext with a kit context: a surface compatible with it; like one without:
    // empty; like null or another kind of context: create(width, height, c).
    VSTDrawContext(IDrawContext* like, int width, int height, ColourRGB c);
    ~VSTDrawContext() override;

    void create(int width, int height, ColourRGB c) override;
    // A surface with an alpha channel, cleared to transparent, for a layer drawn over others.
    void createTransparent(int width, int height);
    void save(IBitmapPtr& out) override;
    void destroy() override;
    int width() const override;
    int height() const override;
    int getDPI() const override { return 96; }
    void copyTo(IDrawContext*, const Rect&, const Point&) override {}
    void copyFrom(IBitmap* bitmap, const Rect& r, const Point& offset) override;
    void copyFrom(IDrawContext* dst, const Rect& r, const Point& offset) override;
    void copyFrom(IDrawContext* dst, const Rect& dstRect, const Rect& srcRect) override;
    void blendFrom(IDrawContext* dst, int alpha, const Rect& r, const Point& offset) override;
    void setLineWidth(int width) override;
    ColourRGB setLineColour(ColourRGB c) override;
    ColourRGB getFillColour() const override;
    ColourRGB setFillColour(ColourRGB c) override;
    ColourRGB getFontColour() const override;
    ColourRGB setFontColour(ColourRGB c) override;
    void setFont(const ITrueTypeFont* font) override;
    // "Arial" is "ArialMT", "Quorvalen" is "Quorvalen-Regular"; size 0 or below is 10; style AND 7.
    void setFont(const char* name, int size, int style) override;
    const char* getFontName() const override;
    int getFontSize() const override;
    void setFontSize(int size) override;
    int getFontStyle() const override;
    void setFontStyle(int style) override;
    uint8_t* getPixels() override;
    ColourRGB getPixel(int x, int y) override;
    void setPixel(int x, int y, ColourRGB c) override;
    // Writes the block's rows at `at`; whatever falls outside the surface on any side is not
    // written.
    void setPixels(const Pixels& pixels, Point at) override;
    void moveTo(const Point& p) override;
    void lineTo(const Point& p) override;
    void drawArc(const Rect& r, float start, float end) override;
    void drawRect(const Rect& r) override;
    void roundRect(const Rect& r, const Rounded& rounded) override;
    void fillRect(const Rect& r) override;
    void fillRect(const Rect& r, const Gradient& gradient) override;
    void fillRect(const Rect& r, const Rounded& rounded) override;
    void fillRect(const Rect& r, const Gradient& gradient, const Rounded& rounded) override;
    void setPath(const IPath* path, bool flag) override;
    void drawPath() override;
    void fillPath() override;
    void fillPolygon(Point* points, int count) override;
    void fillEllipse(const Rect& r) override;
    void drawString(const char* s, int x, int y, int length) override;
    void drawString(const char* s, int left, int top, int right, int bottom, int length) override;
    void drawString(const char* s, int left, int top, int right, int bottom, int length, bool) override;
    void drawString(const char* s, const Point& p, int length, int flags) override;
    int drawString(const Rich::Character&, const Rect&, int) override { return 0; }
    void drawString(const Rich::Text&, const Rect&, int) override {}
    void drawString(const char* s, const Rect& r, bool opaque, int flags) override;
    using IDrawContext::drawString;
    using IDrawContext::getPixel;
    using IDrawContext::setPixel;
    void measureString(const char* s, Rect& r, int align) override;
    void drawScene(IScene*) override {}
    // Copies the surface onto its own top-left quarter (it keeps its content there).
    void downsample() override;
    // The kit context's cairo context; null without one.
    void* getSystemContext() override;
    VSTGUI::CDrawContext* ptr() override { return kit; }
    bool isVisible(const Rect& r) const override;
    bool covers(const Rect& r) const override;
    // Draws the self-test picture (into a 480 × 320 surface when the context is empty).
    void test() override;

    // A surface drawing into the bitmap's image (flag) or into a copy of it.
    virtual void create(IBitmap* bitmap, bool flag);
    // A surface compatible with the kit context like.
    virtual void create(VSTGUI::CDrawContext* like, int width, int height, ColourRGB c);
    virtual bool isEmpty() const { return kit == nullptr; }
    // Wraps a kit context made elsewhere (one reference taken); copies from it do nothing.
    virtual void attach(VSTGUI::CDrawContext* context);

    void copyFrom(VSTGUI::CDrawContext* dst, const Rect& r, const Point& offset);
    // Drawing reaches only these rectangles from now on (none: all of the surface).
    void clipTo(const std::vector<Rect>& areas);

private:
    void adopt(VSTGUI::CDrawContext* context, bool ownSurface);
    // The cairo context of the kit context, null when nothing can be drawn.
    cairo_t* native() const;
    // Text of length bytes (0: all) in r, with the kit alignment 0 left, 1 centre, 2 right.
    void drawText(const char* s, int length, const Rect& r, int align);
    void fillRounded(const Rect& r, const Rounded& rounded, bool evenOddWithRect);
    // A closed polygon through the points, stroked or filled.
    template <class P> void polygon(const P* points, int count, bool filled);

    PathType<PointF> path;
    VSTGUI::CDrawContext* kit = nullptr;
    bool offscreen = false;
    VSTFont font{"Quorvalen-Regular", 12, 0};
    // The text of the point drawString, per context.
    char textBuffer[1024] = {};
};

// Writes straight into a surface's pixels what a grid draws cell by cell, each write giving the
// pixels fillRect and copyFrom give: opaque fills and whole copies of small surfaces made like
// the target. Where the target is no plain image (another kind of context, a clip, a moved
// origin), or a colour is not opaque, it draws through the context instead. Lives while one
// pass draws; the surface is marked changed when it ends.
class PixelWriter
{
public:
    explicit PixelWriter(IDrawContext* target);
    ~PixelWriter();
    PixelWriter(const PixelWriter&) = delete;
    PixelWriter& operator=(const PixelWriter&) = delete;

    // r filled with c.
    void fill(const Rect& r, ColourRGB c);
    // All of from, its top-left at `at`.
    void copy(IDrawContext* from, Point at);

private:
    // Hands the surface back to cairo before it draws, and takes it again after.
    void throughCairo(bool begin);

    IDrawContext* target;
    cairo_surface_t* surface = nullptr;
    std::uint8_t* data = nullptr;
    int stride = 0, width = 0, height = 0, scale = 1;
    int format = -1;
    bool wrote = false;
};

} // namespace Qx
