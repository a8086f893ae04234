/*
 * Implements the base behaviour of a control, the id-keyed container of controls, and the state
 * shared by the frames of one editor. A frame makes its state current, which swaps that state's
 * values into three static fields of Control, and controls then read and write those fields
 * directly. Setters call setDirty when something changed; a mark that reaches noteDirty becomes a
 * rectangle under a top view in the current state's list. While the container draws, it records
 * which control is composing, so a control's marks on itself do not ask for another frame.
 */
#include "ui/Control.h"

#include "base/Theme.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace Qx {

namespace {
// Hit tests include all four edges.
bool inside(const Rect& r, const Point& p)
{
    // With left 10 and right 20, both x 10 and x 20 hit. Two controls sharing an edge therefore
    // both answer there, and Controls::find settles it in favour of the lower id.
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}
} // namespace

// Width 12, size 15, margin 3, lift 2. Controls built without metrics point at this very record,
// so a frame switch that overwrites it changes their layout without a further call.
Control::Metrics Control::font{12, 15, 3, 2};
Control* Control::focus = nullptr;
Size Control::pattern_font_size{12, 16};

namespace {
std::vector<FrameState*>& frameStates()
{
    // Built at the first call, so a state can be acquired even while other static objects are
    // still being constructed.
    static std::vector<FrameState*> states;
    return states;
}
// Does not own the state: release clears this pointer before it deletes the state.
FrameState* currentState = nullptr;
// The thread the frames live on: the one that last made a state current.
std::atomic<std::thread::id> uiThread;
// Counts views marked dirty on other threads (a folder listing, a loader), whose frame cannot be
// told there.
std::atomic<unsigned> markedElsewhere{0};
} // namespace

// The mouse capture is not copied, and users starts at 0 until acquire counts the first one.
FrameState::FrameState(const IEditor* e)
    : font(Control::font), patternFontSize(Control::pattern_font_size), editor(e)
{
}

FrameState* FrameState::acquire(const IEditor* editor)
{
    // A null editor is not looked up, so each such call makes a separate state.
    FrameState* state = editor ? of(editor) : nullptr;
    if (!state) {
        state = new FrameState(editor);
        frameStates().push_back(state);
    }
    ++state->users;
    return state;
}

void FrameState::release(FrameState* state)
{
    // The null test comes first, so releasing null changes no count.
    if (!state || --state->users > 0) return;
    // Control's fields keep the values of a current state that goes.
    if (currentState == state) currentState = nullptr;
    auto& states = frameStates();
    // The state has to leave the list before it is deleted, because of and forget dereference
    // every entry.
    states.erase(std::remove(states.begin(), states.end(), state), states.end());
    delete state;
}

FrameState* FrameState::of(const IEditor* editor)
{
    for (FrameState* state : frameStates())
        if (editor && state->editor == editor) return state;
    return nullptr;
}

FrameState* FrameState::current()
{
    return currentState;
}

void FrameState::store()
{
    font = Control::font;
    focus = Control::focus;
    patternFontSize = Control::pattern_font_size;
}

void FrameState::makeCurrent()
{
    // Recorded before the early return: the same state may be made current again from a different
    // thread.
    uiThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (currentState == this) return;
    // Must come before the three assignments below, which would otherwise destroy the outgoing
    // state's capture and metrics.
    if (currentState) currentState->store();
    Control::font = font;
    Control::focus = focus;
    Control::pattern_font_size = patternFontSize;
    currentState = this;
}

void FrameState::forget(const Control* control)
{
    // Clears the copies held in the states, since makeCurrent would otherwise bring a dead capture
    // back. The live Control::focus is left to the destructor. Pointers are only compared here, so
    // the control may be half destroyed.
    const View* view = control;
    for (FrameState* state : frameStates()) {
        if (state->focus == control) state->focus = nullptr;
        // A panel that goes before the frame's next turn leaves no mark for the frame to read.
        std::vector<DirtyArea>& areas = state->dirtyAreas;
        areas.erase(
            std::remove_if(areas.begin(), areas.end(), [view](const DirtyArea& d) { return d.top == view; }),
            areas.end());
    }
}

