#pragma once
// The interactive widget base: keyboard, mouse and wheel handlers, value, colours, caption,
// corner rounding and an off-screen cache of the last composed face; and the id-keyed container
// that a panel keeps its controls in. Main thread only.
#include "base/Palette.h"
#include "base/PelornKeyCode.h"
#include "ui/IDrawContext.h"
#include "ui/View.h"

#include <map>
#include <string>
#include <vector>

namespace Qx {

class IEditor;

// A label drawn beside a control.
struct Caption
{
    enum Style : int32_t
    {
        None = 0,
        Left = 1,
        Above = 2,
        LeftAligned = 3, // left of the control, right-aligned towards it
    };

    std::string text;
    // Shown instead of the text by a control with too little room for it; empty: none.
    std::string brief;
    Style style = None;
    // 0 takes the style's default, which is then stored.
    int32_t size = 0;
    ColourRGB colour = COLOUR_WHITE;
};

class Control : public View
{
public:
    // Writes the text of an integer into a 32-byte buffer; a control that has one shows that
    // text for its value.
    using ValueToText = void (*)(int32_t value, char* buffer);
    // Layout sizes shared through a pointer, so that one record serves a whole panel.
    struct Metrics
    {
        int32_t width = 0;
        int32_t size = 0;
        int32_t margin = 0;
        int32_t lift = 0;
    };

    // The current frame's standard metrics, mouse capture (the frame releases it) and pattern
    // font cell: each frame keeps its own (FrameState), and these hold the values of the frame
    // that last drew or took an event. Outside any frame they are the process's own.
    static Metrics font;
    static Control* focus;
    static Size pattern_font_size;

    explicit Control(PELORN_CLASS_TYPE type = PELORN_CLASS_NONE, Metrics* metrics = nullptr);
    ~Control() override;

    void draw(IDrawContext*) override {}

    virtual Value keyboard(PelornKeyCode& key) = 0;
    virtual Value mouse(Point p, int buttons) = 0;
    // Edges included; the flags are not looked at.
    virtual bool mouseTest(const Point& p, int flags);
    virtual Value wheel(Point p, float delta);
    virtual void OnGetFocus() {}
    virtual void OnLoseFocus() {}
    virtual bool isModal() const { return modal; }
    virtual void setModal(bool b) { modal = b; }
    virtual bool isEnabled() const { return enabled; }
    virtual void setEnabled(bool b);
    virtual void enable() { setEnabled(true); }
    virtual void disable() { setEnabled(false); }
    // True for controls that use the arrow keys themselves, so a dialog leaves Up and Down alone.
    virtual bool needsCursors() const { return false; }
    virtual IDrawContext* getOffscreen() { return offscreen.get(); }
    // Drops the cached context, the first cached image and the background image; the second
    // cached image stays until destruction.
    virtual void flush();
    virtual void draw(IDrawContext* ctx, Value value, bool focused) = 0;
    virtual void drawBorder(IDrawContext* ctx);
    virtual void drawCaption(IDrawContext* ctx);
    virtual void showBorder(bool b) { border = b; }
    virtual void setValue(int v);
    virtual ColourRGB getColour() const { return colour; }
    // Neither colour setter marks the control dirty.
    virtual void setColour(ColourRGB c);
    virtual void setColour(ColourRGB c, ColourRGB s);
    virtual void setBackground(ColourRGB c) { backgroundColour = c; }
    virtual void setRounding(const Rounded& r);
    virtual void updateRounding(IDrawContext* ctx, int radius);
    // Trailing spaces are dropped.
    virtual void setText(const char* s);
    virtual void setCaption(const char* text, Caption::Style style, ColourRGB colour, int size);
    virtual void setCaption(Caption::Style style, int size);
    void setBriefCaption(const char* text);
    // A rectangle at most 1 high gets the pattern font's height plus two margins, and a change of
    // width or height also flushes.
    bool setSize(Rect r) override;
    // The rectangle with its outline's pixels and its caption beside it.
    Rect drawnArea() const override;

    // The capture step that mouse handlers run first.
    void doMouseCapture(const Point& p, int buttons);

    // Red, green and blue × 0.43, truncated; alpha kept.
    static ColourRGB darker(ColourRGB c);

    int32_t getValue() const { return value; }
    const std::string& getText() const { return text; }
    const Caption& getCaption() const { return caption; }
    const Rounded& getRounding() const { return rounding; }
    ColourRGB getShade() const { return shade; }
    ColourRGB getBackground() const { return backgroundColour; }
    const Metrics& getMetrics() const { return *metrics; }
    void setMetrics(Metrics* m);
    void setValueText(ValueToText f) { valueText = f; }

protected:
    // Set by the panel base: panels never take the mouse capture.
    bool panel = false;

