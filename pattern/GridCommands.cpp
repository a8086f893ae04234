// The grid's editing commands: the table that says per command what it needs and leaves (the
// song lock, the selection, the undo step and label, the redraw, the repeat), the frame that
// applies it around every command (the run of equal presses, the cursor channel's track), the
// selection and block commands, rows, channels, formulas, annotations and context help, and the
// channel group's polyrow for the formula editor. The clipboard commands are in GridClipboard.cpp.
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

// The run of equal presses is kept in statics, so grids share one count: the same command given in
// two grids one after the other is one run. dispatcher() sets both before anything else reads
// them. repeat is 0 on the first press, 1 on the second and so on, and another command puts it
// back to 0.
PELORN_COMMAND PelornPatternUI::lastcmd = NoCommand;
int PelornPatternUI::repeat = 0;

namespace {

void status(const char* text)
{
    // Without a global object the text is dropped.
    if (_global) _global->notify(text, Listener::Status, 0.0f);
}

// A selection of the one cell at p, normalised.
void selectCell(PelornSelection& s, PelornPattern* pattern, const Position& p)
{
    // Start and end are the same position, column and subrow included. check() comes last because
    // it works on the finished range.
    s.active = 1;
    s.flags = 0;
    s.pattern = pattern;
    s.start = s.end = p;
    s.check();
}

Position cellAt(int channel, int row, int subrow = 0)
{
    // The two fields between channel and row stay 0, so a position built here has column 0. The
    // casts narrow to 16 bits, so callers pass values already within the grid.
    return Position{int16_t(channel), 0, 0, int16_t(row), int16_t(subrow)};
}

// The single-cell transposition of a pitch; the hundredths go.
int16_t transposed(int16_t pitch, int delta)
{
    // A negative pitch means no note. The low byte is the note number and the result is built from
    // it alone, so 0x013C (note 60) goes up to plain 61.
    const bool note = pitch >= 0;
    const int n = pitch & 0xFF;
    switch (delta) {
    case 1:
        if (!note) return 0;
        // Ditto, cut and off stay what they are.
        return int16_t(n > 119 ? n : std::min(n + 1, 119));
    case 12:
        // An empty cell is -1, and -1 + 12 gives 11, just as one step up gives 0. For notes the
        // result is capped: 115 + 12 ends at 119.
        if (!note) return 11;
        return int16_t(n > 119 ? n : std::min(n + 12, 119));
    case -12:
        if (!note) return 0;
        return int16_t(n > 119 ? n : std::max(n - 12, 0));
    default:
        // This is the step down by one. Empty cells and note 0 give 0, notes 1 to 120 lose one,
        // 121 to 125 become empty (-1), and higher codes lose one. Unlike the other directions,
        // codes above 119 do change here.
        if (!note) return 0;
        if (n == 0) return 0;
        if (n <= 120) return int16_t(n - 1);
        if (n <= 125) return -1;
        return int16_t(n - 1);
    }
}

bool contains(const Annotation& a, const Position& p)
{
    // Both ends belong to the annotation. Column and subrow play no part, so a cursor on a subrow
    // still finds the annotation of its row.
    return p.channel >= a.start.channel && p.channel <= a.end.channel && p.row >= a.start.row &&
           p.row <= a.end.row;
}

Annotation* annotationAt(PelornPattern& pattern, const Position& p)
{
    // The list's own lookup goes first, so its answer wins over an annotation that merely covers
    // the cell. Among covering ones the first in list order is taken. The pointer leads into the
    // pattern's list and must be used before that list changes.
    if (Annotation* a = pattern.annotations.at(p)) return a;
    for (Annotation& a : pattern.annotations)
        if (contains(a, p)) return &a;
    return nullptr;
}

// The live scheme binds the annotation command to the key that types the tempo effect.
bool annotationKeyTypesAt()
{
    // The bindings are read from the live command tree on each call, so a changed scheme counts at
    // once. Just the first key of the first bound entry is looked at; a second key bound to the
    // command has no say.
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
    // The block runs on in reading order: the start column limits the first channel alone and the
    // end column the last, with the channels between taken whole. From channel 2 column 3 to
    // channel 4 column 1, channel 3 is inside at every column while channel 2 column 2 is outside.
    // Rows and subrows follow the same scheme. The selection must be normalised, and the caller
    // tests whether it is active.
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
    // The mode is kept twice, in annotationEdit and in bit 0 of flag. Change it through here so
    // the two agree; the other bits of flag are kept.
    annotationEdit = on;
    flag = std::uint8_t(on ? flag | 1 : flag & ~1);
}

PelornSubrow& PelornPatternUI::cursorCell()
{
    // The cursor is clamped, so a position outside the grid gives the nearest cell instead of
    // reading past the arrays. Subrow 0 is the row itself. The cell belongs to whatever pattern
    // points at, which is the working copy while a command runs in onACopy().
    const Position& c = editInfo->cursor;
    PelornRow& row = pattern->tracks[std::clamp<int>(c.channel, 0, kChannels - 1)]
                         .cells[std::clamp<int>(c.row, 0, kRows - 1)];
    return c.subrow > 0 ? row.getSubrow(c.subrow) : row;
}

PelornSubrow& PelornPatternUI::sourceCell()
{
    // For a channel that belongs to a group this is the master's cell at the same row and subrow.
    // If channel 5 has index 5 and master 4, the cell comes from channel 4. A master beyond the
    // last channel falls back to the channel's own index, and a negative one to the cursor's cell.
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
    // Turns the kind of column under the cursor into the field a command works on. 0 means the
    // column has no field, so callers need to test for it.
    const Position& c = editInfo->cursor;
    const CColumnSet& set = editInfo->columns[std::clamp<int>(c.channel, 0, kChannels - 1)];
    switch (set.stopType(c.column)) {
    case COLUMN_NOTE:
        return FIELD_PITCH;
    case COLUMN_INSTRUMENT:
    case COLUMN_INSTRUMENT_CODE:
        return FIELD_INSTRUMENT;
    case COLUMN_VOLUME:
        // The volume column shows three things by panningMode: 0 is volume, 1 is panning and other
        // values are depth. blockCommand() knows just the first two and treats whatever is not 1
        // as volume.
        return editInfo->panningMode == 0   ? FIELD_VOLUME
               : editInfo->panningMode == 1 ? FIELD_PANNING
                                            : FIELD_DEPTH;
    case COLUMN_EFFECT:
        return FIELD_EFFECT;
    default:
        return 0;
    }
}

// ---- the table ---------------------------------------------------------------------------------

const PelornPatternUI::CommandPolicy* PelornPatternUI::policyOf(PELORN_COMMAND command)
{
    // Per command: what it needs of the song (the lock for its whole run, or a copy of the shown
    // pattern that it edits or only reads) and of the selection, its undo step and label (two
    // where the panning mode or the press picks), what it redraws, and whether it repeats.
    using U = SongUse;
    using B = Block;
    using L = LabelBy;
    using D = Redraw;
    constexpr UndoStep N = UndoStep::None, S = UndoStep::Snapshot;
    // A row reads: command, song use, block need, undo step, label, second label, what picks
    // between the labels, redraw, repeat. A command whose last entry is false gets press 0 however
    // often it is given, so a handler that looks at press needs true here. A command that changes
    // the pattern through the copy must be Edit: under Read its changes are thrown away with the
    // copy.
    static constexpr CommandPolicy kTable[] = {
        // clipboard and pasteboard
        {Copy, U::Read, B::Any, N, nullptr, nullptr, L::Always, D::Nothing, false},
        {Cut, U::Edit, B::Any, S, "Cut to clipboard.", nullptr, L::Always, D::Selection, false},
        {Paste, U::Edit, B::Any, S, "Paste from clipboard.", nullptr, L::Always, D::Pattern, false},
        {PasteExternal, U::Held, B::Any, S, "Paste from external clipboard.", nullptr, L::Always, D::Pattern,
         false},
        {Overwrite, U::Edit, B::Any, S, "Overwrite from clipboard.", nullptr, L::Always, D::Pattern, true},
        {kOverwriteExtend, U::Held, B::Any, S, "Overwrite from clipboard (extend).", nullptr, L::Always,
         D::Page, true},
        {OverwriteHighlights, U::Held, B::Any, S, "Overwrite from clipboard (highlights).", nullptr,
         L::Always, D::Page, true},
        {kOverwriteHighlightsExtend, U::Held, B::Any, S, "Overwrite from clipboard (highlights, extend).",
         nullptr, L::Always, D::Page, true},
        {Mix, U::Edit, B::Any, S, "Mix from clipboard.", "Mix from clipboard (fill all gaps).", L::Press,
         D::Pattern, true},
        {CopyXML, U::Read, B::Any, N, nullptr, nullptr, L::Always, D::Nothing, false},
        {PasteXML, U::Held, B::Any, S, "Paste from XML.", nullptr, L::Always, D::Selection, false},
        {CopyAudio, U::Held, B::Needed, N, nullptr, nullptr, L::Always, D::Nothing, false},
        // selection and block commands
        {Clear, U::Edit, B::Any, S, "Clear selection.", nullptr, L::Always, D::Selection, false},
        {TransposeUp, U::Edit, B::OrCell, S, "Transpose selection up.", nullptr, L::Always, D::Selection,
         false},
        {TransposeDown, U::Edit, B::OrCell, S, "Transpose selection down.", nullptr, L::Always, D::Selection,
         false},
        {TransposeUpOctave, U::Edit, B::OrCell, S, "Transpose selection up.", nullptr, L::Always,
         D::Selection, false},
        {TransposeDownOctave, U::Edit, B::OrCell, S, "Transpose selection down.", nullptr, L::Always,
         D::Selection, false},
        {SelectChannel, U::Held, B::Any, N, nullptr, nullptr, L::Always, D::Selection, true},
        {SelectionStart, U::Held, B::Any, N, nullptr, nullptr, L::Always, D::Selection, false},
        {SelectionEnd, U::Held, B::Any, N, nullptr, nullptr, L::Always, D::Selection, false},
        {SelectBlock, U::Held, B::Any, N, nullptr, nullptr, L::Always, D::Selection, true},
        {SelectNone, U::Held, B::Any, N, nullptr, nullptr, L::Always, D::Selection, false},
        {SelectAll, U::Held, B::Any, N, nullptr, nullptr, L::Always, D::Selection, false},
        {SelectionSwap, U::Edit, B::Any, S, "Swap selection with data at cursor.", nullptr, L::Always,
         D::Pattern, false},
        {PickUpNote, U::Held, B::Any, N, nullptr, nullptr, L::Always, D::Nothing, false},
        {SetInstrument, U::Edit, B::OrCell, S, "Set selection instrument.", nullptr, L::Always, D::Selection,
         false},
        {SetVolumePan, U::Edit, B::Needed, S, "Set selection volume.", "Set selection panning.",
         L::PanningMode, D::Selection, false},
        {InterpolateVolumePan, U::Edit, B::Needed, S, "Interpolate volume.", nullptr, L::Always, D::Selection,
         false},
        {ClearVolumePan, U::Edit, B::Needed, S, "Clear volume.", nullptr, L::Always, D::Selection, false},
        {ClearOrphanedVolumePan, U::Edit, B::Needed, S, "Clear orphaned volumes.", "Clear orphaned pannings.",
         L::PanningMode, D::Selection, false},
        {AmplifyVolume, U::Held, B::Needed, N, nullptr, nullptr, L::Always, D::Page, false},
        {RepeatAmplifyVolume, U::Edit, B::Needed, S, "Amplify volume.", nullptr, L::Always, D::Selection,
         false},
        {InterpolateEffects, U::Edit, B::Any, S, "Interpolate effect.", nullptr, L::Always, D::Selection,
         false},
        {ClearEffects, U::Edit, B::Any, S, "Clear effect.", nullptr, L::Always, D::Selection, false},
        {DoubleSelection, U::Edit, B::Needed, S, "Double selection length.", nullptr, L::Always, D::Pattern,
         false},
        {HalveSelection, U::Edit, B::Needed, S, "Halve selection length.", nullptr, L::Always, D::Pattern,
         false},
        {CycleEditMode, U::Held, B::Any, N, nullptr, nullptr, L::Always, D::Page, false},
        // rows, channels, formulas, annotations, help
        {NoteInsert, U::Edit, B::Any, S, "Insert note.", nullptr, L::Always, D::Pattern, false},
        {RowInsert, U::Edit, B::Any, S, "Insert row(s) in pattern.", nullptr, L::Always, D::Pattern, false},
        {RowDelete, U::Edit, B::Any, S, "Delete row(s) from pattern.", nullptr, L::Always, D::Pattern, false},
        {InsertChannel, U::Edit, B::WholeLength, S, "Insert Channel.", nullptr, L::Always, D::Pattern, false},
        {DeleteChannel, U::Edit, B::WholeLength, S, "Delete Channel.", nullptr, L::Always, D::Pattern, false},
        {ApplyFormula, U::Held, B::Any, S, "Apply formula.", nullptr, L::Always, D::Pattern, false},
        {ClearFormula, U::Held, B::Any, S, "Clear formula.", nullptr, L::Always, D::Selection, true},
        {EditAnnotation, U::Held, B::Any, N, nullptr, nullptr, L::Always, D::Pattern, false},
        {HelpContext, U::Held, B::Any, N, nullptr, nullptr, L::Always, D::Nothing, false},
    };
    // Null tells the dispatcher that the command is not one of the grid's editing commands.
    for (const CommandPolicy& p : kTable)
        if (p.command == command) return &p;
    return nullptr;
}

PELORN_COMMAND PelornPatternUI::variantOf(PELORN_COMMAND command) const
{
    // The second press in a row of an overwrite that does not fit becomes the extending variant.
    // With a clip of 8 rows at row 60 of a 64-row pattern, 60 + 8 = 68 exceeds 64, so press two
    // extends; a third press is plain again. The dispatcher must have counted the press before
    // this is called.
    if (command != Overwrite && command != OverwriteHighlights) return command;
    const PelornSelection& clip = editInfo->clipboard.selection;
    const bool overflows =
        clip.active && editInfo->cursor.row + (clip.end.row - clip.start.row + 1) > pattern->length();
    if (repeat != 1 || !overflows) return command;
    return command == Overwrite ? kOverwriteExtend : kOverwriteHighlightsExtend;
}

// ---- the frame ---------------------------------------------------------------------------------

bool PelornPatternUI::dispatcher(PELORN_COMMAND command, PelornSubrow& subrow)
{
    // The count uses the command as given, not its variant, so turning Overwrite into its
    // extending form does not break the run. NoCommand is recorded as well before the early
    // return, and therefore ends a run.
    repeat = command == lastcmd ? repeat + 1 : 0;
    lastcmd = command;
    if (command == NoCommand || !pattern) return false;

    const int channel = editInfo->cursor.channel;
    // The value is not used; the access is made for what it does to the slot. Slots can be null,
    // as after InsertChannel, while this operator hands out a reference.
    if (channel >= 0 && channel < kChannels) pattern->tracks[channel];

    PelornModule* song = module ? module : editInfo->selection.song;
    const CommandPolicy* policy = policyOf(variantOf(command));
    if (!policy) {
        // No case: the lock is still taken and given back, as around every command.
        if (song && song->lock(kLockForever)) song->unlock();
        return false;
    }
    // Taken before the command runs, because the command may move or drop the selection and the
    // redraw needs the old area too.
    const PelornSelection before = editInfo->selection;
    const bool block = before.active != 0;
    // An unmet need for a block returns true: the command counts as handled, but leaves no undo
    // step and no redraw.
    if (policy->block == Block::Needed && !block) return true;
    // Both end rows count, so rows 0 to 63 make 64 and fit a pattern of length 64. Subrows are not
    // looked at.
    if (policy->block == Block::WholeLength &&
        (!block || !before.pattern || before.end.row - before.start.row + 1 != pattern->length()))
        return true;
    // Without a block such a command edits the cell it is handed, which may be the live one.
    const bool onCell = policy->block == Block::OrCell && !block;
    // The handed cell is a reference outside the copy. If such an edit ran on a copy, the change
    // would land in the live cell and publishing the copy would then put the old value back. So it
    // runs under the lock on the live pattern.
    const SongUse use = onCell ? SongUse::Held : policy->use;
    const int press = policy->repeats ? repeat : 0;

    Ran ran = Ran::Declined;
    if (song && use != SongUse::Held && onTheShownPattern(song)) {
        ran = onACopy(policy->command, subrow, press, song, use);
    } else {
        // The render thread never waits: a block that meets the held lock plays from what it has.
        if (song) song->lock(kLockForever);
        ran = runCommand(policy->command, subrow, press);
        if (song) song->unlock();
    }
    // Declined returns false, so the caller can still treat the key as typing. Skipped returns
    // true but leaves no undo step and no redraw; Done gets both.
    if (ran == Ran::Declined) return false;
    if (ran == Ran::Done) afterCommand(*policy, onCell, press, before);
    return true;
}

// Runs after the lock is given back and after pattern points at the live pattern again, so the
// snapshot takes the finished edit and not the working copy.
void PelornPatternUI::afterCommand(const CommandPolicy& policy, bool onCell, int press,
                                   const PelornSelection& before)
{
    // Picks the second label. Mix on its second press in a row reads "Mix from clipboard (fill all
    // gaps).", and SetVolumePan with panningMode 1 reads "Set selection panning.". A cell edit
    // passes no label.
    const bool other = (policy.by == LabelBy::PanningMode && editInfo->panningMode == 1) ||
                       (policy.by == LabelBy::Press && press > 0);
    const char* label = onCell ? nullptr : other && policy.other ? policy.other : policy.label;
    // The snapshot copies the pattern in short steps of its own, with the lock free.
    leaveUndoStep(editInfo->undo, pattern, policy.undo, label, snapshotAfterKey);

    const Redraw redraw = onCell ? Redraw::CursorCell : policy.redraw;
    const Position& cursor = editInfo->cursor;
    const PelornSelection& sel = editInfo->selection;
    switch (redraw) {
    case Redraw::Nothing:
        return;
    case Redraw::CursorCell:
        setDirty(true, cursor.channel, cursor.row, kAllBits);
        break;
    case Redraw::CursorChannel:
        setDirty(true, cursor.channel, -1, kAllBits);
        break;
    case Redraw::Selection:
        // Both the old and the new area are marked. SelectNone leaves no active selection, so
        // without the old one its highlight would stay on screen.
        if (before.active) setDirty(before.start, before.end, kAllBits);
        if (sel.active) setDirty(sel.start, sel.end, kAllBits);
        break;
    case Redraw::Pattern:
    case Redraw::Page:
    case Redraw::Layout:
        if (pattern) markAll(kAllBits);
        break;
    }
    if (!page) return;
    if (redraw == Redraw::Layout)
        page->updateAll(false);
    else
        page->setDirty(true, -1);
}

// The three handlers are asked in turn, and the first that does not decline ends the search. A
// handler must therefore decline before it changes anything, or the next one would start from a
// half-made edit.
Ran PelornPatternUI::runCommand(PELORN_COMMAND command, PelornSubrow& subrow, int press)
{
    Ran ran = clipboardCommand(command, press);
    if (ran == Ran::Declined) ran = blockCommand(command, subrow, press);
    if (ran == Ran::Declined) ran = structureCommand(command, subrow, press);
    return ran;
}

// A copy stands in for the shown pattern alone. If the selection is bound to another pattern, the
// command would edit that one live with the lock free, so such a case has to run under the lock.
// An inactive or unbound selection is no obstacle.
bool PelornPatternUI::onTheShownPattern(const PelornModule* song) const
{
    const PelornSelection& sel = editInfo->selection;
    return pattern >= song->patterns && pattern < song->patterns + PelornModule::kPatterns &&
           (!sel.active || !sel.pattern || sel.pattern == pattern);
}

// For the length of the run, pattern and the selection's pattern are pointed at the copy, so the
// handlers need not know which one they edit. The subrow argument is not redirected; a handler
// that writes through it has to run Held.
Ran PelornPatternUI::onACopy(PELORN_COMMAND command, PelornSubrow& subrow, int press, PelornModule* song,
                             SongUse use)
{
    // The command edits (or reads) a copy of the shown pattern with the lock free; an edit's copy
    // then takes the pattern's place in one short hold. Formulas that wrote the pattern while the
    // command ran are written again when they next run.
    PelornSelection& sel = editInfo->selection;
    PelornPattern* live = pattern;
    auto copy = std::make_unique<PelornPattern>();
    copyPatternInSteps(*copy, *live, song);
    // Decided before pattern is switched. A selection that was unbound stays as the command leaves
    // it, so a command that binds it to pattern, as SelectBlock does, must be Held; otherwise it
    // would point at the copy after the copy is gone.
    const bool selectionOnLive = sel.pattern == live;
    pattern = copy.get();
    if (selectionOnLive) sel.pattern = copy.get();
    const Ran ran = runCommand(command, subrow, press);
    pattern = live;
    if (selectionOnLive) sel.pattern = live;
    // Both pointers are back on the live pattern by now. A command that read, skipped or declined
    // leaves the live pattern untouched, and its copy is simply dropped.
    if (use == SongUse::Edit && ran == Ran::Done) publishPattern(*live, *copy, song);
    // What the pattern had goes here, with the lock free.
    copy.reset();
    return ran;
}

// ---- selection and block commands ----------------------------------------------------------------

Ran PelornPatternUI::blockCommand(PELORN_COMMAND command, PelornSubrow& subrow, int press)
{
    PelornEditInfo& info = *editInfo;
    PelornSelection& sel = info.selection;
    const Position& cursor = info.cursor;
    const bool subrows = info.subrowMode == 1;
    const uint8_t volumeField = info.panningMode == 1 ? FIELD_PANNING : FIELD_VOLUME;
    switch (int(command)) {
    case Clear:
        sel.erase(FIELD_CELL, false);
        return Ran::Done;
    case TransposeUp:
    case TransposeDown:
    case TransposeUpOctave:
    case TransposeDownOctave: {
        const int delta = command == TransposeUp         ? 1
                          : command == TransposeDown     ? -1
                          : command == TransposeUpOctave ? 12
                                                         : -12;
        // With no block the frame holds the lock, so writing straight to the handed cell is in
        // order. A block goes through the selection instead.
        if (!sel.active)
            subrow.pitch = transposed(subrow.pitch, delta);
        else
            sel.increment(FIELD_PITCH, delta);
        return Ran::Done;
    }
    case SelectionStart:
    case SelectionEnd:
        if (sel.active) {
            (command == SelectionStart ? sel.start : sel.end) = cursor;
            // The moved end may now lie on the wrong side of the other one, so the range has to be
            // normalised again.
            sel.check();
        } else {
            selectCell(sel, pattern, cursor);
        }
        return Ran::Done;
    case SelectChannel:
    case SelectAll:
        sel.active = 1;
        sel.flags = 0;
        sel.pattern = pattern;
        // Presses alternate: the first selects the cursor's channel, the second the whole pattern,
        // the third the channel again. SelectAll takes the second branch directly.
        if (command == SelectChannel && press % 2 == 0) {
            // get() may return null for a channel without a track; the pattern's length then
            // stands in for the track's own row count.
            const PelornTrack* track = pattern->tracks.get(cursor.channel);
            const int rows = track ? track->rows() : pattern->length();
            sel.start = cellAt(cursor.channel, 0);
            sel.end = cellAt(cursor.channel, rows - 1);
        } else {
            sel.start = cellAt(0, 0);
            sel.end = cellAt(channelCount - 1, pattern->length() - 1);
        }
        sel.check();
        return Ran::Done;
    case SelectBlock: {
        int endRow = cursor.row + pattern->minorStep;
        // A further press grows the block from the size the last one left. With steps 4 and 16 and
        // the cursor on row 8, the presses select rows 8-11, 8-15, 8-19 and 8-23; now n is 16, so
        // the next adds 16 and ends at row 39.
        if (press > 0) {
            const int n = sel.end.row - sel.start.row + 1;
            endRow = cursor.row + n + (n >= pattern->majorStep ? pattern->majorStep : pattern->minorStep);
        }
        // The end row is exclusive up to here, hence E - 1 below. Near the bottom the block stops
        // at the pattern's last row.
        const int E = std::min(endRow, pattern->length());
        sel.active = 1;
        sel.flags = 0;
        sel.pattern = pattern;
        sel.start = cursor;
        sel.end = cellAt(cursor.channel, E - 1);
        sel.check();
        return Ran::Done;
    }
    case SelectNone:
        sel.active = 0;
        sel.flags = 0;
        return Ran::Done;
    case SelectionSwap:
        if (sel.active) sel.swap(pattern, cursor);
        return Ran::Done;
    case PickUpNote: {
        PelornRow& entry = info.entry;
        // The cast copies just the plain cell data, so the rest of the entry row keeps its values.
        // The formula is not part of that data and is copied separately.
        static_cast<PelornSubrowData&>(entry) = subrow;
        entry.formula = subrow.formula;
        return Ran::Done;
    }
    case SetInstrument: {
        const int instrument = editor ? editor->instrument : 0;
        if (!sel.active)
            subrow.instrument = Instrument{uint16_t(instrument), {0, 0}};
        else
            sel.set(FIELD_INSTRUMENT, instrument, false, subrows);
        return Ran::Done;
    }
    case CycleEditMode:
        cycleEditMode();
        return Ran::Done;
    case SetVolumePan: {
        // An entry value of 65535 is passed on as -1; without this it would reach set() as the
        // number 65535.
        const uint16_t v = info.panningMode == 1 ? info.entry.panning : info.entry.volume;
        sel.set(volumeField, v == 65535 ? -1 : v, false, subrows);
        return Ran::Done;
    }
    case InterpolateVolumePan:
        subrows ? sel.interpolateSubrows(volumeField) : sel.interpolateRows(volumeField);
        return Ran::Done;
    case ClearVolumePan:
        sel.erase(volumeField, false);
        return Ran::Done;
    case ClearOrphanedVolumePan:
        // The flag is the sole difference from ClearVolumePan: true restricts the erase to the
        // orphaned values.
        sel.erase(volumeField, true);
        return Ran::Done;
    case AmplifyVolume: {
        // This command just opens the dialog; the scaling is done by RepeatAmplifyVolume, which is
        // why this one leaves no undo step. The image is loaded once and kept. If loading fails,
        // the next call tries again and the box takes 240 by 48.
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
        // Centres the box in the main frame: a frame 800 wide and an image 240 wide give 400 - 120
        // = 280.
        const int left = frame.width() / 2 - w / 2, top = frame.height() / 2 - h / 2;
        amplify.box = Rect{left, top, left + w, top + h};
        amplifySlider.setVisible(true);
        amplify.open = true;
        return Ran::Done;
    }
    case RepeatAmplifyVolume:
        // The dialog's result is a percentage, so 150 scales by 1.5. It works on volume whatever
        // the panning mode is.
        sel.scale(FIELD_VOLUME, float(amplify.result * 0.01));
        return Ran::Done;
    case InterpolateEffects:
        subrows ? sel.interpolateSubrows(FIELD_EFFECT) : sel.interpolateRows(FIELD_EFFECT);
        return Ran::Done;
    case ClearEffects:
        sel.erase(FIELD_EFFECT, false);
        return Ran::Done;
    case DoubleSelection:
        sel.doubleLength();
        return Ran::Done;
    case HalveSelection:
        sel.halveLength();
        return Ran::Done;
    default:
        return Ran::Declined;
    }
}

void PelornPatternUI::cycleEditMode()
{
    PelornEditInfo& info = *editInfo;
    // Bit 0 is flipped and the other bits dropped, so the result is 0 or 1. The depth mode 2 goes
    // to 1, panning.
    info.panningMode = uint8_t((info.panningMode & 1) ^ 1);
    status(info.panningMode ? "Panning editing mode." : "Volume editing mode.");
}

// ---- rows, channels, formulas, annotations, help ------------------------------------------------

Ran PelornPatternUI::structureCommand(PELORN_COMMAND command, PelornSubrow& subrow, int press)
{
    PelornEditInfo& info = *editInfo;
    PelornSelection& sel = info.selection;
    Position& cursor = info.cursor;
    const bool subrows = info.subrowMode == 1;
    const int cursorChannel = std::clamp<int>(cursor.channel, 0, kChannels - 1);
    switch (int(command)) {
    case NoteInsert: {
        // Shifts the cursor's channel alone, whereas RowInsert shifts the whole pattern.
        PelornTrack& track = pattern->tracks[cursorChannel];
        if (subrows)
            track.insertSubrow(cursor.y(), 1);
        else
            track.insertRow(cursor.y(), 1);
        return Ran::Done;
    }
    case RowInsert:
    case RowDelete: {
        PositionY at = cursor.y();
        int times = 1;
        if (sel.active) {
            at = sel.start.y();
            times = subrows ? sel.getLengthInSubrows() : sel.getLengthInRows();
        }
        // The position stays the same through the loop: after a delete the next row has moved up
        // into it. A block over rows 4 to 6 thus deletes at row 4 three times. Without a block it
        // is one step at the cursor.
        for (int i = 0; i < times; ++i) {
            if (command == RowInsert)
                subrows ? pattern->insertSubrow(at) : pattern->insertRow(at);
            else
                subrows ? pattern->deleteSubrow(at, false) : pattern->deleteRow(at, false);
        }
        return Ran::Done;
    }
    case InsertChannel:
    case DeleteChannel: {
        // The dispatcher runs these only on a block over the pattern's whole length.
        const int c = std::clamp<int>(sel.start.channel, 0, kChannels - 1);
        if (command == DeleteChannel) {
            pattern->deleteTrack(c);
            return Ran::Done;
        }
        PelornTrack** slots = pattern->tracks.tracks;
        // The last channel is given up to make room. The pointers then move from the right end
        // down to c, so none is overwritten before it has moved, and each moved track is told its
        // new channel.
        delete slots[kChannels - 1];
        for (int k = kChannels - 1; k > c; --k) {
            slots[k] = slots[k - 1];
            if (slots[k]) slots[k]->channel = k;
        }
        // The track that was here is now owned by slot c + 1. Left in place, the pointer would
        // have two owners and be deleted twice.
        slots[c] = nullptr;
        pattern->annotations.insertTrack(c);
        return Ran::Done;
    }
    case ApplyFormula:
    case ClearFormula: {
        // The work is done on a copy of the selection, so standing in a single cell when no block
        // is active leaves the user's selection alone.
        PelornSelection block = sel;
        if (!sel.active) {
            block.flags = 0;
            block.active = 1;
            block.start = block.end = cursor;
            // The grid selection may never have been bound: the cell is the shown pattern's.
            block.pattern = pattern;
        }
        if (command == ApplyFormula) {
            // A second hold of the lock: when it is not had the command still leaves its label.
            PelornModule* song = module ? module : sel.song;
            if (song && !song->lock(1000)) return Ran::Done;
            block.applyFormula(song);
            if (song) song->unlock();
            return Ran::Done;
        }
        if (press == 1) {
            // The second press clears the formulas of the field under the cursor, the third those
            // of the whole cell. The bound keeps the lookup within nine columns. Columns 4 and 5
            // are taken by the panning mode, not from the table.
            int field = cursor.column < 9 ? Formula::COLUMN2VARIABLE[cursor.column] : 0;
            if (cursor.column == 4 || cursor.column == 5)
                field = info.panningMode == 1 ? FIELD_PANNING : FIELD_VOLUME;
            block.erase(uint8_t(FIELD_FORMULAS + field), false);
            return Ran::Done;
        }
        if (press == 2) {
            block.erase(FIELD_FORMULAS + FIELD_CELL, false);
            return Ran::Done;
        }
        // The first press and the fourth on clear nothing.
        return Ran::Skipped;
    }
    case EditAnnotation: {
        const CColumnSet& set = info.columns[cursorChannel];
        // On an even effect column the key may be meant as '@' typed into the cell. Declining
        // makes the dispatcher return false, so the key is still free to be typed. This must come
        // before the selection is touched.
        if (set.stopType(cursor.column) == COLUMN_EFFECT && cursor.column % 2 == 0 && annotationKeyTypesAt())
            return Ran::Declined;
        sel.flags = 0;
        Annotation* found = annotationAt(*pattern, cursor);
        bool fromSelection = false;
        // With nothing under the cursor but the cursor inside a block, the block's start is tried
        // next. The cursor moves there first, so an annotation created below starts at the block's
        // first cell.
        if (!found && sel.active && holds(sel, cursor)) {
            cursor = sel.start;
            checkCursor(true);
            found = annotationAt(*pattern, cursor);
            fromSelection = true;
        }
        if (found) {
            // Editing starts from the annotation's first cell, wherever inside it the cursor was.
            cursor = found->start;
            checkCursor(true);
            setAnnotationEdit(true);
            return Ran::Done;
        }
        Annotation a;
        a.start = cellAt(cursor.channel, cursor.row);
        a.end = a.start;
        // A new annotation covers the block, or the one cell without it. For a block from channel
        // 1 row 4 to channel 2 row 7 it spans both channels over rows 4 to 7. Annotations are
        // matched by row, so the end's subrow is cleared.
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
        return Ran::Done;
    }
    case HelpContext: {
        VSTMainFrame* frame = editor ? editor->mainFrame : nullptr;
        if (!frame || !frame->window()) return Ran::Skipped;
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
            // The two parameter characters are hex digits: '1' and 'F' give 1 * 16 + 15 = 31. If
            // either is not a digit, p is 0 and the general topic is chosen.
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
        // A column with no topic leaves page null and opens nothing, yet the command still counts
        // as done.
        if (page) frame->help(page, 4);
        return Ran::Done;
    }
    default:
        return Ran::Declined;
    }
}

// Maps an effect letter and its parameter to a help page. Some letters share a page, and an
// unknown one gets the list. The strings are literals, so the caller must not free them.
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
        // The high digit picks the sub-effect: 0xD3 >> 4 is 13, the SDx page. S8x and SFx lead to
        // the pages of X and Z, and a zero parameter to the general S page.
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
        // The table runs from 'I' to 'R' without a gap, so 'K' - 'I' = 2 gives the third entry. A
        // new entry has to keep that order.
        if (c >= 'I' && c <= 'R') return letters[c - 'I'];
        return "FX_list.htm";
    }
}

// ---- the channel group's polyrow -------------------------------------------------------------------

PelornPolyrow& PelornPatternUI::getPolyrow(const Position& pos)
{
    // There is one shared object, refilled by each call, so a caller must be done with the result
    // before asking again. Its cells point into the pattern and last no longer than the rows they
    // point to.
    static PelornPolyrow polyrow;
    polyrow = PelornPolyrow{};
    polyrow.pattern = pattern;
    polyrow.at = pos;
    const int channel = std::clamp<int>(pos.channel, 0, kChannels - 1);
    if (!channels || !pattern) return polyrow;
    // An out-of-range master falls back to the position's own channel, so the index below is
    // valid.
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
