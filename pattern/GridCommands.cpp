// The grid's editing commands: the frame every command runs in (the run of equal presses, the
// cursor channel's track, the song lock), the selection and block commands, rows, channels,
// formulas, annotations and context help, and the channel group's polyrow for the formula
// editor. The clipboard commands are in GridClipboard.cpp.
#include "base/PelornCommandScheme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "formula/FormulaValue.h"
#include "model/PelornModule.h"
#include "model/PelornSelection.h"
#include "model/Undo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "pattern/PelornPatternUI.h"
#include "ui/VSTBitmap.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Qx {

PELORN_COMMAND PelornPatternUI::lastcmd = NoCommand;
int PelornPatternUI::repeat = 0;

namespace {

void status(const char* text)
{
    if (_global) _global->notify(text, Listener::Status, 0.0f);
}

// A selection of the one cell at p, normalised.
void selectCell(PelornSelection& s, PelornPattern* pattern, const Position& p)
{
    s.active = 1;
    s.flags = 0;
    s.pattern = pattern;
    s.start = s.end = p;
    s.check();
}

Position cellAt(int channel, int row, int subrow = 0)
{
    return Position{int16_t(channel), 0, 0, int16_t(row), int16_t(subrow)};
}

// The single-cell transposition of a pitch; the hundredths go.
int16_t transposed(int16_t pitch, int delta)
{
    const bool note = pitch >= 0;
    const int n = pitch & 0xFF;
    switch (delta) {
    case 1:
        if (!note) return 0;
        // Ditto, cut and off stay what they are.
        return int16_t(n > 119 ? n : std::min(n + 1, 119));
    case 12:
        if (!note) return 11;
        return int16_t(n > 119 ? n : std::min(n + 12, 119));
    case -12:
        if (!note) return 0;
        return int16_t(n > 119 ? n : std::max(n - 12, 0));
    default:
        if (!note) return 0;
        if (n == 0) return 0;
        if (n <= 120) return int16_t(n - 1);
        if (n <= 125) return -1;
        return int16_t(n - 1);
    }
}

bool contains(const Annotation& a, const Position& p)
{
    return p.channel >= a.start.channel && p.channel <= a.end.channel && p.row >= a.start.row &&
           p.row <= a.end.row;
}

Annotation* annotationAt(PelornPattern& pattern, const Position& p)
{
    if (Annotation* a = pattern.annotations.at(p)) return a;
    for (Annotation& a : pattern.annotations)
        if (contains(a, p)) return &a;
    return nullptr;
}

// The live scheme binds the annotation command to the key that types the tempo effect.
bool annotationKeyTypesAt()
{
    PelornCommand* context = _commands.getChild("PatternEditor.Pattern");
    if (!context) return false;
    for (const PelornCommand& child : context->children)
        if (child.info.id == EditAnnotation && !child.keys.empty())
            return child.keys.front().key.typed == '@';
    return false;
}

} // namespace

// ---- shared helpers ----------------------------------------------------------------------------

bool PelornPatternUI::holds(const PelornSelection& s, const Position& p)
{
    if (p.channel < s.start.channel || p.channel > s.end.channel) return false;
    if (p.channel == s.start.channel && p.column < s.start.column) return false;
    if (p.channel == s.end.channel && p.column > s.end.column) return false;
    if (p.row < s.start.row || p.row > s.end.row) return false;
    if (p.row == s.start.row && p.subrow < s.start.subrow) return false;
    if (p.row == s.end.row && p.subrow > s.end.subrow) return false;
    return true;
}

void PelornPatternUI::pendingLabel(const char* label)
{
    if (editInfo->undo) editInfo->undo->add(nullptr, label);
}

void PelornPatternUI::setAnnotationEdit(bool on)
{
    annotationEdit = on;
    flag = std::uint8_t(on ? flag | 1 : flag & ~1);
}

PelornSubrow& PelornPatternUI::cursorCell()
{
    const Position& c = editInfo->cursor;
    PelornRow& row = pattern->tracks[std::clamp<int>(c.channel, 0, kChannels - 1)]
                         .cells[std::clamp<int>(c.row, 0, kRows - 1)];
    return c.subrow > 0 ? row.getSubrow(c.subrow) : row;
}

