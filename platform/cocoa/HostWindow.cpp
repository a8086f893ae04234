/*
 * Hosts one view in a top-level window on an X display and keeps the window, its desktop side and
 * its companions in a single record reached through hosted(). Opening builds the record locally,
 * installs it once the desktop window has opened, then routes alerts, file panels and menus to the
 * same display. The host then calls runViewWindow repeatedly; a turn that is neither woken nor
 * ended pumps the connection, draws and tends the companions. Closing empties hosted() before it
 * undoes the rest.
 */
#include "platform/cocoa/HostWindow.h"

#include "platform/cocoa/RunLoop.h"
#include "platform/cocoa/Window.h"
#include "platform/cocoa/X11Alert.h"
#include "platform/cocoa/X11Menu.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Platform::Cocoa {

namespace {

// The close box asks the hosted view first.
class HostingWindow : public Window
{
public:
    using Window::Window;
    View* view = nullptr;
    // View::exists is asked before the view is called, so a destroyed view is not reached through
    // a stale pointer; the window then closes without asking.
    bool windowShouldClose() override { return !view || !View::exists(view) || view->shouldCloseWindow(); }
};

// Another window of the plug-in on the same display.
struct Companion
{
    // Borrowed from the caller of openCompanionWindow; only desktop belongs to this entry.
    Window* window = nullptr;
    std::unique_ptr<DesktopWindow> desktop;
};

// Members are destroyed in reverse order, so desktop, which was opened on *window, goes before
// window. view is borrowed; display is kept for companions opened later and is empty when null was
// passed.
struct HostedWindow
{
    std::unique_ptr<HostingWindow> window;
    std::unique_ptr<DesktopWindow> desktop;
    View* view = nullptr;
    std::string display;
    std::vector<Companion> companions;
};

std::unique_ptr<HostedWindow>& hosted()
{
    static std::unique_ptr<HostedWindow> current;
    return current;
}

} // namespace

bool openViewWindow(View* view, const char* display, const std::string& title, DesktopWindow::Painter painter,
                    std::string& error)
{
    closeViewWindow();
    if (!view) {
        error = "there is no view to show";
        return false;
    }
    auto h = std::make_unique<HostedWindow>();
    // Only the size is taken: a view of 800 by 600 at (40, 30) gives a content rectangle of 800 by
    // 600 at the origin, and the view is then moved to (0, 0) to fill it.
    const NSRect size = view->frame();
    h->window = std::make_unique<HostingWindow>(NSRect{0, 0, size.width, size.height},
                                                kWindowTitled | kWindowClosable | kWindowMiniaturizable |
                                                    kWindowResizable);
    h->window->setTitle(title);
    h->window->setCollectionBehavior(kCollectionFullScreenPrimary);
    h->view = view;
    h->window->view = view;
    view->setFrameOrigin(0, 0);
    h->window->contentView()->addSubview(view);
    h->desktop = DesktopWindow::open(*h->window, title, std::move(painter), display, error);
    // The record is still local, so returning drops it; the view is detached first because the
    // window it was added to goes with it.
    if (!h->desktop) {
        view->removeFromSuperview();
        return false;
    }
    h->display = display ? display : "";
    HostedWindow* self = h.get();
    // The view fills the content: a new window size lays it out anew.
    h->window->addObserver([self](WindowNotification n) {
        // Resizes that arrive before hosted() holds this record, or after closeViewWindow has
        // emptied it, are ignored; the setFrameSize call after this registration does the first
        // layout.
        if (n != WindowNotification::DidResize || hosted().get() != self) return;
        const NSRect r = self->window->contentRect();
        self->view->setFrameSize(r.width, r.height);
        if (self->desktop) self->desktop->setNeedsDisplay();
    });
    const NSRect r = h->window->contentRect();
    view->setFrameSize(r.width, r.height);
    hosted() = std::move(h);
    hosted()->desktop->display();
    // Questions and file panels from the plug-in are asked in windows of the same display.
    const std::string name = display ? display : "";
    // The responders outlive this call, so each holds its own copy of the display name instead of
    // the caller's pointer.
    setAlertResponder([name](const Alert& alert) {
        std::string why;
        if (std::optional<AlertAnswer> answer = runAlertWindow(alert, name.c_str(), why)) return *answer;
        return AlertAnswer{}; // no window: the default button, as without a display
    });
    setFilePanelResponder([name](const FilePanel& panel) {
        std::string why;
        return runFilePanelWindow(panel, name.c_str(), why);
    });
    setMenuResponder([name](const Menu& menu) {
        std::string why;
        return runMenuWindow(menu, name.c_str(), why, viewWindowId());
    });
    return true;
}