unsigned FrameState::marksElsewhere()
{
    // The acquire load pairs with the release increments: a reader that sees the new count also
    // sees what the other thread wrote before marking. The count is not reset, so callers compare
    // it with the number they saw last.
    return markedElsewhere.load(std::memory_order_acquire);
}

void FrameState::noteDirty(View* view)
{
    // Until a state has been made current, uiThread holds the default id, which matches no running
    // thread, so marks are just counted.
    if (std::this_thread::get_id() != uiThread.load(std::memory_order_relaxed)) {
        markedElsewhere.fetch_add(1, std::memory_order_release);
        return;
    }
    FrameState* state = currentState;
    if (!state || !view) return;
    // Drawing without a known context: all of it is taken as composing.
    if (state->drawing && (!state->drawingInto || view == state->composing)) return;
    const auto move = [](Rect& r, int dx, int dy) {
        r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    };
    // From the view's parent's coordinates up through its parents, then through the pictures
    // they are drawn into, to the view the frame shows. Pictures nest a few levels at most; the
    // bound ends a walk that would go round for ever.
    constexpr int kMostPictures = 8;
    View* top = view;
    Rect area = view->drawnArea();
    View* from = view;
    // The loop runs for levels 0 to 8, nine passes that can each store one picture, hence the
    // extra element.
    View* pictures[kMostPictures + 1] = {};
    int composed = 0;
    for (int level = 0; from && level <= kMostPictures; ++level) {
        Rect at;
        from->getPosition(at);
        const Rect& own = from->getSize();
        // Shifts from the view's own coordinates to its position. If its own rectangle starts at
        // 5,5 and its position is 105,45, the area moves by 100,40.
        move(area, at.left - own.left, at.top - own.top);
        top = from;
        while (top->getParent())
            top = top->getParent();
        from = top->picture();
        // A top view without a picture is the one the frame shows, and the area is now in its
        // coordinates.
        if (!from) break;
        // The picture's corner is at its owner's place in the owner's parent's coordinates.
        move(area, from->getSize().left, from->getSize().top);
        pictures[composed++] = from;
    }
    if (area.right <= area.left || area.bottom <= area.top) return;
    // What the frame draws now shows the view as it is drawn; a mark beyond it would be lost
    // with this frame, so the next one draws it.
    if (state->drawing && state->drawingInto->covers(area)) return;
    // Reached only by a mark that will be kept, so a view marked inside the area being drawn does
    // not make its pictures compose again.
    for (int i = 0; i < composed; ++i)
        pictures[i]->recompose();
    keep(state, top, area);
}

// Takes an area already in the top view's coordinates, so there is no walk through parents or
// pictures. The thread rule is the same as in noteDirty.
void FrameState::noteArea(View* top, Rect area)
{
    if (std::this_thread::get_id() != uiThread.load(std::memory_order_relaxed)) {
        markedElsewhere.fetch_add(1, std::memory_order_release);
        return;
    }
    FrameState* state = currentState;
    if (!state || !top || area.right <= area.left || area.bottom <= area.top) return;
    if (state->drawing && (!state->drawingInto || state->drawingInto->covers(area))) return;
    keep(state, top, area);
}

void FrameState::keep(FrameState* state, View* top, Rect area)
{
    // Called before any merging, so the top view is told of the new area alone.
    top->partMarked(area);
    std::vector<DirtyArea>& areas = state->dirtyAreas;
    constexpr size_t kMostAreas = 64;
    // With 64 entries all under this top view, they shrink to one rectangle that also holds the
    // new area. Entries of other top views stay as they are, so the list can pass 64 when none
    // belongs to this one.
    if (areas.size() >= kMostAreas) {
        // One rectangle round what this top view had.
        auto same = [top](const DirtyArea& d) { return d.top == top; };
        for (const DirtyArea& d : areas)
            if (same(d))
                area = {std::min(area.left, d.area.left), std::min(area.top, d.area.top),
                        std::max(area.right, d.area.right), std::max(area.bottom, d.area.bottom)};
        areas.erase(std::remove_if(areas.begin(), areas.end(), same), areas.end());
    }
    areas.push_back({top, area});
}

