// The song preview page: construction, layout, drawing, input and the views' refresh.
#include "import/PelornViewerUI.h"

#include "base/Palette.h"
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "import/Importer.h"
#include "import/OrderView.h"
#include "import/PatternView.h"
#include "import/SampleView.h"
#include "model/PelornClipboard.h"
#include "model/PelornModule.h"
#include "pattern/GridGeometry_Y.h"
#include "platform/cocoa/Input.h"
#include "ui/FileBox.h"
#include "ui/Keys.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qx {

namespace {

// Averages the two colours part by part, rounding down: 32 and 65 give 48. Red goes into the top
// byte, and the alpha comes from the first colour alone.
ColourRGB loadColour()
{
    const ColourRGB a = COLOUR_MEDIUMBLUEGREY, b = COLOUR_LIGHTFORMULABLUE;
    const auto mean = [](uint8_t x, uint8_t y) { return uint32_t((int(x) + int(y)) / 2); };
    return ColourRGB(mean(a.red(), b.red()) << 24 | mean(a.green(), b.green()) << 16 |
                     mean(a.blue(), b.blue()) << 8 | a.alpha());
}

bool optionHeld()
{
    return (Platform::Cocoa::inputState().modifiers & Platform::Cocoa::kModifierOption) != 0;
}

} // namespace

PelornViewerUI::PelornViewerUI(Importer* owner, PelornEditor* e, PelornModule* s, PelornPlaylist*& timeline)
    : PelornUI(Rect{0, 0, 1, 1}, 0, {}, e, kClassType, &metrics),
      descriptors{{"Load", 66, loadColour()},
                  {"Play", 66, Theme::palette[17]},
                  {"Stop", 66, Theme::palette[17]},
                  {"Copy", 66, Theme::palette[17]},
                  {"Select All", 100, Theme::palette[17]}},
      buttons(Rect{0, 0, 1, 1}, &metrics), stats(std::make_unique<Statistics>()), song(s), importer(owner),
      pageEditor(e)
{
    // The base class and the button bar were given the address of metrics in the initialiser list;
    // its values are set here, before any button is added.
    metrics = Control::Metrics{12, 15, Control::font.width / 4, Control::font.margin - 1};
    // The record comes first because the grid, the order strip, the sample view and the general
    // view are each handed its pointer.
    analysis = std::make_unique<AnalysisView>();

    pattern = std::make_unique<PatternView>(e, analysis.get());
    FontInfo font;
    std::strcpy(font.name, "Quorvalen-Regular");
    font.size = 16;
    font.dpi = 96;
    pattern->info().setFont(font);
    pattern->info().engine = e ? e->engine : nullptr;
    if (song) {
        pattern->show(song, &song->patterns[0], patternRect());
        if (pattern->background.update(song->patterns[0], true)) song->patterns[0].annotations.setChanged(0);
        pattern->markAll(PelornPatternUI::kAllBits);
    }

    // Has to follow the grid, since the strip is given the grid's edit info.
    order = std::make_unique<OrderView>(analysis.get(), song, &pattern->info(), &timeline);
    order->page = this;
    order->buildBlank();
    order->build();

    setPattern(0);

    files = std::make_unique<FileView>(Rect{0, 0, 1, 1}, owner ? owner->lastFolder : nullptr, e,
                                       PELORN_FILETYPE_SONG);
    samples = std::make_unique<SampleView>(e ? e->engine : nullptr, song, analysis.get(), Rect{0, 0, 1, 1});
    samples->page = this;
    general = std::make_unique<GeneralView>(Rect{0, 0, 1, 1}, analysis.get());

    // Neighbouring buttons share a border of 2 pixels: Load covers 0 to 66, Play 64 to 130, and
    // Select All ends at 356, which becomes the width of the bar. setSize() later replaces these
    // positions.
    int x = 0;
    for (const ButtonDescriptor& d : descriptors) {
        const Rect r{x, 0, x + d.width, 20};
        if (PelornButton* b = buttons.addButton(r, d.caption, d.colour, d.colour)) {
            b->setColour(d.colour, d.colour);
            x = r.right - 2;
        }
    }
    buttons.getSize() = Rect{0, 0, x + 2, 20};
    buttons.setValue(Stop);
}

