/*
 * Lays the channel strips over the pattern grid and routes painting, keys and mouse between them
 * and the master strip. Channels form groups, and the strip of a group's master channel stands for
 * the whole group. The cursor is shared with the grids through their edit info; draw() compares it
 * with the copy kept from the last paint, and keyboard() sends keys to the strip which that copy
 * names. Strips are built for one layout, so updateSize() has to run after a layout change and
 * before painting. isDirty() does not ask the strips: the input methods carry their changes over
 * to the panel's flag.
 */
#include "pattern/ChannelsUI.h"

#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternUI.h"
#include "ui/Keys.h"

#include <algorithm>

namespace Qx {

namespace {

// Without this bit in `buttons`, mouse() does not switch strips but hands the event to the strip
// under the point.
constexpr int kDown = 0x100;

} // namespace

ChannelsUI::ChannelsUI(IEditor* e, PelornPatternUI_XY& pair)
    : PelornUI(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), e, PELORN_CLASS_TYPE(37), nullptr),
      grids(pair), master(this)
{
    instrumentTree.id = {0, -1};
    // These strips match the initial `layout` of 0; updateSize() replaces them if the grids turn
    // out to be horizontal. They come before the menu, which is built through the list of strip 0.
    makeStrips(false);
    rebuildInstrumentMenu(*strips[0]);
}

ChannelsUI::~ChannelsUI()
{
    // The strips were made with a pointer to this panel, so they go while its master strip and
    // instrument tree still exist.
    for (auto& s : strips)
        s.reset();
}

PelornPatternUI* ChannelsUI::gridFor(bool horizontal) const
{
    if (horizontal) return grids.horizontal ? static_cast<PelornPatternUI*>(grids.horizontal.get()) : nullptr;
    return grids.vertical ? static_cast<PelornPatternUI*>(grids.vertical.get()) : nullptr;
}

PelornPatternUI* ChannelsUI::activeGrid() const
{
    return gridFor(grids.editInfo.layout == 1);
}

PelornEditor* ChannelsUI::shellEditor() const
{
    return dynamic_cast<PelornEditor*>(editor);
}

void ChannelsUI::rebuildInstrumentMenu(ChannelUI& through)
{
    if (PelornEditor* shell = shellEditor())
        shell->updateInstrumentMenu(&through.getInstrumentButton().getDropList(), 0);
    // The other lists pointed into the old tree: they show the new one from its root.
    for (auto& s : strips)
        if (s) s->reattachMenu();
}

void ChannelsUI::makeStrips(bool horizontal)
{
    // Every strip is replaced, so a pointer taken from strip() earlier is dangling after this
    // loop.
    for (int c = 0; c < kStrips; ++c) {
        strips[c].reset();
        if (horizontal)
            strips[c] = std::make_unique<ChannelUI_X>(this, c);
        else
            strips[c] = std::make_unique<ChannelUI_Y>(this, c);
        if (!horizontal) continue;
        // The casts are unchecked: the horizontal strips must hold sliders under both ids.
        Slider* source = static_cast<Slider*>(strips[c]->getControls().get(ChannelUI::EffectSourceId));
        Slider* reverb = static_cast<Slider*>(strips[c]->getControls().get(ChannelUI::ReverbId));
        source->setCaption("COPY CHN. FX", Caption::Style(5), COLOUR_WHITE, 0);
        reverb->setCaption("REVERB", Caption::Style(5), COLOUR_WHITE, 0);
        reverb->setBriefCaption("REV");
        reverb->setText("Aut");
    }
}

// ---- channel groups and the cursor -----------------------------------------------------------

int ChannelsUI::masterOf(int channel) const
{
    // The result is a valid index into `strips` in every case: 70 becomes 63, and a stored master
    // out of range makes the channel its own master.
    if (!engine || channel < 0 || channel >= kStrips) return std::clamp(channel, 0, kStrips - 1);
    const int m = engine->song.channels[channel].master;
    return m >= 0 && m < kStrips ? m : channel;
}

bool ChannelsUI::isMaster(int channel) const
{
    return masterOf(channel) == channel;
}

void ChannelsUI::cursorToMaster()
{
    PelornPatternUI* g = activeGrid();
    if (!g) return;
    Position& cursor = grids.editInfo.cursor;
    const int c = std::clamp<int>(cursor.channel, 0, kStrips - 1);
    const int m = masterOf(c);
    // The comparison uses the raw cursor, not the clamped one, so a channel out of range is
    // brought back even when it clamps to a master.
    if (m == cursor.channel) return;
    cursor.channel = int16_t(m);
    cursor.column = 0;
    cursor.digit = 0;
    g->checkCursor(!(engine && engine->isSongPlaying()));
}

// ---- showing ---------------------------------------------------------------------------------