PelornSubrow& PelornPatternUI::sourceCell()
{
    const Position& c = editInfo->cursor;
    const int channel = std::clamp<int>(c.channel, 0, kChannels - 1);
    int master = channel;
    if (channels && channels[channel].master != channels[channel].index)
        master = channels[channel].master < kChannels ? channels[channel].master : channels[channel].index;
    if (master == channel || master < 0 || master >= kChannels) return cursorCell();
    PelornRow& row = pattern->tracks[master].cells[std::clamp<int>(c.row, 0, kRows - 1)];
    return c.subrow > 0 ? row.getSubrow(c.subrow) : row;
}

int PelornPatternUI::cursorField() const
{
    const Position& c = editInfo->cursor;
    const CColumnSet& set = editInfo->columns[std::clamp<int>(c.channel, 0, kChannels - 1)];
    switch (set.stopType(c.column)) {
    case COLUMN_NOTE:
        return FIELD_PITCH;
    case COLUMN_INSTRUMENT:
    case COLUMN_INSTRUMENT_CODE:
        return FIELD_INSTRUMENT;
    case COLUMN_VOLUME:
        return editInfo->panningMode == 0   ? FIELD_VOLUME
               : editInfo->panningMode == 1 ? FIELD_PANNING
                                            : FIELD_DEPTH;
    case COLUMN_EFFECT:
        return FIELD_EFFECT;
    default:
        return 0;
    }
}

// ---- the frame ---------------------------------------------------------------------------------

bool PelornPatternUI::dispatcher(PELORN_COMMAND command, PelornSubrow& subrow)
{
    repeat = command == lastcmd ? repeat + 1 : 0;
    lastcmd = command;
    if (command == NoCommand || !pattern) return false;

    const int channel = editInfo->cursor.channel;
    if (channel >= 0 && channel < kChannels) pattern->tracks[channel];

    PelornModule* song = module ? module : editInfo->selection.song;
    const SongUse use = songUse(command, editInfo->selection.active != 0, repeat);
    if (song && use != SongUse::Held && onTheShownPattern(song)) return onACopy(command, subrow, song, use);
    // The render thread never waits: a block that meets the held lock plays from what it has.
    if (song) song->lock(kLockForever);
    bool result = false;
    runCommand(command, subrow, result);
    if (song) song->unlock();
    return result;
}

void PelornPatternUI::runCommand(PELORN_COMMAND command, PelornSubrow& subrow, bool& result)
{
    if (!clipboardCommand(command, result) && !blockCommand(command, subrow, result))
        structureCommand(command, subrow, result);
}

bool PelornPatternUI::onTheShownPattern(const PelornModule* song) const
{
    const PelornSelection& sel = editInfo->selection;
    return pattern >= song->patterns && pattern < song->patterns + PelornModule::kPatterns &&
           (!sel.active || !sel.pattern || sel.pattern == pattern);
}

bool PelornPatternUI::onACopy(PELORN_COMMAND command, PelornSubrow& subrow, PelornModule* song, SongUse use)
{
    // The command edits (or reads) a copy of the shown pattern with the lock free; an edit's copy
    // then takes the pattern's place in one short hold. Formulas that wrote the pattern while the
    // command ran are written again when they next run.
    PelornSelection& sel = editInfo->selection;
    PelornPattern* live = pattern;
    auto copy = std::make_unique<PelornPattern>();
    copyPatternInSteps(*copy, *live, song);
    const bool selectionOnLive = sel.pattern == live;
    pattern = copy.get();
    if (selectionOnLive) sel.pattern = copy.get();
    bool result = false;
    runCommand(command, subrow, result);
    pattern = live;
    if (selectionOnLive) sel.pattern = live;
    if (use == SongUse::Edit) publishPattern(*live, *copy, song);
    // What the pattern had goes here, with the lock free.
    copy.reset();
    return result;
}

