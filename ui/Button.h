#pragma once
// The button family: the image button (push or two-state), the styled button with a rounded
// gradient face and a text or symbol caption, the button that opens a drop-down menu, and the
// group of up to 16 image buttons of which one is selected. Main thread only.
#include "ui/Treeview.h"

namespace Qx {

// Glyph codes of the product font.
enum class Symbol : uint8_t
{
    Stop = 185,
    Play = 188,
};

class PelornButton : public Control
{
public:
    // image: a bundle resource name, or null for a face of colours only.
    PelornButton(const Rect& r, const char* image, ColourRGB c1, ColourRGB c2, bool on,
                 Control::Metrics* metrics = nullptr);
    ~PelornButton() override = default;

    // Two-state when the image is twice the button's height, else when c1 differs from c2.
    void init(const Rect& r, const char* image, ColourRGB c1, ColourRGB c2, bool on);
    // The face image as init takes it from the resources (released face above the pressed one).
    void setFace(const IBitmapPtr& image);

    using Control::getSize;
    const Rect& getSize() const override { return rectangle; }
    // Unchanged: false; else stored, flushed, true.
    bool setSize(Rect r) override;
    void setValue(int v) override;
    // Enter or Return: 1, and a two-state button toggles. Other keys: the state (two-state) or 0.
    Value keyboard(PelornKeyCode& key) override;
    // With the went-down bit: a two-state button toggles, the result is 1; else as keyboard.
    Value mouse(Point p, int buttons) override;
    using Control::draw;
    // Only a button with a face image draws.
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    // As draw with the state given; a given background becomes the view's background image.
    virtual void draw(IDrawContext* ctx, bool pressed, bool focused, IBitmapPtr* background);
    // As draw; a new cache takes what lies under the button from that context.
    virtual void draw(IDrawContext* ctx, bool pressed, bool focused, IDrawContext* under);

    bool isTwoState() const { return twoState; }
    ColourRGB getColour1() const { return colour1; }
    ColourRGB getColour2() const { return colour2; }

protected:
    void compose(IDrawContext* ctx, Value v, bool focused, IDrawContext* under);

    bool pressed = false;
    bool composedPressed = false;
    bool drawnFocus = false;
    bool twoState = false;
    IBitmapPtr face;
    ColourRGB colour1;
    ColourRGB colour2;
    bool framed = true;
};

class Button : public PelornButton
{
public:
    // A text button: "Arial" bold at the metrics font size.
    Button(const Rect& r, const char* text, ColourRGB c1, ColourRGB c2, bool on,
           Control::Metrics* metrics = nullptr);
    // A symbol of the product font, a quarter character width larger than the metrics font; off.
    Button(const Rect& r, Symbol s, ColourRGB c1, ColourRGB c2, bool on, Control::Metrics* metrics = nullptr);
    Button(Symbol s, ColourRGB c1, ColourRGB c2);
    ~Button() override = default;

    void setFont(const FontInfo& f);
    const FontInfo& getFont() const { return font; }
    using PelornButton::setColour;
    // With c2 transparent: the control colour c (and its darker shade) unless c is colour 1;
    // else both face colours. Both flush on a change.
    void setColour(ColourRGB c, ColourRGB c2) override;
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    using PelornButton::draw;
    void draw(IDrawContext* ctx, bool pressed, bool focused, IBitmapPtr* background) override;

protected:
    bool productFont() const;
    // The product font's size offset follows the metrics; true when it changed.
    bool refreshOffset();

    FontInfo font;
};

// A styled button that opens a drop-down menu of its drop list; its value is the chosen id.
class ButtonMenu : public Button
{
public:
    ButtonMenu(IFrame* frame, const Rect& r, const char* text, ColourRGB c1, ColourRGB c2, View* parent);
    ~ButtonMenu() override;

    bool setSize(Rect r) override;
    // Enter or Return opens the menu (a disabled button answers -1); the result is the value.
    Value keyboard(PelornKeyCode& key) override;
    // Pressed while the menu is open.
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    using Button::draw;

    PelornDropList& getDropList() { return *dropList; }
    bool isOpen() const { return open; }

private:
    bool open = false;
    PelornDropList* dropList;
};

// Up to 16 image buttons, one of them selected; its value is the selected index.
class PelornButtonGroup : public Control
{
public:
    static constexpr int kSlots = 16;

    explicit PelornButtonGroup(const Rect& r = {0, 0, 1, 1}, Control::Metrics* metrics = nullptr);
    ~PelornButtonGroup() override;

    using Control::getSize;
    const Rect& getSize() const override { return rectangle; }
    void setValue(int v) override;
    // Space or Enter select the cursor's button; Home, End, Left and Right move the cursor.
    Value keyboard(PelornKeyCode& key) override;
    // A press selects the first button hit.
    Value mouse(Point p, int buttons) override;
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    // An image button at r moved by the origin; null when all 16 slots are taken.
    virtual PelornButton* addButton(const Rect& r, const char* image, ColourRGB c1, ColourRGB c2);
    // Deletes the button of slot i and empties the slot.
    virtual void removeButton(int i);

    PelornButton* getButton(int i) const { return i >= 0 && i < kSlots ? buttons[i] : nullptr; }
    int getCount() const { return count; }
    int getCursor() const { return cursor; }
    int getSelected() const { return selected; }
    void setOrigin(Point p) { origin = p; }

protected:
    // The button addButton places at r (already moved by the origin): an image button.
    virtual PelornButton* makeButton(const Rect& r, const char* image, ColourRGB c1, ColourRGB c2);

    int32_t selected = 0;
    int32_t cursor = 0;
    Point origin;
    int32_t count = 0;
    PelornButton* buttons[kSlots] = {};
};

class ButtonGroup : public PelornButtonGroup
{
public:
    enum Style : int32_t
    {
        Row = 1,
        Column = 2,
    };

    using PelornButtonGroup::PelornButtonGroup;
    ~ButtonGroup() override = default;

    // Only empties the slot: the caller takes the button over.
    void removeButton(int i) override;
    // Button i at origin moved i steps along the row or column; the group covers them all.
    void arrange(Point origin, Size size, Style style, int gap);

protected:
    // A caption naming a ".png" image makes an image button; any other a text button
    // (`Button`, the face a gradient from c1 to c2).
    PelornButton* makeButton(const Rect& r, const char* caption, ColourRGB c1, ColourRGB c2) override;
};

} // namespace Qx
