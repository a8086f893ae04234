// The grid's mouse: the cursor under the pointer, block selection by drag and by the row margin,
// dragging the selection to move, copy, insert or mix it, edge scrolling that keeps the pointer
// over its cell, and dragging the selection out as a MIDI file. The drop changes the song under
// its lock.
#include "base/Clipboard.h"
#include "base/Desktop.h"
#include "base/System.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornClipboard.h"
#include "model/PelornModule.h"
#include "model/PelornSelection.h"
#include "pattern/PageParts.h"
#include "pattern/PelornPatternEditorUI.h"
#include "pattern/PelornPatternUI.h"
#include "ui/Control.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Qx {

namespace {

// Bits of the flags argument passed to mouse() and drop(). System::GetKeyState() uses other bits:
// updateDragStatus() tests 1 for Shift, 2 for Alt and 8 for Ctrl, so the two sets must not be
// mixed.
enum MouseFlag
{
    kLeft = 1,
    kRight = 4,
    kShift = 8,
    kCtrl = 16,
    kAlt = 32,
    kCmd = 64,
    kReleased = 0x200,
};

bool samePlace(const Position& a, const Position& b)
{
    return a.channel == b.channel && a.column == b.column && a.row == b.row && a.subrow == b.subrow;
}

// Whole rows from a to b across every channel.
void selectRows(PelornSelection& s, PelornPattern* pattern, Position a, Position b)
{
    // The ends arrive by value, so widening them to the outer channels leaves the caller's anchor
    // and cursor untouched. They may come in either row order, and check() runs last, once both
    // are stored.
    a.channel = 0;
    b.channel = PelornEditInfo::kChannels - 1;
    s.pattern = pattern;
    s.active = 1;
    // A flags value of 1 marks a selection still being drawn. mouse() extends it while the button
    // is held and resets it to 0 on release.
    s.flags = 1;
    s.start = a;
    s.end = b;
    s.check();
}

// Moves the pointer relative to where it is now; autoScroll() uses it to shift the pointer against
// the scroll.
void warp(int dx, int dy)
{
    const Point p = System::GetMousePosition();
    System::SetMousePosition(Point{p.x + dx, p.y + dy});
}

} // namespace

int PelornPatternUI::getVisibleRows() const
{
    const PelornEditInfo& info = *editInfo;
    const PelornPatternEditorUI* p = page;
    const bool active = p && &p->grids.active() == this;
    // A grid that is not the page's active one takes nothing off for the info bar.
    if (!active) return std::max(info.visibleY, 0);
    const IPageInfoBar* bar = p->infoBar.get();
    if (bar && bar->isVisible() && bar->closing <= 0.0f && !(_global && _global->concert)) {
        // The bar's height is converted to whole tracks, where a track is one text row, or all
        // lines of a channel in the horizontal layout. With visibleY 30, a bar of 50 pixels and a
        // track of 16, floor(3.125) gives 3 and the result is 30 - 1 - 3 = 26.
        int track = info.rowPixels();
        if (isHorizontal()) track *= std::max<int>(info.columns[0].cellLines, 1);
        track = std::max(track, 1);
        return std::max(info.visibleY - 1 - int(std::floor(double(bar->height) / track)), 0);
    }
    // Without the bar one row is still held back: 30 gives 29, and both 1 and 0 give 0.
    return std::max(info.visibleY, 1) - 1;
}

