/*
 * Turns lists of column types into per-channel cell tables, and uses those tables to convert
 * between pattern positions, pixels and text cells. Vertical cells put their columns side by side
 * on one line, horizontal cells stack them as lines four characters wide; the resulting cell
 * widths and line counts feed the sums in the geometry methods. Font metrics come from setFont(),
 * and publish() copies them with the layout into the base that drawing reads, so it has to follow
 * a change to them. The geometry swaps axes with the layout: channels run along x when vertical
 * and along y when horizontal. Scroll position serves as the default origin for pixel offsets.
 */
#include "pattern/PelornEditInfo.h"

#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/Undo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qx {

// The first two numbers of an entry must agree with the type's mask below: its length and how many
// digits it has. Type 4 has the mask "+01-", so four characters and two stops.
const ColumnInfoEntry ColumnInfo[COLUMN_TYPES] = {
    {0, 0, 0, 0},  {3, 2, 0, 119}, {3, 3, 1, 2000}, {3, 2, 1, 262},
    {4, 2, 0, 64}, {3, 3, 0, 255}, {1, 0, 0, 0},
};
const ColumnInfoEntry ColumnInfo_X[COLUMN_TYPES] = {
    {0, 0, 0, 0},  {4, 2, 0, 119}, {4, 3, 1, 2000}, {4, 2, 1, 262},
    {4, 2, 0, 64}, {4, 3, 0, 255}, {4, 0, 0, 0},
};
// Types 2 and 3 share one bit, and type 5 covers two (24 is 8 + 16), so a mask cannot always be
// turned back into a single type.
const std::uint8_t COLUMN2MASK[COLUMN_TYPES] = {0, 1, 2, 2, 4, 24, 64};

// 0xB7 is the grid font's empty-field dot, 0xA4 its empty-parameter sign.
#define QX_COLUMN_STRINGS                                                                                    \
    {                                                                                                        \
        "", " \xB7\xB7\xB7", "\xB7\xB7\xB7", " \xB7\xB7", " \xB7\xB7 ", ".\xA4\xA4", " "                     \
    }
// In a mask a digit opens a new cursor stop, '#' and '-' belong to the stop before them, and '+'
// leads to the stop that follows.
#define QX_COLUMN_MASKS                                                                                      \
    {                                                                                                        \
        "", "0#1", "012", "+01", "+01-", "012", "+"                                                          \
    }
const char* const ColumnStrings[2][COLUMN_TYPES] = {QX_COLUMN_STRINGS, QX_COLUMN_STRINGS};
const char* const ColumnMasks[2][COLUMN_TYPES] = {QX_COLUMN_MASKS, QX_COLUMN_MASKS};
const char* const ColumnMasks_X[COLUMN_TYPES] = {"", "+0#1", "+012", "++01", "++01", "+012", "++++"};
#undef QX_COLUMN_STRINGS
#undef QX_COLUMN_MASKS

// ---- column sets ------------------------------------------------------------------------------

namespace {

bool validType(int type)
{
    return type > COLUMN_END && type < COLUMN_TYPES;
}

// The running state of a walk over cursor-stop masks into one pair of tables.
struct MaskWalk
{
    // init_Y() and init_X() run two walks over the same set, one for volume and one for panning.
    // Only the volume walk writes the character types, which both share.
    CColumnSet& set;
    CColumnSet::StopPosition* positions;
    std::uint8_t (*charStop)[CColumnSet::kLines];
    bool writeTypes;
    // Carries on from one column to the next, so stops are numbered through the whole cell and not
    // per column.
    int stops = 0;

