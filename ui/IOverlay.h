#pragma once
// Things drawn above a frame's page, and the list a frame keeps them in. Each overlay has its
// own lock ("IOverlay"); the list has another ("Overlays"). Main thread, except that an
// overlay's owner may change its drawing state from elsewhere under the overlay's lock.
#include "base/Lockable.h"
#include "base/Types.h"

#include <memory>
#include <vector>

class Overlay;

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

    // A top-level window (a Window) with its content at r's top left, right - left by
    // bottom - top, holding a frame of its own sized to the content; hidden until shown.
    static IWindow* create(const Rect& r, const char* title);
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

// The overlay list of a frame: it keeps an Overlay view above the frame's platform view and is
// itself the overlay that view draws. Its redraw state: 0 nothing pending, 1 one final redraw
// (to clear the view after the last overlay left), 2 overlays present.
class Layer : public IOverlays, public IOverlay
{
public:
    // Places its view, {0, 0, 100, 100} until the first redraw, above the frame's other views.
    explicit Layer(IFrame* frame);
    // Takes its view out of the window.
    ~Layer() override;

    void show(bool on) override;
    IFrame* frame() override { return owningFrame; }
    // The Overlay view.
    void* ptr() override { return view.get(); }
    void redraw(bool all) override;
    // Clears ctx, then draws each overlay whose lock is free at once; a busy one is skipped.
    void drawOverlay(IDrawContext* ctx, Rect r) override;

    Overlay* getView() const { return view.get(); }
    int redrawState() const { return state; }
    bool isShown() const { return shown; }

private:
    PelornLockable layerLock{"Layer"};
    IFrame* owningFrame;
    std::unique_ptr<Overlay> view;
    Rect last{0, 0, 0, 0};
    int state = 0;
    bool shown = false;
};

} // namespace Qx
