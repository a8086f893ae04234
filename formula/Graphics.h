#pragma once
// Formula drawing objects and the lists that hold them. Formulas append objects to the pending
// list of the formula context; the editor moves them into the drawn list of the shared object,
// and the pattern editor draws that list behind the grid. Positions are cells plus twelfths of
// a column and sixteenths of a row, turned into pixels through the grid's geometry.
//
// Objects that formulas make come from fixed storage set aside at start-up, and appending
// never waits, so the formula functions may run on the render thread. Whatever needs the heap
// (animations, styled text) is built by prepare() on the editor's thread.
#include "base/Anim.h"
#include "base/Fade.h"
#include "base/Lockable.h"
#include "base/RichText.h"
#include "base/Types.h"
#include "model/Position.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace Qx {

class IDrawContext;

// A styled text whose characters an effect changes as a progress value runs from 0 to 1.
class AnimText
{
public:
    using Effect = void (*)(Rich::Text& text, float progress);

    AnimText();
    // The text's characters in white, fully transparent, progress 0 -> 1 over seconds.
    AnimText(const char* text, int size, Effect effect, double seconds);
    virtual ~AnimText() = default;

    static void None(Rich::Text& text, float t);
    // Characters appear from the first to the last.
    static void FadeIn(Rich::Text& text, float t);
    // Characters vanish from the first to the last.
    static void FadeOut(Rich::Text& text, float t);
    // Red, green and blue jitter below white by up to 64 (the library's random source).
    static void Flicker(Rich::Text& text, float t);
    static void Type(Rich::Text& text, float t);

    Anim<float> progress;
    Effect effect = nullptr;
    Rich::Text text;
};

namespace Graphics {

// True while an animation's clock lies within its keys (or has not started).
template <class T> bool isRunning(const Anim<T>& a)
{
    return a.duration != 0 && a.time >= -1 && a.time <= a.duration;
}

// The grid geometry that positions are measured in; the pattern grid provides it.
class EditInfo
{
public:
    virtual ~EditInfo() = default;
    // Pixel offsets of a cell from the grid's current scroll origin (from = -1).
    virtual int getCellX(const Qx::Position& cell, int from) const = 0;
    virtual int getCellY(const Qx::Position& cell, int from) const = 0;

    // The editing font; the text editors draw with it.
    FontInfo font;
    int columnGap = 0;
    int charWidth = 0;
    int rowHeight = 0;
    int lineWidth = 0; // a quarter of the character width
    int layout = 0;    // 1 horizontal
    Anim<float> fontSize;
};

// What converts positions to pixels: the drawn list's origin and grid.
struct View
{
    int32_t originX = 0;
    int32_t originY = 0;
    const EditInfo* editInfo = nullptr;
};

// A cell plus offsets inside it; -1 means not given and counts as 0.
struct Position
{
    Qx::Position cell;
    int32_t x = -1;
    int32_t y = -1;

    // Pixels through the drawn list of the shared object.
    Point get() const;
    int getX() const { return get().x; }
    int getY() const { return get().y; }
    Point get(const View& view) const;

    // The pen: where gfx_draw starts. Process-wide.
    static Position last;
};

// The drawing operations the objects use; the ui floor maps them onto its drawing context.
class Canvas
{
public:
    virtual ~Canvas() = default;
    virtual void setFont(const char* name, int size, int style) = 0;
    virtual void resetFont() = 0;
    virtual void setLineWidth(int width) = 0;
    virtual void setLineColour(ColourRGB c) = 0;
    virtual void setFontColour(ColourRGB c) = 0;
    virtual ColourRGB getFontColour() const = 0;
    virtual void setFillColour(ColourRGB c) = 0;
    virtual void moveTo(const Point& p) = 0;
    virtual void lineTo(const Point& p) = 0;
    virtual void drawRect(const Rect& r) = 0;
    virtual void fillRect(const Rect& r) = 0;
    virtual void drawString(const char* text, const Rect& r, bool opaque, int flags) = 0;
    virtual void drawString(const Rich::Text& text, const Rect& r, int flags) = 0;
};

// Registration point: runs paint(canvas, user) over a canvas that draws into the context.
// Without one, drawing does nothing.
using Paint = void (*)(Canvas& canvas, void* user);
using CanvasHook = void (*)(IDrawContext& context, Paint paint, void* user);
void setCanvasHook(CanvasHook hook);

// Fixed storage for the objects formulas make: kObjects slots made at start-up, taken and
// given back without locks. Render thread: no allocation, no waiting.
namespace Pool {
constexpr int kObjects = 4096;
constexpr size_t kSlot = 704;
// A slot, or null when all are in use or size does not fit.
void* allocate(size_t size);
// False when p is no slot of the pool.
bool release(void* p);
int inUse();
} // namespace Pool

class Object
{
public:
    virtual ~Object() = default;
    // Paints through the registered canvas, positions converted through the drawn list.
    virtual void draw(IDrawContext& context);
    virtual Position getPosition() const { return position; }
    virtual bool isAnimated() { return false; }
    virtual void setFade(const Fade* f) { fade = f; }
    // Builds what needs the heap; editor's thread. Idempotent.
    virtual void prepare() {}
    virtual void paint(Canvas& canvas, const View& view);