Control::Control(PELORN_CLASS_TYPE type, Metrics* m) : View(type)
{
    setMetrics(m);
}

Control::~Control()
{
    // In a destructor this runs Control's own flush, not an override. It also marks the control
    // dirty, so forget has to follow it to remove an area that mark may have left.
    flush();
    if (focus == this) focus = nullptr;
    FrameState::forget(this);
    secondImage = IBitmapPtr();
    firstImage = IBitmapPtr();
    offscreen.reset(nullptr);
    caption = Caption();
    text.clear();
    background = IBitmapPtr();
}

void Control::setMetrics(Metrics* m)
{
    // The record is shared, not copied, and margin and lift point into it, so it must outlive the
    // control or be replaced here first. Nothing is flushed or marked dirty.
    metrics = m ? m : &font;
    margin = &metrics->margin;
    lift = &metrics->lift;
}

bool Control::mouseTest(const Point& p, int)
{
    return inside(rectangle, p);
}

Value Control::wheel(Point, float)
{
    return Value::None;
}

void Control::setEnabled(bool b)
{
    if (b == enabled) return;
    enabled = b;
    setDirty(true);
}

void Control::flush()
{
    offscreen.reset(nullptr);
    firstImage = IBitmapPtr();
    background = IBitmapPtr();
    setDirty(true);
}

void Control::drawBorder(IDrawContext* ctx)
{
    ctx->setFillColour(Theme::palette[0]);
    ctx->fillRect(rectangle);
    setDirty(true);
}

void Control::drawCaption(IDrawContext* ctx)
{
    if (caption.style == Caption::None) return;
    // Caption sizes count in sixteenths of the metrics size. With size 15, the default 13 of Above
    // gives 13 * 15 / 16 = 12 pixels, and the default 200 of Left gives 187.
    const int m = metrics->size;
    Rect box = rectangle;
    box.bottom += 2;
    ctx->setFont("Arial", metrics->size - *margin, 1);
    ctx->setFontColour(caption.colour);
    int align = 0;
    switch (caption.style) {
    case Caption::Left:
        if (caption.size == 0) caption.size = 200;
        box.left -= caption.size * m / 16;
        break;
    case Caption::Above:
        if (caption.size == 0) caption.size = 13;
        box.bottom = rectangle.top;
        box.top = rectangle.top - caption.size * m / 16;
        break;
    case Caption::LeftAligned:
        if (caption.size == 0) caption.size = 3;
        box.top += 1;
        box.right = rectangle.left - caption.size * m / 16;
        box.left = rectangle.left - 200 * m / 16;
        align = 2;
        break;
    default:
        return;
    }
    ctx->drawString(caption.text.c_str(), box, false, align);
}

// Has to cover what drawCaption paints, because Controls::draw skips a control whose area is not
// visible and noteDirty marks just this area. For a rectangle 100,50,140,70 with a default Above
// caption and metrics size 15, the result is 99,37,142,73. Being const, it resolves a size of 0
// without storing it.
Rect Control::drawnArea() const
{
    // Outlines cover their right and bottom edge; a pixel more each way for smoothed text.
    Rect area{rectangle.left - 1, rectangle.top - 1, rectangle.right + 2, rectangle.bottom + 3};
    if (caption.style == Caption::None) return area;
    const int m = metrics ? metrics->size : 0;
    const int size = caption.size;
    switch (caption.style) {
    case Caption::Left:
        area.left -= (size ? size : 200) * m / 16;
        break;
    case Caption::Above:
        area.top -= (size ? size : 13) * m / 16;
        break;
    case Caption::LeftAligned:
        // The caption box starts at a fixed distance whatever the caption's size, which here sets
        // only the gap to the control.
        area.left = std::min(area.left, rectangle.left - 200 * m / 16 - 1);
        break;
    default:
        break;
    }
    return area;
}

void Control::setValue(int v)
{
    if (v == value) return;
    value = v;
    setDirty(true);
}

