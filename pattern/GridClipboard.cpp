// The grid's clipboard commands: cells between the pattern, the internal clipboard and the
// system pasteboard (selection XML text, a MIDI file, rendered audio, other sequencers' event
// lists). They run inside the dispatcher: under the song lock, or on a copy of the shown pattern
// that then takes its place in one short hold.
#include "base/Clipboard.h"
#include "base/MemoryFile.h"
#include "base/System.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornSampleFile.h"
#include "model/PelornClipboard.h"
#include "model/PelornModule.h"
#include "pattern/PelornPatternEditorUI.h"
#include "pattern/PelornPatternUI.h"

#include <algorithm>
#include <string>

namespace Qx {

namespace {

// Pasteboard text beyond this is no selection this program wrote.
constexpr std::size_t kMaxXML = 1 << 20;

} // namespace

std::string PelornPatternUI::midiFile() const
{
    if (editor && editor->midiDragFile[0]) return editor->midiDragFile;
    std::string path;
    if (!System::GetPreferencesPath(path, "Quorvalen.mid")) path.clear();
    return path;
}

void PelornPatternUI::pasteClipboard(bool insert, int mode)
{
    PelornClipboard& clip = editInfo->clipboard;
    if (editInfo->subrowMode == 1)
        clip.selection.copySubrows(pattern, editInfo->cursor, insert, mode);
    else
        clip.selection.copyRows(pattern, editInfo->cursor, insert, mode);
}

void PelornPatternUI::extendToClipboard()
{
    PelornModule* song = module ? module : editInfo->selection.song;
    if (song && !song->lock(1000)) return;
    const PelornSelection& clip = editInfo->clipboard.selection;
    const int length = std::min(editInfo->cursor.row + (clip.end.row - clip.start.row + 1), int(kRows));
    pattern->setLength(length);
    for (PelornTrack* track : pattern->tracks.tracks)
        if (track) track->setRows(length);
    if (page) page->setCurrentPattern(pattern->index, true);
    if (editInfo->engine) editInfo->engine->preparePlayback(3, pattern->index, false, nullptr);
    if (_global) _global->notify("Pattern extended to fit clipboard.", Listener::Status, 0.0f);
    if (song) song->unlock();
}

Ran PelornPatternUI::clipboardCommand(PELORN_COMMAND command, int press)
{
    PelornEditInfo& info = *editInfo;
    PelornSelection& sel = info.selection;
    PelornClipboard& clip = info.clipboard;
    const bool subrows = info.subrowMode == 1;
    // Inactive selections leave an inactive clipboard, so that pastes write nothing.
    auto internalCopy = [&] {
        clip.copy(&sel, subrows);
        if (!sel.active) clip.selection.active = 0;
    };
    switch (int(command)) {
    case Copy: {
        internalCopy();
        const std::string path = midiFile();
        if (sel.active && info.engine && !path.empty() && info.engine->saveMID(path.c_str(), sel))
            System::Clipboard::setFile(path);
        return Ran::Done;
    }
    case Cut:
        internalCopy();
        sel.erase(FIELD_CELL, false);
        return Ran::Done;
    case Paste:
        pasteClipboard(true, MIX_OVERWRITE);
        return Ran::Done;
    case PasteExternal:
        clip.pasteExternal(pattern, info.cursor);
        return Ran::Done;
    case kOverwriteExtend:
        extendToClipboard();
        pasteClipboard(false, MIX_OVERWRITE);
        return Ran::Done;
    case Overwrite:
        pasteClipboard(false, MIX_OVERWRITE);
        return Ran::Done;
    case OverwriteHighlights:
        // A later press whose clipboard fits does nothing more.
        if (!clip.selection.active || press != 0) return Ran::Skipped;
        pattern->majorStep = clip.pattern->majorStep;
        pattern->minorStep = clip.pattern->minorStep;
        pattern->anacrusis = clip.pattern->anacrusis;
        if (page) page->setCurrentPattern(pattern->index, true);
        return Ran::Done;
    case kOverwriteHighlightsExtend:
        extendToClipboard();
        return Ran::Done;
    case Mix:
        pasteClipboard(false, press == 0 ? MIX_EMPTY_CELLS : MIX_FILL);
        return Ran::Done;
    case CopyXML: {
        internalCopy();
        std::string text;
        clip.xml(text);
        if (!text.empty()) System::Clipboard::setText(text);
        return Ran::Done;
    }
    case PasteXML: {
        std::string text;
        if (!System::Clipboard::getText(text)) return Ran::Skipped;
        if (text.size() > kMaxXML) {
            if (_global)
                _global->notify("ERROR: The clipboard text is too long for a selection.", Listener::Message,
                                1.0f);
            return Ran::Done;
        }
        if (!sel.active) {
            sel.active = 1;
            sel.flags = 0;
            sel.pattern = pattern;
            sel.start = sel.end = info.cursor;
            sel.check();
        }
        // A text that breaks off keeps the clipboard as it was.
        PelornPattern kept(*clip.pattern);
        const PelornSelection keptSelection = clip.selection;
        CMemoryFile file(text.data(), text.size());
        if (!clip.load(file, sel)) {
            *clip.pattern = kept;
            clip.selection = keptSelection;
        }
        return Ran::Done;
    }
    case CopyAudio: {
        if (!info.engine) return Ran::Skipped;
        PelornSampleFile audio;
        info.engine->renderSelection(sel, audio);
        audio.normalise();
        System::Clipboard::setAudio(audio);
        return Ran::Done;
    }
    default:
        return Ran::Declined;
    }
}

} // namespace Qx
