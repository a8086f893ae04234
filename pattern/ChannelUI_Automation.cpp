// The automation lane: one channel's envelope in the current pattern drawn down the rows over
// the vertical strip, with a one-row value slider at the grid cursor. Edits of the envelope take
// the song lock, which the render thread holds while it reads envelopes.
#include "pattern/ChannelUI.h"

#include "base/Theme.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternUI.h"
#include "platform/cocoa/Input.h"
#include "ui/Keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Qx {

namespace {

// Adds a half and cuts toward zero: 2.4 gives 2 and 2.5 gives 3. Negative sums are cut toward zero
// as well, so -1.4 gives 0.
int roundHalfUp(double x)
{
    return int(std::trunc(x + 0.5));
}

// Searches from the front and returns the first point on the row, or null if there is none. The
// pointer leads into the envelope itself, so use it before points are added, erased or sorted.
EnvelopePoint* pointAt(Envelope& e, int row)
{
    for (EnvelopePoint& p : e)
        if (p.time == row) return &p;
    return nullptr;
}

// Restores row order after a point's time was changed. The sort is stable, so points sharing a row
// keep their order and pointAt still finds the same one of them.
void sortPoints(Envelope& e)
{
    std::stable_sort(e.begin(), e.end(),
                     [](const EnvelopePoint& a, const EnvelopePoint& b) { return a.time < b.time; });
}

} // namespace

// ---- the value entry -------------------------------------------------------------------------

ChannelUI::Automation::Entry::Entry() : Slider(Rect{0, 0, 1, 1}, 0, 255, 0, 64, 3, 8, COLOUR_LIGHTERBLUE)
{
    classType = PELORN_CLASS_SLIDER;
    setColour(COLOUR_LIGHTERBLUE);
    setValueLeft(false);
}

// A fixed 36 units are kept free at the right for the number. The entry's and the lane's
// conversions all subtract this width, which keeps the knob, the mouse and the drawn envelope on
// the same track length.
int ChannelUI::Automation::Entry::textWidth()
{
    return 12 * 3;
}

// The result is relative to the rectangle's corner, not to the window. With a margin of 2 and a
// rectangle from 0 to 140 the track is 140 - 4 - 36 = 100 long, so value 51 of 0..255 lies at 2 +
// 20 = 22.
void ChannelUI::Automation::Entry::toOffset(int v, Point& out) const
{
    const int g = *margin, tw = textWidth();
    const Rect& r = rectangle;
    // At least 1, so that an empty value range does not divide by zero.
    const int span = std::max(1, maximum - minimum);
    out.x = g + roundHalfUp(double(v - minimum) * (r.right - 2 * g - (tw + r.left)) / span);
    out.y = ((r.bottom + r.top + 1) >> 1) - r.top;
}

// Inverse of toOffset: in the same rectangle x = 22 gives 255 * 20 / 100 = 51. The result is not
// clamped, so an x outside the track gives a value outside minimum..maximum.
int ChannelUI::Automation::Entry::toValue(int x) const
{
    const int g = *margin, tw = textWidth();
    const Rect& r = rectangle;
    const int track = std::max(1, r.right - 2 * g - (tw + r.left));
    return roundHalfUp(minimum + double(maximum - minimum) * (x - g) / track);
}