// Clears the focus if it points here, so that no key goes to a destroyed page. The views then go
// in the reverse of the order they depend on each other: the order strip before the grid whose
// edit info it was given, and the analysis after all the views that were given its pointer.
PelornViewerUI::~PelornViewerUI()
{
    if (Control::focus == this) Control::focus = nullptr;
    general.reset();
    samples.reset();
    files.reset();
    order.reset();
    pattern.reset();
    analysis.reset();
}

// ---- layout ------------------------------------------------------------------------------------

const Rect& PelornViewerUI::buttonRect(int i) const
{
    // Static, because the function returns a reference that must still be valid for a button that
    // does not exist.
    static const Rect none{0, 0, 0, 0};
    const PelornButton* b = buttons.getButton(i);
    return b ? b->getSize() : none;
}

Rect PelornViewerUI::orderRect() const
{
    const int g = gap();
    return Rect{g, barHeight(), 2 * g + kOrderWidth, rectangle.bottom};
}

// Leaves room for the headers between the bar and the first row: with rows 16 high and characters
// 12 wide that is 16 + 2 * 3 = 22 pixels. The left edge lies gap() pixels inside the order strip's
// right edge; the strip is drawn later and asked first by mouse(), so the shared pixels belong to
// it. The fallback values serve while there is no grid yet.
Rect PelornViewerUI::patternRect() const
{
    const PelornEditInfo* info = pattern ? &pattern->info() : nullptr;
    const int rowHeight = info ? info->rowPixels() : 16;
    const int quarter = info ? std::max(info->charWidth, 1) / 4 : 3;
    return Rect{gap() + kOrderWidth, barHeight() + rowHeight + 2 * quarter, rectangle.right,
                rectangle.bottom};
}

Rect PelornViewerUI::instrumentRect() const
{
    return Rect{gap() + kOrderWidth, barHeight(), rectangle.right, rectangle.bottom};
}

Rect PelornViewerUI::muteBand() const
{
    const Rect p = patternRect();
    return Rect{p.left, p.top - kMuteBand, p.right, p.top};
}

// Lays out the bar and the views and returns true only when the width or height changed, not for a
// mere move. The layout runs even for an unchanged rectangle, which wheel() relies on after a
// zoom.
bool PelornViewerUI::setSize(Rect r)
{
    const int g = gap(), h = lineHeight(), H = barHeight();
    if (r.height() < 2) r.bottom = r.top + Control::pattern_font_size.height + 2 * g;
    bool resized = false;
    if (!(r == rectangle)) {
        resized = r.width() != rectangle.width() || r.height() != rectangle.height();
        rectangle = r;
        if (resized) flush();
    }
    int x = 0;
    Rect bar{0, 0, 0, 0};
    for (int i = 0; i < kButtons; ++i) {
        PelornButton* b = buttons.getButton(i);
        if (!b) continue;
        // Button widths are given for a line height of 16 and scale with it: 66 stays 66 at 16 and
        // becomes 99 at 24. Neighbours overlap by the gap.
        const Rect br{x, 0, x + h * descriptors[i].width / 16, H};
        b->setSize(br);
        bar = i == 0 ? br : Rect{std::min(bar.left, br.left), 0, std::max(bar.right, br.right), H};
        x = br.right - g;
    }
    buttons.getSize() = bar;
    order->getSize() = orderRect();
    order->updateLength();
    pattern->setSize(patternRect(), false);
    samples->setSize(instrumentRect());
    // Without an offscreen image the next draw() makes one of the new size and refreshes the views
    // through update().
    offscreen.reset();
    setDirty(true);
    return resized;
}

