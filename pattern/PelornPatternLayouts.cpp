// The two layouts' own sizing, cursor movement and cursor following, and the plain text of a
// cell's subrow in either.
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/Tuning.h"
#include "instruments/PelornInstruments.h"
#include "model/PelornModule.h"
#include "pattern/PelornPatternEditorUI.h"
#include "pattern/PelornPatternUI.h"
#include "platform/cocoa/Input.h"

#include <algorithm>
#include <cstdio>

namespace Qx {

namespace {

bool optionHeld()
{
    return (Platform::Cocoa::inputState().modifiers & Platform::Cocoa::kModifierOption) != 0;
}

int clampChannel(int c)
{
    return std::clamp(c, 0, PelornPatternUI::kChannels - 1);
}

// A missing pattern counts as zero rows, so callers can do arithmetic on the result without a null
// test.
int patternLength(const PelornPattern* p)
{
    return p ? std::clamp(p->length(), 0, PelornPatternUI::kRows) : 0;
}

// The subrow's event; an extra subrow the row does not hold is empty.
const PelornSubrow& subrowOf(const PelornRow& row, int subrow)
{
    // Subrow 0 is the row's own event, so it is returned without a search.
    if (subrow == 0) return row;
    const PelornSubrow* s = row.findSubrow(subrow);
    return s ? *s : kEmptySubrow;
}

// The plain text of a subrow: note, the instrument where the column set shows its code,
// volume or panning, effect. A set whose second column ends the cell (a horizontal channel
// inside a polyphony group) stops after the note when `stopAtEnd` is set.
void appendCellText(std::string& out, const PelornSubrow& s, const CColumnSet* set,
                    const PelornEditInfo& info, bool stopAtEnd)
{
    char field[16];
    if (s.pitch < 0) {
        // One byte per dot, not UTF-8, so an empty note fills the same three characters as a real
        // one.
        out += "\xB7\xB7\xB7";
    } else {
        Pitch{s.pitch}.getString(field, 0);
        // Exactly three characters are taken, whatever else getString leaves in the buffer.
        out.append(field, 3);
    }
    // A null set does not stop here and is given every field, the instrument included.
    if (stopAtEnd && set && set->columns[1] == COLUMN_END) return;
    if (!set || set->columns[1] == COLUMN_INSTRUMENT_CODE) {
        out += ' ';
        const int number = s.instrument.number;
        const PelornModule* song = info.song();
        // Instrument numbers start at 1 and 0 means none, hence the `number - 1` index below.
        if (number == 0) {
            out += "\xB7\xB7";
        } else if (info.instrumentNames && song) {
            const PelornInstrument& instrument = song->instruments.at(number - 1);
            // A zero label character becomes a space, which keeps the field two characters wide
            // and the string free of embedded zeros.
            out += instrument.label[0] ? instrument.label[0] : ' ';
            out += instrument.label[1] ? instrument.label[1] : ' ';
        } else {
            std::snprintf(field, sizeof field, "%02d", number % 100);
            out += field;
        }
    }
    // 65535 marks an unset level in volume and panning alike. A set level of 7 prints as " 07 ",
    // the same four characters as the empty form.
    const std::uint16_t level = info.panningMode ? s.panning : s.volume;
    if (level == 65535) {
        out += " \xB7\xB7 ";
    } else {
        std::snprintf(field, sizeof field, " %.2d ", level % 100);
        out += field;
    }
    // The cast to unsigned keeps a parameter character above 127 from indexing the table with a
    // negative number. Unless both characters are hex digits the value counts as 0.
    const bool hex =
        HexValues[std::uint8_t(s.parameter[0])] >= 0 && HexValues[std::uint8_t(s.parameter[1])] >= 0;
    const int value = hex ? s.parameterValue() : 0;
    // Type '.' alone does not mean empty: with a value of 5 it still prints ".05".
    if (s.type == '.' && value == 0) {
        out += ".\xA4\xA4";
    } else {
        std::snprintf(field, sizeof field, "%c%02X", s.type, value & 0xFF);
        out += field;
    }
}

} // namespace

// ---- vertical -------------------------------------------------------------------------------

void PelornPatternUI_Y::buildText(std::string& out, const PelornRow& row, int subrow,
                                  const CColumnSet* set) const
{
    appendCellText(out, subrowOf(row, subrow), set, *editInfo, false);
}

// Vertical movement takes precedence; dx is looked at only when dy is zero.
void PelornPatternUI_Y::wheel(Point, float dy, float dx)
{
    PelornEditInfo& info = *editInfo;
    if (dy != 0) {
        if (optionHeld() && info.engine) {
            const int size = std::clamp(info.engine->gridFontSize + (dy >= 0 ? 4 : -4), 4, 32);
            setFontSize(size, 0, &Anim<float>::smoother);
        } else if (info.centredCursor) {
            // With a centred cursor the scroll position is derived from the cursor, so the wheel
            // moves the cursor and checkCursor brings the view along.
            info.cursor.row = std::int16_t(info.cursor.row + (dy > 0 ? -1 : 1));
            checkCursor(false);
        } else {
            const int row = info.scroll.y + (dy > 0 ? -1 : 1);
            // The view may run past both ends. With 64 rows and visibleY 20 the range is -18 to
            // 63: at -18 row 0 sits on the last whole line, at 63 the last row is on top.
            info.scroll.y = std::max(std::min(row, patternLength(pattern) - 1), 2 - info.visibleY);
        }
    } else if (dx != 0) {
        const int channel = info.scroll.x + (dx > 0 ? -1 : 1);
        // The outer max wins when all channels fit: 4 channels with visibleX 6 give -1, which
        // becomes 0.
        info.scroll.x = std::max(std::min(channel, channelCount - info.visibleX + 1), 0);
    }
}

void PelornPatternUI_Y::moveCursor(int dColumn, int dRow, bool subrow)
{
    Position& cursor = editInfo->cursor;
    // The column is stored unsigned but read as signed, so a step left of 0 is stored as 255 and
    // reads back as -1. Range checking is left to checkCursor.
    cursor.column = std::uint8_t(std::int8_t(cursor.column) + dColumn);
    if (subrow)
        cursor.subrow = std::int16_t(cursor.subrow + dRow);
    else
        cursor.row = std::int16_t(cursor.row + dRow);
    checkCursor(false);
}

// _checkCursor has to run first, because the scroll position below is worked out from the cursor
// it leaves behind.
void PelornPatternUI_Y::checkCursor(bool followChannel)
{
    _checkCursor();
    PelornEditInfo& info = *editInfo;
    const Position& cursor = info.cursor;
    if (followChannel) followCursorChannel(info.scroll.x, info.visibleX, lastOrigin);
    // A subrow counts as that many lines below its row. The lower edge is tested with this sum,
    // the upper edge with the row alone.
    const int at = cursor.row + cursor.subrow;
    if (!info.centredCursor) {
        const bool smooth = info.engine && info.engine->smoothScroll;
        const int rows = info.visibleY;
        if (cursor.row < info.scroll.y) {
            if (smooth)
                info.scroll.animate(info.scroll.y, cursor.row, 2.0, &Anim<float>::smoother);
            else
                info.scroll.y = cursor.row;
        }
        // With visibleY 20, scroll 0 and the cursor at 19, the direct jump scrolls to 1, putting
        // the cursor on the last whole line. The smooth one aims at 14, leaving it a quarter of
        // the way down, but not beyond 46 in a 64-row pattern.
        if (rows > 2 && at > info.scroll.y + rows - 2) {
            if (smooth)
                info.scroll.animate(info.scroll.y,
                                    std::min(patternLength(pattern) - (rows - 2), at - rows / 4), 2.0,
                                    &Anim<float>::smoother);
            else
                info.scroll.y = at - (rows - 2);
        }
        // Room above row 0 for an annotation that starts there.
        if (info.scroll.y == 0 && info.hasRow0Annotation()) info.scroll.y = -1;
    } else if (info.selection.flags != 1 && !info.selection.dragging) {
        // The result is negative near the top: row 0 with visibleY 20 gives -10. During a
        // selection drag the view is left where it is.
        info.scroll.y = cursor.row - info.visibleY / 2;
    }
}

void PelornPatternUI_Y::setSize(const Rect& r, Point offset, bool reserve)
{
    PelornEditInfo& info = *editInfo;
    info.visibleX = info.getCellCapacity(r.right - r.left - offset.x, info.scroll.x, 65);
    info.scroll.x = std::max(std::min(info.scroll.x, channelCount - info.visibleX + 1), 0);
    int height = r.bottom - r.top;
    if (channelCount != 1) height -= offset.y;
    if (reserve) height -= Control::font.size + 2 * Control::font.margin;
    const int H = info.rowPixels();
    // The extra one counts the row cut off at the bottom: 500 pixels at 16 per row give 31 whole
    // rows and visibleY 32.
    info.visibleY = height / H + 1;
    // The scroll position that puts the final row on the last whole line, 33 for 64 rows and 31
    // whole lines. It turns negative when the pattern is shorter than the view, which only a
    // centred cursor accepts as it is.
    const int last = patternLength(pattern) - height / H;
    if (last < info.scroll.y) {
        const int floor = info.hasRow0Annotation() ? -1 : 0;
        info.scroll.y = info.centredCursor ? last : std::max(last, floor);
    }
    resize(r);
}

void PelornPatternUI_Y::setSize(const Rect& r, bool reserve)
{
    Point offset{0, 0};
    getPatternOffset(offset, 3, false);
    setSize(r, offset, reserve);
}

// Recomputes the channel capacity from the current rect and compares it with the stored one,
// changing nothing. Height does not enter into it.
bool PelornPatternUI_Y::checkSize() const
{
    Point offset{0, 0};
    getPatternOffset(offset, 3, false);
    return editInfo->visibleX ==
           editInfo->getCellCapacity(rect.right - rect.left - offset.x, editInfo->scroll.x, 64);
}

// ---- horizontal -----------------------------------------------------------------------------

void PelornPatternUI_X::buildText(std::string& out, const PelornRow& row, int subrow,
                                  const CColumnSet* set) const
{
    appendCellText(out, subrowOf(row, subrow), set, *editInfo, true);
}

// The axes are swapped against the vertical layout: dy runs through channels, dx through time.
void PelornPatternUI_X::wheel(Point, float dy, float dx)
{
    PelornEditInfo& info = *editInfo;
    if (dy != 0) {
        if (optionHeld() && info.engine) {
            info.engine->gridFontSize = std::clamp(info.engine->gridFontSize + (dy >= 0 ? 4 : -4), 4, 32);
            refreshPage();
        } else {
            // The last channel may be scrolled to the top. The inner max keeps the clamp bounds in
            // order when there are no channels.
            info.scroll.y = std::clamp(info.scroll.y + (dy > 0 ? -1 : 1), 0, std::max(channelCount - 1, 0));
        }
    } else if (dx != 0) {
        const int step = dx > 0 ? -1 : 1;
        if (info.centredCursor) {
            info.cursor.row = std::int16_t(info.cursor.row + step);
            checkCursor(true);
        } else {
            // With 64 rows and visibleX 21 the limit is 44, where rows 44 to 63 fill the 20 whole
            // slots.
            info.scroll.x =
                std::max(std::min(info.scroll.x + step, patternLength(pattern) - info.visibleX + 1), 0);
        }
    }
}

// Moves through the digits of a field before changing row, and through the lines of a cell before
// changing channel. Steps of one get this treatment; larger ones jump directly. The cursor column
// is an index into the column set's stops.
void PelornPatternUI_X::moveCursor(int dTime, int dField, bool subrow)
{
    PelornEditInfo& info = *editInfo;
    Position& cursor = info.cursor;
    // The channel indexes info.columns right away, so it is clamped before checkCursor gets to see
    // it.
    int channel = clampChannel(cursor.channel);
    const CColumnSet* set = &info.columns[channel];
    int stop = std::clamp(int(std::int8_t(cursor.column)), 0, std::max(set->stopCount - 1, 0));
    // A reference into the cursor: a change to `time` shows at once in the cursor.row and
    // cursor.subrow tests below.
    std::int16_t& time = subrow ? cursor.subrow : cursor.row;
    const int length = std::max(patternLength(pattern), 1);

    // The stops of one field follow each other.
    auto fieldFirst = [&](int s) {
        // With stopColumn 0, 1, 1, 2 this takes stop 2 back to 1, and fieldLast takes stop 1 on to
        // 2.
        while (s > 0 && set->stopColumn[s - 1] == set->stopColumn[s])
            --s;
        return s;
    };
    auto fieldLast = [&](int s) {
        while (s + 1 < set->stopCount && set->stopColumn[s + 1] == set->stopColumn[s])
            ++s;
        return s;
    };
    const int digits = ColumnInfo[std::clamp(set->stopType(stop), 0, COLUMN_TYPES - 1)].digits;
    if (dTime == 1) {
        // In a two-digit field the first step goes to the second digit, the next to the following
        // row.
        if (set->stopDigit[stop] == digits - 1) {
            time = std::int16_t(time + 1);
            // Tested after the step. Inside the pattern the cursor starts again at the field's
            // first digit; past the end the stop is kept, so it does not jump back a digit there.
            if (cursor.row < length - 1 ||
                (cursor.row == length - 1 && cursor.subrow < getResolution(cursor.row)))
                stop = fieldFirst(stop);
        } else {
            stop = std::min(stop + 1, std::max(set->stopCount - 1, 0));
        }
    } else if (dTime == -1) {
        if (set->stopDigit[stop] == 0) {
            time = std::int16_t(time - 1);
            // The mirror case: entering an earlier row lands on the field's last digit, while a
            // step before row 0 keeps the stop.
            if (cursor.row > 0 || (cursor.row == 0 && cursor.subrow >= 0)) stop = fieldLast(stop);
        } else {
            stop = std::max(stop - 1, 0);
        }
    } else if (dTime != 0) {
        time = std::int16_t(time + dTime);
    }

    if (dField == 1 || dField == -1) {
        const bool panning = info.panningMode != 0;
        const CColumnSet::StopPosition at = set->position(stop, panning);
        auto firstFieldLine = [&](int c) { return info.columns[c].columns[0] == COLUMN_MARKER ? 1 : 0; };
        int line = at.line + dField;
        // Leaving the cell downwards enters the next channel at its first usable line; in the last
        // channel the cursor stays on the bottom line.
        if (line >= set->cellLines) {
            if (channel + 1 < channelCount) {
                ++channel;
                line = firstFieldLine(channel);
            } else {
                line = std::max(set->cellLines - 1, 0);
            }
        } else if (line < 0 || (line == 0 && set->columns[0] == COLUMN_MARKER)) {
            if (channel > 0) {
                --channel;
                line = std::max(info.columns[channel].cellLines - 1, 0);
            } else {
                line = firstFieldLine(0);
            }
        }
        // The channel may have changed and its column set can differ, so the set is fetched again
        // before the lookup. Keeping x holds the cursor at the same character position across
        // lines.
        set = &info.columns[channel];
        const int x = std::min<int>(at.x, CColumnSet::kWidth - 1);
        line = std::clamp(line, 0, CColumnSet::kLines - 1);
        stop = panning ? set->charStopPan[x][line] : set->charStop[x][line];
    } else if (dField != 0) {
        // Only the sign counts: a dField of 4 still moves one channel. The result may be out of
        // range until checkCursor runs.
        channel += dField > 0 ? 1 : -1;
    }
    cursor.channel = std::int16_t(channel);
    cursor.column = std::uint8_t(stop);
    checkCursor(true);
}

void PelornPatternUI_X::checkCursor(bool followChannel)
{
    _checkCursor();
    PelornEditInfo& info = *editInfo;
    const Position& cursor = info.cursor;
    if (followChannel) followCursorChannel(info.scroll.y, info.visibleY, lastOrigin);
    const int at = cursor.row + cursor.subrow;
    if (info.centredCursor) {
        if (info.selection.flags != 1 && !info.selection.dragging)
            info.scroll.x = cursor.row - info.visibleX / 2;
        return;
    }
    const Pelorn* engine = info.engine;
    const bool smooth = engine && engine->smoothScroll;
    // One minor step is held free at the right edge. With visibleX 40 and a step of 4, span is 36,
    // so a cursor at 40 scrolls a view at 0 to 4.
    const int step = pattern ? pattern->minorStep : 0;
    const int span = info.visibleX - step;
    // Sets where a smooth scroll to the right puts the cursor. With visibleX 40, a shift of 1
    // leaves 20 rows before it, while 8 reduces the margin to 0 and puts it at the left edge.
    int shift = 1;
    if (engine && engine->playMode == 5) shift = 8;
    if (engine && engine->playMode == 4) shift = engine->isSongPlaying() ? 1 : 8;
    if (cursor.row < info.scroll.x) {
        if (smooth)
            info.scroll.animate(info.scroll.x, cursor.row - step, 2.0, &Anim<float>::smoother);
        else
            info.scroll.x = cursor.row;
    }
    if (span > 0 && at > info.scroll.x + span) {
        if (smooth)
            info.scroll.animate(info.scroll.x,
                                std::min(at - (info.visibleX >> shift), patternLength(pattern) - span), 2.0,
                                &Anim<float>::smoother);
        else
            info.scroll.x = at - span;
    }
}

// Channel heights differ, so they are added up from the first visible one until the height is
// filled; the channel that reaches the edge is counted. Three channels of 100 are counted for a
// height of 250.
int PelornPatternUI_X::countChannels(int height) const
{
    const PelornEditInfo& info = *editInfo;
    const int first = info.scroll.y;
    int n = 1, h = info.channelHeight(first);
    if (first > 63 || h >= height) return n;
    for (;;) {
        const int c = first + n - 1;
        ++n;
        // Channel 63 is the last whose height is read. When the channels run out first, the count
        // is one above those left: starting at 63 it gives 2.
        if (c > 62 || h + info.channelHeight(c + 1) >= height) break;
        h += info.channelHeight(c + 1);
    }
    return n;
}

void PelornPatternUI_X::setSize(const Rect& r, Point offset, bool reserve)
{
    PelornEditInfo& info = *editInfo;
    int height = r.bottom - (offset.y + r.top);
    if (reserve) height += 2 * Control::font.margin + Control::font.size;
    info.visibleY = countChannels(height);
    info.scroll.y = std::max(std::min(channelCount - info.visibleY + 1, info.scroll.y), 0);

    const int width = r.right - (r.left + (channelCount == 1 ? 0 : offset.x));
    // A row is four characters wide. The minimum of 1 prevents a division by zero while charWidth
    // is 0.
    const int slot = std::max(4 * info.charWidth, 1);
    info.visibleX = width / slot + 1;
    const int last = patternLength(pattern) - width / slot;
    // A pattern narrower than the view starts at 0, except with a centred cursor, which keeps the
    // negative position.
    if (info.scroll.x > last) info.scroll.x = last < 0 && !info.centredCursor ? 0 : last;

    resize(r);
}

void PelornPatternUI_X::setSize(const Rect& r, bool reserve)
{
    Point offset{0, 0};
    getPatternOffset(offset, 3, false);
    setSize(r, offset, reserve);
}

// The counterpart of the vertical check: here the channels are stacked, so the height is compared
// and the width is not.
bool PelornPatternUI_X::checkSize() const
{
    Point offset{0, 0};
    getPatternOffset(offset, 3, false);
    return countChannels(rect.bottom - (rect.top + offset.y)) == editInfo->visibleY;
}

} // namespace Qx