void ChannelUI::Automation::Entry::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (!ctx) return;
    value = std::clamp(v.toInt(), minimum, maximum);
    // Half-typed digits are committed as soon as the entry is drawn without focus, before the
    // number is formatted.
    if (!focused && typedDigits > 0) commitTyping();
    const int g = *margin, tw = textWidth();
    const Rect& r = rectangle;
    ctx->setFont("Quorvalen-Regular", pattern_font_size.height, 0);
    const Rect box{r.right - tw + (g >> 1), r.top, r.right + (g >> 1), r.bottom};
    char text[16];
    const int shown = typedDigits > 0 ? typedValue : value;
    // Three-digit entries are padded with zeros, so 7 shows as 007; negative values and other
    // digit counts get at least two digits.
    std::snprintf(text, sizeof text, shown < 0 || digits != 3 ? "%.2d" : "%.3d", shown);
    const ColourRGB ink = enabled ? Theme::palette[18] : Theme::palette[19];
    // While digits are being typed the number is inverted, black on a filled box, to set it apart
    // from a stored value.
    if (typedDigits > 0) {
        ctx->setFillColour(ink);
        ctx->fillRect(box);
        ctx->setFontColour(COLOUR_BLACK);
    } else {
        ctx->setFontColour(ink);
    }
    ctx->drawString(text, box, false, 0);
    const int span = std::max(1, maximum - minimum);
    // The same formula as toOffset with the rectangle's left edge added, because the knob is drawn
    // in the context's coordinates.
    const int cx =
        g + r.left + roundHalfUp(double(value - minimum) * (r.right - (tw + r.left + 2 * g)) / span);
    const int cy = (r.top + r.bottom + 1) >> 1;
    ctx->setFillColour(COLOUR_WHITE);
    ctx->fillRect(Rect{cx - g, cy - g, cx + g, cy + g}, Rounded{g >> 1, 15, Theme::palette[9]});
}

// ---- the lane --------------------------------------------------------------------------------

ChannelUI::Automation::Automation(ChannelUI* strip) : Control(PELORN_CLASS_TYPE(49), nullptr), owner(strip)
{
    visible = false;
}

// Runs f under the song lock. False means that f did not run, for want of an engine or of the
// lock. The unlock is an explicit call after f, so f must return normally. Move the cursor after
// the edit and not within it, since setCursor goes through getTrack, which may take the lock
// itself.
template <class F> bool ChannelUI::Automation::edit(F&& f)
{
    Pelorn* engine = owner->engine;
    if (!engine) return false;
    if (!engine->song.lock(1000)) return false;
    f();
    engine->song.unlock();
    return true;
}

PelornPattern* ChannelUI::Automation::getPattern() const
{
    return owner->grid() ? owner->grid()->pattern : nullptr;
}

// Creates the channel's track on first use, under the lock because that changes the pattern. Null
// means there is no pattern or the lock was not obtained. Painting looks the track up with get
// instead, so that drawing never adds one.
PelornTrack* ChannelUI::Automation::getTrack()
{
    PelornPattern* pattern = getPattern();
    if (!pattern) return nullptr;
    PelornTrack* track = pattern->tracks.get(owner->channel);
    if (track) return track;
    edit([&] { track = &pattern->tracks[owner->channel]; });
    return track;
}

int ChannelUI::Automation::getCursor() const
{
    return owner->grid() ? owner->grid()->editInfo->cursor.row : 0;
}

int ChannelUI::Automation::topRow() const
{
    return owner->grid() ? owner->grid()->editInfo->scroll.y : 0;
}

// Moves the grid's cursor into this lane's channel. A row of 65535 leaves the row as it is.
void ChannelUI::Automation::setCursor(int row)
{
    PelornPatternUI* grid = owner->grid();
    if (!grid) return;
    PelornTrack* track = getTrack();
    Position at = grid->editInfo->cursor;
    // A track with channel -1 leaves the cursor's channel, column and digit unchanged.
    if (track && track->channel != -1) {
        at.channel = int16_t(track->channel);
        at.column = 0;
        at.digit = 0;
    }
    if (row != 65535) at.row = int16_t(row);
    at.subrow = 0;
    grid->setCursor(at);
    const bool playing = owner->engine && owner->engine->isSongPlaying();
    grid->checkCursor(!playing);
}

// Recomputes the lane and the entry from the grid's current metrics. With a row height of 16, the
// cursor on row 10 and row 4 at the top, the entry starts 96 below the first row. The lane begins
// where the strip's lit bar ends.
void ChannelUI::Automation::place()
{
    const PelornPatternUI* grid = owner->grid();
    if (!grid) return;
    const PelornEditInfo& ei = *grid->editInfo;
    const int q = ei.charQuarter, rh = ei.rowHeight;
    const Rect& s = owner->rectangle;
    rectangle = Rect{s.left + ei.channelGap + ei.charWidth - 2 * q, s.top, s.right, s.bottom};
    const int top = rectangle.top + q + (getCursor() - topRow()) * rh;
    Rect r{rectangle.left + q, top, rectangle.right - q, top + rh};
    // Rows too low to hold the slider give it the height of the font plus margins instead.
    if (r.height() < 2) r.bottom = r.top + pattern_font_size.height + 2 * *margin;
    entry.setSize(r);
}

