// The preview grid: the vertical grid's text with the notes rewritten by the analysis record,
// drawn with the group strips dimmed for muted channels, the selection filled and the block's
// notation printed in a box to its right.
#include "import/PatternView.h"

#include "engine/Pelorn.h"
#include "engine/Tuning.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "pattern/GridGeometry_Y.h"
#include "platform/cocoa/Input.h"
#include "score/AnalysisView.h"
#include "score/Formats.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Qx {

using namespace GridY;

namespace {

bool optionHeld()
{
    return (Platform::Cocoa::inputState().modifiers & Platform::Cocoa::kModifierOption) != 0;
}

// A negative pitch fails before the mask is applied. Above that only the low seven bits count: 188
// is 128 + 60 and is shown as 60, while 125 is not shown and keeps whatever text the base class
// wrote.
bool isShownNote(int pitch)
{
    return pitch >= 0 && (pitch & 127) <= 120;
}

} // namespace

PatternView::PatternView(PelornEditor* e, AnalysisView* a)
    : PelornPatternUI_Y(ownInfo), analysis(a), score(new Score::Full)
{
    // The base constructor takes only the edit info, so the editor is stored here; show() hands it
    // on when it binds a pattern.
    editor = e;
}

PatternView::~PatternView() = default;

// Binds in two steps: the base call takes the pattern and rectangle, then module and channels are
// overwritten with those of the shown song. Song and pattern are borrowed and must outlive their
// use here. A null song leaves channels null, which draw() and getHeaderText() allow for.
void PatternView::show(PelornModule* song, PelornPattern* p, const Rect& r)
{
    (*this)(p, editor, nullptr, r);
    // The preview's song is not the engine's: the grid reads the shown song's records.
    module = song;
    channels = song ? song->channels : nullptr;
    ownInfo.selection.song = song;
    ownInfo.selection.pattern = p;
    updateChannels();
}

// The entry's octave 5 with pitch class 0 leaves a note as it is: 64 with class 2 and octave 5
// gives 64 + 2 + 60 - 60 = 66. The caller must have checked that a record is attached and that the
// instrument, counted from 1, is in range.
int PatternView::transposed(int pitch, int instrument) const
{
    const Analysis::Song::Instrument& entry = analysis->current->instruments[instrument - 1];
    return (pitch & 127) + entry.pitch.pitchclass + 12 * entry.pitch.octave - 60;
}

void PatternView::buildText()
{
    // The base class writes the whole text first; the loop below then replaces only the three note
    // characters, so without a record the notes stay as stored.
    PelornPatternUI_Y::buildText();
    if (!pattern || !text || !analysis || !analysis->current) return;
    const PelornEditInfo& info = *editInfo;
    const int first = std::max(info.scroll.x, 0);
    const int last = std::min({first + info.visibleX, channelCount, int(kChannels)});
    const int length = std::clamp(pattern->length(), 0, int(kRows));
    // Text columns are counted from channel 0, so the widths of the channels scrolled off to the
    // left have to be added up first.
    int x = 0;
    for (int c = 0; c < first; ++c)
        x += info.columns[c].cellWidth;
    for (int c = first; c < last; ++c) {
        const int width = info.columns[c].cellWidth;
        if (x + width > text->columns) break;
        const PelornTrack* track = pattern->tracks.get(c);
        // A note without an instrument number takes the last one above it in the same channel:
        // with 3 in row 0, a bare note in row 4 is transposed by instrument 3. Each channel starts
        // again from none.
        int instrument = 0;
        for (int r = 0; r < length && r < text->rows; ++r) {
            const PelornRow* cell = track ? track->cell(r) : nullptr;
            const PelornRow& row = cell ? *cell : kEmptyRow;
            if (row.type() == ICell::RowData) continue;
            if (row.instrument.number != 0) instrument = row.instrument.number;
            if (!isShownNote(row.pitch) || instrument < 1 || instrument > Analysis::Song::kInstruments)
                continue;
            const int shown = transposed(row.pitch, instrument);
            char out[3];
            Pitch{std::int16_t(shown < 0 ? -1 : shown)}.getString(out, instrument);
            // The separator takes the first column of the channel, so the note starts one further
            // on.
            Characters at = text->at(x + 1, r);
            for (int k = 0; k < 3; ++k)
                at.chars[k] = std::uint8_t(out[k]);
        }
        x += width;
    }
}

void PatternView::updateChannels()
{
    static const std::uint8_t kNoteOnly[] = {COLUMN_MARKER, COLUMN_NOTE, 0};
    for (CColumnSet& set : ownInfo.columns)
        set.init_Y(kNoteOnly);
    setSize(rect, true);
}

void PatternView::getHeaderText(int channel, std::string& out)
{
    const int number = channels && channel >= 0 && channel < kChannels ? channels[channel].instrument : 0;
    if (number <= 0 || !module) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02d", channel + 1);
        out = digits;
        return;
    }
    // A number past the chain names the shared empty instrument: an empty header.
    const PelornInstrument& instrument = module->instruments.at(number - 1);
    out = instrument.trimmedName();
}

