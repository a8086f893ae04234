#pragma once
// Top-level windows of the offscreen window system. A window owns its content view, which fills
// its content rectangle (screen coordinates, origin top left); it keeps a style mask, a title,
// a collection behaviour, its place in the front-to-back order and whether it is the key
// window. The close box asks windowShouldClose first; full screen fills the main screen and
// gives the windowed rectangle back on leaving. Observers hear of resizes and of entering and
// leaving full screen, after the change. Main thread only.
#include "platform/cocoa/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Cocoa {

enum : uint32_t
{
    kWindowTitled = 1,
    kWindowClosable = 2,
    kWindowMiniaturizable = 4,
    kWindowResizable = 8,
    kWindowFullScreen = 1 << 14,
    kWindowFullSizeContentView = 1 << 15,
};

enum : uint32_t
{
    kCollectionFullScreenPrimary = 128,
};

enum class WindowNotification
{
    DidResize,
    DidEnterFullScreen,
    DidExitFullScreen,
};

class Window
{
public:
    Window(const NSRect& contentRect, uint32_t styleMask);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // Closes the window when it is still open.
    virtual ~Window();

    View* contentView() { return content.get(); }
    NSRect contentRect() const { return rect; }
    // The content area that the window's own decorations leave free, in content coordinates.
    NSRect contentLayoutRect() const { return {0, 0, rect.width, rect.height}; }
    void setContentSize(double width, double height);
    void setFrameOrigin(double x, double y);

    uint32_t styleMask() const { return style; }
    const std::string& title() const { return titleText; }
    void setTitle(const std::string& t) { titleText = t; }
    uint32_t collectionBehavior() const { return collection; }
    void setCollectionBehavior(uint32_t c) { collection = c; }
    int depthLimit() const { return depth; }
    void setDepthLimit(int d) { depth = d; }

    bool isVisible() const { return visible; }
    bool isKeyWindow() const;
    void orderFront();
    void orderOut();
    void makeKeyAndOrderFront();
    // The close box: closes only when windowShouldClose agrees.
    void performClose();
    // Takes the window off the screen for good; its content view stays until destruction.
    void close();
    bool isClosed() const { return closed; }

    void toggleFullScreen();
    bool isFullScreen() const { return (style & kWindowFullScreen) != 0; }

    using Observer = std::function<void(WindowNotification)>;
    void addObserver(Observer o) { observers.push_back(std::move(o)); }

    virtual bool windowShouldClose() { return true; }
    virtual bool isOpaque() const { return false; }

    // The window whose content view holds v; null for a view outside every window.
    static Window* forView(const View* v);
    // The key window, or null.
    static Window* keyWindow();
    // The visible windows, front first.
    static std::vector<Window*> orderedWindows();

private:
    void notify(WindowNotification n);
    void place(const NSRect& r);

    std::unique_ptr<View> content;
    NSRect rect;
    NSRect windowedRect;
    uint32_t style;
    uint32_t collection = 0;
    int depth = 0;
    std::string titleText;
    bool visible = false;
    bool closed = false;
    std::vector<Observer> observers;
};

} // namespace Platform::Cocoa
