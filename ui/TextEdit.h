#pragma once
// The multi-line text editor of the code panels (lines, a cursor that keeps its column,
// selection, a vertical scrollbar and the wheel), drawn on the pattern grid's font; the styled
// text box of the dialogs; and the pitch box set from the note-entry keys. Main thread only.
#include "formula/Graphics.h"
#include "ui/Slider.h"
#include "ui/TextBox.h"

namespace Qx {

class IEditor;

class PelornTextEdit : public PelornTextBox
{
public:
    // A maximum of this many characters makes the editor multi-line.
    static constexpr int32_t kMultiLine = 0x7fffffff;

    PelornTextEdit();
    ~PelornTextEdit() override = default;

    // Without an edit info every handler and the drawing are the text box's.
    Value keyboard(PelornKeyCode& key) override;
    // Point relative to the editor; gives the integer 0.
    Value mouse(Point p, int buttons) override;
    // One line per event while the scrollbar is shown; gives the integer 0.
    Value wheel(Point p, float delta) override;
    // True while the shown scrollbar holds the pointer (or the control's modal flag is set).
    bool isModal() const override;
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    void checkCursor() override;
    // {widest line, lines + 1}; a line after the first counts its newline.
    Point getTextExtents() const override;

    using PelornTextBox::getCursor;
    // Column in characters (from the last newline before the cursor) and line.
    void getCursor(Point& p) const;
    // Negative coordinates change nothing; past a line's end the cursor stops on its newline,
    // past the last line at the text's end.
    void setCursor(const Point& p);

    bool isMultiLine() const { return maximum == kMultiLine; }
    bool isScrollbarShown() const { return scrollbarShown; }

    Graphics::EditInfo* editInfo = nullptr;
    int32_t textMargin = 0;
    int32_t preferredColumn = 0;
    ColourRGB textColour = COLOUR_WHITE;
    PelornScrollbar scrollbar;
    int32_t horizontalScroll = 0;
    int32_t verticalScroll = 0;

protected:
    int lineStart(int i) const;
    int lineEnd(int i) const;
    // Columns count characters (a UTF-8 sequence, or a byte that starts none, is one).
    int column(int i) const;
    // The byte offset of the character at `column` of the line starting at `start`, or the
    // line's end when the line is shorter.
    int atColumn(int start, int column) const;
    int charWidth() const;
    int rowHeight() const;

    bool scrollbarShown = false;
};

// The styled box: a rounded face, the product font and the theme's colours.
class TextBox : public PelornTextEdit
{
public:
    TextBox(const Rect& r, int maximum, const char* text, bool numeric);
    ~TextBox() override = default;

    Value mouse(Point p, int buttons) override;
    void draw(IDrawContext* ctx, Value v, bool focused) override;
};

// A note name and octave, set by a key of the note-entry keyboard.
class PitchBox : public TextBox
{
public:
    PitchBox(const Rect& r, IEditor* editor);
    ~PitchBox() override = default;

    // A note command gives (command - C-0) + 12 × the editor's octave; any other key Value::None.
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    // v must hold an integer: the note name of v mod 12 and the octave v div 12.
    void draw(IDrawContext* ctx, Value v, bool focused) override;

    IEditor* editor;
};

} // namespace Qx