    // With two stops already placed, "+01" at x 3 maps character 3 to stop 2, makes character 4
    // stop 2 and character 5 stop 3, and leaves the count at 4.
    void walk(const char* mask, int column, int type, int x, int line)
    {
        for (; *mask; ++mask, ++x) {
            // A cell has room for 14 characters and 10 stops; longer lists are cut.
            if (x >= CColumnSet::kWidth || line >= CColumnSet::kLines) return;
            const char m = *mask;
            if (m >= '0' && m <= '9') {
                if (stops >= CColumnSet::kStops) return;
                set.stopColumn[stops] = std::uint8_t(column);
                set.stopDigit[stops] = std::uint8_t(m - '0');
                positions[stops] = {std::uint8_t(x), std::uint8_t(line)};
                charStop[x][line] = std::uint8_t(stops);
                if (writeTypes) set.charType[x][line] = std::uint8_t(type);
                ++stops;
            } else if (m == '#') {
                // The character joins the previous stop and also takes the type, so it matches
                // together with the digits around it. With no stop yet it falls to stop 0.
                charStop[x][line] = std::uint8_t(stops > 0 ? stops - 1 : 0);
                if (writeTypes) set.charType[x][line] = std::uint8_t(type);
            } else if (m == '-') {
                // No type is written here, so the character leads to the previous stop but does
                // not match its column.
                charStop[x][line] = std::uint8_t(stops > 0 ? stops - 1 : 0);
            } else if (m == '+') {
                // The next stop may not exist, as after the last digit of a full cell; the limit
                // keeps the index inside the tables.
                charStop[x][line] = std::uint8_t(std::min(stops, CColumnSet::kStops - 1));
            }
        }
    }
};

} // namespace

void CColumnSet::clear()
{
    std::memset(columns, 0, sizeof columns);
    std::memset(stopColumn, 0, sizeof stopColumn);
    std::fill(std::begin(stopPos), std::end(stopPos), StopPosition{});
    std::fill(std::begin(stopPosPan), std::end(stopPosPan), StopPosition{});
    std::memset(charStop, 0, sizeof charStop);
    std::memset(charStopPan, 0, sizeof charStopPan);
    std::memset(stopDigit, 0, sizeof stopDigit);
    std::memset(charType, 0, sizeof charType);
    std::memset(sameType, 0, sizeof sameType);
    stopCount = cellWidth = cellLines = 0;
    placeholder.clear();
    placeholderPan.clear();
}

// Clearing first matters: init_X() only ever adds to row 0 of sameType, and unused stops must
// point at column 0. The list ends at its first zero or when the set is full; a null list gives an
// empty set.
void CColumnSet::copyColumns(const std::uint8_t* list)
{
    clear();
    for (int i = 0; list && i < kColumns && list[i] != 0; ++i)
        columns[i] = list[i];
}

int CColumnSet::stopType(int stop) const
{
    if (stop < 0 || stop >= kStops) return 0;
    return columns[stopColumn[stop] % kColumns];
}

// A stop out of range is moved to the nearest valid one, so -1 reads stop 0.
const CColumnSet::StopPosition& CColumnSet::position(int stop, bool panning) const
{
    const int s = std::clamp(stop, 0, kStops - 1);
    return panning ? stopPosPan[s] : stopPos[s];
}

// Lays the columns out from left to right. The list 1, 2, 3 gives three columns of three
// characters, so a width of 9 and seven stops, with the second column starting at x 3 and owning
// stops 2 to 4.
void CColumnSet::init_Y(const std::uint8_t* list)
{
    copyColumns(list);
    MaskWalk volume{*this, stopPos, charStop, true};
    MaskWalk panning{*this, stopPosPan, charStopPan, false};
    int x = 0;
    for (int c = 0; c < kColumns && columns[c]; ++c) {
        const int type = columns[c];
        // An unknown type takes no width, yet still uses up its list index, so stopColumn keeps
        // pointing into the original list.
        if (!validType(type)) continue;
        placeholder += ColumnStrings[0][type];
        placeholderPan += ColumnStrings[1][type];
        volume.walk(ColumnMasks[0][type], c, type, x, 0);
        panning.walk(ColumnMasks[1][type], c, type, x, 0);
        x += int(std::strlen(ColumnMasks[0][type]));
    }
    stopCount = std::uint8_t(volume.stops);
    cellWidth = std::uint8_t(std::min(x, int(kWidth)));
    cellLines = 1;

    for (int s = 0; s < kStops; ++s) {
        const int type = columns[stopColumn[s]];
        // The last index of sameType picks the meaning of the middle one: 0 for a character's x, 1
        // for an index into the column list.
        for (int cx = 0; cx < kWidth; ++cx)
            sameType[s][cx][0] = charType[cx][0] == type;
        for (int k = 0; k < kColumns; ++k) {
            if (columns[k] == 0) {
                sameType[s][k][1] = false;
                continue;
            }
            const bool same = columns[k] == type;
            sameType[s][k][1] = same;
            if (!(columns[k] == COLUMN_NOTE && type == COLUMN_NOTE && stopDigit[s] == 1))
                sameType[0][k][1] = sameType[0][k][1] || same;
        }
    }
}

