/*
 * Views form a tree of plain pointers that does not own its members, and a locked registry of live
 * views lets exists test a pointer without following it. Geometry changes go through setFrame,
 * which marks the old and new areas for drawing and runs layout on a size change; layout may in
 * turn call setFrame on other views. Drawing marks climb to the top view, where takeNeedsDisplay
 * collects them. Full-screen mode uses the same setters, after saving the frames it has to give
 * back.
 */
#include "platform/cocoa/View.h"

#include "platform/cocoa/Application.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Window.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace Platform::Cocoa {

namespace {
std::mutex gLiveMutex;
std::unordered_set<const View*>& liveViews()
{
    static std::unordered_set<const View*> views;
    return views;
}
} // namespace

View::View(const NSRect& frame) : frameRect(frame)
{
    std::lock_guard<std::mutex> g(gLiveMutex);
    liveViews().insert(this);
}

bool View::exists(const View* v)
{
    // Only the address is looked up, so v may point to a view that is already destroyed.
    std::lock_guard<std::mutex> g(gLiveMutex);
    return liveViews().count(v) != 0;
}

View::~View()
{
    {
        std::lock_guard<std::mutex> g(gLiveMutex);
        liveViews().erase(this);
    }
    forgetView(this);
    removeFromSuperview();
    // The subviews live on without a superview; deleting them is left to whoever owns them.
    for (View* child : children)
        child->parent = nullptr;
}

void View::setFrame(const NSRect& r)
{
    // Worked out before frameRect is overwritten. A mere move skips layout, since constraints held
    // here read this view by its bounds, which a move does not change.
    const bool resized = r.width != frameRect.width || r.height != frameRect.height;
    // What it covered and what it covers now are drawn anew.
    if (parent && !(r == frameRect) && !hidden) parent->setNeedsDisplayInRect(frameRect);
    frameRect = r;
    if (parent && !hidden) parent->setNeedsDisplayInRect(frameRect);
    if (resized) layout();
}

void View::setHidden(bool h)
{
    if (h == hidden) return;
    hidden = h;
    // Marked on the parent in both directions: hiding uncovers what lies beneath, showing draws
    // the view again.
    if (parent) parent->setNeedsDisplayInRect(frameRect);
}

void View::setFrameOrigin(double x, double y)
{
    setFrame({x, y, frameRect.width, frameRect.height});
}

void View::setFrameSize(double width, double height)
{
    setFrame({frameRect.x, frameRect.y, width, height});
}

void View::addSubview(View* v)
{
    if (!v || v == this) return;
    // Leaving the old superview first keeps the view in one list of children at a time. Adding it
    // again to the same parent therefore moves it to the top.
    v->removeFromSuperview();
    children.push_back(v);
    v->parent = this;
}

void View::removeFromSuperview()
{
    if (!parent) return;
    // Constraints hold raw pointers, so any that name this view must leave the ancestors before it
    // can be destroyed. This has to happen while parent still links to them.
    for (View* a = parent; a; a = a->parent) {
        auto& held = a->layoutConstraints;
        held.erase(
            std::remove_if(held.begin(), held.end(),
                           [this](const LayoutConstraint& c) { return c.item == this || c.toItem == this; }),
            held.end());
    }
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent = nullptr;
}

View* View::hitTest(double x, double y)
{
    if (hidden) return nullptr;
    // The left and top edges belong to the view, the right and bottom ones do not, so a point on a
    // shared edge hits one neighbour: a view at x 10 with width 20 takes 10 up to but not
    // including 30.
    if (x < frameRect.x || y < frameRect.y || x >= frameRect.x + frameRect.width ||
        y >= frameRect.y + frameRect.height)
        return nullptr;
    const double lx = x - frameRect.x;
    const double ly = y - frameRect.y;
    // Backwards, because the last subview is on top. The outside test above comes first, so a part
    // of a subview that sticks out of this view is not hit.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (View* hit = (*it)->hitTest(lx, ly)) return hit;
    return this;
}

void View::convertToRoot(double& x, double& y) const
{
    // Stops before adding the top view's own origin, since the result is in that view's
    // coordinates.
    for (const View* v = this; v && v->parent; v = v->parent) {
        x += v->frameRect.x;
        y += v->frameRect.y;
    }
}

void View::setNeedsDisplayInRect(const NSRect& r)
{
    // Written as a negated test so that NaN sizes are turned away along with zero and negative
    // ones.
    if (!(r.width > 0 && r.height > 0)) return;
    double x = r.x, y = r.y;
    convertToRoot(x, y);
    View* top = this;
    while (top->parent)
        top = top->parent;
    // Within the top view; a mark outside it draws nothing.
    const double x0 = std::max(x, 0.0), y0 = std::max(y, 0.0);
    // In a top view 100 wide, a mark at x -10 with width 30 is cut to 0 through 20.
    const double x1 = std::min(x + r.width, top->frameRect.width),
                 y1 = std::min(y + r.height, top->frameRect.height);
    if (!(x1 > x0 && y1 > y0)) return;
    std::vector<NSRect>& marks = top->needsDisplay;
    NSRect mark{x0, y0, x1 - x0, y1 - y0};
    for (const NSRect& m : marks)
        if (m.x <= mark.x && m.y <= mark.y && m.x + m.width >= x1 && m.y + m.height >= y1) return;
    // A flood of marks is drawn as one rectangle around them all.
    constexpr size_t kMostMarks = 32;
    // With 32 marks kept, the next one not already covered replaces them with a single rectangle
    // that includes it, so the list stays short at the price of drawing more.
    if (marks.size() >= kMostMarks) {
        double l = x0, t = y0, rr = x1, b = y1;
        for (const NSRect& m : marks) {
            l = std::min(l, m.x);
            t = std::min(t, m.y);
            rr = std::max(rr, m.x + m.width);
            b = std::max(b, m.y + m.height);
        }
        marks.clear();
        mark = {l, t, rr - l, b - t};
    }
    marks.push_back(mark);
}

