/*
 * Holds what the horizontal and vertical pattern grids share: row colours, cached cells, dirty
 * bits, cursor rules, column layouts and animated scrolling. Binding a pattern through operator()
 * builds its backgrounds and marks the grid for redrawing; updateChannels() then derives each
 * channel's columns from the channel groups and lays the grid out again. Both grids work on one
 * PelornEditInfo, so cursor, selection and scroll position survive a change of layout. Scroll and
 * font size changes are either applied at once or stored as keys that animate() plays step by
 * step. Because x and y swap meaning between the layouts, code that reads the scroll position has
 * to know which one is active.
 */
#include "pattern/PelornPatternUI.h"

#include "base/Palette.h"
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/IDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Qx {

namespace {

constexpr int kContextTexts = 64 * 256;

bool running(const Anim<float>& a)
{
    return Graphics::isRunning(a);
}

// Pulls any channel number to the nearest valid index, so -1 reads channel 0. It guards array
// lookups, not cursor movement, which has its own rules.
int clampChannel(int c)
{
    return std::clamp(c, 0, PelornPatternUI::kChannels - 1);
}

} // namespace

// ---- row backgrounds ------------------------------------------------------------------------

PelornPatternUI::Background::Background()
{
    for (auto& channel : colours)
        std::fill(std::begin(channel), std::end(channel), Theme::palette[kPlain]);
    std::fill(std::begin(kind), std::end(kind), kPlain);
}

// Marks every step-th row counted from the anacrusis, overwriting what an earlier call marked. A
// positive anacrusis is the first marked row: 3 with a step of 4 gives 3, 7, 11.
void PelornPatternUI::Background::highlight(int step, int k)
{
    // A step outside one pattern's rows, or an anacrusis past its end, highlights nothing.
    if (step <= 0 || step >= kRows || anacrusis > kRows - 1) return;
    int row = anacrusis;
    // A negative start is moved forward by whole steps to the first row that is not negative. For
    // -6 with a step of 4, (6 + 3) / 4 = 2 steps, so row 2 comes first and then 6 and 10.
    if (row < 0) row += ((-row + step - 1) / step) * step;
    for (; row < kRows; row += step) {
        kind[row] = k;
        for (auto& channel : colours)
            channel[row] = Theme::palette[k];
    }
}

// Returns true when the colours were rebuilt from scratch. The settings compared here are
// remembered on each call. The annotations' changed flag is not cleared here, so the caller has to
// do that, as operator() does.
bool PelornPatternUI::Background::update(const PelornPattern& pattern, bool force)
{
    // One bit per channel, so a change to any mute shows up as a different number.
    std::uint64_t mutes = 0;
    if (_global)
        for (int c = 0; c < kChannels; ++c)
            if (_global->channels[c].muted()) mutes |= std::uint64_t(1) << c;

    const bool rebuild = force || mutes != muted || pattern.majorStep != majorStep ||
                         pattern.minorStep != minorStep || pattern.anacrusis != anacrusis ||
                         pattern.annotations.hasChanged() || pattern.length() != length;
    muted = mutes;
    majorStep = pattern.majorStep;
    minorStep = pattern.minorStep;
    anacrusis = pattern.anacrusis;
    length = pattern.length();

    if (rebuild) {
        std::fill(std::begin(kind), std::end(kind), kPlain);
        for (auto& channel : colours)
            std::fill(std::begin(channel), std::end(channel), Theme::palette[kPlain]);
        highlight(minorStep, kMinor);
        // Major comes after minor so that it wins where both fall. With steps 4 and 16 and no
        // anacrusis, row 4 is minor and row 16 is major.
        highlight(majorStep, kMajor);
    }

    // Annotation corners come from song files: only the part inside the pattern is tinted.
    for (const Annotation& a : pattern.annotations) {
        if (a.start.channel > a.end.channel || a.start.row > a.end.row) continue;
        const int c0 = std::max<int>(a.start.channel, 0), c1 = std::min<int>(a.end.channel, kChannels - 1);
        const int r0 = std::max<int>(a.start.row, 0), r1 = std::min<int>(a.end.row, kRows - 1);
        for (int r = r0; r <= r1; ++r) {
            // The tint starts from the row's base colour, not from the colour already stored.
            // Repeated calls without a rebuild therefore do not darken or shift it, and where
            // annotations overlap the later one shows.
            const ColourRGB base = Theme::palette[std::clamp(kind[r], 0, PALETTE_SIZE - 1)];
            auto mix = [&](int shift) {
                // Three parts row colour to one part annotation: 100 and 200 give 75 + 50 = 125.
                // The alpha of the row colour is kept.
                const double v =
                    0.75 * ((base.value >> shift) & 0xFF) + 0.25 * ((a.colour.value >> shift) & 0xFF);
                return std::uint32_t(std::clamp(int(v), 0, 255)) << shift;
            };
            const ColourRGB tinted(mix(24) | mix(16) | mix(8) | base.alpha());
            for (int c = c0; c <= c1; ++c)
                colours[c][r] = tinted;
        }
    }
    return rebuild;
}

// ---- the cell cache -------------------------------------------------------------------------

PelornPatternUI::Cells::Cell::Cell()
{
    std::fill(std::begin(text), std::end(text) - 1, ' ');
    text[16] = 0;
    std::fill(std::begin(data), std::end(data), Text::kNoData);
    std::fill(std::begin(foreground), std::end(foreground), COLOUR_TRANSPARENT);
    std::fill(std::begin(background), std::end(background), Theme::palette[0]);
    std::fill(std::begin(drawnText), std::end(drawnText), ' ');
    std::fill(std::begin(drawnData), std::end(drawnData), Text::kNoData);
    std::fill(std::begin(drawnForeground), std::end(drawnForeground), COLOUR_BLACK);
    std::fill(std::begin(drawnBackground), std::end(drawnBackground), COLOUR_BLACK);
}

PelornPatternUI::Cells::Track::Track() : cells(new Cell[kCells]) {}

// The track owns its surface; the cells free themselves.
PelornPatternUI::Cells::Track::~Track()
{
    delete surface;
}

PelornPatternUI::Cells::Cells(PelornPatternUI* g) : tracks(new Track[kChannels]), grid(g)
{
    for (int c = 0; c < kChannels; ++c) {
        for (int r = 0; r < kRows; ++r) {
            // Row r lives at index r + 1, so row 0 is cells[1]. Code that indexes the cells
            // directly must add the same one.
            Cell& cell = tracks[c].cells[r + 1];
            cell.channel = c;
            cell.rowIndex = r;
            cell.row.index = std::int16_t(r);
        }
    }
}

PelornPatternUI::Cells::~Cells() = default;

// ---- the grid base --------------------------------------------------------------------------

PelornPatternUI::PelornPatternUI(PelornEditInfo& info)
    : cells(this), cellsInfo(&info),
      // The landed palette has no lighter blue yet; light grey stands in for the face.
      amplifySlider(Rect{0, 0, 1, 1}, 0, 200, 100, 100, 3, 10, COLOUR_LIGHTGREY), editInfo(&info),
      contextTexts(new ContextText[kContextTexts])
{
    amplifySlider.setColour(COLOUR_LIGHTTAN);
    amplifySlider.setVisible(false);
    amplify.control = &amplifySlider;
    // Repeating the amplification before the dialog was ever confirmed leaves volumes alone.
    amplify.result = 100;
    drawnCells[0].setLength(kRows);
    for (int i = 0; i < kContextTexts; ++i)
        contextTexts[i].text.reserve(10);
}

PelornPatternUI::~PelornPatternUI()
{
    // The subrow counts are registered globally by operator(). They are cleared just when they are
    // still this grid's, since another grid may have registered its own in the meantime.
    if (&subrowCounts() == &subrows) setSubrowCounts(nullptr);
    releaseSurfaces();
    for (Header& h : headers) {
        delete h.surface;
        delete h.muted;
    }
    delete text;
    delete drawnText;
}

// Pointers are nulled after deletion, so calling this again, as the destructor may after a resize,
// does no harm.
void PelornPatternUI::releaseSurfaces()
{
    for (IDrawContext*& s : surfaces) {
        delete s;
        s = nullptr;
    }
}

// Creates the two buffers on the first call. Later calls leave existing buffers alone, whatever
// dimensions they ask for.
void PelornPatternUI::makeText(int columns, int rows)
{
    if (!text) text = new Text(columns, rows);
    if (!drawnText) drawnText = new Text(columns, rows);
}

bool PelornPatternUI::isHorizontal() const
{
    return editInfo->layout == 1;
}

void PelornPatternUI::buildText(std::string& out, const PelornRow& row, const CColumnSet* set) const
{
    // The first character flags a row that carries extra subrows; the text of subrow 0 follows it.
    out += row.carriesExtras() ? '\x01' : ' ';
    buildText(out, row, 0, set);
}

void PelornPatternUI::copyWithBuffer(IDrawContext& first, IDrawContext& second, const Rect& r, const Point& p)
{
    first.copyFrom(&second, r, p);
}

// Binds the grid to a pattern, an editor and an undo store. Without an editor the engine, module
// and channels become null, and other methods check for that. Since the edit info is shared, this
// also changes what the other grid sees.
void PelornPatternUI::operator()(PelornPattern* p, PelornEditor* e, class Undo* u, Rect r)
{
    editInfo->engine = e ? e->engine : nullptr;
    rect = r;
    pattern = p;
    editor = e;
    editInfo->undo = u;
    module = editInfo->engine ? &editInfo->engine->song : nullptr;
    channels = module ? module->channels : nullptr;
    editInfo->selection.song = module;
    // The colours were just rebuilt from the annotations, so their changed flag can be cleared;
    // otherwise the next update would rebuild again.
    if (p && background.update(*p, true)) p->annotations.setChanged(0);
    setSubrowCounts(&subrows);
    markAll(kAllBits);
}

void PelornPatternUI::setFont(const FontInfo* info)
{
    if (!info) return;
    editInfo->setFont(*info);
    // The rectangle has not changed, so the layout has to be forced for the new character size to
    // count.
    setSize(rect, true);
}

// Scrolls so that the cursor's channel stays in view, moving on as soon as it reaches the last
// visible one. With 5 visible of 16 channels, V is 4: from origin 0, cursor 4 gives max(4 - 4, -1)
// + 1 = 1. A single channel, or room for just one, never scrolls here.
void PelornPatternUI::followCursorChannel(int& origin, int visible, int& lastOrigin)
{
    const int V = visible - 1;
    if (channelCount == 1 || V == 0) return;
    const int cursor = editInfo->cursor.channel;
    int o = origin;
    if (cursor < o)
        o = cursor;
    else if (o + V < channelCount && cursor >= o + V)
        o = std::max(cursor - V, -1) + 1;
    origin = std::max(std::min(o, channelCount - V + 1), 0);
    if (origin != lastOrigin && !checkSize()) {
        lastOrigin = origin;
        setSize(rect, true);
    }
}

void PelornPatternUI::resize(const Rect& r)
{
    // An unchanged rectangle keeps its surfaces. A new one drops them, forgets the drawn text and
    // marks every cell, rows past the pattern's end included.
    if (r == rect) return;
    rect = r;
    releaseSurfaces();
    if (drawnText) drawnText->clear();
    for (auto& channel : dirty)
        for (std::uint32_t& bits : channel)
            bits |= kAllBits;
}

void PelornPatternUI::setCursor(const Position& p)
{
    Position& cursor = editInfo->cursor;
    // "Unchanged" is written 65535 into the signed fields.
    if (std::uint16_t(p.channel) != 0xFFFF) {
        cursor.channel = p.channel;
        cursor.column = p.column;
        cursor.digit = p.digit;
    }
    if (std::uint16_t(p.row) != 0xFFFF) {
        cursor.row = p.row;
        cursor.subrow = p.subrow;
    }
    checkCursor(!editInfo->isSmoothScrolling());
}

void PelornPatternUI::incrementCursor()
{
    const Pelorn* engine = editInfo->engine;
    // When patternFollow is set and playMode is above 3, the cursor is left where it is.
    if (engine && engine->patternFollow && engine->playMode > 3) return;
    Position& cursor = editInfo->cursor;
    // Mode 0 steps to the next channel; the other modes step along the rows, which run rightwards
    // in the horizontal layout and downwards in the vertical one.
    if (editInfo->advanceMode == 0) {
        cursor.channel = std::int16_t(cursor.channel + 1);
        checkCursor(true);
        return;
    }
    const bool horizontal = isHorizontal();
    // Stop 0 is skipped in the horizontal layout, so that the move starts from stop 1.
    if (horizontal && cursor.column == 0) cursor.column = 1;
    moveCursor(horizontal ? 1 : 0, horizontal ? 0 : 1, editInfo->subrowMode != 0);
}

// Brings the cursor back into the grid after a move that may have left it. Surplus subrows carry
// into neighbouring rows and surplus column stops into the neighbouring channel; what still lies
// outside is held at the edge. Callers can therefore add or subtract first and normalise
// afterwards.
void PelornPatternUI::_checkCursor()
{
    Position& cursor = editInfo->cursor;
    const int length = pattern ? std::clamp(pattern->length(), 1, kRows) : kRows;
    int row = cursor.row, subrow = cursor.subrow;
    if (row < 0) {
        row = subrow = 0;
    } else if (row >= length) {
        row = length - 1;
        // The highest possible subrow is a placeholder here; the loop below cuts it to the last
        // subrow that this row really has.
        subrow = editInfo->subrowMode ? PelornEditInfo::kSubrows - 1 : 0;
    }
    if (subrow < 0) {
        // Borrows from the rows above, each with its own resolution. If row 4 has 4 subrows, row 5
        // with subrow -1 becomes row 4, subrow 3. Row 0 has nothing above it and stops at subrow
        // 0.
        while (subrow < 0) {
            if (row == 0) {
                subrow = 0;
                break;
            }
            --row;
            subrow += getResolution(row);
        }
    } else if (subrow > 0) {
        // The carry the other way: with 4 subrows per row, row 5 with subrow 6 becomes row 6,
        // subrow 2. On the last row the subrow stays at the end instead.
        for (int n = getResolution(row); subrow >= n; n = getResolution(row)) {
            if (row >= length - 1) {
                subrow = n - 1;
                break;
            }
            subrow -= n;
            ++row;
        }
    }
    cursor.row = std::int16_t(row);
    cursor.subrow = std::int16_t(subrow);

    // The column byte holds a stop index; a step left of stop 0 leaves it negative.
    int channel = cursor.channel;
    // A stored 255 is read as -1. It moves to the channel on the left and, if that has 6 stops, to
    // stop 5. The carry crosses one channel at most, and the later clamp catches larger jumps.
    int column = std::int8_t(cursor.column);
    const CColumnSet* sets = editInfo->columns;
    if (column < 0) {
        --channel;
        column += sets[clampChannel(channel)].stopCount;
    } else if (column >= sets[clampChannel(channel)].stopCount) {
        column -= sets[clampChannel(channel)].stopCount;
        ++channel;
    }
    const int count = std::clamp(channelCount, 1, kChannels);
    if (channel < 0) {
        channel = column = 0;
    } else if (channel >= count) {
        channel = count - 1;
        column = sets[channel].stopCount - 1;
    }
    column = std::clamp(column, 0, std::max(sets[channel].stopCount - 1, 0));
    cursor.channel = std::int16_t(channel);
    cursor.column = std::uint8_t(column);
}

// Bit 1 of `axes` adds the horizontal part of smooth scrolling and bit 2 the vertical; 0 gives the
// plain offset. With rows 16 pixels high and a quarter of a row scrolled, y is reduced by int(4.5)
// = 4.
void PelornPatternUI::getPatternOffset(Point& out, unsigned axes, bool compact) const
{
    editInfo->getPatternOffset(out, compact);
    if (axes == 0 || !editInfo->isSmoothScrolling()) return;
    const AnimPoint& scroll = editInfo->scroll;
    const bool horizontal = isHorizontal();
    const int stepX = horizontal ? 4 * editInfo->charWidth : editInfo->channelWidth(scroll.x);
    const int stepY = horizontal ? editInfo->channelHeight(scroll.y) : editInfo->rowPixels();
    if (axes & 1) out.x -= int(stepX * scroll.offsetX + 0.5);
    if (axes & 2) out.y -= int(stepY * scroll.offsetY + 0.5);
}

void PelornPatternUI::updateZoom()
{
    // Without subrow mode the cursor must not stay on a subrow that is no longer shown. This comes
    // before the selection check and the page update, so that both see the corrected cursor.
    if (!editInfo->subrowMode) editInfo->cursor.subrow = 0;
    editInfo->selection.check();
    refreshPage();
}

void PelornPatternUI::buildHeaders()
{
    for (Header& h : headers)
        h.dirty = true;
    if (pattern && pattern->length() >= 1) markAll(kAppearance);
}

// ---- dirty bits -----------------------------------------------------------------------------

void PelornPatternUI::setDirty(bool, int channel, int row, int bits)
{
    if (!pattern) return;
    if (row != -1) {
        // Rows 0..255 and the one after the last; anything else names no cell.
        if (channel < 0 || channel >= kChannels || row < 0 || row > kRows) return;
        dirty[channel][row] |= std::uint32_t(bits);
        return;
    }
    const int rows = std::clamp(pattern->length(), 0, kRows);
    auto markChannel = [&](int c) {
        for (int r = 0; r < rows; ++r)
            dirty[c][r] |= std::uint32_t(bits);
    };
    if (channel == -1) {
        for (int c = 0; c < std::clamp(channelCount, 0, kChannels); ++c)
            markChannel(c);
        return;
    }
    if (channel < 0 || channel >= kChannels) return;
    markChannel(channel);
    // A whole-channel mark also covers the channels whose master it is, as they take their
    // instrument from it. Marking a single row does not spread like this.
    if (channels)
        for (int c = 0; c < kChannels; ++c)
            if (c != channel && channels[c].master == channel) markChannel(c);
}

// Takes an inclusive block whose corners must be in order: a reversed one is ignored, not swapped.
// Parts outside the grid are cut off.
void PelornPatternUI::setDirty(const Position& a, const Position& b, int bits)
{
    if (!pattern || a.channel > b.channel || a.row > b.row) return;
    const int c0 = std::max<int>(a.channel, 0), c1 = std::min<int>(b.channel, kChannels - 1);
    const int r0 = std::max<int>(a.row, 0), r1 = std::min<int>(b.row, kRows);
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r)
            dirty[c][r] |= std::uint32_t(bits);
}