// Each column gets its own line, numbered by its place in the list. An unknown type therefore
// leaves its line empty but still counts towards the cell's height.
void CColumnSet::init_X(const std::uint8_t* list)
{
    copyColumns(list);
    placeholder = placeholderPan = " \xB7\xB7\xB7";
    MaskWalk volume{*this, stopPos, charStop, true};
    MaskWalk panning{*this, stopPosPan, charStopPan, false};
    int lines = 0;
    for (int c = 0; c < kColumns && columns[c]; ++c, ++lines) {
        const int type = columns[c];
        if (!validType(type)) continue;
        volume.walk(ColumnMasks_X[type], c, type, 0, c);
        panning.walk(ColumnMasks_X[type], c, type, 0, c);
    }
    stopCount = std::uint8_t(volume.stops);
    cellWidth = 4;
    cellLines = std::uint8_t(lines);

    // End and marker columns never match, so they stay out of sameType for every stop.
    auto shown = [](int type) { return type != COLUMN_END && type != COLUMN_MARKER; };
    for (int s = 1; s < kStops; ++s) {
        const int type = columns[stopColumn[s]];
        const bool secondNoteStop = type == COLUMN_NOTE && stopDigit[s] == 1;
        for (int cx = 0; cx < kWidth; ++cx) {
            bool same = shown(charType[cx][0]) && charType[cx][0] == type;
            // The note's characters belong to its second stop only at that stop's own place.
            if (same && secondNoteStop) same = stopPos[s].line == 0 && stopPos[s].x == cx;
            sameType[s][cx][0] = same;
            sameType[0][cx][0] = sameType[0][cx][0] || same;
        }
        for (int k = 0; k < kColumns; ++k) {
            const bool same = shown(columns[k]) && columns[k] == type;
            sameType[s][k][1] = same;
            if (!(columns[k] == COLUMN_NOTE && secondNoteStop)) sameType[0][k][1] = sameType[0][k][1] || same;
        }
    }
}

// ---- the saved state ----------------------------------------------------------------------

EditInfoState::EditInfoState() : font("Quorvalen-Regular", 16)
{
    fontSize.add(16.0f, 0, &Anim<float>::linear);
    font.set("Quorvalen-Regular", int(fontSize.get()), 0, 0);
}

EditInfoState& EditInfoState::operator=(const EditInfoState& other)
{
    if (this == &other) return *this;
    font = other.font;
    fontSize = other.fontSize;
    instrumentNames = other.instrumentNames;
    scroll = other.scroll;
    visibleX = other.visibleX;
    visibleY = other.visibleY;
    cursor = other.cursor;
    centredCursor = other.centredCursor;
    advanceMode = other.advanceMode;
    subrowMode = other.subrowMode;
    showMask = other.showMask;
    layout = other.layout;
    panningMode = other.panningMode;
    return *this;
}

// ---- the edit info ------------------------------------------------------------------------

PelornEditInfo::PelornEditInfo(Control::Metrics* m) : metrics(m ? m : &Control::font)
{
    for (CColumnSet& set : columns)
        set.init_Y(COLUMNS_DEFAULT);
    entry.clear();
    reset();
    publish();
}

PelornEditInfo::~PelornEditInfo() = default;

PelornEditInfo& PelornEditInfo::operator=(const EditInfoState& state)
{
    // Only the saved part is replaced; selection, engine and undo stay as they are. The published
    // copy would keep the old layout and font size without the call that follows.
    EditInfoState::operator=(state);
    publish();
    return *this;
}

// Touches neither the font nor the channels' columns, and leaves the selection's pattern set. The
// header starts fully shown.
void PelornEditInfo::reset()
{
    selection.flags = 0;
    selection.active = 0;
    scroll = PointType<int>{0, 0};
    cursor = Position{};
    visibleX = visibleY = 1;
    panningMode = 0;
    optionsPattern = nullptr;
    subrowMode = 0;
    header = Anim<float>();
    header.add(1.0f, 0, &Anim<float>::linear);
}

void PelornEditInfo::setPattern(PelornPattern* p)
{
    selection.pattern = p;
    // Has to come after the pattern is set, so that the selection is checked against the new one.
    selection.check();
    if (undo && p) undo->hold(*p);
}

