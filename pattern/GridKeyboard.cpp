// The grid's keys: the amplify dialog, annotation typing, block steps with Alt, the keyboard
// selection, note and value entry, grid commands, cursor movement and deletion, and the one
// step after every edit (undo snapshot, redraw, timing refresh). Cells change under the song
// lock, so that a block rendered meanwhile never reads a row half moved.
#include "base/PelornCommandScheme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornContext.h"
#include "model/GlobalVolume.h"
#include "model/PelornModule.h"
#include "model/PelornSelection.h"
#include "model/Undo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "pattern/PelornPatternUI.h"
#include "ui/Keys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Qx {

namespace {

using Key = PelornKeyCode;

// Indexed by the digit pressed with Ctrl in annotationKey(), so there must be an entry for each of
// 0 to 9. The lowest byte is the alpha.
constexpr ColourRGB ANNOTATION_COLOURS[10] = {
    ColourRGB{0xFFFFFFFF}, ColourRGB{0xFF7F7FFF}, ColourRGB{0x7FFF7FFF}, ColourRGB{0xFFFF7FFF},
    ColourRGB{0x81C4FFFF}, ColourRGB{0xFFB27FFF}, ColourRGB{0xC080FFFF}, ColourRGB{0xA0E0DFFF},
    ColourRGB{0x7F7F7FFF}, ColourRGB{0xAFAFAFFF}};

// The command a key selects in a context, else in the root; 0 none.
int commandOf(const char* context, Key& key)
{
    // A binding in the context wins over one in the root, and an unknown context simply leaves the
    // root. The id returned may thus belong to a root command, so callers compare it with the ids
    // they handle.
    int id = 0;
    if (PelornCommand* node = _commands.getChild(context))
        if (PelornCommand* hit = node->match_cmd(key, false)) id = hit->info.id;
    if (id == 0)
        if (PelornCommand* hit = _commands.match_cmd(key, false)) id = hit->info.id;
    return id;
}

// Effects that move the playback position, change its speed or move the global volume: the
// song's timeline holds what they do.
bool isTimingEffect(char type, const char* parameter)
{
    // The letter is compared in upper case. For S the first parameter digit decides: SB2 counts,
    // as B is 11, and SD2 does not.
    const char t = char(std::toupper(static_cast<unsigned char>(type)));
    if (t == '@' || t == 'A' || t == 'B' || t == 'C') return true;
    if (t == kGlobalVolumeEffect || t == kGlobalSlideEffect) return true;
    return t == 'S' && HexValues[static_cast<unsigned char>(parameter[0])] == 11;
}

// What a key may change of the cursor cell and its group's source cell, taken before it runs.
struct Remembered
{
    // The pitch belongs to the cursor's cell, while the other fields belong to the source cell,
    // which can lie in another channel of the group. A copy of the cursor's row alone would miss a
    // change made there.
    int16_t pitch;
    Instrument instrument;
    uint16_t volume, panning, depth;
    char type;
    char parameter[2];

    // The arguments must be the cells at the place where remember() was called. keyboard()
    // therefore puts the cursor back for a moment before it fetches them.
    bool same(const PelornSubrow& cursor, const PelornSubrow& source) const
    {
        return cursor.pitch == pitch && source.instrument.number == instrument.number &&
               source.instrument.code[0] == instrument.code[0] &&
               source.instrument.code[1] == instrument.code[1] && source.volume == volume &&
               source.panning == panning && source.depth == depth && source.type == type &&
               source.parameter[0] == parameter[0] && source.parameter[1] == parameter[1];
    }
};

Remembered remember(const PelornSubrow& cursor, const PelornSubrow& source)
{
    return Remembered{cursor.pitch,
                      source.instrument,
                      source.volume,
                      source.panning,
                      source.depth,
                      source.type,
                      {source.parameter[0], source.parameter[1]}};
}

} // namespace

// Scales the selection's volumes, 150 percent being a factor of 1.5. The lock is released before
// the undo snapshot, and if it cannot be had nothing changes and no undo step is made.
void PelornPatternUI::amplifyVolume(int percent)
{
    PelornEditInfo& info = *editInfo;
    // The block gathers and releases cells: the song must not be rendered meanwhile.
    Pelorn* engine = info.engine;
    if (engine && !engine->song.lock(kLockForever)) return;
    info.selection.scale(FIELD_VOLUME, float(percent * 0.01));
    if (engine) engine->song.unlock();
    info.addUndo(pattern, "Amplify volume.");
}

// ---- annotations ---------------------------------------------------------------------------------

