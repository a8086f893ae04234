#pragma once
// Formula drawing objects and the list that holds them: one list is pending in the formula
// context, one is drawn by the pattern editor, in the shared object.
#include "base/Fade.h"
#include "base/Lockable.h"
#include "model/Position.h"

#include <cstdint>

namespace Qx {

class IDrawContext;
class PelornEditInfo;

namespace Graphics {

// A cell plus offsets inside it; -1 counts as 0.
struct Position
{
    Qx::Position cell;
    int32_t x = -1;
    int32_t y = -1;
};

class Object
{
public:
    virtual ~Object() = default;
    virtual void draw(IDrawContext& context) = 0;
    virtual Position getPosition() const { return position; }
    virtual bool isAnimated() { return false; }
    virtual void setFade(const Fade* f) { fade = f; }

    // Deletes every object chained after this one.
    void clear();

    Position position;
    Object* next = nullptr; // owned through the chain
    const Fade* fade = nullptr;
};

// The list: its next field is the head of the chain. Objects of an earlier generation fade
// out in a list of their own.
class Objects : public Object, public Fade, public PelornLockable
{
public:
    Objects();
    ~Objects() override;
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;

    void draw(IDrawContext& context) override;
    bool isAnimated() override;

    // Under the mutex: empties the chain and drops the fading-out list.
    void reset();
    int count() const;

    int32_t originX = 0;
    int32_t originY = 0;
    PelornEditInfo* editInfo = nullptr;
    Objects* fadingOut = nullptr;
};

} // namespace Graphics
} // namespace Qx
