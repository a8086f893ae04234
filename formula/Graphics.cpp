#include "formula/Graphics.h"

namespace Qx::Graphics {

void Object::clear()
{
    Object* o = next;
    next = nullptr;
    while (o) {
        Object* after = o->next;
        delete o; // an object's destructor never follows its chain
        o = after;
    }
}

Objects::Objects() : Fade(Fade::Shown), PelornLockable("Graphics") {}

Objects::~Objects()
{
    lock(kLockForever);
    clear();
    delete fadingOut;
    fadingOut = nullptr;
    unlock();
}

void Objects::draw(IDrawContext& context)
{
    lock(kLockForever);
    if (fadingOut) fadingOut->draw(context);
    for (Object* o = next; o; o = o->next)
        o->draw(context);
    unlock();
}

bool Objects::isAnimated()
{
    if (stage == Fade::FadingIn || stage == Fade::FadingOut) return true;
    for (Object* o = next; o; o = o->next)
        if (o->isAnimated()) return true;
    return fadingOut && fadingOut->isAnimated();
}

void Objects::reset()
{
    lock(kLockForever);
    clear();
    delete fadingOut;
    fadingOut = nullptr;
    unlock();
}

int Objects::count() const
{
    int n = 0;
    for (const Object* o = next; o; o = o->next)
        ++n;
    return n;
}

} // namespace Qx::Graphics
