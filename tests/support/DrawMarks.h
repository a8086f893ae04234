#pragma once
// What a window would draw anew: the marks the window system keeps for the top view above a
// view, taken so that the next look sees only what came after.
#include "platform/cocoa/View.h"

#include <vector>

namespace QxTest {

// True when something asked the window above v to draw anew since the last look.
inline bool takeDrawMarks(Platform::Cocoa::View* v)
{
    std::vector<Platform::Cocoa::NSRect> marks;
    return v && v->takeNeedsDisplay(marks);
}

} // namespace QxTest