int runViewWindow(int timeoutMs, std::string& error)
{
    HostedWindow* h = hosted().get();
    if (!h || !h->desktop) return kViewWindowClosed;
    RunLoop& loop = RunLoop::main();
    loop.runOnce(timeoutMs);
    // The stop request is cleared, or the next turn would report itself woken again. A woken turn
    // returns before pumping and drawing, which are left to a later turn.
    if (loop.stopRequested()) {
        loop.clearStop();
        return kViewWindowWoken;
    }
    // The connection may have news the turn did not read (a reply read the events in).
    h->desktop->pump();
    switch (h->desktop->state()) {
    case DesktopWindow::State::Failed:
        error = h->desktop->error();
        return kViewWindowFailed;
    case DesktopWindow::State::Closed:
        return kViewWindowClosed;
    case DesktopWindow::State::Open:
        break;
    }
    // What the turn's work marked for drawing is drawn; a turn that marked nothing draws and
    // sends nothing.
    h->desktop->display();
    // A companion whose close box took it down leaves the list; its window stays its owner's.
    std::erase_if(h->companions, [](Companion& c) {
        // An open connection is not enough: a companion whose window is no longer visible is
        // dropped too.
        if (c.desktop->pump() == DesktopWindow::State::Open && c.window->isVisible()) {
            c.desktop->display();
            return false;
        }
        c.desktop->dismiss();
        return true;
    });
    return kViewWindowOpen;
}

bool openCompanionWindow(Window& window, DesktopWindow::Painter painter, std::string& error)
{
    HostedWindow* h = hosted().get();
    if (!h || !h->desktop) {
        error = "no window is open on a display";
        return false;
    }
    for (const Companion& c : h->companions)
        if (c.window == &window) return true;
    // An empty stored name is turned back into null, which selects DISPLAY.
    Companion c{&window, DesktopWindow::open(window, window.title(), std::move(painter),
                                             h->display.empty() ? nullptr : h->display.c_str(), error)};
    if (!c.desktop) return false;
    c.desktop->display();
    h->companions.push_back(std::move(c));
    return true;
}

void closeCompanionWindow(Window& window)
{
    HostedWindow* h = hosted().get();
    if (!h) return;
    std::erase_if(h->companions, [&window](Companion& c) {
        if (c.window != &window) return false;
        c.desktop->dismiss();
        return true;
    });
}

void wakeViewWindow()
{
    RunLoop::main().stop();
}

void closeViewWindow()
{
    // Taking the record out first leaves hosted() null, so the resize observer and calls back into
    // this code during teardown find nothing open, and a second close returns at once.
    std::unique_ptr<HostedWindow> h = std::move(hosted());
    if (!h) return;
    setAlertResponder(nullptr);
    setFilePanelResponder(nullptr);
    setMenuResponder(nullptr);
    for (Companion& c : h->companions)
        c.desktop->dismiss();
    h->companions.clear();
    // The view is detached while its parent window still exists; it is not deleted here.
    if (h->view) h->view->removeFromSuperview();
    if (h->desktop) h->desktop->close();
    h->desktop.reset();
    h->window.reset();
}

void showViewWindowExposed()
{
    HostedWindow* h = hosted().get();
    if (h && h->desktop) h->desktop->showExposed();
}

void redrawViewWindow(bool toServer)
{
    HostedWindow* h = hosted().get();
    if (!h || !h->desktop) return;
    if (!toServer) {
        h->desktop->paint();
        return;
    }
    h->desktop->setNeedsDisplay();
    h->desktop->display();
    h->desktop->sync();
}

void viewWindowPixels(long* drawn, long* copied)
{
    const HostedWindow* h = hosted().get();
    if (drawn) *drawn = h && h->desktop ? h->desktop->lastDrawnPixels() : 0;
    if (copied) *copied = h && h->desktop ? h->desktop->lastCopiedPixels() : 0;
}

uint32_t viewWindowId()
{
    const HostedWindow* h = hosted().get();
    return h && h->desktop ? h->desktop->windowId() : 0;
}

} // namespace Platform::Cocoa