void PelornPatternUI::annotationKey(Key& key)
{
    // While annotation editing is on, this method receives the keys in place of the grid. Typing
    // changes the text at once, but an undo step is added only when editing ends or the annotation
    // is removed, so a whole text is undone in one go.
    PelornEditInfo& info = *editInfo;
    Annotations& list = pattern->annotations;
    // The list's own lookup at the cursor comes first, then the first annotation whose area
    // contains the cursor. If there is none, editing ends and the key is dropped.
    Annotation* a = list.at(info.cursor);
    if (!a)
        for (Annotation& each : list)
            if (info.cursor.channel >= each.start.channel && info.cursor.channel <= each.end.channel &&
                info.cursor.row >= each.start.row && info.cursor.row <= each.end.row) {
                a = &each;
                break;
            }
    if (!a) {
        setAnnotationEdit(false);
        return;
    }
    if (key.virt == Keys::Back) {
        // Back removes the last character. On an empty text it removes the annotation itself,
        // after which `a` must not be used again.
        if (!a->text.empty()) {
            a->text.pop_back();
        } else {
            list.erase(list.begin() + (a - list.data()));
            list.setChanged(1);
            setAnnotationEdit(false);
            checkCursor(true);
            info.addUndo(pattern, "Remove Annotation");
        }
    } else if (key.virt == Keys::Enter || key.virt == Keys::Escape) {
        // Enter and Escape do the same: both keep the text as typed.
        setAnnotationEdit(false);
        checkCursor(true);
        info.addUndo(pattern, "Add/Edit Annotation");
    } else if (key.modifier == Key::Ctrl && key.character >= '0' && key.character <= '9') {
        a->colour = ANNOTATION_COLOURS[key.character - '0'];
        list.setChanged(1);
    } else if (key.modifier != Key::Ctrl && key.typed >= 32 && key.typed != Key::kNoTyped) {
        // Keys without a character (typed 255) and control bytes add nothing to the text.
        a->text += char(key.typed);
    }
    markAll(kAllBits);
}

// ---- block steps with Alt ------------------------------------------------------------------------

bool PelornPatternUI::blockKey(Key& key)
{
    // Returns true when the key is used up, and keyboard() then ends at once. False lets the key
    // go on to selection, note entry and commands.
    PelornEditInfo& info = *editInfo;
    PelornSelection& sel = info.selection;
    const int f = cursorField();
    // Without an active selection the step applies to a selection of just the cursor's cell. It is
    // a copy, so the user's own selection is not touched.
    PelornSelection cursorOnly = sel;
    cursorOnly.start = cursorOnly.end = info.cursor;
    cursorOnly.flags = 0;
    cursorOnly.active = 1;
    cursorOnly.pattern = pattern;
    PelornSelection& target = sel.active ? sel : cursorOnly;
    const bool shift = key.modifier & Key::Shift;
    if (key.virt == Keys::Up || key.virt == Keys::Down) {
        // With Shift a pitch moves by an octave of 12 and other fields by 8. Up raises the value
        // and Down lowers it.
        const int d = shift ? (f == FIELD_PITCH ? 12 : 8) : 1;
        target.increment(uint8_t(f), key.virt == Keys::Up ? d : -d);
        return true;
    }
    switch (key.character) {
    case 'i':
        // Without a selection the key does nothing, yet it is reported as used so that it does not
        // reach the grid commands.
        if (!sel.active) return true;
        pendingLabel("Interpolate selection values.");
        info.subrowMode ? sel.interpolateSubrows(uint8_t(f)) : sel.interpolateRows(uint8_t(f));
        return true;
    case 'x':
        if (!sel.active) return true;
        // The first press clears the cursor's field throughout the selection. Holding the key
        // until it repeats clears the whole cells. Shift shifts the field number by
        // FIELD_FORMULAS, so that formulas are cleared instead of values.
        if (key.repeat == 0) {
            pendingLabel(shift ? "Clear selection formulas." : "Clear selection values.");
            sel.erase(uint8_t(shift ? f + FIELD_FORMULAS : f), false);
        } else {
            pendingLabel(shift ? "Clear selection formulas." : "Clear selection.");
            sel.erase(shift ? FIELD_FORMULAS + FIELD_CELL : FIELD_CELL, false);
        }
        return true;
    case 's': {
        // The value comes from the entry cell, which remembers what was typed last.
        const PelornSubrow& e = info.entry;
        int v = 0;
        switch (f) {
        case FIELD_PITCH:
            v = e.pitch < 0 ? -1 : e.pitch & 127;
            break;
        case FIELD_INSTRUMENT:
            // The cast turns the empty mark 65535 into -1, so setting from an empty entry field
            // passes -1 and not a large number. The same goes for volume, panning and depth.
            v = int16_t(e.instrument.number);
            break;
        case FIELD_VOLUME:
            v = int16_t(e.volume);
            break;
        case FIELD_PANNING:
            v = int16_t(e.panning);
            break;
        case FIELD_DEPTH:
            v = int16_t(e.depth);
            break;
        case FIELD_EFFECT:
            v = e.parameterValue();
            break;
        default:
            break;
        }
        if (sel.active) pendingLabel("Set selection value.");
        target.set(uint8_t(f), v, false, info.subrowMode != 0);
        return true;
    }
    default:
        return false;
    }
}

// ---- note and value entry ------------------------------------------------------------------------

void PelornPatternUI::audition()
{
    // Plays what the grid shows at the cursor. In a group the pitch and the other fields are held
    // by different cells, so they are gathered into one temporary note first.
    Pelorn* engine = editInfo->engine;
    if (muteAudition || !engine) return;
    const PelornSubrow& cursor = cursorCell();
    const PelornSubrow& source = sourceCell();
    PelornSubrow note;
    note.pitch = cursor.pitch;
    note.instrument = source.instrument;
    note.volume = source.volume;
    note.panning = source.panning;
    note.depth = source.depth;
    note.type = source.type;
    note.parameter[0] = source.parameter[0];
    note.parameter[1] = source.parameter[1];
    // The view of a single channel has no song channel of its own to play on, so it uses the
    // audition channel.
    engine->playNote(note, channelCount == 1 ? Pelorn::kAuditionChannel : editInfo->cursor.channel);
}

