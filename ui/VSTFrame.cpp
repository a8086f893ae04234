/*
 * Carries the kit's callbacks for one window to its pages. Repaints run through drawRect and draw,
 * input through mouse, wheel and, without an editor, keyboard; each of these makes the frame's
 * FrameState current before a page is called, and drawing also holds the frame lock. A foreground
 * page, while set, takes the mouse and wheel input instead of the page, though both are drawn. The
 * pages are resized with the frame but not deleted by it, while the overlay list is created on
 * demand and deleted with the frame.
 */
#include "ui/VSTFrame.h"

#include "platform/cocoa/Input.h"
#include "platform/cocoa/View.h"
#include "platform/vstgui/CDragContainer.h"
#include "ui/KeyTranslation.h"
#include "ui/PelornUI.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <string>

namespace Qx {

namespace {
constexpr int kMaxWidth = 4096;
constexpr int kMaxHeight = 2160;
constexpr int kButtonBits = 1 | 2 | 4;
// These two bits lie above the flags 1 to 128 built below, so they can be ORed into the same word.
constexpr int kWentDown = 0x100;
constexpr int kReleased = 0x200;

// The small addition keeps a coordinate that fell just short of a whole number from losing a
// pixel: 479.99995 gives 480, while 479.5 still gives 479.
int truncated(double v)
{
    return int(v + 0.0001);
}

// The kit's button word as the system's mouse flags.
int flagsOf(long kit)
{
    using namespace VSTGUI;
    int flags = int(kit & kReleased);
    if (kit & kLButton) flags |= 1;
    if (kit & kMButton) flags |= 2;
    if (kit & kRButton) flags |= 4;
    if (kit & kShift) flags |= 8;
    if (kit & kControl) flags |= 16;
    if (kit & kAlt) flags |= 32;
    if (kit & kApple) flags |= 64;
    if (kit & kDoubleClick) flags |= 128;
    return flags;
}

// The platform's buttons and modifiers as they stand now.
int currentFlags()
{
    using namespace Platform::Cocoa;
    // Gives the same bits as flagsOf for buttons and modifiers, but no double-click or release
    // bit; onMouseUp adds the release itself.
    const InputState s = inputState();
    int flags = 0;
    if (s.buttons & kButtonLeft) flags |= 1;
    if (s.buttons & kButtonMiddle) flags |= 2;
    if (s.buttons & kButtonRight) flags |= 4;
    if (s.modifiers & kModifierShift) flags |= 8;
    if (s.modifiers & kModifierControl) flags |= 16;
    if (s.modifiers & kModifierOption) flags |= 32;
    if (s.modifiers & kModifierCommand) flags |= 64;
    return flags;
}

Point relative(Point p, const View* v)
{
    return {p.x - v->getSize().left, p.y - v->getSize().top};
}
} // namespace

VSTFrame::VSTFrame(const char*, const Rect& r, Platform::Cocoa::View* host, IEditor* e)
    : CFrame(VSTGUI::CRect(r.left, r.top, r.right, r.bottom)), editor(e), hostView(host),
      widgets(FrameState::acquire(e))
{
    widgets->makeCurrent();
    if (hostView) {
        // Inside a host the frame's own rectangle starts at 0, 0, so the offset given in r is
        // dropped and only its size is kept.
        CView::setViewSize(VSTGUI::CRect(0, 0, r.width(), r.height()));
        open(hostView);
    }
}

VSTFrame::~VSTFrame()
{
    delete overlays;
    overlays = nullptr;
    setView(nullptr);
    foreground = nullptr;
    // Comes last because setView above still makes widgets current.
    FrameState::release(widgets);
}

void VSTFrame::drawPages(IDrawContext* ctx)
{
    if (page) page->draw(ctx);
    if (foreground) foreground->draw(ctx);
}

void VSTFrame::draw(IDrawContext* ctx, PelornUI*)
{
    widgets->makeCurrent();
    lock(kLockForever);
    widgets->drawing = true;
    widgets->drawingInto = ctx;
    drawPages(ctx);
    // Cleared before the overlays are redrawn, so drawingInto names ctx only while the pages draw;
    // the drawing flag stays set until the overlays are done.
    widgets->drawingInto = nullptr;
    if (overlays) {
        overlays->lock(kLockForever);
        overlays->redraw(true);
        overlays->unlock();
    }
    pending = nullptr;
    widgets->drawing = false;
    unlock();
}

void VSTFrame::drawRect(VSTGUI::CDrawContext* context, const VSTGUI::CRect&)
{
    // draw takes the same lock again, so it has to allow nesting on one thread. The inner block
    // ends the wrapper context's life before the lock is let go.
    lock(kLockForever);
    {
        VSTDrawContext ctx;
        ctx.attach(context);
        ctx.setFont("Quorvalen-Regular", 12, 0);
        draw(&ctx, nullptr);
    }
    unlock();
}

void VSTFrame::drawOverlay(IDrawContext* ctx, Rect)
{
    widgets->makeCurrent();
    lock(kLockForever);
    // The previous values are put back afterwards, so a call arriving while draw is still running
    // does not switch its drawing flag off.
    const bool was = widgets->drawing;
    const IDrawContext* into = widgets->drawingInto;
    widgets->drawing = true;
    widgets->drawingInto = nullptr;
    drawPages(ctx);
    widgets->drawing = was;
    widgets->drawingInto = into;
    unlock();
}

void VSTFrame::redraw()
{
    if (!pending) invalid();
}

void VSTFrame::invalidateDirtyAreas()
{
    // Only a difference from the last seen count matters, not its size, so several marks made
    // elsewhere cost one full invalidation.
    if (const unsigned marks = FrameState::marksElsewhere(); marks != marksSeen) {
        marksSeen = marks;
        invalid();
    }
    std::vector<FrameState::DirtyArea>& areas = widgets->dirtyAreas;
    // A control outside any panel draws at its own rectangle in the frame's coordinates; a
    // panel that is neither page is not shown here.
    for (const FrameState::DirtyArea& d : areas)
        if (d.top && (d.top == page || d.top == foreground || !dynamic_cast<const PelornUI*>(d.top)))
            invalidRect(VSTGUI::CRect(d.area.left, d.area.top, d.area.right, d.area.bottom));
    areas.clear();
}

// Sets the mark even when e is null, which lifts it without invalidating. While it is set the
// plain redraw() does nothing, until draw clears it.
void VSTFrame::redraw(Event* e)
{
    pending = e;
    if (e) invalid();
}

void VSTFrame::setView(PelornUI* p)
{
    widgets->makeCurrent();
    page = p;
    if (p) p->setSize(Rect{0, 0, getSize().width(), getSize().height()});
}

void VSTFrame::setForeground(PelornUI* p)
{
    widgets->makeCurrent();
    foreground = p;
    if (p) p->setSize(Rect{0, 0, getSize().width(), getSize().height()});
}

bool VSTFrame::setSize(const Rect& r)
{
    const Rect now = getSize();
    const bool moved = r.left != now.left || r.top != now.top;
    const bool resized = r.width() != now.width() || r.height() != now.height();
    // Each side is clamped on its own: 5000 × 1000 becomes 4096 × 1000.
    if (resized) setSize(float(std::min(r.width(), kMaxWidth)), float(std::min(r.height(), kMaxHeight)));
    if (moved) setPosition(r.left, r.top);
    invalid();
    return moved || resized;
}

bool VSTFrame::setSize(float width, float height)
{
    widgets->makeCurrent();
    if (!CFrame::setSize(width, height)) return false;
    const Rect R{0, 0, int(width), int(height)};
    PelornUI* editorPage = editor ? static_cast<PelornUI*>(editor->page) : nullptr;
    if (editorPage) editorPage->setSize(R);
    // The editor's page is often the shown page too; the comparison keeps it from being resized
    // twice.
    if (page && page != editorPage) page->setSize(R);
    if (foreground) foreground->setSize(R);
    return true;
}

Rect VSTFrame::getSize() const
{
    const VSTGUI::CRect& r = getViewSize();
    return {truncated(r.left), truncated(r.top), truncated(r.right), truncated(r.bottom)};
}

// The origin comes from the kit frame's position and the extent from its view size, so the two are
// joined here: position 10, 20 with size 300 × 200 gives 10, 20, 310, 220.
bool VSTFrame::getPosition(Rect& r) const
{
    double x = 0, y = 0;
    CFrame::getPosition(x, y);
    const VSTGUI::CRect& s = getViewSize();
    const int left = truncated(x), top = truncated(y);
    r = {left, top, left + truncated(s.getWidth()), top + truncated(s.getHeight())};
    return true;
}

void VSTFrame::setVisible(bool visible)
{
    if (isVisible() != visible) {
        CFrame::setVisible(visible);
        CFrame::setDirty(true);
    }
    // Adding or removing the platform view happens on each call, even when the kit's visibility
    // did not change; without a host view there is nothing to add it to.
    Platform::Cocoa::View* view = getPlatformView();
    if (!hostView || !view) return;
    if (visible)
        hostView->addSubview(view);
    else
        view->removeFromSuperview();
}

void VSTFrame::setDragTarget(IDragTarget* target)
{
    dragTarget = target;
    setDropActive(target != nullptr);
}

bool VSTFrame::isMaximised() const
{
    return hostView && hostView->isInFullScreenMode();
}

// Keys ------------------------------------------------------------------------------------------

bool VSTFrame::onKeyDown(VstKeyCode& k)
{
    if (editor) return keyDownToEditor(editor, k);
    PelornKeyCode key = keyDownCode(k);
    return keyboard(key);
}

bool VSTFrame::onKeyUp(VstKeyCode& k)
{
    if (editor) return keyUpToEditor(editor, k);
    PelornKeyCode key = keyUpCode(k);
    return keyboard(key);
}

bool VSTFrame::keyboard(PelornKeyCode& key)
{
    widgets->makeCurrent();
    // Reached with an editor only when keyboard is called directly, since the kit's key callbacks
    // pass the key to the editor themselves.
    if (editor) return key.release ? editor->onKeyUp(key) : editor->onKeyDown(key);
    // A frame of its own window (no editor behind it) gives the keys to its page.
    PelornUI* target = foreground ? foreground : page;
    if (!target) return false;
    // The page's answer is not looked at: a key counts as handled as soon as there is a page to
    // take it.
    target->keyboard(key);
    return true;
}

// Mouse -----------------------------------------------------------------------------------------

bool VSTFrame::onMouseDown(VSTGUI::CPoint& p, const long& buttons)
{
    return onMouseMoved(p, buttons);
}

bool VSTFrame::onMouseMoved(VSTGUI::CPoint& p, const long& buttons)
{
    int flags = flagsOf(buttons);
    // The press bit is added only on the step from no buttons to some. A left press gives 0x101,
    // moves with it held give 1, and a right button joining it gives 5 without the press bit.
    if (mouseState == 0 && (flags & kButtonBits)) flags |= kWentDown;
    mouseState = flags & kButtonBits;
    mouse(Point{int(p.x), int(p.y)}, flags);
    return true;
}

bool VSTFrame::onMouseUp(VSTGUI::CPoint& p, const long&)
{
    mouseState = 0;
    // The flags are read from the platform, not from the kit's argument, so a button still held
    // stays in the word beside the release bit.
    mouse(Point{int(p.x), int(p.y)}, currentFlags() | kReleased);
    return true;
}

void VSTFrame::mouse(Point p, int buttons)
{
    widgets->makeCurrent();
    if (foreground)
        foreground->mouse(relative(p, foreground), buttons);
    else if (page)
        page->mouse(p, buttons);
    // The capture ends once the buttons are up or released.
    if (Control::focus && (buttons == 0 || (buttons & kReleased))) {
        // The page has already handled the event by now, so the control still held the focus
        // during its own release. The focus is cleared last, after the holder has left modal state
        // and been marked for redrawing.
        Control* holder = Control::focus;
        holder->setModal(false);
        holder->setDirty(true);
        Control::focus = nullptr;
    }
}

bool VSTFrame::onWheel(const VSTGUI::CPoint& p, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                       const long&)
{
    const Point at{int(p.x), int(p.y)};
    if (axis == VSTGUI::kMouseWheelAxisY)
        wheel(at, distance, 0);
    else if (axis == VSTGUI::kMouseWheelAxisX)
        wheel(at, 0, distance);
    // Other axes are reported as handled too, though nothing is passed on.
    return true;
}

void VSTFrame::wheel(Point p, float dx, float dy)
{
    widgets->makeCurrent();
    if (foreground)
        foreground->wheel(relative(p, foreground), dx, dy);
    else if (page)
        page->wheel(p, dx, dy);
}

// Drops -----------------------------------------------------------------------------------------

bool VSTFrame::onDrop(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint&)
{
    widgets->makeCurrent();
    if (!dragTarget || !drag || drag->getCount() == 0) return false;
    int32_t size = 0, type = 0;
    const void* data = drag->first(size, type);
    if (!data || size <= 0) return false;
    if (type == VSTGUI::CDragContainer::kFile) {
        // The length comes from the drag container, so the bytes are copied into a string to give
        // the target a terminated path. Only the first item is read, and other types are accepted
        // without reaching the target.
        const std::string path(static_cast<const char*>(data), size_t(size));
        dragTarget->onDropFile(path.c_str());
    }
    return true;
}

// Overlays --------------------------------------------------------------------------------------

void VSTFrame::addOverlay(IOverlay* o)
{
    if (!overlays) {
        overlays = IOverlays::create(this);
        overlays->show(true);
    }
    // A null o still leaves the list created and shown.
    if (!o) return;
    overlays->lock(kLockForever);
    // Attached before it joins the list, and under the list's lock, so a redraw holding that lock
    // does not meet a half-added overlay.
    o->attach(overlays);
    overlays->list().push_back(o);
    overlays->unlock();
}

void VSTFrame::removeOverlay(IOverlay* o)
{
    if (!overlays) return;
    overlays->lock(kLockForever);
    auto& list = overlays->list();
    const auto it = std::find(list.begin(), list.end(), o);
    // An overlay that is not in the list is ignored.
    if (it != list.end()) list.erase(it);
    overlays->unlock();
}

void VSTFrame::redrawOverlays()
{
    if (!overlays) return;
    // Takes the list's lock only, not the frame lock, and the pages are not drawn from here.
    overlays->lock(kLockForever);
    overlays->redraw(true);
    overlays->unlock();
}

} // namespace Qx