// Walks the channel widths from the first visible one. With the grid at 100, channels 40 wide and
// scroll.x at 3, x = 150 lies in the second column, channel 4. Returns -1 outside the grid or past
// the last channel, which toggleMute() ignores.
int PelornViewerUI::channelAt(int x) const
{
    const Rect p = patternRect();
    if (x < p.left || x >= p.right) return -1;
    const PelornEditInfo& info = pattern->info();
    int left = p.left;
    for (int c = std::max(info.scroll.x, 0); c < std::min(pattern->channelCount, PelornModule::kChannels);
         ++c) {
        const int width = info.channelWidth(c);
        if (x < left + width) return c;
        left += width;
    }
    return -1;
}

// ---- showing -----------------------------------------------------------------------------------

void PelornViewerUI::setPattern(int p)
{
    if (!song || p < 0 || p >= PelornModule::kPatterns) return;
    current = &song->patterns[p];
    pattern->show(song, current, patternRect());
    pattern->background.majorStep = -1;
    PelornSelection& selection = pattern->info().selection;
    // A selection outlives a change of pattern, so it is pointed at the new one before check()
    // tests it.
    selection.pattern = current;
    selection.song = song;
    selection.check();
    pattern->markAll(PelornPatternUI::kAllBits);
    setDirty(true);
}

int PelornViewerUI::entryPattern(int entry) const
{
    return order->patternOf(entry);
}

void PelornViewerUI::setOrder(int o)
{
    if (!song || o < 0 || o >= OrderView::kOrders) return;
    const int p = song->order.entries[o].layer[0];
    // An entry that names no valid pattern leaves the grid as it is, though the strip still moves
    // to it.
    if (p >= 0 && p < PelornModule::kPatterns) setPattern(p);
    // In mode 0 the strip counts patterns, otherwise orders: order 5 holding pattern 12 selects
    // entry 12 in mode 0 and entry 5 elsewhere. This reads current, so setPattern() has to run
    // first.
    const int entry = order->mode == 0 ? (current ? current->index : 0) : o;
    if (entry != order->current) {
        order->current = entry;
        if (entry == 0) order->scroll = 0;
        order->updateLength();
        order->setDirty(true);
    }
    setDirty(true);
}

void PelornViewerUI::resetCursor()
{
    if (order->mode != 0)
        setOrder(0);
    else
        setPattern(0);
    // setOrder() resets the strip's scroll only when the entry changes, so it is done here for the
    // case where entry 0 was already current.
    order->scroll = 0;
    pattern->info().scroll.y = 0;
    setDirty(true);
}

void PelornViewerUI::update(bool listFolder)
{
    if (current && pattern->background.update(*current, true)) current->annotations.setChanged(0);
    for (int c = 0; c < PelornModule::kChannels; ++c) {
        pattern->headers[c].dirty = true;
        // Headers are marked for every channel, cells only for the channels that are their own
        // master.
        if (song && song->channels[c].master != c) continue;
        pattern->setDirty(true, c, -1, 32);
    }
    order->build();
    // draw() passes false, so a new offscreen image does not make the folder be read again.
    if (listFolder && importer) files->updatePath(importer->lastFolder, false);
    samples->update();
    files->setDirty(true);
    setDirty(true);
}

// True only while the engine's first playback context runs this page's song, so the editor's own
// song playing does not count. Mode 5 is enough by itself; mode 4 also needs a slot not beyond the
// timeline's length, with a negative slot taken as 0. A context without a timeline uses the
// engine's song timeline.
bool PelornViewerUI::isPlaying() const
{
    if (!engine || !song) return false;
    const PelornPlayback* main = engine->playbacks.contexts[0];
    if (!main || main->module != song) return false;
    const int mode = engine->playMode;
    if (mode == 5) return true;
    if (mode != 4) return false;
    const PelornPlaylist* t = main->timeline ? main->timeline : &engine->songTimeline;
    return std::max(main->slot, 0) <= t->length;
}

