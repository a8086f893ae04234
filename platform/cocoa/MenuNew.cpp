#include "platform/cocoa/MenuNew.h"

namespace Platform::Cocoa {

NSRect NSMenuNew::confinementRectForMenu(const Screen* screen) const
{
    // Without a delegate the rectangle is zero before it is narrowed.
    NSRect r = delegate ? delegate->confinementRectForMenu(*this, screen) : NSRect{};
    r.width = 100;
    return r;
}

} // namespace Platform::Cocoa
