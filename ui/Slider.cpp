/*
 * Draws number sliders and a list scrollbar, and turns keys, clicks and wheel steps into new
 * values. Input methods hand the result back as a Value, and draw takes the number to show as its
 * argument and stores it. The sliders keep two cached bitmaps, a face and a strip of colour ticks
 * around the default, compose the picture on an off-screen surface and copy that to the context.
 * Typed digits are held apart from the value until enough have come or a key, a loss of focus or
 * an unfocused draw commits them. The scrollbar caches nothing and paints straight onto the
 * context.
 */
#include "ui/Slider.h"

#include "base/Theme.h"
#include "platform/cocoa/Input.h"
#include "ui/BitmapFonts.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Qx {

// The caller owns the new surface. A context whose ptr() is null counts as no context.
IDrawContext* widgetSurface(IDrawContext* like, int width, int height, ColourRGB c)
{
    return new VSTDrawContext(like && like->ptr() ? like : nullptr, width, height, c);
}

namespace {

// Stands for a slider without a layout yet: buildBackground does nothing for it.
constexpr Rect kUnset{0, 0, 1, 1};

// shade + (colour - shade) × distance / span per channel, alpha 255.
ColourRGB tick(ColourRGB shade, ColourRGB colour, int distance, int span)
{
    auto part = [&](int shift) {
        const int s = int(shade.value >> shift & 0xFF), c = int(colour.value >> shift & 0xFF);
        // Distance 0 gives the plain shade and distance = span the full colour: shade 43, colour
        // 100, distance 50 of 100 gives 43 + 28 = 71. A span of 0 also gives the shade, which
        // avoids a division by zero.
        const int v = span > 0 ? s + (c - s) * distance / span : s;
        return uint32_t(std::clamp(v, 0, 255)) << shift;
    };
    return ColourRGB(part(24) | part(16) | part(8) | 0xFFu);
}

// Pads with zeros: 7 becomes "007" with three digits and "07" otherwise. A negative number takes
// the two-digit form, so -5 is "-05" and still three characters wide. The buffer must hold 32
// bytes.
void format(char* buffer, int digits, int32_t v)
{
    std::snprintf(buffer, 32, digits == 3 && v >= 0 ? "%.3d" : "%.2d", v);
}

} // namespace

PelornSlider::PelornSlider(const Rect& r, int32_t minimum, int32_t maximum, int32_t defaultValue,
                           int32_t value, int32_t digits, int32_t largeStep, ColourRGB colour)
    : Control(PELORN_CLASS_SLIDER), minimum(minimum), maximum(std::max(minimum, maximum)),
      defaultValue(defaultValue), digits(std::clamp(digits, 1, 3)), largeStep(largeStep)
{
    rectangle = r;
    this->value = value;
    border = true;
    // Comes last because it builds the background, which needs the rectangle, the range, the
    // default and the digits in place.
    PelornSlider::setColour(colour);
}

void PelornSlider::setDirty(bool)
{
    Control::setDirty(true);
    // Slider::draw tests and clears this flag; until it is set, an unfocused slider with the same
    // number and size reuses its composed picture.
    mark = true;
}

bool PelornSlider::setSize(Rect r)
{
    if (r == rectangle) return false;
    const bool resized = r.width() != rectangle.width() || r.height() != rectangle.height();
    rectangle = r;
    // A move keeps both bitmaps: they hold no position, and draw applies the rectangle only in its
    // final copy.
    if (!resized) return false;
    buildBackground();
    return true;
}

// Takes 64 bits so that a caller's sum or product is limited before it is narrowed. It needs
// minimum <= maximum, which the constructor ensures by raising the maximum.
int32_t PelornSlider::clamp(int64_t v) const
{
    return int32_t(std::clamp<int64_t>(v, minimum, maximum));
}

// Does nothing when no digits are pending, so callers need no test. typedValue was clamped as it
// was typed and needs no check here; resetting the count also ends the modal state that typing
// causes.
void PelornSlider::commitTyping()
{
    if (typedDigits == 0) return;
    typedDigits = 0;
    value = typedValue;
}

