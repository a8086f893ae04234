/*
 * Shows two scrolling lists side by side, the song's order entries (or its pitch table in pitch
 * mode) and its channels with name, colour, volume and panning, and handles the mouse on them. A
 * click moves the shared cursor fields and marks the panel dirty; the next draw brings those
 * fields back into range, repaints an offscreen surface and copies it out. The focus field says
 * which column has the cursor: 0 orders, 1 names, 2 colours, 3 volumes, 4 pannings. Edits go
 * straight into the song, and the refresh methods then mark the pattern editor's grids and page,
 * which draw the same channels.
 */
#include "panels/PelornOrderListUI.h"

#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "panels/PanelSurface.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/BitmapFonts.h"
#include "ui/TextBox.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace Qx {

// Semitones of the white keys C to B above their octave's C: index 4, the G, is 7. The mouse uses
// it to turn a key position into a pitch.
const int white_to_pitch[7] = {0, 2, 4, 5, 7, 9, 11};

namespace {

constexpr int kFontSmall = 8, kFontSmallXor = 9, kFontSmallGrey = 12;
// In this play mode the engine's order position is ignored and no order row is marked as playing.
constexpr int kPatternPlay = 5;
constexpr int kNameCells = 11;

BitmapFont& fontAt(int index)
{
    return *widgetFonts().fonts[index];
}

void glyphs(IDrawContext* dc, const char* s, int x, int y, int font, ColourRGB background = COLOUR_BLACK)
{
    drawBitmapText(dc, s, x, y, fontAt(font), background, 0);
}

} // namespace

PelornOrderListUI::PelornOrderListUI(const Rect& rect, int page, PelornEditor* editor)
    : PelornUI(rect, page, panelImage("orderlist.png"), editor, PELORN_CLASS_TYPE(11), nullptr)
{
    // Kept apart from the base class's background because redrawPanel paints the page picture
    // itself on each repaint.
    pageImage = background;
    for (PelornScrollbar* bar : {&orderScrollbar, &channelScrollbar}) {
        bar->setColour(COLOUR_LIGHTGREEN);
        bar->position = 0;
        bar->page = kRows;
    }
    orderScrollbar.View::setSize(Rect{108, 33, 118, 416});
    orderScrollbar.total = PelornOrder::kEntries;
    channelScrollbar.View::setSize(Rect{676, 33, 686, 416});
    channelScrollbar.total = PelornModule::kChannels;
    palette.setColour(COLOUR_GREY, COLOUR_WHITE);
    palette.init();
    palette.hide();
    // There is one pair of sliders for each visible row, not for each channel: row k serves
    // channel channelScroll + k and is handed its value when drawn. The rectangles are 11 pixels
    // high at a spacing of 8, so neighbours overlap by 3. The destructor frees them.
    for (int k = 0; k < kRows; ++k) {
        volumeSliders[k] = pageSlider(Rect{242, 45 + 8 * k, 329, 56 + 8 * k}, 0, 64, COLOUR_LIGHTGREEN);
        panningSliders[k] = pageSlider(Rect{329, 45 + 8 * k, 416, 56 + 8 * k}, 32, 32, COLOUR_LIGHTGREEN);
    }
}

PelornOrderListUI::~PelornOrderListUI()
{
    for (int k = 0; k < kRows; ++k) {
        delete volumeSliders[k];
        delete panningSliders[k];
    }
}

// ---- the song's lists ---------------------------------------------------------------------------

bool PelornOrderListUI::pitchMode() const
{
    // Without a song this is false, so entryCount still gives a usable range.
    return song && song->order.pitchMode != 0;
}

int PelornOrderListUI::entryCount() const
{
    return pitchMode() ? PelornOrder::kPitches : PelornOrder::kEntries;
}

// Needs a song: callers test for one first. The index is pinned to the current mode's range, and
// the reference leads into the song itself, so writing to it changes the song.
PelornOrderEntry& PelornOrderListUI::entry(int n) const
{
    n = std::clamp(n, 0, entryCount() - 1);
    if (pitchMode()) return song->order.pitches[n];
    return song->order.entries[n];
}

