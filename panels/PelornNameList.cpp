// The name list's tree, cursor, keys and mouse. Sample names are edited in the song without the
// song lock: the render thread never reads names, so a half-typed name is only ever drawn.
#include "panels/PelornNameList.h"

#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornInstruments.h"
#include "model/PelornModule.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/Keys.h"
#include "ui/Palette.h"
#include "ui/TextBox.h"
#include "ui/VSTBitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace Qx {

namespace {

// The insert key puts a blank into a name. The other code sends the key to typedCharacter whatever
// the column, so it skips the audition branch of the default case.
constexpr uint8_t kVirtInsert = 21, kVirtCtrl = 55;
constexpr int kLeftButton = 1, kDoubleClick = 128;
constexpr int kInstrumentBits = 2;
// Inclusive range of getPitch commands that count as notes: 95 becomes offset 0 and 123 offset 28,
// to which the octave is then added.
constexpr int kNoteFirst = 95, kNoteLast = 123;

BitmapPtrType<VSTBitmap> image(const char* name)
{
    auto* bitmap = new VSTBitmap;
    bitmap->load(name);
    return BitmapPtrType<VSTBitmap>(bitmap);
}

// Null without an editor, and also when its patternEditor is null or of another class, so callers
// must test the result.
PelornPatternEditorUI* patternPage(PelornEditor* editor)
{
    return editor ? dynamic_cast<PelornPatternEditorUI*>(editor->patternEditor) : nullptr;
}

// A name as the fixed field it is edited as: 25 characters, blanks where a shorter name ended.
void fixLength(char* name)
{
    // Once the first zero is met, what lies behind it is overwritten too, so stale bytes after a
    // short name cannot surface when the field is edited.
    bool ended = false;
    for (int i = 0; i < PelornNameList::kNameLength; ++i) {
        ended = ended || name[i] == 0;
        if (ended) name[i] = ' ';
    }
    // The terminator goes behind the 25 characters, so the buffer must hold kNameLength + 1 bytes.
    name[PelornNameList::kNameLength] = 0;
}

// Unset (-1) and other negative values count as 0; the result is clamped to 0..limit.
int digitInto(int value, int place, int digits, int d, int limit)
{
    // Replaces one decimal digit, with place 0 the leftmost. With 127, place 1 and digit 3 the sum
    // is 100 + 30 + 7 = 137, which the limit 127 cuts back to 127; an unset -1 with digit 1 at
    // place 0 gives 100.
    const int v = std::max(value, 0);
    int result = v;
    if (digits == 2)
        result = place == 0 ? (v % 10) + 10 * d : (v / 10) * 10 + d;
    else if (place == 0)
        result = (v % 100) + 100 * d;
    else if (place == 1)
        result = (v / 100) * 100 + 10 * d + (v % 10);
    else
        result = (v / 10) * 10 + d;
    return std::clamp(result, 0, limit);
}

// The MIDI field under a caption column: its value, first column and digit count.
int* midiField(PelornInstrument& in, int column, int& first, int& digits)
{
    struct Field
    {
        int first, digits;
        int PelornInstrument::*value;
    };
    // The first columns are offsets into the text getMIDICaption builds, such as "Ch 01 #005
    // Bk000/000": digits at 3-4, 7-9, 13-15 and 17-19. A change to that format must be repeated
    // here, in clearedValue and in checkCursor's limit of 20.
    static constexpr Field kFields[] = {{3, 2, &PelornInstrument::midiChannel},
                                        {7, 3, &PelornInstrument::midiProgram},
                                        {13, 3, &PelornInstrument::midiBankLSB},
                                        {17, 3, &PelornInstrument::midiBankMSB}};
    for (const Field& f : kFields)
        if (column >= f.first && column < f.first + f.digits) {
            first = f.first;
            digits = f.digits;
            return &(in.*f.value);
        }
    // Captions and separators belong to no field; first and digits are then left as the caller set
    // them.
    return nullptr;
}

// The value a MIDI field clears to: channel 0 ("Mp"), the others unset.
int clearedValue(int first)
{
    return first == 3 ? 0 : -1;
}

void markInstrumentFields(PelornEditor* editor, bool labels)
{
    PelornPatternEditorUI* page = patternPage(editor);
    if (!page) return;
    // A label has just been typed, so the display switches from numbers to labels; numberText
    // reads the same flag.
    if (labels) page->grids.editInfo.instrumentNames = true;
    page->grids.active().setDirty(true, -1, -1, kInstrumentBits);
    page->setDirty(true, -1);
}

} // namespace

