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

// ---- mixer -----------------------------------------------------------------------------------

void ChannelsUI::draw(IDrawContext* ctx)
{
    ctx->setFillColour(COLOUR_DARKERGREY);
    ctx->fillRect(rectangle);
    dirty = false;
    masterDirty = false;
}

Value ChannelsUI::keyboard(PelornKeyCode& key)
{
    if (key.virt != Keys::Escape) return Value::integer(0);
    show(false);
    return Value::integer(1);
}

Value ChannelsUI::wheel(Point, float, float)
{
    if (!visible) return Value::integer(0);
    ++wheelSteps;
    dirty = true;
    return Value::integer(1);
}

void ChannelsUI::show(bool on)
{
    visible = on;
    if (!on) all = false;
    setAllDirty();
}

void ChannelsUI::showAll(bool on)
{
    visible = on;
    all = on;
    setAllDirty();
}

void ChannelsUI::updateSize(const Rect& area)
{
    rectangle = area;
    setAllDirty();
}

void ChannelsUI::setAllDirty()
{
    dirty = true;
    masterDirty = true;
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

// ---- scope -----------------------------------------------------------------------------------

void ScopeUI::draw(IDrawContext* ctx, const Rect& r)
{
    ctx->setLineColour(COLOUR_GREEN);
    ctx->moveTo(Point{r.left, (r.top + r.bottom) / 2});
    ctx->lineTo(Point{r.right, (r.top + r.bottom) / 2});
}

} // namespace Qx
