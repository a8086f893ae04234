// The overview strip: drawn into one pixel block, then handed to the image in one copy.
#include "import/OrderView.h"

#include "base/Theme.h"
#include "engine/PelornPlaylist.h"
#include "import/PreviewMenu.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "pattern/PelornEditInfo.h"
#include "score/AnalysisView.h"
#include "ui/BitmapFonts.h"
#include "ui/IBitmap.h"
#include "ui/Keys.h"
#include "ui/Slider.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace Qx {

namespace {

// The limit applies to cells only: later rows still take their height in the strip and their step
// colour.
constexpr int kRowLimit = 256; // rows from here on draw as empty rows

// The pixel word of the drawing kit: alpha, red, green, blue from the high byte down.
std::uint32_t word(ColourRGB c)
{
    // The colour keeps alpha in its low byte, so the word is rotated by eight bits: 0x112233FF
    // becomes 0xFF112233.
    const std::uint32_t v = c.value;
    return (v & 0xFF) << 24 | (v >> 8 & 0xFFFFFF);
}

// Palette entries of a row: first row, major step, minor step, plain.
std::uint32_t rowWord(const PelornPattern& p, int r)
{
    if (r == 0) return word(Theme::palette[4]);
    // Steps are counted from the anacrusis: with 2 and a major step of 16, rows 2 and 18 get the
    // major colour. A step of 0 is tested first because the remainder would divide by zero.
    const int M = p.majorStep, m = p.minorStep, a = p.anacrusis;
    if (M != 0 && (r - a) % M == 0) return word(Theme::palette[1]);
    if (m != 0 && (r - a) % m == 0) return word(Theme::palette[2]);
    return word(Theme::palette[0]);
}

std::uint32_t cellWord(const PelornRow* cell, std::uint32_t row)
{
    if (!cell || cell->isEmpty()) return row;
    // The low seven bits decide: 0 to 119 counts as a note, while 120 to 127 and negative pitches
    // fall through to grey, as does a cell holding only other data.
    if (cell->pitch >= 0 && (cell->pitch & 127) < 120) return word(COLOUR_WHITE);
    return word(COLOUR_GREY);
}

int lengthOf(const PelornPattern& p)
{
    // A negative length counts as 0, so adding up lengths can never move the strip backwards.
    return std::max(p.length(), 0);
}

// The tallest image a surface can hold; rows of the strip past it are not shown.
constexpr int kImageRows = 32767;

// The shared block of the timeline mode, made once.
std::vector<std::uint32_t>& timelineBlock()
{
    // At 64 by 100000 four-byte pixels this takes 25.6 MB, so all views share one block. Its
    // contents last only until the next timeline build, which clears it first.
    static std::vector<std::uint32_t> block(size_t(OrderView::kWidth) * OrderView::kTimelineRows);
    return block;
}

} // namespace

OrderView::OrderView(AnalysisView* a, PelornModule* s, PelornEditInfo* info, PelornPlaylist** t)
    : Control(PELORN_CLASS_ORDERVIEW), analysis(a), song(s), editInfo(info), timeline(t), end(DEFAULT_ROWS)
{
}

OrderView::~OrderView() = default;

int OrderView::patternOf(int entry) const
{
    if (!song) return -1;
    // In mode 0 an entry is itself a pattern number; in the other modes it is an order position,
    // and the first layer of that order gives the pattern.
    if (mode == 0) return entry >= 0 && entry < kPatterns ? entry : -1;
    if (entry < 0 || entry >= kOrders) return -1;
    const int p = song->order.entries[entry].layer[0];
    return p >= 0 && p < kPatterns ? p : -1;
}

int OrderView::slotOrder(int slot) const
{
    const PelornPlaylist* t = timeline ? *timeline : nullptr;
    if (!t || !t->slots || slot < 0 || slot >= t->length) return -1;
    const int order = t->slots[slot].source;
    // A negative source is turned away by patternOf. An answer of 0 or more therefore also proves
    // that the timeline and its slots exist, which callers rely on when they index them.
    return order < kOrders && patternOf(order) >= 0 ? order : -1;
}

