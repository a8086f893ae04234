// The two strip layouts: where the controls sit over the vertical and the horizontal grid, and
// the painting of a strip into its cached surface, which is made again only when what it shows
// changed.
#include "pattern/ChannelUI.h"

#include "base/Theme.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornInstruments.h"
#include "model/PelornModule.h"
#include "pattern/ChannelsUI.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "pattern/PelornPatternUI.h"
#include "ui/VSTDrawContext.h"
#include "ui/IFrame.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qx {

namespace {

using GridY::scale;

// Compares bits and not values: a NaN equals itself, while 0.0 and -0.0 differ, which costs no
// more than one repaint.
bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every stored field equal (floats bit for bit, so that a NaN does not repaint forever).
bool sameRecord(const Channel& a, const Channel& b)
{
    if (a.index != b.index || a.panning != b.panning || a.volume != b.volume || a.cutoff != b.cutoff ||
        a.resonance != b.resonance || a.state != b.state || a.solo != b.solo ||
        std::memcmp(a.name, b.name, sizeof a.name) != 0 || a.colour != b.colour ||
        a.instrument != b.instrument || a.polyphony != b.polyphony || a.master != b.master ||
        a.setting1 != b.setting1 || a.setting2 != b.setting2 || a.depth != b.depth || a.theta != b.theta ||
        a.outputType != b.outputType || a.slave != b.slave || a.reverb != b.reverb || a.flags != b.flags)
        return false;
    // A field missing from these comparisons would change without the strip being painted again,
    // so a new field that is shown has to be added here, and in shownRecord if it belongs to the
    // effects.
    const float Channel::*floats[] = {&Channel::eqlow,     &Channel::eqmid,   &Channel::eqhigh,
                                      &Channel::attack,    &Channel::release, &Channel::knee,
                                      &Channel::threshold, &Channel::ratio,   &Channel::gain};
    for (auto f : floats)
        if (!sameFloat(a.*f, b.*f)) return false;
    for (int i = 0; i < 8; ++i)
        if (!sameFloat(a.voice[i], b.voice[i])) return false;
    return true;
}

// What a strip shows: the own record up to the effect source, the effect record from it on.
void shownRecord(const ChannelUI::Records& r, Channel& out)
{
    // Starting from a whole copy, whatever is not overwritten below, such as the name, colour,
    // volume and panning, stays the own record's.
    out = *r.own;
    if (r.fx == r.own) return;
    const Channel& fx = *r.fx;
    out.slave = fx.slave;
    out.eqlow = fx.eqlow;
    out.eqmid = fx.eqmid;
    out.eqhigh = fx.eqhigh;
    out.attack = fx.attack;
    out.release = fx.release;
    out.knee = fx.knee;
    out.threshold = fx.threshold;
    out.ratio = fx.ratio;
    out.gain = fx.gain;
    out.reverb = fx.reverb;
    std::memcpy(out.voice, fx.voice, sizeof out.voice);
    out.flags = fx.flags;
}

void fill(IDrawContext& dc, ColourRGB c, const Rect& r)
{
    dc.setFillColour(c);
    dc.fillRect(r);
}

// A label whose top is given: the baseline lies 0.875 of the font size below it.
void label(IDrawContext& dc, const char* text, int x, int top)
{
    dc.drawString(text, x, top, int(std::strlen(text)));
}

// Measures in the font currently set in the context, so set the font before asking.
int textWidth(IDrawContext& dc, const char* text)
{
    Rect r{0, 0, 0, 0};
    dc.measureString(text, r, 0);
    return r.right - r.left;
}

} // namespace

// Tries the main frame's root view first, then the page's size moved to the origin. The last
// resort is 1 by 1 and not empty, so that width and height stay positive.
Rect ChannelUI::frameRect() const
{
    if (editor && editor->mainFrame && editor->mainFrame->root()) return editor->mainFrame->root()->getSize();
    if (editor && editor->page) {
        const Rect& r = editor->page->getSize();
        return Rect{0, 0, r.width(), r.height()};
    }
    return Rect{0, 0, 1, 1};
}

