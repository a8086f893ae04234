#pragma once
// The colour picker (a swatch that opens a grid of 64 colours) and the "GENERAL COMMENTS" page
// of the song viewer, a framed multi-line editor of the song's comments. Main thread only.
#include "ui/Button.h"

#include <string>

namespace Qx {

class PelornTextEdit;

class PelornPalette : public Button
{
public:
    enum State : int32_t
    {
        Closed = 0,
        Held = 1,    // open while the pointer is held
        Waiting = 2, // open, waiting for a click or a key
    };

    PelornPalette();
    ~PelornPalette() override = default;

    // The 64 colours; the committed colour's cell is marked.
    void init();
    void show(ColourRGB c, State s);
    void hide() { state = Closed; }
    bool isModal() const override { return state != Closed || modal; }
    // Both give the picked colour (kind 3).
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    // The swatch; an integer value other than the committed colour becomes it.
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    using Button::draw;
    // The open grid with its top-left corner at p.
    void drawPalette(IDrawContext* ctx, Point p);

    State getState() const { return state; }
    int getIndex() const { return index; }
    ColourRGB getColourAt(int cell) const { return colours[cell & 63]; }
    const Rect& getGrid() const { return grid; }
    // The side of one cell.
    int cellSize() const { return (2 * metrics->size * 5) / 16; }

private:
    // The last cell of colour c, else 0.
    int cellOf(ColourRGB c) const;
    void close();

    State state = Closed;
    int32_t index = 0;
    ColourRGB colours[64];
    Rect grid{0, 0, 0, 0};
    // Where the press that opened the palette was: a release elsewhere closes it.
    Point pressPoint{INT32_MIN, INT32_MIN};
};

// Where the general view finds the comments text: the song viewer implements it.
class CommentsSource
{
public:
    virtual ~CommentsSource() = default;
    virtual std::string& comments() = 0;
};

class GeneralView : public Control
{
public:
    // source may be null: the page then edits a text of its own.
    GeneralView(const Rect& r, CommentsSource* source);
    ~GeneralView() override;

    // Unchanged or only moved: false; resized: the editor laid out, the page flushed, true.
    bool setSize(Rect r) override;
    // The editor takes the key; its text becomes the comments at once.
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    // The page behind the text: a black rim, the tan band with the title and the text area.
    void drawBackground(IDrawContext* ctx, Rect r);

    PelornTextEdit& getEditor() { return *editor; }

private:
    std::string& comments();

    PelornTextEdit* editor;
    CommentsSource* source;
    std::string ownText;
};

} // namespace Qx