bool View::takeNeedsDisplay(std::vector<NSRect>& out)
{
    View* top = this;
    while (top->parent)
        top = top->parent;
    // Cleared before the swap, so the top view is left with an empty list and not the caller's old
    // contents.
    out.clear();
    out.swap(top->needsDisplay);
    return !out.empty();
}

void View::enterFullScreenMode(Screen* screen, const FullScreenOptions& options)
{
    if (fullScreen) return;
    screenOptions = options;
    // Saved before the window changes size, which could change this view's frame too.
    windowedFrame = frameRect;
    fullScreen = true;
    const NSRect area = (screen ? *screen : Screen::main()).frame();
    // A view larger than the window that shows it would lie partly outside it. A window that
    // covers the screen already (another of its views took it there) is left as it is.
    Window* window = Window::forView(this);
    // Remembered so that leaving restores the window only if this view moved it.
    tookWindow = window && !window->isFullScreen() && !(window->contentRect() == area);
    if (tookWindow) {
        windowedWindow = window->contentRect();
        window->setFrameOrigin(area.x, area.y);
        window->setContentSize(area.width, area.height);
    }
    setFrameOrigin(0, 0);
    setFrameSize(area.width, area.height);
}

void View::exitFullScreenMode(const FullScreenOptions& options)
{
    if (!fullScreen) return;
    screenOptions = options;
    fullScreen = false;
    if (tookWindow) {
        tookWindow = false;
        // Looked up again, since the view may have left its window in the meantime. The view's own
        // frame is restored after the window's, so it has the last word.
        if (Window* window = Window::forView(this)) {
            window->setFrameOrigin(windowedWindow.x, windowedWindow.y);
            window->setContentSize(windowedWindow.width, windowedWindow.height);
        }
    }
    setFrameOrigin(windowedFrame.x, windowedFrame.y);
    setFrameSize(windowedFrame.width, windowedFrame.height);
    // 0 counts as given and is applied; only a negative value leaves the application's options
    // alone.
    if (options.presentationOptions >= 0)
        Application::shared().setPresentationOptions(uint32_t(options.presentationOptions));
}

namespace {
// The value of attribute a of v, read inside holder.
double valueOf(const View* v, LayoutAttribute a, const View* holder)
{
    if (!v) return 0;
    bool inside = false;
    // The walk starts at the holder itself, so it counts as inside too. For a holder at x 50 with
    // width 200, Right reads as 200 from its bounds, where its frame would give 250.
    for (const View* h = holder; h; h = h->superview())
        if (h == v) inside = true;
    const NSRect r = inside ? v->bounds() : v->frame();
    switch (a) {
    case LayoutAttribute::Left:
        return r.x;
    case LayoutAttribute::Right:
        return r.x + r.width;
    case LayoutAttribute::Top:
        return r.y;
    case LayoutAttribute::Bottom:
        return r.y + r.height;
    case LayoutAttribute::Width:
        return r.width;
    case LayoutAttribute::Height:
        return r.height;
    }
    return 0;
}
} // namespace

void View::addConstraint(const LayoutConstraint& c)
{
    layoutConstraints.push_back(c);
    layout();
}

void View::layout()
{
    // Copied: moving a view may run layouts that change the list.
    const std::vector<LayoutConstraint> held = layoutConstraints;
    // Applied in list order, each one reading the frames left by those before it.
    for (const LayoutConstraint& c : held) {
        if (!c.item) continue;
        const double v = valueOf(c.toItem, c.toAttribute, this) + c.constant;
        NSRect r = c.item->frame();
        switch (c.attribute) {
        case LayoutAttribute::Left:
            r.x = v;
            break;
        case LayoutAttribute::Right:
            // The item is moved and keeps its width: with v 200 and width 40, x becomes 160. A
            // Width constraint listed later would shift the right edge again, so sizes belong
            // before Right and Bottom.
            r.x = v - r.width;
            break;
        case LayoutAttribute::Top:
            r.y = v;
            break;
        case LayoutAttribute::Bottom:
            r.y = v - r.height;
            break;
        case LayoutAttribute::Width:
            r.width = v;
            break;
        case LayoutAttribute::Height:
            r.height = v;
            break;
        }
        // Skipping an unchanged frame avoids needless drawing marks and ends the recursion once a
        // view that constrains itself has settled.
        if (!(r == c.item->frame())) c.item->setFrame(r);
    }
}

} // namespace Platform::Cocoa
