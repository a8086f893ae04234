/*
 * Keeps the overlays of a frame and draws them into a view placed above it. A Layer attaches
 * itself to that view as its overlay, so a redraw passed to the view comes back through
 * drawOverlay, which hands it on to the list. The list holds bare pointers, so an overlay has to
 * leave it before it dies.
 */
#include "ui/IOverlay.h"

#include "base/Palette.h"
#include "ui/IDrawContext.h"
#include "ui/IFrame.h"
#include "ui/Overlay.h"

#include <algorithm>

namespace Qx {

IOverlay::~IOverlay()
{
    detach();
}

void IOverlay::detach()
{
    if (!owner) return;
    owner->lock(kLockForever);
    auto& list = owner->list();
    const auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) list.erase(it);
    owner->unlock();
    owner = nullptr;
}

IOverlays::~IOverlays()
{
    lock(kLockForever);
    // detach takes this same lock again, so one thread must be able to hold it twice. Null entries
    // and those with another owner are just dropped.
    while (!overlays.empty()) {
        IOverlay* last = overlays.back();
        if (last && last->getOwner() == this)
            last->detach();
        else
            overlays.pop_back();
    }
    unlock();
}

IOverlays* IOverlays::create(IFrame* frame, const char*)
{
    return new Layer(frame);
}

Layer::Layer(IFrame* frame) : owningFrame(frame)
{
    if (owningFrame) owningFrame->getSize();
    view = std::make_unique<Overlay>(Platform::Cocoa::NSRect{0, 0, 100, 100});
    view->setAspect(0);
    view->attach(static_cast<IOverlay*>(this));
    if (Platform::Cocoa::View* window = owningFrame ? owningFrame->window() : nullptr)
        window->addSubview(view.get());
}

Layer::~Layer()
{
    view->removeFromSuperview();
}

void Layer::show(bool on)
{
    shown = on;
    view->show(on);
    view->setHidden(!on);
}

void Layer::redraw(bool)
{
    // After the last overlay leaves, the first call goes from 2 to 1 and still draws; the next
    // goes to 0 and returns.
    if (overlays.empty()) {
        if (state != 2) {
            state = 0;
            return;
        }
        state = 1;
    } else {
        state = 2;
    }
    const Rect r = owningFrame ? owningFrame->getSize() : Rect{0, 0, 0, 0};
    if (!(r == last)) {
        last = r;
        view->setFrame(Platform::Cocoa::NSRect{0, 0, double(r.right - r.left), double(r.bottom - r.top)});
        view->needsRedraw();
    }
    view->redraw();
}

void Layer::drawOverlay(IDrawContext* ctx, Rect r)
{
    if (!ctx) return;
    ctx->clear(COLOUR_TRANSPARENT);
    for (IOverlay* o : overlays) {
        if (!o || !o->lock(0)) continue;
        o->drawOverlay(ctx, r);
        o->unlock();
    }
}

} // namespace Qx