PelornPatternUI::SongUse PelornPatternUI::songUse(PELORN_COMMAND command, bool selection, int repeat)
{
    // The commands that touch nothing of the song but the shown pattern's cells, options and
    // annotations; the rest hold the song lock for their run. Without a block some edit the
    // cursor's cell, which the command is handed directly.
    struct Use
    {
        PELORN_COMMAND command;
        SongUse use;
        bool needsBlock;
    };
    static constexpr Use kUses[] = {
        {Copy, SongUse::Read, false},
        {CopyXML, SongUse::Read, false},
        {Cut, SongUse::Edit, false},
        {Paste, SongUse::Edit, false},
        {Mix, SongUse::Edit, false},
        {Clear, SongUse::Edit, false},
        {TransposeUp, SongUse::Edit, true},
        {TransposeDown, SongUse::Edit, true},
        {TransposeUpOctave, SongUse::Edit, true},
        {TransposeDownOctave, SongUse::Edit, true},
        {SetInstrument, SongUse::Edit, true},
        {SetVolumePan, SongUse::Edit, false},
        {InterpolateVolumePan, SongUse::Edit, false},
        {ClearVolumePan, SongUse::Edit, false},
        {ClearOrphanedVolumePan, SongUse::Edit, false},
        {RepeatAmplifyVolume, SongUse::Edit, false},
        {InterpolateEffects, SongUse::Edit, false},
        {ClearEffects, SongUse::Edit, false},
        {DoubleSelection, SongUse::Edit, false},
        {HalveSelection, SongUse::Edit, false},
        {SelectionSwap, SongUse::Edit, false},
        {NoteInsert, SongUse::Edit, false},
        {RowInsert, SongUse::Edit, false},
        {RowDelete, SongUse::Edit, false},
        {InsertChannel, SongUse::Edit, false},
        {DeleteChannel, SongUse::Edit, false},
    };
    // A second Overwrite may lengthen the pattern and replay it: that is more than the pattern.
    if (command == Overwrite) return repeat == 1 ? SongUse::Held : SongUse::Edit;
    for (const Use& u : kUses)
        if (u.command == command) return u.needsBlock && !selection ? SongUse::Held : u.use;
    return SongUse::Held;
}

// ---- selection and block commands ----------------------------------------------------------------

