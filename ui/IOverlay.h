#pragma once
// Things drawn above a frame's page, and the list a frame keeps them in. Each overlay has its
// own lock ("IOverlay"); the list has another ("Overlays"). Main thread, except that an
// overlay's owner may change its drawing state from elsewhere under the overlay's lock.
#include "base/Lockable.h"
#include "base/Types.h"

#include <vector>

namespace Qx {

class IDrawContext;
class IFrame;
class IOverlays;

class IOverlay : public PelornLockable
{
public:
    IOverlay() : PelornLockable("IOverlay") {}
    IOverlay(const IOverlay&) = delete;
    IOverlay& operator=(const IOverlay&) = delete;
    // Leaves its list first.
    virtual ~IOverlay();

    // Stores the owner only: the frame that adds the overlay fills the owner's list.
    virtual void attach(IOverlays* owner) { this->owner = owner; }
    // Leaves the owner's list (first occurrence) and forgets the owner.
    virtual void detach();
    virtual void drawOverlay(IDrawContext* ctx, Rect r) = 0;
    virtual void setTransparency(float t) { transparency = t; }

    IOverlays* getOwner() const { return owner; }
    float getTransparency() const { return transparency; }

protected:
    IOverlays* owner = nullptr;
    float transparency = 1.0f;
};

class IWindow
{
public:
    virtual ~IWindow() = default;
    virtual void show(bool on) = 0;
    virtual IFrame* frame() = 0;
    virtual void setTitle(const char* title) = 0;
    virtual bool hasFocus() const = 0;
    virtual void* ptr() = 0;
};

// An ordered list of overlays over one frame.
class IOverlays : public IWindow, public PelornLockable
{
public:
    IOverlays() : PelornLockable("Overlays") {}
    // Detaches every overlay still in the list.
    ~IOverlays() override;

    void setTitle(const char*) override {}
    bool hasFocus() const override { return false; }
    virtual void redraw(bool all) = 0;

    // The overlays in insertion order; change it under the list's lock.
    std::vector<IOverlay*>& list() { return overlays; }

    // The system's list kind (a Layer) over frame; the title is not used.
    static IOverlays* create(IFrame* frame, const char* title = nullptr);

protected:
    std::vector<IOverlay*> overlays;
};

// The overlay list of a frame. This form keeps no view of its own: it counts what it is asked
// to do, so that callers can be checked.
class Layer : public IOverlays, public IOverlay
{
public:
    explicit Layer(IFrame* frame);

    void show(bool on) override;
    IFrame* frame() override { return owningFrame; }
    void* ptr() override { return nullptr; }
    void redraw(bool all) override;
    void drawOverlay(IDrawContext*, Rect) override {}

    int showCount() const { return shows; }
    int redrawCount() const { return redraws; }
    bool isShown() const { return shown; }

private:
    IFrame* owningFrame;
    int shows = 0;
    int redraws = 0;
    bool shown = false;
};

} // namespace Qx
