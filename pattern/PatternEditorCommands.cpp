// The pattern editor page's input side: its command table and the order in which keys, mouse
// and wheel events are offered to its open children before the grid.
#include "pattern/PelornPatternEditorUI.h"

#include "pattern/CommandPolicy.h"

#include "base/IPlugin.h"
#include "editor/PelornHelpUI.h"
#include "editor/PelornSplashUI.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/GlobalVolume.h"
#include "platform/cocoa/Input.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/Keys.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cstring>

namespace Qx {

namespace {
// An int, like the pointer distance and the upper limit in mouse(), so that std::clamp gets three
// arguments of one type.
constexpr int kLeastHelpWidth = int(EditorView::kLeastHelpWidth);
}

namespace {
constexpr int kMenuKey = 59;
constexpr int kF1Key = 40;
constexpr int kChannels = PelornModule::kChannels;

// The engine's own shared state wins where both pointers on the way to it are set; otherwise
// _global stands in. That may be null too, so callers test the result.
Global* sharedState(Pelorn* engine)
{
    return engine && engine->global && *engine->global ? *engine->global : _global;
}

// The selection spans all 64 channels.
bool fullWidth(const PelornSelection& s)
{
    // Both ends belong to the selection, so channels 0 to 63 differ by 63. An inactive selection
    // never counts, whatever its ends hold.
    return s.active && s.end.channel - s.start.channel == kChannels - 1;
}
} // namespace

void PelornPatternEditorUI::notifyStatus(const char* text)
{
    if (Global* g = sharedState(engine)) g->notify(text, Listener::Status, 0.0f);
}

// Unlike notifyStatus(), this goes out as a Listener::Message with the prefix added here, so
// callers pass the bare text. Without a shared state the text is dropped.
void PelornPatternEditorUI::notifyError(const char* text)
{
    if (Global* g = sharedState(engine)) g->notify(std::string("ERROR: ") + text, Listener::Message, 1.0f);
}

// Gives a writable reference to the cell under the cursor, and so may add a track to the pattern
// even when the caller only reads. Without a pattern, or with the cursor out of range, callers get
// a shared blank row instead of a null.
PelornSubrow& PelornPatternEditorUI::cursorCell()
{
    static PelornRow empty;
    PelornPatternUI& g = grid();
    const Position& c = info().cursor;
    if (!g.pattern || c.channel < 0 || c.channel >= kChannels || c.row < 0 ||
        c.row >= PelornEditInfo::kRows) {
        // The blank is wiped at each use, because an earlier caller may have written into it
        // through the reference.
        empty = PelornRow();
        return empty;
    }
    PelornTracks& tracks = g.pattern->tracks;
    // A channel without a track gets one of the pattern's length first, so that there are cells to
    // index on the next line.
    if (!tracks.get(c.channel)) tracks[c.channel].setRows(g.pattern->length());
    PelornRow& row = tracks[c.channel].cells[c.row];
    // Subrow 0 is the row itself; higher numbers are looked up inside it.
    return c.subrow > 0 ? row.getSubrow(c.subrow) : row;
}

// Fills the shared state's channel flags from the song. Each channel takes the state of its
// master: if channel 5 has master 2, it shows the state of channel 2. Changes to the song's states
// show there only after this has run.
void PelornPatternEditorUI::copyLiveFlags()
{
    if (!engine) return;
    Global* g = sharedState(engine);
    if (!g) return;
    const Channel* song = engine->song.channels;
    for (int c = 0; c < kChannels; ++c) {
        const int m = song[c].master;
        // A master outside 0 to 63 means that the channel follows itself.
        const int master = m >= 0 && m < kChannels ? m : c;
        g->channels[c].state = song[master].state;
    }
}

// Bit 0 of a state means on, so 3 is on and 2 is off. The song's state flips only when it agrees
// with the live one. If channel 5 is on but its master is off, the live flag is off, the two
// differ and the song's state stays as it is.
void PelornPatternEditorUI::toggleActivity(int c)
{
    if (!engine || c < 0 || c >= kChannels) return;
    Global* g = sharedState(engine);
    Channel& song = engine->song.channels[c];
    // Without a shared state the song's own flag serves as the live one, so the two agree and the
    // toggle works.
    const bool live = g ? (g->channels[c].state & 1) != 0 : (song.state & 1) != 0;
    const bool own = (song.state & 1) != 0;
    if (live && own)
        song.state = 2;
    else if (!live && !own)
        song.state = 3;
    copyLiveFlags();
}

// Works on the cursor's channel. If it is not soloed, it is switched on and the others off; if it
// is, all channels are switched on and every solo flag is cleared. The states from before the solo
// are not kept, so a channel that was muted earlier comes back on.
void PelornPatternEditorUI::solo()
{
    if (!engine) return;
    Global* g = sharedState(engine);
    const int c = info().cursor.channel;
    if (c < 0 || c >= kChannels) return;
    Channel* song = engine->song.channels;
    if (!song[c].solo) {
        for (int k = 0; k < kChannels; ++k) {
            if (k == c) {
                song[k].solo = 1;
                if (g) g->channels[k].solo = 1;
                // States that already have the wanted bit 0 are left alone, so a 1 stays 1 here
                // and is not rewritten to 3.
                if (!(song[k].state & 1)) song[k].state = 3;
            } else {
                song[k].solo = 0;
                if (g) g->channels[k].solo = 0;
                if (song[k].state & 1) song[k].state = 2;
            }
            // Each call copies all channels again, so a channel whose master comes later in the
            // loop gets its final flag in the pass that sets that master.
            copyLiveFlags();
            setDirty(true, k);
        }
        return;
    }
    for (int k = 0; k < kChannels; ++k) {
        if (!(song[k].state & 1)) song[k].state = 3;
        song[k].solo = 0;
        if (g) g->channels[k].solo = 0;
        copyLiveFlags();
        markChannel(k, PelornPatternUI::kAllBits);
    }
}

// how: 0 toggle, 1 show, 2 hide.
void PelornPatternEditorUI::infoBarCommand(int how)
{
    if (!infoBar) return;
    IPageInfoBar& bar = *infoBar;
    // A bar that is sliding out counts as not shown, so a toggle during the slide opens it again.
    const bool shown = bar.isVisible() && !(bar.closing > 0.0f);
    // In concert mode the bar switches at once, without the slide, and the page is laid out again,
    // but only if its visibility really changed.
    if (_global && _global->concert) {
        bool changed = false;
        if ((how == 0 && !bar.isVisible()) || (how == 1 && !bar.isVisible())) {
            bar.setVisible(true);
            changed = true;
        } else if ((how == 0 && shown) || (how == 2 && bar.isVisible())) {
            bar.setVisible(false);
            changed = true;
        }
        if (changed) updateSize(true);
        return;
    }
    const bool open = how == 1 || (how == 0 && !shown);
    if (open) {
        // The growth starts only from a hidden bar. One caught while closing just has its offset
        // cleared below and stands open again.
        if (!bar.isVisible()) bar.growing = true;
        bar.closing = 0.0f;
        bar.setVisible(true);
    } else {
        if (bar.isVisible()) bar.growing = true;
        // The slide starts at the full shown height, for example 30. The bar stays visible here,
        // and a closing value above 0 is what marks it as on its way out.
        bar.closing = bar.shown;
    }
}

// Copies the values of the options snapshot into the grid's pattern. False means that there was no
// snapshot or no pattern; the command is then skipped and leaves no undo step.
bool PelornPatternEditorUI::applyPatternOptions()
{
    PelornEditInfo& ei = info();
    PelornPatternUI& g = grid();
    if (!ei.optionsPattern || !g.pattern) return false;
    const PelornPattern& options = *ei.optionsPattern;
    g.pattern->minorStep = options.minorStep;
    g.pattern->majorStep = options.majorStep;
    g.pattern->anacrusis = options.anacrusis;
    // Only the length needs the song lock. If the lock is not gained in time the length stays,
    // while the steps and the anacrusis above are already set and the result is still true.
    if (engine && engine->song.lock(1000)) {
        // A length of 0 stands for 256 rows; 64 stays 64.
        const int length = options.length() == 0 ? 256 : options.length();
        g.pattern->setLength(length);
        // The cursor is checked after the new length is set, and the pattern and order are
        // selected again although their numbers are the same, all before the lock is released.
        g.checkCursor(true);
        setCurrentPattern(getCurrentPattern(), true);
        setCurrentOrder(currentOrder, true);
        engine->song.unlock();
    }
    // The snapshot and the redraw follow, whether the length changed or not.
    return true;
}

// Takes the instrument from the cell at the cursor, then has the grid pick up the note by handing
// it the key bound to PickUpNote, as if the user had pressed it.
void PelornPatternEditorUI::pickUpInstrument()
{
    const Position& c = info().cursor;
    const PelornPatternUI& g = grid();
    const PelornSubrow* cell = nullptr;
    if (g.pattern && c.row >= 0 && c.row < PelornEditInfo::kRows)
        cell = g.pattern->getRow(c.channel, c.row, c.subrow);
    // A missing cell is read as a blank row, so its instrument number is still passed on and the
    // pointer below is never null.
    static const PelornRow empty;
    if (!cell) cell = &empty;
    setCurrentInstrument(cell->instrument.number);
    PelornKeyCode key;
    if (PelornCommand* node = _commands.getChild("PatternEditor.Pattern")) {
        // The first binding found will do. If the command has no key, the grid receives a default
        // key code.
        for (const PelornCommand& child : node->children)
            if (child.info.id == PickUpNote && !child.keys.empty()) {
                key = child.keys.front().key;
                break;
            }
    }
    grid().keyboard(key);
}

// Shows the octave list under its toolbar button and applies the choice. A disabled list is not
// opened, and setCurrentOctave() then gets -1.
void PelornPatternEditorUI::baseOctaveMenu()
{
    PelornDropList& menu = toolbar.octaveList();
    int value = -1;
    if (menu.isEnabled()) {
        menu.setDirty(true);
        IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
        const Point at = toolbar.below(*toolbar.octaveMenu);
        const int chosen = menu.showMenu(frame, &at, toolbar.octaveMenu->getSize().height());
        // A negative result, or the value already set, leaves the list untouched; its present
        // value is still applied below.
        if (chosen >= 0 && chosen != menu.getValue()) {
            menu.setValue(chosen);
            menu.setDirty(true);
        }
        value = menu.getValue();
    }
    setCurrentOctave(value);
    if (editor && editor->mainFrame) {
        Rect own;
        if (editor->mainFrame->getPosition(own)) editor->mainFrame->setSize(own);
        editor->mainFrame->redraw();
    }
}

// True only if the mode changed. Asking for the current mode returns early, which spares the
// layout and the redraw.
bool PelornPatternEditorUI::setImageMode(int mode, bool refresh)
{
    if (mode == patternImage.imagery.mode) return false;
    patternImage.setMode(mode);
    if (refresh) updateAll(true);
    setDirty(true, -1);
    return true;
}

void PelornPatternEditorUI::switchLayout(int layout)
{
    grids.setLayout(layout);
    // The new layout leaves places unpainted that the old one painted: it starts on a fresh image.
    image.reset();
    // The bar is given the edit info again before updateAll() lays the page out in the new layout.
    if (infoBar) infoBar->setEditInfo(&grids.editInfo);
    updateAll(true);
}

namespace {

// One row of the page's table: whether the command holds the song lock for its run, the undo
// step it leaves with its label, and what is drawn again after it. No page command counts
// presses; the page's commands that reach the song otherwise take short holds of their own
// (the history's steps, the pattern options' length, the grid's commands).
struct PageCommand
{
    PELORN_COMMAND command;
    // False in every row at present. If set, dispatcher() holds the lock around the whole of
    // runCommand(), so a command that locks the song itself, as PatternOptionsApply does, would
    // lock again inside that hold.
    bool holdsSong;
    // Left only when runCommand() answers Done; a skipped or declined command adds nothing to the
    // history.
    UndoStep undo;
    const char* label;
    // Nothing is also right for commands that mark what they changed themselves, as Solo does for
    // each channel.
    Redraw redraw;
};

// Finds the row of a command, or null if the page does not own it. dispatcher() turns away a
// command without a row, so a new case in runCommand() is not reached until it has a row here as
// well.
const PageCommand* pageRow(PELORN_COMMAND command)
{
    using D = Redraw;
    constexpr UndoStep N = UndoStep::None;
    static constexpr PageCommand kTable[] = {
        {PlayPattern, false, N, nullptr, D::Nothing},
        {PlayPatternFromCursor, false, N, nullptr, D::Nothing},
        {HelpContext, false, N, nullptr, D::Nothing},
        {Quit, false, N, nullptr, D::Nothing},
        {Channels, false, N, nullptr, D::Nothing},
        {PatternOptions, false, N, nullptr, D::Nothing},
        {PatternOptionsApply, false, UndoStep::NumberedSnapshot, "Apply Pattern Options", D::Pattern},
        {Mute, false, N, nullptr, D::CursorChannel},
        {Solo, false, N, nullptr, D::Nothing},
        {Undo, false, N, nullptr, D::Nothing},
        {Redo, false, N, nullptr, D::Nothing},
        {CommandHistory, false, N, nullptr, D::Nothing},
        {ToggleLog, false, N, nullptr, D::Nothing},
        {UndoCheckpoint, false, UndoStep::NumberedSnapshot, "User Checkpoint", D::Nothing},
        {InstrumentUp, false, N, nullptr, D::Nothing},
        {InstrumentDown, false, N, nullptr, D::Nothing},
        {PickUpInstrumentNote, false, N, nullptr, D::Nothing},
        {CentraliseCursor, false, N, nullptr, D::Nothing},
        {FollowPattern, false, N, nullptr, D::Nothing},
        // The next empty pattern, the next and the previous one, and steps along the order list.
        {PELORN_COMMAND(55), false, N, nullptr, D::Nothing},
        {PELORN_COMMAND(56), false, N, nullptr, D::Nothing},
        {PELORN_COMMAND(57), false, N, nullptr, D::Nothing},
        {PELORN_COMMAND(58), false, N, nullptr, D::Nothing},
        {PELORN_COMMAND(59), false, N, nullptr, D::Nothing},
        {InstrumentMenu, false, N, nullptr, D::Nothing},
        {BaseOctaveMenu, false, N, nullptr, D::Nothing},
        {MidiInMode, false, N, nullptr, D::Nothing},
        {ToggleZoom, false, N, nullptr, D::Layout},
        {ToggleInfoBar, false, N, nullptr, D::Nothing},
        // MuteChannel2 to MuteChannel8 share this row.
        {MuteChannel1, false, N, nullptr, D::Page},
        {OpenFormula, false, N, nullptr, D::Nothing},
        {SelectionFormula, false, N, nullptr, D::Nothing},
        {ShowFormula, false, N, nullptr, D::Nothing},
        {EditMacros, false, N, nullptr, D::Nothing},
        {EditEvents, false, N, nullptr, D::Nothing},
        // The grid's row commands leave their own undo steps.
        {InsertInSong, false, N, nullptr, D::Nothing},
        {DeleteFromSong, false, N, nullptr, D::Nothing},
        // Every pattern's tracks and the channel records move in one short hold of the song's
        // own, so a block never finds them half moved. The label waits for the next snapshot.
        {InsertChannel, false, UndoStep::Label, "Insert Channel", D::Layout},
        {DeleteChannel, false, UndoStep::Label, "Delete Channel", D::Layout},
        {PatternImages, false, N, nullptr, D::Page},
        {ShowPianoRoll, false, N, nullptr, D::Nothing},
        {ShowWaveforms, false, N, nullptr, D::Nothing},
        {ShowPattern, false, N, nullptr, D::Nothing},
        {ShowDependencies, false, N, nullptr, D::Nothing},
        {InstrumentToChannel, false, N, nullptr, D::Layout},
        {ToggleLayout, false, N, nullptr, D::Page},
        {VerticalMode, false, N, nullptr, D::Nothing},
        {HorizontalMode, false, N, nullptr, D::Nothing},
        {ShowUI, false, N, nullptr, D::Nothing},
        {HideUI, false, N, nullptr, D::Nothing},
        {ShowInfoBar, false, N, nullptr, D::Nothing},
        {HideInfoBar, false, N, nullptr, D::Nothing},
    };
    // The parameter is a copy, so only the lookup is folded; runCommand() still sees which channel
    // was meant.
    if (command > MuteChannel1 && command <= MuteChannel8) command = MuteChannel1;
    for (const PageCommand& p : kTable)
        if (p.command == command) return &p;
    return nullptr;
}

} // namespace

// Runs a page command in a fixed order: look up its row, run it, leave the undo step, redraw. True
// means that the key or click is used up, false that the caller may offer it elsewhere.
bool PelornPatternEditorUI::dispatcher(PELORN_COMMAND command)
{
    const PageCommand* policy = pageRow(command);
    if (!policy) return false;
    // Copied, not referenced, because the command may move or drop the selection and the old area
    // must still be redrawn.
    const PelornSelection before = info().selection;
    PelornModule* song = policy->holdsSong && engine ? &engine->song : nullptr;
    if (song) song->lock(kLockForever);
    const Ran ran = runCommand(command);
    if (song) song->unlock();
    // Declined hands the key back to the caller. Skipped uses it up, but nothing changed, so there
    // is neither an undo step nor a redraw.
    if (ran == Ran::Declined) return false;
    if (ran == Ran::Skipped) return true;
    // A snapshot copies the pattern in short steps of its own, with the lock free.
    leaveUndoStep(info().undo, grid().pattern, policy->undo, policy->label, false);
    redrawAfter(policy->redraw, before);
    return true;
}

// Turns the policy's redraw kind into dirty marks. The cursor is read after the command has run,
// so the cell or channel marked is the one where the cursor ended up.
void PelornPatternEditorUI::redrawAfter(Redraw redraw, const PelornSelection& before)
{
    const Position& cursor = info().cursor;
    const PelornSelection& sel = info().selection;
    switch (redraw) {
    case Redraw::Nothing:
        break;
    case Redraw::CursorCell:
        setDirty(true, cursor, cursor);
        break;
    case Redraw::CursorChannel:
        setDirty(true, cursor.channel);
        break;
    case Redraw::Selection:
        // Both areas are marked: the old one to take the highlight away, the new one to paint it.
        if (before.active) setDirty(true, before.start, before.end);
        if (sel.active) setDirty(true, sel.start, sel.end);
        break;
    case Redraw::Pattern:
        markAllCells();
        break;
    case Redraw::Page:
        setDirty(true, -1);
        break;
    case Redraw::Layout:
        updateAll(false);
        break;
    }
}

// Does the work of one command and tells dispatcher() how it went: Done leads to the row's undo
// step and redraw, Skipped means nothing to do, and Declined lets the key go on. The switch is on
// int because the cases 55 to 59 are written as plain numbers.
Ran PelornPatternEditorUI::runCommand(PELORN_COMMAND command)
{
    PelornEditInfo& ei = info();
    PelornPatternUI& g = grid();
    Pelorn* e = engine;
    switch (int(command)) {
    case PlayPattern:
        if (pageEditor) pageEditor->playPattern(-1, 0);
        return Ran::Done;
    case PlayPatternFromCursor:
        if (pageEditor) {
            // In play mode 5 the same command stops playback instead, so one key starts and stops
            // it.
            if (e && e->playMode == 5)
                pageEditor->dispatcher(Stop);
            else
                pageEditor->playPattern(-1, -1);
        }
        return Ran::Done;
    case HelpContext: {
        PelornSubrow& cell = cursorCell();
        g.dispatcher(HelpContext, cell);
        return Ran::Done;
    }
    case Quit:
        if (editor && editor->plugin) editor->plugin->host(IHost::Command(9), 0, 0.0f);
        return Ran::Done;
    case Channels: {
        // Seen before the focus change, which shows all strips.
        const bool shown = mixer.isVisible();
        setFocus(8);
        // The first press opens the mixer and takes back the showing of all strips that came with
        // the focus change. A press while it is already open shows them all.
        if (shown) {
            mixer.showAll(true);
        } else {
            mixer.showAll(false);
            mixer.show(true);
        }
        return Ran::Done;
    }
    case PatternOptions:
        patternOptions->open(g.pattern, editor);
        return Ran::Done;
    case PatternOptionsApply:
        return applyPatternOptions() ? Ran::Done : Ran::Skipped;
    case Mute:
        toggleActivity(ei.cursor.channel);
        return Ran::Done;
    case Solo:
        solo();
        return Ran::Done;
    case Undo:
    case Redo: {
        // The word class is needed: the command named Undo hides the type of the same name.
        class Undo& h = undoDialog->history;
        // Position 0 is the newest step, so there is nothing to redo. From position 3 a redo asks
        // for 2, while an undo passes -1 and leaves the choice to the history.
        if (command == Redo && h.position <= 0) return Ran::Skipped;
        const int before = h.position;
        h.undo(command == Undo ? -1 : h.position - 1);
        // The restored cells are shown and played, as after a restore from the dialog.
        if (h.position != before && e) {
            // Runs only if the position moved, so an undo that finds no further step does not
            // prepare the song again.
            e->prepareSong(false, nullptr, false);
            e->preparePatterns(false, nullptr);
            setCurrentPattern(getCurrentPattern(), true);
        }
        return Ran::Done;
    }
    case CommandHistory: {
        Point off;
        g.getPatternOffset(off, 3, true);
        // The dialog covers the area from the grid's corner to the right edge of the page and down
        // to its bottom.
        undoDialog->open(Rect{off.x, off.y, pageArea().right, rectangle.bottom});
        return Ran::Done;
    }
    case ToggleLog:
        if (infoBar) infoBar->toggleLog();
        return Ran::Done;
    case UndoCheckpoint:
        // The snapshot itself is left by dispatcher() after this returns. Without a history the
        // command is skipped, so no message announces a checkpoint that was not made.
        if (!ei.undo) return Ran::Skipped;
        notifyStatus("Added undo checkpoint.");
        return Ran::Done;
    // Tries the numbers above the current one until the editor has really taken one. From 3, if 4
    // is refused, 5 is tried; with none left the search ends without wrapping round.
    case InstrumentUp: {
        const int i = editor ? editor->instrument : 0;
        for (int n = i + 1; n <= PelornModule::kInstrumentSlots; ++n)
            if (setCurrentInstrument(n) && editor->instrument == n) break;
        return Ran::Done;
    }
    case InstrumentDown: {
        const int i = editor ? editor->instrument : 0;
        // Counts down to 0 inclusive, one below the first slot number, since instruments are
        // numbered from 1.
        for (int n = i - 1; n >= 0; --n)
            if (setCurrentInstrument(n) && editor->instrument == n) break;
        return Ran::Done;
    }
    case PickUpInstrumentNote:
        pickUpInstrument();
        return Ran::Done;
    case CentraliseCursor:
        ei.centredCursor = !ei.centredCursor;
        notifyStatus(ei.centredCursor ? "Centralised cursor enabled." : "Centralised cursor disabled.");
        // The check comes after the flag has flipped, so the scroll position follows the new
        // setting.
        g.checkCursor(true);
        return Ran::Done;
    case FollowPattern:
        if (e) {
            e->preferences.followpattern = !e->preferences.followpattern;
            notifyStatus(e->preferences.followpattern ? "Pattern Follow enabled."
                                                      : "Pattern Follow disabled.");
        }
        return Ran::Done;
    case 55: {
        const int from = getCurrentPattern();
        if (!e || from > 199) return Ran::Skipped;
        // The search starts at the current pattern, so if that is empty it is chosen itself. If no
        // pattern is empty, nothing moves.
        for (int p = from; p < PelornModule::kPatterns; ++p)
            if (e->song.patterns[p].isEmpty(false)) {
                // Cursor and scroll go home before the switch, so the empty pattern opens at its
                // first row and channel.
                ei.cursor = Position{};
                ei.scroll = Point{0, 0};
                setCurrentPattern(p, false);
                break;
            }
        return Ran::Done;
    }
    case 56:
        // Pattern 198 still steps to 199, and 199 stays where it is.
        if (getCurrentPattern() <= 198) setCurrentPattern(getCurrentPattern() + 1, false);
        return Ran::Done;
    case 57:
        if (getCurrentPattern() > 0) setCurrentPattern(getCurrentPattern() - 1, false);
        return Ran::Done;
    // Moves on to the next order entry in use and shows its pattern. An order of -1 starts the
    // search at entry 0.
    case 58:
        if (e && pageEditor)
            for (int o = std::max(pageEditor->order + 1, 0); o < PelornOrder::kEntries; ++o) {
                const PelornOrderEntry& entry = e->song.order.entries[o];
                // An entry whose first layer is negative is unused and is passed over.
                if (entry.layer[0] < 0) continue;
                pageEditor->order = o;
                const int layer = std::clamp(currentLayer, 0, PelornOrderEntry::kLayers - 1);
                // The current layer's pattern is shown if the entry has one, otherwise that of
                // layer 0. With layers 7 and -1, being on layer 1 shows pattern 7.
                setCurrentPattern(entry.layer[layer] >= 0 ? entry.layer[layer] : entry.layer[0], false);
                break;
            }
        return Ran::Done;
    case 59:
        if (e && pageEditor)
            for (int o = std::min(pageEditor->order - 1, PelornOrder::kEntries - 1); o >= 0; --o)
                if (e->song.order.entries[o].layer[0] >= 0) {
                    pageEditor->order = o;
                    break;
                }
        return Ran::Done;
    case InstrumentMenu:
        toolbar.showInstrumentMenu(true);
        return Ran::Done;
    case BaseOctaveMenu:
        baseOctaveMenu();
        return Ran::Done;
    case MidiInMode: {
        static const char* const modes[] = {"Virtual Piano pitch mode selected.", "MIDI Input mode selected.",
                                            "Alphanumeric pitch mode selected."};
        if (e) {
            int32_t& mode = e->preferences.midiinmode;
            // Any stored number is first brought into 0 to 2 and then stepped, which keeps the
            // index into the texts valid. A 2 becomes 0, and a stray -1 counts as 2 and also
            // becomes 0.
            mode = ((mode % 3 + 3) % 3 + 1) % 3;
            notifyStatus(modes[mode]);
        }
        return Ran::Done;
    }
    case ToggleZoom:
        ei.subrowMode = !ei.subrowMode;
        // Without subrow mode the cursor must stand on the row itself. The selection is checked
        // after that, against the new mode.
        if (!ei.subrowMode) ei.cursor.subrow = 0;
        ei.selection.check();
        notifyStatus("Switched to alternate zoom mode.");
        return Ran::Done;
    case ToggleInfoBar:
        infoBarCommand(0);
        return Ran::Done;
    case OpenFormula:
        // The refusal still ends in Done, so the key is used up and does not reach the grid as
        // typing.
        if (ei.cursor.subrow > 0)
            notifyError("Subrows do not support formulas.");
        else if (formulaPanel)
            formulaPanel->open(g, false);
        return Ran::Done;
    case SelectionFormula:
        if (formulaPanel) formulaPanel->open(g, true);
        return Ran::Done;
    case ShowFormula:
        if (listing) {
            // The listing is made visible first, then its text is built and its colours are reset,
            // so each opening shows fresh text.
            listing->setVisible(true);
            listing->buildListing();
            listing->resetColours();
        }
        return Ran::Done;
    case EditMacros:
        if (macroPanel) macroPanel->open(g, false);
        return Ran::Done;
    case EditEvents:
        if (eventPanel) eventPanel->open(g, false);
        return Ran::Done;
    case InsertInSong:
    case DeleteFromSong:
        // Acts only on a selection across all channels; with a narrower one the key is used up
        // without effect. The blank row merely fills the cell argument.
        if (fullWidth(ei.selection)) {
            PelornRow none;
            g.dispatcher(command == InsertInSong ? RowInsert : RowDelete, none);
        }
        return Ran::Done;
    case InsertChannel:
    case DeleteChannel: {
        const PelornSelection& s = ei.selection;
        // The selection must cover every row, with both ends counted: in a pattern of 64 rows,
        // rows 0 to 63 give 63 - 0 + 1 = 64. Only its first channel is used, as the place to
        // insert or delete.
        if (!e || !s.active || !g.pattern || s.end.row - s.start.row + 1 != g.pattern->length())
            return Ran::Skipped;
        if (command == InsertChannel) {
            if (!e->song.insertChannelInSteps(s.start.channel))
                notifyError("No space for new channel. Clear an existing channel and retry.");
        } else {
            e->song.deleteChannelInSteps(s.start.channel);
        }
        return Ran::Done;
    }
    case PatternImages: {
        const int column =
            ei.columns[std::clamp<int>(ei.cursor.channel, 0, kChannels - 1)].stopType(ei.cursor.column);
        // In an instrument code column the key is wanted as text. Declined lets keyboard() pass it
        // on to the grid.
        if (column == COLUMN_INSTRUMENT_CODE) return Ran::Declined;
        // Steps through pattern (0), waveforms (1) and piano roll (2), then back to 0.
        patternImage.setMode((patternImage.imagery.mode + 1) % 3);
        return Ran::Done;
    }
    case ShowPianoRoll:
        setImageMode(2, true);
        return Ran::Done;
    case ShowWaveforms:
        setImageMode(1, true);
        return Ran::Done;
    case ShowPattern:
        setImageMode(0, true);
        return Ran::Done;
    case ShowDependencies:
        if (e) {
            e->preferences.showdependencies = !e->preferences.showdependencies;
            notifyStatus(e->preferences.showdependencies ? "Formula dependencies shown."
                                                         : "Formula dependencies hidden.");
        }
        return Ran::Done;
    case InstrumentToChannel: {
        const int i = editor ? editor->instrument : 0;
        const int c = ei.cursor.channel;
        // Instrument numbers start at 1 and 0 means none, hence the i - 1 in the lookup below,
        // while the channel stores the number itself.
        if (!e || i <= 0 || c < 0 || c >= kChannels) return Ran::Skipped;
        const PelornInstrument& instrument = e->song.instrument(i - 1);
        Channel& channel = e->song.channels[c];
        // At most 11 characters are kept: "Long Bassline" becomes "Long Bassli". The size argument
        // guarantees the closing zero.
        std::snprintf(channel.name, sizeof channel.name, "%.11s", instrument.name);
        channel.colour = instrument.colour;
        channel.instrument = i;
        return Ran::Done;
    }
    case ToggleLayout:
        switchLayout(ei.layout != 1 ? 1 : 0);
        return Ran::Done;
    case VerticalMode:
        // Tested first, so that asking for the layout already in use does not throw away the
        // painted image.
        if (g.isHorizontal()) switchLayout(0);
        return Ran::Done;
    case HorizontalMode:
        if (!g.isHorizontal()) switchLayout(1);
        return Ran::Done;
    case ShowUI:
        showUI(true, true);
        return Ran::Done;
    case HideUI:
        showUI(false, true);
        return Ran::Done;
    case ShowInfoBar:
        infoBarCommand(1);
        return Ran::Done;
    case HideInfoBar:
        infoBarCommand(2);
        return Ran::Done;
    default:
        if (command >= MuteChannel1 && command <= MuteChannel8) {
            // Relies on the eight commands having consecutive values: MuteChannel1 gives channel 0
            // and MuteChannel8 channel 7.
            const int c = command - MuteChannel1;
            toggleActivity(c);
            markChannel(c, PelornPatternUI::kAllBits);
            return Ran::Done;
        }
        return Ran::Declined;
    }
}

// ---- keys ------------------------------------------------------------------------------------

void PelornPatternEditorUI::restoreUndo()
{
    // The lock covers the restoring of the cells alone and is released before the song is
    // prepared. If it is not gained in time, nothing is restored and the page stays as it was.
    if (!engine || !engine->song.lock(1000)) return;
    undoDialog->history.undo(undoDialog->selected);
    engine->song.unlock();
    engine->prepareSong(false, nullptr, false);
    engine->preparePatterns(false, nullptr);
    setCurrentPattern(getCurrentPattern(), true);
}

// Carries out Enter in the formula panel, for the block selection or for one cell. keyboard()
// calls it only while that panel is the modal layer, so the pointer is not tested here.
void PelornPatternEditorUI::formulaEnter()
{
    PelornEditInfo& ei = info();
    PelornPatternUI& g = grid();
    IPageCodePanel& panel = *formulaPanel;
    if (panel.forSelection()) {
        panel.apply(ei.selection);
        markAllCells();
        if (ei.undo) ei.addUndo(g.pattern, "Apply Formula to Selection.");
        return;
    }
    const Position p = panel.cell();
    // In play modes above 3, or with Option held, the texts are stored without being evaluated.
    const bool onlyStore = (engine && engine->playMode > 3) ||
                           (Platform::Cocoa::inputState().modifiers & Platform::Cocoa::kModifierOption);
    // A cell on a real row goes through its channel group if the panel offers the group's
    // formulas. Row -1, or a panel without them, uses the panel's own store().
    IPolyrowFormulas* formulas = p.row >= 0 ? panel.polyrowFormulas() : nullptr;
    if (formulas) {
        PelornPolyrow& group = g.getPolyrow(p);
        onlyStore ? formulas->set(group) : formulas->apply(group);
    } else {
        panel.store(g, !onlyStore);
    }
    // Evaluating can change more than the edited cell, so the whole page is redrawn; for a mere
    // store the marks below are enough.
    if (!onlyStore) setDirty(true, -1);
    // Row -1 stands for a formula of the whole channel, so all its cells are marked.
    if (p.row == -1) {
        markChannel(p.channel, PelornPatternUI::kAllBits);
    } else if (g.pattern) {
        g.setDirty(true, p.channel, p.row, PelornPatternUI::kAllBits);
        const int master =
            g.channels ? g.channels[std::clamp<int>(p.channel, 0, kChannels - 1)].master : p.channel;
        // The master shows the same row and is marked too: editing channel 5 with master 2 also
        // redraws that row in channel 2.
        if (master != p.channel && master >= 0 && master < kChannels)
            g.setDirty(true, master, p.row, PelornPatternUI::kAllBits);
    }
    // The undo step is added last, so that it records the pattern with the new formula in it.
    if (ei.undo) ei.addUndo(g.pattern, "Edit Formula.");
}

// Names the one panel that gets the input. If several are open the first in this order wins, and
// keys, wheel and mouse all ask here, so they agree on which it is. A panel that was never made is
// passed over.
PelornPatternEditorUI::ModalLayer PelornPatternEditorUI::modalLayer() const
{
    if (listing && listing->isModal()) return ModalLayer::Listing;
    if (undoDialog && undoDialog->isModal()) return ModalLayer::UndoDialog;
    if (patternOptions && patternOptions->isModal()) return ModalLayer::PatternOptions;
    if (formulaPanel && formulaPanel->isModal()) return ModalLayer::FormulaPanel;
    if (macroPanel && macroPanel->isModal()) return ModalLayer::MacroPanel;
    if (eventPanel && eventPanel->isModal()) return ModalLayer::EventPanel;
    return ModalLayer::None;
}

// Offers a key to one receiver after another: listing, the grid's own dialog, modal panels, mixer,
// commands, effect list, context menu, and last the grid as typing. Each returns once it has used
// the key. The result has payload 0 in every case.
Value PelornPatternEditorUI::keyboard(PelornKeyCode& key)
{
    const Value done = Value::integer(0);
    PelornPatternUI& g = grid();
    PelornEditInfo& ei = info();
    // Read once before any child sees the key, since the child may close itself while handling it.
    const ModalLayer layer = modalLayer();
    if (layer == ModalLayer::Listing) {
        listing->keyboard(key);
        return done;
    }
    // The grid's own dialog and annotation editing sit in front of the page's layers.
    if (g.amplify.open || (g.flag & 1)) {
        g.keyboard(key);
        setDirty(true, -1);
        return done;
    }
    switch (layer) {
    case ModalLayer::UndoDialog:
        // A payload other than 0 means that an entry was chosen; the dialog's own moves need just
        // the redraw.
        if (undoDialog->keyboard(key).payload != 0) restoreUndo();
        setDirty(true, -1);
        return done;
    case ModalLayer::PatternOptions:
        if (patternOptions->keyboard(key).payload != 0) {
            // The dialog has written its values, perhaps a new length, so the cursor is checked
            // before the pattern is selected again and its cells are marked.
            g.checkCursor(true);
            setCurrentPattern(getCurrentPattern(), true);
            markAllCells();
        }
        setDirty(true, -1);
        return done;
    case ModalLayer::FormulaPanel:
        // With payload 0 the panel has dealt with the key alone. Of the keys it reports, only
        // Enter stores the formula; the others just redraw the page.
        if (formulaPanel->keyboard(key).payload == 0) return done;
        if (key.virt == Keys::Enter) formulaEnter();
        setDirty(true, -1);
        return done;
    case ModalLayer::MacroPanel:
    case ModalLayer::EventPanel: {
        IPageCodePanel& p = layer == ModalLayer::MacroPanel ? *macroPanel : *eventPanel;
        if (p.keyboard(key).payload != 0) setDirty(true, -1);
        return done;
    }
    case ModalLayer::Listing:
    case ModalLayer::None:
        break;
    }
    // The mixer is no modal layer: keys it leaves go on to the page.
    if (mixer.isVisible()) {
        if (mixer.keyboard(key).payload != 0) {
            setDirty(true, -1);
            g.checkCursor(true);
            markAllCells();
            // If the key closed the mixer, the page editor is told to go to page 1.
            if (!mixer.isVisible() && pageEditor) pageEditor->setPage(1, true);
            return done;
        }
    }

    // Clamped because it indexes the column sets below, where a channel outside 0 to 63 would read
    // past the array.
    const int channel = std::clamp<int>(ei.cursor.channel, 0, kChannels - 1);
    if (ei.columns[channel].stopType(ei.cursor.column) == COLUMN_EFFECT &&
        key.typed != PelornKeyCode::kNoTyped && key.typed >= 32 && (key.modifier & PelornKeyCode::Shift)) {
        // Upper-case effect letters resolve as the plain letters.
        key.modifier &= uint8_t(~PelornKeyCode::Shift);
        key.character = 0;
    }
    // On an effect letter the global volume commands are typed, not taken as the keys that
    // share their characters ("=" opens the formula panel).
    const int stop = std::min<int>(ei.cursor.column, CColumnSet::kStops - 1);
    // Applies only on the letter itself (digit 0 of the effect) and without Ctrl or Alt, so on the
    // effect's value digits these keys still act as commands.
    if (ei.columns[channel].stopType(stop) == COLUMN_EFFECT && ei.columns[channel].stopDigit[stop] == 0 &&
        (key.typed == kGlobalVolumeEffect || key.typed == kGlobalSlideEffect) &&
        !(key.modifier & (PelornKeyCode::Ctrl | PelornKeyCode::Alt))) {
        g.keyboard(key);
        setDirty(true, -1);
        return done;
    }
    PELORN_COMMAND command = NoCommand;
    // The page's own bindings are searched first, so they win over a general command on the same
    // key.
    if (PelornCommand* context = _commands.getChild("PatternEditor"))
        if (PelornCommand* hit = context->match_cmd(key, false)) command = PELORN_COMMAND(hit->info.id);
    if (command == NoCommand)
        if (PelornCommand* hit = _commands.match_cmd(key, false)) command = PELORN_COMMAND(hit->info.id);
    // A false answer is not the end of the key: it goes on to the effect list, the menu key and
    // the grid.
    if (command > NoCommand && dispatcher(command)) {
        setDirty(true, -1);
        return done;
    }
    // F1 on an effect opens the effect list that the information bar's hint offers.
    if (key.virt == kF1Key && key.modifier == 0 && infoBar &&
        ei.columns[channel].stopType(stop) == COLUMN_EFFECT && infoBar->openEffectMenu(cursorCell())) {
        setDirty(true, -1);
        return done;
    }
    if (key.virt == kMenuKey) {
        Point off;
        g.getPatternOffset(off, 3, true);
        const CColumnSet& set = ei.columns[channel];
        // Opened by key, the menu has no mouse point and is placed at the cursor: one character
        // right of the cell's left edge, in page coordinates.
        int x = ei.getCellX(ei.cursor, -1) + off.x + ei.charWidth;
        // The first column of a channel lies at x 0 of its set, where the gap between channels has
        // to be added.
        if (set.position(ei.cursor.column, ei.panningMode).x == 0) x += ei.channelGap;
        int y = -1;
        for (const PelornScreenPositionY& line : ei.lineList)
            if (line.row < ei.cursor.row || (line.row == ei.cursor.row && line.subrow <= ei.cursor.subrow))
                y = line.position;
        showMenu(Point{x, y + off.y + ei.rowHeight}, true);
        setDirty(true, -1);
        return done;
    }
    g.keyboard(key);
    setDirty(true, -1);
    return done;
}

// Marks just the strip of one row for redrawing. A horizontal grid, a missing pattern or a
// negative row has no such strip, so the whole page is marked.
void PelornPatternEditorUI::markRow(int row)
{
    const PelornPatternUI& g = grid();
    const PelornEditInfo& ei = grids.editInfo;
    if (!g.pattern || ei.isHorizontal() || row < 0) {
        setDirty(true, -1);
        return;
    }
    const Rect F = frameRect().width() > 0 ? frameRect() : rectangle;
    Point off;
    g.getPatternOffset(off, 2, false);
    const int rowH = ei.rowHeight;
    const int y = off.y + ei.getCellY(Position{0, 0, 0, int16_t(row), 0}, -1);
    // A row scrolled out above or below the visible grid needs no redraw.
    if (y + rowH < off.y || y > F.height()) return;
    // Two pixels are added on each side, but not further up than two above the grid. With the grid
    // at 40 and rows 16 high, a row at y 100 gives 98 to 118, and one half scrolled out at y 30
    // gives 38 to 48.
    FrameState::noteArea(this, Rect{0, std::max(y - 2, off.y - 2), F.width(), y + rowH + 2});
}

// ---- wheel -----------------------------------------------------------------------------------

Value PelornPatternEditorUI::wheel(Point p, float dx, float dy)
{
    PelornPatternUI& g = grid();
    const ModalLayer layer = modalLayer();
    if (layer == ModalLayer::Listing) {
        listing->wheel(p, dx);
    } else if (layer == ModalLayer::UndoDialog) {
        // The list moves by keys only; the grid behind stays where it is.
    } else if (layer == ModalLayer::PatternOptions) {
        patternOptions->wheel(p, dx);
    } else if (layer != ModalLayer::None) {
        // A code panel scrolls its text; a step it leaves scrolls the grid.
        IPageCodePanel& panel = layer == ModalLayer::FormulaPanel ? *formulaPanel
                                : layer == ModalLayer::MacroPanel ? *macroPanel
                                                                  : *eventPanel;
        if (panel.wheel(p, dx).payload == 0) g.wheel(p, dx, dy);
    } else if (mixer.isVisible()) {
        // Two control steps for each wheel step.
        mixer.wheel(p, dx, dy);
        if (mixer.wheel(p, dx, dy).payload != 0 && (mixer.isDirty() || mixer.isMasterDirty())) {
            setDirty(true, -1);
            markAllCells();
        }
        return Value::integer(0);
    } else {
        g.wheel(p, dx, dy);
    }
    dirty = true;
    return Value::None;
}

// ---- mouse -----------------------------------------------------------------------------------

Value PelornPatternEditorUI::mouseStatusbar(Point p, int buttons)
{
    const int pad = Control::font.margin;
    const int th = Control::font.size;
    // The bar is as high as one text line with its margins: with size 12, margin 4 and a page from
    // 0 to 600, clicks below y 580 count. Payload 0 lets mouse() go on to the next receiver.
    if (!(buttons & 0x100) || p.y <= rectangle.bottom - (rectangle.top + th + 2 * pad))
        return Value::integer(0);
    // Width of one button. With size 12 and margin 4 it is 23, so x up to 23 toggles the
    // information bar and 24 to 46 changes the pattern image. Clicks further right do nothing but
    // are still used up.
    const int s = th + 3 * pad - 1;
    if (p.x <= s)
        infoBarCommand(0);
    else if (p.x <= 2 * s)
        dispatcher(PatternImages);
    dirty = true;
    return Value::integer(1);
}

// Offers the event from front to back: help panel edge, splash, a running selection or grid
// dialog, toolbar, status bar, modal panel, information bar, mixer and then the grid. Moving a
// step changes which part can be reached while another is open. The payload is 0 in every case.
Value PelornPatternEditorUI::mouse(Point p, int buttons)
{
    const Value done = Value::integer(0);
    PelornPatternUI& g = grid();
    PelornEditInfo& ei = info();
    const Rect F = frameRect();
    const int pad = Control::font.margin;
    const int th = Control::font.size;
    Point off;
    g.getPatternOffset(off, 3, true);

    // The help panel's grab strip beside the page: hovering marks it, a held left button drags
    // the panel's edge.
    auto* view =
        editor && editor->mainFrame ? dynamic_cast<EditorView*>(editor->mainFrame->window()) : nullptr;
    auto* helpPanel = editor ? dynamic_cast<PelornHelpUI*>(editor->help) : nullptr;
    const bool leftHeld = buttons & 1;
    // While the edge is dragged it takes all mouse events, wherever the pointer is, until the left
    // button is released.
    if (helpPanel && helpPanel->isSizing(false)) {
        if (leftHeld) {
            // The grid keeps at least 40 % of the page and the panel a readable width.
            const int W = rectangle.width();
            const int most = int(EditorView::mostHelpWidth(W));
            // The width is the distance from the pointer to the page's right edge: 300 for x 700
            // on a page ending at 1000, before the limits. std::clamp needs the upper limit to be
            // no smaller than the lower one.
            const int w = std::clamp(rectangle.right - p.x, kLeastHelpWidth, most);
            if (helpPanel->setWidth(w)) {
                dirty = true;
                updateSize(true);
            }
        } else {
            helpPanel->setSizing(false, false);
            dirty = true;
        }
        return done;
    }
    if (view && view->isHelpVisible()) {
        const int hw = view->getHelpWidth();
        // The panel's band: below the toolbar, above the status bar.
        const bool beside = rectangle.top + 6 * pad + th < p.y && p.y < rectangle.bottom - (th + 2 * pad);
        // The strip lies just left of the panel. With the page ending at 1000, a panel of 300 and
        // a margin of 4, x from 697 to 699 hits it.
        if (beside && rectangle.right - hw - pad < p.x && p.x < rectangle.right - hw && helpPanel) {
            if (helpPanel->setSizing(leftHeld, true)) dirty = true;
            return done;
        }
        // Events over the panel itself stop here, so they do not reach the grid beneath it.
        if (beside && p.x > rectangle.right - hw) return done;
    }
    // The pointer has left the strip with no button held, so the hover mark is taken off.
    if (helpPanel && helpPanel->isSizing(true) && !leftHeld) {
        helpPanel->setSizing(false, false);
        dirty = true;
    }
    // The splash takes events with a button bit set; plain movement goes on to the page.
    if ((buttons & 0x3FF) && pageEditor && pageEditor->splash && pageEditor->splash->isVisible()) {
        pageEditor->splash->mouse(p, buttons);
        return done;
    }
    PelornSelection& sel = ei.selection;
    // A running selection comes before the toolbar and the panels, so a drag that strays over them
    // still belongs to the grid.
    if (g.amplify.open || (g.flag & 1) || sel.flags == 1 || sel.dragging) {
        const bool selecting = sel.flags == 1 || sel.dragging;
        // For a selection x is made relative to the grid, as in the normal call at the end; the
        // grid's dialog and annotation editing get page coordinates.
        g.mouse(selecting ? Point{p.x - off.x, p.y} : p, buttons);
        if (buttons & 1) setDirty(true, -1);
        return done;
    }
    if (toolbar.mouse(p, buttons).payload != 0) {
        dirty = true;
        return done;
    }
    if (mouseStatusbar(p, buttons).payload != 0) return done;
    switch (modalLayer()) {
    case ModalLayer::Listing:
        listing->mouse(p, buttons);
        return done;
    case ModalLayer::UndoDialog:
        // Swallowed: the dialog is worked by keys.
        return done;
    case ModalLayer::PatternOptions:
        if (patternOptions->mouse(p, buttons).payload != 0) {
            // The dialog has written its values, so the cursor must fit the pattern before that is
            // selected again.
            g.checkCursor(true);
            setCurrentPattern(getCurrentPattern(), true);
        }
        // What the click changed (the shortcut editor it opened, a value) shows at once.
        if (patternOptions->isDirty()) setDirty(true, -1);
        return done;
    case ModalLayer::FormulaPanel:
        formulaPanel->mouse(p, buttons);
        return done;
    case ModalLayer::MacroPanel:
        macroPanel->mouse(p, buttons);
        return done;
    case ModalLayer::EventPanel:
        eventPanel->mouse(p, buttons);
        return done;
    case ModalLayer::None:
        break;
    }
    if (infoBar && infoBar->isModal() && infoBar->mouseTest(p, 0)) {
        if (buttons & 7) {
            // Called for its side effect: the cursor's track exists before the bar handles the
            // click.
            cursorCell();
            const Rect& r = infoBar->getSize();
            infoBar->mouse(Point{p.x - r.left, p.y - r.top}, buttons);
            if (buttons & 1) setDirty(true, -1);
        }
        // Movement over the bar ends here too, so the grid does not react behind it.
        return done;
    }
    if (mixer.isVisible()) {
        if (mixer.mouse(p, buttons).payload != 0 && (mixer.isDirty() || mixer.isMasterDirty())) {
            setDirty(true, -1);
            markAllCells();
        }
        // While the mixer shows it keeps all mouse events that get this far, used or not.
        return done;
    }
    if (!hasFocus()) return done;
    const bool headersShown = ei.header.get() == 1.0f;
    const int left = g.isHorizontal() ? off.x : 0;
    const int top = headersShown ? off.y : 0;
    // The strips above and below the cells are cut off only when the headers are fully shown. With
    // height 600, size 12 and margin 4 the grid then ends at 580.
    const int bottom = F.height() - (headersShown ? th + 2 * pad : 0);
    if (p.x < left || p.x >= F.width() || p.y < top || p.y >= bottom) return done;
    const bool wasSelecting = sel.flags == 1 || sel.dragging;
    if (g.mouse(Point{p.x - off.x, p.y}, buttons).payload != 0) setDirty(true, -1);
    if (buttons & 4) {
        // Asked again after the grid has had the click, since that click may have started a
        // selection, and then no menu should open over it.
        const bool selecting = wasSelecting || sel.flags == 1 || sel.dragging;
        // Left of the cells, with all channels selected, the row menu opens instead of the general
        // one.
        if (fullWidth(sel) && p.x < off.x)
            showRowMenu(p);
        else if (!selecting)
            showMenu(p);
    }
    if (buttons & 1) setDirty(true, -1);
    return done;
}

} // namespace Qx