bool PelornPatternUI::blockCommand(PELORN_COMMAND command, PelornSubrow& subrow, bool& result)
{
    PelornEditInfo& info = *editInfo;
    PelornSelection& sel = info.selection;
    const Position& cursor = info.cursor;
    const bool subrows = info.subrowMode == 1;
    const uint8_t volumeField = info.panningMode == 1 ? FIELD_PANNING : FIELD_VOLUME;
    result = true;
    switch (int(command)) {
    case Clear:
        pendingLabel("Clear selection.");
        sel.erase(FIELD_CELL, false);
        return true;
    case TransposeUp:
    case TransposeDown:
    case TransposeUpOctave:
    case TransposeDownOctave: {
        const int delta = command == TransposeUp         ? 1
                          : command == TransposeDown     ? -1
                          : command == TransposeUpOctave ? 12
                                                         : -12;
        if (!sel.active) {
            subrow.pitch = transposed(subrow.pitch, delta);
            return true;
        }
        pendingLabel(delta > 0 ? "Transpose selection up." : "Transpose selection down.");
        sel.increment(FIELD_PITCH, delta);
        return true;
    }
    case SelectionStart:
    case SelectionEnd:
        if (sel.active) {
            (command == SelectionStart ? sel.start : sel.end) = cursor;
            sel.check();
        } else {
            selectCell(sel, pattern, cursor);
        }
        return true;
    case SelectChannel:
    case SelectAll:
        sel.active = 1;
        sel.flags = 0;
        sel.pattern = pattern;
        if (command == SelectChannel && repeat % 2 == 0) {
            const PelornTrack* track = pattern->tracks.get(cursor.channel);
            const int rows = track ? track->rows() : pattern->length();
            sel.start = cellAt(cursor.channel, 0);
            sel.end = cellAt(cursor.channel, rows - 1);
        } else {
            sel.start = cellAt(0, 0);
            sel.end = cellAt(channelCount - 1, pattern->length() - 1);
        }
        sel.check();
        return true;
    case SelectBlock: {
        int endRow = cursor.row + pattern->minorStep;
        if (repeat > 0) {
            const int n = sel.end.row - sel.start.row + 1;
            endRow = cursor.row + n + (n >= pattern->majorStep ? pattern->majorStep : pattern->minorStep);
        }
        const int E = std::min(endRow, pattern->length());
        sel.active = 1;
        sel.flags = 0;
        sel.pattern = pattern;
        sel.start = cursor;
        sel.end = cellAt(cursor.channel, E - 1);
        sel.check();
        return true;
    }
    case SelectNone:
        sel.active = 0;
        sel.flags = 0;
        return true;
    case SelectionSwap:
        pendingLabel("Swap selection with data at cursor.");
        if (sel.active) sel.swap(pattern, cursor);
        return true;
    case PickUpNote: {
        PelornRow& entry = info.entry;
        static_cast<PelornSubrowData&>(entry) = subrow;
        entry.formula = subrow.formula;
        return true;
    }
    case SetInstrument: {
        const int instrument = editor ? editor->instrument : 0;
        if (!sel.active) {
            subrow.instrument = Instrument{uint16_t(instrument), {0, 0}};
            return true;
        }
        pendingLabel("Set selection instrument.");
        sel.set(FIELD_INSTRUMENT, instrument, false, subrows);
        return true;
    }
    case CycleEditMode:
        cycleEditMode();
        return true;
    default:
        break;
    }

    // The rest need a block; without one they do nothing.
    switch (int(command)) {
    case SetVolumePan:
    case InterpolateVolumePan:
    case ClearVolumePan:
    case ClearOrphanedVolumePan:
    case AmplifyVolume:
    case RepeatAmplifyVolume:
    case DoubleSelection:
    case HalveSelection:
        if (!sel.active) return true;
        break;
    case InterpolateEffects:
    case ClearEffects:
        break;
    default:
        result = false;
        return false;
    }
    switch (int(command)) {
    case SetVolumePan: {
        const bool panning = info.panningMode == 1;
        pendingLabel(panning ? "Set selection panning." : "Set selection volume.");
        const uint16_t v = panning ? info.entry.panning : info.entry.volume;
        sel.set(volumeField, v == 65535 ? -1 : v, false, subrows);
        break;
    }
    case InterpolateVolumePan:
        pendingLabel("Interpolate volume.");
        subrows ? sel.interpolateSubrows(volumeField) : sel.interpolateRows(volumeField);
        break;
    case ClearVolumePan:
        pendingLabel("Clear volume.");
        sel.erase(volumeField, false);
        break;
    case ClearOrphanedVolumePan:
        pendingLabel(info.panningMode == 1 ? "Clear orphaned pannings." : "Clear orphaned volumes.");
        sel.erase(volumeField, true);
        break;
    case AmplifyVolume: {
        if (!amplify.background.get()) {
            auto* image = new VSTBitmap();
            if (image->load("dialogvolume.png"))
                amplify.background = IBitmapPtr(image);
            else
                delete image;
        }
        const int w = amplify.background.get() ? amplify.background->width() : 240;
        const int h = amplify.background.get() ? amplify.background->height() : 48;
        Rect frame{0, 0, 0, 0};
        if (editor && editor->mainFrame) editor->mainFrame->getPosition(frame);
        const int left = frame.width() / 2 - w / 2, top = frame.height() / 2 - h / 2;
        amplify.box = Rect{left, top, left + w, top + h};
        amplifySlider.setVisible(true);
        amplify.open = true;
        break;
    }
    case RepeatAmplifyVolume:
        pendingLabel("Amplify volume.");
        sel.scale(FIELD_VOLUME, float(amplify.result * 0.01));
        break;
    case InterpolateEffects:
        pendingLabel("Interpolate effect.");
        subrows ? sel.interpolateSubrows(FIELD_EFFECT) : sel.interpolateRows(FIELD_EFFECT);
        break;
    case ClearEffects:
        pendingLabel("Clear effect.");
        sel.erase(FIELD_EFFECT, false);
        break;
    case DoubleSelection:
        pendingLabel("Double selection length.");
        sel.doubleLength();
        break;
    case HalveSelection:
        pendingLabel("Halve selection length.");
        sel.halveLength();
        break;
    default:
        break;
    }
    return true;
}

void PelornPatternUI::cycleEditMode()
{
    PelornEditInfo& info = *editInfo;
    info.panningMode = uint8_t((info.panningMode & 1) ^ 1);
    status(info.panningMode ? "Panning editing mode." : "Volume editing mode.");
    if (pattern && pattern->length() > 0) {
        const int rows = std::min(pattern->length(), int(kRows));
        for (int c = 0; c < kChannels; ++c)
            for (int r = 0; r < rows; ++r)
                dirty[c][r] |= 4;
    }
    if (page) page->setDirty(true, -1);
}

// ---- rows, channels, formulas, annotations, help ------------------------------------------------