bool PelornPatternUI::isDirty() const
{
    if (!pattern || editInfo->visibleX <= 0) return false;
    const int rows = std::clamp(pattern->length(), 0, kRows);
    const int first = std::max(editInfo->scroll.x, 0);
    // Just the visible channels count, so a mark further away does not report the grid as dirty.
    // Scrolled to 10 with room for 8 of 16 channels, channels 10 to 15 are looked at.
    const int end = std::min({first + editInfo->visibleX, channelCount, kChannels});
    for (int c = first; c < end; ++c)
        for (int r = 0; r < rows; ++r)
            if (dirty[c][r]) return true;
    return false;
}

std::uint32_t PelornPatternUI::dirtyBits(int channel, int row) const
{
    if (channel < 0 || channel >= kChannels || row < 0 || row > kRows) return 0;
    return dirty[channel][row];
}

// ---- channel groups and column layouts ------------------------------------------------------

bool PelornPatternUI::hasOwnInstrument(int channel) const
{
    return channels && channels[clampChannel(channel)].instrument != 0;
}

// Tells whether a channel is the last of its group, the one that shows the shared columns. With
// master 2 and polyphony 3 the group is 2, 3 and 4, and just 4 is an end. An invalid master counts
// as the channel itself, and without channel data each channel ends its own group.
bool PelornPatternUI::isGroupEnd(int channel) const
{
    if (!channels) return true;
    const int c = clampChannel(channel);
    const int master = channels[c].master >= 0 && channels[c].master < kChannels ? channels[c].master : c;
    const int span = std::clamp(int(channels[master].polyphony), 1, kChannels - master);
    return c == master + span - 1 || c == kChannels - 1;
}

