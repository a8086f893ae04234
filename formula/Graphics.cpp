/*
 * Paints text, lines, boxes, fills and colour changes over a grid of cells, and manages their
 * memory and their hand-over to the list that is drawn. Producers push objects into the Pending
 * ring; Objects::take moves them to its own chain, carrying out commands on the way, and
 * Objects::paint walks that chain in order. A Colour sets the canvas colours for the shapes after
 * it, so order in the chain matters. Drawing goes through the hook given to setCanvasHook, and
 * without one nothing is painted. Shapes also need the view's EditInfo to turn cells into pixels.
 */
#include "formula/Graphics.h"

#include "engine/Global.h"
#include "formula/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qx {

namespace {

// The nearest whole number towards zero, held within 32 bits.
int32_t clampInt(double v)
{
    // NaN is the one value that differs from itself; it must leave here because casting it to an
    // integer is undefined.
    if (!(v == v)) return 0;
    return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

uint8_t alphaOf(float a)
{
    return uint8_t(std::clamp(a, 0.0f, 1.0f) * 255 + 0.5f);
}

} // namespace

// -- AnimText -------------------------------------------------------------------------------

AnimText::AnimText() : text(0)
{
    progress.add(0.0f, 0, &Anim<float>::linear);
    progress.add(0.0f, 0, &Anim<float>::bezier);
}

AnimText::AnimText(const char* source, int size, Effect effect, double seconds)
    : effect(effect), text(source, size, ColourRGB(0xFFFFFF00u))
{
    // The value between these two keys is the t that TextAnim::paint hands to the effect.
    progress.add(0.0f, 0, &Anim<float>::linear);
    progress.add(1.0f, seconds, &Anim<float>::smoother);
}

void AnimText::None(Rich::Text&, float) {}

void AnimText::Type(Rich::Text&, float) {}

// Each character lags the one before it. Fading in four characters, t = 0.5 gives opacities 1,
// 0.75, 0.5 and 0.25; fading out, 0, 0.25, 0.5 and 0.75. At t = 1 they have all arrived. Alpha is
// computed afresh from t, so repeated calls do not add up.
static void fadeCharacters(Rich::Text& text, float t, bool in)
{
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const float share = float(i) / float(n);
        const float a = in ? 2 * t - share : share + 1 - 2 * t;
        Rich::Character& c = text[i];
        c.colour = ColourRGB((c.colour.value & 0xFFFFFF00u) | alphaOf(a));
    }
}

void AnimText::FadeIn(Rich::Text& text, float t)
{
    fadeCharacters(text, t, true);
}

void AnimText::FadeOut(Rich::Text& text, float t)
{
    fadeCharacters(text, t, false);
}

void AnimText::Flicker(Rich::Text& text, float)
{
    for (Rich::Character& c : text) {
        uint32_t rgb = 0;
        for (int shift = 24; shift >= 8; shift -= 8) {
            // The offset runs from -64 to 63 and the sum is capped at 255, so each channel lands
            // between 191 and 255, about half the time at full. The inner min covers a draw of
            // exactly 1.
            const int offset = std::min(int(Formula::Random::unit() * 128), 127) - 64;
            rgb |= uint32_t(std::clamp(255 + offset, 0, 255)) << shift;
        }
        c.colour = ColourRGB(rgb | c.colour.alpha());
    }
}

