// The window system's choice, apart from the X11 window itself: a host asks it without
// loading the window libraries.
#include "platform/cocoa/X11Window.h"

#include <cstdlib>
#include <cstring>

namespace Platform::Cocoa {

DisplayKind chosenDisplay()
{
    const char* choice = std::getenv("QX_DISPLAY");
    if (choice && std::strcmp(choice, "offscreen") == 0) return DisplayKind::Offscreen;
    if (choice && std::strcmp(choice, "x11") == 0) return DisplayKind::X11;
    const char* display = std::getenv("DISPLAY");
    return display && *display ? DisplayKind::X11 : DisplayKind::Offscreen;
}

} // namespace Platform::Cocoa
