// The instrument editor's keys: the instrument clipboard with its two-press overwrite and delete,
// the help pages, the tab and focus-ring keys, the walk through the name list, the release of
// auditioned notes and the keys of the focused child.
#include "panels/PelornInstrumentListUI.h"

#include "base/PelornCommandScheme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "panels/PelornEnvelopeGraph.h"
#include "panels/PelornSampleListUI.h"
#include "panels/PelornSampleMap.h"
#include "pattern/PelornEditInfo.h"
#include "ui/Keys.h"

#include <algorithm>

namespace Qx {

namespace {

// Commands without an entry in the command tables.
constexpr int kSampleListCommand = 32;
constexpr int kInstrumentListCommand = 33;
constexpr uint8_t kVirtCtrl = 55;
constexpr uint8_t kPadFirst = 24, kPadLast = 33;

void post(const std::string& text, Listener::Type type, float value)
{
    if (_global) _global->notify(text, type, value);
}

// The tree's next entry in display order: into an expanded entry, else on to the next sibling of
// the entry or of its nearest ancestor that has one; null at the end.
Tree* nextEntry(const Tree* node)
{
    // With A open over A1 and A2 and followed by B, the walk goes A, A1, A2, B; with A closed it
    // goes from A straight to B.
    if (PelornTreeview::isExpanded(node) && !node->GetChildren().empty()) return node->GetChildren().front();
    // Climbs one level at a time until a following sibling is found. From the last shown entry it
    // climbs to the top and ends with null.
    for (; node && node->GetParent(); node = node->GetParent()) {
        const auto& siblings = node->GetParent()->GetChildren();
        auto it = std::find(siblings.begin(), siblings.end(), node);
        if (it != siblings.end() && ++it != siblings.end()) return *it;
    }
    return nullptr;
}

// The previous entry: a first child goes to its parent, else the previous sibling and on down to
// its last shown descendant; null for an entry without parent.
Tree* previousEntry(const Tree* node, const Tree* root)
{
    const Tree* parent = node ? node->GetParent() : nullptr;
    if (!parent) return nullptr;
    const auto& siblings = parent->GetChildren();
    auto it = std::find(siblings.begin(), siblings.end(), node);
    // The root itself is not handed out as an entry, so the first entry directly below it has no
    // previous one.
    if (it == siblings.begin() || it == siblings.end())
        return parent == root ? nullptr : const_cast<Tree*>(parent);
    Tree* at = *--it;
    // Mirrors nextEntry: the entry before B is A2 when A is open, and A itself when it is closed.
    while (PelornTreeview::isExpanded(at) && !at->GetChildren().empty())
        at = at->GetChildren().back();
    return at;
}

} // namespace

// Moves only the list's cursor and leaves it in place at either end. keyboard follows up with
// setCurrentInstrument, which takes the panel to the new entry.
void PelornInstrumentListUI::walk(bool forward)
{
    Tree* from = nameList->getCursor();
    if (!from) return;
    Tree* to = forward ? nextEntry(from) : previousEntry(from, nameList->getRoot());
    if (!to) return;
    nameList->setCursor(to);
    nameList->checkCursor();
    View::setDirty(true);
}

void PelornInstrumentListUI::releaseNote(const PelornKeyCode& key)
{
    if (!engine || (key.virt >= kPadFirst && key.virt <= kPadLast)) return;
    const int command = key.getPitch();
    // Keys outside C_0 to E_2 have no note to release.
    if (command < C_0 || command > E_2) return;
    const int instrument = onSampleEntry() ? 0 : currentInstrument();
    // A key four steps above C_0 at octave 5 stops note 4 + 12 * 5 = 64. Without an editor the
    // octave counts as 0, and on a sample entry the instrument number is 0.
    engine->stopNote(instrument, (command - C_0) + 12 * (editor ? editor->octave : 0), false);
}

void PelornInstrumentListUI::refreshMenus(int n)
{
    refreshToolbarMenu();
    if (editor && editor->instrument == n && editor->page) editor->page->setDirty(true);
}

// Takes the sample chosen in the sample map to its place in the name list; -1 means that nothing
// is chosen or that the map is not there.
void PelornInstrumentListUI::sampleMapEnter()
{
    auto* map = dynamic_cast<PelornSampleMap*>(generalSamplesTab.control(GeneralSamplesTab::kSampleMap));
    const int s = map ? map->getCurrentSample() : -1;
    if (s == -1) return;
    nameList->showSamples(true);
    // The samples are shown before this, so that their entries can be found. From an instrument
    // entry the cursor first moves to the entry getNextSample names, where 0 stands for none.
    if (!onSampleEntry()) {
        const int id = nameList->getNextSample();
        if (Tree* node = id ? nameList->find(TreeNode::ID{0, id}) : nullptr) {
            nameList->setCursor(node);
            setCurrentInstrument(PelornNameList::instrumentOf(node), false);
        }
    }
    setCurrentSample(s);
}

// Works on the copy alone; the slot changes when keyboard writes the copy back. False means that
// the command is not handled here, and the key goes on to focusKey and the page.
bool PelornInstrumentListUI::commandKey(int command, PelornKeyCode& key, PelornInstrument& copy)
{
    switch (command) {
    case HelpContext: {
        static const char* const pages[5] = {"IL_General.htm", "IL_Volume.htm", "IL_Panning.htm",
                                             "IL_Pitch.htm", "IL_Filter.htm"};
        // With the focus on the list, help for the whole panel opens. pages has five entries, so a
        // tab above 4 opens nothing, though the key still counts as handled.
        if (focus == 0)
            help("IL.htm", 0);
        else if (tab <= 4)
            help(pages[tab], 0);
        return true;
    }
    case Copy:
    case Cut:
        clipboard = copy;
        // Assignment leaves the index alone, as Paste relies on, so it is copied separately. It
        // also marks the clipboard as filled, since Paste takes -1 for empty.
        clipboard.index = copy.index;
        if (command == Cut) copy.clear();
        post(command == Cut ? "Instrument cut to clipboard." : "Instrument copied to clipboard.",
             Listener::Message, 0.0f);
        return true;
    case Paste:
        // An empty slot takes the clipboard at the first press. A used one needs a repeated press,
        // and the first only posts the prompt.
        if (instrumentAt(currentInstrument()).isEmpty() || key.repeat != 0) {
            if (clipboard.index == -1) {
                post("Instrument not pasted: clipboard is empty.", Listener::Message, 0.0f);
            } else {
                copy = clipboard; // the copy keeps its own index
                labelIfEmpty(copy);
                post("Instrument pasted from clipboard.", Listener::Message, 0.0f);
            }
        } else {
            post("Press " + key.getText(false, false) + " again to overwrite current instrument...",
                 Listener::Status, 0.0f);
        }
        return true;
    case Delete:
        // Unlike Cut, this puts nothing into the clipboard, and it clears only on the repeated
        // press.
        if (key.repeat > 0) {
            copy.clear();
            post("Instrument deleted.", Listener::Message, 0.0f);
        } else {
            post("Press " + key.getText(false, false) + " again to delete current instrument...",
                 Listener::Status, 0.0f);
        }
        return true;
    case kSampleListCommand: {
        const auto& entries = nameList->getRoot()->GetChildren();
        // The first entry stands for the whole list: if it is closed, the samples are shown, and
        // otherwise they are hidden and the previous tab returns.
        if (!entries.empty() && !PelornTreeview::isExpanded(entries.front())) {
            nameList->showSamples(true);
        } else {
            setCurrentInstrument(currentInstrument(), false);
            setCurrentTab(previousTab);
            nameList->showSamples(false);
            focus = 0;
        }
        return true;
    }
    case kInstrumentListCommand:
        if (tab == kSamplesTab || tab == kLibraryTab) {
            const Tree* cursor = nameList->getCursor();
            // The low 16 bits tell a sample entry from the entry of its instrument. Clearing them
            // turns 0x00030005 into 0x00030000, and the cursor moves up to the instrument.
            const int id = cursor ? int32_t(uint32_t(cursor->id.value) & 0xFFFF0000u) : 0;
            if (Tree* node = nameList->find(TreeNode::ID{0, id})) nameList->setCursor(node);
            nameList->checkCursor();
            setCurrentTab(previousTab);
        } else {
            // Cycles through tabs 0 to 4: from 4, (4 + 1) % 5 is 0 again.
            setCurrentTab((tab + 1) % 5);
        }
        // Tabs differ in their number of controls, so a focus inside the page returns to the first
        // one; a focus on the list stays there.
        if (focus > 0) focus = 1;
        return true;
    default:
        return false;
    }
}

bool PelornInstrumentListUI::focusKey(PelornKeyCode& key)
{
    const bool tabKey = key.virt == Keys::Tab;
    // Plain arrows change the focus only from control 2 on. The list at 0 and the main control at
    // 1 keep them for themselves, as does the sample map at 6 on tab 0 while MIDI output is off.
    const bool upDown = (key.virt == Keys::Up || key.virt == Keys::Down) && key.modifier == 0 && focus >= 2 &&
                        !(tab == 0 && !midiOutOn() && focus == 6);
    if (!tabKey && !upDown) return false;
    const bool shift = key.modifier & PelornKeyCode::Shift;
    const bool forward = tabKey ? !shift : key.virt == Keys::Down;
    if (tabKey && tab >= 1 && tab <= 4 && !shift && focus >= 2 && focus <= 9) {
        // The envelope's switches are one stop of the ring for Tab.
        focus = 10;
    } else if (tabKey && tab >= 1 && tab <= 4 && shift && focus >= 3 && focus <= 10) {
        focus = 2;
    } else {
        const int n = getFocusCount();
        // Adding n before subtracting keeps the remainder from going negative: with 7 stops, going
        // back from 0 gives (0 + 7 - 1) % 7 = 6.
        setFocus(char(forward ? (focus + 1) % n : (focus + n - 1) % n));
        // The sample editor is one stop here but has a focus of its own. It is entered at 1 going
        // forward or in mode 1, and otherwise at 15.
        if (tab == kSamplesTab && focus == 1)
            sampleEditor->setFocus(char(forward || sampleEditor->mode == 1 ? 1 : 15));
    }
    keyMap.editInfo->selection.deactivate();
    return true;
}

void PelornInstrumentListUI::pageKey(PelornKeyCode& key, PelornInstrument& copy)
{
    const int f = focus;
    if (tab >= 1 && tab <= 4) {
        // Tabs 1 to 4 edit envelopes 0 to 3, so tab 3 works on envelopes[2].
        const int kind = tab - 1;
        PelornEnvelope& envelope = copy.envelopes[kind];
        if (f == 1) {
            if (PelornEnvelopeGraph2* g = graph()) g->keyboard(key, &envelope, kind);
        } else if (envelopeTab.control(f)) {
            // One set of controls serves all four envelopes, so it must take this envelope's
            // values before it handles the key; otherwise it could still hold those of another.
            envelopeTab.attach(envelope);
            envelopeTab.keyboard(key, envelope, f);
        }
        InstrumentPage* page = envelopePage();
        page->attach(copy);
        page->keyboard(key, copy, f);
        return;
    }
    if (tab == 0) {
        if (f == 1) {
            keyMap.keyboard(key, copy);
        } else if (f <= 5) {
            generalTab.attach(copy);
            generalTab.keyboard(key, copy, f);
        } else if (copy.midiOut) {
            generalMIDITab.attach(copy);
            generalMIDITab.keyboard(key, copy, f);
        } else {
            generalSamplesTab.keyboard(key, copy, f);
            if (Keys::isEnter(key)) sampleMapEnter();
        }
        return;
    }
    if (tab != kLibraryTab || f != 1) return;
    // During a search Escape goes to the file box below instead of leaving the library.
    if (key.virt == Keys::Escape && !fileBox->list.isSearching()) {
        sampleEditor->mode = 0;
        sampleEditor->setDirty(true);
        focus = 0;
        previousTab = kLibraryTab;
        tab = 0;
        followTab(0);
        checkCursor();
        View::setDirty(true);
        return;
    }
    libraryResult(fileBox->keyboard(key), copy, key.modifier & PelornKeyCode::Shift);
}

// Lets the handlers edit a copy of the current instrument, which is written back at the end. A key
// is offered first to the sample editor, then, unless it is a release, to a modal list or the key
// map, to help, commands and focus keys, and last to the list and the page. Several branches
// return early and write nothing back.
Value PelornInstrumentListUI::keyboard(PelornKeyCode& key)
{
    const Value done = Value::integer(0);
    const int n = currentInstrument();
    if (n == 0) return done;
    PelornInstrument copy = copyOf(n);
    const int cmd = PelornCommandScheme::resolve("InstrumentList", key, true);
    const int scmd = PelornCommandScheme::resolve("SampleList", key, true);
    const bool pageKeyCode = key.virt == Keys::PageUp || key.virt == Keys::PageDown;

    // The two list commands pass by the sample editor, or they could not leave the samples tab
    // while it has the focus.
    if (cmd != kSampleListCommand && cmd != kInstrumentListCommand && tab == kSamplesTab &&
        (focus > 0 || scmd != 0 || sampleEditor->isModal())) {
        if (sampleEditor->mode == 1 || key.release || !pageKeyCode) {
            sampleEditor->keyboard(key);
            // The sample editor hands back the focus by setting its own to 0, which here means the
            // name list.
            if (sampleEditor->getFocus() == 0) focus = 0;
            View::setDirty(sampleEditor->isDirty());
            return done;
        }
        // Only a pressed page key outside mode 1 gets here. It moves to a neighbouring entry, and
        // the instrument and sample shown follow the cursor.
        walk(key.virt == Keys::PageDown);
        setCurrentInstrument(currentInstrument(), false);
        if (onSampleEntry()) setCurrentSample(currentSampleEntry());
        return done;
    }

    // Releases end in this block, so a key-up cannot run a command a second time.
    if (key.release) {
        // The General tab's children take no key-ups; elsewhere Alt releases a note.
        if (focus == 0 && key.virt != kVirtCtrl && nameList->column == PelornNameList::kRowMode)
            releaseNote(key);
        else if (tab != 0 && (key.modifier & PelornKeyCode::Alt))
            releaseNote(key);
        else if (tab == kLibraryTab && focus == 1)
            fileBox->keyboard(key);
        return done;
    }

    bool listKey = false;
    // Modal input comes before the commands, so that keys meant for it are not taken as shortcuts.
    if (nameList->isModal()) {
        nameList->keyboard(key, copy);
        if (nameList->isDirty()) View::setDirty(true);
    } else if (keyMap.isModal() ||
               (tab == 0 && focus == 1 && key.virt != Keys::Tab && cmd != kInstrumentListCommand)) {
        keyMap.keyboard(key, copy);
        View::setDirty(true);
    } else if (cmd == HelpContext) {
        commandKey(cmd, key, copy);
        return done;
    } else if (!commandKey(cmd, key, copy) && !focusKey(key)) {
        if (focus > 0 && tab <= 4 && !(tab == 0 && focus == 1) && pageKeyCode) {
            walk(key.virt == Keys::PageDown);
        } else {
            if (focus == 0) {
                listKey = true;
                if (key.virt == Keys::Escape) {
                    if (libraryShown())
                        showLibrary(false);
                    else if (editor)
                        owner()->setPage(1, true);
                } else {
                    const Value v = nameList->keyboard(key, copy);
                    if (v.kind == Value::Node && v.payload == 1) {
                        showLibrary(true);
                        return done;
                    }
                    if (onSampleEntry()) setCurrentSample(currentSampleEntry());
                }
            }
            pageKey(key, copy);
        }
    }

    // n was read at the start. The cursor may have moved since, but the edits belong to the
    // instrument they were made on.
    writeBack(copy, n);
    if (listKey) refreshMenus(n);
    // Comes after the write, so the panel picks up the stored values, and uses the cursor's
    // present instrument, which may no longer be n.
    setCurrentInstrument(currentInstrument(), false);
    return done;
}

} // namespace Qx