bool PelornViewerUI::cellsDirty() const
{
    if (!current) return false;
    const PelornEditInfo& info = pattern->info();
    const int first = std::max(info.scroll.x, 0);
    // Only visible channels are tested, so marks on channels scrolled out of view do not cause
    // endless redrawing. All rows are tested, as the grid's surface holds every row.
    const int last = std::min({first + info.visibleX, pattern->channelCount, int(PelornModule::kChannels)});
    const int rows = std::clamp(current->length(), 0, int(PelornPatternUI::kRows));
    for (int c = first; c < last; ++c)
        for (int r = 0; r < rows; ++r)
            if (pattern->dirtyBits(c, r)) return true;
    return false;
}

bool PelornViewerUI::isDirty() const
{
    // During playback the page is dirty at all times, because the cursor moves even when no cell
    // has changed.
    return dirty || isPlaying() || cellsDirty() || order->isDirty() || instrumentsDirty();
}

bool PelornViewerUI::instrumentsDirty() const
{
    // The sample view is drawn on sub-page 1 only; elsewhere its marks would never be cleared and
    // the page would never settle.
    return subPage == 1 && (samples->isDirty() || samples->list.isDirty());
}

// ---- drawing -----------------------------------------------------------------------------------

void PelornViewerUI::draw(IDrawContext* target)
{
    if (!target) return;
    const int w = std::max(rectangle.width(), 1), h = std::max(rectangle.height(), 1);
    if (!offscreen || offscreen->width() != w || offscreen->height() != h) {
        auto fresh = std::make_unique<VSTDrawContext>();
        fresh->create(w, h, COLOUR_TRANSPARENT);
        fresh->setFont("Quorvalen-Regular", 12, 0);
        offscreen = std::move(fresh);
        // The new image is empty, so every view is refreshed and the page marked, or the copy
        // below would show a blank page.
        update(false);
        setDirty(true);
    }

    PelornPlayback* main = engine ? engine->playbacks.contexts[0] : nullptr;
    if (playing && main && engine->playMode >= 2 && main->module == song) {
        // The playing pattern is followed only if it lies within this song's array; the pointer
        // difference below is its index only then.
        if (main->pattern && main->pattern != current && main->pattern >= song->patterns &&
            main->pattern < song->patterns + PelornModule::kPatterns) {
            setPattern(int(main->pattern - song->patterns));
            setDirty(true);
        }
        const PelornPlaylist* t = main->timeline;
        // The whole part of the position is a slot in the timeline, and the slot's source is the
        // order entry it came from. That entry, not the slot, is what the strip marks.
        const int p = int(main->position);
        if (order->mode != 0 && t && p >= 0 && p < t->length) {
            const int e = t->slots[p].source;
            if (e >= 0 && e < song->order.length && e != order->current) {
                order->current = e;
                if (e == 0) order->scroll = 0;
                order->updateLength();
                order->setDirty(true);
                setDirty(true);
            }
        }
    }

    // Changed cells and a changed strip are drawn too, so that the timer's test settles.
    if (dirty || cellsDirty() || order->isDirty() || instrumentsDirty()) {
        // Cleared before drawing, so that a mark set while drawing is kept for the next frame.
        setDirty(false);
        IDrawContext& ctx = *offscreen;
        ctx.setFillColour(COLOUR_BLACK);
        ctx.fillRect(Rect{0, 0, w, h});
        const Rect cells = patternRect();
        const bool grid = subPage != 1;
        if (grid) {
            // The text must be current before the grid draws its cells from it.
            pattern->buildText();
            if (current) pattern->draw(ctx, cells);
        } else {
            samples->draw(&ctx, Value::integer(0), true);
        }
        order->draw(&ctx, Value::integer(1), false);
        const int H = barHeight(), g = gap();
        ctx.setFillColour(COLOUR_BLACK);
        ctx.fillRect(Rect{0, 0, w, H});
        // The bar shows what the engine is doing, not which button was pressed last, so playback
        // that ends by itself turns it back to Stop.
        buttons.setValue(isPlaying() ? Play : Stop);
        for (int i = 0; i < kButtons; ++i)
            if (PelornButton* b = buttons.getButton(i))
                b->draw(&ctx, Value::integer(i == barValue() ? 1 : 0), false);
        buttons.drawCaption(&ctx);
        ctx.setFillColour(Theme::palette[8]);
        ctx.fillRect(Rect{buttons.getSize().right, g, w - g, lineHeight() + 5 * g},
                     Rounded{metrics.lift, 15, COLOUR_BLACK});
        if (grid && current) pattern->drawHeaders(&ctx, Point{cells.left, cells.top}, -1);
    }
    offscreen->copyFrom(target, rectangle, Point{0, 0});

    // The cursor goes straight onto the target and never into the offscreen image; the next copy
    // wipes it without any cell being redrawn.
    if (isPlaying() && main) {
        updatePitch();
        if (subPage != 1) drawPlaybackCursor(*target, *main);
    }
}