// The part of the grid that shows cells, without the headers before it. A grid rectangle that has
// no width yet is replaced by the whole frame.
Rect ChannelUI::patternArea() const
{
    if (!grid()) return Rect{0, 0, 0, 0};
    Point off;
    grid()->getPatternOffset(off, 3, false);
    const Rect r = grid()->rect.width() > 0 ? grid()->rect : frameRect();
    return Rect{r.left + off.x, r.top + off.y, r.right, r.bottom};
}

// Sets a control's rectangle and flushes it only if its size changed, since a mere move leaves its
// image valid. Sliders go through their own setSize and are never flushed here, whatever the flag
// says.
void ChannelUI::place(Control& c, const Rect& r, bool flushWhenResized)
{
    const Rect old = c.getSize();
    if (old == r) return;
    if (auto* s = dynamic_cast<Slider*>(&c)) {
        s->setSize(r);
        return;
    }
    c.setSize(r);
    if (flushWhenResized && (old.width() != r.width() || old.height() != r.height())) c.flush();
}

// Fetches what both layouts begin with: the pattern's offset and the group's channels, from first
// up to but not including end. On false the outputs are not set, so the caller must leave at once.
bool ChannelUI::layoutStart(Point& offset, int& first, int& end) const
{
    if (!grid() || !editor || !engine) return false;
    grid()->getPatternOffset(offset, 3, false);
    groupRange(first, end);
    return true;
}

FontInfo ChannelUI::buttonFont(int size)
{
    FontInfo f;
    std::strcpy(f.name, "ArialMT");
    f.size = size;
    f.style = 1;
    return f;
}

// ---- the vertical strip ----------------------------------------------------------------------

void ChannelUI_Y::updateSize()
{
    Point o;
    int first, end;
    if (!layoutStart(o, first, end)) return;
    const PelornEditInfo& ei = *grid()->editInfo;
    const int q = ei.charQuarter, cw = ei.charWidth, gp = ei.channelGap, rh = ei.rowHeight;
    const int left = o.x + q + ei.getCellX(Position{int16_t(channel), 0, 0, 0, 0}, -1);
    const int top = o.y - q, bottom = frameRect().height();
    int width = 0;
    // The strip is as wide as its whole group. With cells of 8 and a gap of 4, channels of 10 and
    // 6 characters give 84 + 52 = 136; a channel of no characters adds nothing.
    for (int c = first; c < end; ++c) {
        const int chars = ei.columns[c].cellWidth;
        width += grid()->isHorizontal() ? 4 * cw : chars > 0 ? chars * cw + gp : 0;
    }
    const Rect next{left, top, left + width, bottom};
    // The controls are placed relative to the strip's corner, so scrolling only moves the
    // rectangle. A new layout, and with it a flush, is needed only when the size changes.
    const bool resized = next.width() != rectangle.width() || next.height() != rectangle.height();
    rectangle = next;
    if (!resized) return;
    flush();

    // L is the pitch of one line and h half of it: a row height of 16 and a margin of 2 give L =
    // 18, h = 9 and controls 20 high. U is the inset from the sides.
    const int g = metrics->margin, L = rh + g, h = L >> 1, U = gp + cw, W = width;
    const int rowH = rh + 2 * g;
    int y = U - g;
    // Each step is counted from the top of the control before, so the order of the calls is the
    // order down the strip, and changing one step shifts all that follows. A side of -1 stands for
    // the usual inset.
    auto row = [&](Control& c, int step, bool flushing, int x1 = -1, int x2 = -1) {
        y += step;
        place(c, Rect{x1 < 0 ? U + g : x1, y, x2 < 0 ? W - U : x2, y + rowH}, flushing);
    };
    place(nameBox, Rect{U + g, U - g, W - U, U + g + rh}, true);
    row(palette, L + h, true, W - 4 * U, W - U);
    // The palette is always 3 * U wide, so place sees no new size when only the strip's width
    // changed; hence the explicit flush.
    palette.flush();
    // Steps of several half lines leave room for the caption that paint puts above the control.
    // With the numbers above this box lies 45 below the palette's top, which ends after 20, and
    // its caption starts 20 above the box.
    row(polyphony, L + 3 * h, true);
    row(*instrumentButton, L + 4 * h - g, false);
    instrumentButton->setFont(buttonFont(-g));
    row(modeButton, L + 2 * h, true);
    modeButton.flush();
    row(volume, L + h, false);
    row(panning, L, false);
    row(effectSource, L + h, true);
    row(eqHigh, L + 4 * h, false);
    row(eqMid, L, false);
    row(eqLow, L, false);
    row(attack, L + 4 * h, false);
    for (Slider* s : {&release, &knee, &threshold, &ratio, &gain})
        row(*s, L, false);
    row(reverb, L + 4 * h, true);
    row(defaultButton, L + h + (L >> 2), true);
    defaultButton.flush();
    defaultButton.setFont(instrumentButton->getFont());
}

