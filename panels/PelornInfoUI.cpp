#include "panels/PelornInfoUI.h"

#include "base/Theme.h"

namespace Qx {

PelornInfoUI::PelornInfoUI(IEditor* editor, PelornEditInfo* info)
    : IPageInfoBar(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), editor, PELORN_CLASS_PANEL, nullptr),
      editInfo(info)
{
    visible = false;
}

void PelornInfoUI::toggleLog()
{
    if (mode == 2) {
        mode = savedMode == 2 ? 0 : savedMode;
    } else {
        savedMode = mode;
        mode = 2;
    }
    dirty = true;
}

void PelornInfoUI::show(bool on)
{
    visible = on;
    closing = 0.0f;
    dirty = true;
}

void PelornInfoUI::setHeight(int h, bool animated)
{
    height = h;
    growing = animated;
    shown = float(h);
    dirty = true;
}

void PelornInfoUI::draw(IDrawContext* ctx)
{
    ctx->setFillColour(Theme::palette[8]);
    ctx->fillRect(View::rectangle);
    dirty = false;
}

void PelornInfoUI::drawFor(IDrawContext* ctx, const PelornSubrow&)
{
    draw(ctx);
}

} // namespace Qx