void PelornViewerUI::drawPlaybackCursor(IDrawContext& ctx, const PelornPlayback& p)
{
    ctx.setLineColour(COLOUR_WHITE);
    ctx.setLineWidth(2);
    const Rect o = order->getSize();
    // The strip is one pixel high per timeline slot: position 12.7 with a scroll of 5 gives the
    // line at 7.
    const int y = int(p.position) - order->scroll;
    if (y >= 0 && y < o.height()) {
        ctx.moveTo(Point{o.left, o.top + y});
        ctx.lineTo(Point{o.right, o.top + y});
    }
    const PelornEditInfo& info = pattern->info();
    if (!current || p.pattern != current || p.row >= info.scroll.y + info.visibleY) return;
    const Rect cells = patternRect();
    const int rowHeight = info.rowPixels();
    const int row = p.row - std::max(info.scroll.y, 0);
    if (row < 0) return;
    const int top = cells.top + row * rowHeight;
    if (top <= barHeight()) return;
    // The samples per row cancel out, so the line sits at the fraction of the position times the
    // row height: 3.25 with rows 16 high puts it 4 pixels into the row. Without a rate it stays on
    // the row's top edge.
    const double perRow = p.rowsPerSample > 0.0 ? 1.0 / p.rowsPerSample : 0.0;
    const double played = (p.position - std::floor(p.position)) * perRow;
    const int fraction = perRow > 0.0 ? int(rowHeight * played / perRow) : 0;
    ctx.moveTo(Point{cells.left, top + fraction});
    ctx.lineTo(Point{cells.right, top + fraction});
}

// ---- input -------------------------------------------------------------------------------------

void PelornViewerUI::pressButton(int index)
{
    switch (index) {
    case Load:
        if (importer) importer->load();
        break;
    case Play: {
        // Lets draw() follow the playback until a click in the order strip clears it.
        playing = true;
        int from = -1;
        if (order->mode != 0) {
            from = order->current;
        } else if (current) {
            // In mode 0 the strip holds patterns, so playing starts at the first order whose first
            // layer is the shown pattern. If no order uses it, from stays -1 and nothing is
            // played.
            for (int o = 0; o < OrderView::kOrders && from < 0; ++o)
                if (song->order.entries[o].layer[0] == current->index) from = o;
        }
        if (from >= 0 && importer) importer->play(from, 0);
        break;
    }
    case Stop:
        if (importer) importer->stop();
        break;
    case Copy:
        if (importer) importer->copy();
        break;
    case SelectAll: {
        PelornSubrow empty;
        pattern->dispatcher(PELORN_COMMAND(kSelectAll), empty);
        pattern->markAll(PelornPatternUI::kAllBits);
        break;
    }
    default:
        break;
    }
}

