/*
 * Ties the kit's root frame to a platform view. Events arrive at a private view subclass, become
 * kit points, button words and key codes, and go on to the frame's virtual callbacks, whose result
 * is returned to the platform. In the other direction the frame stores its size, position and
 * visibility and forwards changes and invalidations to the platform view. Until open() has made
 * that view, geometry and visibility are only stored, and invalidations have no effect. Added
 * views are held by reference count, the focus view by a plain pointer.
 */
#include "platform/vstgui/CFrame.h"

#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/View.h"
#include "platform/vstgui/CDragContainer.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/KeyCodes.h"

#include <algorithm>

namespace VSTGUI {
namespace {

using Platform::Cocoa::Event;

// Ors the platform's button, modifier and click state into one word: a left double click with
// shift gives 2 + 16 + 256 = 274. A third click still counts as a double click.
long buttonsOf(const Event& e)
{
    using namespace Platform::Cocoa;
    long b = 0;
    if (e.buttons & kButtonLeft) b |= kLButton;
    if (e.buttons & kButtonMiddle) b |= kMButton;
    if (e.buttons & kButtonRight) b |= kRButton;
    if (e.modifiers & kModifierShift) b |= kShift;
    if (e.modifiers & kModifierControl) b |= kControl;
    if (e.modifiers & kModifierOption) b |= kAlt;
    if (e.modifiers & kModifierCommand) b |= kApple;
    if (e.clickCount >= 2) b |= kDoubleClick;
    return b;
}

// The frame's platform view: turns the window system's events into the kit callbacks.
class FrameView : public Platform::Cocoa::View
{
public:
    FrameView(CFrame* frame, const Platform::Cocoa::NSRect& r) : View(r), frame(frame) {}

    bool keyDown(const Event& e) override
    {
        VstKeyCode k = CreateVstKeyCodeFromNSEvent(e);
        return frame->onKeyDown(k);
    }
    bool keyUp(const Event& e) override
    {
        VstKeyCode k = CreateVstKeyCodeFromNSEvent(e);
        return frame->onKeyUp(k);
    }
    bool mouseDown(const Event& e) override
    {
        CPoint p(e.x, e.y);
        return frame->onMouseDown(p, buttonsOf(e));
    }
    // A drag reaches the frame as onMouseMoved, with whatever buttons the event carries in the
    // word.
    bool mouseDragged(const Event& e) override
    {
        CPoint p(e.x, e.y);
        return frame->onMouseMoved(p, buttonsOf(e));
    }
    bool mouseUp(const Event& e) override
    {
        CPoint p(e.x, e.y);
        return frame->onMouseUp(p, buttonsOf(e));
    }
    // The axis numbers are crossed: platform axis 0 becomes kMouseWheelAxisY, which is 1, and axis
    // 1 becomes kMouseWheelAxisX, which is 0. A plain cast would swap the two directions.
    bool scrollWheel(const Event& e) override
    {
        // Axes other than the two the kit names pass through as they are.
        const CMouseWheelAxis axis = e.axis == 0   ? kMouseWheelAxisY
                                     : e.axis == 1 ? kMouseWheelAxisX
                                                   : CMouseWheelAxis(e.axis);
        return frame->onWheel(CPoint(e.x, e.y), axis, e.delta, buttonsOf(e));
    }
    bool performDrop(double x, double y) override
    {
        if (!frame->isDropActive()) return false;
        // The container lives on the stack for this one call, so onDrop must not keep the pointer.
        CDragContainer drag;
        return frame->onDrop(&drag, CPoint(x, y));
    }

private:
    CFrame* frame;
};

} // namespace

CFrame::CFrame(const CRect& size) : CView(size)
{
    // The frame is its own frame, so getFrame() answers for it as for the views added to it.
    frame = this;
}

CFrame::~CFrame()
{
    for (CView* v : views) {
        // The back pointer is cleared before the reference is dropped, because a view that others
        // still hold outlives the frame.
        v->setFrame(nullptr);
        v->forget();
    }
    delete platformView;
}

bool CFrame::open(Platform::Cocoa::View* parent)
{
    // Refusing a second call keeps the first platform view from being overwritten and leaked.
    if (!parent || platformView) return false;
    platformView = new FrameView(this, {size.left, size.top, size.getWidth(), size.getHeight()});
    // Carries over a setVisible() made before the view existed.
    platformView->setHidden(!visible);
    parent->addSubview(platformView);
    return true;
}

bool CFrame::setSize(float width, float height)
{
    if (width == size.getWidth() && height == size.getHeight()) return false;
    // The top-left corner stays put: a frame at (10, 20) set to 300 × 200 ends at (310, 220).
    size.right = size.left + width;
    size.bottom = size.top + height;
    if (platformView) platformView->setFrameSize(width, height);
    return true;
}

void CFrame::setPosition(CCoord x, CCoord y)
{
    // Shifting by the difference moves both edges, so the size is kept: going from left 10 to x 50
    // adds 40 to left and right.
    size.offset(x - size.left, y - size.top);
    if (platformView) platformView->setFrameOrigin(x, y);
}

void CFrame::getPosition(CCoord& x, CCoord& y) const
{
    x = size.left;
    y = size.top;
}

void CFrame::setVisible(bool v)
{
    CView::setVisible(v);
    if (platformView) platformView->setHidden(!v);
}

void CFrame::invalid()
{
    if (platformView) platformView->setNeedsDisplay();
}

void CFrame::invalidRect(const CRect& r)
{
    if (r.isEmpty()) return;
    if (platformView) platformView->setNeedsDisplayInRect({r.left, r.top, r.getWidth(), r.getHeight()});
}

void CFrame::setFocusView(CView* v)
{
    // Setting the same view again must not make it lose its focus. On a real change the old view
    // is told while it is still the focus view; the new one gets no call from here.
    if (v == focusView) return;
    if (focusView) focusView->looseFocus();
    focusView = v;
}

void CFrame::addView(CView* v)
{
    // A view is listed once at most, so its one remember() matches the one forget() in
    // removeView() or the destructor.
    if (!v || isChild(v)) return;
    v->remember();
    v->setFrame(this);
    views.push_back(v);
}

bool CFrame::removeView(CView* v)
{
    const auto it = std::find(views.begin(), views.end(), v);
    if (it == views.end()) return false;
    views.erase(it);
    // All pointers to the view are dropped before forget(), which may destroy it. The view gets no
    // looseFocus() call on this path.
    if (focusView == v) focusView = nullptr;
    v->setFrame(nullptr);
    v->forget();
    return true;
}

bool CFrame::isChild(const CView* v) const
{
    return std::find(views.begin(), views.end(), v) != views.end();
}

void CFrame::paint(CDrawContext* ctx)
{
    // The bounds start at 0, 0 because drawing uses the frame's own coordinates, not its place in
    // the parent.
    if (ctx) drawRect(ctx, CRect(0, 0, size.getWidth(), size.getHeight()));
}

} // namespace VSTGUI
