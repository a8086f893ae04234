// The pattern editor page's input side: its command table and the order in which keys, mouse
// and wheel events are offered to its open children before the grid.
#include "pattern/PelornPatternEditorUI.h"

#include "base/IPlugin.h"
#include "editor/PelornHelpUI.h"
#include "editor/PelornSplashUI.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "platform/cocoa/Input.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/Keys.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cstring>

namespace Qx {

namespace {
constexpr int kLeastHelpWidth = 160;
}

namespace {
constexpr int kMenuKey = 59;
constexpr int kChannels = PelornModule::kChannels;

Global* sharedState(Pelorn* engine)
{
    return engine && engine->global && *engine->global ? *engine->global : _global;
}

// The selection spans all 64 channels.
bool fullWidth(const PelornSelection& s)
{
    return s.active && s.end.channel - s.start.channel == kChannels - 1;
}
} // namespace

void PelornPatternEditorUI::notifyStatus(const char* text)
{
    if (Global* g = sharedState(engine)) g->notify(text, Listener::Status, 0.0f);
}

void PelornPatternEditorUI::notifyError(const char* text)
{
    if (Global* g = sharedState(engine)) g->notify(std::string("ERROR: ") + text, Listener::Message, 1.0f);
}

PelornSubrow& PelornPatternEditorUI::cursorCell()
{
    static PelornRow empty;
    PelornPatternUI& g = grid();
    const Position& c = info().cursor;
    if (!g.pattern || c.channel < 0 || c.channel >= kChannels || c.row < 0 ||
        c.row >= PelornEditInfo::kRows) {
        empty = PelornRow();
        return empty;
    }
    PelornTracks& tracks = g.pattern->tracks;
    if (!tracks.get(c.channel)) tracks[c.channel].setRows(g.pattern->length());
    PelornRow& row = tracks[c.channel].cells[c.row];
    return c.subrow > 0 ? row.getSubrow(c.subrow) : row;
}

void PelornPatternEditorUI::copyLiveFlags()
{
    if (!engine) return;
    Global* g = sharedState(engine);
    if (!g) return;
    const Channel* song = engine->song.channels;
    for (int c = 0; c < kChannels; ++c) {
        const int m = song[c].master;
        const int master = m >= 0 && m < kChannels ? m : c;
        g->channels[c].state = song[master].state;
    }
}

void PelornPatternEditorUI::toggleActivity(int c)
{
    if (!engine || c < 0 || c >= kChannels) return;
    Global* g = sharedState(engine);
    Channel& song = engine->song.channels[c];
    const bool live = g ? (g->channels[c].state & 1) != 0 : (song.state & 1) != 0;
    const bool own = (song.state & 1) != 0;
    if (live && own)
        song.state = 2;
    else if (!live && !own)
        song.state = 3;
    copyLiveFlags();
}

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
                if (!(song[k].state & 1)) song[k].state = 3;
            } else {
                song[k].solo = 0;
                if (g) g->channels[k].solo = 0;
                if (song[k].state & 1) song[k].state = 2;
            }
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
    const bool shown = bar.isVisible() && !(bar.closing > 0.0f);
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
        if (!bar.isVisible()) bar.growing = true;
        bar.closing = 0.0f;
        bar.setVisible(true);
    } else {
        if (bar.isVisible()) bar.growing = true;
        bar.closing = bar.shown;
    }
}

void PelornPatternEditorUI::applyPatternOptions()
{
    PelornEditInfo& ei = info();
    PelornPatternUI& g = grid();
    if (!ei.optionsPattern || !g.pattern) return;
    const PelornPattern& options = *ei.optionsPattern;
    g.pattern->minorStep = options.minorStep;
    g.pattern->majorStep = options.majorStep;
    g.pattern->anacrusis = options.anacrusis;
    if (engine && engine->song.lock(1000)) {
        const int length = options.length() == 0 ? 256 : options.length();
        g.pattern->setLength(length);
        g.checkCursor(true);
        setCurrentPattern(getCurrentPattern(), true);
        setCurrentOrder(currentOrder, true);
        engine->song.unlock();
    }
    ei.addUndo(g.pattern, "Apply Pattern Options");
    markAllCells();
}

