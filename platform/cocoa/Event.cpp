/*
 * Routes input events to views. sendEvent updates the shared modifier and mouse state, picks a
 * target, and dispatch offers the event to it and then to its ancestors. Keys go to the window's
 * first responder, and mouse events to the view under the pointer or the one holding the grab. The
 * post functions defer the same work to the main run loop. First responders and the grab are raw
 * pointers, so forgetView has to drop a view before it is destroyed.
 */
#include "platform/cocoa/Event.h"

#include <map>
#include <vector>

#include "platform/cocoa/Input.h"
#include "platform/cocoa/RunLoop.h"

namespace Platform::Cocoa {
namespace {
// The first responder of each window, the last made first: a window is the top view of a view
// tree, and its first responder is the latest one made within it.
std::vector<View*> gFirstResponders;
// The view that took the last press; it receives drags and releases until no button is down.
View* gMouseGrab = nullptr;

bool dispatch(View* target, Event event, bool (View::*handler)(const Event&))
{
    // The event travels up the superview chain until a view uses it, in each view's coordinates.
    for (View* v = target; v; v = v->superview()) {
        if ((v->*handler)(event)) return true;
        // Adding the frame origin moves the point into the parent's coordinates: (5, 6) in a view
        // at (30, 40) becomes (35, 46). The frame is read after the handler ran, so a handler that
        // returns false must leave its view alive.
        event.x += v->frame().x;
        event.y += v->frame().y;
    }
    return false;
}

// Without a first responder, follows the last visible subview at each level down to a view that
// has none; root itself is the answer when nothing in it is visible.
View* keyTarget(View* root)
{
    if (View* responder = firstResponder(root)) return responder;
    View* v = root;
    for (;;) {
        View* next = nullptr;
        for (auto it = v->subviews().rbegin(); it != v->subviews().rend(); ++it)
            if (!(*it)->isHidden()) {
                next = *it;
                break;
            }
        if (!next) return v;
        v = next;
    }
}

// The view under the root-relative point and the point in its coordinates.
View* locate(View* root, double& x, double& y)
{
    // The hit test is given the point in the coordinates of root's parent, hence root's own origin
    // is added.
    View* hit = root->hitTest(x + root->frame().x, y + root->frame().y);
    if (!hit) return nullptr;
    double ox = 0, oy = 0;
    hit->convertToRoot(ox, oy);
    double rx = 0, ry = 0;
    root->convertToRoot(rx, ry);
    // The difference of the two origins is the hit view's offset within root: with an offset of
    // (100, 50), the point (120, 60) becomes (20, 10).
    x -= ox - rx;
    y -= oy - ry;
    return hit;
}

View* topOf(View* v)
{
    while (v && v->superview())
        v = v->superview();
    return v;
}

bool sameWindow(View* a, View* b)
{
    return topOf(a) == topOf(b);
}

// The same conversion as in locate but without a hit test, so a drag outside the grabbing view
// gives coordinates that are negative or beyond its size.
void toView(View* root, View* v, double& x, double& y)
{
    double ox = 0, oy = 0, rx = 0, ry = 0;
    v->convertToRoot(ox, oy);
    root->convertToRoot(rx, ry);
    x -= ox - rx;
    y -= oy - ry;
}
} // namespace

namespace {
std::map<int, std::function<void(const Event&)>>& keyMonitors()
{
    static std::map<int, std::function<void(const Event&)>> monitors;
    return monitors;
}
// A count rather than a flag, so that ending an inner modal session leaves the outer one in force.
int gModalDepth = 0;
} // namespace

ModalSession::ModalSession()
{
    ++gModalDepth;
}

ModalSession::~ModalSession()
{
    --gModalDepth;
}

int addLocalKeyMonitor(std::function<void(const Event&)> monitor)
{
    static int next = 0;
    // Numbers start at 1 and are not reused, so a stale number cannot remove a newer monitor. The
    // map's order makes monitors run in the order they were added.
    keyMonitors()[++next] = std::move(monitor);
    return next;
}

void removeMonitor(int number)
{
    keyMonitors().erase(number);
}

bool sendEvent(View* root, Event event)
{
    if (!root) return false;
    setModifiers(event.modifiers);
    // A modal session silences the monitors only; the key still goes to its target view.
    if ((event.type == EventType::KeyDown || event.type == EventType::KeyUp) && gModalDepth == 0) {
        // A copy: a monitor may remove itself.
        const auto monitors = keyMonitors();
        for (const auto& [number, monitor] : monitors)
            monitor(event);
    }
    switch (event.type) {
    case EventType::KeyDown:
        return dispatch(keyTarget(root), event, &View::keyDown);
    case EventType::KeyUp:
        return dispatch(keyTarget(root), event, &View::keyUp);
    default:
        break;
    }
    double rx = event.x, ry = event.y;
    root->convertToRoot(rx, ry);
    // Recorded before a target is sought, so the location is current even when the event hits no
    // view.
    setMouseLocation(rx, ry);
    // wheelEvent sets no buttons, so taking them from a scroll could lose a press that is still
    // held.
    if (event.type != EventType::ScrollWheel) setPressedButtons(event.buttons);

    View* target = nullptr;
    // A grab belongs to its own window: a menu or dialog opened while the button was down in
    // another window takes its clicks itself.
    if (event.type != EventType::ScrollWheel && gMouseGrab && sameWindow(root, gMouseGrab)) {
        target = gMouseGrab;
        toView(root, target, event.x, event.y);
    } else {
        target = locate(root, event.x, event.y);
    }
    if (!target) return false;
    switch (event.type) {
    case EventType::MouseDown:
        // Set before dispatch, so forgetView can clear it if the handler destroys the view. The
        // grab stays with the view that was hit even when an ancestor uses the press.
        gMouseGrab = target;
        return dispatch(target, event, &View::mouseDown);
    case EventType::MouseDragged:
        return dispatch(target, event, &View::mouseDragged);
    case EventType::MouseUp:
        // With two buttons held, releasing one keeps the grab; releasing the last ends it, yet
        // this event still reaches the grabbing view through target.
        if (event.buttons == 0) gMouseGrab = nullptr;
        return dispatch(target, event, &View::mouseUp);
    default:
        return dispatch(target, event, &View::scrollWheel);
    }
}

void postEvent(View* root, const Event& event)
{
    // The window may close before the queue drains.
    RunLoop::main().post([root, event] {
        if (View::exists(root)) sendEvent(root, event);
    });
}

bool sendDrop(View* root, double x, double y)
{
    if (!root) return false;
    View* target = locate(root, x, y);
    for (View* v = target; v; v = v->superview()) {
        // Like dispatch, offers the drop to each ancestor in turn, with the point in that view's
        // own coordinates.
        if (v->performDrop(x, y)) return true;
        x += v->frame().x;
        y += v->frame().y;
    }
    return false;
}

void postDrop(View* root, double x, double y)
{
    RunLoop::main().post([root, x, y] {
        if (View::exists(root)) sendDrop(root, x, y);
    });
}

void makeFirstResponder(View* view)
{
    if (!view) return;
    View* const window = topOf(view);
    // Clears the window's earlier entries first. Two can still meet in one window when a view tree
    // is attached to another later, and then the one nearer the back wins.
    std::erase_if(gFirstResponders, [window](View* r) { return topOf(r) == window; });
    gFirstResponders.push_back(view);
}

void resignFirstResponder(View* view)
{
    // Only the current first responder can resign, so a late call from a view that has already
    // lost the role does not take it from its successor.
    if (!view || firstResponder(view) != view) return;
    View* const window = topOf(view);
    std::erase_if(gFirstResponders, [window](View* r) { return topOf(r) == window; });
}

// Takes any view of the window, not just the top one, since both sides are compared by their top
// view.
View* firstResponder(View* window)
{
    if (!window) return nullptr;
    View* const top = topOf(window);
    for (auto it = gFirstResponders.rbegin(); it != gFirstResponders.rend(); ++it)
        if (topOf(*it) == top) return *it;
    return nullptr;
}

Event keyEvent(bool down, const std::string& characters, uint16_t keyCode, uint32_t modifiers,
               const char* baseCharacters)
{
    Event e;
    e.type = down ? EventType::KeyDown : EventType::KeyUp;
    e.characters = characters;
    e.charactersIgnoringModifiers = characters;
    if (baseCharacters) {
        e.baseCharacters = baseCharacters;
    } else if (characters.size() == 1 && characters[0] >= ' ' && characters[0] <= '~') {
        const char c = characters[0];
        e.baseCharacters = std::string(1, c >= 'A' && c <= 'Z' ? char(c + 'a' - 'A') : c);
    }
    e.keyCode = keyCode;
    e.modifiers = modifiers;
    return e;
}

Event mouseEvent(EventType type, double x, double y, uint32_t buttons, uint32_t modifiers, int clickCount)
{
    Event e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    e.modifiers = modifiers;
    e.clickCount = clickCount;
    return e;
}

Event wheelEvent(double x, double y, int axis, float delta, uint32_t modifiers)
{
    Event e;
    e.type = EventType::ScrollWheel;
    e.x = x;
    e.y = y;
    e.axis = axis;
    e.delta = delta;
    e.modifiers = modifiers;
    return e;
}

// Key monitors and the modal depth are not reset here; they end with removeMonitor and the
// session's destructor.
void resetEventState()
{
    gFirstResponders.clear();
    gMouseGrab = nullptr;
}

// firstResponder walks up from every stored view, so one left in the list after its destruction
// would be read through.
void forgetView(View* view)
{
    std::erase(gFirstResponders, view);
    if (gMouseGrab == view) gMouseGrab = nullptr;
}

} // namespace Platform::Cocoa