void PatternView::draw(IDrawContext& ctx, Rect r)
{
    // Emptied before anything can return, so that notationBox() never reports a box from an
    // earlier draw.
    box = Rect{0, 0, 0, 0};
    if (!pattern) return;
    PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const int H = m.H, M = m.M, W = m.W;

    IDrawContext*& surface = surfaces[0];
    // One channel of spare width is added, and a surface that is already wide enough is kept. With
    // channels of 40, a 500 wide view makes 540; shrinking to 480 keeps it, growing to 600 makes
    // 640.
    int width = r.width() + info.channelWidth(0);
    if (surface && surface->width() >= r.width()) width = surface->width();
    if (!surface || surface->width() != width || surface->height() != kRows * H) {
        delete surface;
        surface = new VSTDrawContext(&ctx, std::max(width, 1), kRows * H, Theme::palette[0]);
        // The new surface is blank, so the record of the text drawn on the old one must not let
        // drawText() skip cells.
        if (drawnText) drawnText->clear();
    }
    if (textInvalid) {
        textInvalid = false;
        for (Header& h : headers)
            h.dirty = true;
        markAll(kAppearance);
    }
    if (!headers[0].surface)
        for (int c = 0; c < channelCount && c < kChannels; ++c)
            if (isMaster(channels, c)) buildHeader(&ctx, c);

    drawText();

    const int length = std::clamp(pattern->length(), 0, int(kRows));
    const Rect rows = fillAroundRows(ctx, r, length, H);
    const int top = rows.top, right = rows.right, bottom = rows.bottom;

    int x = r.left;
    // Every channel moves x on, but only a group's master paints a strip. The strips go down
    // before the cells are copied over them.
    for (int c = std::max(info.scroll.x, 0); c < kChannels && x < r.right; ++c) {
        if (isMaster(channels, c)) {
            const bool muted = channels && channels[c].muted();
            ctx.setFillColour(scale(channelColour(channels, c), muted ? 0.43 : 1.0));
            ctx.fillRect(Rect{x + M, r.top, x + W - M, r.bottom});
        }
        x += info.channelWidth(c);
    }

    // The surface holds all rows, so scrolling only moves the source: with rows 16 high and
    // scroll.y at 10, the copy starts 160 pixels down.
    const int destTop = std::max(top, r.top);
    const Rect cells{r.left, destTop, std::min(right, r.right), std::min(bottom, r.bottom)};
    if (cells.right > cells.left && cells.bottom > cells.top)
        surface->copyFrom(&ctx, cells, Point{0, destTop - r.top + info.scroll.y * H});

    if (info.selection.active) drawSelection(ctx, r);
}

void PatternView::drawSelection(IDrawContext& ctx, const Rect& r)
{
    PelornEditInfo& info = *editInfo;
    // A copy is checked and drawn, which leaves the shared selection as it was. The fill is cut to
    // the visible window, but the notation gets the copy's full range.
    PelornSelection s = info.selection;
    s.pattern = pattern;
    s.song = module;
    s.check();
    if (!s.active) return;
    const int c0 = std::max<int>(s.start.channel, info.scroll.x);
    const int c1 = std::min<int>(s.end.channel, info.scroll.x + info.visibleX);
    const int r0 = std::max<int>(s.start.row, info.scroll.y);
    const int r1 = std::min<int>(s.end.row, info.scroll.y + info.visibleY);
    // Wholly outside the visible window: neither fill nor notation.
    if (c0 > c1 || r0 > r1) return;
    Position a;
    a.channel = std::int16_t(c0);
    Position b;
    b.channel = std::int16_t(c1 + 1);
    const int x0 = info.getCellX(a, -1) + r.left;
    const int x1 = info.getCellX(b, -1) + r.left + (lightTheme() ? info.charQuarter : 0);
    int y0 = lineY(info.lineList, r0, 0), y1 = 0;
    if (y0 < 0 || !lineBottom(info.lineList, r1, kRows, y1)) return;
    y0 += r.top;
    y1 += r.top;
    ctx.setFillColour(withAlpha(Theme::palette[4], 128));
    ctx.fillRect(Rect{x0, y0, x1, y1});

    const int height = y1 - y0;
    // A selection 100 wide and 150 high at y0 = 50 gets a box kBoxWidth wide that ends at max(199,
    // 250) = 250; one 300 high reaches 600 to the right instead. Both ends are then cut to the
    // view.
    Rect notation{x1 + 1, y0 + 1, height > kTallSelection ? x1 + 2 * height : x1 + kBoxWidth,
                  std::max(y1 - 1, y0 + 2 * (x1 - x0))};
    notation.right = std::min(notation.right, r.right);
    notation.bottom = std::min(notation.bottom, r.bottom);
    if (notation.right <= notation.left || notation.bottom <= notation.top) return;
    box = notation;
    score.draw(&ctx, notation, s);
}

void PatternView::wheel(Point p, float dy, float dx)
{
    if (!optionHeld() || dy == 0) {
        PelornPatternUI_Y::wheel(p, dy, dx);
        return;
    }
    PelornEditInfo& info = *editInfo;
    const int current = int(std::lround(info.fontSize.get()));
    const int size = std::clamp(current + (dy >= 0 ? 4 : -4), int(kSmallestFont), int(kLargestFont));
    // Only the ends stop the zoom: the editor's own size is passed through both ways, so a zoom
    // in and out returns to the view it left.
    if (size == current) return;
    // A fresh animation drops the earlier keys, so the single value added at 0 is the size from
    // now on.
    info.fontSize = Anim<float>();
    info.fontSize.add(float(size), 0, &Anim<float>::linear);
    if (info.fontInfo.name[0]) {
        FontInfo font = info.fontInfo;
        font.size = size;
        info.setFont(font);
        // The surfaces hold cells drawn at the old size; draw() makes new ones.
        releaseSurfaces();
        for (Header& h : headers)
            h.dirty = true;
        setSize(rect, true);
    }
    markAll(kAllBits);
}

} // namespace Qx
