/*
 * Provides a basic panel laid over the pattern grid and fills the shared table of makers through
 * which the page creates its panels. Opening sets the rectangle and shows the panel, drawing
 * clears the dirty flag, and closing sets it again. The table is filled during static
 * initialisation and again when the exported C function is called; a repeat only assigns the same
 * makers.
 */
#include "panels/PelornCodePanels.h"

#include "engine/Pelorn.h"
#include "formula/PelornParser.h"
#include "model/PelornRow.h"
#include "panels/PelornInfoUI.h"
#include "panels/PelornKeyboardUI2.h"
#include "panels/PelornListingUI.h"
#include "pattern/PelornEditInfo.h"
#include "ui/Keys.h"

namespace Qx {

PelornCodePanel::PelornCodePanel(IEditor* editor, const char* t)
    : IPageCodePanel(editor, PELORN_CLASS_PANEL), title(t)
{
}

void PelornCodePanel::draw(IDrawContext* ctx)
{
    drawBackground(ctx, rectangle, title.c_str());
    dirty = false;
}

// Escape and unhandled keys both return 0, so the result alone does not tell that the panel
// closed.
Value PelornCodePanel::keyboard(PelornKeyCode& key)
{
    if (key.virt == Keys::Escape) {
        close();
        return Value::integer(0);
    }
    if (key.virt == Keys::Enter) return Value::integer(1);
    return Value::integer(0);
}

void PelornCodePanel::open(PelornPatternUI& grid, bool forSelection)
{
    selection = forSelection;
    const Rect& r = grid.getSize();
    // Cuts a quarter off each side: a grid from 100 to 900 gives 300 to 700.
    rectangle = Rect{r.left + r.width() / 4, r.top + r.height() / 4, r.right - r.width() / 4,
                     r.bottom - r.height() / 4};
    visible = true;
    dirty = true;
}

void PelornCodePanel::close()
{
    visible = false;
    dirty = true;
}

// The formula editor lives in PelornFormulaUI.cpp.

void registerPagePanels()
{
    PagePanelMakers& m = pagePanelMakers();
    m.infoBar = [](IEditor* e, PelornEditInfo* info) -> IPageInfoBar* { return new PelornInfoUI(e, info); };
    m.formula = [](IEditor* e) -> IPageCodePanel* { return new PelornFormulaUI(e); };
    m.macro = [](IEditor* e) -> IPageCodePanel* { return new PelornMacroUI(e); };
    m.event = [](IEditor* e) -> IPageCodePanel* { return new PelornEventUI(e); };
    m.listing = [](IEditor* e) -> IPageCodePanel* { return new PelornListingUI(e); };
    m.shortcutEditor = [](IEditor* e) -> IShortcutEditor* { return new PelornKeyboardUI2(e); };
    m.codeBox = []() -> PelornTextEdit* { return new PelornCodeEdit(); };
    m.codeBoxOverlay = [](PelornTextEdit& box, IDrawContext* ctx, const Point& origin) {
        // A box of another type casts to null and draws no overlay.
        if (auto* code = dynamic_cast<PelornCodeEdit*>(&box)) code->drawOverlay(ctx, origin);
    };
}

} // namespace Qx

// Pulled into the bundle by name, so the page finds its panels wherever it is built.
extern "C" void QxPagePanels()
{
    Qx::registerPagePanels();
}

namespace {
// The comma operator drops the void result and yields true, so initialising this constant runs the
// registration.
const bool registered = (Qx::registerPagePanels(), true);
}
