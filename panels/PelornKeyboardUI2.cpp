#include "panels/PelornKeyboardUI2.h"

#include "panels/PanelSurface.h"

#include "base/PelornCommandScheme.h"
#include "editor/PelornEditor.h"
#include "ui/BitmapFonts.h"
#include "ui/Keys.h"
#include "ui/Slider.h"

#include <algorithm>

namespace Qx {

namespace {

constexpr int kRowHeight = 9;
constexpr int kListTop = 20;

void walk(PelornCommand& node, std::vector<PelornCommand*>& out)
{
    for (PelornCommand& child : node.children) {
        if (child.info.id > 0 && child.children.empty()) out.push_back(&child);
        walk(child, out);
    }
}

} // namespace

PelornKeyboardUI2::PelornKeyboardUI2(PelornEditor* editor)
    : PelornUI(Rect{0, 0, 560, 300}, 0, BitmapPtrType<VSTBitmap>(), editor, PELORN_CLASS_TYPE(21), nullptr)
{
}

void PelornKeyboardUI2::collect()
{
    rows.clear();
    walk(_commands, rows);
}

void PelornKeyboardUI2::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    collect();
    const int w = rectangle.width(), h = rectangle.height();
    panelSurface(offscreen, w, h);
    setDirty(false);
    IDrawContext* dc = offscreen.get();
    dc->setFillColour(COLOUR_DARKBLUE);
    dc->fillRect(Rect{0, 0, w, h});
    dc->setLineColour(COLOUR_LIGHTERBLUE);
    dc->drawRect(Rect{0, 0, w - 1, h - 1});
    BitmapFonts& fonts = widgetFonts();
    drawBitmapText(dc, "Keyboard Shortcuts", 6, 5, fonts.fontSmall(), COLOUR_TRANSPARENT, 0);
    drawBitmapText(dc, "x", w - 10, 4, fonts.fontSmall(), COLOUR_TRANSPARENT, 0);
    const int visible = std::max(1, (h - kListTop - 4) / kRowHeight);
    cursor = std::clamp(cursor, 0, std::max(0, int(rows.size()) - 1));
    top = std::clamp(top, std::max(0, cursor - visible + 1), cursor);
    for (int k = 0; k < visible && top + k < int(rows.size()); ++k) {
        const PelornCommand& c = *rows[size_t(top + k)];
        const int y = kListTop + k * kRowHeight;
        const bool lit = top + k == cursor;
        BitmapFont& font = lit ? fonts.fontSmallXor() : fonts.fontSmall();
        drawBitmapText(dc, c.path.c_str(), 6, y, font, COLOUR_TRANSPARENT, 60);
        const std::string keys = recording == top + k ? std::string("Press a key...")
                                 : c.keys.empty()     ? std::string()
                                                      : c.keys.front().key.getText(false, false);
        drawBitmapText(dc, keys.c_str(), 380, y, font, COLOUR_TRANSPARENT, 28);
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

Value PelornKeyboardUI2::keyboard(PelornKeyCode& key)
{
    setDirty(true);
    if (key.release) return Value::integer(0);
    collect();
    if (recording >= 0) {
        if (key.virt != Keys::Escape && recording < int(rows.size())) {
            PelornCommand& c = *rows[size_t(recording)];
            PelornKeyCode k = key;
            k.repeat = 0;
            c.keys.clear();
            c.addKey(k);
        }
        recording = -1;
        return Value::integer(0);
    }
    switch (key.virt) {
    case Keys::Escape:
        setVisible(false);
        break;
    case Keys::Up:
        --cursor;
        break;
    case Keys::Down:
        ++cursor;
        break;
    case Keys::PageUp:
        cursor -= 16;
        break;
    case Keys::PageDown:
        cursor += 16;
        break;
    default:
        if (Keys::isEnter(key) && !rows.empty()) recording = std::clamp(cursor, 0, int(rows.size()) - 1);
        break;
    }
    cursor = std::clamp(cursor, 0, std::max(0, int(rows.size()) - 1));
    return Value::integer(0);
}

Value PelornKeyboardUI2::mouse(Point p, int buttons)
{
    if (!(buttons & 0x100)) return Value::integer(0);
    const int w = rectangle.width();
    if (p.x >= w - 12 && p.y >= 0 && p.y <= 15) {
        recording = -1;
        setVisible(false);
    } else if (p.y >= kListTop) {
        cursor = top + (p.y - kListTop) / kRowHeight;
        if (buttons & 128) recording = cursor;
    }
    setDirty(true);
    return Value::integer(0);
}

Value PelornKeyboardUI2::wheel(Point, float delta)
{
    top = std::max(0, top - int(delta * 3));
    cursor = std::max(cursor, top);
    setDirty(true);
    return Value::integer(0);
}

} // namespace Qx
