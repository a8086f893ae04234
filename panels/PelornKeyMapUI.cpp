/*
 * Edits an instrument's key map through a working copy and keeps the grid, scroll bar and velocity
 * map in step. setInstrument copies rows and regions into the view and tags each row with the key
 * it came from. The grid then moves or rewrites rows without knowing about regions, and apply uses
 * the tags to work out which regions belong to each key before it swaps the result in. Snapshots
 * of the swapped maps feed undo. Grid, scroll bar and cursor share one edit info, whose cursor
 * channel also tells whether the velocity map has the cursor. The call operator has to bind the
 * editor before the grid is used.
 */
#include "panels/PelornKeyMapUI.h"

#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "ui/VSTBitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace Qx {

namespace {

BitmapPtrType<VSTBitmap> image(const char* name)
{
    auto* bitmap = new VSTBitmap;
    bitmap->load(name);
    return BitmapPtrType<VSTBitmap>(bitmap);
}

// Note, sample as a number, volume, effect.
constexpr std::uint8_t kKeyColumns[5] = {COLUMN_NOTE, COLUMN_INSTRUMENT, COLUMN_VOLUME, COLUMN_EFFECT,
                                         COLUMN_END};

// Reads the shared font size at each call, which is why setSize asks again: a changed pattern font
// is picked up at the next real resize.
FontInfo patternFont()
{
    FontInfo f;
    std::snprintf(f.name, sizeof f.name, "%s", "Quorvalen-Regular");
    f.size = Control::pattern_font_size.height;
    f.style = 0;
    f.width = Control::pattern_font_size.width;
    f.dpi = 96;
    return f;
}

// Key rows alike as the undo test sees them: a missing row equals an empty one.
bool sameRows(const PelornKeyMap& a, const PelornKeyMap& b)
{
    if (a.rows.rows() != b.rows.rows()) return false;
    for (int k = 0; k < a.rows.rows(); ++k) {
        const PelornRow* x = a.rows.cell(k);
        const PelornRow* y = b.rows.cell(k);
        const bool xEmpty = !x || x->isEmpty();
        const bool yEmpty = !y || y->isEmpty();
        if (xEmpty && yEmpty) continue;
        // Here at most one row is empty. If the flags are equal both rows exist, so the pointers
        // are dereferenced only when neither is null.
        if (xEmpty != yEmpty || !(*x == *y)) return false;
    }
    return true;
}

bool sameMaps(const PelornKeyMap& a, const PelornKeyMap& b)
{
    return a.regions == b.regions && sameRows(a, b);
}

} // namespace

// ---- the track grid -----------------------------------------------------------------------------

PelornTrackUI::PelornTrackUI() : PelornPatternUI_Y(ownInfo) {}

void PelornTrackUI::copyWithBuffer(IDrawContext& first, IDrawContext& second, const Rect& rect,
                                   const Point& point)
{
    first.copyFrom(&second, rect, Point{0, point.y});
}

void PelornTrackUI::getPatternOffset(Point& out, unsigned, bool) const
{
    out = Point{editInfo->charWidth / 4, 0};
}

// ---- construction and binding -------------------------------------------------------------------

PelornKeyMapUI::PelornKeyMapUI()
    : PelornUI(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), nullptr, PELORN_CLASS_TYPE(51), nullptr),
      editInfo(&grid.ownInfo)
{
    scrollbar.setColour(COLOUR_LIGHTRED);
    auditionRow.PelornSubrow::type = 'S';
    auditionRow.parameter[0] = '7';
    auditionRow.parameter[1] = '4';
    velocityMapImage = image("velocity_map.png");
    velocityMapIcon = image("velocity_map_icon.png");
    velocityMapArrows = image("velocity_map_arrows.png");

    editInfo->setFont(patternFont());
    editInfo->visibleX = 1;
    // The sample column holds sample numbers, never instrument labels.
    editInfo->instrumentNames = false;
    editInfo->columns[0].init_Y(kKeyColumns);
    grid.muteAudition = true;
    grid.channelCount = 1;
    keys.setLength(kKeys);
}

PelornKeyMapUI::~PelornKeyMapUI()
{
    // The focus pointer is shared by all controls and would outlive this panel's scroll bar, so it
    // is dropped before the member goes away.
    if (Control::focus == &scrollbar) Control::focus = nullptr;
}