bool PelornPatternUI::noteEntry(Key& key)
{
    // Returns true when the key was a note key or a note command, and false to let the grid
    // commands try it. keyboard() calls it only with the cursor on a channel's first column.
    PelornEditInfo& info = *editInfo;
    Pelorn* engine = info.engine;
    const int id = commandOf("PatternEditor.Pattern.NoteEntry", key);
    const int channel = std::clamp<int>(info.cursor.channel, 0, kChannels - 1);
    // A channel with an instrument of its own gets none written into its cells by the masked steps
    // below.
    const bool fixedInstrument = channels && channels[channel].instrument != 0;
    const int playMode = engine ? engine->playMode.load() : 0;
    const bool follow = engine && engine->patternFollow;
    PelornSubrow& cursor = cursorCell();
    PelornSubrow& source = sourceCell();
    PelornSubrow& entry = info.entry;
    switch (id) {
    // The note is always cleared. The other fields go along only if their entry mask is on. 65535
    // is the empty mark for volume, panning and depth, and an empty effect is '.' with parameter
    // 00.
    case NoteClear:
        cursor.pitch = -1;
        entry.pitch = -1;
        if (info.entryMask[COLUMN_INSTRUMENT_CODE] && !fixedInstrument) source.instrument = Instrument{};
        if (info.entryMask[COLUMN_VOLUME]) source.volume = source.panning = source.depth = 65535;
        if (info.entryMask[COLUMN_EFFECT]) {
            source.type = '.';
            source.parameter[0] = source.parameter[1] = '0';
        }
        incrementCursor();
        return true;
    case NoteOff:
    case NoteCut:
        // The values 127 for off, 126 for cut and 125 for ditto lie above 119, the highest real
        // note, so they cannot be mistaken for one.
        cursor.pitch = id == NoteOff ? 127 : 126;
        source.instrument = Instrument{};
        source.volume = 65535;
        // A cut is always sounded. An off is sounded only in play modes below 2, or from 4 on
        // while the pattern follows the song.
        if (id == NoteCut || playMode < 2 || (playMode >= 4 && follow)) audition();
        incrementCursor();
        return true;
    case NoteDitto:
        cursor.pitch = 125;
        audition();
        incrementCursor();
        return true;
    case NoteAudition:
        audition();
        incrementCursor();
        return true;
    case RowAudition:
        dependencyMap.clear();
        if (engine) engine->playRow(pattern->index, info.cursor.row);
        incrementCursor();
        return true;
    default:
        break;
    }
    const int octave = editor ? editor->octave : 0;
    int p = -1;
    // In this mode the letter keys name the notes. Shift means a semitone up here, and any other
    // modifier leaves the key to the commands.
    if (engine && engine->preferences.midiinmode == 2) {
        if (key.modifier & (Key::Alt | Key::Cmd | Key::Ctrl)) return false;
        if (key.character < 'a' || key.character > 'z') return false;
        int s = -1;
        // The search takes the first of the twelve names that starts with the letter. A letter
        // that names no note is swallowed by the return below, so it starts no command by
        // accident.
        for (int i = 0; i < 12 && s < 0; ++i)
            if (std::tolower(static_cast<unsigned char>(Global::noteNames[i][0])) == int(key.character))
                s = i;
        if (s < 0) return true;
        // With s 9, octave 4 and Shift the pitch is 9 + 48 + 1 = 58.
        p = (s + 12 * octave + ((key.modifier & Key::Shift) ? 1 : 0)) % 128;
    } else {
        if (id < C_0 || id > E_2) return false;
        // The note commands must have consecutive ids from C_0 to E_2, a semitone apart. The id
        // four above C_0 gives 4 + 60 = 64 in octave 5.
        p = (id - C_0 + 12 * octave) % 128;
    }
    // Pitches above B-9 are no notes: the key goes on to the grid commands.
    if (p > 119) return false;

    cursor.pitch = int16_t(p);
    entry.pitch = int16_t(p);
    // Besides the pitch, a new note writes those fields whose entry mask is on. The instrument is
    // the editor's current one and is stored in the entry cell too. Volume and effect repeat the
    // entry cell's last values.
    if (info.entryMask[COLUMN_INSTRUMENT_CODE] && !fixedInstrument) {
        const Instrument current{uint16_t(editor ? editor->instrument : 0), {0, 0}};
        entry.instrument = current;
        source.instrument = current;
    }
    if (info.entryMask[COLUMN_VOLUME]) {
        source.volume = entry.volume;
        source.panning = entry.panning;
        source.depth = entry.depth;
    }
    if (info.entryMask[COLUMN_EFFECT]) {
        source.type = entry.type;
        source.parameter[0] = entry.parameter[0];
        source.parameter[1] = entry.parameter[1];
    }
    if (!muteAudition && follow && playMode >= 4 && info.entryMask[COLUMN_EFFECT] && engine) {
        // A note typed while the song plays lands on the tick it was heard at.
        for (PelornPlayback* context : engine->playbacks.contexts)
            if (context && context->state == PelornPlayback::Playing) {
                // Tick 10 gives SDA, since the second character of HexString[10] is its low digit.
                // The delay replaces the effect written just before, and a tick of 0 or above 15
                // leaves that effect. The first playing context decides.
                if (context->tick >= 1 && context->tick <= 15) {
                    source.type = 'S';
                    source.parameter[0] = 'D';
                    source.parameter[1] = HexString[context->tick][1];
                }
                break;
            }
    }
    // The note is sounded before the cursor moves on, because audition() reads the cells at the
    // cursor.
    audition();
    incrementCursor();
    return true;
}