void PelornEditInfo::setFont(const FontInfo& fi)
{
    // The same font again changes nothing, which spares the measuring and publishing below.
    if (std::strncmp(fi.name, fontInfo.name, sizeof fi.name) == 0 && fi.size == fontInfo.size &&
        fi.style == fontInfo.style && fi.width == fontInfo.width && fi.dpi == fontInfo.dpi)
        return;
    fontInfo = fi;
    fontInfo.name[sizeof fontInfo.name - 1] = 0;
    font.set(fontInfo);
    FontMetrics m;
    // The gap is handed to measure() in this slot, so it must be set before the call; the other
    // slots are read afterwards.
    m[2] = channelGap;
    font.measure(m);
    pageWidth = m[0];
    lineHeight = m[1];
    charWidth = m[3];
    rowHeight = m[4];
    charQuarter = m[5];
    publish();
}

void PelornEditInfo::showUI(bool show, bool animated)
{
    const float target = show ? 1.0f : 0.0f;
    // Read before the animation is replaced, so that a reversal starts where the header stands: at
    // 0.4 it moves from 0.4 to the new target without a jump.
    const float from = header.get();
    header = Anim<float>();
    if (animated) {
        header.add(from, 0, &Anim<float>::linear);
        header.add(target, 1.0, &Anim<float>::smoother);
    } else {
        header.add(target, 0, &Anim<float>::linear);
    }
}

void PelornEditInfo::addUndo(PelornPattern* p, const char* label)
{
    if (undo) undo->add(p, label);
}

void PelornEditInfo::publish()
{
    Graphics::EditInfo& view = *this;
    view.font = fontInfo;
    view.columnGap = channelGap;
    view.charWidth = charWidth;
    view.rowHeight = rowHeight;
    view.lineWidth = charQuarter;
    view.layout = layout;
    view.fontSize = fontSize;
}

PelornModule* PelornEditInfo::song() const
{
    if (engine) return &engine->song;
    return selection.song;
}

bool PelornEditInfo::isSmoothScrolling() const
{
    return engine && engine->isSongPlaying();
}

// ---- geometry -----------------------------------------------------------------------------

int PelornEditInfo::channelWidth(int c) const
{
    // A channel without columns takes no room, not even the gap. With characters 8 wide and a gap
    // of 4, a cell of 9 characters is 76 pixels.
    const CColumnSet& set = columns[std::clamp(c, 0, kChannels - 1)];
    return set.cellWidth == 0 ? 0 : set.cellWidth * charWidth + channelGap;
}

int PelornEditInfo::channelHeight(int c) const
{
    // Never below one pixel, unlike the width, so a channel without lines still takes up space.
    return std::max(columns[std::clamp(c, 0, kChannels - 1)].cellLines * rowHeight, 1);
}

// Gives the distance from the reference index, negative for positions before it; -1 stands for the
// scroll position. Horizontally, with characters 8 wide, row 14 seen from row 10 lies at 4 * 32 =
// 128.
int PelornEditInfo::getCellX(const Position& p, int ref) const
{
    if (ref == -1) ref = scroll.x;
    const bool horizontal = isHorizontal();
    const int index = horizontal ? p.row : p.channel;
    const int limit = horizontal ? kRows : kChannels;
    const int rowWidth = 4 * charWidth;
    int x = 0;
    if (ref < index && ref < limit) {
        if (horizontal) {
            x = rowWidth * (std::min(index, kRows) - ref);
        } else {
            for (int c = ref; c < index && c < kChannels; ++c)
                x += channelWidth(c);
        }
    } else if (ref > index && ref > 0) {
        if (horizontal) {
            // The limit makes a negative index count as 0: from reference 5, index -2 gives five
            // row widths back, not seven.
            x = -rowWidth * std::min(ref - index, ref);
        } else {
            for (int c = std::max(index, 0); c < ref; ++c)
                x -= channelWidth(c);
        }
    }
    if (horizontal && subrowMode) x += p.subrow * rowWidth;
    return x;
}