ColourRGB Control::darker(ColourRGB c)
{
    // 255 * 0.43 is 109.65 and truncates to 109, so opaque white becomes 0x6D6D6DFF.
    auto part = [](uint8_t v) { return uint32_t(v * 0.43) & 0xFF; };
    return ColourRGB(part(c.red()) << 24 | part(c.green()) << 16 | part(c.blue()) << 8 | c.alpha());
}

void Control::setColour(ColourRGB c)
{
    colour = c;
    shade = darker(c);
}

void Control::setColour(ColourRGB c, ColourRGB s)
{
    colour = c;
    shade = s;
}

void Control::setRounding(const Rounded& r)
{
    if (r.radius == rounding.radius && r.corners == rounding.corners && r.colour == rounding.colour) return;
    rounding = r;
    flush();
}

void Control::updateRounding(IDrawContext* ctx, int radius)
{
    // Alpha 0 means the colour outside the corners is not known yet. It is sampled from what the
    // context holds at the top left corner, and the opaque alpha stored then prevents another
    // sampling.
    if (rounding.colour.alpha() == 0) {
        // The context answers a raw pixel word (red in bits 16..23); the rounding wants 0xRRGGBBAA.
        const uint32_t word = ctx->getPixel(rectangle.left, rectangle.top).value;
        // The word 0x00112233 becomes 0x112233FF.
        rounding.colour = ColourRGB((word & 0xFFFFFFu) << 8 | 0xFFu);
    }
    // A negative radius survives a call that names no radius. Otherwise 0 selects the margin, and
    // a stored radius of the same magnitude, either sign, is left alone without a flush.
    if (rounding.radius < 0 && radius == 0) return;
    const int r = radius ? radius : *margin;
    if (std::abs(rounding.radius) == r) return;
    rounding.radius = r;
    flush();
}

void Control::setText(const char* s)
{
    std::string t = s ? s : "";
    // Trimmed before the comparison, so setting "Gain  " over "Gain" causes no repaint.
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    if (t == text) return;
    text = std::move(t);
    setDirty(true);
}

void Control::setCaption(const char* t, Caption::Style style, ColourRGB c, int size)
{
    const std::string s = t ? t : "";
    if (s == caption.text && c == caption.colour && style == caption.style && size == caption.size) return;
    caption.text = s;
    caption.style = style;
    caption.colour = c;
    caption.size = size;
    setDirty(true);
}

void Control::setBriefCaption(const char* t)
{
    const std::string s = t ? t : "";
    if (s == caption.brief) return;
    caption.brief = s;
    setDirty(true);
}

void Control::setCaption(Caption::Style style, int size)
{
    if (style == caption.style && size == caption.size) return;
    caption.style = style;
    caption.size = size;
    setDirty(true);
}

bool Control::setSize(Rect r)
{
    // With a cell height of 16 and a margin of 3, a flat rectangle at top 10 gets bottom 32. This
    // precedes the comparison, so passing the same flat rectangle again counts as no change.
    if (r.height() <= 1) r.bottom = r.top + pattern_font_size.height + 2 * *margin;
    if (r == rectangle) return false;
    const bool resized = View::setSize(r);
    if (resized) flush();
    return resized;
}

void Control::doMouseCapture(const Point& p, int buttons)
{
    // Inside, bit 1 of the buttons turns modal on and its absence turns it off. Outside, a held
    // button matches neither branch, so a drag that leaves the control stays modal until the
    // buttons read 0 or bit 512 is set.
    if (inside(rectangle, p))
        setModal((buttons & 1) != 0);
    else if (buttons == 0 || (buttons & 512))
        setModal(false);
    // An existing capture is not taken over, and this step does not clear one either.
    if (!focus && isModal() && !panel) focus = this;
}

namespace {
[[noreturn]] void stop(const char* what)
{
    std::fprintf(stderr, "Assertion failed: %s in add (PelornUI)\n", what);
    std::abort();
}
} // namespace

