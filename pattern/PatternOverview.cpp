// The host toolbar's overview of the current pattern: a background picture of row colours and
// muted channels rendered once at 5 pixels per channel, field marks over it, then playing rows,
// the grid's window and its selection drawn on every draw.
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "pattern/FieldMarks.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornPatternEditorUI.h"
#include "pattern/PelornPatternUI.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qx {

using namespace GridY;

namespace {

// A channel follows the mute of its master when the stored index is a real channel; otherwise it
// answers for itself. The argument is not checked, so callers must stay within the channel range.
bool liveMuted(int c)
{
    if (!_global) return false;
    const Channel& record = _global->channels[c];
    const int master = record.master >= 0 && record.master < PelornPatternUI::kChannels ? record.master : c;
    return _global->channels[master].muted();
}

// Gives null without an editor, and also when the open page is absent or of another kind, since
// the cast then fails. Callers must test the result.
PelornPatternUI* activeGrid(const PelornEditor* editor)
{
    auto* page = editor ? dynamic_cast<PelornPatternEditorUI*>(editor->page) : nullptr;
    return page ? &page->grids.active() : nullptr;
}

} // namespace

PelornPatternUI::Thumb::Thumb(PelornEditor* e)
    : PatternOverview(PELORN_CLASS_THUMB), engine(e ? e->engine : nullptr), editor(e)
{
    colour = COLOUR_DARKGREY;
    for (auto& channel : background.colours)
        std::fill(std::begin(channel), std::end(channel), COLOUR_TRANSPARENT);
    background.majorStep = background.minorStep = -1;
    background.anacrusis = 0;
}

// The editor's engine wins over the pointer kept at construction, so a change of engine in the
// editor is followed on the next call.
Pelorn* PelornPatternUI::Thumb::liveEngine() const
{
    return editor && editor->engine ? editor->engine : engine;
}

// Falls back from the active grid's pattern to the song's first one, so null comes back only when
// there is no engine either.
PelornPattern* PelornPatternUI::Thumb::current() const
{
    if (PelornPatternUI* grid = activeGrid(editor); grid && grid->pattern) return grid->pattern;
    Pelorn* e = liveEngine();
    return e ? &e->song.patterns[0] : nullptr;
}

int PelornPatternUI::Thumb::rowCount() const
{
    const PelornPattern* p = current();
    return p ? std::clamp(p->length(), 0, kRows) : 0;
}

// Every cell is compared, not just the rows in use. Rows past the length get mark 0, so shortening
// a pattern from 64 to 32 rows clears the old marks in rows 32 to 63 and reports a change.
int PelornPatternUI::Thumb::Music::update(const PelornPattern& pattern)
{
    int changed = 0;
    const int length = std::clamp(pattern.length(), 0, kRows);
    for (int c = 0; c < kChannels; ++c) {
        const PelornTrack* track = pattern.tracks.get(c);
        const bool filled = track && track->hasCells();
        for (int r = 0; r < kRows; ++r) {
            std::uint16_t m = 0;
            if (filled && r < length) {
                const PelornRow* row = track->cell(r);
                if (row && !row->isEmpty()) m = fieldMarks(*row);
            }
            if (marks[c][r] != m) {
                marks[c][r] = m;
                changed = 1;
            }
        }
    }
    return changed;
}

int PelornPatternUI::Thumb::Playback::update(const PelornPlaybacks& playbacks)
{
    int changed = 0;
    for (int i = 0; i < 64; ++i) {
        const PelornPlayback* p = playbacks.contexts[i];
        Entry& e = entries[i];
        if (!p || p->state == 0) {
            if (e.state != 0) changed = 1;
            // Position and channels keep their old values here, which is harmless because draw()
            // skips entries whose state is 0.
            e.state = 0;
            continue;
        }
        // draw() reads byte 0 as the first channel and byte 2 as the last, so this layout and the
        // drawing code must change together.
        const std::uint8_t bytes[6] = {p->range.firstChannel, 0, p->range.lastChannel, 0, 0, 0};
        if (e.state != std::uint32_t(p->state) || e.position != p->position ||
            std::memcmp(e.channels, bytes, 6)) {
            e.state = std::uint32_t(p->state);
            e.position = p->position;
            std::memcpy(e.channels, bytes, 6);
            changed = 1;
        }
    }
    return changed;
}