PelornNameList::PelornNameList(const Rect& r, PelornEditor* e) : PelornTreeview(r, nullptr), editor(e)
{
    loadBitmaps();
    // A node's id carries the instrument number, counted from 1, in its upper 16 bits and the row
    // within the instrument in the lower 16; 0 there is the instrument itself. Instrument 3 is
    // 0x30000 and its sample 2 is 0x30002.
    for (int n = 1; n <= kInstrumentNodes; ++n) {
        TreeNode data;
        data.id = {0, int32_t(uint32_t(n) << 16)};
        root->AddChild(data);
    }
    // The cursor must point at a node before update(), which looks it up again by its id.
    cursor = root->GetChildren().front();
    column = kRowMode;
    const Rect bar = scrollbar.getSize();
    Rect moved{bar.left, bar.top + 1, bar.right, bar.bottom + 1};
    // A bar with less than two units of height is given one text line plus both margins.
    if (moved.height() < 2) moved.bottom = moved.top + pattern_font_size.height + 2 * *margin;
    if (scrollbar.View::setSize(moved)) scrollbar.flush();
    setColour(COLOUR_LIGHTRED, darker(COLOUR_LIGHTRED));
    palette = new PelornPalette;
    palette->init();
    update();
}

PelornNameList::~PelornNameList()
{
    // The palette is a plain pointer allocated in the constructor, so it is released by hand here.
    delete palette;
}

void PelornNameList::loadBitmaps()
{
    background = image("namelist.png");
    treeArt = image("namelist_tree.png");
    instrumentActivity = image("instrument_bit.png");
    sampleActivity = image("sample_bit.png");
    playMarker = image("instrumentlist_play.png");
}

PelornNameList::RowKind PelornNameList::kindOf(const Tree* node)
{
    const int low = sampleOf(node);
    return low == 0 ? RowKind::Instrument : low == kMIDIRow ? RowKind::MIDI : RowKind::Sample;
}

const PelornInstrument& PelornNameList::instrumentAt(int n) const
{
    // n counts from 1 while the song's array counts from 0. Callers always get a usable reference:
    // without an engine, or for n below 1, it is the shared NO_INSTRUMENT.
    if (!editor || !editor->engine || n < 1) return NO_INSTRUMENT;
    return editor->engine->song.instruments.at(n - 1);
}

PelornSample* PelornNameList::sampleAt(int n, int s) const
{
    if (!editor || !editor->engine || n < 1 || s < 1) return nullptr;
    PelornInstruments& set = editor->engine->song.instruments;
    PelornSample* samples = set.getSamplesPtr(n - 1);
    // Both numbers count from 1. The pointer leads into the song itself, so writing through it
    // changes the song at once; null means there is no such sample.
    return samples && s <= set.sampleCount() ? &samples[s - 1] : nullptr;
}

bool PelornNameList::cursorWithin(int instrument) const
{
    // True on the instrument's own row and on its sample or MIDI row alike, since they share the
    // upper half of the id.
    return cursor && instrumentOf(cursor) == instrument;
}

