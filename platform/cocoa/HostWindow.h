#pragma once
// A host's top-level window around a plug-in's view, on the X display: one per library that
// carries the window system. The view fills the window's content and follows its size; after
// every run-loop turn the window repaints through the painter what the views marked for drawing
// (View::setNeedsDisplayInRect), and nothing when they marked nothing. The host drives it one
// turn at a time, so it can do its own work between turns. Main thread, except wakeViewWindow.
#include "platform/cocoa/X11Window.h"

#include <cstdint>
#include <string>

namespace Platform::Cocoa {

enum ViewWindowState : int
{
    kViewWindowOpen = 0,
    kViewWindowClosed = 1,
    kViewWindowFailed = 2,
    kViewWindowWoken = 3,
};

// Opens the window titled title at the view's size on the display (null: DISPLAY); false with
// the reason (see DesktopWindow::open). A window open before is closed first.
bool openViewWindow(View* view, const char* display, const std::string& title, DesktopWindow::Painter painter,
                    std::string& error);
// One turn of the main run loop, waiting at most timeoutMs (-1: until something happens).
// Returns the window's state; kViewWindowWoken when wakeViewWindow ended the wait.
int runViewWindow(int timeoutMs, std::string& error);
// Ends a runViewWindow wait. Any thread; safe in a signal handler.
void wakeViewWindow();
// Takes the window down, and the companions with it; the view leaves it and stays its owner's.
void closeViewWindow();
// Shows another window of the plug-in beside the hosted one, on its display: drawn through the
// painter after every turn, given its own input, until closeCompanionWindow, its close box or
// the hosted window's end. False with the reason when no hosted window is open; a window shown
// already stays as it is.
bool openCompanionWindow(Window& window, DesktopWindow::Painter painter, std::string& error);
// Takes a companion window off the display; nothing for a window not shown.
void closeCompanionWindow(Window& window);
// Shows again what another window uncovered while a modal one holds the input.
void showViewWindowExposed();
// Repaints the whole view now: into the back buffer only, or through to the window, waiting
// until the server has it (benchmarks).
void redrawViewWindow(bool toServer);
// The X window's id; 0 without one.
uint32_t viewWindowId();
// What the window's last repaint drew anew and copied to the server, in pixels; 0 without one.
void viewWindowPixels(long* drawn, long* copied);

} // namespace Platform::Cocoa
