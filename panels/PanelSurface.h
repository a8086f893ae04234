#pragma once
// What the stand-alone pages share for drawing: their bundle images and the off-screen surface
// each page paints into, kept until the page's size changes.
#include "ui/IDrawContext.h"
#include "ui/VSTBitmap.h"

namespace Qx {

class PelornSlider;

// A bundle image by file name; an empty bitmap when the resource is missing.
BitmapPtrType<VSTBitmap> panelImage(const char* name);

// The surface of width × height (transparent, font "Quorvalen-Regular" 12), made anew only when
// there is none or its size differs; true when it was made.
bool panelSurface(IDrawContextPtr& surface, int width, int height);

// A page's slider of 0 to 64 in two digits (Shift steps 4) with "--" for none, not modal and
// without border: its background is built in the light blue, then it takes the colour.
PelornSlider* pageSlider(const Rect& r, int32_t defaultValue, int32_t value, ColourRGB colour);

} // namespace Qx
