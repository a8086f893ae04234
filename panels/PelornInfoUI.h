#pragma once
// The information bar under the pattern grid (beside it in concert mode): the cell at the
// cursor, the block selection or the log. This form keeps its visibility, stage, slide and
// height by mode and draws its strip; the bar's contents come with the information bar itself.
#include "pattern/PageParts.h"

namespace Qx {

class PelornInfoUI : public IPageInfoBar
{
public:
    PelornInfoUI(IEditor* editor, PelornEditInfo* info);

    bool isModal() const override { return visible; }
    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    Value keyboard(PelornKeyCode&) override { return Value::integer(0); }
    Value mouse(Point, int) override { return Value::integer(0); }

    void setEditInfo(PelornEditInfo* info) override { editInfo = info; }
    // Mode 2 shows the log; toggling again returns to the mode before.
    void toggleLog() override;
    void show(bool on) override;
    void setHeight(int h, bool animated) override;
    void drawFor(IDrawContext* ctx, const PelornSubrow& subrow) override;
    bool isGrowing() const override { return growing; }

    // The covering panel the grid asks about.
    float animation() const override { return height > 0 ? shown / float(height) : 0.0f; }
    Rect rectangle() const override { return View::rectangle; }

    PelornEditInfo* editInfo;
};

} // namespace Qx
