/*
 * Holds one reference-counted kit bitmap and presents it as a drawable image. Creating a blank
 * image and loading a PNG resource both release the old bitmap first, so at most one is held at a
 * time. Drawing reaches the kit only when the target is a VSTDrawContext with a kit context and an
 * image is present. Without an image the size reads as 0.
 */
#include "ui/VSTBitmap.h"

#include "base/System.h"
#include "ui/WidgetServices.h"
#include "platform/vstgui/CBitmap.h"
#include "ui/VSTDrawContext.h"

#include <string>

namespace Qx {
namespace {
VSTGUI::CDrawContext* kitOf(IDrawContext* ctx)
{
    auto* context = dynamic_cast<VSTDrawContext*>(ctx);
    return context ? context->ptr() : nullptr;
}

VSTGUI::CRect kitRect(const Rect& r)
{
    return VSTGUI::CRect(r.left, r.top, r.right, r.bottom);
}
} // namespace

VSTBitmap::~VSTBitmap()
{
    destroy();
}

void VSTBitmap::create(int w, int h)
{
    destroy();
    bitmap = new VSTGUI::CBitmap(w, h);
}

void VSTBitmap::destroy()
{
    if (bitmap) bitmap->forget();
    bitmap = nullptr;
}

bool VSTBitmap::load(const char* name)
{
    // The old image goes before anything can fail, so a failed load leaves the object empty
    // instead of showing the previous picture.
    destroy();
    char path[System::kPathSize];
    if (!name || !System::GetResourcePath(path, name, nullptr)) return false;
    auto* image = new VSTGUI::CBitmap();
    std::string error;
    if (!image->load(path, error)) {
        // The failed image was never stored in the member, so its reference has to be given up
        // here.
        image->forget();
        // The report names the resource, not the folder it was found in.
        const std::string reason =
            error.substr(std::string("cannot read PNG ").size() + std::string(path).size());
        widgetNotify("cannot read PNG " + std::string(name) + reason, Listener::Message);
        return false;
    }
    bitmap = image;
    return true;
}

void VSTBitmap::setTransparency(ColourRGB c)
{
    if (bitmap) bitmap->setTransparentColor(VSTGUI::CColor{c.red(), c.green(), c.blue(), 255});
}

void VSTBitmap::draw(IDrawContext* ctx, const Rect& destination, const Point& source)
{
    draw(ctx, destination, source, 255);
}

void VSTBitmap::draw(IDrawContext* ctx, const Rect& destination, const Point& source, int alpha)
{
    VSTGUI::CDrawContext* kit = kitOf(ctx);
    if (!kit || !bitmap) return;
    // Out-of-range values are clamped before scaling to 0..1: 300 becomes 255 and draws at 1.0,
    // 128 draws at about 0.5.
    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    bitmap->draw(kit, kitRect(destination), VSTGUI::CPoint(source.x, source.y), float(alpha) / 255.f);
}

void VSTBitmap::draw(IDrawContext* ctx, const Rect& destination, const Rect& source)
{
    VSTGUI::CDrawContext* kit = kitOf(ctx);
    if (kit && bitmap) bitmap->drawStretched(kit, kitRect(destination), kitRect(source));
}

void VSTBitmap::draw(IDrawContext* ctx, const Rect& destination, const Rect& source, int)
{
    draw(ctx, destination, source);
}

int VSTBitmap::width() const
{
    return bitmap ? int(bitmap->getWidth()) : 0;
}

int VSTBitmap::height() const
{
    return bitmap ? int(bitmap->getHeight()) : 0;
}

} // namespace Qx