// Rebuilds the groups first and the column layouts second, because isGroupEnd() in the second loop
// reads the masters set by the first. Needed whenever polyphony, instruments or the layout change.
void PelornPatternUI::updateChannels()
{
    if (channels) {
        for (int c = 0; c < kChannels;) {
            Channel& master = channels[c];
            master.index = c;
            master.master = c;
            // A polyphony running past the last channel ends there.
            if (master.polyphony > kChannels - c) master.polyphony = kChannels - c;
            const int n = std::max(int(master.polyphony), 1);
            // The members of a group are reset to point at its first channel. With polyphony 3 on
            // channel 2, channels 3 and 4 get master 2 and polyphony 1, and the loop goes on at 5.
            for (int k = 1; k < n; ++k) {
                channels[c + k].index = c + k;
                channels[c + k].polyphony = 1;
                channels[c + k].master = c;
            }
            c += n;
        }
    }
    const bool horizontal = isHorizontal();
    for (int c = 0; c < kChannels; ++c) {
        int m = c;
        if (channels) {
            m = channels[c].master >= 0 && channels[c].master < kChannels ? channels[c].master : c;
            if (m != c) {
                // Members mirror the master's instrument and slave, so a lookup on any channel of
                // the group gives the same answer.
                channels[c].instrument = channels[m].instrument;
                channels[c].slave = channels[m].slave;
            }
        }
        // Six places are exactly enough for the longest case: marker, note, instrument, volume,
        // effect and the end mark. Another column type needs a larger array.
        std::uint8_t list[6];
        int n = 0;
        if (!horizontal || m == c) list[n++] = COLUMN_MARKER;
        list[n++] = COLUMN_NOTE;
        if (isGroupEnd(c)) {
            // The instrument column is left out when the whole channel has a fixed instrument,
            // which also makes the channel narrower in calcRowSpace().
            if (!channels || channels[m].instrument == 0) list[n++] = COLUMN_INSTRUMENT_CODE;
            list[n++] = COLUMN_VOLUME;
            list[n++] = COLUMN_EFFECT;
        }
        list[n] = COLUMN_END;
        if (horizontal)
            editInfo->columns[c].init_X(list);
        else
            editInfo->columns[c].init_Y(list);
    }
    setSize(rect, true);
}

