#pragma once
// The kit's controls: a view with a value, a tag and a listener that hears of value changes
// and edits.
#include "platform/vstgui/CFrame.h"

#include <cstdint>

namespace VSTGUI {

class CControl;

class IControlListener
{
public:
    virtual ~IControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    virtual int32_t controlModifierClicked(CControl*, long) { return 0; }
    virtual void controlBeginEdit(CControl*) {}
    virtual void controlEndEdit(CControl*) {}
};

class CControl : public CView
{
public:
    CControl(const CRect& size, IControlListener* listener = nullptr, int32_t tag = 0)
        : CView(size), listener(listener), tag(tag)
    {
    }

    virtual void setValue(float v) { value = v; }
    virtual float getValue() const { return value; }
    int32_t getTag() const { return tag; }
    void setTag(int32_t t) { tag = t; }
    IControlListener* getListener() const { return listener; }
    void setListener(IControlListener* l) { listener = l; }

    // Tell the listener that an edit begins or ends.
    virtual void beginEdit()
    {
        if (listener) listener->controlBeginEdit(this);
    }
    virtual void endEdit()
    {
        if (listener) listener->controlEndEdit(this);
    }
    // Tells the listener of a new value.
    virtual void valueChanged()
    {
        if (listener) listener->valueChanged(this);
    }

protected:
    IControlListener* listener;
    int32_t tag;
    float value = 0;
};

} // namespace VSTGUI
