#include "ui/IOverlay.h"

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

Layer::Layer(IFrame* frame) : owningFrame(frame) {}

void Layer::show(bool on)
{
    ++shows;
    shown = on;
}

void Layer::redraw(bool)
{
    ++redraws;
}

} // namespace Qx
