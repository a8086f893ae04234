/*
 * Reduces an instrument's key map to a sorted list of the samples it plays and draws that list
 * through a cached surface. update() collects the numbers in a set and writes one row for each,
 * and getCurrentSample() reads the number back out of the row's text, so the two must agree on its
 * format. Both draw() methods repaint the surface only when something may have changed and
 * otherwise just copy it. The second map shifts its rows, mouse points and scroll bar by the same
 * margin, and these must stay in step.
 */
#include "panels/PelornSampleMap.h"

#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"
#include "ui/VSTBitmap.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Qx {

namespace {

// The name to list for a sample, and whether it is a placeholder.
std::string shownName(const PelornSample& s, bool& placeholder)
{
    placeholder = false;
    // The length is bounded because a name that fills the whole array may have no terminating
    // zero.
    std::string name(s.name, strnlen(s.name, sizeof s.name));
    const size_t first = name.find_first_not_of(' ');
    // A name whose text starts right after the 25 blanks of a blank name was never given.
    if (first != std::string::npos && first != 25) return name.erase(name.find_last_not_of(' ') + 1);
    // A file name counts as a real name, so update() shows it in white rather than grey.
    if (!s.data.filename.empty()) return s.data.filename;
    placeholder = true;
    return s.isEmpty() ? "(no sample)" : "(unnamed sample)";
}

} // namespace

// Virtual calls made in a constructor reach this class's versions, even when a PelornSampleMap2 is
// being built. That map's own scroll bar placement therefore starts only with a later
// updateScrollbar().
PelornSampleMap::PelornSampleMap(Rect) : PelornListBox(Rect{0, 0, 1, 1})
{
    auto* image = new VSTBitmap;
    image->load("samplemap.png");
    ground = IBitmapPtr(image);
    updateScrollbar();
    buildBackground();
}

void PelornSampleMap::update(const PelornInstrument& instrument, const PelornSample* samples)
{
    items.clear();
    PelornListBox::buildBackground();
    updateScrollbar();
    // The set removes duplicates and yields the numbers in ascending order. It has one bit more
    // than there are samples because numbers start at 1 and bit 0 stays unused.
    std::bitset<kSamples + 1> used;
    // Returns whether the number names a sample; 0 and numbers above 2000 are refused.
    auto use = [&](int s) {
        if (s < 1 || s > kSamples) return false;
        used.set(size_t(s));
        return true;
    };
    const PelornKeyMap& map = instrument.keyMap;
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        // A valid sample of the key's own hides its velocity regions. A key with sample 5 and a
        // region playing 7 adds only 5; the region counts only if the key has no valid sample.
        if (use(map.keySample(k))) continue;
        for (const PelornKeyMap::Region& r : map.regions[k])
            if (!r.isZero()) use(r.sample);
    }
    for (int n = 1; n <= kSamples; n++) {
        if (!used.test(size_t(n))) continue;
        char number[8];
        // Sample 26 becomes "01A" and sample 2000 becomes "7D0", so three digits are enough for
        // the whole range.
        std::snprintf(number, sizeof number, "%.3X", n);
        // Starts as true so that a row is grey when no sample array was given.
        bool placeholder = true;
        const std::string name = samples ? shownName(samples[n - 1], placeholder) : "(no sample)";
        addEntry(number, 8, placeholder ? COLOUR_GREY : COLOUR_WHITE, name.c_str());
    }
    setDirty(true);
}

// The text is parsed as hexadecimal, so "01A" gives 26. The range test also covers a selection
// left beyond the end after update() has shortened the list.
int PelornSampleMap::getCurrentSample() const
{
    if (selection < 0 || selection >= count()) return -1;
    return int(std::strtol(items[size_t(selection)].text.c_str(), nullptr, 16));
}

void PelornSampleMap::buildBackground()
{
    const int w = std::max(1, rectangle.width()), h = std::max(1, rectangle.height());
    // The surface is replaced only when the size changes. A new one needs its font set again, and
    // the size is kept to at least one pixel each way.
    if (!offscreen.get() || offscreen->width() != w || offscreen->height() != h) {
        offscreen = widgetSurface(nullptr, w, h, COLOUR_TRANSPARENT);
        offscreen->setFont("Quorvalen-Regular", 12, 0);
    }
    if (ground.get() && ground->width() > 0)
        ground->draw(offscreen.get(), Rect{0, 0, ground->width(), ground->height()},
                     Rect{0, 0, ground->width(), ground->height()});
}