// Works out the strip's height and the current entry's half-open band of rows from start to end.
// It must run again whenever the mode, the current entry or a pattern length changes, since build,
// draw and the outline all use these totals.
void OrderView::updateLength()
{
    total = 0;
    if (!song) return;
    if (mode == 0) {
        for (int p = 0; p < kPatterns; ++p) {
            if (p == current) start = total;
            total += lengthOf(song->patterns[p]);
            if (p == current) end = total;
        }
    } else if (mode == 1) {
        for (int o = 0; o < kOrders; ++o) {
            const int p = patternOf(o);
            // Orders without a valid pattern take no rows here; build and mouse skip them in the
            // same way, so the three agree on where each entry lies.
            if (p < 0) continue;
            if (o == current) start = total;
            total += lengthOf(song->patterns[p]);
            if (o == current) end = total;
        }
    } else {
        const PelornPlaylist* t = timeline ? *timeline : nullptr;
        if (!t || !t->slots) return;
        total = std::clamp(t->length, 0, kTimelineRows);
        start = t->find(current, 0);
        end = total;
        // The band runs from the first slot found for the current order to the slot before the
        // source changes. With sources 3, 3, 5 and current order 3, start is 0 and end is 2.
        if (start >= 0)
            for (int s = start + 1; s < total; ++s)
                if (t->slots[s].source != t->slots[start].source) {
                    end = s;
                    break;
                }
    }
}

void OrderView::buildBlank()
{
    blankRows = std::max(DEFAULT_ROWS, 0);
    blank.assign(size_t(kWidth) * size_t(blankRows), word(Theme::palette[0]));
    if (DEFAULT_ROWS != 64) return;
    for (int r = 0; r < blankRows; ++r) {
        // Rows 16, 32 and 48 get the major colour, other multiples of 4 the minor one, row 0 its
        // own, and the rest stay plain.
        const int entry = r == 0 ? 4 : r % 16 == 0 ? 1 : r % 4 != 0 ? 0 : 2;
        std::fill_n(blank.begin() + r * kWidth, kWidth, word(Theme::palette[entry]));
    }
}

void OrderView::drawPattern(std::uint32_t* pixels, int stripRow, const PelornPattern& p) const
{
    const int length = lengthOf(p);
    // The row limit matches the height of the block allocated in build, so a pattern reaching past
    // the tallest image is cut off instead of written beyond the buffer.
    for (int r = 0; r < length && stripRow + r < std::min(total, kImageRows); ++r) {
        std::uint32_t* line = pixels + size_t(stripRow + r) * kWidth;
        const std::uint32_t back = rowWord(p, r);
        for (int c = 0; c < kWidth; ++c) {
            const PelornTrack* track = r < kRowLimit ? p.tracks.get(c) : nullptr;
            line[c] = cellWord(track ? track->cell(r) : nullptr, back);
        }
    }
}

