#include "pattern/PageParts.h"

#include "base/Palette.h"
#include "model/PelornPattern.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/Keys.h"

namespace Qx {

PagePanelMakers& pagePanelMakers()
{
    static PagePanelMakers makers;
    return makers;
}

// ---- pattern options dialog ------------------------------------------------------------------

void PelornPatternOptionsUI::draw(IDrawContext* ctx)
{
    drawBackground(ctx, rectangle, "Pattern Settings");
    dirty = false;
}

Value PelornPatternOptionsUI::keyboard(PelornKeyCode& key)
{
    if (key.virt == Keys::Escape) {
        visible = false;
        return Value::integer(0);
    }
    if (Keys::isEnter(key)) {
        visible = false;
        return Value::integer(1);
    }
    return Value::integer(0);
}

void PelornPatternOptionsUI::open(PelornPattern* p, IEditor*)
{
    pattern = p;
    visible = true;
    dirty = true;
}

void PelornPatternOptionsUI::updateSize(const Rect& area)
{
    rectangle = area;
}

} // namespace Qx
