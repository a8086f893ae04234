#pragma once
// What a dispatcher does around each command, declared once per command in the dispatcher's
// table: the undo step the command leaves and what is drawn again after it. The dispatcher
// applies both in one place, after the command has run and the song lock is free again.
#include <cstdint>

namespace Qx {

class PelornPattern;
class Undo;

// The undo step after a command.
enum class UndoStep : std::uint8_t
{
    None,
    // The label waits in the history for the next snapshot, which takes it verbatim.
    Label,
    // The label, then a snapshot of the shown pattern that takes it verbatim.
    Snapshot,
    // A snapshot of the shown pattern labelled with its number and the label.
    NumberedSnapshot,
};

// What is marked for drawing again after a command.
enum class Redraw : std::uint8_t
{
    Nothing,
    CursorCell,
    // The cursor's channel on every row.
    CursorChannel,
    // The selection as it was and as it is.
    Selection,
    // Every cell of the shown pattern.
    Pattern,
    // The whole page, grid and panels.
    Page,
    // The page laid out again: channel layouts, headers, mixer strips.
    Layout,
};

// What a command's own work answers the dispatcher.
enum class Ran : std::uint8_t
{
    // Not taken: the dispatcher answers false and leaves no undo step or redraw.
    Declined,
    // Taken, but what it needs was missing: nothing changed, no undo step, no redraw.
    Skipped,
    Done,
};

// Leaves a command's undo step in the history (nothing without one). A caller that takes its
// own snapshot once its step is done gets the label only.
void leaveUndoStep(class Undo* history, const PelornPattern* pattern, UndoStep step, const char* label,
                   bool callerSnapshots);

} // namespace Qx