bool PelornPatternUI::structureCommand(PELORN_COMMAND command, PelornSubrow& subrow, bool& result)
{
    PelornEditInfo& info = *editInfo;
    PelornSelection& sel = info.selection;
    Position& cursor = info.cursor;
    const bool subrows = info.subrowMode == 1;
    const int cursorChannel = std::clamp<int>(cursor.channel, 0, kChannels - 1);
    result = true;
    switch (int(command)) {
    case NoteInsert: {
        pendingLabel("Insert note.");
        PelornTrack& track = pattern->tracks[cursorChannel];
        if (subrows)
            track.insertSubrow(cursor.y(), 1);
        else
            track.insertRow(cursor.y(), 1);
        return true;
    }
    case RowInsert:
    case RowDelete: {
        pendingLabel(command == RowInsert ? "Insert row(s) in pattern." : "Delete row(s) from pattern.");
        PositionY at = cursor.y();
        int times = 1;
        if (sel.active) {
            at = sel.start.y();
            times = subrows ? sel.getLengthInSubrows() : sel.getLengthInRows();
        }
        for (int i = 0; i < times; ++i) {
            if (command == RowInsert)
                subrows ? pattern->insertSubrow(at) : pattern->insertRow(at);
            else
                subrows ? pattern->deleteSubrow(at, false) : pattern->deleteRow(at, false);
        }
        return true;
    }
    case InsertChannel:
    case DeleteChannel: {
        if (!sel.active || !sel.pattern || sel.end.row - sel.start.row + 1 != pattern->length()) return true;
        const int c = std::clamp<int>(sel.start.channel, 0, kChannels - 1);
        if (command == DeleteChannel) {
            pendingLabel("Delete Channel.");
            pattern->deleteTrack(c);
            return true;
        }
        pendingLabel("Insert Channel.");
        PelornTrack** slots = pattern->tracks.tracks;
        delete slots[kChannels - 1];
        for (int k = kChannels - 1; k > c; --k) {
            slots[k] = slots[k - 1];
            if (slots[k]) slots[k]->channel = k;
        }
        slots[c] = nullptr;
        pattern->annotations.insertTrack(c);
        return true;
    }
    case ApplyFormula:
    case ClearFormula: {
        PelornSelection block = sel;
        if (!sel.active) {
            block.flags = 0;
            block.active = 1;
            block.start = block.end = cursor;
            // The grid selection may never have been bound: the cell is the shown pattern's.
            block.pattern = pattern;
        }
        if (command == ApplyFormula) {
            pendingLabel("Apply formula.");
            PelornModule* song = module ? module : sel.song;
            if (song && !song->lock(1000)) return true;
            block.applyFormula(song);
            if (song) song->unlock();
            return true;
        }
        if (repeat == 1) {
            pendingLabel("Clear formula.");
            int field = cursor.column < 9 ? Formula::COLUMN2VARIABLE[cursor.column] : 0;
            if (cursor.column == 4 || cursor.column == 5)
                field = info.panningMode == 1 ? FIELD_PANNING : FIELD_VOLUME;
            block.erase(uint8_t(FIELD_FORMULAS + field), false);
        } else if (repeat == 2) {
            pendingLabel("Clear formula.");
            block.erase(FIELD_FORMULAS + FIELD_CELL, false);
        }
        return true;
    }
    case EditAnnotation: {
        const CColumnSet& set = info.columns[cursorChannel];
        if (set.stopType(cursor.column) == COLUMN_EFFECT && cursor.column % 2 == 0 &&
            annotationKeyTypesAt()) {
            result = false;
            return true;
        }
        sel.flags = 0;
        Annotation* found = annotationAt(*pattern, cursor);
        bool fromSelection = false;
        if (!found && sel.active && holds(sel, cursor)) {
            cursor = sel.start;
            checkCursor(true);
            found = annotationAt(*pattern, cursor);
            fromSelection = true;
        }
        if (found) {
            cursor = found->start;
            checkCursor(true);
            setAnnotationEdit(true);
            return true;
        }
        Annotation a;
        a.start = cellAt(cursor.channel, cursor.row);
        a.end = a.start;
        if (fromSelection) {
            a.end = sel.end;
            a.end.subrow = 0;
        }
        a.text.clear();
        a.colour = COLOUR_LIGHTERRED;
        a.value = Formula::NaN::none;
        pattern->annotations.add(a);
        sel.active = 0;
        sel.flags = 0;
        setAnnotationEdit(true);
        return true;
    }
    case HelpContext: {
        VSTMainFrame* frame = editor ? editor->mainFrame : nullptr;
        if (!frame || !frame->window()) return true;
        const char* page = nullptr;
        switch (info.columns[cursorChannel].stopType(cursor.column)) {
        case COLUMN_NOTE:
            page = "PE_Pitch.htm";
            break;
        case COLUMN_INSTRUMENT_CODE:
            page = "PE_Instrument.htm";
            break;
        case COLUMN_VOLUME:
            page = "PE_Volume.htm";
            break;
        case COLUMN_EFFECT: {
            const int hi = HexValues[uint8_t(subrow.parameter[0])];
            const int lo = HexValues[uint8_t(subrow.parameter[1])];
            const bool valid = hi >= 0 && lo >= 0;
            const int p = valid ? hi * 16 + lo : 0;
            if (cursor.subrow > 0 && subrow.type == '.' && p == 0)
                page = "FX_list_sub.htm";
            else
                page = GetFXTopic(subrow.type, p);
            break;
        }
        default:
            break;
        }
        if (page) frame->help(page, 4);
        return true;
    }
    default:
        result = false;
        return false;
    }
}