int PelornOrderListUI::getCurrentPattern() const
{
    if (!song) return -1;
    // The pitch table uses only layer 0, whatever layer the cursor was left on.
    const int layer = pitchMode() ? 0 : std::clamp(currentLayer, 0, PelornOrderEntry::kLayers - 1);
    const int p = entry(currentOrder).layer[layer];
    // The special negative cell values are folded into -1, so a caller has a single value to test
    // for no pattern.
    return p < 0 ? -1 : p;
}

// The two marks are tested before the song, so they show even without one; other negative values,
// or a missing song, give dashes.
std::string PelornOrderListUI::cellText(int value) const
{
    if (value == -3) return "===";
    if (value == -2) return "+++";
    if (value < 0 || !song) return "---";
    char number[16];
    // A value beyond the pattern table (a damaged song) shows as its number.
    if (value < PelornModule::kPatterns && !song->patterns[value].label.empty()) {
        // The label's first characters that fill three cells whole (labels are UTF-8).
        const std::string& label = song->patterns[value].label;
        // The cut falls between whole characters and blanks fill up the rest, so "AB" becomes "AB
        // " and the column stays three cells wide.
        std::string shown = label.substr(0, size_t(utf8AtCell(label, 3)));
        shown.append(size_t(std::max(0, 3 - cellsOf(shown.c_str()))), ' ');
        return shown;
    }
    std::snprintf(number, sizeof number, "%.3d", value);
    // A number of four digits is cut to the cell's width: 1234 shows as "123".
    return std::string(number).substr(0, 3);
}

PelornPatternEditorUI* PelornOrderListUI::page() const
{
    auto* shell = static_cast<PelornEditor*>(editor);
    // Null when there is no editor, or when its pattern editor is of another type; callers test
    // for it.
    return shell ? dynamic_cast<PelornPatternEditorUI*>(shell->patternEditor) : nullptr;
}

// ---- the shared rules ---------------------------------------------------------------------------

void PelornOrderListUI::normaliseOrderCursor()
{
    cursorDigit = std::clamp(cursorDigit, 0, 2);
    currentOrder = std::clamp(currentOrder, 0, entryCount() - 1);
    if (pitchMode()) {
        currentLayer = 0;
        return;
    }
    currentLayer = std::clamp(currentLayer, 0, PelornOrderEntry::kLayers - 1);
    if (!song) return;
    const int n = entry(currentOrder).layers();
    // The layer may stand one past the last used one, on the first free cell. With 2 layers in
    // use, a cursor on layer 5 moves to layer 2 and to the last digit.
    if (currentLayer > n) {
        currentLayer = n;
        cursorDigit = 2;
    }
}

// Scrolls by the least amount that shows the cursor, so a cursor already in view leaves the list
// still. It relies on currentOrder being in range, hence normaliseOrderCursor runs first.
void PelornOrderListUI::showOrderCursor()
{
    if (currentOrder < orderScroll) orderScroll = currentOrder;
    if (currentOrder > orderScroll + kRows - 1) orderScroll = currentOrder - (kRows - 1);
    orderScroll = std::clamp(orderScroll, 0, std::max(0, entryCount() - 1));
}

// The text cursor has eleven places, 0 to 10, to match kNameCells. The channel is clamped before
// the scroll position is derived from it.
void PelornOrderListUI::normaliseChannelCursor()
{
    textCursor = std::clamp(textCursor, 0, 10);
    currentChannel = std::clamp(currentChannel, 0, PelornModule::kChannels - 1);
    if (currentChannel < channelScroll) channelScroll = currentChannel;
    if (currentChannel >= channelScroll + kRows) channelScroll = currentChannel - (kRows - 1);
    channelScroll = std::clamp(channelScroll, 0, PelornModule::kChannels - 1);
}

// The length is recomputed before the page selects its current pattern again, so the page meets
// the new length. Without a page the song is still updated.
void PelornOrderListUI::updateOrderLength()
{
    if (!song) return;
    song->order.updateLength();
    if (PelornPatternEditorUI* p = page()) p->setCurrentPattern(p->getCurrentPattern(), true);
}

// Marks the channel's header and those of the channels that have it as master, since a change to
// the leading channel can show in them as well.
void PelornOrderListUI::refreshChannel(int channel, bool withPage)
{
    PelornPatternEditorUI* p = page();
    if (!p || channel < 0 || channel >= PelornModule::kChannels) return;
    PelornPatternUI& g = p->grids.active();
    g.headers[channel].dirty = true;
    if (song)
        for (int c = 0; c < PelornModule::kChannels; ++c)
            if (c != channel && song->channels[c].master == channel) g.headers[c].dirty = true;
    // Row -1 of one channel reaches the channels it leads as well.
    if (g.pattern) g.setDirty(true, channel, -1, PelornPatternUI::kAppearance);
    if (withPage) p->setDirty(true, channel);
}

