#pragma once
// The application object and the screens of the offscreen window system: the presentation
// options (how Dock and menu bar behave), activation, and the main screen, whose size and
// backing scale a test sets. Main thread only.
#include "platform/cocoa/View.h"

#include <cstdint>

namespace Platform::Cocoa {

enum : uint32_t
{
    kPresentationDefault = 0,
    kPresentationAutoHideDock = 1,
    kPresentationAutoHideMenuBar = 4,
    kPresentationFullScreen = 1024,
};

class Screen
{
public:
    // The screen with the menu bar: 1920 × 1080 at scale 1 until a test says otherwise.
    static Screen& main();

    NSRect frame() const { return area; }
    void setFrame(const NSRect& r) { area = r; }
    double backingScaleFactor() const { return scale; }
    void setBackingScaleFactor(double s) { scale = s; }

private:
    NSRect area{0, 0, 1920, 1080};
    double scale = 1;
};

class Application
{
public:
    static Application& shared();

    uint32_t presentationOptions() const { return options; }
    void setPresentationOptions(uint32_t o) { options = o; }
    // Brings the application to the front: it is the active one from then on.
    void activateIgnoringOtherApps(bool) { active = true; }
    bool isActive() const { return active; }

    // Back to the state at start (tests).
    void reset()
    {
        options = kPresentationDefault;
        active = false;
    }

private:
    uint32_t options = kPresentationDefault;
    bool active = false;
};

} // namespace Platform::Cocoa
