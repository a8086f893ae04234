/*
 * Keeps a view's rectangle and dirty mark and turns parent-relative positions into frame
 * positions.
 */
#include "ui/View.h"

#include "ui/Control.h"

namespace Qx {

void View::setDirty(bool b)
{
    dirty = b;
    if (b) FrameState::noteDirty(this);
}

bool View::setSize(Rect r)
{
    if (r == rectangle) return false;
    const bool resized = r.width() != rectangle.width() || r.height() != rectangle.height();
    rectangle = r;
    // A pure move is stored but returns false.
    return resized;
}

void View::toPosition(Point& p) const
{
    if (parent) parent->toPosition(p);
    p.x += rectangle.left;
    p.y += rectangle.top;
}

void View::getPosition(Rect& r) const
{
    Point origin;
    // A parent at 10, 20 and a view at 5, 5 give 15, 25.
    toPosition(origin);
    r = {origin.x, origin.y, origin.x + rectangle.width(), origin.y + rectangle.height()};
}

} // namespace Qx