const char* GetFXTopic(char c, int p)
{
    static const char* const letters[] = {"FX_Ixx.htm", "FX_Jxx.htm", "FX_Kxx.htm", "FX_Lxx.htm",
                                          "FX_Mxx.htm", "FX_Nxx.htm", "FX_Oxx.htm", "FX_Pxx.htm",
                                          "FX_Qxx.htm", "FX_Rxx.htm"};
    switch (c) {
    case 'A':
        return "FX_Axx.htm";
    case 'C':
        return "FX_Cxx.htm";
    case 'D':
        return "FX_Dxx.htm";
    case 'E':
    case 'F':
        return "FX_Exx.htm";
    case 'G':
        return "FX_Gxx.htm";
    case 'H':
    case 'U':
        return "FX_Hxx.htm";
    case 'X':
        return "FX_Xxx.htm";
    case 'Y':
        return "FX_Yxx.htm";
    case 'Z':
        return "FX_Zxx.htm";
    case 'S':
        switch (p >> 4) {
        case 0:
            return (p & 15) ? "FX_S0x.htm" : "FX_Sxx.htm";
        case 3:
        case 4:
        case 5:
            return "FX_S3x.htm";
        case 7:
            return "FX_S7x.htm";
        case 8:
            return "FX_Xxx.htm";
        case 10:
            return "FX_SAx.htm";
        case 11:
            return "FX_SBx.htm";
        case 12:
            return "FX_SCx.htm";
        case 13:
            return "FX_SDx.htm";
        case 15:
            return "FX_Zxx.htm";
        default:
            return "FX_Sxx.htm";
        }
    default:
        if (c >= 'I' && c <= 'R') return letters[c - 'I'];
        return "FX_list.htm";
    }
}

// ---- the channel group's polyrow -------------------------------------------------------------------

PelornPolyrow& PelornPatternUI::getPolyrow(const Position& pos)
{
    static PelornPolyrow polyrow;
    polyrow = PelornPolyrow{};
    polyrow.pattern = pattern;
    polyrow.at = pos;
    const int channel = std::clamp<int>(pos.channel, 0, kChannels - 1);
    if (!channels || !pattern) return polyrow;
    const int m = channels[channel].master < kChannels && channels[channel].master >= 0
                      ? channels[channel].master
                      : channel;
    polyrow.channel = &channels[m];
    const int row = std::clamp<int>(pos.row, 0, kRows - 1);
    // A group may hold up to 64 channels; the formula editor takes the first 8.
    for (int k = 0; k < channels[m].polyphony && k < PelornPolyrow::kCells; ++k) {
        const int c = channels[m].index + k;
        if (c < 0 || c >= kChannels) break;
        PelornRow& cell = pattern->tracks[c].cells[row];
        polyrow.cells[k] = pos.subrow > 0 ? &cell.getSubrow(pos.subrow) : &cell;
    }
    polyrow.row = polyrow.cells[0];
    return polyrow;
}

} // namespace Qx