void PelornViewerUI::toggleMute(int channel)
{
    if (!song || channel < 0 || channel >= PelornModule::kChannels) return;
    Channel& preview = song->channels[channel];
    // Bit 0 is turned over and bit 1 is set whatever it was: 0 and 2 become 3, while 3 becomes 2.
    preview.state = (preview.state & 1) ? 2 : 3;
    if (engine) {
        Channel& main = engine->song.channels[channel];
        // The engine's channel is written only when its bit 0 differs from the preview's. The
        // global channels then each copy the state of their master in the engine's song, with the
        // master's number clamped to a valid index.
        if ((main.state & 1) != (preview.state & 1)) main.state = uint8_t(2 | (preview.state & 1));
        if (Global* g = _global)
            for (int c = 0; c < Global::kChannels; ++c) {
                const int master = std::clamp(g->channels[c].master, 0, PelornModule::kChannels - 1);
                g->channels[c].state = engine->song.channels[master].state;
            }
    }
    // The members of a group show its master's state, so they are redrawn together with it.
    for (int c = 0; c < PelornModule::kChannels; ++c)
        if (c == channel || song->channels[c].master == channel) {
            pattern->setDirty(true, c, -1, PelornPatternUI::kAllBits);
            pattern->headers[c].dirty = true;
        }
}

// The first area that contains the point takes the event: bar, order strip, the sub-page's view,
// mute band, then grid. Only a handled event marks the page, so plain movement costs no redraw.
Value PelornViewerUI::mouse(Point p, int flags)
{
    const bool press = (flags & 0x100) != 0;
    const bool anyButton = (flags & 7) != 0;
    bool handled = false;
    const Rect& bar = buttons.getSize();
    const Rect o = order->getSize();
    const Rect cells = patternRect();
    const Rect band = muteBand();
    if (p.x >= bar.left && p.x < bar.right && p.y >= bar.top && p.y < bar.bottom) {
        if (press) {
            int hit = -1;
            for (int i = 0; i < kButtons && hit < 0; ++i)
                if (PelornButton* b = buttons.getButton(i); b && b->mouseTest(p, 0)) hit = i;
            if (hit < 0) hit = barValue();
            buttons.setValue(hit);
            pressButton(hit);
            handled = true;
        }
    } else if (p.x >= o.left && p.x < o.right && p.y >= o.top && p.y < o.bottom) {
        if (anyButton) {
            const Value answer = order->mouse(p, flags);
            if (answer != Value::None) {
                // A pick in the strip ends the following of playback, or the next draw() would
                // turn the grid back to the playing pattern. The sound goes on. A whole number as
                // the answer is the row to scroll to.
                playing = false;
                const int shown = entryPattern(order->current);
                if (shown >= 0) setPattern(shown);
                if (answer.kind == Value::Integer) pattern->info().scroll.y = answer.toInt();
            }
            handled = true;
        }
    } else if (subPage == 1 && samples->mouseTest(p, 0)) {
        const Value answer = samples->mouse(p, flags);
        if (answer.kind == Value::Integer && (flags & 7)) audition(answer.toInt());
        handled = true;
    } else if (subPage == 2 && general->mouseTest(p, 0)) {
        general->mouse(p, flags);
        handled = true;
    } else if (subPage == 1) {
        // The instruments cover the grid and its band.
    } else if (p.y >= band.top && p.y < band.bottom && p.x >= band.left && p.x < band.right) {
        if (press) toggleMute(channelAt(p.x));
        handled = press;
    } else if (p.x >= cells.left && p.x < cells.right && p.y >= cells.top && p.y < cells.bottom) {
        const PelornSelection& s = pattern->info().selection;
        // Movement without a button is passed on too while a selection is in progress, so that the
        // drag can be continued and ended.
        if (anyButton || s.flags == 1 || s.dragging) {
            pattern->mouse(Point{p.x - cells.left, p.y}, flags);
            handled = true;
        }
    }
    if (handled) setDirty(true);
    return Value::None;
}

