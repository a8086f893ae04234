/*
 * Buttons turn key and mouse input into a value and draw themselves from a cached picture, which
 * is composed again when the state, focus or size it was made for no longer holds. The image
 * button paints into one offscreen surface; the styled button first builds a base and a two-state
 * face, then composes these and its caption into a finished image. The menu button reuses that
 * drawing but takes its value from a drop list. A group holds buttons in fixed slots, hands each
 * its state by comparing the slot index with the selection, and keeps a keyboard cursor apart from
 * that selection.
 */
#include "ui/Button.h"

#include "ui/Keys.h"
#include "ui/VSTBitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Qx {

namespace {
constexpr int kWentDown = 256;
constexpr const char* kProductFont = "Quorvalen-Regular";

void fill(IDrawContext* dc, ColourRGB c, const Rect& r)
{
    dc->setFillColour(c);
    dc->fillRect(r);
}

FontInfo fontInfo(const char* name, int size, int style)
{
    FontInfo f;
    std::snprintf(f.name, sizeof f.name, "%s", name);
    f.size = size;
    f.style = style;
    return f;
}
} // namespace

// ---- image button -------------------------------------------------------------------------

PelornButton::PelornButton(const Rect& r, const char* image, ColourRGB c1, ColourRGB c2, bool on,
                           Control::Metrics* m)
    : Control(PELORN_CLASS_BUTTON, m)
{
    init(r, image, c1, c2, on);
}

void PelornButton::init(const Rect& r, const char* image, ColourRGB c1, ColourRGB c2, bool on)
{
    rectangle = r;
    value = on ? 1 : 0;
    // Starting opposite to the value makes the first compose in that state miss the cache, even if
    // an offscreen surface of the right size is left from an earlier init.
    pressed = !on;
    face = IBitmapPtr();
    if (image) {
        // The bitmap is handed to face only once it has loaded; after a failed load face stays
        // empty and compose draws nothing.
        auto* bitmap = new VSTBitmap;
        if (bitmap->load(image))
            face = IBitmapPtr(bitmap);
        else
            delete bitmap;
    }
    // This reads the rectangle and the face, so both must be set before it. A button 18 pixels
    // high is two-state with an image 36 high; without an image, two different colours decide it.
    twoState = image ? face.get() && face->height() == 2 * r.height() : !(c1 == c2);
    colour1 = c1;
    colour2 = c2;
    framed = true;
}

void PelornButton::setFace(const IBitmapPtr& image)
{
    face = image;
    // The colours play no part here: an empty image makes the button one-state whatever they are.
    twoState = face.get() && face->height() == 2 * rectangle.height();
    flush();
}

bool PelornButton::setSize(Rect r)
{
    if (r == rectangle) return false;
    rectangle = r;
    flush();
    return true;
}

void PelornButton::setValue(int v)
{
    value = v != 0 ? 1 : 0;
}

Value PelornButton::keyboard(PelornKeyCode& key)
{
    if (Keys::isEnter(key)) {
        if (twoState) value = !value;
        return Value::integer(1);
    }
    return Value::integer(twoState ? value : 0);
}

Value PelornButton::mouse(Point p, int buttons)
{
    doMouseCapture(p, buttons);
    if (buttons & kWentDown) {
        if (twoState) value = !value;
        setDirty(true);
        // The 1 reports the press, not the new state: a two-state button toggled from 1 to 0 also
        // answers 1, and its state is in value.
        return Value::integer(1);
    }
    return Value::integer(twoState ? value : 0);
}

void PelornButton::draw(IDrawContext* ctx, Value v, bool focused)
{
    compose(ctx, v, focused, nullptr);
}

void PelornButton::draw(IDrawContext* ctx, bool down, bool focused, IBitmapPtr* under)
{
    if (under) background = *under;
    // This call is virtual, so a derived class's own drawing runs with the background just stored.
    draw(ctx, Value::integer(down ? 1 : 0), focused);
}

void PelornButton::draw(IDrawContext* ctx, bool down, bool focused, IDrawContext* under)
{
    compose(ctx, Value::integer(down ? 1 : 0), focused, under);
}