void PelornPatternUI::columnEntry(Key& key)
{
    // Handles a key typed on one character of a column. The channel's column set tells which
    // column the cursor's stop belongs to and which digit of it (k, counted from 0). New values go
    // to the group's source cell and to the entry cell, so that later entry can repeat them.
    PelornEditInfo& info = *editInfo;
    Position& cursor = info.cursor;
    const int channel = std::clamp<int>(cursor.channel, 0, kChannels - 1);
    const CColumnSet& set = info.columns[channel];
    const int stop = std::min<int>(cursor.column, CColumnSet::kStops - 1);
    const int type = set.stopType(stop);
    const int k = set.stopDigit[stop];
    const int lastDigit = ColumnInfo[std::clamp(type, 0, COLUMN_TYPES - 1)].digits - 1;
    PelornSubrow& entry = info.entry;
    // Along the digits; at the last one back to the first (vertical layout) and on to the next cell.
    auto nextDigit = [&] {
        if (k < lastDigit) {
            cursor.column = uint8_t(cursor.column + 1);
            return;
        }
        if (!isHorizontal()) cursor.column = uint8_t(cursor.column - k);
        incrementCursor();
    };
    // Characters beyond ASCII become 0, which fails the digit and letter tests below.
    const char c = key.character < 128 ? char(key.character) : 0;

    switch (type) {
    case COLUMN_NOTE: {
        // A digit on the note column changes the octave and keeps the note's name. Pitch 64 with
        // '3' becomes 64 % 12 + 36 = 40.
        if (c < '0' || c > '9') return;
        PelornRow& row = pattern->tracks[channel].cells[std::clamp<int>(cursor.row, 0, kRows - 1)];
        PelornSubrow* cell = cursor.subrow > 0 ? row.findSubrow(cursor.subrow) : &row;
        // Only notes take an octave: ditto, cut and off stay.
        if (!cell || cell->pitch < 0 || (cell->pitch & 0xFF) > 119) return;
        const int note = (cell->pitch & 0xFF) % 12 + 12 * (c - '0');
        if (note > 119) return;
        // The high byte of the pitch is kept, as only the low one holds the note.
        cell->pitch = int16_t((cell->pitch & 0xFF00) | note);
        entry.pitch = cell->pitch;
        incrementCursor();
        return;
    }
    case COLUMN_INSTRUMENT:
    case COLUMN_INSTRUMENT_CODE:
    case COLUMN_VOLUME: {
        const int id = commandOf("PatternEditor.Pattern.NoteEntry", key);
        PelornSubrow& source = sourceCell();
        const bool panning = info.panningMode == 1;
        // Toggles whether this column is written along with new notes; noteEntry() reads the mask.
        if (id == NoteMask) {
            info.entryMask[type] ^= 1;
            return;
        }
        if (id == NoteClear) {
            if (type == COLUMN_VOLUME) {
                (panning ? source.panning : source.volume) = 65535;
                (panning ? entry.panning : entry.volume) = 65535;
            } else {
                // An instrument field holds numbers 0..262: cleared is 0 in both columns.
                source.instrument = entry.instrument = Instrument{};
            }
            incrementCursor();
            return;
        }
        if (type == COLUMN_VOLUME) {
            if (c < '0' || c > '9') return;
            uint16_t& target = panning ? source.panning : source.volume;
            uint16_t& entryValue = panning ? entry.panning : entry.volume;
            // An empty field starts from 0, so the digits that are not typed read as 0 and not as
            // leftovers of the empty mark.
            if (target == 65535) target = entryValue = 0;
            char text[8] = "000";
            // The old value is printed with leading zeros and one character is replaced. With 7
            // the text is "07", and '1' on the first digit makes it 17. The result is capped at
            // the column's maximum.
            std::snprintf(text, sizeof text, "%.02d", target & 127);
            text[k] = c;
            const int value = std::min(std::atoi(text), ColumnInfo[COLUMN_VOLUME].max);
            target = entryValue = uint16_t(value);
            nextDigit();
            return;
        }
        if (type == COLUMN_INSTRUMENT) {
            // A plain number column (a key map's sample): a new number also drops the tag that
            // follows the old one.
            if (c < '0' || c > '9') return;
            char text[8];
            // The same method with three digits: 12 is printed as "012", and '1' on the first
            // digit gives 112. The remainder keeps the print within the three digits the column
            // shows.
            std::snprintf(text, sizeof text, "%.3d", source.instrument.number % 1000);
            text[k] = c;
            const int value = std::min(std::atoi(text), ColumnInfo[COLUMN_INSTRUMENT].max);
            source.instrument = entry.instrument = Instrument{uint16_t(value), {0, 0}};
            nextDigit();
            return;
        }
        if (type != COLUMN_INSTRUMENT_CODE || !info.instrumentNames || !key.character ||
            key.typed == Key::kNoTyped || key.typed == 0)
            return;
        // By name: the typed character replaces one of the name's first two.
        const PelornModule* song = module;
        // Instrument numbers count from 1 and the module's slots from 0. Number 0 has no name. The
        // length is bounded because a name may fill its array without a terminator.
        auto nameOf = [&](int number) -> std::string {
            if (number <= 0) return std::string();
            const PelornInstrument& i = song && number <= PelornModule::kInstrumentSlots
                                            ? song->instrument(number - 1)
                                            : NO_INSTRUMENT;
            return std::string(i.name, strnlen(i.name, sizeof i.name));
        };
        std::string buffer = nameOf(source.instrument.number);
        // A short name is padded so that either digit can take the typed character; the padding
        // matches no name.
        if (buffer.size() < 2) buffer.resize(2, '\0');
        buffer[k] = char(key.typed);
        // Each name is scored against the two characters. The typed position gives 8 for an exact
        // match or 4 when only the case differs; the other gives 2 or 1. After typing 'B' before
        // an 'a', "Bass" scores 10, "bass" 6 and "Bob" 8. On a tie the lowest number wins, since a
        // later name must score higher.
        int best = 0, winner = 0;
        for (int i = 0; i < PelornModule::kInstrumentSlots; ++i) {
            const std::string name = nameOf(i + 1);
            int score = 0;
            for (int q = 1; q >= 0; --q) {
                const char n = q < int(name.size()) ? name[q] : 0;
                if (!n || !buffer[q]) continue;
                if (n == buffer[q])
                    score += q == k ? 8 : 2;
                else if (std::tolower(static_cast<unsigned char>(n)) ==
                         std::tolower(static_cast<unsigned char>(buffer[q])))
                    score += 1 + (q == k ? 3 : 0);
            }
            if (score > 0 && score > best) {
                best = score;
                winner = i + 1;
            }
        }
        int result = winner;
        // Unless both characters match a name exactly, two digits are taken as the instrument's
        // number, so "07" selects 7. Printing the number again and comparing rejects text such as
        // "1a", which would otherwise read as 1.
        if (best != 10) {
            char printed[8];
            const std::string two = buffer.substr(0, 2);
            std::snprintf(printed, sizeof printed, "%.2d", std::atoi(two.c_str()));
            if (two == printed) result = std::atoi(two.c_str());
        }
        // A result that is no instrument slot leaves the cell as it was, though the cursor still
        // moves on.
        if (result > 0 && result <= PelornModule::kInstrumentSlots)
            source.instrument = entry.instrument = Instrument{uint16_t(result), {0, 0}};
        nextDigit();
        // The editor's instrument follows the cell.
        const int n = source.instrument.number;
        // The cursor may have moved by now, but `source` still refers to the edited cell. Number 0
        // is taken over only on page 1. With a page open the change goes through it, so that it
        // can redraw itself.
        if (editor && ((n >= 1 && n <= 262) || (n == 0 && IEditor::currentPage == 1)) &&
            editor->instrument != n) {
            if (page) {
                page->setCurrentInstrument(n);
                page->setDirty(true, -1);
            } else {
                editor->instrument = n;
            }
        }
        return;
    }
    case COLUMN_EFFECT: {
        const int id = commandOf("PatternEditor.Pattern.NoteEntry", key);
        PelornSubrow& source = sourceCell();
        if (id == NoteMask) {
            info.entryMask[COLUMN_EFFECT] ^= 1;
            return;
        }
        // Digit 0 of the effect column is its letter; digits 1 and 2 are the parameter.
        if (k == 0) {
            if (id == NoteClear) {
                source.type = entry.type = '.';
                incrementCursor();
                return;
            }
            // Letters are stored in upper case, and digits and the listed signs as typed. Keys
            // that yield no character are ignored. Any other character leaves the effect alone but
            // still moves the cursor on.
            char letter = 0;
            if (c >= 'a' && c <= 'z')
                letter = char(c - 'a' + 'A');
            else if (key.typed != Key::kNoTyped &&
                     (std::isdigit(key.typed) || key.typed == '@' || key.typed == '+' || key.typed == ':' ||
                      key.typed == kGlobalVolumeEffect || key.typed == kGlobalSlideEffect))
                letter = char(key.typed);
            else if (!key.character && (key.typed == 0 || key.typed == Key::kNoTyped))
                return;
            if (letter) source.type = entry.type = letter;
            incrementCursor();
            return;
        }
        if (id == NoteClear) {
            // On the parameter digits clearing resets both of them and keeps the effect letter.
            source.parameter[0] = source.parameter[1] = '0';
            entry.parameter[0] = entry.parameter[1] = '0';
            incrementCursor();
            return;
        }
        int h = -1;
        if (c >= '0' && c <= '9') h = c - '0';
        if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
        if (h < 0) return;
        const int o = source.parameterValue();
        int v;
        // From parameter 3A, 'F' on the first digit gives FA and on the second 3F. The first digit
        // steps on to the second. The second goes on to the next cell and, in the vertical layout,
        // back to the first digit.
        if (k == 1) {
            v = h * 16 + o % 16;
            cursor.column = uint8_t(cursor.column + 1);
        } else {
            v = (o / 16) * 16 + h;
            if (!isHorizontal()) cursor.column = uint8_t(cursor.column - 1);
        }
        source.parameter[0] = entry.parameter[0] = HexString[v][0];
        source.parameter[1] = entry.parameter[1] = HexString[v][1];
        if (k != 1) incrementCursor();
        return;
    }
    default:
        return;
    }
}

