#include "platform/cocoa/View.h"

#include "platform/cocoa/Application.h"
#include "platform/cocoa/Event.h"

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
    for (View* child : children)
        child->parent = nullptr;
}

void View::setFrame(const NSRect& r)
{
    const bool resized = r.width != frameRect.width || r.height != frameRect.height;
    frameRect = r;
    if (resized) layout();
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
    v->removeFromSuperview();
    children.push_back(v);
    v->parent = this;
}

void View::removeFromSuperview()
{
    if (!parent) return;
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
    if (x < frameRect.x || y < frameRect.y || x >= frameRect.x + frameRect.width ||
        y >= frameRect.y + frameRect.height)
        return nullptr;
    const double lx = x - frameRect.x;
    const double ly = y - frameRect.y;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (View* hit = (*it)->hitTest(lx, ly)) return hit;
    return this;
}

void View::convertToRoot(double& x, double& y) const
{
    for (const View* v = this; v && v->parent; v = v->parent) {
        x += v->frameRect.x;
        y += v->frameRect.y;
    }
}

void View::enterFullScreenMode(Screen* screen, const FullScreenOptions& options)
{
    if (fullScreen) return;
    screenOptions = options;
    windowedFrame = frameRect;
    fullScreen = true;
    const NSRect area = (screen ? *screen : Screen::main()).frame();
    setFrameOrigin(0, 0);
    setFrameSize(area.width, area.height);
}

void View::exitFullScreenMode(const FullScreenOptions& options)
{
    if (!fullScreen) return;
    screenOptions = options;
    fullScreen = false;
    setFrameOrigin(windowedFrame.x, windowedFrame.y);
    setFrameSize(windowedFrame.width, windowedFrame.height);
    if (options.presentationOptions >= 0)
        Application::shared().setPresentationOptions(uint32_t(options.presentationOptions));
}

namespace {
// The value of attribute a of v, read inside holder.
double valueOf(const View* v, LayoutAttribute a, const View* holder)
{
    if (!v) return 0;
    bool inside = false;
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
    for (const LayoutConstraint& c : held) {
        if (!c.item) continue;
        const double v = valueOf(c.toItem, c.toAttribute, this) + c.constant;
        NSRect r = c.item->frame();
        switch (c.attribute) {
        case LayoutAttribute::Left:
            r.x = v;
            break;
        case LayoutAttribute::Right:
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
        if (!(r == c.item->frame())) c.item->setFrame(r);
    }
}

} // namespace Platform::Cocoa
