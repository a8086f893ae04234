#pragma once
// Pop-up menus on the X display: a window of its own at the pointer listing one level of the
// menu at a time. A click or Return chooses an item or opens its submenu, Left or Backspace goes
// back a level, the arrows and the wheel move through long menus, Escape or the close box closes
// it without a choice. Main thread.
#include "platform/cocoa/Menu.h"

#include <cstdint>
#include <string>

namespace Platform::Cocoa {

// The chosen item's path, or empty for no choice and for a window that could not open (then
// with the reason). An anchored menu opens at its anchor in the window given (an X window id)
// and inside that window where it fits; any other at the pointer. Either way it lies wholly on
// the screen.
MenuPath runMenuWindow(const Menu& menu, const char* display, std::string& error, uint32_t window = 0);

} // namespace Platform::Cocoa