void ChannelUI_Y::draw(IDrawContext* ctx, bool current)
{
    // A visible lane replaces the whole strip. The cached surface and its dirty flag stay as they
    // are until the lane is hidden.
    if (automation.isVisible()) {
        automation.draw(ctx);
        return;
    }
    paint(ctx, current, false);
}

// ---- the horizontal strip --------------------------------------------------------------------

void ChannelUI_X::updateSize()
{
    Point o;
    int first, end;
    if (!layoutStart(o, first, end)) return;
    const PelornEditInfo& ei = *grid()->editInfo;
    const int q = ei.charQuarter, cw = ei.charWidth, gp = ei.channelGap, rh = ei.rowHeight;
    const int top = o.y + q + ei.getCellY(Position{int16_t(channel), 0, 0, 0, 0}, -1);
    int height = 0;
    for (int c = first; c < end; ++c) {
        // In the horizontal grid a channel is as high as its cell lines: with rows of 16, channels
        // of 2 and 3 lines make a strip of 80. A channel of no lines still adds 1, so the height
        // does not fall to zero.
        if (grid()->isHorizontal())
            height += std::max(1, rh * std::max<int>(ei.columns[std::min(c, 63)].cellLines, 0));
        else
            height += std::max(rh, 1);
    }
    // To the page's right edge: the docked help beside it covers nothing of the strip.
    const int right = grid()->page ? grid()->page->pageArea().right : frameRect().width();
    // The right edge is never left of the start, so a narrow page gives a width of zero and not a
    // negative one.
    const Rect next{o.x, top, std::max(o.x, right), top + height};
    const bool resized = next.width() != rectangle.width() || next.height() != rectangle.height();
    rectangle = next;
    if (!resized) return;
    flush();

    // With rh = 16 and q = 2 these are S = 18, h = 9 and d = 7. For cells of 8 and a gap of 4, a
    // strip 900 wide has (900 - 8 - 28 - 18) / 84 = 10 for U, between the least of 6 and the full
    // 12.
    const int S = rh + q, h = S >> 1, d = h - q;
    // The columns end 84 cells and a few gaps in (the default button's right edge): a frame too
    // narrow for them narrows the cell, so that every control stays inside the strip, down to
    // half a cell, where the controls still say what they are; a narrower page cuts the strip at
    // its edge, as the grid cuts its last column.
    const int U = std::max((gp + cw + 1) / 2, std::min(gp + cw, (next.width() - 4 * q - 4 * d - 2 * h) / 84));
    // Two lines of controls: with the same numbers line A runs from 12 to 32 and line B from 37 to
    // 57.
    const int a1 = rh - 2 * q, a2 = 2 * rh, down = rh + h;
    auto lineA = [&](int x1, int x2) { return Rect{x1, a1, x2, a2}; };
    auto lineB = [&](int x1, int x2) { return Rect{x1, a1 + down, x2, a2 + down}; };
    place(nameBox, lineA(2 * q, 12 * U), true);
    place(palette, lineA(12 * U + q, 15 * U + q), true);
    palette.flush();
    place(polyphony, lineB(8 * U - (d >> 1), 15 * U + q), true);
    // The instrument button and the mode button below it share these edges.
    const int ix1 = 15 * U + q + d, ix2 = 27 * U + q + d;
    place(*instrumentButton, lineA(ix1, ix2), false);
    const FontInfo f = buttonFont(-q);
    instrumentButton->setFont(f);
    place(modeButton, lineB(ix1, ix2), true);
    modeButton.flush();
    place(volume, lineA(ix2 + d, ix2 + d + 12 * U), false);
    place(panning, Rect{ix2 + d, a1 + S, ix2 + d + 12 * U, a2 + S}, false);
    // From here on each column starts at the right edge of one placed before it, so the order of
    // these calls matters.
    const int ex1 = volume.getSize().right + d;
    place(effectSource, lineA(ex1, ex1 + 9 * U), true);

    const Channel* song = songRecord();
    // paint derives the same b and draws the black boxes that far above the sliders. The box top
    // is then at rh - 2 * q, level with line A, whichever value b has; change both places
    // together.
    const int b = song && song->instrument == 0 ? q : q >> 1;
    const int columnTop = rh - 2 * q + b, sliderH = rh - (q >> 1);
    // Stacks three sliders one row apart, each lower than a row by half of q, which leaves a thin
    // gap between them. Their borders are off because paint draws one box behind the whole group.
    auto column = [&](Slider* const(&sliders)[3], int x1) {
        for (int i = 0; i < 3; ++i) {
            const int y = columnTop + i * rh;
            place(*sliders[i], Rect{x1, y, x1 + 9 * U, y + sliderH}, false);
            sliders[i]->showBorder(false);
        }
    };
    Slider* const eq[3] = {&eqHigh, &eqMid, &eqLow};
    Slider* const dynamics1[3] = {&attack, &release, &knee};
    Slider* const dynamics2[3] = {&threshold, &ratio, &gain};
    column(eq, effectSource.getSize().right + h);
    column(dynamics1, eqHigh.getSize().right + h);
    column(dynamics2, attack.getSize().right + 3 * q);
    const int rx1 = threshold.getSize().right + d;
    place(reverb, lineA(rx1, rx1 + 9 * U), true);
    place(defaultButton, lineB(rx1, rx1 + 9 * U), true);
    defaultButton.flush();
    defaultButton.setFont(f);
}

