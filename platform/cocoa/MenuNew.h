#pragma once
// A menu whose pop-up is confined to a strip 100 points wide: it takes the delegate's
// confinement rectangle for the screen and narrows it. Nothing in the system makes one.
#include "platform/cocoa/Menu.h"
#include "platform/cocoa/View.h"

namespace Platform::Cocoa {

class Screen;
class NSMenuNew;

class MenuDelegate
{
public:
    virtual ~MenuDelegate() = default;
    virtual NSRect confinementRectForMenu(const NSMenuNew& menu, const Screen* screen) = 0;
};

class NSMenuNew : public Menu
{
public:
    // The delegate's rectangle for screen (a zero one without a delegate) with width 100.
    NSRect confinementRectForMenu(const Screen* screen) const;

    MenuDelegate* delegate = nullptr;
};

} // namespace Platform::Cocoa