void PelornKeyMapUI::operator()(PelornEditor* e, Rect gridRect)
{
    shell = e;
    editor = e;
    engine = e ? e->engine : nullptr;
    // Without an editor or engine the song stays null, and commit then swaps without a lock.
    song = engine ? &engine->song : nullptr;
    grid(&keys, e, nullptr, gridRect);
    const int rowHeight =
        editInfo->rowPixels() * (editInfo->isHorizontal() ? std::max(editInfo->lineHeight, 1) : 1);
    // A grid 300 pixels high with rows of 15 shows 20 keys. The inner max keeps a zero row height
    // from dividing by zero.
    editInfo->visibleY = (gridRect.bottom - gridRect.top) / std::max(1, rowHeight);
    editInfo->setPattern(&keys);
    editInfo->selection.check();
    scrollbar.page = editInfo->visibleY;
    scrollbar.total = kKeys;
    scrollbar.Control::setSize(Rect{0, 0, 1, 1});
    scrollbar.position = scrollbar.dragStart = editInfo->scroll.y;
}

bool PelornKeyMapUI::isModal() const
{
    return grid.amplify.open || grid.annotationEdit || entry.isVisible();
}

// ---- layout -------------------------------------------------------------------------------------

bool PelornKeyMapUI::setSize(Rect r)
{
    const Metrics& m = getMetrics();
    // A collapsed height is replaced by one text line and two margins before the comparison, so
    // repeated calls with it still count as unchanged.
    if (r.bottom - r.top < 2) r.bottom = r.top + Control::pattern_font_size.height + 2 * m.margin;
    if (r == rectangle) return false;
    const bool sameSize = r.width() == rectangle.width() && r.height() == rectangle.height();
    rectangle = r;
    // The grid and scroll bar are placed in the panel's own coordinates, so a mere move needs the
    // new rectangle but no new layout.
    if (sameSize) return false;
    flush();

    editInfo->setFont(patternFont());
    const int cw = editInfo->charWidth, w = r.width(), h = r.height();
    const int header = 3 * m.margin + m.size;
    // The left side leaves three characters for the key labels, the right side the scroll bar and
    // its margins. For a width of 400, margin 4 and both character widths 8, the grid spans 32 to
    // 384 and the bar 388 to 396.
    const Rect gridRect{3 * cw + 2 * m.margin, header, w - 2 * m.margin - m.width, h - m.margin};
    Point origin;
    grid.getPatternOffset(origin, 3, false);
    grid.setSize(gridRect, origin, true);

    // Stays the position for the hidden map even while the map is shown; showVelocityMap adds the
    // map's width to it, so toggling never accumulates an offset.
    scrollbarLeft = w - m.margin - m.width;
    const int e = velocityMapShown ? kMapWidth : 0;
    Rect bar{scrollbarLeft + e, header, w - m.margin + e, h - m.margin};
    if (bar.bottom - bar.top < 2) bar.bottom = bar.top + Control::pattern_font_size.height + 2 * m.margin;
    scrollbar.Control::setSize(bar);
    return true;
}

bool PelornKeyMapUI::hitTest(Point p) const
{
    return p.x >= rectangle.left && p.x <= rectangle.right && p.y >= rectangle.top && p.y <= rectangle.bottom;
}

void PelornKeyMapUI::showVelocityMap(bool show)
{
    velocityMapShown = show ? 1 : 0;
    // The grid has one track, so channel 1 is free to mean that the cursor is in the velocity map.
    // checkCursor and wheel go by this value.
    editInfo->cursor.channel = show ? 1 : 0;
    if (show) anchorKey = editInfo->cursor.row;
    // The panel's own coordinates, as setSize places it, so that a toggle and a resize agree.
    Rect bar = scrollbar.getSize();
    const int left = scrollbarLeft + (show ? kMapWidth : 0);
    const int width = bar.width();
    bar.left = left;
    bar.right = left + width;
    scrollbar.Control::setSize(bar);
    flush();
}

void PelornKeyMapUI::checkCursor()
{
    Position& cursor = editInfo->cursor;
    if (cursor.channel == 1) {
        // Channel 1 is no track of the grid, so the grid checks the row and column as channel 0
        // and the marker is put back afterwards.
        cursor.channel = 0;
        grid.checkCursor(false);
        cursor.channel = 1;
        velocity = int16_t(std::clamp<int>(velocity, 0, PelornKeyMap::kFullVelocity));
    } else if (cursor.channel == 0) {
        grid.checkCursor(false);
    }
}

