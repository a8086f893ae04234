#include "pattern/PelornPatternUI.h"

#include <algorithm>

namespace Qx {

PelornPatternUI::Thumb::Thumb(PelornEditor* e) : PatternOverview(PELORN_CLASS_THUMB), editor(e)
{
    colour = COLOUR_DARKGREY;
}

bool PelornPatternUI::Thumb::check()
{
    const bool was = changed;
    changed = false;
    return was;
}

Value PelornPatternUI::Thumb::mouse(Point p, int buttons)
{
    if (buttons == 0) return Value::None;
    const int w = std::max(rectangle.width(), 1), h = std::max(rectangle.height(), 1);
    const int channel = std::clamp((p.x - rectangle.left) * 64 / w, 0, 63);
    const int row = std::clamp((p.y - rectangle.top) * rows / h, 0, std::clamp(rows - 1, 0, 255));
    return Value::packed(uint32_t(row) << 24 | uint32_t(channel) << 8);
}

void PelornPatternUI::Thumb::draw(IDrawContext* ctx, Value, bool)
{
    if (!ctx) return;
    ctx->setFillColour(colour);
    ctx->fillRect(rectangle);
    setDirty(false);
}

} // namespace Qx
