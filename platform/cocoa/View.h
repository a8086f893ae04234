#pragma once
// Views of the offscreen window system: a frame in the superview's coordinates (origin top
// left), bounds, ordered subviews (the last is on top), a hidden flag and a full-screen flag.
// Events reach views through the handlers below; see Event.h for how they are posted.
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Cocoa {

struct NSRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const NSRect&, const NSRect&) = default;
};

enum class EventType
{
    KeyDown,
    KeyUp,
    MouseDown,
    MouseDragged, // a move, with or without buttons
    MouseUp,
    ScrollWheel,
};

// One input event. Coordinates are in the receiving view's own coordinates when it arrives.
struct Event
{
    EventType type = EventType::MouseDragged;
    // Keys: the characters typed (UTF-8), the characters without modifiers, the hardware key
    // code and the modifier flags (Input.h, Caps Lock included).
    std::string characters;
    std::string charactersIgnoringModifiers;
    uint16_t keyCode = 0;
    uint32_t modifiers = 0;
    // Mouse: location, the pressed buttons after the event (Input.h) and the click count.
    double x = 0;
    double y = 0;
    uint32_t buttons = 0;
    int clickCount = 0;
    // Wheel: axis 0 vertical, 1 horizontal (others pass through) and the distance.
    int axis = 0;
    float delta = 0;
};

class View
{
public:
    explicit View(const NSRect& frame = {});
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    // Leaves its superview and releases its subviews' link to it.
    virtual ~View();

    const NSRect& frame() const { return frameRect; }
    virtual void setFrame(const NSRect& r);
    void setFrameOrigin(double x, double y);
    void setFrameSize(double width, double height);
    // {0, 0, width, height}.
    NSRect bounds() const { return {0, 0, frameRect.width, frameRect.height}; }

    // Appends v on top (taking it from its old superview first); nothing for null or itself.
    void addSubview(View* v);
    void removeFromSuperview();
    View* superview() const { return parent; }
    const std::vector<View*>& subviews() const { return children; }

    bool isHidden() const { return hidden; }
    void setHidden(bool h) { hidden = h; }
    bool isInFullScreenMode() const { return fullScreen; }
    void enterFullScreenMode() { fullScreen = true; }
    void exitFullScreenMode() { fullScreen = false; }

    // The deepest visible view under the point (in this view's superview coordinates), this
    // view when no subview is there; null when the point is outside or the view is hidden.
    View* hitTest(double x, double y);
    // The point from this view's coordinates into the top view's (the one without superview).
    void convertToRoot(double& x, double& y) const;

    // Whether v is a view that exists now (a posted event checks its window before delivery).
    static bool exists(const View* v);

    // Handlers; true when the event was used. The defaults use nothing.
    virtual bool keyDown(const Event&) { return false; }
    virtual bool keyUp(const Event&) { return false; }
    virtual bool mouseDown(const Event&) { return false; }
    virtual bool mouseDragged(const Event&) { return false; }
    virtual bool mouseUp(const Event&) { return false; }
    virtual bool scrollWheel(const Event&) { return false; }
    // A drop from the drag pasteboard at (x, y) in this view's coordinates.
    virtual bool performDrop(double, double) { return false; }

private:
    NSRect frameRect;
    View* parent = nullptr;
    std::vector<View*> children;
    bool hidden = false;
    bool fullScreen = false;
};

} // namespace Platform::Cocoa
