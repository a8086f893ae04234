/*
 * Shows a directory path that is typed in or chosen in a dialog. The box starts disabled: it then
 * takes no typing, and Enter or a click opens the dialog. Once enabled, typing and clicks in the
 * text return 0 while the path is being edited, Enter hands over the text, and a click further
 * right opens the dialog. The dialog is modal, so keyboard and mouse return only after it has
 * closed.
 */
#include "ui/PathBox.h"

#include "platform/vstgui/CNewFileSelector.h"
#include "ui/Keys.h"
#include "ui/VSTBitmap.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cstdlib>

namespace Qx {

PelornPathBox::PelornPathBox(const Rect& rect, int maxLength, const char* t, IEditor* e)
    : PelornTextBox(rect, maxLength, t ? t : "", false), editor(e)
{
    auto* image = new VSTBitmap;
    image->load("btn_browse.png");
    button = IBitmapPtr(image);
    disable();
    compact = true;
    classType = PELORN_CLASS_PATHBOX;
    Control::setColour(COLOUR_LIGHTGREY);
}

int PelornPathBox::buttonWidth() const
{
    return button.get() ? button->width() : 0;
}

bool PelornPathBox::isDirty() const
{
    return text != drawnText || cursor != drawnCursor || dirty;
}

Value PelornPathBox::keyboard(PelornKeyCode& key)
{
    if (enabled) {
        if (key.virt == Keys::Enter) return Value::text(text.c_str());
        PelornTextBox::keyboard(key);
        return Value::integer(0);
    }
    if (key.virt == Keys::Enter) return Value::text(openPathDialog());
    return Value::text(text.c_str());
}

Value PelornPathBox::mouse(Point p, int)
{
    if (enabled && p.x <= rectangle.right - buttonWidth() - 2) {
        // With the left edge at 10 and cells 8 wide, a click at 37 gives 25 / 8 = 3, the place
        // before the fourth character.
        cursor = std::clamp((p.x - rectangle.left - 2) / cellWidth(), 0, int(text.size()));
        if (numeric) value = std::atoi(text.c_str());
        return Value::integer(0);
    }
    return Value::text(openPathDialog());
}

// Reaches past the rectangle because draw places the button from 4 short of the right edge
// outwards.
bool PelornPathBox::mouseTest(const Point& p, int)
{
    return p.x >= rectangle.left && p.x <= rectangle.right + buttonWidth() && p.y >= rectangle.top &&
           p.y <= rectangle.bottom;
}

void PelornPathBox::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (v.kind != Value::Text) return;
    setText(v.toText());
    draw(ctx, focused);
}

void PelornPathBox::draw(IDrawContext* ctx, bool focused)
{
    if (!ctx) return;
    // The copy keeps the pointer passed below valid even if the base class assigns to text.
    const std::string own = text;
    PelornTextBox::draw(ctx, Value::text(own.c_str()), focused);
    if (!enabled || !button.get()) return;
    const int w = button->width(), h = button->height();
    const Rect& r = rectangle;
    const ColourRGB previous = ctx->setFillColour(shade);
    ctx->fillRect(Rect{r.right - 4, r.top + 1, r.right + w - 4, r.top + h + 2});
    ctx->setFillColour(previous);
    button->draw(ctx, Rect{r.right - 4, r.top + 2, r.right + w - 4, r.top + h + 2}, Point{0, 0}, 255);
}

// The result points into text and holds only until text next changes; after a cancel it is the old
// path.
const char* PelornPathBox::openPathDialog()
{
    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    VSTGUI::CNewFileSelector* selector =
        VSTGUI::CNewFileSelector::create(frame, VSTGUI::CNewFileSelector::kSelectDirectory);
    if (selector) {
        selector->setTitle(title);
        if (!text.empty()) selector->setInitialDirectory(text.c_str());
        if (selector->runModal() && selector->getNumSelectedFiles() > 0) {
            std::string chosen = selector->getSelectedFile(0);
            // The path ends in exactly one slash: "/a/b//" becomes "/a/b/", and "/" stays as it
            // is.
            while (chosen.size() > 1 && chosen.back() == '/')
                chosen.pop_back();
            if (chosen.empty() || chosen.back() != '/') chosen += '/';
            // The limit counts the added slash; a longer path is dropped and the old text stays.
            if (int(chosen.size()) <= maximum) setText(chosen.c_str());
        }
        selector->forget();
    }
    cursor = int(text.size());
    setDirty(true);
    return text.c_str();
}

} // namespace Qx
