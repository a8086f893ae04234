#pragma once
// The root of every widget: the class-type id, the tagged value that handlers and drawing exchange,
// and the view with its rectangle (relative to the parent), visibility, dirty flag and parent.
// Main thread only.
#include "base/Types.h"
#include "ui/IBitmap.h"

#include <cstdint>

namespace Qx {

class IDrawContext;

struct Size
{
    int32_t width = 0;
    int32_t height = 0;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

// The result of every keyboard, mouse and wheel handler and the state handed to a control's draw.
struct Value
{
    enum Kind : uint32_t
    {
        Integer = 1,
        Packed = 3,
        Node = 6,
        Text = 7,
        Nothing = 9,
    };

    uint32_t kind = Nothing;
    uint64_t payload = 0;

    static const Value None;

    static constexpr Value integer(int32_t v) { return {Integer, uint64_t(uint32_t(v))}; }
    static constexpr Value packed(uint32_t v) { return {Packed, v}; }
    static Value node(void* p) { return {Node, uint64_t(reinterpret_cast<uintptr_t>(p))}; }
    static Value text(const char* s) { return {Text, uint64_t(reinterpret_cast<uintptr_t>(s))}; }

    // Kinds 0 to 3 hold an integer in the low 32 bits; any other kind reads as 0.
    int32_t toInt() const { return kind < 4 ? int32_t(uint32_t(payload)) : 0; }
    // Kind 7 holds a text; any other kind (or a null text) reads as "".
    const char* toText() const
    {
        const char* s = kind == Text ? reinterpret_cast<const char*>(uintptr_t(payload)) : nullptr;
        return s ? s : "";
    }

    friend constexpr bool operator==(const Value&, const Value&) = default;
};

inline constexpr Value Value::None{Value::Nothing, 0};

// Class-type ids, fixed by each widget's constructor.
enum PELORN_CLASS_TYPE : int32_t
{
    PELORN_CLASS_NONE = 0,
    PELORN_CLASS_SCROLLBAR = 1,
    PELORN_CLASS_TEXTBOX = 2,
    PELORN_CLASS_SLIDER = 3,
    PELORN_CLASS_BUTTON = 4,
    PELORN_CLASS_BUTTONGROUP = 6,
    PELORN_CLASS_PATTERNEDITOR = 7,
    PELORN_CLASS_TOOLBAR = 17,
    PELORN_CLASS_DIALOG = 20,
    PELORN_CLASS_TREEVIEW = 23,
    PELORN_CLASS_LISTBOX = 26,
    PELORN_CLASS_PATHBOX = 27,
    PELORN_CLASS_FILEBOX = 28,
    PELORN_CLASS_SPLASH = 29,
    PELORN_CLASS_ORDERVIEW = 42,
    PELORN_CLASS_SAMPLEVIEW = 43,
    PELORN_CLASS_GENERALVIEW = 44,
    PELORN_CLASS_PATTERNEDITOR_TOOLBAR = 46,
    PELORN_CLASS_THUMB = 47,
    PELORN_CLASS_METERS = 48,
    PELORN_CLASS_PANEL = 52,
};

class PelornClass
{
public:
    explicit PelornClass(PELORN_CLASS_TYPE type = PELORN_CLASS_NONE) : classType(type) {}
    PELORN_CLASS_TYPE getClassType() const { return classType; }

protected:
    PELORN_CLASS_TYPE classType;
};

class View : public PelornClass
{
public:
    explicit View(PELORN_CLASS_TYPE type = PELORN_CLASS_NONE) : PelornClass(type) {}
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    virtual ~View() = default;

    virtual void draw(IDrawContext* ctx) = 0;
    virtual bool isDirty() const { return dirty; }
    // Marking a view dirty outside drawing also notes its drawn area for the frame that shows it
    // (FrameState), so that the frame repaints that area alone.
    virtual void setDirty(bool b);
    // What the view's drawing covers, in its parent's coordinates: its rectangle unless it
    // draws beside it.
    virtual Rect drawnArea() const { return rectangle; }
    virtual void setVisible(bool b) { visible = b; }
    virtual bool isVisible() const { return visible; }
    virtual bool isAnimated() const { return false; }
    virtual Rect& getSize() { return rectangle; }
    virtual const Rect& getSize() const { return rectangle; }
    // True when the width or height changed; false when r equals the rectangle or only moves it.
    // The one size setter of views, controls and panels alike; View::setSize is the plain step
    // that the overrides build on.
    virtual bool setSize(Rect r);
    // The rectangle in frame coordinates.
    virtual void getPosition(Rect& r) const;
    virtual void setParent(View* v) { parent = v; }
    virtual View* getParent() const { return parent; }
    // The view whose own picture this one is drawn into, at its rectangle taken relative to
    // that view (a dialog's or a toolbar's controls, a list's scrollbar): its marks land where
    // that picture is shown. Null when the view draws at its rectangle in its parent's (or,
    // without a parent, the frame's) coordinates.
    void drawnInto(View* v) { owner = v; }
    View* picture() const { return owner; }
    // The view draws its own picture anew at its next draw; the frame is not told (the mark of
    // what changed in it is).
    void recompose() { dirty = true; }
    // A view under this one (the page a frame shows) was marked dirty and the frame was told
    // its area (in this view's coordinates); a page that keeps a composed picture draws that
    // area of it again at its next draw.
    virtual void partMarked(const Rect&) {}
    // From this view's coordinates to the frame's: the parent converts first, then this view
    // adds its own left and top.
    virtual void toPosition(Point& p) const;

protected:
    Rect rectangle{0, 0, 1, 1};
    IBitmapPtr background;
    View* parent = nullptr;
    View* owner = nullptr;
    bool visible = true;
    bool dirty = true;
};

} // namespace Qx
