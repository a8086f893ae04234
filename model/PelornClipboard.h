#pragma once
// The editor's internal clipboard: a copied block kept in a pattern of its own, at the rows and
// channels it was copied from, with the block's extents. It trades blocks with other programs
// through the pasteboard as selection XML text, reads the event lists that sequencers copy as
// text, and writes LilyPond text. Main thread.
#include <string>

#include "model/PelornSelection.h"

namespace Qx {

class CMemoryFile;
class PelornPattern;

class PelornClipboard
{
public:
    // Empty: an inactive selection part and an own pattern of 256 rows.
    PelornClipboard();
    ~PelornClipboard();
    PelornClipboard(const PelornClipboard&) = delete;
    PelornClipboard& operator=(const PelornClipboard&) = delete;

    // Takes a copy of the source's block (subrow by subrow with subrows) at its own rows and
    // channels, with the source pattern's bar and beat steps. Nothing without a source pattern.
    void copy(PelornSelection* source, bool subrows);
    // Appends the block as selection XML: a `selection` element (start row, row count) with a
    // `track` element per channel with content, holding its rows; no line feed at the end.
    void xml(std::string& out);
    // Reads one selection XML block and pastes it over the target's pattern at the target's
    // start; the target becomes the pasted block. False, with nothing pasted, when the text holds
    // no complete block or the block is refused (the log says why).
    bool load(CMemoryFile& file, PelornSelection& target);
    // Writes the notes of a sequencer's event list on the pasteboard into the pattern from pos.
    void pasteExternal(PelornPattern* target, const Position& pos);
    // Replaces out with LilyPond text of the block.
    void lilypond(std::string& out);

    PelornSelection selection;
    PelornPattern* pattern;
};

} // namespace Qx