void PelornPatternUI::updateDragStatus()
{
    if (!surfaces[0] && !text) return;
    // Buttons and keys are read live, so a modifier pressed in mid-drag changes the text at the
    // next call. The action in force is the one spelt in capitals.
    const int buttons = System::GetMouseButtons();
    const int keys = System::GetKeyState();
    System::MousePointer pointer;
    std::string status;
    if (buttons & 1) {
        const bool ctrl = keys & 8, alt = keys & 2, shift = keys & 1;
        pointer.set(ctrl ? 2 : 0);
        status = ctrl ? " (mouse)   move, COPY (Ctrl)" : " (mouse)   MOVE, copy (Ctrl)";
        if (alt && shift)
            status += "  +  overwrite, insert (Shift), mix (Alt), MIX FIELDS (Alt+Shift)";
        else if (alt)
            status += "  +  overwrite, insert (Shift), MIX (Alt), mix fields (Alt+Shift)";
        else if (shift)
            status += "  +  overwrite, INSERT (Shift), mix (Alt), mix fields (Alt+Shift)";
        else
            status += "  +  OVERWRITE, insert (Shift), mix (Alt), mix fields (Alt+Shift)";
    } else {
        // With the button up the status stays empty and is still sent, which replaces the drag
        // text. drop() relies on this by calling here at its end.
        pointer.set(0);
    }
    if (_global) _global->notify(status, Listener::Status, 0.0f);
}

void PelornPatternUI::drawMouseRect(IDrawContext& dc, Rect rect)
{
    const PelornEditInfo& info = *editInfo;
    const PelornSelection& sel = info.selection;
    if (!sel.dragging) return;
    const int lw = Control::font.margin;
    const Position& cursor = info.cursor;
    // The corner opposite the cursor if the block were dropped here; the rectangle spans from the
    // cursor to it.
    const Position far = sel.addTo(cursor, 1, isHorizontal() ? 1 : 0);
    Rect r;
    if (!isHorizontal()) {
        r.left = rect.left + info.getCellX(cursor, -1) + info.charWidth + info.channelGap;
        r.right = channelCount == 1 ? rect.right : rect.left + info.getCellX(far, -1);
        // Rows are looked up in lineList because it holds the pixel position of each shown line.
        // The top is the last line at or before the cursor, the bottom the first line after the
        // far corner.
        int top = -1, bottom = -1;
        const auto& lines = info.lineList;
        for (const PelornScreenPositionY& l : lines)
            if (l.row < cursor.row || (l.row == cursor.row && l.subrow <= cursor.subrow)) top = l.position;
        for (const PelornScreenPositionY& l : lines)
            if (l.row > far.row || (l.row == far.row && l.subrow > far.subrow)) {
                bottom = l.position;
                break;
            }
        // The block reaches past the last listed line, so the bottom is extrapolated by one line
        // spacing: last positions 304 and 320 give 336. A single line has no neighbour to measure
        // from and falls back on the row height.
        if (bottom == -1 && !lines.empty()) {
            const int spacing = lines.size() > 1 ? lines.back().position - lines[lines.size() - 2].position
                                                 : info.rowPixels();
            bottom = lines.back().position + spacing;
        }
        r.top = rect.top + top + lw / 2;
        r.bottom = rect.top + bottom - lw / 2;
    } else {
        Point off;
        getPatternOffset(off, 3, false);
        r.left = rect.left + info.getCellX(cursor, -1);
        r.right = channelCount == 1 ? rect.right : rect.left + info.getCellX(far, -1);
        r.top = off.y + info.getCellY(cursor, -1) + lw / 2;
        r.bottom = off.y + info.getCellY(far, -1) - lw / 2;
    }
    const int keys = System::GetKeyState();
    const bool alt = keys & 2, shift = keys & 1;
    dc.setLineWidth(lw);
    dc.setLineColour(COLOUR_LIGHTBLUE);
    // The shape previews the drop mode: filled for mixing, a single line along the top edge for
    // inserting, a plain outline for overwriting. Alt is tested first, as in drop(), so Alt with
    // Shift does not show as an insert.
    if (alt) {
        ColourRGB fill = COLOUR_LIGHTBLUE;
        // Replaces the low byte of the colour and keeps the other 24 bits, so the two mix modes
        // are filled differently.
        fill.value = (fill.value & 0xFFFFFF00u) | (shift ? 0xC0u : 0x80u);
        dc.setFillColour(fill);
        dc.fillRect(r);
        dc.drawRect(r);
    } else if (shift) {
        dc.moveTo(Point{r.left, r.top});
        dc.lineTo(Point{r.right, r.top});
    } else {
        dc.drawRect(r);
    }
}

