/*
 * Draws a whole pattern as a small picture, one pixel per row and six per channel, with a frame
 * around the part the pattern editor shows. The picture is rebuilt by draw only after setDirty,
 * while the play line and the frame are drawn afresh on top each time. Dragging the frame writes
 * the scroll position and cursor into the edit info shared with the pattern editor, so both views
 * stay on the same place. Most keys close the page.
 */
#include "panels/PelornOverviewUI.h"

#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "panels/PanelSurface.h"
#include "pattern/FieldMarks.h"
#include "pattern/PelornPatternUI.h"
#include "ui/Keys.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <atomic>

namespace Qx {

namespace {

constexpr int kChannels = PelornPatternUI::kChannels;
constexpr int kRows = PelornPatternUI::kRows;
constexpr int kNumPadPlus = 35, kNumPadMinus = 37, kShift = 54, kCtrl = 55, kAlt = 56;

// The render thread moves the slot while the page reads it.
int32_t loadRelaxed(const int32_t& field)
{
    // std::atomic_ref needs a non-const object, hence the cast; the field is only read. Relaxed
    // order is enough for one number but says nothing about other data written with it.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(field)).load(std::memory_order_relaxed);
}

// The slot of the timeline that playback 0 has reached; null when it lies outside the slots.
const PelornPlaylist::Slot* playedSlot(const Pelorn& engine, const PelornPlaylist& timeline)
{
    const PelornPlayback* main = engine.playbacks.contexts[0];
    if (!main || !timeline.slots) return nullptr;
    const int32_t s = loadRelaxed(main->slot);
    // The index comes from another thread, so it is checked against this timeline before use.
    if (s < 0 || s >= timeline.capacity) return nullptr;
    return &timeline.slots[s];
}

bool keepsPage(const PelornKeyCode& key)
{
    if (key.virt == kNumPadPlus || key.virt == kNumPadMinus) return true;
    // This is a range of key codes, so what it admits depends on their numbering in Keys.
    if (key.virt >= Keys::End && key.virt <= Keys::PageDown) return true;
    if (key.virt == Keys::Tab || key.virt == kShift || key.virt == kCtrl || key.virt == kAlt) return true;
    return key.virt == 0 && key.character == 'c' && key.modifier == PelornKeyCode::Ctrl;
}

} // namespace

PelornOverviewUI::PelornOverviewUI(const Rect& rect, int page, BitmapPtrType<VSTBitmap> background,
                                   PelornEditor* editor, PelornPatternUI_XY& patterns)
    : PelornUI(rect, page, background, editor, PELORN_CLASS_TYPE(14), nullptr), patternUI(&patterns),
      editInfo(patterns.active().editInfo)
{
    // A reference of the page's own, which draw uses instead of the base's background.
    pageImage = this->background;
}

PelornOverviewUI::~PelornOverviewUI()
{
    thumbnail = IBitmapPtr();
}

void PelornOverviewUI::open(int pattern)
{
    // An invalid number keeps the pattern shown before. The picture is marked dirty even for the
    // same pattern, since its contents may have changed.
    if (pattern != -1 && pattern != shownPattern && pattern >= 0 && pattern < PelornModule::kPatterns)
        shownPattern = pattern;
    setDirty(true);
    setVisible(true);
}

int PelornOverviewUI::gridLength() const
{
    const PelornPattern* p = patternUI->active().pattern;
    return p ? p->length() : 0;
}

// Gives scroll and size as channel and row whichever way the grid lies; in a horizontal grid x
// counts rows, so the axes are swapped. scrollTo is the reverse and must change with it.
PelornOverviewUI::Window PelornOverviewUI::window() const
{
    const PelornEditInfo& info = *editInfo;
    if (info.isHorizontal()) return {info.scroll.y, info.scroll.x, info.visibleY, info.visibleX};
    return {info.scroll.x, info.scroll.y, info.visibleX, info.visibleY};
}

// The visible channel count is one higher than the channels framed. Scrolled to channel 10 with a
// count of 8, the frame runs from x 68 to 110, which covers channels 10 to 16. A centred cursor
// can make the row negative, so the top is held at the first row.
Rect PelornOverviewUI::frame() const
{
    const Window w = window();
    return Rect{6 * w.channel + 8, std::max(w.row, 0) + 19, 6 * std::min(w.channel + w.channels, 65) + 2,
                std::min(w.row + w.rows, 256) + 20};
}

void PelornOverviewUI::scrollTo(int channel, int row)
{
    if (editInfo->isHorizontal())
        editInfo->scroll = PointType<int>{row, channel};
    else
        editInfo->scroll = PointType<int>{channel, row};
}

// ---- the picture --------------------------------------------------------------------------------

void PelornOverviewUI::build()
{
    setDirty(false);
    VSTDrawContext surface;
    surface.create(kWidth, kHeight, COLOUR_TRANSPARENT);
    surface.setFont("Quorvalen-Regular", 12, 0);
    surface.clear(Theme::palette[0]);
    const PelornPattern* pattern = song ? &song->patterns[shownPattern] : nullptr;
    // The clamp also protects the column array, which has room for kRows entries.
    const int length = pattern ? std::clamp(int(pattern->length()), 0, kRows) : 0;
    const PelornPatternUI::Background& rows = patternUI->active().background;
    const bool panningMode = editInfo->panningMode == 1;
    const bool byInstrument = editInfo->instrumentNames;
    static const PelornRow empty;

    // Each pixel column is filled in runs of one colour: the same pixels as one fill a pixel.
    ColourRGB column[kRows];
    // Without a song there is no pattern, and the loop ends before song is used.
    for (int c = 0; pattern && c < kChannels; ++c) {
        const bool muted = song->channels[c].muted();
        const PelornTrack* track = pattern->tracks.get(c);
        for (int field = 0; field < 5; ++field) {
            for (int r = 0; r < length; ++r) {
                const PelornRow* cell = track ? track->cell(r) : nullptr;
                const PelornSubrowData& s = cell ? *cell : empty;
                const std::uint8_t m = fieldMarks(s);
                const ColourRGB f = muted ? COLOUR_GREY : Theme::palette[11];
                ColourRGB n = f;
                if (!muted && byInstrument && s.instrument.number != 0)
                    n = ColourRGB(song->instruments.at(s.instrument.number - 1).colour);
                const ColourRGB b = rows.colours[c][r];
                switch (field) {
                case 0:
                    column[r] = m & kMarkPitch ? n : b;
                    break;
                case 1:
                    column[r] = m & kMarkInstrument ? n : b;
                    break;
                case 2:
                    column[r] = m & (panningMode ? kMarkPanning : kMarkVolume) ? f : b;
                    break;
                case 3:
                    column[r] = m & kMarkEffect ? f : b;
                    break;
                default:
                    column[r] = m & kMarkParameter ? f : COLOUR_GREY;
                    break;
                }
            }
            // Five of a channel's six pixels are fields and the sixth keeps the clear colour as a
            // gap: field 2 of channel 3 lands on x 20.
            const int x = 6 * c + field;
            for (int r = 0; r < length;) {
                int end = r + 1;
                while (end < length && column[end] == column[r])
                    ++end;
                surface.setFillColour(column[r]);
                surface.fillRect(Rect{x, r, x + 1, end});
                r = end;
            }
        }
    }
    surface.save(thumbnail);
    surface.destroy();
}

// ---- drawing ------------------------------------------------------------------------------------

void PelornOverviewUI::drawPlayLine(IDrawContext* dc)
{
    if (!engine) return;
    const int mode = engine->playMode.load(std::memory_order_relaxed);
    const PelornPlaylist::Slot* s = nullptr;
    // Mode 5 follows the shown pattern's own timeline. Mode 4 follows the song's, and the line
    // appears only while the order entry being played holds the shown pattern in one of its
    // layers. Other modes draw no line.
    if (mode == 5) {
        s = playedSlot(*engine, engine->patternTimeline(shownPattern));
        if (s && s->source != PelornPlaylist::Slot::kEmpty && s->source != shownPattern) s = nullptr;
    } else if (mode == 4) {
        s = playedSlot(*engine, engine->songTimeline);
        // A slot without an order entry, or one past the order list, names no pattern.
        if (s && (s->source == PelornPlaylist::Slot::kEmpty || s->source >= PelornOrder::kEntries))
            s = nullptr;
        if (s && song) {
            const PelornOrderEntry& entry = song->order.entries[s->source];
            if (std::find(entry.layer, entry.layer + PelornOrderEntry::kLayers, shownPattern) ==
                entry.layer + PelornOrderEntry::kLayers)
                s = nullptr;
        }
    }
    if (!s) return;
    dc->moveTo(Point{8, s->row + 20});
    dc->lineTo(Point{393, s->row + 20});
}

void PelornOverviewUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    panelSurface(offscreen, rectangle.width(), rectangle.height());
    IDrawContext* dc = offscreen.get();
    if (pageImage.get()) pageImage->draw(dc, Point{0, 0});
    // Building clears the dirty flag, so later draws reuse the thumbnail until the next setDirty.
    if (isDirty() && song) build();
    if (thumbnail.get()) thumbnail->draw(dc, kPicture, Point{0, 0});
    dc->setLineWidth(1);
    dc->setLineColour(Theme::palette[11]);
    drawPlayLine(dc);
    dc->drawRect(frame());
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// ---- input --------------------------------------------------------------------------------------

Value PelornOverviewUI::keyboard(PelornKeyCode& key)
{
    if (!keepsPage(key)) setVisible(false);
    return Value::integer(0);
}

Value PelornOverviewUI::mouse(Point p, int buttons)
{
    const Value handled = Value::integer(0);
    auto* shell = static_cast<PelornEditor*>(editor);
    if (shell && shell->menuOpen) return handled;
    // Pointer position in picture units, channels across and rows down, undoing the offsets that
    // frame adds.
    const int k = (p.x - 8) / 6, q = p.y - 19;
    const Window w = window();
    constexpr int kDown = 0x100;
    // A press starts a drag, moves with a button held continue it, and a call without buttons ends
    // it; other calls are ignored.
    if (dragging && buttons == 0) {
        dragging = false;
        return handled;
    }
    if (!dragging && (buttons & kDown)) {
        dragging = true;
        dragAnchor = Point{k, q};
        const Rect f = frame();
        // A press inside the frame keeps its position, so it does not jump under the pointer. A
        // press outside centres it there: with 8 channels visible and the pointer on 20, it starts
        // at 16.
        if (p.x >= f.left && p.x <= f.right && p.y >= f.top && p.y <= f.bottom)
            dragOrigin = Point{w.channel, w.row};
        else
            dragOrigin = Point{k - w.channels / 2, q - w.rows / 2};
    } else if (!dragging) {
        return handled;
    }
    const int length = gridLength();
    // 65 allows for the extra one in the count: with 8 visible, the last position is 57, showing
    // channels 57 to 63.
    const int channel = std::max(std::min(k - dragAnchor.x + dragOrigin.x, 65 - w.channels), 0);
    int row = q - dragAnchor.y + dragOrigin.y;
    // If the pattern is shorter than the window the limit is negative, and the outer max brings it
    // back to 0. A centred cursor may scroll beyond both ends.
    if (!editInfo->centredCursor) row = std::max(std::min(row, length - w.rows), 0);
    if (channel == w.channel && row == w.row) return handled;
    scrollTo(channel, row);

    Position& cursor = editInfo->cursor;
    cursor.channel = int16_t(std::max(channel, std::min<int>(cursor.channel, channel + w.channels - 2)));
    const bool following =
        engine && engine->preferences.followpattern && engine->playMode.load(std::memory_order_relaxed) >= 3;
    // While playback is being followed the cursor's row is left alone; only its channel is kept in
    // view.
    if (!following) {
        if (editInfo->centredCursor)
            cursor.row = int16_t(std::max(std::min(row + w.rows / 2, length - 1), 0));
        else
            cursor.row = int16_t(
                std::max(std::max(row, 0), std::min<int>(cursor.row, std::min(row + w.rows, length) - 1)));
    }
    patternUI->active().checkCursor(true);
    setDirty(true);
    return handled;
}

} // namespace Qx
