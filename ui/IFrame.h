#pragma once
// A window's root frame as the editor and the panels see it: drawing, input, size, page and
// drop target. Main thread only.
#include "base/PelornKeyCode.h"
#include "base/Types.h"

namespace Platform::Cocoa {
class View;
}
namespace VSTGUI {
class CFrame;
}

namespace Qx {

class IDrawContext;
class IEditor;
class PelornUI;

// Receives dropped files.
class IDragTarget
{
public:
    virtual void onDropFile(const char* path) = 0;
    virtual ~IDragTarget() = default;
};

class IFrame
{
public:
    // The argument of maximise; the system uses no value of it.
    enum State : int32_t
    {
        Normal = 0,
    };

    virtual ~IFrame() = default;
    virtual void draw(IDrawContext* ctx, PelornUI* page) = 0;
    virtual void redraw() = 0;
    // Marks for repainting the areas in which the views it shows were marked dirty since the
    // last call; nothing for a frame that repaints whole.
    virtual void invalidateDirtyAreas() {}
    virtual bool keyboard(PelornKeyCode& key) = 0;
    virtual void mouse(Point p, int buttons) = 0;
    virtual void wheel(Point p, float dx, float dy) = 0;
    virtual bool setSize(const Rect& r) = 0;
    virtual Rect getSize() const = 0;
    virtual bool getPosition(Rect& r) const = 0;
    virtual void focus() = 0;
    virtual void maximise(State state) = 0;
    virtual bool isMaximised() const = 0;
    virtual PelornUI* getView() = 0;
    virtual void setView(PelornUI* page) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setDragTarget(IDragTarget*) {}
    // The kit frame.
    virtual VSTGUI::CFrame* ptr() = 0;
    // The host view the frame was made in; null without one.
    virtual Platform::Cocoa::View* window() = 0;
    virtual IEditor* getEditor() = 0;
};

} // namespace Qx