// Scrolls when the cursor nears an edge of the view and warps the pointer the opposite way.
// Without the warp the pointer would lie over a later cell after the scroll, and the next mouse
// event would scroll again.
void PelornPatternUI::autoScroll(int flags)
{
    (void)flags;
    PelornEditInfo& info = *editInfo;
    const bool horizontal = isHorizontal();
    const Position& cursor = info.cursor;
    int sx = info.scroll.x, sy = info.scroll.y;
    const Point old{sx, sy};
    // Along the horizontal axis.
    if (info.visibleX >= 3) {
        // The step s is also the width of the trigger zone. In the vertical layout, with sx 0,
        // visibleX 8 and 16 channels, a cursor on channel 7 meets 0 + 8 - 1 <= 7 and scrolls by
        // one.
        const int s = horizontal ? 2 : 1;
        const int n = horizontal ? (pattern ? pattern->length() : 0) : channelCount;
        const int c = horizontal ? cursor.row : cursor.channel;
        auto width = [&](int origin) {
            if (horizontal) return 4 * info.charWidth;
            const CColumnSet& set = info.columns[std::clamp(origin, 0, kChannels - 1)];
            // A channel with no width takes no space on screen, so the pointer need not move for
            // it.
            if (set.cellWidth == 0) return 0;
            return (set.cellWidth - 1) * info.charWidth + info.channelGap + info.charWidth;
        };
        if (sx < n - info.visibleX && sx + info.visibleX - s <= c) {
            // The warp comes before sx changes, because the width needed is that of the channel
            // leaving at the left. Scrolling back does the reverse: sx is lowered first, to
            // measure the channel coming in.
            warp(-s * width(sx), 0);
            sx += s;
        } else if (sx != 0 && sx + s - 1 >= c) {
            sx = std::max(sx - s, 0);
            warp(s * width(sx), 0);
        }
    }
    if (info.visibleY >= 3) {
        const int s = horizontal ? 1 : 4;
        const int n = horizontal ? channelCount : (pattern ? pattern->length() : 0);
        const int c = horizontal ? cursor.channel : cursor.row;
        // Uses the rows left clear by the info bar rather than visibleY, so scrolling starts
        // before the cursor goes under the bar. With 26 clear rows, sy 0 and a step of 4, it
        // starts at row 22.
        const int v = getVisibleRows();
        int h = info.rowPixels();
        if (horizontal) h *= std::max<int>(info.columns[0].cellLines, 1);
        h = std::max(h, 1);
        if (sy < n - v && sy + v - s <= c) {
            warp(0, -s * h);
            sy += s;
        } else if (sy > 0 && sy + s >= c) {
            sy = std::max(sy - s, 0);
            warp(0, s * h);
        }
    }
    if (sx != old.x || sy != old.y) info.scroll = Point{sx, sy};
}

// Ends a block drag: takes the selected cells, erases them for a move, and writes them at the
// cursor. Ctrl makes it a copy, Shift alone inserts, and Alt takes precedence over Shift.
void PelornPatternUI::drop(int flags)
{
    PelornEditInfo& info = *editInfo;
    PelornSelection& sel = info.selection;
    sel.dragging = 0;
    statusBarText.clear();
    const bool ctrl = flags & kCtrl, shift = flags & kShift, alt = flags & kAlt;
    const bool subrows = info.subrowMode == 1;
    // The selection's own song is the fallback when the grid has no module. The lock is held from
    // reading the source until the selection has been moved, and released before redrawing and
    // recording undo.
    PelornModule* song = module ? module : sel.song;
    if (song) song->lock(kLockForever);
    {
        PelornClipboard carried;
        // The copy must come before the erase, otherwise a move would carry emptied cells. It also
        // lets the target overlap the source, since writing reads from the clipboard and not from
        // the pattern.
        carried.copy(&sel, subrows);
        if (!ctrl) sel.erase(FIELD_CELL, false);
        PelornSelection& block = carried.selection;
        const bool insert = shift && !alt;
        // Alt with Shift mixes field by field, as Alt alone does.
        const int mode = alt ? MIX_FILL : MIX_OVERWRITE;
        subrows ? block.copySubrows(pattern, info.cursor, insert, mode)
                : block.copyRows(pattern, info.cursor, insert, mode);
    }
    if (!ctrl) {
        // After a move the selection follows the block. The end is worked out first, while start
        // and end still describe the old block; setting start earlier would change what addTo()
        // measures. A copy leaves the selection on its source.
        sel.end = sel.addTo(info.cursor, 0, 0);
        sel.start = info.cursor;
        sel.active = 1;
        sel.flags = 0;
        sel.pattern = pattern;
        sel.check();
    }
    if (song) song->unlock();
    markAll(kAllBits);
    updateDragStatus();
    std::string label = ctrl ? "Mouse copy" : "Mouse move";
    if (!alt && !shift)
        label += "  (overwrite).";
    else if (shift && !alt)
        label += "  (insert).";
    else if (alt && !shift)
        label += " (mix).";
    else
        label += " (mix fields).";
    info.addUndo(pattern, label.c_str());
}