// ---- cell text ------------------------------------------------------------------------------

const char* PelornPatternUI::getCellText(const Position& p) const
{
    const int channel = clampChannel(p.channel);
    if (p.subrow == 0) {
        Position first = p;
        first.channel = std::int16_t(channel);
        const Point at = editInfo->getTextPosition(&first, false);
        if (!text || !text->contains(at.x, at.y)) return "";
        return reinterpret_cast<const char*>(text->at(at.x, at.y).chars);
    }
    const PelornTrack* track =
        pattern && p.channel >= 0 && p.channel < kChannels ? pattern->tracks.get(p.channel) : nullptr;
    const PelornRow* row = track ? track->cell(p.row) : nullptr;
    if (!row) row = &kEmptyRow;
    if (p.subrow > 0 && row->findSubrow(p.subrow)) {
        // One string serves all such calls, so the next one that builds a subrow overwrites this
        // result. Copy the text if it has to last.
        static std::string shared;
        shared.clear();
        buildText(shared, *row, p.subrow, &editInfo->columns[channel]);
        return shared.c_str();
    }
    // The placeholder follows the cursor's channel, not the channel asked for.
    const CColumnSet& set = editInfo->columns[clampChannel(editInfo->cursor.channel)];
    return editInfo->panningMode ? set.placeholderPan.c_str() : set.placeholder.c_str();
}

