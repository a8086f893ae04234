/*
 * Tests hand these objects to UI code, let it call the virtual handlers, then compare the public
 * fields with what they expect. Events are appended in call order and nothing here clears the
 * lists, so a test checking a second step must empty them or count from the earlier size. Other
 * fields work the other way and are set beforehand: the control's reply, and the pattern, order
 * and row the page reports.
 */
#pragma once
// Panels for frame and dialog tests: a page that fills its rectangle with one colour and
// records what reaches it, and a control that records its keys and mouse events.
#include "ui/PelornUI.h"

#include <functional>
#include <string>
#include <vector>

namespace QxTest {

class RecordingPanel : public Qx::PelornUI
{
public:
    struct MouseEvent
    {
        Qx::Point p;
        int buttons;
        friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
    };
    struct WheelEvent
    {
        Qx::Point p;
        float dx;
        float dy;
        // dx and dy compare exactly, so an expected event needs the same float values, not near
        // ones.
        friend bool operator==(const WheelEvent&, const WheelEvent&) = default;
    };

    // The rectangle starts 1 by 1 at the origin; the real one comes through setSize, which is
    // recorded, or place, which is not.
    explicit RecordingPanel(Qx::IEditor* editor = nullptr, Qx::ColourRGB fill = Qx::COLOUR_WHITE)
        : PelornUI(Qx::Rect{0, 0, 1, 1}, 0, Qx::BitmapPtrType<Qx::VSTBitmap>(), editor,
                   Qx::PELORN_CLASS_PANEL, nullptr),
          fill(fill)
    {
    }

    bool isModal() const override { return false; }
    using PelornUI::draw;
    void draw(Qx::IDrawContext* ctx) override
    {
        // Runs before the fill, so a hook that changes `fill` or the rectangle affects this same
        // draw.
        if (onDraw) onDraw();
        ctx->setFillColour(fill);
        ctx->fillRect(rectangle);
    }
    Qx::Value mouse(Qx::Point p, int buttons) override
    {
        mice.push_back({p, buttons});
        return Qx::Value::integer(1);
    }
    using PelornUI::wheel;
    Qx::Value wheel(Qx::Point p, float dx, float dy) override
    {
        wheels.push_back({p, dx, dy});
        return Qx::Value::integer(1);
    }
    bool setSize(Qx::Rect r) override
    {
        // Stored before the base class runs, so the list holds the rectangle asked for.
        sizes.push_back(r);
        return PelornUI::setSize(r);
    }
    // Places the panel without counting.
    void place(const Qx::Rect& r) { rectangle = r; }

    Qx::ColourRGB fill;
    std::function<void()> onDraw;
    std::vector<MouseEvent> mice;
    std::vector<WheelEvent> wheels;
    std::vector<Qx::Rect> sizes;
};

class RecordingControl : public Qx::Control
{
public:
    explicit RecordingControl(Qx::Rect r = {0, 0, 100, 20}) { rectangle = r; }

    Qx::Value keyboard(Qx::PelornKeyCode& key) override
    {
        keys.push_back(key);
        return answer;
    }
    Qx::Value mouse(Qx::Point p, int buttons) override
    {
        doMouseCapture(p, buttons);
        mice.push_back({p, buttons});
        return answer;
    }
    Qx::Value wheel(Qx::Point p, float) override
    {
        // Wheel events share the list with mouse events, marked by -1 in place of the buttons; the
        // distance is dropped. A wheel at (5, 8) is kept as {{5, 8}, -1}.
        mice.push_back({p, -1});
        return answer;
    }
    using Control::draw;
    void draw(Qx::IDrawContext* ctx, Qx::Value v, bool focused) override
    {
        drawn.push_back({v, focused});
        ctx->setFillColour(colour);
        ctx->fillRect(rectangle);
    }
    bool needsCursors() const override { return cursors; }
    void OnLoseFocus() override { ++lostFocus; }

    bool cursors = false;
    int lostFocus = 0;
    // Returned by keyboard, mouse and wheel alike.
    Qx::Value answer = Qx::Value::integer(0);
    std::vector<Qx::PelornKeyCode> keys;
    std::vector<RecordingPanel::MouseEvent> mice;
    std::vector<std::pair<Qx::Value, bool>> drawn;
};

// The editor's page as the frames and panels reach it, recording what it is handed.
class RecordingPage : public Qx::PelornPage
{
public:
    explicit RecordingPage(Qx::IEditor* editor)
        : PelornPage(Qx::Rect{0, 0, 1, 1}, 0, Qx::BitmapPtrType<Qx::VSTBitmap>(), editor,
                     Qx::PELORN_CLASS_PATTERNEDITOR, nullptr)
    {
    }

    bool isModal() const override { return false; }
    bool setSize(Qx::Rect r) override
    {
        rectangle = r;
        ++sizes;
        return true;
    }
    using PelornPage::setSize;
    void setCurrentOctave(int n) override { octave = n; }
    bool setCurrentInstrument(int n) override
    {
        instrument = n;
        return true;
    }
    int getCurrentPattern() const override { return pattern; }
    int getCurrentOrder() const override { return order; }
    int getCurrentRow() const override { return row; }
    using PelornPage::setDirty;
    void setDirty(bool d, int channel) override
    {
        // Calls with d false count too, and only the latest channel is kept: setDirty(true, 3)
        // then setDirty(false, 5) leave dirtyCalls at 2 and dirtyChannel at 5.
        PelornPage::setDirty(d);
        dirtyChannel = channel;
        ++dirtyCalls;
    }
    Qx::Value keyboard(Qx::PelornKeyCode& key) override
    {
        keys.push_back(key);
        return Qx::Value::None;
    }
    Qx::Value mouse(Qx::Point, int) override { return Qx::Value::None; }

    // The keys handed to the page, oldest first.
    std::vector<Qx::PelornKeyCode> keys;
    int pattern = 0;
    int order = 0;
    int row = 0;
    // Stays -1 until setCurrentOctave is called, which tells no call from a call with 0;
    // `instrument` works the same way.
    int octave = -1;
    int instrument = -1;
    int dirtyChannel = 0;
    int dirtyCalls = 0;
    int sizes = 0;
};

} // namespace QxTest
