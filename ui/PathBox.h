#pragma once
// The one-line path box with a browse button at its right end that opens the system's folder
// chooser. Its owner moves the box's right edge left by the button's width; the box's mouse
// area reaches over the button. Main thread only.
#include "ui/IEditor.h"
#include "ui/TextBox.h"

namespace Qx {

class PelornPathBox : public PelornTextBox
{
public:
    // Disabled (it takes no typed text until its owner enables it), small font, light grey.
    PelornPathBox(const Rect& rect, int maxLength, const char* text, IEditor* editor);
    ~PelornPathBox() override = default;

    // The text or cursor moved since the last draw, or the box is marked dirty.
    bool isDirty() const override;
    // Integer 0, or a text value with a path: Enter gives the text (a disabled box opens the
    // chooser first), and a disabled box answers any other key with its text.
    Value keyboard(PelornKeyCode& key) override;
    // A press on the text moves the cursor (integer 0); any other opens the chooser and gives
    // its path.
    Value mouse(Point p, int buttons) override;
    // From the left edge to the right edge + the button's width, edges included.
    bool mouseTest(const Point& p, int flags) override;
    // v must be a text value: it becomes the box's text.
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    void draw(IDrawContext* ctx, bool focused);
    // Runs the folder chooser; a chosen folder becomes the text with one trailing "/". The
    // text, changed or not (valid until it changes), with the cursor at its end.
    const char* openPathDialog();

    int buttonWidth() const;
    void setCompact(bool b) { compact = b; }
    int glyphWidth() const { return cellWidth(); }
    // Forgets what was drawn, so the next draw composes again.
    void touch() { drawnText.clear(), drawnCursor = -1, setDirty(true); }

    IEditor* editor;
    char title[64] = "Select a directory...";
    IBitmapPtr button;
};

} // namespace Qx