bool PelornPatternUI::useChannelPairs() const
{
    return module && module->bus.type % 2 == 0;
}

std::uint32_t PelornPatternUI::formulaFields(const PelornSubrow& s)
{
    std::uint32_t mask = 0;
    // Items with a column outside the table are skipped, since the column is used as an index into
    // it.
    for (auto* item = s.formula.list.head; item; item = item->next)
        if (item->column >= 0 && item->column < Formula::COLUMN_COUNT)
            mask |= Formula::EXPRESSION2MASK[item->column];
    return mask;
}

// Adds up the entropy of the non-empty cells within the pattern's length, with extra subrows
// counted where the row carries them. With masks, the fields set by formulas are passed along,
// both those from the subrow's own formula and those recorded in the global display masks.
std::int64_t PelornPatternUI::getEntropy(bool withMasks) const
{
    if (!pattern) return 0;
    const int rows = std::clamp(pattern->length(), 0, kRows);
    std::int64_t sum = 0;
    for (int c = 0; c < kChannels; ++c) {
        const PelornTrack* track = pattern->tracks.get(c);
        if (!track || !track->hasCells()) continue;
        for (int r = 0; r < rows; ++r) {
            const PelornRow* cell = track->cell(r);
            if (!cell || cell->isEmpty()) continue;
            const std::uint32_t generated = withMasks && _global ? _global->display.formulaMasks[c][r] : 0;
            sum += cell->entropy(withMasks ? int(formulaFields(*cell) | generated) : 0);
            if (!cell->extraSubrows || !cell->carriesExtras()) continue;
            for (const PelornSubrow& sub : *cell->extraSubrows)
                sum += sub.entropy(withMasks ? int(formulaFields(sub) | generated) : 0);
        }
    }
    return sum;
}