void PelornPatternEditorUI::pickUpInstrument()
{
    const Position& c = info().cursor;
    const PelornPatternUI& g = grid();
    const PelornSubrow* cell = nullptr;
    if (g.pattern && c.row >= 0 && c.row < PelornEditInfo::kRows)
        cell = g.pattern->getRow(c.channel, c.row, c.subrow);
    static const PelornRow empty;
    if (!cell) cell = &empty;
    setCurrentInstrument(cell->instrument.number);
    PelornKeyCode key;
    if (PelornCommand* node = _commands.getChild("PatternEditor.Pattern")) {
        for (const PelornCommand& child : node->children)
            if (child.info.id == PickUpNote && !child.keys.empty()) {
                key = child.keys.front().key;
                break;
            }
    }
    grid().keyboard(key);
}

void PelornPatternEditorUI::baseOctaveMenu()
{
    PelornDropList& menu = toolbar.octaveList();
    int value = -1;
    if (menu.isEnabled()) {
        menu.setDirty(true);
        IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
        const int chosen = menu.showMenu(frame, nullptr);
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
    if (infoBar) infoBar->setEditInfo(&grids.editInfo);
    updateAll(true);
}

bool PelornPatternEditorUI::dispatcher(PELORN_COMMAND command)
{
    PelornEditInfo& ei = info();
    PelornPatternUI& g = grid();
    Pelorn* e = engine;
    switch (int(command)) {
    case PlayPattern:
        if (pageEditor) pageEditor->playPattern(-1, 0);
        return true;
    case PlayPatternFromCursor:
        if (pageEditor) {
            if (e && e->playMode == 5)
                pageEditor->dispatcher(Stop);
            else
                pageEditor->playPattern(-1, -1);
        }
        return true;
    case HelpContext: {
        PelornSubrow& cell = cursorCell();
        g.dispatcher(HelpContext, cell);
        return true;
    }
    case Quit:
        if (editor && editor->plugin) editor->plugin->host(IHost::Command(9), 0, 0.0f);
        return true;
    case Channels: {
        // Seen before the focus change, which shows all strips.
        const bool shown = mixer.isVisible();
        setFocus(8);
        if (shown) {
            mixer.showAll(true);
        } else {
            mixer.showAll(false);
            mixer.show(true);
        }
        return true;
    }
    case PatternOptions:
        patternOptions->open(g.pattern, editor);
        return true;
    case PatternOptionsApply:
        applyPatternOptions();
        return true;
    case Mute:
        toggleActivity(ei.cursor.channel);
        setDirty(true, ei.cursor.channel);
        return true;
    case Solo:
        solo();
        return true;
    case Undo:
    case Redo: {
        class Undo& h = undoDialog->history;
        if (command == Redo && h.position <= 0) return true;
        const int before = h.position;
        h.undo(command == Undo ? -1 : h.position - 1);
        // The restored cells are shown and played, as after a restore from the dialog.
        if (h.position != before && e) {
            e->prepareSong(false, nullptr, false);
            e->preparePatterns(false, nullptr);
            setCurrentPattern(getCurrentPattern(), true);
        }
        return true;
    }
    case CommandHistory: {
        Point off;
        g.getPatternOffset(off, 3, true);
        undoDialog->open(Rect{off.x, off.y, rectangle.right, rectangle.bottom});
        return true;
    }
    case ToggleLog:
        if (infoBar) infoBar->toggleLog();
        return true;
    case UndoCheckpoint:
        if (ei.undo) {
            ei.addUndo(g.pattern, "User Checkpoint");
            notifyStatus("Added undo checkpoint.");
        }
        return true;
    case InstrumentUp: {
        const int i = editor ? editor->instrument : 0;
        for (int n = i + 1; n <= PelornModule::kInstrumentSlots; ++n)
            if (setCurrentInstrument(n) && editor->instrument == n) break;
        return true;
    }
    case InstrumentDown: {
        const int i = editor ? editor->instrument : 0;
        for (int n = i - 1; n >= 0; --n)
            if (setCurrentInstrument(n) && editor->instrument == n) break;
        return true;
    }
    case PickUpInstrumentNote:
        pickUpInstrument();
        return true;
    case CentraliseCursor:
        ei.centredCursor = !ei.centredCursor;
        notifyStatus(ei.centredCursor ? "Centralised cursor enabled." : "Centralised cursor disabled.");
        g.checkCursor(true);
        return true;
    case FollowPattern:
        if (e) {
            e->preferences.followpattern = !e->preferences.followpattern;
            notifyStatus(e->preferences.followpattern ? "Pattern Follow enabled."
                                                      : "Pattern Follow disabled.");
        }
        return true;
    case 55: {
        const int from = getCurrentPattern();
        if (!e || from > 199) return true;
        for (int p = from; p < PelornModule::kPatterns; ++p)
            if (e->song.patterns[p].isEmpty(false)) {
                ei.cursor = Position{};
                ei.scroll = Point{0, 0};
                setCurrentPattern(p, false);
                break;
            }
        return true;
    }
    case 56:
        if (getCurrentPattern() <= 198) setCurrentPattern(getCurrentPattern() + 1, false);
        return true;
    case 57:
        if (getCurrentPattern() > 0) setCurrentPattern(getCurrentPattern() - 1, false);
        return true;
    case 58:
        if (e && pageEditor)
            for (int o = std::max(pageEditor->order + 1, 0); o < PelornOrder::kEntries; ++o) {
                const PelornOrderEntry& entry = e->song.order.entries[o];
                if (entry.layer[0] < 0) continue;
                pageEditor->order = o;
                const int layer = std::clamp(currentLayer, 0, PelornOrderEntry::kLayers - 1);
                setCurrentPattern(entry.layer[layer] >= 0 ? entry.layer[layer] : entry.layer[0], false);
                break;
            }
        return true;
    case 59:
        if (e && pageEditor)
            for (int o = std::min(pageEditor->order - 1, PelornOrder::kEntries - 1); o >= 0; --o)
                if (e->song.order.entries[o].layer[0] >= 0) {
                    pageEditor->order = o;
                    break;
                }
        return true;
    case InstrumentMenu:
        toolbar.showInstrumentMenu();
        return true;
    case BaseOctaveMenu:
        baseOctaveMenu();
        return true;
    case MidiInMode: {
        static const char* const modes[] = {"Virtual Piano pitch mode selected.", "MIDI Input mode selected.",
                                            "Alphanumeric pitch mode selected."};
        if (e) {
            int32_t& mode = e->preferences.midiinmode;
            mode = ((mode % 3 + 3) % 3 + 1) % 3;
            notifyStatus(modes[mode]);
        }
        return true;
    }
    case ToggleZoom:
        ei.subrowMode = !ei.subrowMode;
        if (!ei.subrowMode) ei.cursor.subrow = 0;
        ei.selection.check();
        updateAll(false);
        notifyStatus("Switched to alternate zoom mode.");
        return true;
    case ToggleInfoBar:
        infoBarCommand(0);
        return true;
    case OpenFormula:
        if (ei.cursor.subrow > 0)
            notifyError("Subrows do not support formulas.");
        else if (formulaPanel)
            formulaPanel->open(g, false);
        return true;
    case SelectionFormula:
        if (formulaPanel) formulaPanel->open(g, true);
        return true;
    case ShowFormula:
        if (listing) {
            listing->setVisible(true);
            listing->buildListing();
            listing->resetColours();
        }
        return true;
    case EditMacros:
        if (macroPanel) macroPanel->open(g, false);
        return true;
    case EditEvents:
        if (eventPanel) eventPanel->open(g, false);
        return true;
    case InsertInSong:
    case DeleteFromSong:
        if (fullWidth(ei.selection)) {
            PelornRow none;
            g.dispatcher(command == InsertInSong ? RowInsert : RowDelete, none);
        }
        return true;
    case InsertChannel:
    case DeleteChannel: {
        const PelornSelection& s = ei.selection;
        if (!e || !s.active || !g.pattern || s.end.row - s.start.row + 1 != g.pattern->length()) return true;
        if (ei.undo) ei.undo->pending = command == InsertChannel ? "Insert Channel" : "Delete Channel";
        if (command == InsertChannel) {
            if (!e->song.insertChannel(s.start.channel))
                notifyError("No space for new channel. Clear an existing channel and retry.");
        } else {
            e->song.deleteChannel(s.start.channel);
        }
        updateAll(false);
        return true;
    }
    case PatternImages: {
        const int column =
            ei.columns[std::clamp<int>(ei.cursor.channel, 0, kChannels - 1)].stopType(ei.cursor.column);
        if (column == COLUMN_INSTRUMENT_CODE) return false;
        patternImage.setMode((patternImage.imagery.mode + 1) % 3);
        setDirty(true, -1);
        return true;
    }
    case ShowPianoRoll:
        setImageMode(2, true);
        return true;
    case ShowWaveforms:
        setImageMode(1, true);
        return true;
    case ShowPattern:
        setImageMode(0, true);
        return true;
    case ShowDependencies:
        if (e) {
            e->preferences.showdependencies = !e->preferences.showdependencies;
            notifyStatus(e->preferences.showdependencies ? "Formula dependencies shown."
                                                         : "Formula dependencies hidden.");
        }
        return true;
    case InstrumentToChannel: {
        const int i = editor ? editor->instrument : 0;
        const int c = ei.cursor.channel;
        if (!e || i <= 0 || c < 0 || c >= kChannels) return true;
        const PelornInstrument& instrument = e->song.instrument(i - 1);
        Channel& channel = e->song.channels[c];
        std::snprintf(channel.name, sizeof channel.name, "%.11s", instrument.name);
        channel.colour = instrument.colour;
        channel.instrument = i;
        updateAll(false);
        return true;
    }
    case ToggleLayout:
        switchLayout(ei.layout != 1 ? 1 : 0);
        setDirty(true, -1);
        return true;
    case VerticalMode:
        if (g.isHorizontal()) switchLayout(0);
        return true;
    case HorizontalMode:
        if (!g.isHorizontal()) switchLayout(1);
        return true;
    case ShowUI:
        showUI(true, true);
        return true;
    case HideUI:
        showUI(false, true);
        return true;
    case ShowInfoBar:
        infoBarCommand(1);
        return true;
    case HideInfoBar:
        infoBarCommand(2);
        return true;
    default:
        if (command >= MuteChannel1 && command <= MuteChannel8) {
            const int c = command - MuteChannel1;
            toggleActivity(c);
            markChannel(c, PelornPatternUI::kAllBits);
            setDirty(true, -1);
            return true;
        }
        return false;
    }
}

// ---- keys ------------------------------------------------------------------------------------

void PelornPatternEditorUI::restoreUndo()
{
    if (!engine || !engine->song.lock(1000)) return;
    undoDialog->history.undo(undoDialog->selected);
    engine->song.unlock();
    engine->prepareSong(false, nullptr, false);
    engine->preparePatterns(false, nullptr);
    setCurrentPattern(getCurrentPattern(), true);
}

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
    const bool onlyStore = (engine && engine->playMode > 3) ||
                           (Platform::Cocoa::inputState().modifiers & Platform::Cocoa::kModifierOption);
    IPolyrowFormulas* formulas = p.row >= 0 ? panel.polyrowFormulas() : nullptr;
    if (formulas) {
        PelornPolyrow& group = g.getPolyrow(p);
        onlyStore ? formulas->set(group) : formulas->apply(group);
    } else {
        panel.store(g, !onlyStore);
    }
    if (!onlyStore) setDirty(true, -1);
    if (p.row == -1) {
        markChannel(p.channel, PelornPatternUI::kAllBits);
    } else if (g.pattern) {
        g.setDirty(true, p.channel, p.row, PelornPatternUI::kAllBits);
        const int master =
            g.channels ? g.channels[std::clamp<int>(p.channel, 0, kChannels - 1)].master : p.channel;
        if (master != p.channel && master >= 0 && master < kChannels)
            g.setDirty(true, master, p.row, PelornPatternUI::kAllBits);
    }
    if (ei.undo) ei.addUndo(g.pattern, "Edit Formula.");
}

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

