#pragma once
// Real windows on an X display (xcb, cairo-xcb, xkbcommon-x11) for a person at a desktop; tests
// keep the offscreen window system. A DesktopWindow shows one top-level Window of the window
// system as an X window: its title (_NET_WM_NAME, UTF-8), size, position, resizability, close
// box (WM_DELETE_WINDOW through performClose) and full screen (_NET_WM_STATE_FULLSCREEN). Its
// contents are drawn by a painter into a kept picture (the back buffer, a BackingStore), only
// where the window's views marked themselves for drawing; what differs from the picture last
// shown, and what the server exposes, is copied to the window. X input becomes
// the window system's events, sent through the same dispatch as posted ones. The general
// pasteboard's text is the X CLIPBOARD selection both ways, the cursor follows the input
// state's cursor. The connection is watched by the main run loop. Main thread only.
#include "platform/cocoa/View.h"

#include <functional>
#include <memory>
#include <string>

typedef struct _cairo cairo_t;

namespace Platform::Cocoa {

class Window;

enum class DisplayKind
{
    Offscreen,
    X11,
};

// The window system to use: QX_DISPLAY=offscreen or x11 when set, else X11 when a display is
// named in DISPLAY.
DisplayKind chosenDisplay();

class DesktopWindow
{
public:
    // Draws the window's contents; the context is clipped to the rectangle that needs it.
    using Painter = std::function<void(cairo_t*, const NSRect&)>;

    enum class State
    {
        Open,
        Closed, // through its close box or close()
        Failed, // the connection was lost or the server refused the window
    };

    // Connects to the display (null or empty: DISPLAY) and maps the window with the content
    // rectangle and style of `window`. Null with a sentence in error: "cannot open the display
    // (DISPLAY is not set)" or naming the display that did not open.
    static std::unique_ptr<DesktopWindow> open(Window& window, const std::string& title, Painter painter,
                                               const char* display, std::string& error);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Asks for a repaint of the whole window at the next display.
    void setNeedsDisplay();
    // Repaints what the views marked (or the whole window when asked) and copies to the window
    // what changed since it was last shown (and what the server exposed).
    void display();
    // How many pixels the last display copied to the window, and how many it drew anew.
    long lastCopiedPixels() const;
    long lastDrawnPixels() const;
    // Repaints the whole back buffer now, without copying it to the window.
    void paint();
    // Waits until the server has handled everything sent so far.
    void sync();
    // Reads and dispatches everything the server sent; the state after it.
    State pump();
    // While a modal window holds the input: shows again what the server exposed, from the
    // picture kept, and keeps every other event for the next pump.
    void showExposed();
    State state() const;
    // Why it failed.
    const std::string& error() const;
    // The X window's id (tests find it by this).
    uint32_t windowId() const;
    // Takes the X window down; the Window of the window system is closed as well.
    void close();
    // Takes the X window down and leaves the Window of the window system as it is, to be shown
    // again later.
    void dismiss();

private:
    void repaint();
    struct Impl;
    explicit DesktopWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

} // namespace Platform::Cocoa
