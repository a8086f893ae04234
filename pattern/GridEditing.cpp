#include "engine/Pelorn.h"
#include "model/PelornSelection.h"
#include "pattern/PelornPatternUI.h"

namespace Qx {

// The grid's editing commands come with the grid's editing; until then it takes none.
bool PelornPatternUI::dispatcher(PELORN_COMMAND, PelornSubrow&)
{
    return false;
}

void PelornPatternUI::amplifyVolume(int percent)
{
    PelornEditInfo& info = *editInfo;
    // The block gathers and releases cells: the song must not be rendered meanwhile.
    Pelorn* engine = info.engine;
    if (engine && !engine->song.lock(kLockForever)) return;
    info.selection.scale(FIELD_VOLUME, float(percent * 0.01));
    if (engine) engine->song.unlock();
    info.addUndo(pattern, "Amplify volume.");
}

Value PelornPatternUI::keyboard(PelornKeyCode& key)
{
    if (amplify.open) {
        if (amplify.keyboard(key)) amplifyVolume(amplify.result);
        markAll(kAllBits);
    }
    return Value::integer(0);
}

Value PelornPatternUI::mouse(Point p, int buttons)
{
    if (amplify.open) {
        amplify.mouse(p, buttons);
        return Value::integer(buttons & 1);
    }
    return Value::integer(0);
}

} // namespace Qx