// Turns a window position into a row and a value; false outside the lane or past the pattern's
// end. With a row height of 16 and row 4 on top, a y 40 below the lane's top is row 40 / 16 + 4 =
// 6. The entry's size, as set by the last place, supplies the track length.
bool ChannelUI::Automation::toPoint(Point p, Envelope::Point& out) const
{
    const PelornPattern* pattern = getPattern();
    if (!pattern || !owner->grid()) return false;
    const Rect& lane = rectangle;
    if (p.x < lane.left || p.x > lane.right || p.y < lane.top || p.y > lane.bottom) return false;
    const int rh = std::max(1, owner->grid()->editInfo->rowHeight);
    const int row = (p.y - lane.top) / rh + topRow();
    if (row < 0 || row >= pattern->length()) return false;
    const Rect& e = entry.getSize();
    const int g = *margin;
    const int track = std::max(1, e.right - 2 * g - Entry::textWidth() - e.left);
    const int v = int(std::trunc(255.0 * (p.x - (lane.left + g)) / track + 0.5));
    out.time = uint8_t(row);
    // Within the lane x is clamped, so a press over the number counts as 255.
    out.value = uint8_t(std::clamp(v, 0, 255));
    out.curve = 0;
    return true;
}

// Gives a position in the window. Points scrolled out of view are not dropped but land outside the
// lane, so the lines leading to them keep their slope.
void ChannelUI::Automation::toOffset(const Envelope::Point& point, Point& out) const
{
    const Rect& e = entry.getSize();
    const int g = *margin;
    const int rh = owner->grid() ? owner->grid()->editInfo->rowHeight : 0;
    const int track = e.right - 2 * g - Entry::textWidth() - e.left;
    out.x = rectangle.left + g + g + roundHalfUp(double(point.value) * track / 255.0);
    out.y = rectangle.top + g + (point.time - topRow()) * rh + ((e.bottom + e.top + 1) >> 1) - e.top;
}

bool ChannelUI::Automation::isModal() const
{
    return visible && (entry.getTypedDigits() > 0 || entry.isModal() || dragging);
}

void ChannelUI::Automation::draw(IDrawContext* ctx)
{
    const PelornPatternUI* grid = owner->grid();
    if (!ctx || !grid) return;
    // Must come first: toOffset below reads the lane's and the entry's rectangles.
    place();
    const int q = grid->editInfo->charQuarter;
    const PelornPattern* pattern = getPattern();
    const PelornTrack* found = pattern ? pattern->tracks.get(owner->channel) : nullptr;
    const PelornTrack& track = found ? *found : kEmptyTrack;
    ctx->setFillColour(GridY::withAlpha(Control::darker(owner->litColour()), 128));
    ctx->fillRect(rectangle);
    // The slider follows the point on the cursor row. On a row without one it keeps its last
    // value, which Enter then stores.
    for (const EnvelopePoint& p : track.envelope)
        if (p.time == getCursor() && p.value != entry.getValue()) {
            entry.setValue(p.value);
            entry.setDirty(true);
        }
    if (!track.envelope.empty()) {
        ctx->setFillColour(COLOUR_GREY);
        ctx->setLineColour(COLOUR_GREY);
        Point at;
        toOffset(track.envelope.front(), at);
        ctx->moveTo(at);
        for (const EnvelopePoint& p : track.envelope) {
            toOffset(p, at);
            ctx->lineTo(at);
            ctx->fillRect(Rect{at.x - q, at.y - q, at.x + q, at.y + q},
                          Rounded{q >> 1, 15, Theme::palette[9]});
            // Puts the pen back on the point after its square, so the next line starts at its
            // centre.
            ctx->moveTo(at);
        }
    }
    entry.draw(ctx, Value::integer(entry.getValue()), true);
}