void PelornOrderListUI::refreshAllChannels()
{
    PelornPatternEditorUI* p = page();
    if (!p) return;
    PelornPatternUI& g = p->grids.active();
    for (auto& h : g.headers)
        h.dirty = true;
    // Cells can be marked only while the grid has a pattern; the headers above do not depend on
    // one.
    if (g.pattern) g.markAll(PelornPatternUI::kAllBits);
    p->setDirty(true, -1);
}

// ---- drawing ------------------------------------------------------------------------------------

void PelornOrderListUI::redrawPanel(IDrawContext* dc)
{
    if (pageImage.get()) pageImage->draw(dc, Point{0, 0});
    dc->setFillColour(COLOUR_BLACK);
    // Without a song just the empty page picture is left, and the code below may use the song
    // freely.
    if (!song) return;

    const bool pitches = pitchMode();
    // The engine's fields are read atomically because playback can change them during a repaint.
    // The fallback of -1 matches no row.
    const int count = entryCount();
    const int length = song->order.length;
    const int playing = engine && engine->playMode.load(std::memory_order_relaxed) != kPatternPlay
                            ? std::atomic_ref<int32_t>(engine->orderPosition).load(std::memory_order_relaxed)
                            : -1;
    char number[16];
    for (int k = 0; k < kRows; ++k) {
        const int e = orderScroll + k;
        if (e < 0 || e >= count) continue;
        const int y = kFirstRowY + kRowHeight * k;
        std::snprintf(number, sizeof number, "%.3d", e);
        glyphs(dc, number, 7, y, !pitches && e == playing ? kFontSmall : kFontSmallGrey);
        const PelornOrderEntry& en = entry(e);
        // The entry at the song's length shows the end mark whatever it holds. Pitch mode has no
        // end, so its cells show their own values.
        const std::string cell = !pitches && e == length ? std::string("===") : cellText(en.layer[0]);
        // An order is lit when it lies before the end and has at least one layer; pitch rows are
        // lit throughout.
        const bool lit = pitches || (e < length && en.layers() > 0);
        drawCellText(dc, cell.c_str(), 26, y, fontAt(lit ? kFontSmall : kFontSmallGrey),
                     lit ? COLOUR_WHITE : COLOUR_GREY, cellsOf(cell.c_str()), COLOUR_BLACK);
        if (focus == 0 && currentLayer == 0 && e == currentOrder) {
            // The character whose cells hold the cursor's digit.
            const int at = utf8AtCell(cell, cursorDigit);
            char32_t c = ' ';
            if (at < int(cell.size())) characterAt(cell.data(), cell.size(), size_t(at), c);
            // Cells are 6 pixels wide from x 26: the last digit of "012" has two cells in front of
            // it and lands at x 38.
            const int x = 26 + 6 * cellsOf(cell.c_str(), size_t(at));
            dc->setFillColour(COLOUR_BLACK);
            dc->fillRect(Rect{x - 1, y - 1, x + 6 * cellsOf(c), y + 8});
            drawCellText(dc, utf8Of(c).c_str(), x, y, fontAt(kFontSmallXor), COLOUR_BLACK, cellsOf(c),
                         COLOUR_BLACK);
        }
    }
    // The total follows the mode, as the pitch table and the order list differ in length.
    orderScrollbar.total = count;
    orderScrollbar.draw(dc, Value::integer(orderScroll), false);

    PelornPatternEditorUI* p = page();
    if (p) {
        // Grids without their channel headers rebuild every channel once they have them.
        PelornPatternUI& g = p->grids.active();
        if (!g.headers[0].surface) {
            for (auto& h : g.headers)
                h.dirty = true;
            if (g.pattern) g.markAll(PelornPatternUI::kAppearance);
        }
    }
    for (int k = 0; k < kRows; ++k) {
        const int c = channelScroll + k;
        if (c >= PelornModule::kChannels) break;
        const Channel& ch = song->channels[c];
        const int y = kFirstRowY + kRowHeight * k;
        const ColourRGB ground = c == markedChannel ? Theme::palette[3] : COLOUR_BLACK;
        std::snprintf(number, sizeof number, "%.2d", c + 1);
        glyphs(dc, number, 128, y, focus > 0 && c == currentChannel ? kFontSmall : kFontSmallGrey, ground);
        // A name from outside is UTF-8: its characters in the eleven cells of the column.
        const std::string name(ch.name, strnlen(ch.name, kNameCells));
        drawCellText(dc, name.c_str(), 142, y, fontAt(kFontSmall), COLOUR_WHITE, kNameCells, ground);

        // A pure white channel takes the theme's colour instead; other colours are used as stored.
        const ColourRGB colour =
            ColourRGB(ch.colour) == COLOUR_WHITE ? Theme::palette[7] : ColourRGB(ch.colour);
        dc->fillRect(Rect{226, y - 1, 239, y + 7}, Gradient{colour, darker(colour), COLOUR_TRANSPARENT, 0});
        if (focus == 2 && c == currentChannel) {
            dc->setLineColour(COLOUR_WHITE);
            dc->drawRect(Rect{227, y, 239, y + 6});
            // The palette's rectangle follows the channel's row, so it moves along when the list
            // scrolls; its cached drawing is dropped when the rectangle changes.
            if (palette.setSize(Rect{225, y - 3, 241, y + 9})) palette.flush();
        }
        volumeSliders[k]->draw(dc, Value::integer(ch.volume), focus == 3 && c == currentChannel);
        panningSliders[k]->draw(dc, Value::integer(ch.panning), focus == 4 && c == currentChannel);
    }
    channelScrollbar.draw(dc, Value::integer(channelScroll), false);

    if (focus == 1) {
        const int row = currentChannel - channelScroll;
        // The scrollbar can move the current channel out of view, and then no cursor is drawn.
        if (row >= 0 && row < kRows) {
            const char* name = song->channels[currentChannel].name;
            const size_t bytes = strnlen(name, kNameCells);
            // The cursor stops at the end of a short name: with "Bass" and a text cursor of 7 it
            // stands at byte 4, x 166, as a blank cell.
            const int at = utf8Start(std::string(name, bytes), std::min(textCursor, int(bytes)));
            const int x = 142 + 6 * cellsOf(name, size_t(at)), y = kFirstRowY + kRowHeight * row;
            char32_t c = ' ';
            if (size_t(at) < bytes) characterAt(name, bytes, size_t(at), c);
            if (c == 0) c = ' ';
            dc->setFillColour(COLOUR_BLACK);
            dc->fillRect(Rect{x - 1, y - 1, x + 6 * cellsOf(c), y + 8});
            drawCellText(dc, utf8Of(c).c_str(), x, y, fontAt(kFontSmallXor), COLOUR_BLACK, cellsOf(c),
                         COLOUR_BLACK);
        }
    }
}

void PelornOrderListUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    const bool made = panelSurface(offscreen, rectangle.width(), rectangle.height());
    // A newly made surface is empty, so it needs a full repaint even when nothing was marked
    // dirty.
    if (isDirty() || made) {
        setDirty(false);
        // Scrolling by the bars leaves the cursors where they are: only the ranges are kept.
        normaliseOrderCursor();
        orderScroll = std::clamp(orderScroll, 0, entryCount() - 1);
        channelScroll = std::clamp(channelScroll, 0, PelornModule::kChannels - 1);
        textCursor = std::clamp(textCursor, 0, 10);
        currentChannel = std::clamp(currentChannel, 0, PelornModule::kChannels - 1);
        redrawPanel(offscreen.get());
    }
    // The palette goes over the finished panel on the same surface. Its mouse handling marks the
    // panel dirty, so the repaint after it closes wipes it away.
    if (focus == 2 && palette.isModal()) {
        const Rect& r = palette.getSize();
        palette.drawPalette(offscreen.get(), Point{r.left, r.bottom - 2});
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// ---- mouse --------------------------------------------------------------------------------------

void PelornOrderListUI::pickColour()
{
    if (!song) return;
    song->channels[currentChannel].colour = palette.getColour().value;
    // The page is left out here because all of it is marked just below.
    refreshChannel(currentChannel, false);
    if (PelornPatternEditorUI* p = page()) p->setDirty(true, -1);
}

PelornSlider* PelornOrderListUI::sliderOf(PelornSlider* const* sliders) const
{
    // Sliders are indexed by visible row, so a channel scrolled out of view has none and the
    // result is null.
    const int row = currentChannel - channelScroll;
    return row >= 0 && row < kRows ? sliders[row] : nullptr;
}

// The order of the tests matters: the scrollbars come first, then an open palette, which takes
// every other event, and only then the lists, which need the left button and a song.
Value PelornOrderListUI::mouse(Point p, int buttons)
{
    const Value handled = Value::integer(0);
    Value v = orderScrollbar.mouse(p, buttons);
    if (v.kind == Value::Integer) {
        orderScroll = std::clamp(v.toInt(), 0, std::max(0, entryCount() - 1));
        setDirty(true);
        return handled;
    }
    v = channelScrollbar.mouse(p, buttons);
    if (v.kind == Value::Integer) {
        channelScroll = std::clamp(v.toInt(), 0, PelornModule::kChannels - 1);
        setDirty(true);
        return handled;
    }
    if (palette.isModal()) {
        palette.mouse(p, buttons);
        // The colour is stored once, on the event that closes the palette.
        if (!palette.isModal()) pickColour();
        setDirty(true);
        return handled;
    }
    if (!(buttons & 1) || !song) return handled;

    if (p.x >= 5 && p.x <= 105 && p.y >= kFirstRowY && p.y <= 414) {
        setFocus(0);
        const bool pitches = pitchMode();
        if (p.x >= 7) {
            if (p.x >= 26 && (!pitches || p.x >= 86)) {
                // A layer's cell is 20 pixels wide and a digit 6. A click at x 53 gives u 27, so
                // layer 1 and digit 1; the gap after the third digit counts as that digit.
                const int u = p.x - 26;
                currentLayer = pitches ? 0 : u / 20;
                cursorDigit = std::min((u % 20) / 6, 2);
            }
            if (p.x >= 26 || !pitches) {
                currentOrder = std::min((p.y - kFirstRowY) / kRowHeight + orderScroll, 256);
            } else {
                // The left column is a keyboard of white keys, seven to 96 pixels.
                const int n = int((p.y - kFirstRowY + 8 * orderScroll) * 7 / 96.0 + 0.0001);
                currentOrder = std::min(12 * (n / 7) + white_to_pitch[n % 7], 256);
            }
            currentOrder = std::max(currentOrder, 0);
        }
        // The row comes from the click's position and may lie past the list, and the layer may not
        // exist in that entry; both are corrected before scrolling to the cursor.
        normaliseOrderCursor();
        showOrderCursor();
        setDirty(true);
        return handled;
    }
    if (p.x >= 86 && p.x <= 674 && p.y >= kFirstRowY && p.y <= 414) {
        currentChannel =
            std::clamp((p.y - kFirstRowY) / kRowHeight + channelScroll, 0, PelornModule::kChannels - 1);
        const int r = currentChannel - channelScroll;
        Channel& ch = song->channels[currentChannel];
        if (p.x >= 104 && p.x <= 216) {
            setFocus(1);
            // The cell's whole character: names are UTF-8.
            textCursor =
                std::min(utf8AtCell(std::string(ch.name, strnlen(ch.name, kNameCells)), (p.x - 104) / 8), 10);
        } else if (p.x >= 220 && p.x <= 240) {
            setFocus(2);
            if (palette.setSize(Rect{220, 47 + 8 * r, 240, 55 + 8 * r})) palette.flush();
            // Opens the palette on the channel's present colour; later events reach it through the
            // isModal branch above.
            palette.show(ColourRGB(ch.colour), PelornPalette::Waiting);
        } else if (r >= 0 && r < kRows && volumeSliders[r]->mouseTest(p, buttons)) {
            setFocus(3);
            const Value result = volumeSliders[r]->mouse(p, buttons);
            if (result.kind < 4) ch.volume = std::clamp(result.toInt(), 0, 64);
        } else if (r >= 0 && r < kRows && panningSliders[r]->mouseTest(p, buttons)) {
            setFocus(4);
            const Value result = panningSliders[r]->mouse(p, buttons);
            if (result.kind < 4) ch.panning = std::clamp(result.toInt(), 0, 64);
        }
    }
    setDirty(true);
    return handled;
}

} // namespace Qx
