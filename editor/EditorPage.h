#pragma once
// The pattern editor page as the editor shell drives it. The page lives on a floor above the
// shell, so the shell makes it through the maker that the page's floor registers here
// (`Qx::registerPatternPage`, pulled into the bundle by the symbol `QxPatternPage`) and reaches
// the operations it needs through this interface. Main thread only.
#include "base/PelornCommandScheme.h"
#include "base/Types.h"
#include "model/Position.h"
#include "base/Palette.h"
#include "formula/FormulaContext.h"
#include "model/PelornSelection.h"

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
    // Once a tick, outside drawing: what shows the transport's state follows it.
    virtual void followTransport() {}
    // A key is about to be handled by the editor's commands or the page.
    virtual void beginKey() {}
    // The key since beginKey has been handled: true when the page marks what it changed itself
    // (at the next markChanges); false leaves the whole page to be drawn.
    virtual bool followKey() { return false; }
    // Once a tick, outside drawing, before the window takes its marks: the page marks the
    // areas that changed since it last drew.
    virtual void markChanges() {}
    // The status line changed: true when the page marked its status bar alone.
    virtual bool markStatusBar() { return false; }
    // A key release: a drag in progress checks its state; Shift ends a keyboard extension.
    virtual void keyReleased(bool shift) = 0;
    // The information bar slides in unless it shows.
    virtual void slideInfoBarIn() = 0;
    // The toolbar's instrument drop list.
    virtual PelornDropList* instrumentMenu() = 0;

    // ---- what formulas and shows ask of the page (defaults: a page without grids) -------------
    // The grids are built: the requests below reach them.
    virtual bool hasGrids() const { return false; }
    // The score record is copied whole when any part differs from the page's copy; whether it was.
    virtual bool takeScore(const Formula::Context::Score&) { return false; }
    // The active grid's cursor takes channel, column and digit, and with `withRow` also row and
    // subrow; then it is checked (following the channel with `follow`).
    virtual void requestCursor(const Position&, bool /*withRow*/, bool /*follow*/) {}
    // Deselects, or selects from (channel, row) to (channel, row) in the current pattern and
    // lets the selection normalise itself.
    virtual void requestSelection(bool /*active*/, int, int, int, int) {}
    virtual PelornSelection currentSelection() const { return {}; }
    // The waveform-image mode (2: the page shows images, the grid does not scroll or zoom).
    virtual int imageMode() const { return 0; }
    // The active grid glides to a scroll origin, or animates its font size, smoothed.
    virtual void glideTo(const Position&, float /*seconds*/) {}
    virtual void zoomTo(int /*fontSize*/, float /*seconds*/) {}
    // MIDI note entry: the cell at the cursor row of the cursor channel's track (made with the
    // pattern's length when missing) takes the pitch and, as the entry mask asks, the
    // instrument, the volume with the entry's panning and depth, and the entry's effect; the
    // entry takes the same. A delay tick 1..15 writes the note delay "SD<t>" when the mask has
    // the effect column. The caller holds the song lock. Null without a pattern or cursor cell.
    virtual PelornSubrow* enterNote(int /*pitch*/, int /*volume*/, int /*instrument*/, int /*delayTick*/)
    {
        return nullptr;
    }
    // One entry step: the next channel in advance mode 0, else one step along time.
    virtual void stepCursor() {}
    // A rectangle of cells marked for redraw.
    virtual void markCells(const Position&, const Position&) {}
    // For a show: images off, the edit state's show mask on, the vertical layout.
    virtual void presentationLayout() {}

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