// Handles press, drag, release and plain movement. A press is remembered in lastMouse; the first
// move to another cell decides between dragging the block and drawing a new selection, and the
// release completes whichever was begun.
Value PelornPatternUI::mouse(Point p, int flags)
{
    PelornEditInfo& info = *editInfo;
    PelornSelection& sel = info.selection;
    // While the amplify panel is open it receives the event and the grid's own state stays as it
    // is.
    if (amplify.open) {
        amplify.mouse(p, flags);
        return Value::integer(flags & kLeft);
    }
    // Handled before any cell lookup, so dragging out a file moves neither the cursor nor the
    // selection. Nothing is dragged if the path is empty or saving fails.
    if ((flags & kLeft) && (flags & kCmd)) {
        if (sel.active && info.engine) {
            const std::string path = midiFile();
            if (!path.empty() && info.engine->saveMID(path.c_str(), sel)) {
                IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
                System::Clipboard::dragFile(frame, path);
            }
        }
        return Value::integer(0);
    }
    if (!pattern) return Value::integer(0);
    const bool button = flags & (kLeft | kRight);
    const bool horizontal = isHorizontal();
    bool margin = false;
    if (button) {
        setAnnotationEdit(false);
        Point off;
        getPatternOffset(off, 3, false);
        const int y = p.y - off.y;
        // Over no cell: nothing is placed, but a release still ends what the press began.
        if (y < 0) {
            if (!(flags & kReleased)) return Value::integer(0);
            // Clearing the button bits makes this count as a release with no button held, while
            // the modifier bits stay for drop(). The cursor keeps its last cell, so a dragged
            // block lands there.
            flags &= ~(kLeft | kRight);
            goto released;
        }
        PositionX track;
        // The offset returned runs across the track: it is divided by character width in the
        // vertical layout and by row height in the horizontal one.
        const int into = info.findTrack(track, Point{p.x, y}, Point{-1, -1});
        const int channel = std::clamp<int>(track.channel, 0, kChannels - 1);
        const CColumnSet& set = info.columns[channel];
        if (set.cellWidth == 0 || set.cellLines == 0) return Value::integer(0);
        const int rh = info.rowPixels();
        int character = 0, line = 0, textLine = 0, slot = 0;
        Position at;
        at.channel = int16_t(channel);
        if (!horizontal) {
            character =
                std::clamp(into / std::max(info.charWidth + info.channelGap, 1), 0, set.cellWidth - 1);
            textLine = y / rh + info.scroll.y;
        } else {
            line = std::clamp(into / rh, 0, set.cellLines - 1);
            // In the horizontal layout a row is four characters wide. With charWidth 8 and
            // scroll.x 4, an x of 70 gives 70 / 32 + 4 = slot 6, and the remainder 6 picks the
            // character within it.
            const int w = std::max(4 * info.charWidth, 1);
            slot = std::max(p.x, 0) / w + info.scroll.x;
            character = std::clamp((std::max(p.x, 0) % w) / std::max(info.charWidth + info.channelGap, 1), 0,
                                   set.cellWidth - 1);
            textLine = slot;
        }
        if (textLine >= 0 && textLine < int(info.lineList.size())) {
            at.row = info.lineList[textLine].row;
            at.subrow = info.lineList[textLine].subrow;
        } else {
            // Below the last line, 255 serves as a row past the end; the length check further down
            // turns it into the last row, 63 in a pattern of 64.
            at.row = 255;
            at.subrow = 0;
        }
        // Maps the character and line hit to a column the cursor can stop on. Both indices are
        // clamped to the table's size, as a cell may be wider than the table.
        const auto& stops = info.panningMode ? set.charStopPan : set.charStop;
        at.column = stops[std::clamp(character, 0, CColumnSet::kWidth - 1)]
                         [std::clamp(line, 0, CColumnSet::kLines - 1)];
        if (at.row >= pattern->length()) {
            at.row = int16_t(std::max(pattern->length() - 1, 0));
            at.subrow = 0;
        }
        margin = !horizontal && p.x < 0;
        info.cursor = at;
        // A press in the margin starts a row selection at once, without waiting for a move, so a
        // single click there selects the whole row through selectRows() below.
        if (margin && (flags & kLeft) && sel.flags != 1) {
            sel.pattern = pattern;
            sel.anchor = sel.start = sel.end = Position{0, 0, 0, at.row, 0};
            sel.flags = 1;
        }
        // Runs after the cursor is placed, since the scroll decision depends on it. A plain click
        // does not scroll.
        if (sel.flags == 1 || sel.dragging) autoScroll(flags);
    }

    if ((flags & kLeft) && !(flags & kReleased)) {
        if (sel.flags == 1) {
            if (margin) {
                selectRows(sel, pattern, sel.anchor, info.cursor);
            } else if (sel.active) {
                // The start is restored from the anchor on each move because check() may have
                // changed the ends, as when dragging upwards past the starting cell.
                sel.start = sel.anchor;
                sel.end = info.cursor;
                sel.check();
            }
        } else if (sel.dragging) {
            // The song is not touched while dragging; the change is made by drop() on release.
            updateDragStatus();
        } else if (lastMouse.channel != -1 && !samePlace(lastMouse, info.cursor)) {
            if (margin) {
                selectRows(sel, pattern, lastMouse, info.cursor);
                sel.anchor = lastMouse;
                sel.anchor.channel = 0;
            } else if (sel.active && holds(sel, lastMouse)) {
                // The press was inside the selection, so moving away picks the block up instead of
                // starting a new selection.
                sel.dragging = 1;
                updateDragStatus();
            } else {
                sel.active = 1;
                sel.flags = 1;
                sel.pattern = pattern;
                // The selection starts from the cell of the press, not the one now under the
                // pointer, so the first cell is included.
                sel.anchor = sel.start = sel.end = lastMouse;
                sel.check();
                sel.start = sel.anchor;
                sel.end = info.cursor;
                sel.check();
            }
        } else if (!(sel.active && holds(sel, info.cursor))) {
            // A press outside the selection clears it. One inside leaves it, since a drag may
            // follow; if none does, the release clears it.
            sel.active = 0;
            sel.dragging = 0;
            sel.flags = 0;
        }
        lastMouse = info.cursor;
        if (button) checkCursor(true);
        return Value::integer(flags & kLeft);
    }

released:
    if (sel.flags == 1) {
        // The selection just drawn stays active; only the marker that it is being drawn is
        // removed.
        sel.flags = 0;
        markAll(kAllBits);
    } else if (sel.dragging) {
        // A release on the cell of the press is a plain click and removes the selection. Movement
        // with no button also comes this way, but lastMouse.channel is then -1 and does not match
        // a cursor placed by mouse().
        drop(flags);
    } else if (!(flags & kLeft) && samePlace(lastMouse, info.cursor)) {
        sel.active = 0;
        sel.dragging = 0;
        sel.flags = 0;
        markAll(kAllBits);
        checkCursor(true);
    }
    // With -1 stored, the next press is not mistaken for a move away from the previous one.
    lastMouse.channel = -1;
    if (button) checkCursor(true);
    return Value::integer(flags & kLeft);
}

} // namespace Qx
