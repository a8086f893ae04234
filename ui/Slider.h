#pragma once
// The value widgets: the numeric slider with typed digit entry and a cached face, the styled
// slider of the dialogs, and the vertical scrollbar over a list of items. Main thread only.
#include "ui/Control.h"
#include "ui/WidgetServices.h"

namespace Qx {

// A new off-screen surface of width × height filled with c; like only decides its kind (one
// compatible with a window's context, else a plain one).
IDrawContext* widgetSurface(IDrawContext* like, int width, int height, ColourRGB c);

class PelornSlider : public Control
{
public:
    PelornSlider(const Rect& r, int32_t minimum, int32_t maximum, int32_t defaultValue, int32_t value,
                 int32_t digits, int32_t largeStep, ColourRGB colour);
    ~PelornSlider() override = default;

    // Marks the slider dirty whatever b says, so the next draw composes again.
    void setDirty(bool b) override;
    using Control::getSize;
    const Rect& getSize() const override { return rectangle; }
    // Identical or only moved: false. Resized: stored, the background rebuilt, true.
    bool setSize(Rect r) override;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    // Commits digits being typed.
    void OnLoseFocus() override;
    bool isModal() const override { return typedDigits > 0 || modal; }
    // false also abandons digits being typed.
    void setModal(bool b) override;
    // v must hold an integer; any other kind draws nothing.
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    using Control::setColour;
    // Shade = colour × 0.43 per channel; then the background is rebuilt.
    void setColour(ColourRGB c) override;
    // At most 7 characters are kept.
    void setText(const char* s) override;
    // The face (W × 11) and the tick strip; nothing while the rectangle is the unset {0, 0, 1, 1}.
    void buildBackground();

    int32_t getMinimum() const { return minimum; }
    int32_t getMaximum() const { return maximum; }
    int32_t getDefault() const { return defaultValue; }
    int32_t getTypedDigits() const { return typedDigits; }
    int32_t getTypedValue() const { return typedValue; }
    const char* getLabel() const { return label; }
    void setValueLeft(bool b) { valueLeft = b; }

protected:
    int32_t clamp(int64_t v) const;
    void commitTyping();
    // The read-out text for the current state; fills buffer (32 bytes) and says which sheet.
    enum class ReadOut
    {
        Typed,
        Plain,
        Label
    };
    ReadOut readOut(char* buffer) const;

    int32_t minimum;
    int32_t maximum;
    int16_t typedDigits = 0;
    int32_t typedValue = 0;
    char label[8] = "--";
    int32_t defaultValue;
    int32_t digits;
    int32_t largeStep;
    bool valueLeft = false;
};

// The styled slider: rounded face, text in the product font, a wheel and a wider hit area.
class Slider : public PelornSlider
{
public:
    using PelornSlider::PelornSlider;
    ~Slider() override = default;

    // A height under 2 takes the pattern font's height plus two margins; a change of width or
    // height flushes the cached images, which the next draw rebuilds.
    bool setSize(Rect r) override;
    Value mouse(Point p, int buttons) override;
    // Step 10 while Shift is held, else 1; works on a disabled slider too.
    Value wheel(Point p, float delta) override;
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    // The caption drawn inside the face, left of the read-out, with dc set to its font: the whole
    // text where it fits there, else its brief form, set smaller until it fits (to 7 points at
    // least); null where neither fits.
    const char* insideCaption(IDrawContext& dc) const;

private:
    int32_t pad() const { return border ? *margin : 0; }

    int32_t composedValue = INT32_MIN;
    bool composedFocused = false;
};

class PelornScrollbar : public Control
{
public:
    PelornScrollbar();
    ~PelornScrollbar() override = default;

    // Every key gives the integer 0.
    Value keyboard(PelornKeyCode& key) override;
    // While dragging with a button held: the new position; a button press over the bar starts a
    // drag; an event without a button ends it and gives Value::None.
    Value mouse(Point p, int buttons) override;
    // position = v; the track in the shade and the thumb in the colour.
    void draw(IDrawContext* ctx, Value v, bool focused) override;

    int32_t position = 0;
    int32_t page = 0;
    int32_t total = 0;
    bool dragging = false;
    Point dragOrigin;
    int32_t dragStart = 0;
};

} // namespace Qx