int PelornPatternUI::Thumb::Editing::update(const PelornEditor& e)
{
    int changed = 0;
    // The comparison is made after narrowing to a byte, so a value outside 0 to 255 would wrap.
    // The window values are therefore limited before they get here.
    auto set = [&](std::uint8_t& field, int v) {
        if (field != std::uint8_t(v)) {
            field = std::uint8_t(v);
            changed = 1;
        }
    };
    set(page, e.page && IEditor::currentPage == 1 ? 1 : 0);
    PelornPatternUI* grid = activeGrid(&e);
    // Without a grid only the page mark is refreshed; selection and window keep their last values.
    if (!grid) return changed;
    const PelornEditInfo& info = *grid->editInfo;
    const PelornSelection& s = info.selection;
    set(active, s.active);
    set(selection[0], s.start.channel);
    set(selection[1], s.start.row);
    set(selection[2], s.end.channel);
    set(selection[3], s.end.row);
    const bool horizontal = info.isHorizontal();
    const int channelOrigin = horizontal ? info.scroll.y : info.scroll.x;
    const int rowOrigin = horizontal ? info.scroll.x : info.scroll.y;
    const int channelsShown = horizontal ? info.visibleY : info.visibleX;
    const int rowsShown = horizontal ? info.visibleX : info.visibleY;
    // A missing pattern counts as one row. The window ends are inclusive: origin 48 with 32 rows
    // shown in a 64-row pattern gives min(80, 255, 63) = 63.
    const int length = grid->pattern ? grid->pattern->length() : 1;
    set(window[0], std::max(channelOrigin, 0));
    set(window[1], std::max(rowOrigin, 0));
    set(window[2], std::min({channelOrigin + channelsShown, 255, 63}));
    set(window[3], std::clamp(std::min({rowOrigin + rowsShown, 255, length - 1}), 0, 255));
    set(spare[0], 0);
    set(spare[1], 0);
    return changed;
}

// Collects what changed as bits: 1 for the background, 2 for the field marks, 4 for playback and 8
// for editing. The bits pile up in flags until update() clears them, while the result tells only
// what this call found.
bool PelornPatternUI::Thumb::check()
{
    PelornPattern* p = current();
    if (!p) return false;
    std::uint32_t now = 0;
    if (p != shown) {
        shown = p;
        now |= 15;
    }
    // The song's annotation mark belongs to the grids, so a rebuild counts only when the row
    // colours really changed.
    background.update(*p, false);
    // One number stands in for a copy of the last colours. Each step multiplies after mixing, so
    // the order of the values counts; mutes and length are mixed in because they alter the picture
    // too.
    std::uint64_t hash = 1469598103934665603ull;
    for (const auto& channel : background.colours)
        for (const ColourRGB c : channel)
            hash = (hash ^ c.value) * 1099511628211ull;
    hash = (hash ^ background.muted) * 1099511628211ull;
    hash = (hash ^ std::uint64_t(std::uint32_t(background.length))) * 1099511628211ull;
    if (hash != backgroundHash) {
        backgroundHash = hash;
        // Bit 2 goes with bit 1 because a new background has to be copied to the offscreen surface
        // and the marks drawn over it again.
        now |= 3;
    }
    if (music.update(*p)) now |= 2;
    if (Pelorn* e = liveEngine(); e && playback.update(e->playbacks)) now |= 4;
    if (editor && editing.update(*editor)) now |= 8;
    flags |= now;
    // This tests the pending flags and not only the new ones, so work that update() had to put off
    // is asked for again.
    if (flags) setDirty(true);
    return now != 0;
}

void PelornPatternUI::Thumb::update(IDrawContext* ctx)
{
    const PelornPattern* p = current();
    IDrawContext* surface = offscreen.get();
    // Leaving early keeps the flags, so nothing is lost when the surface or the pattern is not
    // there yet.
    if (!surface || !p || !flags) return;
    const int length = std::clamp(p->length(), 0, kRows);
    // Bits 4 and 8 alone touch neither image: playing rows, window and selection go straight to
    // the target in draw().
    if (flags & 3) {
        // Up to 128 rows get two pixels each, longer patterns one: 64 rows give a height of 128,
        // 192 rows a height of 192.
        const int f = length <= 128 ? 2 : 1;
        backgroundImage = new VSTDrawContext(ctx, 320, std::max(length * f, 1), COLOUR_BLACK);
        IDrawContext* image = backgroundImage.get();
        for (int r = 0; r < length; ++r)
            for (int c = 0; c < kChannels; ++c) {
                // Four of a channel's five pixels are filled, and the fifth stays black as a gap.
                // Channel 3 starts at x 15 and its gap is at x 19.
                image->setFillColour(background.colours[c][r]);
                image->fillRect(Rect{5 * c, f * r, 5 * c + 4, f * r + f});
            }
        image->setFillColour(withAlpha(COLOUR_BLACK, 0x80));
        for (int c = 0; c < kChannels; ++c)
            if (liveMuted(c)) image->fillRect(Rect{5 * c, 0, 5 * c + 4, std::max(length * f, 1)});
    }
    if ((flags & 2) && backgroundImage.get()) {
        const int width = surface->width(), height = surface->height();
        // The first argument is the target. The picture is stretched to the surface, which also
        // wipes the previous marks.
        backgroundImage.get()->copyFrom(
            surface, Rect{0, 0, width, height},
            Rect{0, 0, backgroundImage.get()->width(), backgroundImage.get()->height()});
        if (length > 0) {
            // Four marks of width w must fit in one channel: at 320 pixels a channel is 5 wide and
            // w is 1, at 640 it is 10 and w is 2. A mark takes about half a row's height, but at
            // least one pixel.
            const double sx = width / 64.0, sy = double(height) / length;
            const int w = std::max(1, int(std::lround(width / 320.0)));
            const int h = std::max(1, int(std::lround(sy / 2)));
            for (int c = 0; c < kChannels; ++c) {
                surface->setFillColour(liveMuted(c) ? COLOUR_GREY : COLOUR_WHITE);
                const int x = int(c * sx);
                for (int r = 0; r < length; ++r) {
                    const std::uint16_t m = music.marks[c][r];
                    if (!m) continue;
                    const int y = int(r * sy);
                    if (m & kMarkPitch) surface->fillRect(Rect{x, y, x + w, y + h});
                    if (m & kMarkInstrument) surface->fillRect(Rect{x + w, y, x + 2 * w, y + h});
                    if (m & (kMarkVolume | kMarkPanning))
                        surface->fillRect(Rect{x + 2 * w, y, x + 3 * w, y + h});
                    if (m & (kMarkEffect | kMarkParameter))
                        surface->fillRect(Rect{x + 3 * w, y, x + 4 * w, y + h});
                }
            }
        }
    }
    flags = 0;
}