// Marks nothing dirty: PelornSlider::draw composes on every call, and Slider::draw does so while
// focused or when the number differs from the last one composed.
Value PelornSlider::keyboard(PelornKeyCode& key)
{
    if (!enabled) return Value::integer(value);
    const bool shift = key.modifier & 1;
    if (key.character >= '0' && key.character <= '9') {
        const int digit = int(key.character - '0');
        // With range 0..64 and two digits, 7 gives 7 and stays pending; 9 then makes 79, clamped
        // to 64, and the second digit commits it.
        typedValue = clamp(typedDigits ? int64_t(typedValue) * 10 + digit : digit);
        if (++typedDigits >= digits) commitTyping();
        return Value::integer(value);
    }
    switch (key.virt) {
    case 1:  // Back
    case 22: // Delete
        // With a minimum of -1, the value -1 means no number and shows the label, so clearing goes
        // there instead of to the default.
        value = minimum == -1 ? -1 : defaultValue;
        break;
    case 4:  // Return
    case 19: // Enter
    case 12: // Up
    case 14: // Down
        // Up and Down accept the typed number like Return; they do not step the value.
        commitTyping();
        break;
    case 9:
        value = maximum;
        break;
    case 10:
        value = minimum;
        break;
    case 11: // Left
        if (shift) {
            // A large step that would pass the end is refused, not shortened: at 5 with minimum 0
            // and step 10 the value stays 5. The 64-bit sum cannot overflow near the int32 limits.
            if (int64_t(value) - largeStep >= minimum) value -= largeStep;
        } else if (value > minimum)
            --value;
        break;
    case 13: // Right
        if (shift) {
            if (int64_t(value) + largeStep <= maximum) value += largeStep;
        } else if (value < maximum)
            ++value;
        break;
    default:
        break;
    }
    return Value::integer(value);
}

Value PelornSlider::mouse(Point p, int buttons)
{
    if (!enabled || !(buttons & 1)) return Value::integer(value);
    const int w = 8 * digits;
    const int start = rectangle.left + (valueLeft ? w + 5 : 2);
    // Matches the track width T in draw, so the pointer and the bar agree. At width 100 with two
    // digits the read-out takes 16 and 77 pixels remain; offset 38 in a range of 0..64 gives 31,
    // and offset 77 the maximum.
    const int usable = rectangle.width() - w - 7;
    const int offset = p.x - start;
    // A slider narrower than its read-out has no bar to point at.
    if (usable <= 0 || offset < 0 || offset > usable) return Value::integer(value);
    const int32_t v = minimum + int32_t(double(maximum - minimum) * offset / usable);
    if (v != value) {
        value = v;
        setDirty(true);
    }
    return Value::integer(value);
}

void PelornSlider::OnLoseFocus()
{
    commitTyping();
}

void PelornSlider::setModal(bool b)
{
    modal = b;
    // Pending digits are lost here, so a caller that wants them must have them committed first,
    // for instance through OnLoseFocus.
    if (!b) typedDigits = 0;
}

void PelornSlider::setColour(ColourRGB c)
{
    Control::setColour(c);
    buildBackground();
}

void PelornSlider::setText(const char* s)
{
    // Zeroing first supplies the terminator, which strncpy does not write for a text of 7 or more
    // characters. Null leaves an empty label.
    std::memset(label, 0, sizeof label);
    if (s) std::strncpy(label, s, sizeof label - 1);
}