bool ChannelsUI::isVisible() const
{
    // Strip 0 carries the visibility of the whole panel; show(), showAll(), keyboard() and mouse()
    // set it there.
    return strips[0] && strips[0]->isVisible();
}

void ChannelsUI::show(bool on)
{
    if (!activeGrid()) return;
    cursorToMaster();
    strips[0]->setVisible(on);
}

void ChannelsUI::showAll(bool on)
{
    all = on;
    // Clearing the flag does not hide the panel; show(false) does that.
    if (!on || !activeGrid()) return;
    cursorToMaster();
    strips[0]->setVisible(true);
}

bool ChannelsUI::isDirty() const
{
    return dirty || master.isDirty();
}

void ChannelsUI::setDirty(bool d)
{
    dirty = d;
    for (auto& s : strips)
        if (s) s->setDirty(true);
}

void ChannelsUI::setAllDirty()
{
    // setDirty() reaches only the panel and the channel strips, so the master strip is marked
    // separately.
    setDirty(true);
    master.setDirty(true);
}

bool ChannelsUI::isAnimated() const
{
    return isVisible() && master.isAnimated();
}

void ChannelsUI::setFocus(char id)
{
    focus = id;
    dirty = true;
    // Every strip gets the id, so a move to another group finds the same control in focus.
    for (auto& s : strips)
        if (s) s->setFocus(id);
}

// ---- layout ----------------------------------------------------------------------------------

void ChannelsUI::updateSize()
{
    const int wanted = grids.editInfo.layout == 1 ? 1 : 0;
    if (wanted != layout) {
        layout = wanted;
        // This is read before makeStrips(), which destroys the strip 0 that holds the visibility.
        const bool wasVisible = isVisible();
        makeStrips(layout == 1);
        if (activeGrid()) {
            cursorToMaster();
            strips[0]->setVisible(wasVisible || all);
        }
    }
    for (auto& s : strips)
        s->updateSize();
    // The master strip is placed against strip 0, so the strips have to be laid out first.
    placeMaster();
}

void ChannelsUI::placeMaster()
{
    const Rect s = strips[0]->getSize();
    const int P = Control::pattern_font_size.height;
    const int g = master.getMetrics().margin;
    Rect r;
    if (layout == 1) {
        const PelornEditInfo& ei = grids.editInfo;
        // A row height of 16 and a character width of 8 give 16 + 2 * 2 = 20.
        const int h = ei.rowHeight + 2 * (ei.charWidth >> 2);
        r = Rect{s.left, s.top - h, s.right, s.top};
        if (h <= 1) r.bottom = s.top - h + P + 2 * g;
    } else {
        r = Rect{0, s.top, s.left, s.bottom};
        if (s.height() <= 1) r.bottom = s.top + P + 2 * g;
    }
    const Rect old = master.getSize();
    if (r == old) return;
    // A pure move keeps the cached surfaces and with them the fading bar; only a new size needs
    // flush().
    if (r.width() == old.width() && r.height() == old.height()) {
        master.View::setSize(r);
        return;
    }
    master.View::setSize(r);
    master.flush();
}

// ---- painting --------------------------------------------------------------------------------

void ChannelsUI::draw(IDrawContext* ctx)
{
    const PelornEditInfo& ei = grids.editInfo;
    const Position& cursor = ei.cursor;
    const int cc = std::clamp<int>(cursor.channel, 0, kStrips - 1);
    // Both the strip that the cursor left and the one it entered are painted again, even when only
    // the row has changed.
    if (cursor.channel != lastCursor.channel || cursor.column != lastCursor.column ||
        cursor.digit != lastCursor.digit || cursor.row != lastCursor.row ||
        cursor.subrow != lastCursor.subrow) {
        strips[cc]->setDirty(true);
        strips[std::clamp<int>(lastCursor.channel, 0, kStrips - 1)]->setDirty(true);
        lastCursor = cursor;
    }
    // The strips of member channels are skipped below, so the copy names the group's master
    // instead: that strip is the one drawn and the one that gets the keys.
    if (!isMaster(cc)) lastCursor.channel = int16_t(masterOf(cc));
    const int last = std::clamp<int>(lastCursor.channel, 0, kStrips - 1);

    const bool horizontal = ei.isHorizontal();
    const int first = horizontal ? ei.scroll.y : ei.scroll.x;
    const int count = horizontal ? ei.visibleY : ei.visibleX;
    // The loop starts at the master of the first visible channel. Scrolled to 5 within a group of
    // 4 to 7, a start at 5 would miss the strip of that group.
    const int from = masterOf(std::clamp(first, 0, kStrips - 1));
    const int to = std::min(first + count - 1, kStrips - 1);
    for (int c = from; c <= to; ++c) {
        if (!isMaster(c)) continue;
        strips[c]->updateSize();
        const bool isLast = c == last;
        // When one strip shows, only `last` passes this test. When all show, every master but
        // `last` passes, and `last` is drawn after the loop so that it lies over its neighbours.
        if (isLast != all) strips[c]->draw(ctx, c == cc);
    }
    if (all) strips[last]->draw(ctx, true);
    master.draw(ctx);
    dirty = false;
}