// The first call with the button down picks a point, or adds one if Control is held; later calls
// drag it until the button is up.
Value ChannelUI::Automation::mouse(Point p, int buttons)
{
    if (!(buttons & 1)) {
        dragging = false;
        return Value::None;
    }
    PelornTrack* track = getTrack();
    Envelope::Point at;
    // A position outside the lane changes nothing but leaves the drag on, so it resumes when the
    // mouse returns.
    if (!track || !toPoint(p, at)) return Value::None;
    if (!dragging) {
        if (pointAt(track->envelope, at.time)) {
            setCursor(at.time);
        } else {
            const bool control = Platform::Cocoa::inputState().modifiers & Platform::Cocoa::kModifierControl;
            if (!control) return Value::None;
            if (!edit([&] { track->envelope.add(at); })) return Value::None;
            setCursor(at.time);
        }
        dragging = true;
    }
    // The dragged point is known only by the cursor's row, which is why the cursor has to follow
    // every move.
    edit([&] {
        EnvelopePoint* dragged = pointAt(track->envelope, getCursor());
        if (!dragged) return;
        // A row that already has a point only takes the new value, which also covers a purely
        // sideways drag. Dragging from row 4 onto a point at row 8 sets that point, leaves the one
        // at row 4 and continues with row 8.
        if (EnvelopePoint* under = pointAt(track->envelope, at.time))
            under->value = at.value;
        else {
            dragged->time = at.time;
            dragged->value = at.value;
            sortPoints(track->envelope);
        }
    });
    // If the edit could not run and the row has no point, the cursor stays with the old one.
    if (pointAt(track->envelope, at.time)) setCursor(at.time);
    return Value::None;
}

Value ChannelUI::Automation::keyboard(PelornKeyCode& key)
{
    PelornTrack* track = getTrack();
    if (!track) return Value::None;
    const int row = getCursor();
    auto setPoint = [&](int v) {
        edit([&] { track->envelope.add(EnvelopePoint{uint8_t(row), uint8_t(std::clamp(v, 0, 255)), 0}); });
    };
    // Once typing has begun the entry gets every key, ahead of the lane's own, and each result is
    // written to the row.
    if (entry.getTypedDigits() > 0 || entry.isModal()) {
        setPoint(entry.keyboard(key).toInt());
        return Value::None;
    }
    const PelornPattern* pattern = getPattern();
    const int length = pattern ? pattern->length() : 0;
    const int major = pattern ? std::max(1, int(pattern->majorStep)) : 1;
    switch (key.virt) {
    case Keys::Back:
    case Keys::Delete: {
        int previous = -1;
        bool removed = false;
        // Remembers the row of the point before the erased one. With points at 0, 8 and 16 and the
        // cursor on 16, Back removes 16 and goes to 8, while Delete stays on 16. The loop must
        // stop at the erase, which invalidates its iterator.
        edit([&] {
            for (auto it = track->envelope.begin(); it != track->envelope.end(); ++it) {
                if (it->time == row) {
                    track->envelope.erase(it);
                    removed = true;
                    break;
                }
                previous = it->time;
            }
        });
        if (key.virt == Keys::Back && removed && previous >= 0)
            setCursor(previous);
        else
            setCursor(row);
        return Value::None;
    }
    case Keys::Escape:
        visible = false;
        return Value::None;
    case Keys::End:
        setCursor(length > 0 ? length - 1 : row);
        return Value::None;
    case Keys::Home:
        setCursor(0);
        return Value::None;
    case Keys::Up:
        setCursor(std::max(0, row - 1));
        return Value::None;
    case Keys::Down:
        // Only upward moves are limited here; downward ones are passed on to the grid as they are.
        setCursor(row + 1);
        return Value::None;
    case Keys::PageUp:
        setCursor(std::max(0, row - major));
        return Value::None;
    case Keys::PageDown:
        setCursor(row + major);
        return Value::None;
    case Keys::Enter:
        setPoint(entry.getValue());
        return Value::None;
    default:
        break;
    }
    if (key.character == 'a') {
        visible = false;
        return Value::None;
    }
    // On a row with a point the entry's result is stored at once. Without one only the slider
    // changes and the value goes back to the caller.
    const Value v = entry.keyboard(key);
    bool onRow = false;
    for (const EnvelopePoint& p : track->envelope)
        onRow = onRow || p.time == row;
    if (!onRow) return v;
    setPoint(v.toInt());
    return Value::None;
}

} // namespace Qx
