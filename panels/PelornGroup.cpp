/*
 * Passes drawing, keys and mouse input from a page to its controls. When a control takes input,
 * update carries the page's values back into the model; an answer of Value::None skips update and
 * gives the caller false. Drawing runs the other way, with attach loading the model before
 * anything is painted.
 */
#include "panels/PelornGroup.h"

#include "instruments/PelornEnvelope.h"
#include "instruments/PelornInstrument.h"
#include "ui/TextBox.h"

namespace Qx {

PelornGroup::~PelornGroup()
{
    free();
}

Value PelornGroup::mouse(Point p, int buttons)
{
    if (!controls) return Value::None;
    for (const auto& [id, c] : controls->all()) {
        if (!c || !c->mouseTest(p, -1)) continue;
        if (buttons & 1) focus = id;
        // The first hit ends the search: if it answers Value::None, no control behind it is tried.
        return c->mouse(p, buttons);
    }
    return Value::None;
}

void PelornGroup::draw(IDrawContext* ctx, int focusId)
{
    if (!controls) return;
    for (const auto& [id, c] : controls->all()) {
        if (!c) continue;
        if (c->getClassType() != PELORN_CLASS_BUTTON) c->drawCaption(ctx);
        Value v = Value::integer(c->getValue());
        if (c->getClassType() == PELORN_CLASS_TEXTBOX) {
            const auto* box = dynamic_cast<const PelornTextBox*>(c);
            if (box && !box->isNumeric()) v = Value::text(c->getText().c_str());
        }
        c->draw(ctx, v, id == focusId);
    }
}

template <class T> void PelornController<T>::draw(IDrawContext* ctx, const T& model, int focusId)
{
    attach(model);
    PelornGroup::draw(ctx, focusId);
}

template <class T> bool PelornController<T>::keyboard(PelornKeyCode& key, T& model, int focusId)
{
    Control* c = at(focusId);
    if (!c) return false;
    if (c->keyboard(key) == Value::None) return false;
    update(model);
    return true;
}

template <class T> bool PelornController<T>::mouse(T& model, Point p, int buttons)
{
    if (PelornGroup::mouse(p, buttons) == Value::None) return false;
    update(model);
    return true;
}

// The member bodies live in this source, so each further model type needs a line here and its
// extern twin in the header.
template class PelornController<PelornInstrument>;
template class PelornController<PelornEnvelope>;

} // namespace Qx
