#pragma once
// Posting events into the offscreen window system, as a test or a real window backend does.
// A posted event waits on the main run loop's queue (RunLoop::drain delivers it); sendEvent
// delivers at once. Delivery first updates the input state (modifiers, pressed buttons, mouse
// location), so a handler that reads the input state sees the state of its own event.
//
// Mouse and wheel events go to the deepest visible view under the point; a view that took a
// mouse-down keeps the following events until the buttons are up, wherever they fall. Keys go
// to the first responder of the window they are sent to, else to its topmost view along the
// last visible subviews. An event the receiver does not use goes on to its superview.
//
// Each window (the top view of a view tree: a window's content view, or a root a test builds)
// has its own first responder, moved only by the calls below: a dialog's text field and the
// editor behind it keep theirs.
#include "platform/cocoa/View.h"

#include <functional>

namespace Platform::Cocoa {

// Coordinates are in the root view's own coordinates. True when a view used the event.
bool sendEvent(View* root, Event event);
void postEvent(View* root, const Event& event);

// A drop of the drag pasteboard's contents at (x, y) of the root view.
bool sendDrop(View* root, double x, double y);
void postDrop(View* root, double x, double y);

// The view becomes the first responder of the window that holds it (nothing for null).
void makeFirstResponder(View* view);
// When the view is its window's first responder, the window has none (its keys go to the
// default view).
void resignFirstResponder(View* view);
// The first responder of the window that holds the view; null when it has none.
View* firstResponder(View* window);
// A local monitor of key events: called with every key-down and key-up before it is delivered
// (it may change the first responder, which then receives the event). Answers its number.
int addLocalKeyMonitor(std::function<void(const Event&)> monitor);
// While one lives, a modal window has the keys: the local monitors see none of them.
class ModalSession
{
public:
    ModalSession();
    ~ModalSession();
    ModalSession(const ModalSession&) = delete;
    ModalSession& operator=(const ModalSession&) = delete;
};
void removeMonitor(int number);

// Helpers that build the usual events. A key event's characters are what its key typed; the
// characters the key types without modifiers are given, else a printable ASCII character stands
// for the key that types it alone (a letter's key in lower case) and other text came from no key.
Event keyEvent(bool down, const std::string& characters, uint16_t keyCode, uint32_t modifiers,
               const char* baseCharacters = nullptr);
Event mouseEvent(EventType type, double x, double y, uint32_t buttons, uint32_t modifiers = 0,
                 int clickCount = 1);
Event wheelEvent(double x, double y, int axis, float delta, uint32_t modifiers = 0);

// Forgets the first responders and any mouse grab (tests, and a view being destroyed).
void resetEventState();
void forgetView(View* view);

} // namespace Platform::Cocoa
