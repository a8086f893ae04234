#pragma once
// The drawing interface every widget, panel and overlay draws through.
#include "base/Types.h"

namespace Qx {

class IDrawContext
{
public:
    virtual ~IDrawContext() = default;

    // Sets the colour of the fill operations; returns the previous one.
    virtual ColourRGB setFillColour(ColourRGB colour) = 0;
    // Fills left..right, top..bottom with the fill colour.
    virtual void fillRect(const Rect& rect) = 0;
};

} // namespace Qx