// ---- the view's rows ----------------------------------------------------------------------------

uint16_t PelornKeyMapUI::origin(const PelornSubrow& row)
{
    uint16_t v;
    // The tag lives in the first two bytes of the instrument code. memcpy avoids an unaligned or
    // wrongly typed access, and the byte order does not matter as setOrigin writes it the same
    // way.
    std::memcpy(&v, row.instrument.code, sizeof v);
    return v;
}

void PelornKeyMapUI::setOrigin(PelornSubrow& row, uint16_t value)
{
    std::memcpy(row.instrument.code, &value, sizeof value);
}

PelornRow& PelornKeyMapUI::keyRow(int key)
{
    // Keys out of range land on the nearest end: -5 gives row 0 and 130 gives row 119.
    return keys.tracks[0].cells[std::clamp(key, 0, kKeys - 1)];
}

// ---- loading and writing back -------------------------------------------------------------------

void PelornKeyMapUI::setInstrument(const PelornInstrument& instrument)
{
    // Snapshots of another instrument must never be restored into this one.
    if (instrument.index != loadedIndex) {
        history.clear();
        loadedIndex = instrument.index;
    }
    const PelornKeyMap& map = instrument.keyMap;
    regions = map.regions;
    PelornTrack& track = keys.tracks[0];
    track.cells.eraseFrom(0);
    track.cells = map.rows.cells;
    track.setRows(kKeys);
    for (int k = 0; k < kKeys; ++k) {
        PelornRow& row = track.cells[k];
        PelornKeyMap::Regions& slots = regions[k];
        const int s = row.instrument.number;
        // A row that names a sample while its first slot is zero gets a region over the full
        // velocity range. If the fourth slot is taken the key is left alone, since the shift would
        // push that region out.
        if (slots[0].isZero() && s != 0 && slots[3].isZero()) {
            // Runs downwards so that each slot is copied before it is overwritten: zero, A, B,
            // zero becomes new, zero, A, B.
            for (int i = PelornKeyMap::kRegions - 1; i > 0; --i)
                slots[i] = slots[i - 1];
            slots[0] = PelornKeyMap::Region{0, PelornKeyMap::kFullVelocity, int16_t(s)};
        }
        setOrigin(row, uint16_t(k + 1));
    }
    grid.markAll(PelornPatternUI::kAllBits);
}

bool PelornKeyMapUI::commit(PelornInstrument& instrument, PelornKeyMap& prepared)
{
    PelornModule* held = song;
    // Failing here leaves both maps untouched. Only the exchange happens under the lock, so the
    // song is held briefly.
    if (held && !held->lock(kLockTimeout)) return false;
    instrument.keyMap.exchange(prepared);
    if (held) held->unlock();
    // `prepared` now holds the old rows, freed by its owner outside the lock.
    return true;
}

void PelornKeyMapUI::record(const PelornKeyMap& map)
{
    auto snapshot = std::make_unique<PelornKeyMap>();
    *snapshot = map;
    // The newest snapshot is at the front, and the oldest drop off the back beyond 32.
    history.push_front(std::move(snapshot));
    while (int(history.size()) > kHistory)
        history.pop_back();
}

bool PelornKeyMapUI::apply(PelornInstrument& instrument)
{
    auto next = std::make_unique<PelornKeyMap>();
    next->regions = regions;
    for (int k = 0; k < kKeys; ++k) {
        const PelornRow* row = keys.tracks[0].cell(k);
        const int o = row ? origin(*row) : 0;
        PelornKeyMap::Regions& slots = next->regions[k];
        // Tag 0 marks a row written afresh, so the key's old regions no longer apply. It gets one
        // full-range region with the row's sample, or sample 0 if there is no row.
        if (o == 0) {
            slots.clear();
            slots[0] = PelornKeyMap::Region{0, PelornKeyMap::kFullVelocity,
                                            int16_t(row ? row->instrument.number : 0)};
        } else if (o != k + 1 && o >= 1 && o <= kKeys) {
            // Reads the view's regions, not the half-changed copy in next. If rows 3 and 5 were
            // swapped, their tags are 6 and 4, and each key still finds the other's original
            // regions.
            slots = regions[o - 1];
        }
    }
    next->rows.cells = keys.tracks[0].cells;
    next->rows.setRows(kKeys);
    next->update();

    // Has to be settled before commit, which swaps the instrument's old map into next.
    const bool changed = !sameMaps(instrument.keyMap, *next);
    // The state before the first change, so that the first edit can be undone too.
    auto before = history.empty() && changed ? std::make_unique<PelornKeyMap>() : nullptr;
    if (before) *before = instrument.keyMap;
    if (!commit(instrument, *next)) return false;
    // Pushed only after a successful commit, so a missed lock leaves the history as it was.
    if (before) history.push_front(std::move(before));
    // The first edit leaves two entries, the new state in front of the old one. An apply that
    // changes nothing adds none, because the front already equals the instrument.
    if (history.empty() ? changed : !sameMaps(*history.front(), instrument.keyMap)) record(instrument.keyMap);
    return true;
}

