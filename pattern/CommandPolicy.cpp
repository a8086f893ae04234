#include "pattern/CommandPolicy.h"

#include "model/Undo.h"

namespace Qx {

void leaveUndoStep(class Undo* history, const PelornPattern* pattern, UndoStep step, const char* label,
                   bool callerSnapshots)
{
    if (!history || !label || step == UndoStep::None) return;
    if (step == UndoStep::NumberedSnapshot) {
        if (pattern) history->add(pattern, label);
        return;
    }
    history->add(nullptr, label);
    // The snapshot takes the pending label verbatim, whatever label it is given.
    if (step == UndoStep::Snapshot && !callerSnapshots && pattern) history->add(pattern, "");
}

} // namespace Qx