void OrderView::build()
{
    // The total must be fresh before the height is taken from it. An empty song still gets an
    // image one row high.
    updateLength();
    const int height = std::clamp(total, 1, kImageRows);
    // The image is kept while its height is unchanged and replaced only when the strip grows or
    // shrinks.
    if (!offscreen.get() || offscreen->height() != height) {
        auto* image = new VSTDrawContext;
        image->create(kWidth, height, Theme::palette[0]);
        image->setFont("Quorvalen-Regular", 12, 0);
        offscreen = image;
    }
    if (blank.empty()) buildBlank();
    Pixels block(kWidth, height);
    if (!song || !block.data) {
        offscreen->clear(Theme::palette[0]);
        setDirty(true);
        return;
    }
    auto* pixels = reinterpret_cast<std::uint32_t*>(block.data);
    std::fill_n(pixels, size_t(kWidth) * height, word(Theme::palette[0]));

    if (mode == 0 || mode == 1) {
        int row = 0;
        const int entries = mode == 0 ? kPatterns : kOrders;
        for (int e = 0; e < entries && row < height; ++e) {
            const int p = patternOf(e);
            if (p < 0) continue;
            const PelornPattern& pattern = song->patterns[p];
            // Empty patterns of the default length are copied from the ready-made block instead of
            // being drawn cell by cell. Their length equals blankRows, so the row offset stays in
            // step with updateLength.
            if (pattern.isEmpty(false) && lengthOf(pattern) == blankRows) {
                for (int r = 0; r < blankRows && row + r < height; ++r)
                    std::copy_n(blank.begin() + r * kWidth, kWidth, pixels + size_t(row + r) * kWidth);
                row += blankRows;
            } else {
                drawPattern(pixels, row, pattern);
                row += lengthOf(pattern);
            }
        }
        offscreen->setPixels(block, Point{0, 0});
        setDirty(true);
        return;
    }

    // Timeline mode maps one slot to one pixel row. Slots without a valid pattern keep the plain
    // colour filled in here.
    std::vector<std::uint32_t>& shared = timelineBlock();
    std::fill(shared.begin(), shared.end(), word(Theme::palette[0]));
    const PelornPlaylist* t = timeline ? *timeline : nullptr;
    for (int s = 0; s < total; ++s) {
        const int order = slotOrder(s);
        if (order < 0) continue;
        const PelornPattern& pattern = song->patterns[patternOf(order)];
        const int r = t->slots[s].row;
        const std::uint32_t back = rowWord(pattern, r);
        for (int c = 0; c < kWidth; ++c) {
            const PelornTrack* track =
                r < kRowLimit && r < lengthOf(pattern) ? pattern.tracks.get(c) : nullptr;
            shared[size_t(s) * kWidth + c] = cellWord(track ? track->cell(r) : nullptr, back);
        }
    }
    // The timeline may have up to 100000 rows, but only the image's height is copied out.
    std::copy_n(shared.begin(), size_t(kWidth) * height, pixels);
    offscreen->setPixels(block, Point{0, 0});
    int valid = 0;
    char number[16];
    for (int s = 0; s < total; ++s) {
        const int order = slotOrder(s);
        if (order < 0) continue;
        // The order number is written where the timeline passes row 10 of a pattern, so once per
        // pass. It is drawn on the image after the pixels are set, as they would otherwise cover
        // it. With the first pattern at slot 0, its number goes to y = 10 - 8 = 2.
        if (t->slots[s].row == 10) {
            std::snprintf(number, sizeof number, "%3d", order);
            drawBitmapText(offscreen.get(), number, 46, valid - 8, widgetFonts().fontSmall(),
                           COLOUR_TRANSPARENT, 0);
        }
        ++valid;
    }
    setDirty(true);
}

void OrderView::draw(IDrawContext* ctx, Value, bool)
{
    setDirty(false);
    if (!ctx) return;
    if (!offscreen.get()) build();
    const Rect& r = rectangle;
    offscreen->copyFrom(ctx, r, Point{0, scroll});
    if (total == 0 || !editInfo) return;
    // The outline is the pattern view's window moved to the current band and cut at the band's end
    // and the strip's top. With start 64, end 128, scroll 32, a view scroll of 10 and 20 visible
    // rows, it spans 42 to 63 below the top.
    const int y0 = r.top + start - scroll;
    const int left = r.left + editInfo->scroll.x;
    const int right = left + editInfo->visibleX + 1;
    const int top = std::max(y0 + editInfo->scroll.y, r.top);
    const int bottom = y0 + std::min(editInfo->scroll.y + editInfo->visibleY + 1, end - start);
    if (bottom <= top) return;
    ctx->setLineWidth(1);
    ctx->setLineColour(COLOUR_WHITE);
    ctx->drawRect(Rect{left, top, right, bottom});
}

void OrderView::moveTo(int entry)
{
    current = entry;
    if (current == 0) scroll = 0;
    // Only the band moves: the strip's pixels do not depend on the current entry, so no rebuild is
    // needed.
    updateLength();
    setDirty(true);
}

void OrderView::label(int tonic, int m)
{
    // The record labels 200 patterns: an entry past them has no slot.
    if (!analysis || current < 0 || current >= kPatterns) return;
    // A negative value leaves that label alone, which lets a caller set just one of the two; 0 is
    // written like any other value.
    if (tonic >= 0) analysis->setTonic(current, tonic);
    if (m >= 0) analysis->setMode(current, m);
    build();
}