void PelornSlider::buildBackground()
{
    if (rectangle == kUnset) return;
    const int W = rectangle.width(), w = 8 * digits;
    if (W <= 0) return;
    {
        IDrawContextPtr face(widgetSurface(nullptr, W, 11, COLOUR_TRANSPARENT));
        face->setFont("Quorvalen-Regular", 12, 0);
        face->clear(COLOUR_BLACK);
        if (!valueLeft) {
            const int x = W - w - 2;
            face->setFillColour(shade);
            face->fillRect(Rect{x - 3, 0, x + w + 1, 11});
        }
        face->save(background);
    }
    // Dropped first, so that when the new width leaves no room for a bar, draw finds no strip
    // instead of one of the former width.
    secondImage = IBitmapPtr();
    if (W - w - 5 > 0) {
        IDrawContextPtr strip(widgetSurface(nullptr, W - w - 5, 11, COLOUR_TRANSPARENT));
        strip->setFont("Quorvalen-Regular", 12, 0);
        if (W - w > 6) {
            const int T = W - w - 7;
            // The default's column, darkest in the strip. The 0.0001 keeps a quotient just under a
            // whole number from losing a pixel. Width 100, two digits, range 0..64 and default 32
            // give T = 77, D = 38 and span 39, so the farther end, column 77, gets the full
            // colour.
            const int D = maximum == minimum
                              ? 0
                              : int(double(defaultValue - minimum) * T / (maximum - minimum) + 0.0001);
            const int span = std::max(T - D, D);
            for (int x = 0; x < std::max(1, W - w - 6); ++x) {
                strip->setFillColour(tick(shade, colour, std::abs(D - x), span));
                strip->fillRect(Rect{x, 0, x + 1, 11});
            }
        }
        strip->save(secondImage);
    }
    setDirty(true);
}

// The order of the tests is the priority: pending digits, then the valueText callback, then the
// label, then the plain number.
PelornSlider::ReadOut PelornSlider::readOut(char* buffer) const
{
    if (typedDigits > 0) {
        format(buffer, digits, typedValue);
        return ReadOut::Typed;
    }
    if (valueText) {
        // A callback that writes nothing leaves an empty text, and the last byte is forced to be a
        // terminator; the callback must keep within 32 bytes.
        buffer[0] = 0;
        valueText(value, buffer);
        buffer[31] = 0;
        return ReadOut::Plain;
    }
    // With minimum 0 and value 0, the label "--" still shows "00", while "Off" replaces the
    // number. With minimum -1, a negative value shows whatever the label is.
    if ((minimum == -1 && value < 0) || (value == minimum && std::strncmp(label, "--", 2) != 0)) {
        std::snprintf(buffer, 32, "%s", label);
        return ReadOut::Label;
    }
    format(buffer, digits, value);
    return ReadOut::Plain;
}