void PelornSampleMap::draw(IDrawContext* ctx, Value, bool focused)
{
    if (!ctx) return;
    // drawnFocused forces one more repaint after the focus is lost, without which the highlighted
    // row would stay in the cached copy.
    if (!isDirty() && !focused && !drawnFocused && offscreen.get()) {
        offscreen->copyFrom(ctx, rectangle, Point{0, 0});
        return;
    }
    // The background is painted anew, so every row is drawn again over it.
    buildBackground();
    IDrawContext* dc = offscreen.get();
    scrollbar.draw(dc, Value::integer(top), false);
    BitmapFonts& fonts = widgetFonts();
    const int h = rectangle.height();
    // r is the row in the list and k its place on screen: with top at 5, row 5 is drawn at height
    // 14 and row 6 at 22.
    for (int r = std::max(0, top), k = 0; r < count(); r++, k++) {
        const int y = 14 + 8 * k;
        const PelornListItem& item = items[size_t(r)];
        drawBitmapText(dc, item.text.c_str(), 3, y, fonts.fontSmallGrey(), COLOUR_BLACK, 0);
        BitmapFont& font = r == selection && focused ? fonts.fontSmallXor() : fonts.fontSmall();
        // The sample's name, UTF-8 from outside, in the cells up to the list's edge.
        const Rect bar = scrollbar.getSize();
        const int right = bar.width() > 0 ? bar.left : rectangle.width();
        // The name gets the whole cells between column 24 and the scroll bar, or the list's edge
        // if the bar has no width. A right edge of 204 with glyphs 6 wide gives 30 cells.
        const int cells = std::max(1, (right - 24) / font.glyphWidth);
        drawCellText(dc, item.second.c_str(), 24, y, font,
                     &font == &fonts.fontSmall() ? COLOUR_WHITE : COLOUR_BLACK, cells, COLOUR_BLACK);
        // Tested after drawing, so the row cut by the lower edge is still shown.
        if (y + 7 > h) break;
    }
    setDirty(false);
    drawnSelection = selection;
    drawnFocused = focused;
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

Value PelornSampleMap2::mouse(Point p, int buttons)
{
    return PelornListBox::mouse(Point{p.x, p.y - *margin}, buttons);
}

// Places the bar at the right edge, inset by the margin. A width of 200, a metrics width of 16 and
// a margin of 2 give columns 184 to 198. The rectangle is applied after the list box's own update,
// so this placement is the one that remains.
void PelornSampleMap2::updateScrollbar()
{
    const int w = rectangle.width(), h = rectangle.height(), m0 = metrics->width, m2 = *margin;
    Rect bar{w - m0, m2, w - m2, h - m2};
    if (bar.height() < 2) bar.bottom = bar.top + pattern_font_size.height + 2 * m2;
    // Page and total as the list box counts them, by this map's row height.
    PelornListBox::updateScrollbar();
    const Rect old = scrollbar.getSize();
    // Only a changed size flushes the scroll bar; moving it does not.
    if (bar.width() != old.width() || bar.height() != old.height()) scrollbar.flush();
    scrollbar.View::setSize(bar);
}

void PelornSampleMap2::draw(IDrawContext* ctx, Value, bool focused)
{
    if (!ctx) return;
    const int w = std::max(1, rectangle.width()), h = std::max(1, rectangle.height());
    if (!offscreen.get() || offscreen->width() != w || offscreen->height() != h) {
        offscreen = widgetSurface(ctx, w, h, COLOUR_TRANSPARENT);
        // A new surface holds no rows yet, so the shortcut that copies it has to be ruled out.
        setDirty(true);
    }
    if (!isDirty() && !focused && !drawnFocused) {
        offscreen->copyFrom(ctx, rectangle, Point{0, 0});
        return;
    }
    IDrawContext* dc = offscreen.get();
    dc->clear(COLOUR_BLACK);
    const int m2 = *margin, fh = pattern_font_size.height, fw = pattern_font_size.width;
    Rect row{m2, m2, scrollbar.getSize().left - m2, m2 + fh};
    dc->setFont("Quorvalen-Regular", fh, 0);
    for (int r = std::max(0, top); r < count() && row.top <= h; r++) {
        const PelornListItem& item = items[size_t(r)];
        const bool lit = r == selection && focused;
        dc->setFillColour(lit ? COLOUR_WHITE : COLOUR_BLACK);
        dc->fillRect(row);
        dc->setFontColour(COLOUR_GREY);
        dc->drawString(item.text.c_str(), row, false, 0);
        // The row is filled at full width first, then its left edge moves past the three digits
        // for the name and back again for the next row.
        row.left += 3 * fw + m2;
        dc->setFontColour(lit ? COLOUR_BLACK : item.colour);
        dc->drawString(item.second.c_str(), row, false, 1);
        row.left -= 3 * fw + m2;
        row.top += fh;
        row.bottom += fh;
    }
    scrollbar.draw(dc, Value::integer(top), false);
    setDirty(false);
    drawnSelection = selection;
    drawnFocused = focused;
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

} // namespace Qx
