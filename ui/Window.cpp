/*
 * Runs separate top-level windows, each with a frame that follows the size of the content area.
 * Window makes the platform window first, then the frame in its content view, and attaches the
 * two; destruction detaches and deletes the frame before closing the window. The close box only
 * hides both, so the same window can be shown again.
 */
#include "ui/Window.h"

#include "platform/cocoa/Application.h"
#include "platform/cocoa/HostWindow.h"
#include "platform/vstgui/CDrawContext.h"
#include "ui/VSTFrame.h"

#include <algorithm>

using namespace Platform::Cocoa;

void CocoaWindow::attachFrame(Qx::IFrame* f)
{
    frame = f;
    // The observer is added once, or each further attach would resize the frame once more per
    // notification. It reads the current frame, so attaching null is enough to stop the resizing.
    if (!observing) {
        observing = true;
        addObserver([this](WindowNotification n) {
            if (n == WindowNotification::DidResize || n == WindowNotification::DidEnterFullScreen ||
                n == WindowNotification::DidExitFullScreen)
                windowDidResize();
        });
    }
    windowDidResize();
}

void CocoaWindow::windowDidResize()
{
    if (!frame) return;
    const NSRect r = contentLayoutRect();
    frame->setSize(Qx::Rect{0, 0, int(r.width), int(r.height)});
}

bool CocoaWindow::windowShouldClose()
{
    orderOut();
    if (frame) frame->setVisible(false);
    // False refuses the close, so the window and its frame live on for the next show.
    return false;
}

namespace Qx {

IWindow* IWindow::create(const Rect& r, const char* title)
{
    return new Window(r, title);
}

Window::Window(const Rect& r, const char* title)
    : window(std::make_unique<CocoaWindow>(
          // A reversed rectangle gives an empty window, never a negative size.
          NSRect{double(r.left), double(r.top), double(std::max(0, r.width())),
                 double(std::max(0, r.height()))},
          kWindowTitled | kWindowClosable | kWindowMiniaturizable | kWindowResizable |
              kWindowFullSizeContentView))
{
    setTitle(title);
    content = std::make_unique<VSTFrame>(nullptr, Rect{0, 0, 1, 1}, window->contentView(), nullptr);
    window->attachFrame(content.get());
}

Window::~Window()
{
    // The companion goes first because its paint callback holds plain pointers to the frame and
    // the window.
    Platform::Cocoa::closeCompanionWindow(*window);
    // The frame's view leaves the content view before the window goes.
    window->attachFrame(nullptr);
    content.reset();
    window->close();
}

void Window::show(bool on)
{
    content->setVisible(on);
    if (on) {
        window->makeKeyAndOrderFront();
        Application::shared().activateIgnoringOtherApps(true);
        // Beside an editor on a display the window shows there too; offscreen it stays a
        // window of the window system alone.
        VSTFrame* frame = content.get();
        CocoaWindow* shown = window.get();
        std::string why;
        Platform::Cocoa::openCompanionWindow(
            *window,
            [frame, shown](cairo_t* cr, const NSRect&) {
                // Asked for at each paint, so the context matches the content size after a resize.
                const NSRect r = shown->contentRect();
                VSTGUI::CDrawContext context(cr, VSTGUI::CRect(0, 0, r.width, r.height));
                frame->paint(&context);
            },
            why);
    } else {
        Platform::Cocoa::closeCompanionWindow(*window);
        window->orderOut();
    }
}

IFrame* Window::frame()
{
    return content.get();
}

void Window::setTitle(const char* title)
{
    window->setTitle(title ? title : "");
}

bool Window::hasFocus() const
{
    return window->isKeyWindow();
}

} // namespace Qx