void ChannelUI_X::draw(IDrawContext* ctx, bool current)
{
    paint(ctx, current, true);
}

// ---- painting (both layouts) -----------------------------------------------------------------

void ChannelUI::paint(IDrawContext* ctx, bool current, bool horizontal)
{
    // An empty strip is left out before a surface of zero size would be asked for.
    if (!ctx || !engine || !grid() || rectangle.width() <= 0 || rectangle.height() <= 0) return;
    const Records r = records();
    if (!r.song) return;
    Cache shown;
    shownRecord(r, shown);
    // The comparison runs on every paint, so changes to the song are noticed without anyone
    // reporting them. Only the Channel part of the cache is replaced.
    if (!sameRecord(shown, cache)) {
        dirty = true;
        static_cast<Channel&>(cache) = shown;
    }
    // 0 is default, 1 live and 2 guitar, which overrides the mode. The value indexes the table of
    // modes below, so it has to stay within 0..2.
    const int state = r.guitar ? 2 : mode;
    // The mode is shown too: a switch repaints even where the two records agree.
    if (state != paintedState) dirty = true;
    const Channel& song = *r.song;
    const PelornEditInfo& ei = *grid()->editInfo;
    const int q = ei.charQuarter, cw = ei.charWidth, gp = ei.channelGap, rh = ei.rowHeight;
    const int g = metrics->margin, H = metrics->size;
    const int W = rectangle.width(), Ht = rectangle.height();

    // Paints the surface anew if the content changed, if there is none yet or if the strip has
    // another size; otherwise the old one is just copied at the end.
    if (dirty || !offscreen.get() || offscreen->width() != W || offscreen->height() != Ht) {
        // Cleared before the painting, so that a change flagged meanwhile still leads to another
        // repaint.
        dirty = false;
        const ColourRGB colour = channelColour();
        const ColourRGB lit = litColour();
        const ColourRGB dark = Control::darker(lit);
        // The controls need the strip's background for their rounded corners before any of them is
        // drawn.
        controls.setRounding(dark);
        offscreen = new VSTDrawContext(ctx, W, Ht, COLOUR_TRANSPARENT);
        // The surface's origin is the strip's corner, which is why the controls' rectangles can be
        // used in it without an offset.
        IDrawContext& dc = *offscreen;
        fill(dc, dark, Rect{0, 0, W, Ht});
        if (!horizontal) {
            fill(dc, Theme::palette[9], Rect{W - q, 0, W, Ht});
            fill(dc, lit, Rect{0, 0, gp + cw - 2 * q, Ht});
        } else {
            fill(dc, COLOUR_BLACK, Rect{0, Ht - q, W, Ht});
            fill(dc, lit, Rect{0, 0, W, rh - 3 * q});
        }
        dc.setFont("Arial", H, 1);
        dc.setFontColour(COLOUR_WHITE);

        const bool master = leadsGroup();
        // In the vertical layout only the channel leading a group shows the name, colour,
        // polyphony and instrument; the horizontal one always does.
        if (horizontal || master) {
            // One byte longer than the stored name and filled with zeros, so the text is
            // terminated even if the name uses its whole array.
            char name[sizeof song.name + 1] = {};
            std::memcpy(name, song.name, sizeof song.name);
            nameBox.setEnabled(true);
            nameBox.draw(&dc, Value::text(name), current && focus == NameId);
            // Flushed only when a colour really differs, not on every repaint.
            if (!(palette.getColour1() == colour) || !(palette.getColour2() == lit)) {
                palette.setColour(colour, lit);
                palette.flush();
            }
            palette.draw(&dc, Value::packed(colour.value), current && focus == ColourId);
            // The controls draw into the same context and may leave their own font and colour
            // behind, so both are set again before each label.
            dc.setFont("Arial", H, 1);
            dc.setFontColour(COLOUR_WHITE);
            if (!horizontal) label(dc, "Colour", nameBox.getSize().left, palette.getSize().top + (q >> 1));
            const Rect& poly = polyphony.getSize();
            if (!horizontal) {
                label(dc, "Polyphony", poly.left, poly.top - (rh + 2 * g));
            } else {
                // A narrow strip shortens the label rather than run it into the box.
                const int x = gp + cw - q, room = poly.left - g - x;
                // The first text that fits is taken; if even the short one is too wide, the label
                // is left out.
                for (const char* t : {"Polyphony", "Poly"})
                    if (textWidth(dc, t) <= room) {
                        label(dc, t, x, poly.top + q);
                        break;
                    }
            }
            polyphony.draw(&dc, Value::integer(song.polyphony), current && focus == PolyphonyId);
            dc.setFont("Arial", H, 1);
            dc.setFontColour(COLOUR_WHITE);
            if (!horizontal)
                label(dc, "Instrument", instrumentButton->getSize().left,
                      instrumentButton->getSize().top - (rh + 2 * g));
            std::string text;
            // The long form where the button has room for it at the button's own size.
            dc.setFont("ArialMT", H - q, 1);
            const bool roomy =
                textWidth(dc, "(no instrument)") <= instrumentButton->getSize().width() - 2 * q - 2;
            // Instruments are counted from 1 and 0 means none, so 3 reads index 2. A number past
            // the last instrument shows the empty instrument's name and does not index the song.
            if (song.instrument == 0)
                text = horizontal && roomy ? "(no instrument)" : "(none)";
            else
                text = (song.instrument > 0 && song.instrument <= PelornModule::kInstruments
                            ? engine->song.instrument(song.instrument - 1)
                            : PelornInstruments::empty())
                           .trimmedName();
            instrumentButton->setText(text.c_str());
            instrumentButton->draw(&dc, Value::integer(song.instrument), current && focus == InstrumentId);
        }

        // The mode as two segments: "DEFAULT" and "LIVE" (or "GTR").
        struct ModeRow
        {
            const char* text;
            ColourRGB segment;
            ColourRGB label;
        };
        // Indexed by state. The left segment is always the first entry, the right one the second
        // or, for a guitar, the third. The label colour also tints the captions further down.
        const ModeRow modes[3] = {{"DEFAULT", colour, COLOUR_WHITE},
                                  {"LIVE", scale(Theme::palette[13], 0.666), Theme::palette[13]},
                                  {"GTR", COLOUR_GOLDENYELLOW, COLOUR_GOLDENYELLOW}};
        {
            const Rect& b = modeButton.getSize();
            // The first segment takes two thirds less half the gap. For a width of 120 and q = 2
            // that is int(79.92 - 1 + 0.5) = 79, so the segments run from 0 to 79 and from 81 to
            // 120.
            const int split = b.left + int(0.666 * b.width() - 0.5 * q + 0.5);
            const Rect segments[2] = {Rect{b.left, b.top, split, b.bottom},
                                      Rect{split + q, b.top, b.right, b.bottom}};
            const ModeRow* rows[2] = {&modes[0], &modes[state == 2 ? 2 : 1]};
            const int active = state == 0 ? 0 : 1;
            for (int i = 0; i < 2; ++i) {
                const bool on = i == active;
                // The active segment is brightened and the other dimmed.
                dc.setFillColour(scale(rows[i]->segment, on ? 1.1 : 0.6));
                dc.fillRect(segments[i], Rounded{2, 15, dark});
                dc.setFontColour(on ? COLOUR_WHITE : COLOUR_BLACK);
                const Rect& s = segments[i];
                // Set smaller until the word fits its segment (to 7 points at least).
                const IDrawContext::Fitted fitted =
                    dc.setFittedFont("Arial", H - g, 1, rows[i]->text, s.width() - 2, 7);
                // Centred by the size and width that were really fitted: a word 40 wide in a
                // segment of 79 starts 20 from its left edge.
                const int size = fitted.size;
                const int x = int(s.left + 0.5 + (s.width() - fitted.width) / 2.0);
                const int top = (s.top + s.bottom - size) / 2;
                label(dc, rows[i]->text, x, top);
                if (on && current && focus == ModeId) {
                    dc.setLineWidth(1);
                    dc.setLineColour(COLOUR_WHITE);
                    dc.drawRect(s);
                }
            }
        }

        ColourRGB text = modes[state].label;
        dc.setFont("Arial", H, 1);
        dc.setFontColour(text);
        // Volume, panning and effect source come from the own record, the sliders and reverb below
        // from the effect record, and the name, polyphony and instrument above from the song's.
        volume.draw(&dc, Value::integer(r.own->volume), current && focus == VolumeId);
        panning.draw(&dc, Value::integer(r.own->panning), current && focus == PanningId);
        effectSource.draw(&dc, Value::integer(r.own->slave), current && focus == EffectSourceId);

        // A channel whose slave is not 0 gets its nine effect sliders disabled; volume, panning
        // and reverb are not touched here.
        const bool free = song.slave == 0;
        for (Slider* s : {&eqHigh, &eqMid, &eqLow, &attack, &release, &knee, &threshold, &ratio, &gain})
            s->setEnabled(free);
        // Dims only the captions drawn after this point.
        if (r.active && r.active->slave != 0) text = scale(text, 0.43);
        const Channel& fx = *r.fx;
        // Focus ids are counted up along the list, so the order of the sliders must match
        // consecutive ids starting at firstId.
        auto sliders = [&](std::initializer_list<std::pair<Slider*, float>> list, int firstId) {
            int id = firstId;
            for (const auto& [s, v] : list) {
                // A NaN or an infinity is shown as 0, and the clamp keeps the value within what an
                // int can hold, since converting a larger float is undefined. Fractions are cut:
                // 12.7 shows as 12.
                const float value = std::isfinite(v) ? v : 0.0f;
                s->draw(&dc, Value::integer(int(std::clamp(value, -1.0e9f, 1.0e9f))), current && focus == id);
                ++id;
            }
        };
        // Puts a caption one row and two margins above its control, in the space the vertical
        // layout left there. Font and colour are set each time because sliders were drawn in
        // between.
        auto sectionLabel = [&](const char* t, const Control& c) {
            dc.setFont("Arial", H, 1);
            dc.setFontColour(text);
            label(dc, t, c.getSize().left, c.getSize().top - (rh + 2 * g));
        };
        if (!horizontal) {
            sectionLabel("EQ", eqHigh);
            sliders({{&eqHigh, fx.eqhigh}, {&eqMid, fx.eqmid}, {&eqLow, fx.eqlow}}, EqHighId);
            sectionLabel("Dynamics", attack);
            sliders({{&attack, fx.attack},
                     {&release, fx.release},
                     {&knee, fx.knee},
                     {&threshold, fx.threshold},
                     {&ratio, fx.ratio},
                     {&gain, fx.gain}},
                    AttackId);
            sectionLabel("Reverb", reverb);
        } else {
            const int b = song.instrument == 0 ? q : q >> 1;
            // The boxes end a little above the strip's bottom line: for a height of 80 and q = 2
            // at 80 - (2 + 1 + 0) = 77.
            const int boxBottom = Ht - (q + (q >> 1) + (q >> 2));
            const bool captions = song.polyphony > 1 || song.instrument == 0;
            dc.setFont("Arial", (H * 12) / 16, 1);
            dc.setFillColour(COLOUR_BLACK);
            const Rect& hi = eqHigh.getSize();
            // The box has to be filled before its sliders are drawn, or it would cover them.
            dc.fillRect(Rect{hi.left - q, hi.top - b, hi.right + q, boxBottom}, Rounded{q, 15, dark});
            sliders({{&eqHigh, fx.eqhigh}, {&eqMid, fx.eqmid}, {&eqLow, fx.eqlow}}, EqHighId);
            dc.setFont("Arial", (H * 12) / 16, 1);
            if (captions) {
                const Rect& lo = eqLow.getSize();
                dc.setFontColour(COLOUR_GREY);
                label(dc, "EQ", lo.left + (lo.width() - textWidth(dc, "EQ")) / 2, lo.top + g + rh - q);
            }
            const Rect& at = attack.getSize();
            const Rect& ga = gain.getSize();
            dc.setFillColour(COLOUR_BLACK);
            // One box for both columns, from the left edge of attack to the right edge of gain.
            dc.fillRect(Rect{at.left - q, at.top - b, ga.right + q, boxBottom}, Rounded{q, 15, dark});
            sliders({{&attack, fx.attack},
                     {&release, fx.release},
                     {&knee, fx.knee},
                     {&threshold, fx.threshold},
                     {&ratio, fx.ratio},
                     {&gain, fx.gain}},
                    AttackId);
            dc.setFont("Arial", (H * 12) / 16, 1);
            if (captions) {
                dc.setFontColour(COLOUR_GREY);
                // Measured after setFont, since the width is needed in the caption's own smaller
                // size.
                const int w = textWidth(dc, "Dynamics");
                label(dc, "Dynamics", at.left + (ga.right - at.left - w) / 2, ga.top + g + rh - q);
            }
            // Line A leaves no room above the slider: the label sits below it, where the
            // set-as-default button stands in live mode.
            if (state != 1) {
                dc.setFont("Arial", (H * 12) / 16, 1);
                dc.setFontColour(text);
                label(dc, "Reverb", reverb.getSize().left, reverb.getSize().bottom + (q >> 1));
            }
        }
        reverb.draw(&dc, Value::integer(fx.reverb), current && focus == ReverbId);
        // The button exists only in live mode; in the other modes nothing is drawn in its place
        // except, in the horizontal layout, the reverb label.
        if (state == 1) defaultButton.draw(&dc, Value::integer(0), current && focus == DefaultId);
        // Remembered so that the next paint can tell a switch of mode from an unchanged strip.
        paintedState = state;
    }

    // Shown from the pattern area's leading edge on.
    const Rect area = patternArea();
    const Rect& s = rectangle;
    if (!horizontal) {
        // A strip scrolled wholly out of view ends here, so its overlay and open palette are not
        // drawn either.
        if (s.right <= area.left || s.left >= area.right) return;
        // Cut at the area's right edge, as the grid's last column is.
        const int x = std::max(s.left, area.left);
        // The part hidden under the header is skipped in the source as well: a strip starting at
        // 80 with the area at 100 is copied to x = 100 from column 20 of the surface.
        offscreen->copyFrom(ctx, Rect{x, s.top, std::min(s.right, area.right), s.bottom},
                            Point{std::max(0, area.left - s.left), 0});
    } else {
        if (s.bottom <= area.top || s.top >= area.bottom) return;
        const int y = std::max(s.top, area.top);
        offscreen->copyFrom(ctx, Rect{s.left, y, s.right, s.bottom}, Point{0, std::max(0, area.top - s.top)});
    }
    // Drawn straight onto the window after the copy, so the overlay can change without the surface
    // being painted again.
    drawOverlay(ctx);
    // The open palette comes last, on top of strip and overlay, and is not confined to the strip's
    // surface. Its position is the strip's corner plus the button's, overlapping the button's
    // bottom edge by 2.
    if (palette.getState() != PelornPalette::Closed)
        palette.drawPalette(ctx,
                            Point{s.left + palette.getSize().left, s.top + palette.getSize().bottom - 2});
}

} // namespace Qx