    // Deletes every object chained after this one.
    void clear();

    // Objects made by make() live in the pool; delete gives their slot back.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* at) noexcept { return at; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void*, void*) noexcept {}

    Position position;
    Object* next = nullptr; // owned through the chain
    const Fade* fade = nullptr;
};

// An object of the pool, or null when the pool is full.
template <class T, class... Args> T* make(Args&&... args)
{
    void* at = Pool::allocate(sizeof(T));
    return at ? new (at) T(std::forward<Args>(args)...) : nullptr;
}

class Command : public Object
{
public:
    enum Kind : uint32_t
    {
        Clear = 0,
        FadeAll = 1,
    };
    Command(uint32_t kind, double duration) : kind(kind), duration(duration) {}

    uint32_t kind;
    double duration; // seconds
};

// The kinds with a second corner.
class Shape : public Object
{
public:
    Shape(const Position& a, const Position& b) : second(b) { position = a; }
    Position second;
};

class Line : public Shape
{
public:
    using Shape::Shape;
    void paint(Canvas& canvas, const View& view) override;
};

class Box : public Shape
{
public:
    using Shape::Shape;
    void paint(Canvas& canvas, const View& view) override;
};

class Fill : public Shape
{
public:
    using Shape::Shape;
    void paint(Canvas& canvas, const View& view) override;
};

class Text : public Shape
{
public:
    static constexpr int kTextSize = 256;
    // The text is cut to 255 characters.
    Text(const char* text, const Position& a, const Position& b, const FontInfo& font);
    void paint(Canvas& canvas, const View& view) override;

    char text[kTextSize] = {};
    FontInfo font;
    float scale = 1.0f;
};

class TextAnim : public Shape
{
public:
    TextAnim(const char* text, const Position& a, const Position& b, const FontInfo& font,
             AnimText::Effect effect, double seconds);
    void prepare() override;
    bool isAnimated() override;
    void paint(Canvas& canvas, const View& view) override;

    // The text and its timing until prepare() builds the animation.
    char source[Text::kTextSize] = {};
    AnimText::Effect effect;
    double seconds;
    std::optional<AnimText> anim;
    FontInfo font;
    float scale = 1.0f;
};

class Colour : public Object
{
public:
    using Animation = AnimArray<ColourRGB, unsigned char>;
    explicit Colour(ColourRGB colour) : from(colour), to(colour) {}
    // From one colour to another over seconds (smoothed).
    Colour(ColourRGB from, ColourRGB to, double seconds) : from(from), to(to), seconds(seconds), ramp(true) {}
    void prepare() override;
    bool isAnimated() override;
    void paint(Canvas& canvas, const View& view) override;

    ColourRGB from, to;
    double seconds = 0;
    bool ramp = false;
    std::optional<Animation> animation;
};

// A font change; draws nothing.
class Font : public Object
{
public:
    // The current font for texts made from now on. Process-wide.
    static FontInfo font;
    static FontInfo initialFont();
};

// The pending list: objects that formulas appended and the editor has not yet taken, oldest
// first. Any thread may push; only the holder of the mutex takes. Render thread (push): no
// allocation, no waiting.
class Pending : public PelornLockable
{
public:
    static constexpr int kCapacity = Pool::kObjects;

    Pending();
    ~Pending();
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    // Given the pending fade and queued; false (nothing queued) when full.
    bool push(Object* object);
    // The oldest object, or null.
    Object* pop();
    // Deletes everything waiting.
    void reset();
    int size() const;

    Fade fade{Fade::Shown};

private:
    struct Cell
    {
        std::atomic<size_t> sequence;
        Object* object;
    };
    Cell cells[kCapacity];
    alignas(64) std::atomic<size_t> writePos{0};
    alignas(64) std::atomic<size_t> readPos{0};
};

// The list: its next field is the head of the chain. Objects of an earlier generation fade
// out in a list of their own, drawn over it. Editor's thread.
class Objects : public Object, public Fade, public PelornLockable
{
public:
    Objects();
    ~Objects() override;
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;

    void draw(IDrawContext& context) override;
    bool isAnimated() override;
    void paint(Canvas& canvas, const View& view) override;

    // Moves the pending objects here in order; clear and fade commands act on this list.
    void take(Pending& pending);
    // Under the mutex: empties the chain and drops the fading-out list.
    void reset();
    int count() const;
    View view() const { return View{originX, originY, editInfo}; }

    int32_t originX = 0;
    int32_t originY = 0;
    EditInfo* editInfo = nullptr;
    Objects* fadingOut = nullptr;
};

// The drawn list's grid.
EditInfo* getEditInfo();

} // namespace Graphics
} // namespace Qx
