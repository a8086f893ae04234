/*
 * Lets the formula graphics draw into any IDrawContext. Once registerGraphicsCanvas has set the
 * hook, a call through it wraps the given context in a ContextCanvas and runs the paint function
 * on that. Colours, fonts and line widths set while painting therefore stay set in the context
 * afterwards.
 */
#include "ui/GraphicsCanvas.h"

#include "formula/Graphics.h"
#include "ui/IDrawContext.h"

namespace Qx {

namespace {

class ContextCanvas : public Graphics::Canvas
{
public:
    explicit ContextCanvas(IDrawContext& c) : c(c) {}
    void setFont(const char* name, int size, int style) override { c.setFont(name, size, style); }
    void resetFont() override { c.resetFont(); }
    void setLineWidth(int width) override { c.setLineWidth(width); }
    // The context returns the previous colour; the canvas interface has no use for it, so it is
    // dropped.
    void setLineColour(ColourRGB colour) override { c.setLineColour(colour); }
    void setFontColour(ColourRGB colour) override { c.setFontColour(colour); }
    ColourRGB getFontColour() const override { return c.getFontColour(); }
    void setFillColour(ColourRGB colour) override { c.setFillColour(colour); }
    void moveTo(const Point& p) override { c.moveTo(p); }
    void lineTo(const Point& p) override { c.lineTo(p); }
    void drawRect(const Rect& r) override { c.drawRect(r); }
    void fillRect(const Rect& r) override { c.fillRect(r); }
    void drawString(const char* text, const Rect& r, bool opaque, int flags) override
    {
        c.drawString(text, r, opaque, flags);
    }
    void drawString(const Rich::Text& text, const Rect& r, int flags) override
    {
        c.drawString(text, r, flags);
    }

private:
    IDrawContext& c;
};

// The canvas lives on the stack and refers to context, so paint must not keep it beyond the call;
// user is passed through untouched.
void paintOn(IDrawContext& context, Graphics::Paint paint, void* user)
{
    ContextCanvas canvas(context);
    paint(canvas, user);
}

} // namespace

void registerGraphicsCanvas()
{
    Graphics::setCanvasHook(&paintOn);
}

} // namespace Qx