namespace Graphics {

// -- Positions --------------------------------------------------------------------------------

Position Position::last = [] {
    Position p;
    p.x = p.y = 0;
    return p;
}();

// An x or y of -1 means no offset. With an EditInfo, x counts twelfths of a column and y
// sixteenths of a row: y = 8 at a row height of 20 gives trunc(10.5) = 10 pixels below the cell.
// Without one, x and y are taken as pixels from the view's origin.
Point Position::get(const View& view) const
{
    const double ox = x == -1 ? 0 : x;
    const double oy = y == -1 ? 0 : y;
    double px = ox, py = oy;
    if (const EditInfo* e = view.editInfo) {
        px =
            e->getCellX(cell, -1) + (x == -1 ? 0 : std::trunc(ox * (e->columnGap + e->charWidth) / 12 + 0.5));
        py = e->getCellY(cell, -1) + (y == -1 ? 0 : std::trunc(oy * e->rowHeight / 16 + 0.5));
    }
    return Point{clampInt(px + view.originX), clampInt(py + view.originY)};
}

Point Position::get() const
{
    return get(_global ? _global->graphics.view() : View{});
}

EditInfo* getEditInfo()
{
    return _global ? _global->graphics.editInfo : nullptr;
}

// -- Drawing through the registered canvas ----------------------------------------------------

namespace {

std::atomic<CanvasHook> gCanvas{nullptr};

// Lives on the stack of paintThrough, so a hook must call paintJob before it returns and must not
// keep the pointer.
struct Job
{
    Object* object;
    View view;
};

void paintJob(Canvas& canvas, void* user)
{
    Job* job = static_cast<Job*>(user);
    job->object->paint(canvas, job->view);
}

void paintThrough(IDrawContext& context, Object* object, const View& view)
{
    if (CanvasHook hook = gCanvas.load(std::memory_order_acquire)) {
        Job job{object, view};
        hook(context, &paintJob, &job);
    }
}

// The text box of a text kind: the pixels between the corners, less the grid's line.
Rect textBox(const Shape& s, const View& view)
{
    // Reads view.editInfo unchecked further down; the paint methods that call this return early
    // when it is null.
    const Point a = s.position.get(view), b = s.second.get(view);
    const int lw = view.editInfo->lineWidth;
    if (view.editInfo->layout == 1) return Rect{a.x, a.y + lw, b.x, b.y};
    return Rect{a.x + lw, a.y, b.x, b.y};
}

// Size fitting, scale, font selection and flags shared by both text kinds; returns the flags
// and moves the box for the product font.
int selectFont(Canvas& canvas, const View& view, Rect& box, FontInfo& font, float& scale, int lines,
               int align)
{
    const EditInfo& e = *view.editInfo;
    // The derived size is stored in the object's font, so later paints keep it. With rows of 20, a
    // box 100 high and two lines, it is max(20, 80) / 2 = 40.
    if (font.size == 0) font.size = std::max(e.rowHeight, box.bottom - e.rowHeight - box.top) / lines;
    // Ratio of the last key to the first: a change from 10 to 15 gives 1.5. The test on the first
    // key prevents a division by zero. Once the animation stops, scale keeps its last value.
    if (isRunning(e.fontSize) && e.fontSize.size() > 0 && e.fontSize.key(0).value != 0)
        scale = float(e.fontSize.key(e.fontSize.size() - 1).value / e.fontSize.key(0).value);
    canvas.setFont(font.name, clampInt(font.size * double(scale) + 0.5), font.style);
    if (std::strcmp(font.name, "Quorvalen-Regular") == 0) {
        const int h = e.lineWidth / 2;
        box.top += h;
        box.bottom += h;
        return align + 4;
    }
    return align + 12;
}

// Reads the leading backslash pairs: style into the font, the alignment returned; skip is the
// number of characters they take.
template <class CharAt> int controlPairs(CharAt at, int length, FontInfo& font, int& skip)
{
    int align = 1;
    skip = 0;
    // Stops at the first character that is not a backslash, or at a lone one at the end. Unknown
    // letters are consumed as well, and the last style or alignment wins: \b\rHi gives style 1,
    // alignment 2 and skip 4.
    while (skip + 1 < length && at(skip) == '\\') {
        switch (at(skip + 1)) {
        case 'b':
            font.style = 1;
            break;
        case 'i':
            font.style = 2;
            break;
        case 'l':
            align = 0;
            break;
        case 'r':
            align = 2;
            break;
        default:
            break;
        }
        skip += 2;
    }
    return align;
}

} // namespace

void setCanvasHook(CanvasHook hook)
{
    gCanvas.store(hook, std::memory_order_release);
}

// -- The pool ---------------------------------------------------------------------------------

namespace Pool {
namespace {

alignas(std::max_align_t) unsigned char gSlots[kObjects][kSlot];
// For a free slot, the index + 1 of the slot below it in the stack, or 0 at the bottom.
std::atomic<uint32_t> gNext[kObjects];
// Free slots as a stack: index + 1 in the low half (0 when empty), a change count above it
// so that a slot taken and given back between a read and a swap is noticed.
std::atomic<uint64_t> gFree{0};
// Number of slots ever taken from the untouched part of the array. It only grows; returned slots
// go to the stack instead.
std::atomic<uint32_t> gFresh{0};
std::atomic<int> gInUse{0};

} // namespace

// Tries the free stack first, then an untouched slot. The result is null when the size exceeds a
// slot or the slots are used up, so callers must be ready for that.
void* allocate(size_t size)
{
    if (size > kSlot) return nullptr;
    uint64_t head = gFree.load(std::memory_order_acquire);
    while (uint32_t top = uint32_t(head)) {
        // This link may be out of date if another thread takes the slot first; the swap then fails
        // on the change count and the loop retries with the new head. With count 7, top 3 and link
        // 5, the head becomes count 8, top 5, and slot 2 is returned.
        const uint32_t below = gNext[top - 1].load(std::memory_order_relaxed);
        if (gFree.compare_exchange_weak(head, ((head >> 32) + 1) << 32 | below, std::memory_order_acq_rel)) {
            gInUse.fetch_add(1, std::memory_order_relaxed);
            return gSlots[top - 1];
        }
    }
    uint32_t fresh = gFresh.load(std::memory_order_relaxed);
    while (fresh < uint32_t(kObjects)) {
        if (gFresh.compare_exchange_weak(fresh, fresh + 1, std::memory_order_relaxed)) {
            gInUse.fetch_add(1, std::memory_order_relaxed);
            return gSlots[fresh];
        }
    }
    return nullptr;
}

bool release(void* p)
{
    const auto* at = static_cast<unsigned char*>(p);
    // False tells Object::operator delete that the memory came from the heap.
    if (at < gSlots[0] || at >= gSlots[0] + sizeof gSlots) return false;
    const uint32_t index = uint32_t((at - gSlots[0]) / kSlot);
    uint64_t head = gFree.load(std::memory_order_relaxed);
    do {
        // The link has to be written before the swap publishes the slot, as a taker may read it at
        // once.
        gNext[index].store(uint32_t(head), std::memory_order_relaxed);
    } while (!gFree.compare_exchange_weak(head, ((head >> 32) + 1) << 32 | (index + 1),
                                          std::memory_order_acq_rel));
    gInUse.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

int inUse()
{
    return gInUse.load(std::memory_order_relaxed);
}

} // namespace Pool

// A type that outgrew its slot would get null from allocate at run time; this stops the build
// instead.
static_assert(sizeof(Text) <= Pool::kSlot && sizeof(TextAnim) <= Pool::kSlot &&
              sizeof(Colour) <= Pool::kSlot);

// -- Objects ----------------------------------------------------------------------------------

void* Object::operator new(size_t size)
{
    return ::operator new(size);
}

void Object::operator delete(void* p) noexcept
{
    // Plain new uses the heap while other objects sit in pool slots, so delete works out from the
    // address where the memory goes back.
    if (!Pool::release(p)) ::operator delete(p);
}

void Object::draw(IDrawContext& context)
{
    paintThrough(context, this, _global ? _global->graphics.view() : View{});
}

void Object::paint(Canvas&, const View&) {}

void Object::clear()
{
    // Only the objects after this one are deleted. Each successor is read before its predecessor
    // is freed.
    Object* o = next;
    next = nullptr;
    while (o) {
        Object* after = o->next;
        delete o; // an object's destructor never follows its chain
        o = after;
    }
}

void Line::paint(Canvas& canvas, const View& view)
{
    if (!view.editInfo) return;
    canvas.setLineWidth(view.editInfo->lineWidth);
    canvas.moveTo(position.get(view));
    canvas.lineTo(second.get(view));
}

void Box::paint(Canvas& canvas, const View& view)
{
    if (!view.editInfo) return;
    const int lw = view.editInfo->lineWidth, h = lw / 2;
    const Point a = position.get(view), b = second.get(view);
    canvas.setLineWidth(lw);
    if (view.editInfo->layout == 1)
        canvas.drawRect(Rect{a.x - h, a.y + h, b.x + h, b.y + h});
    else
        canvas.drawRect(Rect{a.x + h, a.y - h, b.x + h, b.y + h});
}

void Fill::paint(Canvas& canvas, const View& view)
{
    if (!view.editInfo) return;
    canvas.fillRect(textBox(*this, view));
}

Text::Text(const char* source, const Position& a, const Position& b, const FontInfo& font)
    : Shape(a, b), font(font)
{
    std::strncpy(text, source ? source : "", kTextSize - 1);
}

void Text::paint(Canvas& canvas, const View& view)
{
    if (!view.editInfo) return;
    Rect box = textBox(*this, view);
    const int length = int(std::strlen(text));
    const int lines = 1 + int(std::count(text, text + length, '\n'));
    int skip = 0;
    // Must run before selectFont, which passes on the style that the pairs set in font.
    const int align = controlPairs([this](int i) { return text[i]; }, length, font, skip);
    const int flags = selectFont(canvas, view, box, font, scale, lines, align);
    canvas.drawString(text + skip, box, false, flags);
}

TextAnim::TextAnim(const char* text, const Position& a, const Position& b, const FontInfo& font,
                   AnimText::Effect effect, double seconds)
    : Shape(a, b), effect(effect), seconds(seconds), font(font)
{
    std::strncpy(source, text ? text : "", Text::kTextSize - 1);
}

void TextAnim::prepare()
{
    // Built once; later changes to source, effect or seconds have no effect. Objects::take calls
    // this before linking the object, and paint and isAnimated repeat it for objects that came
    // another way.
    if (!anim) anim.emplace(source, font.size, effect, seconds);
}

bool TextAnim::isAnimated()
{
    prepare();
    return isRunning(anim->progress);
}

void TextAnim::paint(Canvas& canvas, const View& view)
{
    if (!view.editInfo) return;
    prepare();
    Rich::Text& rich = anim->text;
    const int length = rich.size();
    Rect box = textBox(*this, view);
    int lines = 1;
    for (int i = 0; i < length; ++i) {
        // Skips the character after a backslash too, so a pair never counts as a line break.
        if (rich[i].character == '\\') {
            ++i;
            continue;
        }
        if (rich[i].character == '\n') ++lines;
    }
    int skip = 0;
    const int align = controlPairs([&rich](int i) { return rich[i].character; }, length, font, skip);
    // While the current colour is fully transparent, progress is not ticked and the effect is not
    // applied.
    if (canvas.getFontColour().alpha() != 0) {
        const float t = anim->progress.tick();
        if (anim->effect) anim->effect(rich, t);
    }
    const int flags = selectFont(canvas, view, box, font, scale, lines, align);
    canvas.drawString(rich, box, flags);
}

void Colour::prepare()
{
    if (animation) return;
    if (ramp)
        animation.emplace(from, to, seconds, &Animation::Channel::smoother);
    else
        animation.emplace(from);
}

bool Colour::isAnimated()
{
    prepare();
    for (const Animation::Channel& c : animation->channels)
        if (isRunning(c)) return true;
    return false;
}

void Colour::paint(Canvas& canvas, const View&)
{
    prepare();
    ColourRGB c = animation->tick();
    if (fade) {
        const float opacity = std::clamp(fade->opacity.get(), 0.0f, 1.0f);
        // Scales the colour's own alpha by the fade: 200 at opacity 0.5 becomes 100.
        c = ColourRGB((c.value & 0xFFFFFF00u) | uint8_t(float(c.alpha()) * opacity));
    }
    canvas.setLineColour(c);
    canvas.setFontColour(c);
    canvas.setFillColour(c);
}

FontInfo Font::initialFont()
{
    FontInfo f;
    std::strcpy(f.name, "Quorvalen-Regular");
    f.size = 12;
    return f;
}

FontInfo Font::font = Font::initialFont();

// -- The pending list -------------------------------------------------------------------------

Pending::Pending() : PelornLockable("Graphics")
{
    for (int i = 0; i < kCapacity; ++i) {
        // A sequence equal to a position marks the cell as free for the producer of that position.
        cells[i].sequence.store(size_t(i), std::memory_order_relaxed);
        cells[i].object = nullptr;
    }
}

Pending::~Pending()
{
    reset();
}

// A bounded ring in which each cell's sequence tells producers and the taker whose turn it is.
bool Pending::push(Object* object)
{
    // Set before the object is published, because afterwards the taker may already own it.
    // Objects::take later points it to the list's fade.
    object->setFade(&fade);
    size_t at = writePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells[at % kCapacity];
        const size_t seq = cell.sequence.load(std::memory_order_acquire);
        // Zero means the cell is free for this position. Negative means it still holds an object
        // from the lap before, so the ring is full and the object is not accepted. Positive means
        // another producer got here first, and the position is read again.
        const intptr_t diff = intptr_t(seq) - intptr_t(at);
        if (diff == 0) {
            if (writePos.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                cell.object = object;
                // The release store comes after the object is written, so a pop that sees at + 1
                // also sees the object.
                cell.sequence.store(at + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false;
        } else {
            at = writePos.load(std::memory_order_relaxed);
        }
    }
}

// Works for one taker at a time, as readPos is advanced without a swap; reset and Objects::take
// hold the lock around it. Null means empty, or that the next producer has claimed its cell but
// not yet filled it.
Object* Pending::pop()
{
    const size_t at = readPos.load(std::memory_order_relaxed);
    Cell& cell = cells[at % kCapacity];
    if (cell.sequence.load(std::memory_order_acquire) != at + 1) return nullptr;
    Object* object = cell.object;
    readPos.store(at + 1, std::memory_order_relaxed);
    // Frees the cell for the producer one lap on: position 3 has sequence 3 when free, 4 when
    // filled, and 3 + kCapacity after the pop.
    cell.sequence.store(at + kCapacity, std::memory_order_release);
    return object;
}

void Pending::reset()
{
    lock(kLockForever);
    while (Object* o = pop())
        delete o;
    unlock();
}

int Pending::size() const
{
    // Counts claimed cells that are not yet filled, so it is an estimate while producers are at
    // work.
    return int(writePos.load(std::memory_order_acquire) - readPos.load(std::memory_order_acquire));
}

// -- The list ---------------------------------------------------------------------------------

Objects::Objects() : Fade(Fade::Shown), PelornLockable("Graphics") {}

Objects::~Objects()
{
    reset();
}

void Objects::draw(IDrawContext& context)
{
    paintThrough(context, this, view());
}

void Objects::paint(Canvas& canvas, const View& view)
{
    lock(kLockForever);
    canvas.setFont("Quorvalen", 12, 0);
    // Counts paints, not time: the fade starts moving only after hold has run down.
    if (hold >= 1) {
        hold -= 1;
    } else if (stage == FadingOut || stage == FadingIn) {
        opacity.tick();
        if (!isRunning(opacity)) stage = stage == FadingOut ? Stage(4) : Shown;
    }
    // Starting colour for shapes that come before the first Colour in the chain; its alpha follows
    // the list's opacity.
    const ColourRGB white(0xFFFFFF00u | alphaOf(opacity.get()));
    canvas.setLineColour(white);
    canvas.setFontColour(white);
    canvas.setFillColour(white);
    for (Object* o = next; o; o = o->next)
        o->paint(canvas, view);
    canvas.resetFont();
    // Painted last, so the outgoing objects lie over the new ones. It sets its own font and
    // colours.
    if (fadingOut) fadingOut->paint(canvas, view);
    unlock();
}

bool Objects::isAnimated()
{
    if (isRunning(opacity)) return true;
    lock(kLockForever);
    bool animated = false;
    for (Object* o = next; o && !animated; o = o->next)
        animated = o->isAnimated();
    if (!animated && fadingOut) animated = fadingOut->isAnimated();
    unlock();
    return animated;
}

void Objects::take(Pending& pending)
{
    // The pending lock is taken before the list's own; code that needs both must keep this order
    // to avoid a deadlock.
    pending.lock(kLockForever);
    lock(kLockForever);
    // The list is itself an Object whose next is the head of the chain, so an empty list needs no
    // special case.
    Object* tail = this;
    while (tail->next)
        tail = tail->next;
    while (Object* o = pending.pop()) {
        auto* command = dynamic_cast<Command*>(o);
        if (!command) {
            o->next = nullptr;
            o->setFade(this);
            o->prepare();
            tail->next = o;
            tail = o;
            continue;
        }
        // A finite positive duration gives a cross-fade: the present chain moves to fadingOut,
        // replacing any earlier one at once, and objects that follow the command fade in. With
        // zero, negative, infinite or NaN durations, FadeAll acts like Clear.
        if (command->kind == Command::FadeAll && command->duration > 0 && std::isfinite(command->duration)) {
            if (next) {
                delete fadingOut;
                fadingOut = new Objects;
                fadingOut->next = next;
                next = nullptr;
                // The moved objects must follow the outgoing list's opacity, or they would fade in
                // with the new ones.
                for (Object* moved = fadingOut->next; moved; moved = moved->next)
                    moved->setFade(fadingOut);
                fadingOut->editInfo = editInfo;
                fadingOut->fadeOut(float(command->duration), 0);
            }
            fadeIn(float(command->duration), 0);
        } else if (command->kind == Command::Clear || command->kind == Command::FadeAll) {
            clear();
            delete fadingOut;
            fadingOut = nullptr;
        }
        // The old tail may have been deleted or moved to fadingOut, so it is looked up again
        // before the next object is linked.
        tail = this;
        while (tail->next)
            tail = tail->next;
        delete command;
    }
    unlock();
    pending.unlock();
}

void Objects::reset()
{
    lock(kLockForever);
    clear();
    delete fadingOut;
    fadingOut = nullptr;
    unlock();
}

int Objects::count() const
{
    int n = 0;
    for (const Object* o = next; o; o = o->next)
        ++n;
    return n;
}

} // namespace Graphics
} // namespace Qx