void PelornKeyMapUI::undo(PelornInstrument& instrument)
{
    if (history.empty()) return;
    // With history C, B, A and the instrument at C, C is popped and B restored but kept in front.
    // The next undo pops B and restores A; the one after pops A and stops.
    if (sameMaps(*history.front(), instrument.keyMap)) {
        history.pop_front();
        if (history.empty()) return;
    }
    PelornKeyMap restored;
    // Works on a copy because commit swaps the old map into its argument, while the snapshot has
    // to stay for the next comparison.
    restored = *history.front();
    commit(instrument, restored);
}

void PelornKeyMapUI::report(const char* message)
{
    if (_global) _global->notify(std::string("ERROR: ") + message, Listener::Message, 1.0f);
}

// ---- mouse and wheel ----------------------------------------------------------------------------

bool PelornKeyMapUI::mouse(Point point, int buttons, PelornInstrument&)
{
    const Point p{point.x - rectangle.left, point.y - rectangle.top};
    const Rect& bar = scrollbar.getSize();
    const bool inside = p.x >= bar.left && p.x <= bar.right && p.y >= bar.top && p.y <= bar.bottom;
    static constexpr int kReleased = 0x200;
    // Outside the bar a button counts as pressed only if the bar is already being dragged or has
    // the focus, so a drag may leave the bar without losing it.
    bool pressed = false;
    if (inside)
        pressed = buttons & 1;
    else if (buttons != 0 && !(buttons & kReleased))
        pressed = scrollbar.dragging || Control::focus == &scrollbar;
    if (pressed && !Control::focus) Control::focus = &scrollbar;
    if (!pressed && Control::focus == &scrollbar) Control::focus = nullptr;

    const bool held = (buttons & 1) && !(buttons & kReleased);
    if (held && !scrollbar.dragging && scrollbar.mouseTest(p, -1)) {
        scrollbar.dragging = true;
        scrollbar.dragOrigin = p;
        scrollbar.dragStart = scrollbar.position;
    }
    if (scrollbar.dragging && held) {
        // Movement is measured from where the drag began, so rounding does not add up. With 120
        // keys and a bar 238 pixels high, 50 pixels give 119 * 50 / 238 = 25 rows; a page of 20
        // limits the position to 100.
        const int span = std::max(bar.bottom - bar.top, 1);
        const int position =
            scrollbar.dragStart + (scrollbar.total - 1) * (p.y - scrollbar.dragOrigin.y) / span;
        scrollbar.position = std::clamp(position, 0, std::max(scrollbar.total - scrollbar.page, 0));
        editInfo->scroll.y = scrollbar.position;
        return true;
    }
    scrollbar.dragging = false;
    const Rect& g = grid.getSize();
    // The grid expects points relative to itself, so both the panel's and the grid's origin are
    // taken off.
    const Value v =
        grid.mouse(Point{point.x - rectangle.left - g.left, point.y - rectangle.top - g.top}, buttons);
    return v.payload != 0;
}

Value PelornKeyMapUI::wheel(Point point, float delta, PelornInstrument& instrument)
{
    if (hitTest(point)) {
        // Kept across the grid's scrolling so that the velocity map does not lose the cursor if
        // the grid changes the channel.
        const int16_t channel = editInfo->cursor.channel;
        grid.wheel(point, delta, 0.0f);
        if (editInfo->scroll.y < 0) editInfo->scroll.y = 0;
        editInfo->cursor.channel = channel;
        return Value::None;
    }
    if (editInfo->cursor.channel == 1) stepRegion(delta, instrument);
    return Value::None;
}

} // namespace Qx