// Mirrors getCellX() with the axes swapped: channels add up their own heights when horizontal,
// rows are all equally high when vertical.
int PelornEditInfo::getCellY(const Position& p, int ref) const
{
    if (ref == -1) ref = scroll.y;
    const bool horizontal = isHorizontal();
    const int index = horizontal ? p.channel : p.row;
    const int limit = horizontal ? kChannels : kRows;
    const int R = rowPixels();
    int y = 0;
    if (ref < index && ref < limit) {
        if (horizontal) {
            const int end = std::min(index, kChannels);
            for (int c = ref; c < end; ++c)
                y += channelHeight(c);
            // Channels past the last count as the last.
            if (index > end) y += (index - std::max(end, ref)) * channelHeight(kChannels - 1);
        } else {
            y = R * (std::min(index, kRows) - ref);
        }
    } else if (ref > index && ref > 0) {
        if (horizontal) {
            for (int c = ref - 1; c >= std::max(index, 0); --c)
                y -= channelHeight(c);
        } else {
            y = -R * std::min(ref - index, ref);
        }
    }
    if (!horizontal && subrowMode) y += p.subrow * R;
    return y;
}

// Returns how far the pixel lies inside the channel it finds. With channels 76 wide and channel 2
// first, pixel 100 falls in channel 3 at offset 24. For pixels from 0 on, a channel of no width
// cannot be hit.
int PelornEditInfo::findTrack(PositionX& out, Point pixel, Point ref) const
{
    const bool horizontal = isHorizontal();
    int first = horizontal ? ref.y : ref.x;
    if (first == -1) first = horizontal ? scroll.y : scroll.x;
    const int target = horizontal ? pixel.y : pixel.x;
    auto size = [&](int c) { return horizontal ? channelHeight(c) : channelWidth(c); };
    int sum = 0;
    for (int c = std::max(first, 0); c < kChannels; ++c) {
        const int start = sum;
        sum += size(c);
        if (sum > target) {
            out.channel = std::int16_t(c);
            return target - start;
        }
    }
    // Past the end the last channel is reported, and the result is channel 0's size rather than an
    // offset.
    out.channel = kChannels - 1;
    return size(0);
}

// Counts in characters from row 0 of channel 0, not in pixels, and ignores scrolling. A null
// position means the cursor. Vertically, with cells 9 wide, channel 2, row 7 and a stop at x 4
// give 22, 7.
Point PelornEditInfo::getTextPosition(const Position* p, bool withStop) const
{
    const Position& at = p ? *p : cursor;
    const int channel = std::clamp(int(at.channel), 0, kChannels - 1);
    const CColumnSet& set = columns[channel];
    const CColumnSet::StopPosition& stop = set.position(withStop ? at.column : 0, panningMode != 0);
    int x = 0, y = 0;
    if (isHorizontal()) {
        x = at.row * set.cellWidth + (subrowMode ? 4 * at.subrow : 0);
        for (int c = 0; c < channel; ++c)
            y += columns[c].cellLines;
    } else {
        for (int c = 0; c < channel; ++c)
            x += columns[c].cellWidth;
        y = at.row * set.cellLines + (subrowMode ? at.subrow : 0);
    }
    return Point{x + stop.x, y + stop.line};
}

void PelornEditInfo::getPatternOffset(Point& out, bool compact) const
{
    getPatternOffset(out, compact, header.get());
}

// Blends the offsets for a shown and a hidden header by f, rounding at the end. Vertically a left
// margin of 40 at f = 0.25 gives x = 10; horizontally x does not move.
void PelornEditInfo::getPatternOffset(Point& out, bool compact, double f) const
{
    const int q = charQuarter;
    const int base = 6 * metrics->margin + metrics->size;
    const int left = 3 * (charWidth + channelGap) + 2 * q;
    double fullX, hiddenX, fullY, hiddenY;
    if (isHorizontal()) {
        fullX = hiddenX = left;
        fullY = base + (compact ? 0 : 2 * q + rowHeight) - Control::font.margin;
        hiddenY = 0;
    } else {
        fullX = left;
        hiddenX = 0;
        fullY = base + (compact ? -q : 2 * q + rowHeight);
        hiddenY = 3 * q + rowHeight;
    }
    out.x = int(fullX * f + hiddenX * (1 - f) + 0.5);
    out.y = int(fullY * f + hiddenY * (1 - f) + 0.5);
}

