#pragma once
// The undo dialog: lists the undo history's snapshots, newest first, with the time each was
// taken and its label, and lets the user pick one with the keys. It owns the history for the
// whole life of the pattern editor page; the page restores the picked entry. Main thread only.
#include "model/Undo.h"
#include "ui/PelornUI.h"

namespace Qx {

class PelornModule;

class PelornUndoUI : public PelornUI
{
public:
    // Entries listed at most.
    static constexpr int kLines = 100;

    PelornUndoUI(IEditor* editor, PelornModule* song);
    ~PelornUndoUI() override;

    // Empties the history and stores the song's pattern 0 as "Original version.".
    void restart();
    // Placed at r, the current position selected, flushed and shown.
    void open(const Rect& r);
    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    // Kind 1: payload 1 when Enter confirmed the selection, else 0.
    Value keyboard(PelornKeyCode& key) override;
    // Taken and ignored.
    Value mouse(Point, int) override { return Value::integer(0); }
    bool isModal() const override { return visible; }
    // Leading entries, at most kLines.
    int entries() const;

    class Undo history;
    int32_t selected = 0;

private:
    PelornModule* module;
};

} // namespace Qx
