#include "panels/PanelSurface.h"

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

} // namespace Qx
