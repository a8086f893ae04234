/*
 * Keeps the unclosed windows in one front-to-back list and the key window in one pointer, both
 * shared without a lock. A window joins the back of the list, hidden, when constructed and leaves
 * it in close, after which it cannot be shown again. Frame changes go through place, which sizes
 * the content view before observers hear of it.
 */
#include "platform/cocoa/Window.h"

#include "platform/cocoa/Application.h"

#include <algorithm>

namespace Platform::Cocoa {

namespace {
// Every open window, front first (hidden ones keep their place behind the visible ones).
std::vector<Window*>& windows()
{
    static std::vector<Window*> list;
    return list;
}
Window* gKey = nullptr;

void unlist(Window* w)
{
    auto& list = windows();
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    if (gKey == w) gKey = nullptr;
}
} // namespace

Window::Window(const NSRect& contentRect, uint32_t styleMask)
    : content(std::make_unique<View>(NSRect{0, 0, contentRect.width, contentRect.height})), rect(contentRect),
      windowedRect(contentRect), style(styleMask)
{
    windows().push_back(this);
}

Window::~Window()
{
    // Off the list first, so that forView cannot find the window while its views go; they go here,
    // while the other members still exist.
    close();
    content.reset();
}

void Window::place(const NSRect& r)
{
    const bool resized = r.width != rect.width || r.height != rect.height;
    rect = r;
    // A pure move leaves the content view alone and notifies nobody.
    if (!resized) return;
    content->setFrameSize(r.width, r.height);
    notify(WindowNotification::DidResize);
}

void Window::setContentSize(double width, double height)
{
    place({rect.x, rect.y, width, height});
}

void Window::setFrameOrigin(double x, double y)
{
    place({x, y, rect.width, rect.height});
}

bool Window::isKeyWindow() const
{
    return gKey == this;
}

void Window::orderFront()
{
    if (closed) return;
    auto& list = windows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.insert(list.begin(), this);
    visible = true;
}

void Window::orderOut()
{
    visible = false;
    if (gKey == this) gKey = nullptr;
}

void Window::makeKeyAndOrderFront()
{
    if (closed) return;
    orderFront();
    gKey = this;
}

void Window::performClose()
{
    if (!closed && (style & kWindowClosable) && windowShouldClose()) close();
}

void Window::close()
{
    if (closed) return;
    orderOut();
    closed = true;
    unlist(this);
}

void Window::toggleFullScreen()
{
    if (closed) return;
    if (isFullScreen()) {
        // The style changes before place, so an observer of DidResize already sees the new
        // isFullScreen; the full screen notification follows it.
        style &= ~uint32_t(kWindowFullScreen);
        place(windowedRect);
        notify(WindowNotification::DidExitFullScreen);
    } else {
        // Saved before place overwrites rect, for the way back.
        windowedRect = rect;
        style |= kWindowFullScreen;
        place(Screen::main().frame());
        notify(WindowNotification::DidEnterFullScreen);
    }
}

void Window::notify(WindowNotification n)
{
    // Copied: an observer may add another.
    const std::vector<Observer> current = observers;
    for (const Observer& o : current)
        o(n);
}

Window* Window::forView(const View* v)
{
    while (v && v->superview())
        v = v->superview();
    // v is now the root of its tree, which only a content view can match; a null v matches none.
    for (Window* w : windows())
        if (w->content.get() == v) return w;
    return nullptr;
}

Window* Window::keyWindow()
{
    return gKey;
}

std::vector<Window*> Window::orderedWindows()
{
    std::vector<Window*> shown;
    for (Window* w : windows())
        if (w->visible) shown.push_back(w);
    return shown;
}

} // namespace Platform::Cocoa
