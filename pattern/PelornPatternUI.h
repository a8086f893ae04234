#pragma once
// The pattern grid of the pattern editor page. This form keeps its edit info and records the
// scroll offsets it is given; its thumb is the miniature of the current pattern that the host
// toolbar shows.
#include "base/Anim.h"
#include "model/Position.h"
#include "pattern/PelornEditInfo.h"
#include "ui/PelornToolbarUI.h"

#include <vector>

namespace Qx {

class PelornEditor;

class PelornPatternUI
{
public:
    // The miniature of the current pattern (class type 47): a click names the cell under it.
    class Thumb : public PatternOverview
    {
    public:
        explicit Thumb(PelornEditor* editor);
        ~Thumb() override = default;

        // Answers and clears the changed flag.
        bool check() override;
        int rowCount() const override { return rows; }
        Value keyboard(PelornKeyCode&) override { return Value::None; }
        // Without buttons Value::None; else kind 3 holding row << 24 | channel << 8 of the cell
        // under p, the 64 channels across and the rows down the thumb.
        Value mouse(Point p, int buttons) override;
        // Fills the rectangle in the colour.
        void draw(IDrawContext* ctx, Value v, bool focused) override;
        using Control::draw;

        PelornEditor* editor;
        int rows = 64;
        bool changed = false;
    };

    struct Offset
    {
        Position position;
        float time = 0.0f;
        Anim<float>::Curve curve = nullptr;
    };

    // Scrolls the grid to the position over time along the curve; this form records it.
    void setOffset(Position position, float time, Anim<float>::Curve curve)
    {
        offsets.push_back(Offset{position, time, curve});
    }

    PelornEditInfo info;
    std::vector<Offset> offsets;
};

} // namespace Qx
