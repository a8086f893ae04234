// What the editor shell asks of the pattern editor page, and the maker through which the shell
// builds the page.
#include "pattern/PelornPatternEditorUI.h"

#include "engine/Pelorn.h"
#include "model/PelornRow.h"

namespace Qx {

class Undo* PelornPatternEditorUI::undoHistory()
{
    return undoDialog ? &undoDialog->history : nullptr;
}

bool PelornPatternEditorUI::gridCommand(PELORN_COMMAND command)
{
    PelornSubrow scratch;
    return grid().dispatcher(command, scratch);
}

void PelornPatternEditorUI::clearImages()
{
    patternImage.restart();
}

void PelornPatternEditorUI::resetListingColours()
{
    if (listing) listing->resetColours();
}

float PelornPatternEditorUI::headerFactor() const
{
    return grids.editInfo.header.get();
}

void PelornPatternEditorUI::showHeaders()
{
    info().showUI(true, true);
}

bool PelornPatternEditorUI::hideChannelSettings()
{
    const bool shown = mixer.isVisible();
    mixer.show(false);
    return shown;
}

void PelornPatternEditorUI::markChannelGroup(int channel)
{
    markChannel(channel, PelornPatternUI::kAllBits);
    if (!engine) return;
    for (int c = 0; c < PelornModule::kChannels; ++c)
        if (c != channel && engine->song.channels[c].master == channel)
            markChannel(c, PelornPatternUI::kAllBits);
}

Position PelornPatternEditorUI::cursor() const
{
    return grids.editInfo.cursor;
}

void PelornPatternEditorUI::followRow(int row, bool followChannel)
{
    Position at = grids.editInfo.cursor;
    at.row = int16_t(row);
    at.subrow = 0;
    grid().setCursor(at);
    grid().checkCursor(followChannel);
}

void PelornPatternEditorUI::keyReleased(bool shift)
{
    // Extending the selection with Shift ends when Shift goes up.
    if (shift) info().selection.flags = 0;
}

void PelornPatternEditorUI::slideInfoBarIn()
{
    if (infoBar && !infoBar->isVisible()) infoBar->show(true);
}

void registerPatternPage()
{
    editorPageMaker() = [](const Rect& rect, PelornEditor* editor) -> IEditorPage* {
        return new PelornPatternEditorUI(rect, 0, editor);
    };
}

} // namespace Qx

// Pulled into the bundle by name, so the editor finds its page wherever it is built.
extern "C" void QxPatternPage()
{
    Qx::registerPatternPage();
}

namespace {
const bool registered = (Qx::registerPatternPage(), true);
}