    int32_t value = 0;
    std::string text;
    ValueToText valueText = nullptr;
    Metrics* metrics;
    int32_t* margin;
    int32_t* lift;
    bool focusShown = false;
    bool mark = false;
    bool border = true;
    bool compact = false;
    bool enabled = true;
    bool modal = false;
    Caption caption;
    IDrawContextPtr offscreen;
    IBitmapPtr firstImage;
    IBitmapPtr secondImage;
    ColourRGB colour{0x000000FF};
    ColourRGB shade = COLOUR_BLACK;
    ColourRGB backgroundColour = COLOUR_BLACK;
    Rounded rounding{0, 15, COLOUR_TRANSPARENT};
};

// The widget state a window's frames share: the values behind Control::font, Control::focus and
// Control::pattern_font_size. The frames of one editor share one state; a frame without an
// editor has its own. Main thread only.
class FrameState
{
public:
    // The state of the editor's frames, one more user; a new one starts from the values in use,
    // without the mouse capture.
    static FrameState* acquire(const IEditor* editor);
    // One user less; the last one deletes the state.
    static void release(FrameState* state);
    // The state of the editor's frames, null when it has none.
    static FrameState* of(const IEditor* editor);
    // The state whose values Control's fields hold; null before any frame made one current.
    static FrameState* current();
    // Control's fields take this state's values; the values they held go back to their state.
    void makeCurrent();
    // A control that goes away is no state's mouse capture any more, nor the top view of a mark.
    static void forget(const Control* control);

    // A view marked dirty: its drawn area in frame coordinates, under the top view it sits in
    // (the page a frame shows), unless a frame of the current state is drawing all of it now. A
    // picture it is drawn into (View::drawnInto) is composed again at its next draw.
    // On another thread it only counts the mark, and every frame redraws whole at its next turn.
    static void noteDirty(View* view);
    // An area of a top view (the page a frame shows), in its coordinates, marked as noteDirty
    // marks a view's: a page that knows what of it changed marks just that.
    static void noteArea(View* top, Rect area);
    // How many views were marked dirty off the frames' thread so far.
    static unsigned marksElsewhere();
    struct DirtyArea
    {
        const View* top = nullptr;
        Rect area;
    };
    // The areas noted since the frames last took them; many under one top view become one.
    std::vector<DirtyArea> dirtyAreas;
    // Set while a frame of this state draws, with the context it draws into when known. A view
    // marked dirty then inside what the frame is drawing, or by its own drawing, is composing; a
    // mark that reaches beyond what the frame draws is kept for the next frame.
    bool drawing = false;
    const IDrawContext* drawingInto = nullptr;
    // The control a panel's container is drawing now: its marks on itself are composing.
    const View* composing = nullptr;

    // This state's values; the current state's live in Control's fields until another is made
    // current.
    Control::Metrics font;
    Control* focus = nullptr;
    Size patternFontSize;

private:
    explicit FrameState(const IEditor* editor);
    // Notes a mark that is to be drawn: the top view composes again, the area joins the list.
    static void keep(FrameState* state, View* top, Rect area);
    // Control's fields into this state.
    void store();

    const IEditor* editor;
    int users = 0;
};

// A panel's child controls by id. The first control added fixes whether the container owns
// them (added by pointer) or not (added by reference); mixing the two stops the program.
class Controls
{
public:
    Controls() = default;
    Controls(const Controls&) = delete;
    Controls& operator=(const Controls&) = delete;
    // Releases the map only: owned controls are deleted by the owner or by free.
    virtual ~Controls() = default;

    // From the highest id down, so lower ids end on top.
    virtual void draw(IDrawContext* ctx);
    virtual Value keyboard(PelornKeyCode& key);
    virtual Value mouse(Point p, int buttons);
    virtual Value wheel(Point p, float delta);
    virtual void flush();

    // Without an id the control goes under the current number of entries. A present id keeps
    // its control.
    void add(Control& c);
    void add(Control* c);
    void add(int id, Control& c);
    void add(int id, Control* c);

    // The id under p (lowest first), or with modalFirst the first modal control; -1 for none.
    int find(const Point& p, bool modalFirst) const;
    bool isModal() const;
    void setDirty(bool b);
    void setBackground(ColourRGB c);
    // Every control keeps its radius and mask and takes this colour outside its corners.
    void setRounding(ColourRGB c);
    // Ids first..last share one rounded block: top corners on first, bottom ones on last.
    void group(int first, int last);
    // Deletes the controls of an owning container; a non-owning one is left as it is.
    void free();
    // The controls, those added later too, are drawn into the view's own picture (View::drawnInto).
    void drawInto(View* owner);

    Control* get(int id) const;
    size_t size() const { return controls.size(); }
    bool isOwned() const { return owned; }
    const std::map<int, Control*>& all() const { return controls; }

private:
    void insert(int id, Control* c, bool byPointer);

    std::map<int, Control*> controls;
    bool owned = false;
    View* picture = nullptr;
};

} // namespace Qx