void PelornNameList::getMIDICaption(std::string& caption, const PelornInstrument& in)
{
    // Values outside their digits are shown cut to them, so the columns stay where the digit
    // entry expects them.
    auto field = [](char* out, size_t size, const char* set, const char* unset, int v, int low, int high) {
        // The lower bound decides what counts as unset: 1 for the channel, so 0 reads "Mp", and 0
        // for the others, so -1 reads as dashes. Both forms have the same width.
        if (v < low)
            std::snprintf(out, size, "%s", unset);
        else
            std::snprintf(out, size, set, std::min(v, high));
    };
    char channel[16], program[16], lsb[16], msb[16];
    field(channel, sizeof channel, "Ch %.2d", "Ch Mp", in.midiChannel, 1, 99);
    field(program, sizeof program, " #%.3d", " #---", in.midiProgram, 0, 999);
    field(lsb, sizeof lsb, " Bk%.3d", " Bk---", in.midiBankLSB, 0, 999);
    field(msb, sizeof msb, "/%.3d", "/---", in.midiBankMSB, 0, 999);
    caption.assign(128, '\0');
    const int n = std::snprintf(caption.data(), caption.size(), "%s%s%s%s", channel, program, lsb, msb);
    // Cuts the buffer to the printed length, normally 20 characters; the clamp turns a negative
    // error result into an empty caption.
    caption.resize(size_t(std::clamp(n, 0, 127)));
}

void PelornNameList::update()
{
    setExpanded(root, true);
    rows.clear();
    // The id is kept instead of the pointer, because the child nodes are deleted and rebuilt below
    // and the cursor may stand on one of them.
    const int32_t remembered = cursor ? cursor->id.value : 0;
    const auto& instruments = root->GetChildren();
    std::map<int, int> map;
    for (int i = 0; i < kListedInstruments && size_t(i) < instruments.size(); ++i) {
        Tree* node = instruments[size_t(i)];
        const int n = i + 1;
        const PelornInstrument& in = instrumentAt(n);
        node->label.assign(in.name, strnlen(in.name, kNameLength));
        rows.push_back(node);
        // The loop relies on a deleted child leaving its parent's list; otherwise it would not
        // end.
        while (!node->GetChildren().empty())
            delete node->GetChildren().back();
        // Children are built for collapsed instruments too, so find() can reach them; only their
        // entry in rows depends on this flag.
        const bool listed = isExpanded(node);
        TreeNode data;
        // An instrument with MIDI output gets one caption row in place of its samples.
        if (in.midiOut) {
            data.id = {0, int32_t(uint32_t(n) << 16 | kMIDIRow)};
            getMIDICaption(data.label, in);
            Tree* child = node->AddChild(data);
            if (listed) rows.push_back(child);
            continue;
        }
        map.clear();
        in.getSampleMap(map);
        for (const auto& [s, uses] : map) {
            // Number 0 would give the id of the instrument row, and kMIDIRow that of the caption
            // row; larger numbers could spill into the instrument half. The map's order lists the
            // samples by rising number.
            if (s < 1 || s >= kMIDIRow) continue;
            data.id = {0, int32_t(uint32_t(n) << 16 | uint32_t(s))};
            const PelornSample* sample = sampleAt(n, s);
            data.label =
                sample ? std::string(sample->name, strnlen(sample->name, kNameLength)) : std::string();
            Tree* child = node->AddChild(data);
            if (listed) rows.push_back(child);
        }
    }
    Tree* found = find(TreeNode::ID{0, remembered});
    // If the sample row is gone, the cursor falls back to its instrument: clearing the lower half
    // turns 0x30002 into 0x30000.
    if (!found) found = find(TreeNode::ID{0, int32_t(uint32_t(remembered) & 0xFFFF0000u)});
    if (found) cursor = found;
    if (!cursor || cursor == root) cursor = instruments.front();
}

void PelornNameList::showSamples(bool show)
{
    for (Tree* node : root->GetChildren())
        setExpanded(node, show);
    // A sample or MIDI row is about to be hidden, so the cursor moves up to its instrument before
    // the rows are rebuilt.
    if (!show && cursor && cursor != root) {
        if (Tree* parent = find(TreeNode::ID{0, int32_t(uint32_t(cursor->id.value) & 0xFFFF0000u)}))
            cursor = parent;
    }
    update();
    checkCursor();
}