void PelornSlider::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (!ctx || v.kind != Value::Integer) return;
    value = v.toInt();
    setDirty(true);
    // Follows the store above, so that a typed number replaces the one passed in and not the
    // reverse.
    if (!focused) commitTyping();
    if (!background.get()) buildBackground();
    const int W = rectangle.width(), H = rectangle.height(), w = 8 * digits;
    if (W <= 0 || H <= 0) return;
    // A fresh surface: filling with a transparent colour would leave the old picture.
    offscreen = widgetSurface(ctx, W, H, COLOUR_TRANSPARENT);
    IDrawContext* dc = offscreen.get();
    if (background.get()) background->draw(dc, Point{0, 0});

    const int off = valueLeft ? w + 5 : 2;
    const int T = W - w - 7;
    const int range = maximum - minimum;
    auto position = [&](int32_t x) { return range == 0 ? 0 : int(float(x - minimum) * T / range + 0.5f); };
    IBitmap* strip = secondImage.get();
    const int32_t low = std::min(value, defaultValue), high = std::max(value, defaultValue);
    if (strip && T > 0 && !(minimum == -1 && value == -1)) {
        // The bar spans default and value, whichever is lower first. The strip is read from the
        // same offset a, so each column keeps the colour for its distance from the default.
        const int a = std::min(position(defaultValue), position(value)) - (minimum == -1 && low == 0 ? 1 : 0);
        const int b = std::max(position(defaultValue), position(value));
        strip->draw(dc, Rect{off + a, 1, off + b, 10}, Point{a, 1});
        if (!valueLeft && minimum == -1 && low == 0) {
            // With minimum -1, value 0 lies one step into the track; this fills that step so the
            // bar reaches the left end. T = 77 and maximum 64 give int(77 / 65 + 0.5) = 1 pixel.
            const int first = int(float(T) / (maximum + 1) + 0.5f);
            strip->draw(dc, Rect{off, 1, off + first, 10}, Point{1, 1});
            strip->draw(dc, Rect{off - 1, 2, off, 9}, Point{0, 2});
        } else if (!valueLeft && low == minimum) {
            // One more column, two rows shorter, rounds off the bar's left end. Here a is 0, so
            // max keeps the strip offset from becoming -1.
            strip->draw(dc, Rect{off + a - 1, 2, off + a, 9}, Point{std::max(0, a - 1), 2});
        } else if (valueLeft && high == maximum) {
            strip->draw(dc, Rect{off + b - 1, 2, off + b + 1, 9}, Point{std::max(0, b - 1), 2});
        }
    }
    // At the default the bar has no width, and at -1 none is drawn, so a thin line shows where the
    // default lies. It is rounded like D in buildBackground.
    if ((value == defaultValue && defaultValue > minimum) ||
        (minimum == -1 && value == -1 && defaultValue >= 0)) {
        const int d = range == 0 ? 0 : int(double(defaultValue - minimum) * T / range + 0.0001);
        dc->setFillColour(shade);
        dc->fillRect(Rect{off + d, 1, off + d + 1, 10});
    }
    if (focused) {
        const int b = border ? 0 : 1;
        dc->setLineColour(COLOUR_WHITE);
        dc->drawRect(Rect{off - 1 + b, 1 + b, (W - w) + off - 7 - b, 9 - b});
    }

    char text[32];
    const ReadOut kind = readOut(text);
    BitmapFonts& fonts = widgetFonts();
    // Labels of four or more characters take the small sheet because the read-out is at most 24
    // pixels wide.
    BitmapFont& sheet = kind == ReadOut::Typed                             ? fonts.fontXor()
                        : kind == ReadOut::Label && std::strlen(text) >= 4 ? fonts.fontSmall()
                                                                           : fonts.font();
    const int x = valueLeft ? 3 : W - w - 2;
    drawBitmapText(dc, text, x, 2, sheet, valueLeft ? COLOUR_BLACK : shade, 0);

    // Without a border the outer two pixels are not copied, and the context keeps what it had
    // there.
    const int d = border ? 0 : 2;
    const Rect& r = rectangle;
    dc->copyFrom(ctx, Rect{r.left + d, r.top + d, r.right - d, r.bottom - d}, Point{d, d});
}

bool Slider::setSize(Rect r)
{
    // Filled in before the comparison, so that asking again with the same short rectangle counts
    // as no change.
    if (r.height() < 2) r.bottom = r.top + pattern_font_size.height + 2 * *margin;
    if (r == rectangle) return false;
    const bool resized = r.width() != rectangle.width() || r.height() != rectangle.height();
    rectangle = r;
    if (resized) {
        flush();
        secondImage = IBitmapPtr();
    }
    return resized;
}

Value Slider::mouse(Point p, int buttons)
{
    doMouseCapture(p, buttons);
    if (!(buttons & 1)) return Value::integer(value);
    const int R = ((rectangle.height() - 16) >> 1) + metrics->width * digits;
    const int x0 = rectangle.left + pad() + (valueLeft ? R : 0);
    const int offset = p.x - x0;
    const int usable = border ? rectangle.width() - 2 * pad() - R : rectangle.width() - R;
    int32_t v;
    // Unlike the base slider, a pointer beyond the track gives the nearer end, so a drag may
    // overshoot. A track without width gives the minimum and avoids a division by zero.
    if (offset < 0 || usable <= 0)
        v = minimum;
    else if (offset > usable)
        v = maximum;
    else
        v = minimum + int32_t(double(maximum - minimum) * offset / usable);
    if (v != value) {
        value = v;
        setDirty(true);
    }
    return Value::integer(value);
}

Value Slider::wheel(Point, float delta)
{
    const int step = Platform::Cocoa::inputState().modifiers & Platform::Cocoa::kModifierShift ? 10 : 1;
    // Clamped, so a step of 10 from 60 with maximum 64 lands on 64, where the keyboard's large
    // step would be refused.
    const int32_t v = clamp(int64_t(value) + (delta > 0 ? step : -step));
    if (v != value) {
        value = v;
        setDirty(true);
    }
    return Value::integer(value);
}