// ---- movement and deletion ------------------------------------------------------------------------

void PelornPatternUI::moveOrDelete(Key& key, bool& forceUndo)
{
    // The last stop for a key that neither note entry nor a command has taken. Movement keys
    // return from the switch, unknown keys go to columnEntry(), and Back and Delete break out to
    // the deletion below it.
    PelornEditInfo& info = *editInfo;
    Position& cursor = info.cursor;
    const bool horizontal = isHorizontal();
    const bool subrows = info.subrowMode != 0;
    const uint8_t mod = key.modifier;
    const bool shift = mod & Key::Shift, alt = mod & Key::Alt, ctrl = mod & Key::Ctrl;
    const int channel = std::clamp<int>(cursor.channel, 0, kChannels - 1);
    const PelornTrack* track = pattern->tracks.get(channel);
    const int trackRows = track ? track->rows() : pattern->length();
    const int major = pattern->majorStep, minor = pattern->minorStep;
    auto jump = [&](int dChannel, int dRow) {
        // If there is no further event in that direction the cursor stays where it is.
        if (const Position* p = pattern->findNextEvent(cursor, dChannel, dRow, subrows)) {
            const Position found = *p;
            cursor = found;
        }
        checkCursor(true);
    };
    switch (key.virt) {
    case Keys::Up:
    case Keys::Down: {
        const int d = key.virt == Keys::Up ? -1 : 1;
        // The jump follows the screen, not the data: in the horizontal layout Up and Down cross
        // the channels, and Left and Right run along the rows.
        if (ctrl) {
            horizontal ? jump(d, 0) : jump(0, d);
        } else {
            moveCursor(0, horizontal && mod == Key::Shift ? 2 * d : d, subrows);
        }
        return;
    }
    case Keys::Left:
    case Keys::Right: {
        const int d = key.virt == Keys::Left ? -1 : 1;
        if (ctrl) {
            horizontal ? jump(0, d) : jump(d, 0);
        } else if (!shift && !alt) {
            moveCursor(d, 0, subrows);
            checkCursor(true);
        } else {
            // With Shift or Alt the step is a whole channel, or in the horizontal layout a whole
            // row. Going back from a subrow first reaches the start of its row. The cursor may
            // leave the grid here, and checkCursor() has to deal with that.
            if (!horizontal) {
                cursor.channel = int16_t(cursor.channel + d);
            } else if (d < 0) {
                if (cursor.subrow > 0)
                    cursor.subrow = 0;
                else
                    cursor.row = int16_t(cursor.row - 1);
            } else {
                cursor.row = int16_t(cursor.row + 1);
                cursor.subrow = 0;
            }
            checkCursor(true);
        }
        return;
    }
    case Keys::PageUp:
        // With Alt the view scrolls by one line and the cursor stays.
        if (alt) {
            if (info.scroll.y > 0) info.scroll = Point{info.scroll.x, info.scroll.y - 1};
        } else {
            // From the last row the step is one shorter so that it lands on a major step again: in
            // 64 rows with steps of 16, row 63 goes to 48.
            moveCursor(0, cursor.row >= trackRows - 1 ? 1 - major : -major, false);
        }
        return;
    case Keys::PageDown:
        if (alt) {
            if (info.scroll.y < trackRows - info.visibleY)
                info.scroll = Point{info.scroll.x, info.scroll.y + 1};
        } else {
            moveCursor(0, major, false);
        }
        return;
    case Keys::Home:
    case Keys::End:
        if (ctrl) {
            moveCursor(0, key.virt == Keys::Home ? -1 : 1, false);
            return;
        }
        // Each press goes one stage further: to the first column of the channel, then the first
        // channel, then the first row. End mirrors this with the last stop, the last channel and
        // the last row.
        if (key.virt == Keys::Home) {
            if (cursor.column != 0)
                cursor.column = 0;
            else if (cursor.channel != 0)
                cursor.channel = 0;
            else
                cursor.row = 0;
        } else {
            const int lastStop = std::max(info.columns[channel].stopCount - 1, 0);
            if (cursor.column < lastStop)
                cursor.column = uint8_t(lastStop);
            else if (cursor.channel < channelCount - 1)
                cursor.channel = int16_t(channelCount - 1);
            else
                cursor.row = int16_t(trackRows - 1);
        }
        checkCursor(true);
        return;
    case Keys::Tab:
        // Only the plain key and Shift move the cursor. Shift with Tab first returns to the start
        // of the current channel and goes to the channel before it on the next press.
        if (mod == 0) {
            if (horizontal) {
                cursor.row = int16_t(cursor.row + (subrows ? 1 : minor));
            } else {
                cursor.channel = int16_t(cursor.channel + 1);
                cursor.column = 0;
            }
        } else if (mod == Key::Shift) {
            if (horizontal) {
                cursor.row = int16_t(cursor.row - (subrows ? 1 : minor));
            } else if (cursor.column > 0) {
                cursor.column = 0;
            } else {
                cursor.channel = int16_t(cursor.channel - 1);
            }
        }
        checkCursor(true);
        return;
    case Keys::Back:
    case Keys::Delete:
        break;
    default:
        columnEntry(key);
        return;
    }

    // Deletion: the field, then the cell, then the row.
    bool structural = mod != 0;
    if (!structural) {
        PelornSubrow& cell = cursorCell();
        // A field that held something is only cleared, and the method then returns before the
        // structural part. Going further takes a press on a field that is already empty.
        bool wasEmpty = false;
        switch (cursorField()) {
        case FIELD_PITCH:
            wasEmpty = cell.pitch < 0;
            cell.pitch = -1;
            break;
        case FIELD_INSTRUMENT:
            wasEmpty = cell.instrument.number == 0;
            cell.instrument = Instrument{};
            break;
        case FIELD_VOLUME:
            wasEmpty = cell.volume == 65535;
            cell.volume = 65535;
            break;
        case FIELD_PANNING:
            wasEmpty = cell.panning == 65535;
            cell.panning = 65535;
            break;
        case FIELD_DEPTH:
            wasEmpty = cell.depth == 65535;
            cell.depth = 65535;
            break;
        case FIELD_EFFECT:
            // An effect counts as empty with '.' and parameter 00, and also if a parameter
            // character is no hex digit.
            wasEmpty = cell.type == '.' && ((cell.parameter[0] == '0' && cell.parameter[1] == '0') ||
                                            HexValues[uint8_t(cell.parameter[0])] < 0 ||
                                            HexValues[uint8_t(cell.parameter[1])] < 0);
            cell.type = '.';
            cell.parameter[0] = cell.parameter[1] = '0';
            break;
        default:
            wasEmpty = true;
            break;
        }
        if (wasEmpty) {
            if (cell.isEmpty(true)) {
                structural = true;
            } else {
                // The qualified call clears the fields a subrow has and bypasses any override,
                // because the cell may really be a whole row.
                cell.PelornSubrow::clear();
                PelornSubrow& source = sourceCell();
                if (source.isEmpty(true))
                    structural = true;
                else
                    source.PelornSubrow::clear();
            }
        }
    }
    if (!structural) return;
    // Comparing cells could miss a structural change, for instance when an equal cell moves up
    // into the deleted one's place. The flag makes keyboard() record an undo step in any case.
    forceUndo = true;
    const PositionY at = cursor.y();
    PelornTrack& own = pattern->tracks[channel];
    if (subrows) {
        if (ctrl) return;
        if (alt) {
            // Alt applies the deletion to all tracks at once. Entries without a track are passed
            // over.
            for (PelornTrack* t : pattern->tracks.tracks)
                if (t) t->deleteSubrow(at, shift);
        } else {
            own.deleteSubrow(at, shift);
        }
        return;
    }
    // Alt deletes the row in all channels. Shift empties the cursor's cell and leaves the later
    // ones in place. Without a modifier a subrow under the cursor is removed, or else the rest of
    // the channel closes up.
    if (alt) {
        pattern->tracks.deleteRow(at, shift);
    } else if (ctrl) {
        return;
    } else if (shift) {
        own.cells.erase(cursor.row);
    } else if (cursor.subrow > 0) {
        if (PelornRow* row = own.cells.get(cursor.row)) {
            row->deleteSubrow(cursor.subrow);
            row->releaseSubrows();
        }
    } else if (cursor.row >= 0 && cursor.row < own.cells.rows) {
        // The later cells of the channel move up one row; the last row becomes empty.
        PelornCells& cells = own.cells;
        cells.erase(cursor.row);
        for (int r = cursor.row; r + 1 < cells.rows; ++r) {
            // The slots are moved, not the cells' contents, so each moved row has to be told its
            // new number. After deleting row 4, the old row 5 sits in slot 4 with index 4.
            cells.cells[r] = cells.cells[r + 1];
            if (cells.cells[r]) static_cast<PelornRow*>(*cells.cells[r])->index = int16_t(r);
        }
        // Without this the last two slots would refer to the same cell.
        cells.cells[cells.rows - 1] = nullptr;
    }
}