void Controls::insert(int id, Control* c, bool byPointer)
{
    // Emptiness decides, so after free the next control added chooses the ownership afresh.
    if (controls.empty())
        owned = byPointer;
    else if (owned && !byPointer)
        stop("!owned");
    else if (!owned && byPointer)
        stop("owned");
    // With a taken id the new control is neither stored nor told of the picture, and free will not
    // delete it.
    if (controls.try_emplace(id, c).second && c && picture) c->drawnInto(picture);
}

void Controls::drawInto(View* owner)
{
    picture = owner;
    for (auto& [id, c] : controls)
        if (c) c->drawnInto(owner);
}

void Controls::add(Control& c)
{
    // The count is a free id only while ids run without gaps. With 0 and 2 present it names 2,
    // which keeps its control.
    insert(int(controls.size()), &c, false);
}

void Controls::add(Control* c)
{
    insert(int(controls.size()), c, true);
}

void Controls::add(int id, Control& c)
{
    insert(id, &c, false);
}

void Controls::add(int id, Control* c)
{
    insert(id, c, true);
}

Control* Controls::get(int id) const
{
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

void Controls::draw(IDrawContext* ctx)
{
    // A window drawing only what was invalidated leaves out the controls it does not reach.
    FrameState* state = FrameState::current();
    // Saved because draws nest: a control drawn here may have a container of its own that sets
    // composing in turn.
    const View* outer = state ? state->composing : nullptr;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        if (Control* c = it->second; c && c->isVisible() && ctx->isVisible(c->drawnArea())) {
            // Set before the draw, so that marks the control makes on itself meanwhile are
            // recognised.
            if (state) state->composing = c;
            c->draw(ctx, Value::integer(c->getValue()), false);
        }
    if (state) state->composing = outer;
}

Value Controls::keyboard(PelornKeyCode&)
{
    return Value::integer(0);
}

Value Controls::mouse(Point, int)
{
    return Value::integer(0);
}

Value Controls::wheel(Point, float)
{
    return Value::integer(0);
}

void Controls::flush()
{
    for (auto& [id, c] : controls) {
        if (!c) continue;
        c->flush();
        // Marks again after the virtual flush, so the control is marked whatever an override does.
        c->setDirty(true);
    }
}

int Controls::find(const Point& p, bool modalFirst) const
{
    // If no control is modal, the search goes on to the ordinary hit test. Ascending ids match the
    // drawing order, where lower ids end on top.
    if (modalFirst)
        for (const auto& [id, c] : controls)
            if (c && c->isModal()) return id;
    for (const auto& [id, c] : controls)
        if (c && c->mouseTest(p, -1)) return id;
    return -1;
}

bool Controls::isModal() const
{
    for (const auto& [id, c] : controls)
        if (c && c->isModal()) return true;
    return false;
}

void Controls::setDirty(bool b)
{
    for (auto& [id, c] : controls)
        if (c) c->setDirty(b);
}

void Controls::setBackground(ColourRGB colour)
{
    for (auto& [id, c] : controls)
        if (c) c->setBackground(colour);
}

void Controls::setRounding(ColourRGB colour)
{
    for (auto& [id, c] : controls)
        if (c) c->setRounding({c->getRounding().radius, c->getRounding().corners, colour});
}

void Controls::group(int first, int last)
{
    Control* a = get(first);
    Control* b = get(last);
    if (!a || !b) return;
    // Clears the corners of the whole range, both ends included, before the ends get theirs. For
    // group(4, 6), 4 ends with mask 3, 5 with 0 and 6 with 12. If first equals last, the second
    // call adds to the first and the mask is 15.
    for (auto it = controls.lower_bound(first); it != controls.end() && it->first <= last; ++it)
        if (Control* c = it->second) c->setRounding({c->getRounding().radius, 0, c->getRounding().colour});
    a->setRounding({a->getRounding().radius, a->getRounding().corners | 3, a->getRounding().colour});
    b->setRounding({b->getRounding().radius, b->getRounding().corners | 12, b->getRounding().colour});
}

void Controls::free()
{
    if (!owned) return;
    for (auto& [id, c] : controls)
        delete c;
    // Removes the pointers just deleted, so a second call finds nothing to delete.
    controls.clear();
}

} // namespace Qx
