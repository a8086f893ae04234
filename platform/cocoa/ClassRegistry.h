#pragma once
// The process's class registry: a library registers its platform classes by name when it is
// loaded and removes them when it is unloaded; a host finds a class by the name a component
// gives it. Host and libraries must see one table, so this part lives in the shared registry
// library. The latest registration of a name wins. Thread-safe.
#include <cstdint>

struct AudioComponentPlugInInterface;

namespace Platform::Cocoa {

class View;

// A view-factory class (the plug-in view protocol). The view lives in the world of the library
// that registered the class (its run loop, its events, its drawing), so the class also carries
// the calls through which a host drives that world.
struct ViewFactoryClass
{
    unsigned (*interfaceVersion)();
    const char* (*description)();
    // A new view bound to the open unit; null when none can be made. The size is a hint.
    View* (*uiViewForAudioUnit)(AudioComponentPlugInInterface* unit, double width, double height);
    // Releases a view the factory made.
    void (*release)(View* view);
    // The library's run loop: the test clock on or off, time moved forward firing due timers
    // (how many fired), the main queue drained (how many blocks ran).
    void (*useTestClock)(bool on);
    int (*advance)(uint64_t ms);
    int (*drain)();
    // Posts a key event to the view (delivered by the next drain).
    void (*postKey)(View* view, bool down, const char* characters, uint16_t keyCode, uint32_t modifiers);
    // Writes a PNG of the view as it shows now; false when it cannot.
    bool (*snapshot)(View* view, const char* path);
    // A top-level window of an X display (null: DISPLAY) titled title, showing the view at its
    // size; false with the reason in error (at most errorSize bytes, terminated).
    bool (*openWindow)(View* view, const char* display, const char* title, char* error, unsigned errorSize);
    // One turn of the library's run loop over the display, waiting at most timeoutMs (-1: until
    // something happens); the window's state after it (HostWindow.h), with the reason of a
    // failure in error.
    int (*runWindow)(int timeoutMs, char* error, unsigned errorSize);
    // Ends a runWindow wait from any thread; safe in a signal handler.
    void (*wakeWindow)();
    // Takes the window down; the view stays for release.
    void (*closeWindow)();
    // The X window's id; 0 without a window.
    uint32_t (*windowId)();
    // Repaints the whole window now: the back buffer only, or through to the server.
    void (*redrawWindow)(bool toServer);
    // Shows a help page in the view's help pop-up as the editor's help command does; false when
    // the view has no editor yet.
    bool (*showHelp)(View* view, const char* page);
    // What the window's last repaint drew anew and copied to the server, in pixels.
    void (*windowPixels)(long* drawn, long* copied);
};

} // namespace Platform::Cocoa

extern "C" {
// False for a null or empty name or a null class.
bool QxClassRegister(const char* name, const void* cls);
// Removes that registration of the name; nothing when it is not registered.
void QxClassUnregister(const char* name, const void* cls);
// The class registered last under the name; null when none is.
const void* QxClassNamed(const char* name);
}
