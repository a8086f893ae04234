/*
 * Supplies what the pages draw with: images, the off-screen surface and ready-made sliders. A
 * surface is replaced only when its size no longer fits; images and sliders are new on each call.
 */
#include "panels/PanelSurface.h"

#include "ui/Slider.h"
#include "ui/VSTDrawContext.h"

namespace Qx {

BitmapPtrType<VSTBitmap> panelImage(const char* name)
{
    auto* bitmap = new VSTBitmap;
    bitmap->load(name);
    return BitmapPtrType<VSTBitmap>(bitmap);
}

bool panelSurface(IDrawContextPtr& surface, int width, int height)
{
    if (surface.get() && surface->width() == width && surface->height() == height) return false;
    auto* made = new VSTDrawContext();
    made->createTransparent(width, height);
    made->setFont("Quorvalen-Regular", 12, 0);
    surface = made;
    return true;
}

PelornSlider* pageSlider(const Rect& r, int32_t defaultValue, int32_t value, ColourRGB colour)
{
    auto* s = new PelornSlider(r, 0, 64, defaultValue, value, 2, 4, COLOUR_LIGHTERBLUE);
    s->setText("--");
    s->setModal(false);
    s->showBorder(false);
    // Must come before setColour, so that the background is built in the constructor's light blue.
    s->buildBackground();
    s->setColour(colour);
    return s;
}

} // namespace Qx
