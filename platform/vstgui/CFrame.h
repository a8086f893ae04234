#pragma once
// The kit's views and root frame. A frame owns a platform view inside the host's view, keeps
// its size, position and visibility, drop activation and a focus view, passes its invalidations
// to its platform view, and receives the kit callbacks: repaint, keys, mouse, wheel and drops,
// turned from the platform's events by its platform view.
#include "platform/vstgui/CBaseObject.h"
#include "platform/vstgui/CGeometry.h"
#include "platform/vstgui/VstKeyCode.h"

#include <vector>

namespace Platform::Cocoa {
class View;
}

namespace VSTGUI {

class CDrawContext;
class CDragContainer;
class CFrame;

enum CMouseWheelAxis : int
{
    kMouseWheelAxisX = 0,
    kMouseWheelAxisY = 1,
};

// The kit's mouse button word.
enum CButtonState : long
{
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
    kDoubleClick = 1 << 8,
};

class CView : public CBaseObject
{
public:
    explicit CView(const CRect& size) : size(size) {}

    const CRect& getViewSize() const { return size; }
    virtual void setViewSize(const CRect& r) { size = r; }
    virtual bool isVisible() const { return visible; }
    virtual void setVisible(bool v) { visible = v; }
    virtual bool isDirty() const { return dirty; }
    virtual void setDirty(bool d = true) { dirty = d; }
    // Focus moves here; true when the view took it.
    virtual bool takeFocus() { return true; }
    virtual void looseFocus() {}
    CFrame* getFrame() const { return frame; }
    void setFrame(CFrame* f) { frame = f; }

protected:
    CRect size;
    bool visible = true;
    bool dirty = false;
    CFrame* frame = nullptr;
};

class CFrame : public CView
{
public:
    explicit CFrame(const CRect& size);
    // Releases the views added to it and destroys its platform view.
    ~CFrame() override;

    // Creates the frame's platform view inside parent at the frame's rectangle; false when
    // there is no parent or it was opened already.
    bool open(Platform::Cocoa::View* parent);
    Platform::Cocoa::View* getPlatformView() const { return platformView; }

    // Resizes the frame (and its platform view); true when the size changed.
    virtual bool setSize(float width, float height);
    void setPosition(CCoord x, CCoord y);
    void getPosition(CCoord& x, CCoord& y) const;
    void setVisible(bool v) override;

    // Marks the whole frame for repainting.
    void invalid();
    // Marks a rectangle of the frame (its own coordinates) for repainting; the window then
    // draws only what was marked.
    void invalidRect(const CRect& r);

    void setDropActive(bool on) { dropActive = on; }
    bool isDropActive() const { return dropActive; }
    void setFocusView(CView* v);
    CView* getFocusView() const { return focusView; }
    // The frame takes a reference to the view; removeView drops it.
    void addView(CView* v);
    bool removeView(CView* v);
    bool isChild(const CView* v) const;

    // Repaints the frame into ctx (drawRect over the frame's bounds: what ctx is clipped to is
    // all that shows).
    void paint(CDrawContext* ctx);

    // Kit callbacks; coordinates are the frame's own. The defaults use nothing.
    virtual void drawRect(CDrawContext*, const CRect&) {}
    virtual bool onKeyDown(VstKeyCode&) { return false; }
    virtual bool onKeyUp(VstKeyCode&) { return false; }
    virtual bool onMouseDown(CPoint&, const long&) { return false; }
    virtual bool onMouseUp(CPoint&, const long&) { return false; }
    virtual bool onMouseMoved(CPoint&, const long&) { return false; }
    virtual bool onDrop(CDragContainer*, const CPoint&) { return false; }
    virtual bool onWheel(const CPoint&, const CMouseWheelAxis&, const float&, const long&) { return false; }

private:
    Platform::Cocoa::View* platformView = nullptr;
    std::vector<CView*> views;
    CView* focusView = nullptr;
    bool dropActive = false;
};

} // namespace VSTGUI
