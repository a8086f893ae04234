/*
 * Builds the drawing interface's convenience calls on the operations a backend supplies, and adds
 * two text layouts: marked-up text that moves a pen, and rows of rich runs. Both measure with the
 * font currently set, so each piece needs its font chosen before it is measured or drawn. The
 * helpers restore neither font nor colours, and the pen is shared by all formatString calls on a
 * context.
 */
#include "ui/IDrawContext.h"

#include "ui/IBitmap.h"
#include "ui/Rich.h"

#include <cassert>
#include <string>

namespace Qx {

void IDrawContext::checkThread() const
{
    assert(std::this_thread::get_id() == owner && "drawing context used off its own thread");
}

// The fill colour stays c afterwards.
void IDrawContext::clear(ColourRGB c)
{
    setFillColour(c);
    fillRect(Rect{0, 0, width(), height()});
}

ColourRGB IDrawContext::setTextColour(ColourRGB text, ColourRGB background)
{
    setFontColour(text);
    return setFillColour(background);
}

void IDrawContext::resetFont()
{
    setFont(static_cast<const ITrueTypeFont*>(nullptr));
}

ColourRGB IDrawContext::getPixel(const Point& p)
{
    return getPixel(p.x, p.y);
}

void IDrawContext::setPixel(const Point& p, ColourRGB c)
{
    setPixel(p.x, p.y, c);
}

// The bytes go in as one little-endian word: 1, 2, 3, 4 becomes 0x04030201.
void IDrawContext::setPixel(int x, int y, const Pixel& pixel)
{
    setPixel(x, y, pixel.value());
}

IDrawContext::Fitted IDrawContext::setFittedFont(const char* name, int size, int style, const char* text,
                                                 int width, int least)
{
    Rect extent{0, 0, 0, 0};
    for (;; --size) {
        setFont(name, size, style);
        measureString(text, extent, 0);
        // Tested after measuring, so one size is tried even when size starts at or below least.
        // From 12 down to 10, with 10 still too wide, it stops at 10 and fits is false.
        if (extent.width() <= width || size <= least) break;
    }
    return Fitted{size, extent.width() <= width, extent.width()};
}

void IDrawContext::drawString(const char* s, int left, int top, int right, int bottom, bool opaque, int flags)
{
    drawString(s, Rect{left, top, right, bottom}, opaque, flags);
}

Point& IDrawContext::formatString(const char* s, int x, int y)
{
    checkThread();
    formatPen = Point{x, y};
    if (!s) return formatPen;
    std::string piece;
    const auto flush = [&] {
        if (!piece.empty()) {
            drawString(piece.c_str(), formatPen.x, formatPen.y, int(piece.size()));
            Rect extent{0, 0, 0, 0};
            measureString(piece.c_str(), extent, 0);
            formatPen.x += extent.width();
            piece.clear();
        }
        // Italics (bit 2) end here even when the piece was empty, and only after measuring, since
        // the pen must advance by the width of the style drawn.
        setFontStyle(getFontStyle() & ~2);
    };
    char previous = 0;
    for (const char* p = s;; ++p) {
        const char c = *p;
        if (c == '<') {
            // The first '<' has already drawn the text before it, so only the pair itself is added
            // here.
            if (previous == '<') {
                piece += "<<";
                flush();
            } else {
                flush();
            }
        } else if (c == '>') {
            // Set before the flush, because the piece collected since '<' is only drawn now.
            setFontStyle(getFontStyle() | 2);
            flush();
        } else if (c == '\n') {
            flush();
            formatPen.x = x;
            formatPen.y += getFontSize();
        } else if (c == 0) {
            flush();
            return formatPen;
        } else {
            piece += c;
        }
        previous = c;
    }
}

int IDrawContext::runWidth(const Rich::String& run)
{
    // Runs that drawString has placed keep their drawn width here and are not measured again.
    if (run.rect.width() != 0) return run.rect.width();
    setFont(run.font.name, run.font.size, run.font.style);
    Rect extent{0, 0, 0, 0};
    measureString(run.text.c_str(), extent, 0);
    return extent.width();
}

int IDrawContext::runsWidth(const Rich::Strings& runs)
{
    int total = 0;
    for (int k = 0; k < runs.size(); ++k)
        total += runWidth(runs[k]);
    return total;
}

void IDrawContext::drawString(Rich::Strings& runs, const Rect& r, int flags)
{
    int totalWidth = 0, height = 0;
    for (Rich::String& run : runs) {
        setFont(run.font.name, run.font.size, run.font.style);
        // Taken before measureString overwrites the rect; a preset width replaces the measured
        // one, while the height is always the measured one.
        const int preset = run.rect.right - run.rect.left;
        measureString(run.text.c_str(), run.rect, 0);
        if (preset != 0) run.rect.right = run.rect.left + preset;
        totalWidth += run.rect.width();
        if (run.rect.height() > height) height = run.rect.height();
    }
    int x = r.left;
    if (flags & 1)
        x = ((r.left + r.right + 1) >> 1) - (totalWidth >> 1);
    else if (flags & 2)
        x = r.right - totalWidth;
    int bottom = r.top + height;
    // For r from 10 to 30 and a height of 15 this gives 20 + 8 = 28, so the row spans 13 to 28.
    if (flags & 8) bottom = ((r.top + r.bottom + 1) >> 1) + (height - (height >> 1));
    for (Rich::String& run : runs) {
        setFont(run.font.name, run.font.size, run.font.style);
        setFontColour(run.colour);
        const int w = run.rect.width(), h = run.rect.height();
        // Runs share one bottom edge, so smaller ones sit lower; the offset moves this run only,
        // as x advances by the width alone.
        run.rect =
            Rect{x + run.offset.x, bottom - h + run.offset.y, x + run.offset.x + w, bottom + run.offset.y};
        drawString(run.text.c_str(), run.rect, false, 0);
        x += w;
    }
}

} // namespace Qx
