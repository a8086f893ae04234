/*
 * Shows rows of text with an icon and a detail, lets keys, mouse and a text search move the
 * selection, and paints through an offscreen surface. Input handlers change state such as
 * selection and top without painting. The next draw compares selection and focus with what the
 * last draw recorded and repaints the affected rows, or every visible row when dirty is set. A
 * change of top or of the hit flags therefore has to set dirty, because rows that are skipped stay
 * as they were painted. PelornListBox2 paints in its own way but uses the same row tests and the
 * same final copy.
 */
#include "ui/ListBox.h"

#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "ui/BitmapFonts.h"
#include "ui/Keys.h"
#include "ui/VSTBitmap.h"
#include "ui/WidgetServices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

namespace Qx {

namespace {

// "%02d: " and the name, trailing blanks dropped.
std::string numbered(long long index, const char* name, size_t length)
{
    char head[32];
    std::snprintf(head, sizeof head, "%02lld: ", index + 1);
    // strnlen stops at the array's size, so a name that fills its array without a terminator is
    // read no further. Index 4 with "Kick  " gives "05: Kick".
    std::string text = head + std::string(name, strnlen(name, length));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

IBitmapPtr bundleImage(const char* name)
{
    auto* bitmap = new VSTBitmap;
    bitmap->load(name);
    return IBitmapPtr(bitmap);
}

// The detail as drawn: a "@" row hides its five-character sort prefix.
const char* shownDetail(const std::string& second)
{
    if (second.empty() || second[0] != '@') return second.c_str();
    return second.size() > 5 ? second.c_str() + 5 : "";
}

// The numbers are read behind the five-character prefix: "@0012MIDI Bank 2 / Program 10" gives 2
// and 10. On false, bank and program may be unset and must not be used.
bool presetNumbers(const std::string& second, int& bank, int& program)
{
    return second.size() > 5 &&
           std::sscanf(second.c_str() + 5, "MIDI Bank %d / Program %d", &bank, &program) == 2;
}

} // namespace

// The frame count is right-aligned in ten columns so that the details line up from row to row, and
// the bits take at least two digits. A rate of 44100 is written as 44.1.
std::string sampleDetail(uint32_t frames, uint32_t bits, uint32_t rate)
{
    char detail[96];
    std::snprintf(detail, sizeof detail, "%10u %.7s %.2u%s/%.1f%s", frames, "Sample", bits, kGlyphBits,
                  rate / 1000.0, kGlyphKiloHertz);
    return detail;
}

PelornListItem::PelornListItem(const char* t, unsigned char ty, ColourRGB c, const char* s)
    : text(t ? t : ""), type(ty), colour(c), second(s ? s : "")
{
}

// The detail shows speed when the stored rate is 0. Type 3 also selects the icon, which draw takes
// from x = 3 * 8 = 24 in the list image.
PelornListItem::PelornListItem(const PelornSample& sample)
    : text(numbered(sample.index, sample.name, sizeof sample.name)), type(3), colour(COLOUR_WHITE),
      second(sampleDetail(sample.data.savedFrames(), sample.data.bits,
                          sample.data.rate ? sample.data.rate : sample.data.speed))
{
}

PelornListItem::PelornListItem(const PelornInstrument& instrument)
    : text(numbered(instrument.index, instrument.name, sizeof instrument.name)), type(6), colour(COLOUR_WHITE)
{
    char detail[96];
    if (instrument.midiOut) {
        // An unset field shows dashes cut to the field's width, so the columns keep their places.
        // Channel 1, program 4, LSB 0 and no MSB give "C01,#005,B000/---"; the program is shown
        // counting from 1.
        auto field = [](char* out, size_t size, const char* lead, int v, bool set, int digits) {
            if (set)
                std::snprintf(out, size, "%s%.*d", lead, digits, v);
            else
                std::snprintf(out, size, "%s%.*s", lead, digits, "---");
        };
        char channel[16], program[16], lsb[16], msb[16];
        field(channel, sizeof channel, "C", instrument.midiChannel, instrument.midiChannel >= 1, 2);
        field(program, sizeof program, ",#", instrument.midiProgram + 1, instrument.midiProgram != -1, 3);
        field(lsb, sizeof lsb, ",B", instrument.midiBankLSB, instrument.midiBankLSB != -1, 3);
        field(msb, sizeof msb, "/", instrument.midiBankMSB, instrument.midiBankMSB != -1, 3);
        std::snprintf(detail, sizeof detail, "    (MIDI) Ins. %s%s%s%s", channel, program, lsb, msb);
    } else {
        std::map<int, int> used;
        instrument.getSampleMap(used);
        const int n = int(used.size());
        std::snprintf(detail, sizeof detail, "   (Audio) Ins. [%d %s]", n, n == 1 ? "sample" : "samples");
    }
    second = detail;
}

// Two MIDI presets compare by bank, then program, as numbers, because as text "Program 10" would
// sort before "Program 9". Other pairs compare the whole detail text, hidden prefix included; the
// name plays no part.
bool PelornListItem::operator<(const PelornListItem& other) const
{
    int bankA, programA, bankB, programB;
    if (presetNumbers(second, bankA, programA) && presetNumbers(other.second, bankB, programB))
        return bankA < bankB || (bankA == bankB && programA < programB);
    return second < other.second;
}

// rectangle has to be set first, because buildBackground sizes the offscreen surface from it. The
// scroll bar's values are provisional: the first addEntry replaces them through updateScrollbar.
PelornListBox::PelornListBox(const Rect& r) : Control(PELORN_CLASS_LISTBOX)
{
    rectangle = r;
    scrollbar.drawnInto(this);
    listBitmap = bundleImage("image_list.png");
    searchBitmap = bundleImage("find_box.png");
    const int width = r.width(), height = r.height();
    scrollbar.page = height / 8;
    scrollbar.total = 1;
    scrollbar.View::setSize(Rect{width - 11, 0, width - 1, height});
    setColour(COLOUR_LIGHTERBLUE);
    buildBackground();
}

PelornListBox::~PelornListBox()
{
    search.text.clear();
    items.clear();
}

// A moved selection counts as dirty by itself, so code may assign selection without calling
// setDirty; drawnSelection catches up at the end of draw.
bool PelornListBox::isDirty() const
{
    return dirty || selection != drawnSelection;
}

// Counts whole rows only, though draw also paints a row cut off by the bottom edge. The result is
// at least 1, so keepSelectionVisible can still put the selected row at top in a very low list.
int PelornListBox::visibleRows() const
{
    return std::max(1, rectangle.height() / std::max(1, getRowHeight()));
}

bool PelornListBox::setSize(Rect r)
{
    const bool resized = Control::setSize(r);
    if (resized) updateScrollbar();
    return resized;
}

// Fits the bar to the right edge and to the item count, so it has to run after either changes. A
// list 80 high with rows of 8 and 25 items gets page 10 and total 25, which makes 15 the last
// scroll position. An empty list gets 1 and 1, which PelornListBox2 takes as nothing to scroll.
void PelornListBox::updateScrollbar()
{
    int height = rectangle.height();
    if (height < 2) height = 2 * scrollbar.getMetrics().margin + pattern_font_size.height;
    const int width = rectangle.width();
    const Rect bar{width - metrics->width, 0, width, height};
    const Rect old = scrollbar.getSize();
    if (bar.width() != old.width() || bar.height() != old.height()) scrollbar.flush();
    scrollbar.View::setSize(bar);
    if (items.empty()) {
        scrollbar.page = scrollbar.total = 1;
    } else {
        scrollbar.page = rectangle.height() / std::max(1, getRowHeight());
        scrollbar.total = int(items.size());
    }
}

void PelornListBox::addEntry(const char* text, unsigned char type, ColourRGB colour, const char* second)
{
    addEntry(PelornListItem(text, type, colour, second));
}

void PelornListBox::addEntry(const PelornListItem& item)
{
    items.push_back(item);
    updateScrollbar();
}

// Brings selection back into range, so callers may step past either end first, then moves top no
// further than needed. With 10 visible rows and top 0, selection 12 gives top 3, showing rows 3 to
// 12. The empty list is handled apart because std::clamp needs an upper bound that is not below
// the lower one.
void PelornListBox::keepSelectionVisible()
{
    selection = items.empty() ? 0 : std::clamp(selection, 0, int(items.size()) - 1);
    const int visible = visibleRows();
    const int before = top;
    if (selection < top)
        top = selection;
    else if (selection > top + visible - 1)
        top = selection - visible + 1;
    // Moving top shifts every row, which a partial repaint can't show; a change of selection alone
    // needs no flag.
    if (top != before) setDirty(true);
}

Value PelornListBox::keyboard(PelornKeyCode& key)
{
    const int n = int(items.size());
    if (search.isVisible()) {
        // A true result ends the search: the box closes and the selected row is returned, or -1
        // when the last search had no hits. Until then each key returns -1, so the caller sees no
        // choice yet.
        if (search.keyboard(key)) {
            search.close();
            buildBackground();
            return Value::integer(hits > 0 ? selection : -1);
        }
        // The hit flags must be renewed before the moves below, which read them through hit.
        doSearch(std::string(search.text));
        auto hit = [&](int row) {
            return row >= 0 && row < n && (items[size_t(row)].flags & PelornListItem::kHit);
        };
        int found = -1;
        // Down looks below the selection first, then wraps from the top back to the selection
        // itself. With hits at rows 2 and 7 and the selection on 7, it goes to 2. Up does the same
        // in reverse.
        if (key.virt == Keys::Down) {
            for (int r = selection + 1; r < n && found < 0; ++r)
                if (hit(r)) found = r;
            for (int r = 0; r <= selection && found < 0; ++r)
                if (hit(r)) found = r;
        } else if (key.virt == Keys::Up) {
            for (int r = selection - 1; r >= 0 && found < 0; --r)
                if (hit(r)) found = r;
            for (int r = n - 1; r >= selection && found < 0; --r)
                if (hit(r)) found = r;
        } else {
            // Other keys begin at the selection itself, so typing a longer text stays on the
            // current row while it still matches. Without a hit the selection stays put.
            for (int r = selection; r < n && found < 0; ++r)
                if (hit(r)) found = r;
            for (int r = 0; r < selection && found < 0; ++r)
                if (hit(r)) found = r;
        }
        if (found >= 0) selection = found;
        keepSelectionVisible();
        return Value::integer(-1);
    }
    // These steps may leave the valid range, such as n - 1 = -1 in an empty list;
    // keepSelectionVisible corrects that before the value is returned.
    switch (key.virt) {
    case Keys::End:
        selection = n - 1;
        break;
    case Keys::Home:
        selection = 0;
        break;
    case Keys::Up:
        --selection;
        break;
    case Keys::Down:
        ++selection;
        break;
    case Keys::PageUp:
        selection -= 10;
        break;
    case Keys::PageDown:
        selection += 10;
        break;
    // Enter has its own case so that it skips the jump by first letter below.
    case Keys::Enter:
        break;
    default:
        if (key.typed != 0 && key.typed != PelornKeyCode::kNoTyped) {
            const int c = std::tolower(key.typed);
            // The jump starts below the selection and doesn't wrap, so repeating a letter steps
            // through the rows that begin with it and stops at the last one. The cast matters
            // because tolower is undefined for a negative char other than EOF.
            for (int r = selection + 1; r < n; ++r) {
                const std::string& t = items[size_t(r)].text;
                if (!t.empty() && std::tolower(static_cast<unsigned char>(t[0])) == c) {
                    selection = r;
                    break;
                }
            }
        }
        break;
    }
    keepSelectionVisible();
    return Value::integer(selection);
}

// Works in coordinates relative to the list's corner, as the bar's rectangle does. A click on a
// row selects it; one on the bar scrolls and leaves the selection as it was, unless that was out
// of range.
Value PelornListBox::mouse(Point p, int buttons)
{
    const Point local{p.x - rectangle.left, p.y - rectangle.top};
    const Rect& bar = scrollbar.getSize();
    const bool onBar =
        local.x >= bar.left && local.x <= bar.right && local.y >= bar.top && local.y <= bar.bottom;
    if (!onBar) {
        // With top 5 and rows of 8, a click at local y 20 gives 5 + 2 = 7. A click below the last
        // row is pulled back to that row by the clamp at the end.
        selection = top + local.y / std::max(1, getRowHeight());
    } else {
        scrollbar.setModal((buttons & 1) != 0);
        if (!Control::focus && (buttons & 1)) Control::focus = &scrollbar;
        if (buttons != 0 && !scrollbar.dragging && scrollbar.mouseTest(local, buttons)) {
            // The start point and position are kept so that each later move is measured from the
            // press, not from the previous event, and rounding doesn't add up.
            scrollbar.dragging = true;
            scrollbar.dragOrigin = local;
            scrollbar.dragStart = scrollbar.position;
        }
        if (scrollbar.dragging && buttons != 0) {
            const int height = std::max(1, bar.height());
            // The bar's height stands for total - 1 rows: with 101 items and a height of 200, a
            // drag of 50 moves 50 * 100 / 200 = 25 rows. The product is taken in 64 bits so that a
            // long list can't overflow it.
            const int64_t moved = int64_t(local.y - scrollbar.dragOrigin.y) * (scrollbar.total - 1) / height;
            // The inner max keeps the upper bound at 0 when all items fit on one page, as
            // std::clamp requires.
            scrollbar.position = int32_t(std::clamp<int64_t>(scrollbar.dragStart + moved, 0,
                                                             std::max(0, scrollbar.total - scrollbar.page)));
            top = scrollbar.position;
            setDirty(true);
        } else {
            scrollbar.dragging = false;
            top = scrollbar.position;
            setDirty(true);
        }
    }
    selection = items.empty() ? 0 : std::clamp(selection, 0, int(items.size()) - 1);
    return Value::integer(selection);
}

// Scrolls without touching the selection, which may go out of view until the next key brings it
// back. A delta smaller than 1 is cut to 0 and moves nothing.
Value PelornListBox::wheel(Point, float delta)
{
    top -= int(delta);
    const int visible = visibleRows();
    const int n = int(items.size());
    // The lower limit has to come last: 4 items with 10 visible rows first give top -6, which then
    // becomes 0.
    if (top + visible - 1 >= n) top = n - visible;
    if (top < 0) top = 0;
    setDirty(true);
    return Value::None;
}

void PelornListBox::setColour(ColourRGB c)
{
    Control::setColour(c);
    scrollbar.setColour(c);
}

// Keeps the surface while its size matches the list and returns true when it made a new one. The
// new one holds no rows and no font setting, so the font is set again and a full repaint is
// requested.
bool PelornListBox::ensureSurface(IDrawContext* like)
{
    const int width = rectangle.width(), height = rectangle.height();
    IDrawContext* dc = offscreen.get();
    if (dc && dc->width() == width && dc->height() == height) return false;
    offscreen = widgetSurface(like, std::max(1, width), std::max(1, height), COLOUR_BLACK);
    offscreen->setFont("Quorvalen-Regular", 12, 0);
    setDirty(true);
    return true;
}

void PelornListBox::buildBackground()
{
    if (!ensureSurface(nullptr)) offscreen->clear(COLOUR_BLACK);
    setDirty(true);
}

// Marks the rows whose name contains text, ignoring case; the detail isn't searched. Empty text
// clears all marks and leaves hits at 0.
void PelornListBox::doSearch(const std::string& text)
{
    hits = 0;
    std::string wanted = text;
    for (char& c : wanted)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (PelornListItem& item : items) {
        item.flags &= ~PelornListItem::kHit;
        if (wanted.empty()) continue;
        std::string name = item.text;
        for (char& c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (name.find(wanted) != std::string::npos) {
            item.flags |= PelornListItem::kHit;
            ++hits;
        }
    }
    // The background of any row may have changed with its flag, so the whole list is repainted.
    buildBackground();
    char status[64];
    std::snprintf(status, sizeof status, "%d%s found.", hits, hits == 1 ? " result" : " results");
    widgetNotify(status, Listener::Status);
}

// Looks from start, itself included, up to last, where -1 means the end of the list, then wraps to
// the rows before start. With start 5 and last 9, a hit at row 2 is found but one at row 12 is
// not.
int PelornListBox::nextSearchResult(unsigned start, int last) const
{
    const int n = int(items.size());
    if (last != -1 && int(start) > last) return -1;
    const int end = last == -1 ? n - 1 : std::min(last, n - 1);
    for (int r = int(start); r <= end; ++r)
        if (items[size_t(r)].flags & PelornListItem::kHit) return r;
    if (start > 0 && n > 0)
        for (int r = 0; r < std::min(int(start), n); ++r)
            if (items[size_t(r)].flags & PelornListItem::kHit) return r;
    return -1;
}

// The mirror of nextSearchResult: down from start to first, then from the end of the list back to
// the row after start. A start beyond the list begins at its last row.
int PelornListBox::prevSearchResult(unsigned start, int first) const
{
    const int n = int(items.size());
    if (first != -1 && int(start) < first) return -1;
    const int end = first == -1 ? 0 : first;
    for (int r = std::min(int(start), n - 1); r >= end; --r)
        if (items[size_t(r)].flags & PelornListItem::kHit) return r;
    if (int(start) < n - 1)
        for (int r = n - 1; r > int(start); --r)
            if (items[size_t(r)].flags & PelornListItem::kHit) return r;
    return -1;
}

// When the selection goes from 3 to 4, only those two rows are painted: one loses the highlight,
// the other gains it. Otherwise only the selected row can differ, since its colour follows the
// focus.
bool PelornListBox::rowNeedsDrawing(int row, bool full, bool focusChanged) const
{
    if (full) return true;
    if (selection != drawnSelection) return row == selection || row == drawnSelection;
    return (focusChanged || drawnFocused) && row == selection;
}

// During a search the focus has no effect, and a selected row that isn't a hit stays black.
ColourRGB PelornListBox::rowBackground(const PelornListItem& item, int row, bool focused) const
{
    if (search.isVisible()) {
        if (!(item.flags & PelornListItem::kHit)) return COLOUR_BLACK;
        return row == selection ? COLOUR_WHITE : shade;
    }
    if (row != selection) return COLOUR_BLACK;
    return focused ? COLOUR_WHITE : shade;
}

// The search box goes straight onto ctx and never into the offscreen surface, so the rows under it
// are intact once it closes.
void PelornListBox::present(IDrawContext* ctx)
{
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
    if (search.isVisible()) {
        const Rect& r = rectangle;
        if (searchBitmap.get())
            searchBitmap->draw(ctx, Rect{r.left + 116, r.top - 2, r.right, r.top + 14}, Point{}, 255);
        search.draw(ctx, r.left + 157, r.top + 1);
    }
}

void PelornListBox::draw(IDrawContext* ctx, Value, bool focused)
{
    if (!ctx) return;
    ensureSurface(ctx);
    // Read after ensureSurface, which sets dirty when it has made a new surface that needs every
    // row.
    const bool full = dirty;
    // drawnFocused gives one more repaint after the focus is lost, so the selected row changes
    // from white to the shade.
    if (full || selection != drawnSelection || focused || drawnFocused) {
        IDrawContext* dc = offscreen.get();
        const int width = rectangle.width(), height = rectangle.height();
        const int barWidth = scrollbar.getSize().width();
        Rect row{1, 0, barWidth > 0 ? width - barWidth : width + 1, 9};
        if (message[0]) {
            dc->clear(COLOUR_BLACK);
            dc->setFontColour(COLOUR_WHITE);
            dc->setFillColour(COLOUR_BLACK);
            dc->drawString(message, Rect{10, 0, row.right, 16}, true, 0);
        } else {
            BitmapFonts& fonts = widgetFonts();
            const bool focusChanged = focused != drawnFocused;
            for (int r = std::max(0, top); r < int(items.size()) && row.top < height; ++r) {
                if (rowNeedsDrawing(r, full, focusChanged)) {
                    const PelornListItem& item = items[size_t(r)];
                    const ColourRGB fill = rowBackground(item, r, focused);
                    dc->setFillColour(fill);
                    dc->fillRect(row);
                    if (listBitmap.get())
                        listBitmap->draw(dc, Rect{row.left + 1, row.top + 1, row.left + 9, row.top + 9},
                                         Point{item.type * 8, 0}, 255);
                    // White glyphs on the white selection would vanish: that row is written in black.
                    BitmapFont& font = fill == COLOUR_WHITE ? fonts.fontBlack() : fonts.font();
                    const ColourRGB ink = fill == COLOUR_WHITE ? COLOUR_BLACK : COLOUR_WHITE;
                    const int w = font.glyphWidth;
                    // The detail takes the cells left of the scroll bar; in a narrow list the
                    // blanks that align its fields go first, then its end gives way to "…".
                    const int detailCells = (row.right - row.left - kDetailX) / w;
                    std::string detail = shownDetail(item.second);
                    if (cellsOf(detail.c_str()) > detailCells) {
                        // A detail made only of blanks becomes empty here, which lets the name use
                        // the full width below.
                        detail.erase(0, detail.find_first_not_of(' ') == std::string::npos
                                            ? detail.size()
                                            : detail.find_first_not_of(' '));
                        // Each pass takes one blank out of the first double blank, so "12  ab"
                        // becomes "12 ab". Single blanks between words survive, and the loop ends
                        // when the text fits or no pair is left.
                        for (size_t at; cellsOf(detail.c_str()) > detailCells &&
                                        (at = detail.find("  ")) != std::string::npos;)
                            detail.erase(at, 1);
                    }
                    drawCellText(dc, detail.c_str(), row.left + kDetailX, row.top + 1, font, ink,
                                 detailCells);
                    // A name ends with "…" before the detail's column, or at its own width.
                    const int nameCells = !detail.empty()
                                              ? std::min(nameColumns, (kDetailX - 10 - w / 2) / w)
                                              : std::min(nameColumns, (row.right - row.left - 10) / w);
                    drawCellText(dc, item.text.c_str(), row.left + 10, row.top + 1, font, ink, nameCells);
                }
                // The rectangle moves on for skipped rows too, so that a row painted alone lands
                // in its own place.
                row.top += 8;
                row.bottom += 8;
            }
        }
        if (barWidth > 0) {
            const Rect& bar = scrollbar.getSize();
            dc->setFillColour(COLOUR_BLACK);
            dc->fillRect(Rect{bar.left - 1, bar.top - 1, bar.right + 1, bar.bottom + 1});
            scrollbar.draw(dc, Value::integer(top), false);
        }
        // From here on the surface matches the list; these values are what the next draw and
        // isDirty compare against.
        setDirty(false);
        drawnSelection = selection;
        drawnFocused = focused;
    }
    present(ctx);
}

void PelornListBox2::draw(IDrawContext* ctx, Value, bool focused)
{
    if (!ctx) return;
    if (!offscreen.get()) {
        offscreen = widgetSurface(ctx, std::max(1, rectangle.width()), std::max(1, rectangle.height()),
                                  COLOUR_TRANSPARENT);
        offscreen->setFont("Quorvalen-Regular", 12, 0);
        setDirty(true);
    }
    const bool full = dirty;
    if (full || selection != drawnSelection || focused || drawnFocused) {
        IDrawContext* dc = offscreen.get();
        const int width = rectangle.width(), height = rectangle.height(), h = getRowHeight();
        const int unit = metrics->width, gap = *margin;
        Rect row{0, 0, width, h};
        // Only a full repaint may clear, since a partial one relies on the other rows still being
        // there.
        if (full) dc->clear(COLOUR_BLACK);
        // The bar is drawn only when there is something to scroll; otherwise the rows keep the
        // full width.
        if (scrollbar.total > scrollbar.page) {
            scrollbar.draw(dc, Value::integer(top), false);
            row.right -= scrollbar.getSize().width() + gap;
        }
        // Multiplying before dividing matters, as 14 / 16 alone is 0 in integers; a size of 24
        // gives 21.
        dc->setFont("Arial", 14 * metrics->size / 16, 0);
        if (message[0]) {
            dc->setFontColour(COLOUR_WHITE);
            dc->drawString(message, Rect{0, 0, row.right, h}, false, 0);
        } else {
            const bool focusChanged = focused != drawnFocused;
            for (int r = std::max(0, top); r < int(items.size()) && row.top < height; ++r) {
                if (rowNeedsDrawing(r, full, focusChanged)) {
                    const PelornListItem& item = items[size_t(r)];
                    const bool selected = r == selection;
                    // The ink has to agree with rowBackground: black is used just where that
                    // returns white, or the text would vanish.
                    ColourRGB ink;
                    if (search.isVisible())
                        ink = !(item.flags & PelornListItem::kHit) ? COLOUR_GREY
                              : selected                           ? COLOUR_BLACK
                                                                   : COLOUR_WHITE;
                    else
                        ink = selected && focused          ? COLOUR_BLACK
                              : item.colour == COLOUR_GREY ? COLOUR_GREY
                                                           : COLOUR_WHITE;
                    dc->setFillColour(rowBackground(item, r, focused));
                    dc->fillRect(row);
                    if (listBitmap.get())
                        listBitmap->draw(dc, Rect{row.left, row.top, row.left + 8, row.top + 8},
                                         Point{item.type * 8, 0}, 255);
                    dc->setFontColour(ink);
                    if (!item.second.empty()) {
                        const bool hidden = item.second[0] == '@';
                        dc->drawString(
                            shownDetail(item.second),
                            Rect{row.left + 23 * unit + 12, row.top + (hidden ? 1 : 0), 575, row.bottom},
                            false, 0);
                    }
                    // Drawn after the detail, so a long name lies over it. A row of type 0 leaves
                    // no room for an icon: with gap 4 its text starts at 8, others at 16.
                    dc->drawString(
                        item.text.c_str(),
                        Rect{row.left + 2 * gap + (item.type ? 8 : 0), row.top, row.right, row.bottom}, false,
                        0);
                }
                row.top += h;
                row.bottom += h;
            }
        }
        setDirty(false);
        drawnSelection = selection;
        drawnFocused = focused;
    }
    present(ctx);
}

} // namespace Qx
