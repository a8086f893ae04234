#pragma once
// A push button of the offscreen window system: a click inside it (mouse down, then up)
// sends its action while it is enabled and shown. Main thread only.
#include "platform/cocoa/View.h"

#include <functional>
#include <string>

namespace Platform::Cocoa {

class PushButton : public View
{
public:
    explicit PushButton(const NSRect& frame = {}, std::string title = {})
        : View(frame), title(std::move(title))
    {
    }

    bool isEnabled() const { return enabled; }
    void setEnabled(bool e) { enabled = e; }
    void setAction(std::function<void()> a) { action = std::move(a); }
    // What a click does; nothing while disabled or hidden.
    void performClick()
    {
        if (enabled && !isHidden() && action) action();
    }

    bool mouseDown(const Event&) override { return enabled; }
    bool mouseUp(const Event&) override
    {
        if (!enabled) return false;
        performClick();
        return true;
    }

    std::string title;

private:
    std::function<void()> action;
    bool enabled = true;
};

} // namespace Platform::Cocoa
