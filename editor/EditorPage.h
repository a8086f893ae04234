#pragma once
// The pattern editor page as the editor shell drives it. The page lives on a floor above the
// shell, so the shell makes it through the maker that the page's floor registers here
// (`Qx::registerPatternPage`, pulled into the bundle by the symbol `QxPatternPage`) and reaches
// the operations it needs through this interface. Main thread only.
#include "base/PelornCommandScheme.h"
#include "base/Types.h"
#include "model/Position.h"
#include "base/Palette.h"

#include <cstdint>

namespace Qx {

class PelornDropList;
class PelornEditor;
class PelornPage;
class Undo;

class IEditorPage
{
public:
    virtual ~IEditorPage() = default;

    // The page as a panel of the main frame.
    virtual PelornPage* panel() = 0;

    virtual void reset() = 0;
    // As reset, keeping the undo history.
    virtual void resetView() = 0;
    virtual void updateAll(bool full) = 0;
    // Stores the snapshot "Original version." as the only entry.
    virtual void clearUndo() = 0;
    virtual void setCurrentPattern(int pattern, bool force) = 0;
    virtual void updateSize(bool force) = 0;
    virtual void showUI(bool show, bool animate) = 0;
    virtual void saveUIState() = 0;
    virtual void restoreUIState() = 0;
    // The page's undo history; null when it has none.
    virtual class Undo* undoHistory() = 0;

    // The page's own commands, and the active grid's with a fresh empty subrow.
    virtual bool pageCommand(PELORN_COMMAND command) = 0;
    virtual bool gridCommand(PELORN_COMMAND command) = 0;

    // The 64 channel images cleared and marked for redraw.
    virtual void clearImages() = 0;
    // The code listing's colours back to their defaults (nothing without a listing).
    virtual void resetListingColours() = 0;
    // The header factor of the grid in use: 0 hidden .. 1 shown.
    virtual float headerFactor() const = 0;
    virtual void showHeaders() = 0;
    // Hides the channel settings panel; whether it was visible.
    virtual bool hideChannelSettings() = 0;
    // Every row of the channel and of the channels grouped under it marked for redraw.
    virtual void markChannelGroup(int channel) = 0;
    // The cursor of the grid in use, and moving it to a row (subrow 0) with a cursor check.
    virtual Position cursor() const = 0;
    virtual void followRow(int row, bool followChannel) = 0;
    // A key release: a drag in progress checks its state; Shift ends a keyboard extension.
    virtual void keyReleased(bool shift) = 0;
    // The information bar slides in unless it shows.
    virtual void slideInfoBarIn() = 0;
    // The toolbar's instrument drop list.
    virtual PelornDropList* instrumentMenu() = 0;

    // The record indicator: one glyph of the symbol font in a colour.
    void setRecordIndicator(uint8_t glyph, ColourRGB colour)
    {
        recordGlyph = glyph;
        recordColour = colour;
        flushRecordIndicator();
    }
    virtual void flushRecordIndicator() {}

    static constexpr uint8_t kRecordArmed = 0xC5;
    static constexpr uint8_t kRecordIdle = 0xBC;
    uint8_t recordGlyph = kRecordIdle;
    ColourRGB recordColour = COLOUR_LIGHTGREY;
};

// Makes the page for an editor over the rectangle; null when the page's floor registered none.
using EditorPageMaker = IEditorPage* (*)(const Rect& rect, PelornEditor* editor);
EditorPageMaker& editorPageMaker();

} // namespace Qx
