#include "pattern/PelornPatternEditorUI.h"

#include "engine/Pelorn.h"

namespace Qx {

void PelornPatternEditorUI::updateAll(bool force)
{
    ++refreshes;
    PelornPatternUI& grid = grids.active();
    if (editor && editor->engine) {
        FontInfo info = grids.editInfo.fontInfo;
        if (info.name[0] == 0) mapFontName(info.name, "Quorvalen");
        info.size = editor->engine->gridFontSize;
        grid.setFont(&info);
    }
    if (grid.pattern) grid.background.update(*grid.pattern, force);
    grid.updateChannels();
    grid.markAll(PelornPatternUI::kAllBits);
}

} // namespace Qx