void Slider::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (!ctx || v.kind != Value::Integer) return;
    const int W0 = rectangle.width(), H0 = rectangle.height();
    if (*margin >= W0 || H0 <= 0) return;
    updateRounding(ctx, 0);
    const int p = pad();
    const int L = pattern_font_size.width * digits;
    const int W = W0 - p, H = H0 - p;
    const int readX = valueLeft ? p : W - L;
    // Width 200, pad 2 and three digits of 8 pixels give L = 24, W = 198, the read-out at 174 and
    // a track of 170 from 2 to 172. With the read-out on the left the track runs from 28 to 198.
    const int trackStart = (valueLeft ? L + p : 0) + p;
    const int track = W - (L + p + p);
    const int range = maximum - minimum;
    auto position = [&](int32_t x) {
        return range == 0 ? 0 : int(double(x - minimum) * track / range + 0.5);
    };

    if (!background.get()) {
        IDrawContextPtr face(widgetSurface(ctx, W0, H0, rounding.colour));
        face->setFillColour(backgroundColour);
        face->fillRect(Rect{0, 0, W0, H0},
                       Rounded{std::abs(rounding.radius), rounding.corners, rounding.colour});
        face->save(background);
        secondImage = IBitmapPtr();
        if (track > 0 && H0 - 2 * p > 0) {
            IDrawContextPtr strip(widgetSurface(ctx, track, H0 - 2 * p, COLOUR_TRANSPARENT));
            const int E = trackStart + position(defaultValue);
            const int span = std::max(track - E, E);
            for (int x = 0; x < track; ++x) {
                strip->setFillColour(tick(shade, colour, std::abs(E - x), span));
                strip->fillRect(Rect{x, 0, x + 1, H0 - 2 * p});
            }
            strip->save(secondImage);
        }
        // The composed picture still shows the old face, so it must be made again below.
        mark = true;
    }

    const int32_t given = v.toInt();
    // Focus forces composing because typed digits change the text without marking anything;
    // composedFocused adds one more pass after focus leaves, to remove its look. Other state, such
    // as enabled or the caption, is not compared and needs setDirty to show.
    if (given != composedValue || focused || mark || composedFocused || !offscreen.get() ||
        offscreen->width() != W0 || offscreen->height() != H0) {
        value = given;
        if (!focused) commitTyping();
        mark = false;
        composedValue = value;
        composedFocused = focused;
        offscreen = widgetSurface(ctx, W0, H0, COLOUR_TRANSPARENT);
        IDrawContext* dc = offscreen.get();
        background->draw(dc, Point{0, 0});
        const int fontSize = pattern_font_size.height;
        dc->setFont("Quorvalen-Regular", fontSize, 0);

        char buffer[32];
        const ReadOut kind = readOut(buffer);
        dc->setFontColour(kind == ReadOut::Typed ? COLOUR_BLACK
                          : enabled              ? Theme::palette[18]
                                                 : Theme::palette[19]);
        const int textX = readX + *margin / 2;
        if (kind == ReadOut::Label) {
            // One line per newline, each baseline 0.875 of the font size below its top.
            int top = p;
            for (const char* line = buffer; *line;) {
                const char* end = std::strchr(line, '\n');
                const int length = end ? int(end - line) : int(std::strlen(line));
                // Empty lines are skipped because a length of 0 is what the call below passes to
                // draw a whole text.
                if (length > 0) dc->drawString(line, textX, top, length);
                top += fontSize;
                line = end ? end + 1 : line + length;
            }
        } else {
            dc->drawString(buffer, textX, p, 0);
        }

        if (track > 0 && !(minimum == -1 && value == -1)) {
            const int a = std::min(position(defaultValue), position(value));
            const int b = std::max(position(defaultValue), position(value));
            const Rect bar{trackStart + a, p, trackStart + b, H};
            const Rounded corners{p / 2, value <= defaultValue ? 9 : 6, COLOUR_TRANSPARENT};
            if (!focused) {
                if (IBitmap* strip = secondImage.get()) strip->draw(dc, bar, Point{a, 0});
                dc->setLineColour(Theme::palette[9]);
                dc->roundRect(bar, corners);
            } else {
                dc->setFillColour(COLOUR_WHITE);
                dc->fillRect(bar, corners);
            }
        }
        // Keeps the marker inside the track: with p = 4 it is 2 wide and moves left by 2 at the
        // maximum, by 1 in between to centre it, and not at all at the minimum.
        int marker = trackStart + position(defaultValue);
        if (defaultValue == maximum)
            marker -= p / 2;
        else if (defaultValue > minimum)
            marker -= p / 4;
        dc->setFillColour(focused ? COLOUR_WHITE : colour);
        dc->fillRect(Rect{marker, p, marker + std::max(1, p / 2), H});
        if (int(caption.style) == 5) {
            // Comes after the read-out because insideCaption changes the font of dc.
            if (const char* shown = insideCaption(*dc)) {
                dc->setFontColour(caption.colour);
                dc->drawString(shown, Rect{0, 0, W0, H0}, false, 8);
            }
        }
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

const char* Slider::insideCaption(IDrawContext& dc) const
{
    // Up to a small gap before the read-out's first digit.
    const int W = rectangle.width() - pad();
    const int room = valueLeft ? 0 : W - pattern_font_size.width * digits + *margin / 2 - 2;
    const int size = metrics->size - *margin - *lift;
    // The full text is tried at full size only; just the brief form may shrink, down to 7. The
    // pointer returned belongs to the caption and is good only until that text changes.
    for (const auto& [text, least] : {std::pair{&caption.text, size}, std::pair{&caption.brief, 7}})
        if (!text->empty() && dc.setFittedFont("Arial", size, 1, text->c_str(), room, least).fits)
            return text->c_str();
    return nullptr;
}

PelornScrollbar::PelornScrollbar() : Control(PELORN_CLASS_SCROLLBAR) {}

Value PelornScrollbar::keyboard(PelornKeyCode&)
{
    return Value::integer(0);
}

Value PelornScrollbar::mouse(Point p, int buttons)
{
    doMouseCapture(p, buttons);
    if (buttons == 0) {
        dragging = false;
        return Value::None;
    }
    // Only a press over the bar starts a drag; after that the pointer may leave it.
    if (!dragging) {
        if (!mouseTest(p, buttons)) return Value::None;
        dragging = true;
        dragOrigin = p;
        dragStart = position;
    }
    const int height = rectangle.height();
    // Without items or height there is nothing to drag.
    if (total <= 0 || height <= 0) return Value::integer(position);
    // Measured from the press, not from the last event, so rounding does not add up. With total
    // 101 and height 200, 50 pixels move 25 items; from 10 that gives 35, and page 20 limits it to
    // 81. A page larger than the total leaves only 0.
    const int64_t moved = int64_t(total - 1) * (p.y - dragOrigin.y) / height;
    position = int32_t(std::clamp<int64_t>(dragStart + moved, 0, std::max(0, total - page)));
    return Value::integer(position);
}

void PelornScrollbar::draw(IDrawContext* ctx, Value v, bool)
{
    if (!ctx || v.kind != Value::Integer) return;
    position = v.toInt();
    const ColourRGB previous = ctx->setFillColour(shade);
    ctx->fillRect(rectangle);
    const int height = rectangle.height();
    if (total > 0 && height > 0) {
        // Total 100, page 20, position 40 and height 200 put the thumb from 80 to 120 below the
        // top. The bottom is held to the track when position + page passes the total.
        const int64_t top = rectangle.top + int64_t(height) * position / total;
        const int64_t bottom =
            rectangle.top + std::min<int64_t>(height, int64_t(position + page) * height / total);
        ctx->setFillColour(colour);
        if (bottom > top) ctx->fillRect(Rect{rectangle.left, int32_t(top), rectangle.right, int32_t(bottom)});
    }
    // The context belongs to the caller, so its fill colour is put back.
    ctx->setFillColour(previous);
}

} // namespace Qx
