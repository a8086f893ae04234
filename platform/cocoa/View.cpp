#include "platform/cocoa/View.h"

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
    frameRect = r;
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

} // namespace Platform::Cocoa