// ---- input -----------------------------------------------------------------------------------

int ChannelsUI::find(Point p, bool modalFirst) const
{
    if (modalFirst)
        for (int c = 0; c < kStrips; ++c)
            if (strips[c]->isModal()) return c;
    const PelornEditInfo& ei = grids.editInfo;
    const bool horizontal = ei.isHorizontal();
    const int first = horizontal ? ei.scroll.y : ei.scroll.x;
    const int count = horizontal ? ei.visibleY : ei.visibleX;
    if (count <= 0 || first > kStrips - 1) return -1;
    // n counts member channels too, because `count` is a number of grid channels, not of strips.
    for (int c = std::max(first, 0), n = 0; c < kStrips && n < count; ++c, ++n) {
        if (!isMaster(c)) continue;
        const Rect& r = strips[c]->getSize();
        if (p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom) return c;
    }
    return -1;
}

Value ChannelsUI::keyboard(PelornKeyCode& key)
{
    ChannelUI& strip = *strips[std::clamp<int>(lastCursor.channel, 0, kStrips - 1)];
    PelornPatternUI* g = activeGrid();
    // A modal strip takes all keys, even Tab and Escape, so the panel can neither switch groups
    // nor close beneath it.
    if (strip.isModal()) {
        strip.keyboard(key);
        if (strip.isDirty()) {
            if (g) g->markAll(PelornPatternUI::kAllBits);
            dirty = true;
        }
        return Value::integer(1);
    }
    Position& cursor = grids.editInfo.cursor;
    const bool shift = key.modifier & 1;
    if (key.virt == Keys::Tab && !shift) {
        // The next group, never past the last channel.
        if (cursor.channel <= kStrips - 1 && engine) {
            // From master 4 with a polyphony of 4 the cursor goes to 8. A polyphony of 0 counts as
            // 1, or Tab would stand still.
            const int poly = std::max(1, engine->song.channels[strip.getChannel()].polyphony);
            cursor.channel = int16_t(std::min(cursor.channel + poly, kStrips - 1));
        }
    } else if (key.virt == Keys::Tab) {
        // From 8 this looks at 7 and lands on its master, say 4; from 6, inside that group, it
        // lands on 4 as well.
        if (cursor.channel > 0)
            cursor.channel = int16_t(masterOf(std::min<int>(cursor.channel - 1, kStrips - 1)));
    } else if (key.virt == 42) { // F3
        all = true;
        cursorToMaster();
        strips[0]->setVisible(true);
    } else if (key.virt == Keys::Escape) {
        all = false;
        cursorToMaster();
        strips[0]->setVisible(false);
    } else {
        strip.keyboard(key);
        if (strip.isDirty()) dirty = true;
        // The strip may have moved the focus itself while handling the key; the other strips then
        // follow.
        if (focus != strip.getFocus()) setFocus(strip.getFocus());
    }
    return Value::integer(1);
}

Value ChannelsUI::takeStrip(Value v)
{
    // 2: other strips may show the change too.
    if (v.toInt() == 2)
        setDirty(true);
    else if (v.toInt() == 1)
        dirty = true;
    return Value::integer(isDirty() ? 1 : 0);
}

Value ChannelsUI::mouse(Point p, int buttons)
{
    const Rect& m = master.getSize();
    if (p.x >= m.left && p.x <= m.right && p.y >= m.top && p.y <= m.bottom) return master.mouse(p, buttons);
    const int c = find(p, true);
    if (c < 0) return Value::integer(isDirty() ? 1 : 0);
    Position& cursor = grids.editInfo.cursor;
    // A press on another strip is used up here and does not reach its controls. With all strips
    // showing it moves the cursor there; with one showing it closes the panel.
    if ((buttons & kDown) && c != cursor.channel && !strips[c]->isModal()) {
        if (all) {
            cursor.channel = int16_t(c);
        } else {
            cursorToMaster();
            strips[0]->setVisible(false);
        }
        setDirty(true);
        return Value::integer(1);
    }
    return takeStrip(strips[c]->mouse(p, buttons));
}

Value ChannelsUI::wheel(Point p, float dy, float dx)
{
    const Rect& m = master.getSize();
    if (p.x >= m.left && p.x <= m.right && p.y >= m.top && p.y <= m.bottom) {
        // The new gain reaches the next paint through the master strip's own dirty flag, which
        // isDirty() includes.
        master.wheel(p, dy);
        return Value::None;
    }
    const int c = find(p, true);
    if (dx != 0.0f || c < 0) return Value::integer(isDirty() ? 1 : 0);
    return takeStrip(strips[c]->wheel(p, dy));
}

} // namespace Qx