int PelornNameList::getNextSample() const
{
    // Steps through the tree in display order: into an expanded node's first child, otherwise to
    // the next sibling, climbing as long as a node is the last of its parent. Collapsed
    // instruments are passed over with their samples.
    auto next = [this](const Tree* node) -> const Tree* {
        if (isExpanded(node) && !node->GetChildren().empty()) return node->GetChildren().front();
        for (; node && node->GetParent(); node = node->GetParent()) {
            const auto& siblings = node->GetParent()->GetChildren();
            size_t i = 0;
            // An instrument node's place follows from its number.
            if (node->GetParent() == root) i = size_t(instrumentOf(node) - 1);
            // The guessed index, 6 for instrument 7, is used only if the node really stands there;
            // otherwise the list is searched.
            if (i >= siblings.size() || siblings[i] != node)
                i = size_t(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
            if (i + 1 < siblings.size()) return siblings[i + 1];
        }
        return nullptr;
    };
    for (const Tree* node = cursor ? next(cursor) : nullptr; node; node = next(node))
        if (kindOf(node) == RowKind::Sample) return node->id.value;
    return 0;
}

Tree* PelornNameList::findSample(int sample) const
{
    // Looks at listed rows only, so a sample under a collapsed instrument is not found; if several
    // instruments use it, the first row in the list wins.
    for (Tree* row : rows) {
        const int low = sampleOf(row);
        if (low == sample || (sample == 0 && low == kMIDIRow)) return row;
    }
    return nullptr;
}

bool PelornNameList::checkCursor()
{
    // The base class's answer is returned unchanged; bringing the column into range below does not
    // affect it.
    const bool stayed = PelornTreeview::checkCursor();
    if (cursor == root && !root->GetChildren().empty()) cursor = root->GetChildren().front();
    // Each row kind has its own columns: an instrument has its two label characters at -2 and -1
    // and the name from 0 to 25, a sample the name alone, a MIDI row the 20 caption columns.
    // Running off the right end leads to row mode, where keys move and play instead of typing.
    switch (kindOf(cursor)) {
    case RowKind::Instrument:
        if (column <= -3) column = -2;
        if (column >= 26) column = kRowMode;
        break;
    case RowKind::Sample:
        if (column < 0) column = 0;
        if (column >= 26) column = kRowMode;
        break;
    case RowKind::MIDI:
        if (column < 0) column = 0;
        if (column >= 20) column = kRowMode;
        break;
    }
    return stayed;
}

bool PelornNameList::isModal() const
{
    return palette->isModal();
}

void PelornNameList::takeColour(PelornInstrument& instrument, uint32_t colour)
{
    // The colour goes into the instrument the caller passed in, not into the song; keyboard() and
    // paletteMouse() call this once the palette has stopped being modal.
    instrument.colour = colour;
    markInstrumentFields(editor, false);
}

void PelornNameList::openPalette(const PelornInstrument& instrument)
{
    // Only opens the palette on the present colour. The choice arrives with a later key or mouse
    // event.
    palette->show(ColourRGB(instrument.colour), PelornPalette::Waiting);
    setDirty(true);
}

void PelornNameList::moveWithinListed(PelornKeyCode& key)
{
    PelornTreeview::keyboard(key);
    // The key may have opened or closed a node, so the rows are rebuilt. This replaces the child
    // nodes, and node pointers taken before the call must not be used after it.
    update();
    // Instrument nodes past the song's 99 are neither listed nor labelled: stay on the rows shown.
    if (!rows.empty() && std::find(rows.begin(), rows.end(), cursor) == rows.end()) cursor = rows.back();
}

Value PelornNameList::keyboard(PelornKeyCode& key, PelornInstrument& instrument)
{
    // Releases are handled before the palette, so a note held while the palette opens can still be
    // stopped.
    if (key.release) {
        stopAudition(key);
        return Value::integer(0);
    }
    if (palette->isModal()) {
        const Value picked = palette->keyboard(key);
        if (!palette->isModal()) takeColour(instrument, uint32_t(picked.payload));
        setDirty(true);
        return Value::integer(0);
    }
    if (!cursor || cursor == root) checkCursor();
    const RowKind kind = kindOf(cursor);

    // The edit target: the working copy's name, the song's sample name or a scratch caption.
    char scratch[kNameLength + 1];
    char* target = scratch;
    int length = kNameLength;
    if (kind == RowKind::Instrument) {
        target = instrument.name;
    } else if (PelornSample* s =
                   kind == RowKind::Sample ? sampleAt(instrumentOf(cursor), sampleOf(cursor)) : nullptr) {
        target = s->name;
    } else {
        // Also reached by a sample row whose sample does not exist; its edits then land in the
        // scratch buffer and are dropped.
        std::string caption;
        getMIDICaption(caption, instrument);
        std::snprintf(scratch, sizeof scratch, "%-25s", caption.c_str());
        length = int(caption.size());
    }
    // Runs before every key is handled, because the editing below reads the target as a full field
    // of kNameLength bytes.
    fixLength(target);
    if (kind == RowKind::MIDI) length = std::min(length, kNameLength);

    setDirty(true);
    switch (key.virt) {
    case Keys::Back:
        if (column > 0) {
            // A whole character: names are UTF-8.
            const int from = utf8Previous(std::string(target, size_t(kNameLength)), column);
            // On a MIDI row the target is the scratch caption, so Backspace there only moves the
            // column.
            eraseInField(target, kNameLength, from);
            column = from;
        }
        break;
    case Keys::End:
        if (column == kRowMode) {
            // The last listed row, not the last node: nodes past the song's instruments are not
            // shown and edits there would reach instruments the owner cannot map.
            if (!rows.empty()) cursor = rows.back();
        } else {
            // The first press goes behind the last non-blank character, the next to the end of the
            // field. With "Bass" and column 2 that is 4, then 25. A full MIDI caption gives 20,
            // which checkCursor turns into row mode.
            int last = length - 1;
            while (last >= 0 && target[last] == ' ')
                --last;
            column = column <= last ? last + 1 : length;
        }
        break;
    case Keys::Home:
        // The first press goes to the start of the field, a second one from there to the first
        // instrument.
        if (column != 0)
            column = 0;
        else
            cursor = root->GetChildren().front();
        break;
    case Keys::Left:
        if (kind == RowKind::Sample)
            moveWithinListed(key);
        else if (kind == RowKind::Instrument && column == kRowMode && isExpanded(cursor) &&
                 !cursor->GetChildren().empty())
            moveWithinListed(key);
        else if (kind == RowKind::MIDI && column == kRowMode)
            column = 19;
        else if (column > 0 && column <= kNameLength)
            column = utf8Previous(std::string(target, size_t(kNameLength)), column);
        else
            --column;
        break;
    case Keys::Right:
        if (kind != RowKind::Sample && column == kRowMode)
            moveWithinListed(key);
        else if (column >= 0 && column < kNameLength)
            column = utf8Next(std::string(target, size_t(kNameLength)), column);
        else
            ++column;
        break;
    case Keys::Up:
    case Keys::Down:
    case Keys::PageUp:
    case Keys::PageDown:
        moveWithinListed(key);
        break;
    case Keys::Return:
    case Keys::Enter:
        // The pointer value 1 is a mark for the caller that Return was pressed in a text column.
        // It is not a node and must not be dereferenced.
        if (column >= 0) return Value::node(reinterpret_cast<void*>(uintptr_t(1)));
        if (kind == RowKind::Instrument) openPalette(instrument);
        break;
    case kVirtInsert:
        if (column >= 0 && column < kNameLength) insertInField(target, kNameLength, column, ' ');
        break;
    case Keys::Delete:
        if (kind == RowKind::MIDI) {
            int first = 0, digits = 0;
            // On a caption or separator column no field is found and nothing changes.
            if (int* v = midiField(instrument, column, first, digits)) *v = clearedValue(first);
        } else if (column >= 0 && column < kNameLength) {
            eraseInField(target, kNameLength, column);
        }
        break;
    case kVirtCtrl:
        typedCharacter(key, instrument, target);
        break;
    default:
        if (column == kRowMode)
            audition(key);
        else
            typedCharacter(key, instrument, target);
        break;
    }
    // One check after the switch serves all cases, which is why they may move the column past
    // either end.
    checkCursor();
    return Value::integer(0);
}

void PelornNameList::typedCharacter(const PelornKeyCode& key, PelornInstrument& instrument, char* target)
{
    const RowKind kind = kindOf(cursor);
    // Alt with 0 to 4 opens the palette; other Alt combinations are swallowed here and do not
    // reach the name or label.
    if (kind == RowKind::Instrument && key.modifier == PelornKeyCode::Alt) {
        if (key.character >= '0' && key.character <= '4') openPalette(instrument);
        return;
    }
    // A name takes any character whole as UTF-8; the number and MIDI fields plain ones.
    if (column >= 0 && column < kNameLength && kind != RowKind::MIDI) {
        // The column is a byte offset, so it advances by what insertInField returns and not by
        // one: a character can take several bytes in UTF-8.
        if (const char32_t c = typedCodePoint(key)) column += insertInField(target, kNameLength, column, c);
        return;
    }
    // Keys without a character, and control characters, which no font shows, type nothing.
    const uint8_t typed = key.typed;
    if (key.character == 0 || typed == 0 || typed == PelornKeyCode::kNoTyped || typed < 32 || typed == 127 ||
        typed > 127)
        return;
    if (column == -2 || column == -1) {
        if (kind != RowKind::Instrument) return;
        // Columns -2 and -1 map to label characters 0 and 1; after the second one the column
        // reaches 0, the start of the name.
        instrument.label[column + 2] = char(typed);
        ++column;
        markInstrumentFields(editor, true);
        return;
    }
    if (column == kRowMode || column < 0) return;
    if (kind == RowKind::MIDI) {
        int first = 0, digits = 0;
        if (int* v = midiField(instrument, column, first, digits)) {
            // Wider characters are ruled out before narrowing; otherwise U+012D would be cut to
            // 0x2D and pass for '-'.
            const char c = key.character < 128 ? char(key.character) : 0;
            if (typed >= '0' && typed <= '9')
                *v = digitInto(*v, column - first, digits, typed - '0', first == 3 ? 16 : 127);
            else if (c == '-' || (first == 3 && (c == 'p' || c == 'm')))
                *v = clearedValue(first);
        }
        // Moves on even when nothing was entered, so typing steps over captions and separators;
        // after column 19, checkCursor returns to row mode.
        ++column;
        return;
    }
}

int PelornNameList::auditionPitch(const PelornKeyCode& key) const
{
    if (!editor || !editor->engine || !cursor || cursor == root) return -1;
    PelornKeyCode plain = key;
    // Release, typed character and Shift are removed so that pressing and releasing a key give the
    // same pitch.
    plain.release = 0;
    plain.typed = 0;
    plain.modifier &= uint8_t(~PelornKeyCode::Shift);
    const int command = plain.getPitch();
    if (command < kNoteFirst || command > kNoteLast) return -1;
    // At octave 4 command 95 gives pitch 48 and command 123 gives 76; a pitch beyond the audition
    // table yields -1.
    const int pitch = (command - kNoteFirst) + 12 * editor->octave;
    return pitch < Pelorn::kAuditionPitches ? pitch : -1;
}

void PelornNameList::audition(const PelornKeyCode& key)
{
    const int pitch = auditionPitch(key);
    if (pitch < 0) return;
    Pelorn* engine = editor->engine;
    const int n = instrumentOf(cursor);
    if (kindOf(cursor) == RowKind::Sample) {
        // Samples share slot 0 and instruments use the slot of their own number, which starts at
        // 1. A non-zero entry means the pitch is already held, so key repeat does not start it
        // again.
        if (engine->auditions[0][pitch] != 0) return;
        engine->playSample(pitch, sampleOf(cursor) - 1);
        if (engine->playMode == 1) engine->playMode = 0;
        return;
    }
    // The number is checked against the table size first, since it is used as an index right
    // after.
    if (n >= Pelorn::kAuditionInstruments || engine->auditions[n][pitch] != 0) return;
    PelornSubrow cell;
    cell.pitch = int16_t(pitch & 127);
    cell.instrument.number = uint16_t(n);
    cell.PelornSubrowData::type = 'S';
    cell.parameter[0] = '7';
    cell.parameter[1] = '4';
    engine->playNote(cell, Pelorn::kAuditionChannel);
}

void PelornNameList::stopAudition(const PelornKeyCode& key)
{
    const int pitch = auditionPitch(key);
    if (pitch < 0) return;
    // Must choose the same slot as audition(). A pitch of 0 or more already implies an editor, an
    // engine and a cursor, so they are used without further tests.
    const int n = kindOf(cursor) == RowKind::Sample ? 0 : instrumentOf(cursor);
    if (n < Pelorn::kAuditionInstruments) editor->engine->stopNote(n, pitch, false);
}

Value PelornNameList::paletteMouse(Point p, int flags, PelornInstrument& instrument)
{
    // The palette is drawn in the owner's coordinates, so it takes the point as given.
    const Value picked = palette->mouse(p, flags);
    if (!palette->isModal()) takeColour(instrument, uint32_t(picked.payload));
    setDirty(true);
    return Value::integer(0);
}

Value PelornNameList::pick(int newColumn, Tree* row, int flags)
{
    const int before = column;
    column = newColumn;
    // A double click opens or closes the node under the cursor. The row passed in is left unused,
    // as update() may delete it.
    if (flags & kDoubleClick) {
        setExpanded(cursor, !isExpanded(cursor));
        update();
    } else if (row) {
        cursor = row;
    }
    setDirty(true);
    if (column != before) checkCursor();
    return Value::node(cursor);
}

Value PelornNameList::mouse(Point p, int flags, PelornInstrument& instrument)
{
    if (palette->isModal()) return paletteMouse(p, flags, instrument);
    // The scrollbar works in the list's own coordinates and gets the event first; if it takes it,
    // only the first visible row changes.
    const Point local{p.x - rectangle.left, p.y - rectangle.top};
    if (scrollbar.mouse(local, flags) != Value::None) {
        firstRow = scrollbar.position;
        setDirty(true);
        return Value::node(cursor);
    }
    if (!(flags & kLeftButton) || !cursor) return Value::node(cursor);
    const int x = local.x;
    int c = column;
    switch (kindOf(cursor)) {
    case RowKind::Instrument:
        // Label cells are 8 wide: x 3 to 10 gives -2 and 11 to 18 gives -1. The rest up to 22
        // gives 0, the start of the name.
        if (x >= 3 && x <= 22)
            c = (x - 3) / 8 - 2;
        else if (x >= 23)
            c = (x - 23) / 8;
        break;
    case RowKind::Sample:
        // Name cells are 6 wide from x 43, so 55 gives column 2. Points left of that can come out
        // negative, which checkCursor raises to 0.
        if (x >= 23) c = (x - 43) / 6;
        break;
    case RowKind::MIDI:
        if (x >= 29) c = (x - 49) / 6;
        break;
    }
    // Rows are 8 high and start 2 below the top: y 19 is the third visible row. The clamp keeps a
    // point above the list from becoming a huge unsigned index.
    const size_t row = size_t(std::max(firstRow + (local.y - 2) / 8, 0));
    // A name's cells hold whole UTF-8 characters: the column is the byte where the clicked one starts.
    const Tree* clicked = row < rows.size() ? rows[row] : cursor;
    if (c >= 0 && kindOf(clicked) != RowKind::MIDI) c = utf8AtCell(clicked->label, c);
    // A click below the last row passes null, so the column may change but the cursor stays on its
    // row.
    return pick(c, row < rows.size() ? rows[row] : nullptr, flags);
}

std::string PelornNameList::numberText(int n, const PelornInstrument& in) const
{
    const PelornPatternEditorUI* page = patternPage(editor);
    if (page && page->grids.editInfo.instrumentNames) {
        // Takes exactly two bytes without looking for a terminator; zeros and other control
        // characters become blanks, so the text keeps its width.
        std::string label(in.label, 2);
        for (char& ch : label)
            if (uint8_t(ch) < 32 || uint8_t(ch) == 127) ch = ' ';
        return label;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.2d", n);
    return text;
}

} // namespace Qx