// ---- the key handler -------------------------------------------------------------------------------

Value PelornPatternUI::keyboard(Key& key)
{
    // The key passes through a chain, and the first taker ends it: amplify dialog, annotation, Alt
    // block step, note entry, grid command, then movement and deletion. What was there before is
    // remembered first, so that the part after the chain can tell whether an undo step, a redraw
    // or a new timeline is due.
    PelornEditInfo& info = *editInfo;
    if (info.selection.dragging) updateDragStatus();
    // The dialog is served before the song lock is taken, as amplifyVolume() does its own locking.
    if (amplify.open) {
        if (amplify.keyboard(key)) amplifyVolume(amplify.result);
        markAll(kAllBits);
        return Value::integer(0);
    }
    if (!pattern) return Value::integer(0);

    PelornModule* song = module ? module : info.selection.song;
    if (song) song->lock(kLockForever);
    // Releases the lock on each of the many returns below. Setting `song` to null disarms it once
    // the lock has been given back by hand.
    struct Unlock
    {
        PelornModule* song;
        ~Unlock()
        {
            if (song) song->unlock();
        }
    } unlock{song};

    if (annotationEdit) {
        annotationKey(key);
        return Value::integer(0);
    }

    Position& cursor = info.cursor;
    // The cursor is brought into range before it is used as an index. An empty pattern gives
    // max(0, 1) - 1, so row 0.
    cursor.channel = int16_t(std::clamp<int>(cursor.channel, 0, kChannels - 1));
    cursor.row = int16_t(std::clamp<int>(cursor.row, 0, std::max(pattern->length(), 1) - 1));
    // The key may move the cursor, so the place of the edit, its row and its fields are kept for
    // the comparison at the end.
    const Position origin = cursor;
    const PelornRow rowCopy(pattern->tracks[cursor.channel].cells[cursor.row]);
    const Remembered before = remember(cursorCell(), sourceCell());
    const uint8_t mod = key.modifier;
    const bool shift = mod & Key::Shift;

    if ((mod & Key::Alt) && blockKey(key)) return Value::integer(0);

    PelornSelection& sel = info.selection;
    const uint8_t v = key.virt;
    if (shift &&
        (v == Keys::End || v == Keys::Home || v == Keys::Left || v == Keys::Up || v == Keys::Right ||
         v == Keys::Down || v == Keys::PageUp || v == Keys::PageDown) &&
        (sel.flags == 0 || sel.active == 0)) {
        // The first Shift step starts a selection at the cursor before it moves, so the starting
        // cell is included. `active` is set again after check(), so the selection counts whatever
        // check() made of it. Flag 2 marks a selection that the keyboard is extending.
        sel.active = 1;
        sel.flags = 1;
        sel.pattern = pattern;
        sel.anchor = sel.start = sel.end = cursor;
        sel.check();
        sel.active = 1;
        sel.flags = 2;
    }

    bool forceUndo = false;
    // Note keys work only on the first column; on the others the same keys are digits and letters
    // for columnEntry().
    bool handled = cursor.column == 0 && noteEntry(key);
    if (!handled) {
        const int id = commandOf("PatternEditor.Pattern", key);
        if (id != 0) {
            // The dispatcher takes the lock as the command needs it: a block command runs on a
            // copy with the lock free. The step after the key takes the command's snapshot.
            PelornSubrow& cell = cursorCell();
            if (song) song->unlock();
            snapshotAfterKey = true;
            handled = dispatcher(PELORN_COMMAND(id), cell);
            snapshotAfterKey = false;
            if (song) song->lock(kLockForever);
        }
    }
    // A command may have left a shorter pattern or none.
    if (!pattern) return Value::integer(0);
    if (!handled) moveOrDelete(key, forceUndo);

    // ---- after every key ----
    if (!shift) {
        // A key without Shift ends the extending but does not deactivate the selection here. With
        // the flag at 0, the next Shift step starts a new one.
        if (sel.flags == 2) sel.flags = 0;
    } else if (sel.flags != 0 && sel.active) {
        // The range is laid out afresh from the anchor each time, so the cursor may pass to the
        // other side of it.
        sel.start = sel.anchor;
        sel.end = cursor;
        sel.check();
    }
    // What follows looks at the cell the key edited, wherever the cursor went on to.
    const int length = pattern->length();
    // The command may have cut the pattern above the edited row, which then no longer exists.
    if (origin.row >= length) return Value::integer(0);
    PelornRow& row = pattern->tracks[origin.channel].cells[origin.row];
    // cursorCell() and sourceCell() look at info.cursor, so it is set to the origin just for the
    // two calls and then put back.
    const Position moved = cursor;
    cursor = origin;
    PelornSubrow& cell = cursorCell();
    PelornSubrow& source = sourceCell();
    cursor = moved;

    // Timing effects are accepted on a row itself but not on its subrows. The old effect is put
    // back, and the cursor returns to the subrow where the effect was typed. The message reads
    // "Axx" for A and "SBx" for S.
    if (info.subrowMode && row.carriesExtras() && &source != &row && &cell != &row &&
        isTimingEffect(source.type, source.parameter)) {
        const char letter = source.type;
        const std::string text = std::string("WARNING: Effect ") + letter +
                                 (std::toupper(static_cast<unsigned char>(letter)) == 'S' ? "Bx" : "xx") +
                                 " cannot be used in subrow.";
        if (_global) _global->notify(text, Listener::Message, 0.0f);
        source.type = before.type;
        source.parameter[0] = before.parameter[0];
        source.parameter[1] = before.parameter[1];
        cursor.channel = origin.channel;
        cursor.row = row.index;
        cursor.subrow = source.index;
        checkCursor(true);
    }
    // Three things count as an edit besides a forced one: a change in the row, a change in the
    // remembered fields, which covers a group's source in another channel, and a pending entry in
    // the undo store. Without an undo store only a forced change passes.
    const bool changed =
        forceUndo ||
        (info.undo && (!(row == rowCopy) || !before.same(cell, source) || !info.undo->pending.empty()));
    row.releaseSubrows();
    if (!changed) return Value::integer(0);
    // Seen as a subrow, a row offers the effect letter as `type` and not the method type().
    const PelornSubrow& was = rowCopy;
    const PelornSubrow& now = row;
    // Both the old and the new effect are tested, because removing a timing effect changes the
    // timeline just as adding one does. Changing only its parameter counts too.
    const bool timingChanged =
        (now.type != was.type || now.parameter[0] != was.parameter[0] ||
         now.parameter[1] != was.parameter[1]) &&
        (isTimingEffect(was.type, was.parameter) || isTimingEffect(now.type, now.parameter));
    // The key's edit is done: the snapshot takes the lock in steps of its own.
    if (unlock.song) unlock.song->unlock();
    unlock.song = nullptr;
    info.addUndo(pattern, "Miscellaneous Edit(s)");
    // The edited cell is marked, not the one the cursor has moved on to.
    setDirty(true, origin.channel, origin.row, kAllBits);
    if (timingChanged && info.engine) info.engine->preparePlayback(3, pattern->index, false, nullptr);
    return Value::integer(0);
}

} // namespace Qx