Value OrderView::keyboard(PelornKeyCode& key)
{
    if (key.release) return Value::None;
    if (key.virt == Keys::PageDown) {
        if (song && current + 1 < song->order.length) moveTo(current + 1);
        return Value::integer(0);
    }
    if (key.virt == Keys::PageUp) {
        if (current >= 1) moveTo(current - 1);
        return Value::integer(0);
    }
    if (key.virt == Keys::Back || key.virt == Keys::Delete) {
        label(0, 0);
        return Value::None;
    }
    // The typed code wins when there is one. Otherwise the character counts only if no virtual key
    // is set, so that function keys do not act as labels.
    const int typed = key.typed != PelornKeyCode::kNoTyped ? key.typed
                      : key.virt == 0                      ? int(key.character)
                                                           : 0;
    const int tonic = labelForKey(Analysis::TONICS, 18, typed);
    // Tonics are tried first, so a key found in both lists sets the tonic.
    const int m = tonic < 0 ? labelForKey(Analysis::MODES, 19, typed) : -1;
    if (tonic >= 0 || m >= 0) {
        label(tonic, m);
        return Value::None;
    }
    setDirty(true);
    return Value::integer(0);
}

Value OrderView::mouse(Point p, int buttons)
{
    const Rect& r = rectangle;
    const int x = p.x - r.left, y = p.y - r.top;
    const int stripRow = y + scroll;
    if (editInfo) {
        const int visible = editInfo->visibleX;
        // The view is centred on the clicked channel: with 20 visible, a click at x 30 scrolls to
        // 20, and the limit is 44. The inner maximum keeps the upper bound from falling below 0
        // when more than 64 are visible.
        editInfo->scroll.x = std::clamp(x - visible / 2, 0, std::max(kWidth - visible, 0));
    }

    int entry = -1, within = 0;
    if (song && stripRow >= 0) {
        if (mode == 2) {
            // Strip rows are timeline slots in this mode, so no lengths need adding up.
            entry = slotOrder(stripRow);
            if (entry >= 0) within = (*timeline)->slots[stripRow].row;
        } else {
            int row = 0;
            const int entries = mode == 0 ? kPatterns : kOrders;
            for (int e = 0; e < entries && entry < 0; ++e) {
                const int pattern = patternOf(e);
                if (pattern < 0) continue;
                const int length = lengthOf(song->patterns[pattern]);
                // Walks the entries with the same offsets that build drew them at. A pattern of
                // length 0 can never be hit.
                if (stripRow >= row && stripRow < row + length) {
                    entry = e;
                    within = stripRow - row;
                }
                row += length;
            }
        }
    }
    if (entry < 0) return Value::None;
    if (entry != current) moveTo(entry);
    const int visibleRows = editInfo ? editInfo->visibleY : 0;
    // Puts the clicked row in the middle: row 40 with 32 visible rows answers 24, and rows near
    // the top answer 0.
    const Value answer = Value::integer(std::max(within - visibleRows / 2, 0));

    if (buttons & 4) {
        if (page) page->setDirty(true);
        int choice = -1;
        if (analysis && analysis->current && analysis->frame) {
            const bool labelled = current >= 0 && current < kPatterns;
            const Analysis::Song::Key held =
                labelled ? analysis->current->patterns[current] : Analysis::Song::Key{-1, -1};
            // The menu numbers its items across both branches: 0 to 17 are tonics and 18 to 36 are
            // modes, so choice 20 sets mode 2. Any other value changes nothing.
            choice = showBranchMenu(
                analysis->frame, this, p,
                {{"Tonic", labelItems(Analysis::TONICS, 18, held.tonic, LabelStyle::Name, true)},
                 {"Mode",
                  labelItems(Analysis::MODES, 19, held.mode, LabelStyle::AbbreviationAndName, true)}});
            if (choice >= 0 && choice < 18)
                label(choice, -1);
            else if (choice >= 18 && choice < 18 + 19)
                label(-1, choice - 18);
        }
        std::printf("Menu = %d\n", choice);
    }
    return answer;
}

} // namespace Qx
