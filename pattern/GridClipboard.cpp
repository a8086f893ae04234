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

bool PelornPatternUI::clipboardCommand(PELORN_COMMAND command, bool& result)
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
    const auto clipHeight = [&] { return clip.selection.end.row - clip.selection.start.row + 1; };
    result = true;
    switch (int(command)) {
    case Copy: {
        internalCopy();
        const std::string path = midiFile();
        if (sel.active && info.engine && !path.empty() && info.engine->saveMID(path.c_str(), sel))
            System::Clipboard::setFile(path);
        return true;
    }
    case Cut:
        pendingLabel("Cut to clipboard.");
        internalCopy();
        sel.erase(FIELD_CELL, false);
        return true;
    case Paste:
        pendingLabel("Paste from clipboard.");
        pasteClipboard(true, MIX_OVERWRITE);
        return true;
    case PasteExternal:
        pendingLabel("Paste from external clipboard.");
        clip.pasteExternal(pattern, info.cursor);
        return true;
    case Overwrite:
        if (repeat == 1 && clip.selection.active && info.cursor.row + clipHeight() > pattern->length()) {
            pendingLabel("Overwrite from clipboard (extend).");
            extendToClipboard();
        } else {
            pendingLabel("Overwrite from clipboard.");
        }
        pasteClipboard(false, MIX_OVERWRITE);
        return true;
    case OverwriteHighlights:
        if (!clip.selection.active) return true;
        if (repeat == 0) {
            pendingLabel("Overwrite from clipboard (highlights).");
            pattern->majorStep = clip.pattern->majorStep;
            pattern->minorStep = clip.pattern->minorStep;
            pattern->anacrusis = clip.pattern->anacrusis;
            if (page) page->setCurrentPattern(pattern->index, true);
        } else if (repeat == 1 && info.cursor.row + clipHeight() > pattern->length()) {
            pendingLabel("Overwrite from clipboard (highlights, extend).");
            extendToClipboard();
        }
        return true;
    case Mix:
        pendingLabel(repeat == 0 ? "Mix from clipboard." : "Mix from clipboard (fill all gaps).");
        pasteClipboard(false, repeat == 0 ? MIX_EMPTY_CELLS : MIX_FILL);
        return true;
    case CopyXML: {
        internalCopy();
        std::string text;
        clip.xml(text);
        if (!text.empty()) System::Clipboard::setText(text);
        return true;
    }
    case PasteXML: {
        std::string text;
        if (!System::Clipboard::getText(text)) return true;
        pendingLabel("Paste from XML.");
        if (text.size() > kMaxXML) {
            if (_global)
                _global->notify("ERROR: The clipboard text is too long for a selection.", Listener::Message,
                                1.0f);
            return true;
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
        return true;
    }
    case CopyAudio: {
        if (!sel.active || !info.engine) return true;
        PelornSampleFile audio;
        info.engine->renderSelection(sel, audio);
        audio.normalise();
        System::Clipboard::setAudio(audio);
        return true;
    }
    default:
        result = false;
        return false;
    }
}

} // namespace Qx