void PelornButton::compose(IDrawContext* ctx, Value v, bool focused, IDrawContext* under)
{
    if (!ctx || !face.get()) return;
    const int w = rectangle.width(), h = rectangle.height();
    if (w <= 0 || h <= 0) return;
    const bool down = v.payload != 0;
    const bool sized = offscreen.get() && offscreen->width() == w && offscreen->height() == h;
    // pressed and drawnFocus describe what the offscreen surface now shows, so it can be copied as
    // it is only while both match and the size is unchanged.
    if (down == pressed && focused == drawnFocus && sized) {
        offscreen->copyFrom(ctx, rectangle, Point{0, 0});
        return;
    }
    pressed = down;
    drawnFocus = focused;
    setValue(down);
    if (!sized) {
        offscreen = widgetSurface(ctx, w, h, COLOUR_TRANSPARENT);
        if (under) under->copyTo(offscreen.get(), rectangle, Point{0, 0});
    }
    IDrawContext* dc = offscreen.get();
    // The background image shares the coordinates of the button's rectangle: a button at (40, 10)
    // takes the part that starts at (40, 10), which is what lies beneath it.
    if (background.get() && !under)
        background->draw(dc, Rect{0, 0, w, h}, Point{rectangle.left, rectangle.top});
    // The face fills below cover x from 0 to w - 2 and y from 0 to h - 2, so with opaque colours
    // only the right and bottom lines of this frame stay visible.
    if (!twoState && framed) {
        fill(dc, COLOUR_BLACK, Rect{1, 0, w - 1, 1});
        fill(dc, COLOUR_BLACK, Rect{1, h - 1, w - 1, h});
        fill(dc, COLOUR_BLACK, Rect{0, 1, 1, h - 1});
        fill(dc, COLOUR_BLACK, Rect{w - 1, 1, w, h - 1});
    }
    if (twoState) {
        face->draw(dc, Rect{0, 0, w, h}, Point{0, down ? h : 0});
        if (focused) {
            fill(dc, COLOUR_WHITE, Rect{2, 1, w - 1, 2});
            fill(dc, COLOUR_WHITE, Rect{2, h - 1, w - 1, h});
            fill(dc, COLOUR_WHITE, Rect{1, 2, 2, h - 1});
            fill(dc, COLOUR_WHITE, Rect{w - 1, 2, w, h - 1});
        }
    } else {
        // Pressed shows as a rim two pixels wide in colour 2, focus alone as a white rim of one
        // pixel. With both, the wide rim turns white, provided the button is framed.
        if (down) {
            fill(dc, framed && focused ? COLOUR_WHITE : colour2, Rect{0, 0, w - 1, h - 1});
            fill(dc, colour1, Rect{2, 2, w - 3, h - 3});
        } else if (framed && focused) {
            fill(dc, COLOUR_WHITE, Rect{0, 0, w - 1, h - 1});
            fill(dc, colour1, Rect{1, 1, w - 2, h - 2});
        } else {
            fill(dc, colour1, Rect{0, 0, w - 1, h - 1});
        }
        face->draw(dc, Point{(w - face->width()) / 2, (h - face->height()) / 2 + 1});
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// ---- styled button ------------------------------------------------------------------------

Button::Button(const Rect& r, const char* label, ColourRGB c1, ColourRGB c2, bool on, Control::Metrics* m)
    : PelornButton(r, nullptr, c1, c2, on, m)
{
    // The base class got no image, so it decides two-state from the colours: a text button with
    // two different colours also toggles on a press. The font size 0 is an offset that draw adds
    // to the metrics size.
    text = label ? label : "";
    font = fontInfo("Arial", 0, 1);
}

Button::Button(const Rect& r, Symbol s, ColourRGB c1, ColourRGB c2, bool, Control::Metrics* m)
    : PelornButton(r, nullptr, c1, c2, false, m)
{
    text = productGlyph(uint8_t(s));
    font = fontInfo(kProductFont, metrics->size / 4, 0);
}

// The 1 by 1 rectangle only holds the place: draw returns at a width of 1, so nothing shows until
// setSize gives a real one.
Button::Button(Symbol s, ColourRGB c1, ColourRGB c2) : Button(Rect{0, 0, 1, 1}, s, c1, c2, false, nullptr) {}

bool Button::productFont() const
{
    return std::strcmp(font.name, kProductFont) == 0;
}

bool Button::refreshOffset()
{
    const int offset = metrics->width / 4;
    if (font.size == offset) return false;
    font.size = offset;
    return true;
}

void Button::setFont(const FontInfo& f)
{
    // An empty name also asks for the product font. A button that already has it ignores the size
    // and style given, since its size offset comes from the metrics.
    const bool product = f.name[0] == 0 || std::strncmp(f.name, kProductFont, 32) == 0;
    if (product && productFont()) {
        if (refreshOffset()) flush();
        return;
    }
    if (std::strncmp(f.name, font.name, 32) == 0 && f.size == font.size && f.style == font.style &&
        f.width == font.width && f.dpi == font.dpi)
        return;
    font = f;
    flush();
}

void Button::setColour(ColourRGB c, ColourRGB c2)
{
    if (c2 == COLOUR_TRANSPARENT) {
        if (c == colour1) return;
        colour = c;
        shade = darker(c);
        flush();
        return;
    }
    if (c == colour1 && c2 == colour2) return;
    colour1 = c;
    colour2 = c2;
    flush();
}

// The given background is ignored: the base class would store it in the background member, where
// this class keeps its own rounded base.
void Button::draw(IDrawContext* ctx, bool down, bool focused, IBitmapPtr*)
{
    draw(ctx, Value::integer(down ? 1 : 0), focused);
}

void Button::draw(IDrawContext* ctx, Value v, bool focused)
{
    const int w = rectangle.width(), h = rectangle.height();
    if (!ctx || w <= 1 || h <= 0) return;
    const int b = border ? *margin : 0;
    const Rect inner{b, b, w - b, h - b};
    const int iw = inner.width(), ih = inner.height();
    if (iw <= 0 || ih <= 0) return;
    updateRounding(ctx, 0);
    // This comes before the cache tests because the offset follows the metrics, which can change
    // without any call to this button.
    if (productFont() && refreshOffset()) flush();
    const Rounded round{std::abs(rounding.radius), rounding.corners, rounding.colour};
    // The size of background stands for both cached parts: face has no test of its own and is
    // rebuilt only together with it.
    if (!background.get() || background->width() != w || background->height() != h) {
        IDrawContextPtr base(widgetSurface(ctx, w, h, rounding.colour));
        base->setFillColour(backgroundColour);
        base->fillRect(Rect{0, 0, w, h}, round);
        base->save(background);
        // The sheet has the layout of a two-state image: the released face in the upper half and
        // its darker, pressed form in the lower one.
        IDrawContextPtr faces(widgetSurface(ctx, iw, 2 * ih, COLOUR_TRANSPARENT));
        for (int half = 0; half < 2; ++half) {
            const ColourRGB top = half ? darker(colour1) : colour1, bottom = half ? darker(colour2) : colour2;
            const Rect r{0, half * ih, iw, (half + 1) * ih};
            if (colour1 == colour2) {
                faces->setFillColour(top);
                faces->fillRect(r, Rounded{round.radius, 15, backgroundColour});
            } else {
                // A gradient fills the plain rectangle, so its corners are rounded afterwards; a
                // single colour gets them with its fill.
                faces->fillRect(r, Gradient{top, bottom, COLOUR_TRANSPARENT, 0});
                faces->roundRect(r, round);
            }
        }
        faces->save(face);
    }
    // A button that is Control::focus shows the pressed face whatever v says, while value follows
    // v alone.
    const bool down = Control::focus == this || v.payload != 0;
    value = v.payload != 0 ? 1 : 0;
    // A change of text or of enabled is not compared here, so it shows only once the control is
    // dirty or firstImage is gone.
    if (!isDirty() && down == composedPressed && focused == drawnFocus && firstImage.get()) {
        firstImage->draw(ctx, Point{rectangle.left, rectangle.top});
        return;
    }
    setDirty(false);
    drawnFocus = focused;
    composedPressed = down;
    pressed = down;
    IDrawContextPtr surface(widgetSurface(ctx, w, h, rounding.colour));
    IDrawContext* dc = surface.get();
    // The face is drawn over the inner rectangle next, so the white remains as a ring as wide as
    // the border, and where the face's rounded corners leave it open.
    if (focused) {
        dc->setFillColour(COLOUR_WHITE);
        dc->fillRect(Rect{0, 0, w, h}, round);
    } else {
        background->draw(dc, Point{0, 0});
    }
    face->draw(dc, inner, Point{0, down ? ih : 0});
    if (!text.empty()) {
        const int full = font.size + metrics->size;
        // A caption wider than its face is set smaller until it fits (to 6 points at least), so
        // that all of it shows.
        const IDrawContext::Fitted fitted =
            dc->setFittedFont(font.name, full, font.style, text.c_str(), iw - 2, productFont() ? full : 6);
        ColourRGB c = down ? COLOUR_WHITE : COLOUR_BLACK;
        if (!enabled) c = ColourRGB((c.value & 0xFFFFFF00u) | 128u);
        dc->setFontColour(c);
        // Adding 0.5 rounds to the nearest pixel: with inner.left 4, iw 60 and a text 41 wide, x
        // is 4 + 0.5 + 9.5 = 14.
        const int x = int(inner.left + 0.5 + (iw - fitted.width) / 2.0);
        const int y = (inner.top + inner.bottom - fitted.size) / 2;
        dc->drawString(text.c_str(), x, y, 0);
    }
    // The control's caption is drawn before the save, so the cached image includes it.
    drawCaption(dc);
    surface->save(firstImage);
    firstImage->draw(ctx, Point{rectangle.left, rectangle.top});
}

// ---- menu button --------------------------------------------------------------------------

ButtonMenu::ButtonMenu(IFrame* frame, const Rect& r, const char* label, ColourRGB c1, ColourRGB c2,
                       View* parentView)
    : Button(r, label, c1, c2, false, nullptr), dropList(new PelornDropList(frame, r, parentView, nullptr))
{
    // No entry is chosen at first; -1 is made current in the list only if the list has an entry
    // for it.
    value = -1;
    if (dropList->getEntry(-1)) dropList->setCurrent(-1);
}

ButtonMenu::~ButtonMenu()
{
    delete dropList;
}

bool ButtonMenu::setSize(Rect r)
{
    if (!(r == rectangle)) {
        rectangle = r;
        flush();
    }
    // The drop list gets the rectangle even when the button's own is unchanged, and the result is
    // true in both cases.
    dropList->setSize(r);
    return true;
}

Value ButtonMenu::keyboard(PelornKeyCode& key)
{
    if (!Keys::isEnter(key)) return Value::integer(value);
    if (!enabled) return Value::integer(-1);
    // open is true only for the duration of showMenu, so draws made during that call show the
    // pressed face.
    open = true;
    setDirty(true);
    const int id = dropList->showMenu(dropList->getFrame(), nullptr);
    open = false;
    if (id != value) {
        value = id;
        setDirty(true);
    }
    return Value::integer(value);
}

void ButtonMenu::draw(IDrawContext* ctx, Value v, bool focused)
{
    Button::draw(ctx, Value::integer(open ? 1 : 0), focused);
    // Button::draw has just set value to 0 or 1 from the open state, so the chosen id is put back
    // from v. This line must stay after that call.
    if (v.kind <= Value::Packed) value = v.toInt();
}

// ---- button groups ------------------------------------------------------------------------

PelornButtonGroup::PelornButtonGroup(const Rect& r, Control::Metrics* m)
    : Control(PELORN_CLASS_BUTTONGROUP, m)
{
    rectangle = r;
}

PelornButtonGroup::~PelornButtonGroup()
{
    // The group owns what is still in its slots. The qualified call deletes these buttons even for
    // a ButtonGroup, whose own removeButton only empties a slot.
    for (int i = 0; i < kSlots; ++i)
        PelornButtonGroup::removeButton(i);
}

PelornButton* PelornButtonGroup::addButton(const Rect& r, const char* image, ColourRGB c1, ColourRGB c2)
{
    // count is the next slot to fill and removeButton does not lower it, so the other buttons keep
    // their indices and an emptied slot is not used again.
    if (count >= kSlots) return nullptr;
    const Rect moved{r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
    PelornButton* button = makeButton(moved, image, c1, c2);
    buttons[count++] = button;
    // Only the right and bottom edges grow; left and top stay as the constructor got them.
    rectangle.right = std::max(rectangle.right, moved.right);
    rectangle.bottom = std::max(rectangle.bottom, moved.bottom);
    return button;
}

PelornButton* PelornButtonGroup::makeButton(const Rect& r, const char* image, ColourRGB c1, ColourRGB c2)
{
    return new PelornButton(r, image, c1, c2, false, nullptr);
}

void PelornButtonGroup::removeButton(int i)
{
    if (i < 0 || i >= kSlots) return;
    delete buttons[i];
    buttons[i] = nullptr;
}

void PelornButtonGroup::setValue(int v)
{
    // Both the button that loses the selection and the one that gains it need a new picture.
    // selected itself is left as it is: draw takes it from the value it is given.
    if (PelornButton* b = getButton(selected)) b->setDirty(true);
    if (v != value) {
        value = v;
        setDirty(true);
    }
    if (PelornButton* b = getButton(v)) b->setDirty(true);
}

Value PelornButtonGroup::keyboard(PelornKeyCode& key)
{
    // Without buttons the code below would divide by zero in the wrap-around, and End would put
    // the cursor at -1.
    if (count <= 0) return Value::integer(selected);
    if (Keys::isSpace(key) || Keys::isEnter(key)) {
        if (PelornButton* b = getButton(selected)) b->setDirty(true);
        if (PelornButton* b = getButton(cursor)) b->setDirty(true);
        value = selected = cursor;
        setDirty(true);
    } else if (key.virt == Keys::End) {
        cursor = count - 1;
    } else if (key.virt == Keys::Home) {
        cursor = 0;
    } else if (key.virt == Keys::Left) {
        // Adding count first keeps the left side from going negative. With 4 buttons, Left from 0
        // gives 3 % 4 = 3 and Right from 3 gives 8 % 4 = 0.
        cursor = (cursor + count - 1) % count;
    } else if (key.virt == Keys::Right) {
        cursor = (cursor + count + 1) % count;
    }
    return Value::integer(selected);
}

Value PelornButtonGroup::mouse(Point p, int buttonBits)
{
    if (buttonBits & kWentDown) {
        for (int i = 0; i < kSlots; ++i) {
            if (buttons[i] && buttons[i]->mouseTest(p, 0)) {
                // The cursor moves along with the selection, so arrow keys go on from the button
                // clicked. Where buttons overlap, the lowest slot wins.
                cursor = value = selected = i;
                setDirty(true);
                break;
            }
        }
    }
    return Value::integer(selected);
}

void PelornButtonGroup::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (!ctx) return;
    selected = v.toInt();
    for (int i = 0; i < kSlots; ++i) {
        // The focused cursor button is left for last, so that its neighbours cannot paint over it
        // where they overlap.
        if (!buttons[i] || (focused && i == cursor)) continue;
        buttons[i]->draw(ctx, i == selected, false, &background);
    }
    if (focused && cursor >= 0) {
        if (PelornButton* b = getButton(cursor)) b->draw(ctx, cursor == selected, true, &background);
    }
    drawCaption(ctx);
    setDirty(false);
}

PelornButton* ButtonGroup::makeButton(const Rect& r, const char* caption, ColourRGB c1, ColourRGB c2)
{
    const size_t n = caption ? std::strlen(caption) : 0;
    // The length test keeps the pointer from going before the start of a short caption. Case is
    // ignored: "play.PNG" makes an image button, "Play" a text button, and a null caption a text
    // button with no text.
    if (n >= 4 && strcasecmp(caption + n - 4, ".png") == 0)
        return PelornButtonGroup::makeButton(r, caption, c1, c2);
    return new Button(r, caption, c1, c2, false, metrics);
}

void ButtonGroup::removeButton(int i)
{
    // Nothing is deleted, so the caller must fetch the pointer with getButton first or it is lost.
    if (i >= 0 && i < kSlots) buttons[i] = nullptr;
}

void ButtonGroup::arrange(Point at, Size size, Style style, int gap)
{
    // With at (10, 5), size 30 by 20, Row and gap 4, the step is 34 and button 2 spans x from 78
    // to 108. A style that is neither Row nor Column puts all buttons at the same place.
    const Point step = style == Row      ? Point{size.width + gap, 0}
                       : style == Column ? Point{0, size.height + gap}
                                         : Point{0, 0};
    bool first = true;
    for (int i = 0; i < count; ++i) {
        // The position comes from the slot index, so an emptied slot leaves a hole in the row or
        // column.
        if (!buttons[i]) continue;
        const Rect r{at.x + i * step.x, at.y + i * step.y, at.x + i * step.x + size.width,
                     at.y + i * step.y + size.height};
        buttons[i]->setSize(r);
        // setSize flushes only on a change; this flush also reaches a button that was already in
        // place.
        buttons[i]->flush();
        // The first button replaces the old rectangle instead of extending it, so the group can
        // also shrink.
        if (first) {
            rectangle = r;
            first = false;
        } else {
            rectangle = Rect{std::min(rectangle.left, r.left), std::min(rectangle.top, r.top),
                             std::max(rectangle.right, r.right), std::max(rectangle.bottom, r.bottom)};
        }
    }
}

} // namespace Qx
