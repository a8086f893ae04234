#pragma once
// The drawing interface every widget, panel and overlay draws through: surfaces, copies between
// them, colours, fonts and text, pixels, lines, rectangles (plain, gradient, rounded), paths,
// polygons and ellipses. Whole-pixel coordinates, origin top left; a filled rectangle covers
// left <= x < right, top <= y < bottom; outlines pass through pixel centres. Main thread only.
#include "base/IPath.h"
#include "base/SharedPtr.h"
#include "base/Types.h"

#include <cstdint>
#include <thread>

namespace VSTGUI {
class CDrawContext;
}

namespace Qx {

class IBitmap;
class IBitmapPtr;
class ITrueTypeFont;
class Pixels;
struct Pixel;
namespace Rich {
struct Character;
struct String;
class Text;
class Strings;
} // namespace Rich

// A scene of the formula graphics; the drawing backend accepts it and draws nothing.
class IScene
{
public:
    virtual ~IScene() = default;
};

class IDrawContext
{
public:
    IDrawContext() = default;
    IDrawContext(const IDrawContext&) = delete;
    IDrawContext& operator=(const IDrawContext&) = delete;
    virtual ~IDrawContext() = default;

    // An owned off-screen surface of width × height filled with c.
    virtual void create(int width, int height, ColourRGB c) = 0;
    // Snapshots the whole surface into a new bitmap held by out.
    virtual void save(IBitmapPtr& out) = 0;
    virtual void destroy() = 0;
    // setFillColour(c), then fills the whole surface.
    virtual void clear(ColourRGB c);
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int getDPI() const = 0;
    virtual void copyTo(IDrawContext* dst, const Rect& r, const Point& offset) = 0;
    // Copies go from this surface into the destination: the source pixel at offset lands on
    // r's top-left corner and only r changes.
    virtual void copyFrom(IBitmap* bitmap, const Rect& r, const Point& offset) = 0;
    virtual void copyFrom(IDrawContext* dst, const Rect& r, const Point& offset) = 0;
    virtual void copyFrom(IDrawContext* dst, const Rect& dstRect, const Rect& srcRect) = 0;
    virtual void blendFrom(IDrawContext* dst, int alpha, const Rect& r, const Point& offset) = 0;
    virtual void setLineWidth(int width) = 0;
    // The colour setters return the previous colour.
    virtual ColourRGB setLineColour(ColourRGB c) = 0;
    virtual ColourRGB getFillColour() const = 0;
    virtual ColourRGB setFillColour(ColourRGB c) = 0;
    virtual ColourRGB getFontColour() const = 0;
    virtual ColourRGB setFontColour(ColourRGB c) = 0;
    // setFontColour(text), then setFillColour(background); returns the previous fill colour.
    virtual ColourRGB setTextColour(ColourRGB text, ColourRGB background);
    virtual void setFont(const ITrueTypeFont* font) = 0;
    virtual void setFont(const char* name, int size, int style) = 0;
    virtual const char* getFontName() const = 0;
    virtual int getFontSize() const = 0;
    virtual void setFontSize(int size) = 0;
    virtual int getFontStyle() const = 0;
    virtual void setFontStyle(int style) = 0;
    // setFont with no font object: leaves the font unchanged.
    virtual void resetFont();
    // The pixel memory; null when there is none.
    virtual uint8_t* getPixels() = 0;
    // The little-endian pixel word (blue in bits 0..7, green 8..15, red 16..23), unchanged;
    // 0 outside the surface or without pixel memory.
    virtual ColourRGB getPixel(int x, int y) = 0;
    virtual ColourRGB getPixel(const Point& p);
    virtual void setPixel(int x, int y, ColourRGB c) = 0;
    virtual void setPixel(const Point& p, ColourRGB c);
    virtual void setPixel(int x, int y, const Pixel& pixel);
    virtual void setPixels(const Pixels& pixels, Point at) = 0;
    virtual void moveTo(const Point& p) = 0;
    virtual void lineTo(const Point& p) = 0;
    // Degrees from the top, counterclockwise, from start towards growing angles up to end.
    virtual void drawArc(const Rect& r, float start, float end) = 0;
    virtual void drawRect(const Rect& r) = 0;
    // Paints the corners of r outside the rounded outline in the Rounded colour.
    virtual void roundRect(const Rect& r, const Rounded& rounded) = 0;
    virtual void fillRect(const Rect& r) = 0;
    virtual void fillRect(const Rect& r, const Gradient& gradient) = 0;
    virtual void fillRect(const Rect& r, const Rounded& rounded) = 0;
    virtual void fillRect(const Rect& r, const Gradient& gradient, const Rounded& rounded) = 0;
    virtual void setPath(const IPath* path, bool flag) = 0;
    virtual void drawPath() = 0;
    virtual void fillPath() = 0;
    virtual void fillPolygon(Point* points, int count) = 0;
    virtual void fillEllipse(const Rect& r) = 0;
    // Texts are UTF-8; length is a byte count, 0 for all of it. The baseline lies 0.875 × size
    // below the top of the line; texts in a rectangle are clipped to it.
    virtual void drawString(const char* s, int x, int y, int length) = 0;
    virtual void drawString(const char* s, int left, int top, int right, int bottom, int length) = 0;
    virtual void drawString(const char* s, int left, int top, int right, int bottom, int length, bool) = 0;
    // Flags: 1 centre on p.x, 2 right end at p.x, 16 fill the text's rectangle first.
    virtual void drawString(const char* s, const Point& p, int length, int flags) = 0;
    virtual int drawString(const Rich::Character& c, const Rect& r, int flags) = 0;
    virtual void drawString(const Rich::Text& text, const Rect& r, int flags) = 0;
    // Flags: 1 centre, 2 right, 4 multi-line, 8 vertical centring.
    virtual void drawString(const char* s, const Rect& r, bool opaque, int flags) = 0;
    virtual void drawString(const char* s, int left, int top, int right, int bottom, bool opaque, int flags);
    // Sets r to the extent of the text: align 0 from r.left, 1 centred, 2 ending at r.right.
    virtual void measureString(const char* s, Rect& r, int align) = 0;
    // Sets the font at the largest size from `size` down to `least` at which the text is at most
    // `width` wide, at `least` where none is; returns that size, and whether the text fits there.
    struct Fitted
    {
        int size;
        bool fits;
        int width;
    };
    Fitted setFittedFont(const char* name, int size, int style, const char* text, int width, int least);
    // Draws the text with "<...>" in italics ("<<" draws both characters) and returns the pen
    // after it; the point stays valid until the next call on this context.
    virtual Point& formatString(const char* s, int x, int y);
    // Whether anything drawn inside r can show; false only where the context is clipped to a
    // region (a window drawing what was invalidated) that r misses.
    virtual bool isVisible(const Rect&) const { return true; }
    // Whether the region the context is drawing (a window drawing what was invalidated) takes in
    // all of r that lies on it; true for a context without such a region.
    virtual bool covers(const Rect&) const { return true; }
    virtual void drawScene(IScene* scene) = 0;
    virtual void downsample() = 0;
    virtual void* getSystemContext() = 0;
    virtual VSTGUI::CDrawContext* ptr() = 0;
    virtual void test() = 0;

    // Lays the runs out side by side in r and draws them; each run's rect is rewritten to where
    // it was drawn. Flags: 1 centre, 2 right, 8 vertical centring.
    void drawString(Rich::Strings& runs, const Rect& r, int flags);
    // The width that drawString gives the run (its preset width, else its text's in its font),
    // and the runs side by side.
    int runWidth(const Rich::String& run);
    int runsWidth(const Rich::Strings& runs);

protected:
    // Text operations keep their working storage per context; debug builds check that only
    // the thread that made the context uses them.
    void checkThread() const;

    Point formatPen;

private:
    std::thread::id owner = std::this_thread::get_id();
};

// Owns one drawing context and deletes it when replaced or destroyed.
class IDrawContextPtr : public Pointer<IDrawContext>
{
public:
    using Pointer<IDrawContext>::Pointer;
    IDrawContextPtr& operator=(IDrawContext* context)
    {
        reset(context);
        return *this;
    }
};

} // namespace Qx
