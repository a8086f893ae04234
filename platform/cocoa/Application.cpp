/*
 * Provides the single screen and application objects, each built on first use.
 */
#include "platform/cocoa/Application.h"

namespace Platform::Cocoa {

Screen& Screen::main()
{
    static Screen screen;
    return screen;
}

Application& Application::shared()
{
    static Application application;
    return application;
}

} // namespace Platform::Cocoa
