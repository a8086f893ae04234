#include "ui/IBitmap.h"

#include "platform/graphics/Surface.h"

#include <cstddef>
#include <new>

namespace Qx {

Pixels::Pixels(int w, int h)
{
    // Blocks larger than any surface are not made.
    if (!Platform::Graphics::storeSizeAllowed(w, h)) return;
    data = new (std::nothrow) uint8_t[std::size_t(w) * std::size_t(h) * 4]();
    if (!data) return;
    width = w;
    height = h;
}

Pixels::~Pixels()
{
    delete[] data;
}

} // namespace Qx