// ---- geometry -------------------------------------------------------------------------------

int PelornPatternUI::getResolution(int row) const
{
    const Pelorn* engine = editInfo->engine;
    const PelornPlaylist* timeline = nullptr;
    // A pattern index outside the module has no timeline; the null is passed on and the edit info
    // decides the resolution.
    if (engine && pattern && pattern->index >= 0 && pattern->index < PelornModule::kPatterns)
        timeline = engine->patternTimelines[pattern->index].get();
    return editInfo->resolution(timeline, row);
}

// Pixels the grid has moved within the current row during playback. With a step of 16, tick 3 and
// speed 6 the result is 16 * 3 / 6 = 8.
int PelornPatternUI::getPatternOffsetTick() const
{
    const Pelorn* engine = editInfo->engine;
    if (!editInfo->isSmoothScrolling() || !engine->patternFollow || !editInfo->centredCursor) return 0;
    const PelornPlayback* playback = engine->playbacks.contexts[0];
    if (!playback) return 0;
    const int step = isHorizontal() ? 4 * editInfo->charWidth : editInfo->rowPixels();
    // The small addition keeps a speed slightly below a whole number from being cut down: 5.95
    // becomes 6. A speed of 0 is caught next, before the division.
    const int speed = int(playback->speed + 0.1);
    if (speed <= 0) return 0;
    return int(double(step) * std::max(playback->tick, 0) / speed + 0.001);
}

Rect PelornPatternUI::getVisibleRect() const
{
    Rect r = rect;
    // The panel takes its space once its animation value is down to 0; until then the grid keeps
    // its full size underneath. Side docking costs width, otherwise height.
    if (panel && panel->isVisible() && panel->animation() <= 0) {
        const Rect covered = panel->rectangle();
        if (_global && _global->sideDocking)
            r.right -= covered.width();
        else
            r.bottom -= covered.height();
    }
    return r;
}

