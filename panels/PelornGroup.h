#pragma once
// The page framework of the instrument editor: a group of controls keyed by id that draws them in
// ascending id order and hands the mouse to the first control under the pointer, and the page
// bound to one model object (an instrument or one of its envelopes) whose life cycle is create,
// attach (model into controls), update (controls into model) and resize. Main thread only.
#include "ui/Control.h"

#include <initializer_list>

namespace Qx {

class IFrame;
class PelornEnvelope;
class PelornInstrument;

class PelornGroup : public Controls
{
public:
    PelornGroup() = default;
    // Deletes the controls the group owns.
    ~PelornGroup() override;

    // The first control in ascending id whose hit test takes the point; a left button moves
    // `focus` to it. Value::None when no control is under the point.
    Value mouse(Point p, int buttons) override;
    // Every control in ascending id order: caption (not for buttons), then the control with its
    // number, or its text for a text box in text mode.
    virtual void draw(IDrawContext* ctx, int focusId);
    using Controls::draw;

    // The control of that id; null for an id the page never made.
    Control* control(int id) const { return controls ? controls->get(id) : nullptr; }

    int32_t focus = 0;
    Controls* controls = this;
};

template <class T> class PelornController : public PelornGroup
{
public:
    PelornController() = default;
    ~PelornController() override = default;

    // attach first, so the controls always show the model as it is now.
    virtual void draw(IDrawContext* ctx, const T& model, int focusId);
    using PelornGroup::draw;
    // The key goes to the control of focusId; whatever it takes writes the page back.
    virtual bool keyboard(PelornKeyCode& key, T& model, int focusId);
    using PelornGroup::keyboard;
    virtual bool mouse(T& model, Point p, int buttons);
    using PelornGroup::mouse;

    virtual void create(const Point& origin, IFrame* frame) = 0;
    virtual void attach(const T& model) = 0;
    virtual void update(T& model) = 0;
    virtual void resize(Point origin, Size size) = 0;

    Controls* container = this;
    Rect area{0, 0, 0, 0};

protected:
    // A checked lookup in `container`: null for a missing id, so a wrong id does nothing.
    Control* at(int id) const { return container ? container->get(id) : nullptr; }
    // The value of control id, or `otherwise` when there is none.
    int valueOf(int id, int otherwise = 0) const
    {
        const Control* c = at(id);
        return c ? c->getValue() : otherwise;
    }
    void setValueOf(int id, int v) const
    {
        if (Control* c = at(id)) c->setValue(v);
    }
    void place(int id, const Rect& r) const
    {
        if (Control* c = at(id)) c->setSize(r);
    }
    // Controls first, first + 1 … in rows `height` high, `tops` below the origin.
    void placeRows(Point o, int first, int left, int right, int height, std::initializer_list<int> tops) const
    {
        int id = first;
        for (int top : tops)
            place(id++, Rect{o.x + left, o.y + top, o.x + right, o.y + top + height});
    }
};

extern template class PelornController<PelornInstrument>;
extern template class PelornController<PelornEnvelope>;

} // namespace Qx
