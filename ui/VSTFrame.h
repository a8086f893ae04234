#pragma once
// The root frame of a window on the kit's frame: it receives the kit's repaint, key, mouse,
// wheel and drop callbacks, turns them into the system's own events and hands them to the
// editor and to its page and foreground page; it can itself be drawn as an overlay, and keeps
// the overlay list of the overlays drawn above it. Main thread only.
#include "platform/vstgui/CFrame.h"
#include "ui/IFrame.h"
#include "ui/IOverlay.h"

namespace Qx {

class FrameState;

class VSTFrame : public IFrame, public VSTGUI::CFrame, public IOverlay
{
public:
    // The kit frame over r; inside a host view the frame's platform view is made there and
    // the frame's rectangle moves to the origin. The name is not used.
    VSTFrame(const char* name, const Rect& r, Platform::Cocoa::View* hostView = nullptr,
             IEditor* editor = nullptr);
    ~VSTFrame() override;

    // IFrame
    // Under the frame lock: the page, the foreground page, then the overlay list under its own
    // lock. The page argument is not used.
    void draw(IDrawContext* ctx, PelornUI* page) override;
    // Unless a redraw is pending, marks the whole frame invalid.
    void redraw() override;
    // The areas noted under the page and the foreground page, and those of controls outside any
    // panel, become invalid rectangles; the areas noted under other panels are dropped. Views
    // marked on another thread since the last turn invalidate the whole frame.
    void invalidateDirtyAreas() override;
    bool keyboard(PelornKeyCode& key) override;
    void mouse(Point p, int buttons) override;
    void wheel(Point p, float dx, float dy) override;
    // Sizes above 4096 × 2160 are clamped; always invalidates; true when anything changed.
    bool setSize(const Rect& r) override;
    // The kit frame's rectangle, by value.
    Rect getSize() const override;
    bool getPosition(Rect& r) const override;
    void focus() override {}
    void maximise(State) override {}
    bool isMaximised() const override;
    PelornUI* getView() override { return page; }
    // The page is resized to the frame.
    void setView(PelornUI* p) override;
    void setVisible(bool visible) override;
    void setDragTarget(IDragTarget* target) override;
    VSTGUI::CFrame* ptr() override { return this; }
    Platform::Cocoa::View* window() override { return hostView; }
    IEditor* getEditor() override { return editor; }

    // IOverlay: the page and the foreground page, under the frame lock.
    void drawOverlay(IDrawContext* ctx, Rect r) override;

    // Kit callbacks.
    void drawRect(VSTGUI::CDrawContext* context, const VSTGUI::CRect& r) override;
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;
    bool onMouseDown(VSTGUI::CPoint& p, const long& buttons) override;
    bool onMouseUp(VSTGUI::CPoint& p, const long& buttons) override;
    bool onMouseMoved(VSTGUI::CPoint& p, const long& buttons) override;
    bool onDrop(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& p) override;
    bool onWheel(const VSTGUI::CPoint& p, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                 const long& buttons) override;
    // Resizes the kit frame; on a change the editor's page, the page and the foreground page
    // follow.
    bool setSize(float width, float height) override;

    // The pending redraw mark (only compared with null); drawing clears it.
    struct Event;
    void redraw(Event* e);

    void setForeground(PelornUI* p);
    PelornUI* getForeground() { return foreground; }

    // The first call makes and shows the overlay list; o (when not null) joins it.
    void addOverlay(IOverlay* o);
    // Removes the first occurrence of o, without detaching it.
    void removeOverlay(IOverlay* o);
    void redrawOverlays();
    IOverlays* getOverlays() const { return overlays; }

private:
    void drawPages(IDrawContext* ctx);

    IEditor* editor;
    Platform::Cocoa::View* hostView;
    PelornUI* page = nullptr;
    PelornUI* foreground = nullptr;
    IDragTarget* dragTarget = nullptr;
    IOverlays* overlays = nullptr;
    int mouseState = 0;
    Event* pending = nullptr;
    // Made current before the frame draws or passes on an event.
    FrameState* widgets;
    // The count of marks made off the frames' thread that this frame has redrawn for.
    unsigned marksSeen = 0;
};

} // namespace Qx
