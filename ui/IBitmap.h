#pragma once
// A bitmap that draws itself into a drawing context.
#include "base/Types.h"

namespace Qx {

class IDrawContext;

class IBitmap
{
public:
    virtual ~IBitmap() = default;

    // Draws the part of the bitmap that starts at source and has destination's size into
    // destination, with the given opacity (255 opaque).
    virtual void draw(IDrawContext* context, const Rect& destination, const Point& source, int alpha) = 0;
};

} // namespace Qx