Value PelornPatternEditorUI::keyboard(PelornKeyCode& key)
{
    const Value done = Value::integer(0);
    PelornPatternUI& g = grid();
    PelornEditInfo& ei = info();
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
        if (undoDialog->keyboard(key).payload != 0) restoreUndo();
        setDirty(true, -1);
        return done;
    case ModalLayer::PatternOptions:
        if (patternOptions->keyboard(key).payload != 0) {
            g.checkCursor(true);
            setCurrentPattern(getCurrentPattern(), true);
            markAllCells();
        }
        setDirty(true, -1);
        return done;
    case ModalLayer::FormulaPanel:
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
            if (!mixer.isVisible() && pageEditor) pageEditor->setPage(1, true);
            return done;
        }
    }

    const int channel = std::clamp<int>(ei.cursor.channel, 0, kChannels - 1);
    if (ei.columns[channel].stopType(ei.cursor.column) == COLUMN_EFFECT &&
        key.typed != PelornKeyCode::kNoTyped && key.typed >= 32 && (key.modifier & PelornKeyCode::Shift)) {
        // Upper-case effect letters resolve as the plain letters.
        key.modifier &= uint8_t(~PelornKeyCode::Shift);
        key.character = 0;
    }
    PELORN_COMMAND command = NoCommand;
    if (PelornCommand* context = _commands.getChild("PatternEditor"))
        if (PelornCommand* hit = context->match_cmd(key, false)) command = PELORN_COMMAND(hit->info.id);
    if (command == NoCommand)
        if (PelornCommand* hit = _commands.match_cmd(key, false)) command = PELORN_COMMAND(hit->info.id);
    if (command > NoCommand && dispatcher(command)) {
        setDirty(true, -1);
        return done;
    }
    if (key.virt == kMenuKey) {
        Point off;
        g.getPatternOffset(off, 3, true);
        const CColumnSet& set = ei.columns[channel];
        int x = ei.getCellX(ei.cursor, -1) + off.x + ei.charWidth;
        if (set.position(ei.cursor.column, ei.panningMode).x == 0) x += ei.channelGap;
        int y = -1;
        for (const PelornScreenPositionY& line : ei.lineList)
            if (line.row < ei.cursor.row || (line.row == ei.cursor.row && line.subrow <= ei.cursor.subrow))
                y = line.position;
        showMenu(Point{x, y + off.y + ei.rowHeight});
        setDirty(true, -1);
        return done;
    }
    g.keyboard(key);
    setDirty(true, -1);
    return done;
}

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
    if (y + rowH < off.y || y > F.height()) return;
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
    if (!(buttons & 0x100) || p.y <= rectangle.bottom - (rectangle.top + th + 2 * pad))
        return Value::integer(0);
    const int s = th + 3 * pad - 1;
    if (p.x <= s)
        infoBarCommand(0);
    else if (p.x <= 2 * s)
        dispatcher(PatternImages);
    dirty = true;
    return Value::integer(1);
}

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
    if (helpPanel && helpPanel->isSizing(false)) {
        if (leftHeld) {
            // The grid keeps at least 40 % of the page and the panel a readable width.
            const int W = rectangle.width();
            const int most = std::max(kLeastHelpWidth, W * 3 / 5);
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
        if (beside && rectangle.right - hw - pad < p.x && p.x < rectangle.right - hw && helpPanel) {
            if (helpPanel->setSizing(leftHeld, true)) dirty = true;
            return done;
        }
        if (beside && p.x > rectangle.right - hw) return done;
    }
    if (helpPanel && helpPanel->isSizing(true) && !leftHeld) {
        helpPanel->setSizing(false, false);
        dirty = true;
    }
    if ((buttons & 0x3FF) && pageEditor && pageEditor->splash && pageEditor->splash->isVisible()) {
        pageEditor->splash->mouse(p, buttons);
        return done;
    }
    PelornSelection& sel = ei.selection;
    if (g.amplify.open || (g.flag & 1) || sel.flags == 1 || sel.dragging) {
        const bool selecting = sel.flags == 1 || sel.dragging;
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
            g.checkCursor(true);
            setCurrentPattern(getCurrentPattern(), true);
        }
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
            cursorCell();
            const Rect& r = infoBar->getSize();
            infoBar->mouse(Point{p.x - r.left, p.y - r.top}, buttons);
            if (buttons & 1) setDirty(true, -1);
        }
        return done;
    }
    if (mixer.isVisible()) {
        if (mixer.mouse(p, buttons).payload != 0 && (mixer.isDirty() || mixer.isMasterDirty())) {
            setDirty(true, -1);
            markAllCells();
        }
        return done;
    }
    if (!hasFocus()) return done;
    const bool headersShown = ei.header.get() == 1.0f;
    const int left = g.isHorizontal() ? off.x : 0;
    const int top = headersShown ? off.y : 0;
    const int bottom = F.height() - (headersShown ? th + 2 * pad : 0);
    if (p.x < left || p.x >= F.width() || p.y < top || p.y >= bottom) return done;
    const bool wasSelecting = sel.flags == 1 || sel.dragging;
    if (g.mouse(Point{p.x - off.x, p.y}, buttons).payload != 0) setDirty(true, -1);
    if (buttons & 4) {
        const bool selecting = wasSelecting || sel.flags == 1 || sel.dragging;
        if (fullWidth(sel) && p.x < off.x)
            showRowMenu(p);
        else if (!selecting)
            showMenu(p);
    }
    if (buttons & 1) setDirty(true, -1);
    return done;
}

} // namespace Qx
