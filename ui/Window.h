#pragma once
// Separate top-level windows, each holding a frame of its own that fills its content. Closing
// one by its close box only hides it; the Window object closes it for good when destroyed.
// Main thread only.
#include "platform/cocoa/Window.h"
#include "ui/IOverlay.h"

#include <memory>

namespace Qx {
class VSTFrame;
}

// The platform window of a Window: its frame follows the content's size, also in and out of
// full screen.
class CocoaWindow : public Platform::Cocoa::Window
{
public:
    using Platform::Cocoa::Window::Window;

    // Sizes frame to the content at once and on every later resize.
    void attachFrame(Qx::IFrame* frame);
    Qx::IFrame* attachedFrame() const { return frame; }
    void windowDidResize();
    // Hides the window and its frame instead of closing.
    bool windowShouldClose() override;
    bool isOpaque() const override { return true; }

private:
    Qx::IFrame* frame = nullptr;
    bool observing = false;
};

namespace Qx {

class Window : public IWindow
{
public:
    Window(const Rect& r, const char* title);
    // Closes the platform window.
    ~Window() override;

    // On: the frame shows and the window comes to the front as the key window.
    void show(bool on) override;
    IFrame* frame() override;
    void setTitle(const char* title) override;
    bool hasFocus() const override;
    // The CocoaWindow.
    void* ptr() override { return window.get(); }

private:
    std::unique_ptr<CocoaWindow> window;
    std::unique_ptr<VSTFrame> content;
};

} // namespace Qx