// Packs the row from bit 24 and the channel from bit 8. In a 320 by 128 rectangle with 64 rows, a
// point 52 right and 33 down gives channel 10 and row 16.
Value PelornPatternUI::Thumb::mouse(Point p, int buttons)
{
    const int length = rowCount();
    if (buttons == 0 || !current()) return Value::None;
    const int w = std::max(rectangle.width(), 1), h = std::max(rectangle.height(), 1);
    // A pattern of no rows still answers its first row.
    const int row =
        std::clamp(int(std::int64_t(p.y - rectangle.top) * length / h), 0, std::max(length - 1, 0));
    const int channel = std::clamp(int((p.x - rectangle.left) / (w / 64.0)), 0, kChannels - 1);
    return Value::packed(std::uint32_t(row) << 24 | std::uint32_t(channel) << 8);
}

void PelornPatternUI::Thumb::draw(IDrawContext* ctx, Value, bool)
{
    if (!ctx) return;
    const Rect r = rectangle;
    const int width = std::max(r.width(), 1), height = std::max(r.height(), 1);
    if (!offscreen.get() || offscreen.get()->width() != width || offscreen.get()->height() != height) {
        offscreen = new VSTDrawContext(ctx, width, height, Theme::palette[0]);
        // A new surface holds no picture, so all bits are set to have update() render everything
        // from the values check() last stored.
        flags = 15;
        setDirty(true);
    }
    if (isDirty()) {
        setDirty(false);
        update(ctx);
    }
    ctx->setLineWidth(1);
    ctx->setLineColour(COLOUR_BLACK);
    ctx->drawRect(r);
    offscreen.get()->copyFrom(ctx, r, Point{0, 0});

    const PelornPattern* p = current();
    const int length = p ? std::clamp(p->length(), 0, kRows) : 0;
    if (!p || length == 0) return;
    const double sx = width / 64.0, sy = double(height) / length;
    ctx->setLineColour(COLOUR_WHITE);
    if (const Pelorn* engine = liveEngine()) {
        // Mode 5 counts as playing by itself, mode 4 only while the song plays.
        const bool playing = engine->playMode == 5 || (engine->playMode == 4 && engine->isSongPlaying());
        if (playing)
            for (const Playback::Entry& e : playback.entries) {
                if (!e.state) continue;
                const int y = r.top + int(std::lround(e.position * sy));
                // The last channel is inclusive, hence the added one: at 320 pixels, channels 2 to
                // 5 give a line from 10 to 30.
                ctx->moveTo(Point{r.left + int(e.channels[0] * sx), y});
                ctx->lineTo(Point{r.left + int((e.channels[2] + 1) * sx), y});
            }
    }
    if (editing.page) {
        // These are the values from the last check(), not the grid's live ones. Both ends are
        // inclusive, so one is added to the far edges.
        const Rect window{r.left + int(editing.window[0] * sx), r.top + int(editing.window[1] * sy),
                          r.left + int((editing.window[2] + 1) * sx),
                          r.top + int((editing.window[3] + 1) * sy)};
        ctx->drawRect(window);
        if (editing.active) {
            ctx->setFillColour(withAlpha(Theme::palette[3], 0x80));
            ctx->fillRect(Rect{
                r.left + int(editing.selection[0] * sx), r.top + int(editing.selection[1] * sy),
                r.left + int((editing.selection[2] + 1) * sx), r.top + int((editing.selection[3] + 1) * sy)});
        }
    }
}

} // namespace Qx
