#pragma once
// Views of the offscreen window system: a frame in the superview's coordinates (origin top
// left), bounds, ordered subviews (the last is on top), a hidden flag and a full-screen flag.
// Events reach views through the handlers below; see Event.h for how they are posted.
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Cocoa {

class Screen;
class View;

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

// Options of a view's full-screen mode: on all screens, and the application's presentation
// options while it lasts (negative: not given).
struct FullScreenOptions
{
    bool allScreens = true;
    int64_t presentationOptions = -1;
};

enum class LayoutAttribute
{
    Left,
    Right,
    Top,
    Bottom,
    Width,
    Height,
};

// item.attribute = toItem.toAttribute + constant; toItem null stands for 0 (a fixed size). A
// view that is the holder of the constraint or one of its ancestors is read by its bounds, any
// other view by its frame.
struct LayoutConstraint
{
    View* item = nullptr;
    LayoutAttribute attribute = LayoutAttribute::Left;
    View* toItem = nullptr;
    LayoutAttribute toAttribute = LayoutAttribute::Left;
    double constant = 0;
};

// One input event. Coordinates are in the receiving view's own coordinates when it arrives.
struct Event
{
    EventType type = EventType::MouseDragged;
    // Keys: the characters typed (UTF-8), the characters under Shift and Caps Lock alone, the
    // characters the key types without any modifier (empty for text that no key typed), the
    // hardware key code and the modifier flags (Input.h, Caps Lock included).
    std::string characters;
    std::string charactersIgnoringModifiers;
    std::string baseCharacters;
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
    virtual void setFrameSize(double width, double height);
    // {0, 0, width, height}.
    NSRect bounds() const { return {0, 0, frameRect.width, frameRect.height}; }

    // Appends v on top (taking it from its old superview first); nothing for null or itself.
    void addSubview(View* v);
    void removeFromSuperview();
    View* superview() const { return parent; }
    const std::vector<View*>& subviews() const { return children; }

    bool isHidden() const { return hidden; }
    // Showing or hiding marks the view's rectangle for drawing anew.
    void setHidden(bool h);
    bool isInFullScreenMode() const { return fullScreen; }
    void enterFullScreenMode() { enterFullScreenMode(nullptr, {}); }
    void exitFullScreenMode() { exitFullScreenMode({}); }
    // Entering fills the screen (the main screen for null) and keeps the windowed size; leaving
    // gives it back, and a presentation option given becomes the application's. Nothing when
    // the view is in that mode already. A view shown in a window that is not full screen itself
    // takes the window along: the window covers the screen while the view does.
    void enterFullScreenMode(Screen* screen, const FullScreenOptions& options);
    void exitFullScreenMode(const FullScreenOptions& options);
    // The options of the last enter or exit.
    const FullScreenOptions& fullScreenOptions() const { return screenOptions; }

    // Constraints held by this view, applied at once and whenever it is resized. A view that
    // leaves its superview takes the constraints naming it out of every ancestor.
    void addConstraint(const LayoutConstraint& c);
    const std::vector<LayoutConstraint>& constraints() const { return layoutConstraints; }
    void layout();

    // The deepest visible view under the point (in this view's superview coordinates), this
    // view when no subview is there; null when the point is outside or the view is hidden.
    View* hitTest(double x, double y);
    // The point from this view's coordinates into the top view's (the one without superview).
    void convertToRoot(double& x, double& y) const;

    // Whether v is a view that exists now (a posted event checks its window before delivery).
    static bool exists(const View* v);

    // Marks the view, or a rectangle of it (its own coordinates), for drawing anew: the mark is
    // kept by the top view in its coordinates, where the window that shows it takes it. Many
    // marks become one rectangle around them.
    void setNeedsDisplay() { setNeedsDisplayInRect(bounds()); }
    void setNeedsDisplayInRect(const NSRect& r);
    // The top view's marks, taken (top view coordinates, each within its bounds); false for
    // none. The caller draws them.
    bool takeNeedsDisplay(std::vector<NSRect>& out);

    // Handlers; true when the event was used. The defaults use nothing.
    virtual bool keyDown(const Event&) { return false; }
    virtual bool keyUp(const Event&) { return false; }
    virtual bool mouseDown(const Event&) { return false; }
    virtual bool mouseDragged(const Event&) { return false; }
    virtual bool mouseUp(const Event&) { return false; }
    virtual bool scrollWheel(const Event&) { return false; }
    // A drop from the drag pasteboard at (x, y) in this view's coordinates.
    virtual bool performDrop(double, double) { return false; }
    // Asked before the window that hosts this view closes through its close box: false keeps
    // the window open (the view's owner had a reason, say an unsaved document).
    virtual bool shouldCloseWindow() { return true; }

private:
    NSRect frameRect;
    View* parent = nullptr;
    std::vector<View*> children;
    bool hidden = false;
    bool fullScreen = false;
    FullScreenOptions screenOptions;
    NSRect windowedFrame;
    // The window's place before the view took it onto the screen; none when it did not.
    bool tookWindow = false;
    NSRect windowedWindow;
    std::vector<LayoutConstraint> layoutConstraints;
    std::vector<NSRect> needsDisplay; // on the top view only
};

} // namespace Platform::Cocoa
