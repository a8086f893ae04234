/*
 * Lists the snapshots of the undo history as a modal dialog and moves one selection through them
 * by key. Construction publishes the history through _global and seeds it with the song's pattern
 * 0. After open() shows the list, keyboard() changes the selection until Enter or Escape hides it.
 * Nothing is restored here: the caller acts on the returned 1 and reads the selected index.
 */
#include "pattern/PelornUndoUI.h"

#include "base/Palette.h"
#include "engine/Global.h"
#include "model/PelornModule.h"
#include "ui/Keys.h"

#include <algorithm>
#include <cstdio>

namespace Qx {

PelornUndoUI::PelornUndoUI(IEditor* editor, PelornModule* song)
    : PelornUI(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), editor, PELORN_CLASS_TYPE(21), nullptr),
      history(song), module(song)
{
    text = "Undo";
    if (_global) _global->undo = &history;
    restart();
}

PelornUndoUI::~PelornUndoUI()
{
    // Cleared only while it still points at this history, so a dialog that has since published its
    // own is not cut off.
    if (_global && _global->undo == &history) _global->undo = nullptr;
}

void PelornUndoUI::restart()
{
    selected = 0;
    history.clear();
    if (module) history.add(&module->patterns[0], "Original version.");
}

void PelornUndoUI::open(const Rect& r)
{
    rectangle = r;
    selected = history.position;
    flush();
    visible = true;
    dirty = true;
}

int PelornUndoUI::entries() const
{
    int n = 0;
    // Stops at the first index without an entry, so draw() can dereference every index below the
    // returned count.
    while (n < kLines && history.entry(n))
        ++n;
    return n;
}

void PelornUndoUI::draw(IDrawContext* ctx)
{
    drawBackground(ctx, rectangle, "Undo");
    const int s = metrics->width;
    const int lh = metrics->size;
    const int g = metrics->margin;
    const int hdr = titleHeight();
    ctx->setFont("Arial", lh * 14 / 16, 1);
    Rect line{rectangle.left + 2 * g, rectangle.top + hdr + g, rectangle.right - g,
              rectangle.top + hdr + g + lh};
    const int n = entries();
    for (int i = 0; i < n; ++i, line.top += lh, line.bottom += lh) {
        const Undo::Entry& e = *history.entry(i);
        char time[16];
        std::snprintf(time, sizeof time, " %02d:%02d", e.time.tm_hour, e.time.tm_min);
        if (i == selected) {
            ctx->setFillColour(COLOUR_GREY);
            ctx->fillRect(line);
        }
        ctx->setFontColour(COLOUR_BLACK);
        ctx->drawString(time, line, false, 8);
        // Entries newer than the position can be redone.
        ctx->setFontColour(i < history.position ? COLOUR_GREY : COLOUR_WHITE);
        ctx->drawString(e.label, Rect{line.left + 4 * s, line.top, line.right, line.bottom}, false, 8);
    }
    dirty = false;
}

Value PelornUndoUI::keyboard(PelornKeyCode& key)
{
    const int n = entries();
    int next = selected;
    switch (key.virt) {
    case Keys::Escape:
        visible = false;
        return Value::integer(0);
    case Keys::Enter:
        visible = false;
        return Value::integer(1);
    case Keys::Up:
        next = selected - 1;
        break;
    case Keys::Down:
        next = selected + 1;
        break;
    case Keys::PageUp:
        next = selected - 10;
        break;
    case Keys::PageDown:
        next = selected + 10;
        // A step that would land in the last ten entries goes to the very last one: with 30
        // entries, 5 moves to 15, but 10 moves to 29.
        if (next > n - 11) next = n - 1;
        break;
    case Keys::Home:
        next = 0;
        break;
    case Keys::End:
        next = n - 1;
        break;
    default:
        return Value::integer(0);
    }
    selected = n > 0 ? std::clamp(next, 0, n - 1) : 0;
    dirty = true;
    return Value::integer(0);
}

} // namespace Qx