namespace {

bool hexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// Counts the characters from a channel to the first filled field in a row, to tell how far text
// may spread. It goes on past `last` until a group ends. `out` becomes true when the scan stopped
// at a group end with nothing in it.
int PelornPatternUI::calcRowSpace(int channel, int last, int row, bool* out) const
{
    int chars = 0;
    bool free = false;
    for (int c = std::max(channel, 0); c < kChannels; ++c) {
        const PelornTrack* track = pattern ? pattern->tracks.get(c) : nullptr;
        const PelornRow* cell = nullptr;
        if (track && track->hasCells() && row >= 0 && row < kRows) cell = track->cell(row);
        const PelornSubrow& s = cell ? *cell : kEmptySubrow;
        free = false;
        if (s.pitch >= 0 && s.pitch < 128) {
            chars += 1;
            break;
        }
        const bool end = isGroupEnd(c);
        if (!end) {
            chars += 4;
        } else {
            const bool own = hasOwnInstrument(c);
            // Columns before the volume field: 4, or 7 with an instrument column. A channel with
            // its own instrument and just a volume gives 4 + 1 = 5. An empty one gives 4 + 7 = 11,
            // the same width as in the overload that ignores contents.
            const int base = own ? 4 : 7;
            const std::uint16_t level = editInfo->panningMode ? s.panning : s.volume;
            if (!own && s.instrument.number != 0) {
                chars += 5;
                break;
            }
            if (level != 65535) {
                chars += base + 1;
                break;
            }
            if (s.type != '.') {
                chars += base + 4;
                break;
            }
            // Both digits must be hexadecimal and the value non-zero; a parameter of zero counts
            // as free space.
            if (hexDigit(s.parameter[0]) && hexDigit(s.parameter[1]) && s.parameterValue() != 0) {
                chars += base + 5;
                break;
            }
            chars += base + 7;
            free = true;
        }
        if ((end && c >= last) || c > 62) break;
    }
    if (out) *out = free;
    return chars;
}

// The full width whatever the cells contain: 4 for a channel inside a group, 11 or 14 at its end.
// A group of two with its own instrument gives 4 + 11 = 15.
int PelornPatternUI::calcRowSpace(int channel, int last, bool* out) const
{
    int chars = 0;
    bool ended = false;
    for (int c = std::max(channel, 0); c < kChannels; ++c) {
        ended = isGroupEnd(c);
        chars += !ended ? 4 : hasOwnInstrument(c) ? 11 : 14;
        if ((ended && c >= last) || c >= 62) break;
    }
    if (out) *out = ended;
    return chars;
}

int PelornPatternUI::calcRowSpace(int channel, const PelornRowData& data, bool* out) const
{
    const bool own = hasOwnInstrument(channel);
    const int width = own ? 10 : 13;
    char textOut[64];
    const int n = std::snprintf(textOut, sizeof textOut, own ? "%-10f" : "%-13f", data.value);
    // Reports whether the number fits its field. 123456 prints as "123456.000000", 13 characters,
    // which fits beside an instrument column's width of 13 but not in 10.
    if (out) *out = n >= 0 && n <= width;
    int spaces = 0;
    while (spaces < width && textOut[spaces] == ' ')
        ++spaces;
    return 1 + spaces;
}

// ---- animation ------------------------------------------------------------------------------

void PelornPatternUI::refreshPage()
{
    if (page) page->updateAll(false);
}

// The engine's size is set before the page update, which relies on it, and everything is marked
// afterwards.
void PelornPatternUI::setFontSizeNow(int size)
{
    if (Pelorn* engine = editInfo->engine) engine->gridFontSize = size;
    refreshPage();
    markAll(kAllBits);
}

// Advances the running header, scroll and font animations by one step and returns whether any was
// running. Edit info is published and the grid marked once at the end, however many moved.
bool PelornPatternUI::animate()
{
    PelornEditInfo& info = *editInfo;
    bool moved = false;
    if (running(info.header)) {
        info.header.tick();
        moved = true;
    }

    AnimPoint& offset = info.offset;
    const bool runX = running(offset.animX), runY = running(offset.animY);
    if (runX || runY) {
        auto step = [](Anim<float>& axis, int& whole, float& fraction) {
            const double v = axis.tick();
            // Rounding down, not towards zero, keeps the fraction between 0 and 1 for negative
            // positions: -0.25 becomes -1 and 0.75.
            whole = int(std::floor(v));
            fraction = float(v - std::floor(v));
        };
        if (runX) step(offset.animX, offset.x, offset.offsetX);
        if (runY) step(offset.animY, offset.y, offset.offsetY);
        auto place = [](double track, int& whole, float& fraction) {
            if (track == -1) return; // past the last track
            whole = int(std::floor(track));
            fraction = float(track - std::floor(track));
        };
        // The animation runs in character-grid units, whereas the scroll position counts channels
        // or rows, so each step is converted through the edit info.
        place(info.findTextOffsetX(offset.x + double(offset.offsetX), 0).first, info.scroll.x,
              info.scroll.offsetX);
        place(info.findTextOffsetY(offset.y + double(offset.offsetY), 0).first, info.scroll.y,
              info.scroll.offsetY);
        moved = true;
    }

    if (running(info.fontSize)) {
        info.fontSize.tick();
        const int keys = info.fontSize.size();
        double size = 0;
        if (keys > 0) {
            const double first = info.fontSize.key(0).value, last = info.fontSize.key(keys - 1).value;
            // Growing shows the old size until the end; shrinking shows the new one at once.
            size = running(info.fontSize) ? std::min(first, last) : last;
        }
        Pelorn* engine = info.engine;
        if (engine && int(size) != engine->gridFontSize) {
            engine->gridFontSize = std::clamp(int(size), 6, 32);
            refreshPage();
            markAll(kAllBits);
        }
        moved = true;
    }

    if (moved) {
        info.publish();
        markAll(kAllBits);
    }
    return moved;
}

// Scrolls to a channel and row, where -1 keeps the present one. A duration of 0 jumps there and
// stops any animation; otherwise the movement is set up here and carried out by animate().
void PelornPatternUI::setOffset(Position target, float duration, Anim<float>::Curve curve)
{
    PelornEditInfo& info = *editInfo;
    const bool horizontal = isHorizontal();
    int channel = target.channel, row = target.row;
    if (row == -1) row = horizontal ? info.scroll.x : info.scroll.y;
    if (channel == -1) channel = horizontal ? info.scroll.y : info.scroll.x;
    AnimPoint& offset = info.offset;

    if (duration == 0) {
        // Ends an axis where its animation was heading: the value of the first key not yet passed,
        // or the present value if nothing runs. A single key replaces the rest, so the axis no
        // longer counts as running.
        auto settle = [](Anim<float>& axis, int& whole, float& fraction) {
            double v = axis.get();
            if (running(axis))
                for (int k = 0; k < axis.size(); ++k)
                    if (axis.key(k).time > axis.time - 1) {
                        v = axis.get(axis.key(k).time);
                        break;
                    }
            axis = Anim<float>();
            axis.add(float(v), 0, &Anim<float>::linear);
            whole = int(std::floor(v));
            fraction = float(v - std::floor(v));
        };
        settle(offset.animX, offset.x, offset.offsetX);
        settle(offset.animY, offset.y, offset.offsetY);
        info.scroll.x = horizontal ? row : channel;
        info.scroll.y = horizontal ? channel : row;
        info.scroll.offsetX = info.scroll.offsetY = 0;
        return;
    }

    // Character-grid coordinates of a first channel and row.
    auto place = [&](int c, int r, int subrow) {
        Point p{0, 0};
        const int firstChannels = std::clamp(c, 0, kChannels);
        if (horizontal) {
            // Adds up the sizes of the channels before the target. In the vertical layout with
            // channels 14 wide, channel 3 and row 8 give x = 42 and y = 8. In the horizontal one
            // each subrow is 4 characters wide.
            p.x = r * info.columns[clampChannel(c)].cellWidth + 4 * subrow;
            for (int k = 0; k < firstChannels; ++k)
                p.y += info.columns[k].cellLines;
        } else {
            for (int k = 0; k < firstChannels; ++k)
                p.x += info.columns[k].cellWidth;
            p.y = r + subrow;
        }
        return p;
    };
    const Point from =
        horizontal ? place(info.scroll.y, info.scroll.x, 0) : place(info.scroll.x, info.scroll.y, 0);
    const Point to = place(channel, row, info.subrowMode ? target.subrow : 0);
    // The start is written before animate(), which takes it as its first value. It comes from the
    // scroll position, so a new movement begins at the channel and row now shown.
    offset.x = from.x;
    offset.y = from.y;
    offset.offsetX = offset.offsetY = 0;
    offset.animate(offset.x, to.x, duration, curve);
    offset.animate(offset.y, to.y, duration, curve);
}

void PelornPatternUI::setFontSize(int size, float duration, Anim<float>::Curve curve)
{
    PelornEditInfo& info = *editInfo;
    Pelorn* engine = info.engine;
    const int current = engine ? engine->gridFontSize : int(info.fontSize.get());
    // Asking for the present size does nothing, unless an animation is under way that has to be
    // replaced.
    if (size == current && !running(info.fontSize)) return;
    // Sizes outside what the grid can lay out are held at its limits.
    size = std::clamp(size, 6, 32);
    info.fontSize = Anim<float>();
    if (duration == 0) {
        info.fontSize.add(float(size), 0, &Anim<float>::linear);
        setFontSizeNow(size);
        // The window is given its own size again so that it lays itself out for the new font, and
        // is then redrawn.
        if (editor && editor->mainFrame) {
            Rect own;
            if (editor->mainFrame->getPosition(own)) editor->mainFrame->setSize(own);
            editor->mainFrame->redraw();
        }
    } else {
        // Two keys, from the present size to the new one. animate() compares the first and last to
        // choose when the change takes effect.
        info.fontSize.add(float(current), 0, &Anim<float>::linear);
        info.fontSize.add(float(size), duration, curve);
    }
    info.publish();
}

// ---- the pair -------------------------------------------------------------------------------

PelornPatternUI_XY::PelornPatternUI_XY(PelornEditor*)
{
    editInfo.layout = 0;
    horizontal = std::make_unique<PelornPatternUI_X>(editInfo);
    vertical = std::make_unique<PelornPatternUI_Y>(editInfo);
}

// Switches the active grid, treating any value but 1 as vertical. The layout field changes first
// because active(), and updateChannels() through isHorizontal(), depend on it. The newly active
// grid then drops its surfaces and drawn text, which date from its last use.
void PelornPatternUI_XY::setLayout(int layout)
{
    const int next = layout == 1 ? 1 : 0;
    if (editInfo.layout == next) return;
    editInfo.layout = std::uint8_t(next);
    // The axes trade roles: in the vertical layout x is the first channel and y the first row.
    // Channel 3 and row 20, stored as (3, 20), become (20, 3), so the same place stays in view.
    std::swap(editInfo.scroll.x, editInfo.scroll.y);
    std::swap(editInfo.scroll.offsetX, editInfo.scroll.offsetY);
    // In the horizontal layout x is the first row, which is not allowed to start below 0.
    if (next == 1) editInfo.scroll.x = std::max(editInfo.scroll.x, 0);
    editInfo.publish();
    PelornPatternUI& grid = active();
    grid.markAll(PelornPatternUI::kAllBits);
    grid.releaseSurfaces();
    if (grid.drawnText) grid.drawnText->clear();
    grid.updateChannels();
}

} // namespace Qx