// Gives an index with a fraction, or -1 when the text position lies past the end. Horizontally
// position 10 from row 0 gives 2.5. Vertically, with cells 9 wide, position 12 gives 1.33 and a
// second value of -0.67, measured from the channel's end.
std::pair<double, double> PelornEditInfo::findTextOffsetX(double t, int first) const
{
    if (isHorizontal()) {
        for (int r = std::max(first, 0); r < kRows; ++r) {
            const double sum = 4.0 * (r - first + 1);
            if (sum > t) return {r + 1 + (t - sum) / 4, t};
        }
        return {-1, t};
    }
    double sum = 0;
    for (int c = std::max(first, 0); c < kChannels; ++c) {
        const double width = columns[c].cellWidth;
        // Skipping empty channels also prevents a division by zero below.
        if (width == 0) continue;
        sum += width;
        if (sum > t) return {c + 1 + (t - sum) / width, (t - sum) / width};
    }
    return {-1, t};
}

std::pair<double, double> PelornEditInfo::findTextOffsetY(double t, int first) const
{
    if (!isHorizontal()) {
        for (int r = std::max(first, 0); r < kRows; ++r) {
            const int counted = r - first + 1;
            if (counted > t) {
                // Comes down to first + t: from row 4, position 2.5 stops at row 6 with three rows
                // counted and gives 6.5.
                const double v = t + 1 - counted + r;
                return {v, v};
            }
        }
        return {-1, t};
    }
    double sum = 0;
    for (int c = std::max(first, 0); c < kChannels; ++c) {
        const double lines = columns[c].cellLines;
        if (lines == 0) continue;
        sum += lines;
        if (sum > t) return {c + 1 + (t - sum) / lines, (t - sum) / lines};
    }
    return {-1, t};
}

int PelornEditInfo::getCellCapacity(int pixels, int first, int limit) const
{
    const bool horizontal = isHorizontal();
    int n = 0, sum = 0;
    // The loop runs once before testing, so the answer is at least 1, and a cell that is partly
    // visible counts: 200 pixels with channels of 76 give 3.
    do {
        sum += horizontal ? 4 * charWidth : channelWidth(first + n);
        ++n;
    } while (first + n < limit && sum < pixels);
    return n;
}

int PelornEditInfo::resolution(const PelornPlaylist* timeline, int row) const
{
    const PelornModule* s = song();
    double speed = s ? s->speed : 6.0;
    if (timeline && timeline->slots && timeline->length > 0) {
        const int n = std::min(timeline->length, timeline->capacity);
        // The last slot's speed serves when no slot matches the row; the song's speed is used only
        // without a timeline, and 6 without a song.
        speed = timeline->slots[n - 1].speed;
        for (int i = 0; i < n; ++i) {
            if (timeline->slots[i].row == row) {
                speed = timeline->slots[i].speed;
                break;
            }
        }
    }
    // A speed below one tick (or none at all) still gives every row one subrow; the grids
    // have room for kSubrows.
    if (!(speed + 0.1 >= 1.0)) return 1;
    if (speed + 0.1 >= kSubrows) return kSubrows;
    // The added 0.1 absorbs small shortfalls before the fraction is cut: 5.95 gives 6, while 5.8
    // gives 5.
    return int(speed + 0.1);
}

// Unlike resolution() this has no fallback: a cursor row missing from the timeline gives null. The
// result points into the timeline's own slots, so it lasts no longer than they do.
const PelornPlaylist::Slot* PelornEditInfo::getCursorPlaylistEntry(int timeline) const
{
    if (!engine || timeline < 0 || timeline >= PelornModule::kPatterns) return nullptr;
    const PelornPlaylist* list = engine->patternTimelines[timeline].get();
    if (!list || !list->slots) return nullptr;
    const int n = std::min(list->length, list->capacity);
    for (int i = 0; i < n; ++i)
        if (list->slots[i].row == cursor.row) return &list->slots[i];
    return nullptr;
}

// A timeline index out of range leaves the list null, and resolution() then works from the song's
// speed.
int PelornEditInfo::getCursorResolution(int timeline) const
{
    const PelornPlaylist* list = nullptr;
    if (engine && timeline >= 0 && timeline < PelornModule::kPatterns)
        list = engine->patternTimelines[timeline].get();
    return resolution(list, cursor.row);
}

bool PelornEditInfo::hasRow0Annotation() const
{
    // The pattern is tested here as well, so the call below has one to ask. A fully hidden header
    // or a playing song rules the annotation out.
    if (header.get() == 0 || !engine || !engine->editor || isSmoothScrolling() || !selection.pattern)
        return false;
    return selection.pattern->hasRow0Annotation();
}

} // namespace Qx