Value PelornViewerUI::keyboard(PelornKeyCode& key)
{
    if (subPage == 2) {
        general->keyboard(key);
        setDirty(true);
        return Value::None;
    }
    const int v = key.virt;
    // Tab turns between the grid and the song's instruments, which take the grid's place.
    if (v == Keys::Tab) {
        // Only the press turns the page; the release is swallowed, or one stroke would turn it
        // twice. Sub-page 0 goes to 1 and 1 back to 0, and both views are marked because the
        // hidden one was not being drawn.
        if (!key.release) {
            subPage = subPage == 1 ? 0 : 1;
            samples->setDirty(true);
            pattern->markAll(PelornPatternUI::kAllBits);
            for (PelornPatternUI::Header& header : pattern->headers)
                header.dirty = true;
        }
        setDirty(true);
        return Value::None;
    }
    if (v == Keys::Return || v == Keys::Up || v == Keys::Down || v == Keys::Enter) {
        if (subPage != 1) {
            const Value answer = files->keyboard(key);
            if (answer.kind == Value::Text && importer) {
                // A text answer is the path of a chosen song. It is loaded first; the views are
                // then refreshed and order 0 shown, so that nothing of the previous song stays on
                // the page.
                const std::string path = answer.toText();
                importer->load(path.c_str());
                update(false);
                setOrder(0);
                importer->redraw();
            }
        } else {
            const Value answer = samples->keyboard(key);
            if (answer.kind == Value::Integer) audition(answer.toInt());
        }
        setDirty(true);
        return Value::None;
    }
    if (v == Keys::PageUp || v == Keys::PageDown) {
        order->keyboard(key);
        setDirty(true);
        return Value::None;
    }
    // Keys not taken above go to the view in use: the samples on sub-page 1, otherwise the order
    // strip.
    Control& target = subPage == 1 ? static_cast<Control&>(*samples) : static_cast<Control&>(*order);
    target.keyboard(key);
    setDirty(target.isDirty());
    return Value::None;
}

Value PelornViewerUI::wheel(Point p, float dy, float dx)
{
    const Rect o = order->getSize();
    // The file list is created 1 pixel wide, and counts as shown only once it has been given a
    // real width.
    if (files->mouseTest(p, 0) && files->getSize().width() > 1) {
        files->wheel(p, dy);
    } else if (p.x >= o.left && p.x < o.right && p.y >= o.top && p.y < o.bottom) {
        if (dy != 0.0f) {
            // Each whole step moves 2 pixels against the sign of dy: a scroll of 10 with dy = 3
            // becomes 4, and less than one step does nothing. The lower limit is applied last, so
            // a strip shorter than its view stays at 0.
            const int scroll = std::min(order->scroll - 2 * int(std::trunc(dy)), order->total - o.height());
            order->scroll = std::max(scroll, 0);
            order->setDirty(true);
        }
    } else if (subPage == 1 && samples->mouseTest(p, 0)) {
        samples->wheel(p, dy);
        if (!isPlaying()) {
            const int index = samples->selectedInstrument();
            if (index >= 0) audition(index);
        }
    } else {
        pattern->wheel(p, dy, dx);
        // A zoom changes the row height and with it the top of the grid, so the page is laid out
        // again in the same rectangle.
        if (optionHeld()) setSize(rectangle);
        PelornEditInfo& info = pattern->info();
        const int length = current ? current->length() : 0;
        info.scroll.x = std::max(std::min(int(info.scroll.x), 63 - info.visibleX), 0);
        // Keeps the view inside the pattern: with 64 rows and 20 visible the last scroll is 43. A
        // pattern shorter than the view stays at 0.
        info.scroll.y = std::max(std::min(int(info.scroll.y), length - 1 - info.visibleY), 0);
        pattern->markAll(PelornPatternUI::kAllBits);
    }
    setDirty(true);
    return Value::None;
}

// ---- playing and copying -------------------------------------------------------------------

void PelornViewerUI::audition(int instrument)
{
    // Instruments count from 0 here. Nothing sounds while the song is playing, so a test note
    // never mixes with it.
    if (instrument < 0 || instrument > 99 || isPlaying() || !importer) return;
    importer->playNote(instrument, auditionPitch(instrument));
}

void PelornViewerUI::copySelection(PelornClipboard& clipboard)
{
    PelornSelection& s = pattern->info().selection;
    // Without a bound pattern the clipboard keeps what it holds.
    if (!s.pattern) return;
    clipboard.copy(&s, true);
}

void PelornViewerUI::setFrame(IFrame* frame)
{
    analysis->frame = frame;
}

} // namespace Qx
