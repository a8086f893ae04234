#include "engine/Global.h"

namespace Qx {

Global* _global = nullptr;

Global::Global() = default;

Global::~Global() = default;

Global* Global::bind(Global* const* reference, bool create)
{
    _global = reference ? *reference : nullptr;
    if (create) {
        if (_global && _global->references != 0)
            ++_global->references;
        else
            _global = new Global;
    }
    return _global;
}

void Global::release(Global** reference)
{
    Global* g = _global;
    if (!g || --g->references > 0) return;
    _global = nullptr;
    delete g;
    if (reference) *reference = nullptr;
}

PelornModule* Global::attach(IPlugin* p, PelornModule* s, MIDI::IO* m)
{
    plugin = p;
    song = s;
    midi = m;
    return song;
}

} // namespace Qx
