// The key-map editor's keys: undo, go to sample, audition, new sample and the grid's own editing
// in the key columns; cursor, selection, typed sample numbers and deletion in the velocity map;
// the wheel stepping a region's sample.
#include "base/PelornCommandScheme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "panels/PelornKeyMapUI.h"
#include "ui/Keys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace Qx {

namespace {

constexpr const char* kNoRoom = "Could not insert region - more than 4 regions per key.";
constexpr const char* kNoSpace = "Could not make space - more than 4 regions per key.";
constexpr const char* kOutOfBounds = "Sample out of bounds.";

// The typed character of a key, else its own character; 0 for none.
char typedChar(const PelornKeyCode& key)
{
    // The typed character wins because it reflects what the key produced. A typed code of 128 or
    // more falls back to key.character, and if that is not below 128 either the result is 0, which
    // matches none of the entry characters.
    if (key.typed != PelornKeyCode::kNoTyped && key.typed != 0 && key.typed < 128) return char(key.typed);
    return key.character < 128 ? char(key.character) : 0;
}

// Up to four numbers joined by '+', read as "%d+%d+%d+%d" reads them; missing ones stay -1.
// Numbers too long for an int saturate instead of overflowing.
void readNumbers(const std::string& text, int (&out)[4])
{
    for (int& n : out)
        n = -1;
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        // A number after the first needs a '+' directly before it. "3+12" gives 3, 12, -1, -1, and
        // "3+x" gives 3 followed by three times -1.
        if (i > 0) {
            if (*p != '+') return;
            ++p;
        }
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        // No digits were read, so this number and those after it keep their -1.
        if (end == p) return;
        // strtol stops at the limits of long, which can be wider than int, so the value is clamped
        // again before the cast.
        out[i] = int(std::clamp<long>(v, INT_MIN, INT_MAX));
        p = end;
    }
}

// The first slot of a key holding a velocity, up to the first empty one; null for none.
PelornKeyMap::Region* slotAt(PelornKeyMap::Regions& key, int velocity)
{
    // Where layers overlap, the earliest slot wins, so the callers act on the lowest layer at that
    // velocity.
    for (PelornKeyMap::Region& r : key) {
        if (r.isZero()) return nullptr;
        if (r.holds(velocity)) return &r;
    }
    return nullptr;
}

} // namespace

// Offers a key to its possible takers in a fixed order: an open amplify box or annotation, undo,
// the two shortcuts goToSample and audition, the velocity map, and last the grid. An earlier taker
// hides the key from the later ones, so moving a step changes which keys the others receive.
Value PelornKeyMapUI::keyboard(PelornKeyCode& key, PelornInstrument& instrument)
{
    // The panel's keys act on presses; a release would give a second sample or toggle again.
    if (key.release) return Value::integer(0);
    Position& cursor = editInfo->cursor;
    // While one of these is open it gets every key, so that typing into it cannot trigger undo or
    // a shortcut. The instrument is updated only if the grid reports a change.
    if (grid.amplify.open || grid.annotationEdit) {
        grid.keyboard(key);
        if (grid.dirtyBits(0, 0) != 0) apply(instrument);
        return Value::integer(0);
    }
    if (PelornCommandScheme::resolve("PatternEditor", key, false) == Undo) {
        undo(instrument);
        return Value::integer(0);
    }
    // Both return true once they have used the key, even if there was nothing to show or play.
    if (goToSample(key, instrument) || audition(key, instrument)) return Value::integer(0);
    if (cursor.channel != 0) {
        velocityKey(key, instrument);
        return Value::integer(0);
    }

    const CColumnSet& set = editInfo->columns[0];
    const bool sampleColumn = set.stopType(cursor.column) == COLUMN_INSTRUMENT;
    if (Keys::isEnter(key) && sampleColumn) {
        showVelocityMap(true);
        anchorVelocity = velocity;
    } else if (key.virt == Keys::Escape && velocityMapShown) {
        showVelocityMap(false);
    } else if (key.virt == Keys::Right && velocityMapShown && cursor.column == set.stopCount - 1 &&
               cursor.digit == 0) {
        // Right crosses into the map only from the first digit of the last column, and enters at
        // velocity 0. Elsewhere in the grid it goes to grid.keyboard.
        enterMap(0);
    } else if (key.character == 'n' && sampleColumn) {
        newSample(instrument);
    } else {
        // Edits run between setInstrument and apply, as they do in newSample, entryKey,
        // deleteRegions and stepRegion. A new edit path needs the same pair.
        setInstrument(instrument);
        grid.keyboard(key);
        apply(instrument);
        grid.markAll(PelornPatternUI::kAllBits);
    }
    return Value::integer(0);
}

// Jumps to the sample under the cursor, taken from the region in the map or from the key's sample
// in the grid. It returns false only for another key or another grid column, so that 'g' can still
// reach the grid there.
bool PelornKeyMapUI::goToSample(PelornKeyCode& key, const PelornInstrument& instrument)
{
    if (key.character != 'g') return false;
    const Position& cursor = editInfo->cursor;
    int sample = 0;
    if (cursor.channel != 0) {
        // The row is checked before it indexes regions; the key still counts as used.
        if (cursor.row < 0 || cursor.row >= kKeys) return true;
        const PelornKeyMap::Region* r = slotAt(regions[cursor.row], velocity);
        if (!r) return true;
        sample = r->sample;
    } else if (editInfo->columns[0].stopType(cursor.column) == COLUMN_INSTRUMENT) {
        sample = instrument.keyMap.keySample(cursor.row);
    } else {
        return false;
    }
    // Sample 0 means that the key has none, so the page does not change.
    if (sample == 0) return true;
    if (sample >= 1 && sample <= kSamples) setCurrentSample(sample);
    if (shell) shell->setPage(2, true);
    return true;
}

// Works as a toggle: the first press plays the cursor's key and a second stops it, decided by
// whether engine->auditions marks that pitch as sounding for this instrument.
bool PelornKeyMapUI::audition(PelornKeyCode& key, const PelornInstrument& instrument)
{
    const Position& cursor = editInfo->cursor;
    if (key.character != '4' || cursor.column != 0 || cursor.digit != 0) return false;
    const int row = cursor.row;
    const int pitch = row & 127;
    // instrument.index counts from 0 and the note's instrument number from 1, so index 0 plays as
    // number 1.
    const int number = instrument.index + 1;
    auditionRow.pitch = int16_t(row < 0 ? -1 : pitch);
    auditionRow.instrument = Instrument{uint16_t(number), {0, 0}};
    // From the map the note uses the velocity under the cursor, so the region there can be heard;
    // from the grid it uses a fixed 64.
    auditionRow.volume = uint16_t(cursor.channel != 0 ? velocity : 64);
    // Negative rows, pitches above 119 and a missing engine end here, before pitch is used to
    // index auditions.
    if (row < 0 || pitch > 119 || !engine) return true;
    if (number >= 0 && number < Pelorn::kAuditionInstruments && engine->auditions[number][pitch] != 0)
        engine->stopNote(number, pitch, false);
    else
        engine->playNote(static_cast<const PelornSubrow&>(auditionRow), Pelorn::kAuditionChannel);
    return true;
}

// Assigns the first empty sample slot to the cursor's key and moves down a key, so that pressing
// again serves the next one.
void PelornKeyMapUI::newSample(PelornInstrument& instrument)
{
    int slot = -1;
    if (song) {
        const PelornSample* samples = song->instruments.samples();
        const int count = std::min(song->instruments.sampleCount(), kSamples);
        for (int i = 0; i < count && slot < 0; ++i)
            if (samples[i].isEmpty()) slot = i;
    }
    // Checked before setInstrument, so a failed search leaves the key map and the cursor as they
    // were.
    if (slot < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Maximum number of samples (%d) reached.", kSamples);
        report(text);
        return;
    }
    setInstrument(instrument);
    Position& cursor = editInfo->cursor;
    PelornRow& row = keyRow(cursor.row);
    setOrigin(row, 0);
    // Slots count from 0 and sample numbers from 1, as 0 means no sample: slot 4 is stored as 5.
    row.instrument.number = uint16_t(slot + 1);
    cursor.row = int16_t(cursor.row + 1);
    grid.checkCursor(false);
    apply(instrument);
    grid.markAll(PelornPatternUI::kAllBits);
}

// Channel 1 makes keyboard route keys to velocityKey. Anchor and cursor start on the same cell, so
// an old selection does not carry over.
void PelornKeyMapUI::enterMap(int16_t atVelocity)
{
    editInfo->cursor.channel = 1;
    anchorKey = editInfo->cursor.row;
    velocity = anchorVelocity = atVelocity;
}

// ---- the velocity map -----------------------------------------------------------------------------

PelornKeyMapUI::Range PelornKeyMapUI::selection() const
{
    // Anchor and cursor are opposite corners in either order, with both ends included: anchor
    // velocity 64 and cursor velocity 20 give 20 to 64.
    const int row = editInfo->cursor.row;
    return Range{std::min<int>(anchorVelocity, velocity), std::max<int>(anchorVelocity, velocity),
                 std::min<int>(anchorKey, row), std::max<int>(anchorKey, row)};
}

// Selects the region under the cursor by putting the cursor on its lowest velocity and key and the
// anchor on its highest. For keys 36 to 47 at velocities 0 to 63, the cursor goes to key 36,
// velocity 0 and the anchor to key 47, velocity 63. If there is no region, nothing moves and the
// result is false.
bool PelornKeyMapUI::takeRegion()
{
    RECT rect;
    if (!regions.region(editInfo->cursor.row, velocity, rect, 0)) return false;
    velocity = int16_t(rect.left);
    editInfo->cursor.row = int16_t(rect.top);
    anchorKey = int16_t(rect.bottom);
    anchorVelocity = int16_t(rect.right);
    return true;
}

void PelornKeyMapUI::silenceEmptyKeys(int first, int last)
{
    // A key that played its row's sample shows it as one region; once its regions are gone it
    // must stop sounding too.
    for (int k = std::max(first, 0); k <= last && k < kKeys; ++k)
        if (regions[k][0].isZero()) keyRow(k).instrument.number = 0;
}

void PelornKeyMapUI::velocityKey(PelornKeyCode& key, PelornInstrument& instrument)
{
    const char c = typedChar(key);
    // Once the entry holds text it gets every key, so arrows and Delete act on the text and not on
    // the map.
    if (!entry.text.empty() || c == '+' || c == '=' || (c >= '0' && c <= '9')) {
        entryKey(key, instrument);
        return;
    }
    Position& cursor = editInfo->cursor;
    const bool ctrl = key.modifier & PelornKeyCode::Ctrl;
    const int step = (key.modifier & PelornKeyCode::Alt) ? 16 : 1;
    // keep decides whether the anchor stays. Holding Ctrl leaves it behind, which stretches the
    // selection; otherwise it follows the cursor at the end.
    bool keep = ctrl;
    switch (key.virt) {
    case Keys::Left:
        velocity = int16_t(velocity - step);
        // A plain Left from velocity 0 gives -1, which hands the cursor back to the grid.
        if (velocity == -1) {
            cursor.channel = 0;
            cursor.column = kEffectStop;
            cursor.digit = 0;
            velocity = 0;
        }
        break;
    case Keys::Right:
        velocity = int16_t(velocity + step);
        break;
    case Keys::Up:
    case Keys::Down:
    case Keys::PageUp:
    case Keys::PageDown:
        // The grid moves the row, with its own paging and scrolling. It is told that the cursor is
        // in channel 0 for that call, and channel 1 is restored after it.
        cursor.channel = 0;
        grid.keyboard(key);
        cursor.channel = 1;
        break;
    case Keys::Enter:
        // The anchor must stay where takeRegion put it, or the new selection would collapse at
        // once.
        keep = takeRegion();
        break;
    case Keys::Escape:
        showVelocityMap(false);
        cursor.column = kSampleStop;
        cursor.digit = 0;
        break;
    case Keys::Back:
    case Keys::Delete:
        keep = deleteRegions(instrument, ctrl);
        break;
    default:
        keep = true;
        break;
    }
    // Runs before the anchor is copied, so that the anchor takes the corrected position.
    checkCursor();
    if (!keep) {
        anchorVelocity = velocity;
        anchorKey = cursor.row;
    }
}

// Feeds the number entry and, once it is finished, fills a range with the typed samples. The range
// is the first that applies: full velocity over an active grid block that covers the anchor key,
// the map selection, the region under the cursor, or the single cell.
void PelornKeyMapUI::entryKey(PelornKeyCode& key, PelornInstrument& instrument)
{
    Range r;
    const PelornSelection& block = editInfo->selection;
    if (block.active && block.start.row <= anchorKey && anchorKey <= block.end.row) {
        r = Range{0, PelornKeyMap::kFullVelocity, block.start.row, block.end.row};
    } else {
        r = selection();
        if (!r.hasExtent()) {
            // This also moves cursor and anchor onto the region, so the user sees what the number
            // will replace.
            if (takeRegion())
                r = selection();
            else
                r = Range{velocity, velocity, editInfo->cursor.row, editInfo->cursor.row};
        }
    }
    r.klo = std::max(r.klo, 0);
    r.khi = std::min(r.khi, kKeys - 1);

    // '=' as the first key only fills the entry with the samples already at the range's lowest key
    // and velocity, such as "3+12" for two layers, ready to be edited.
    if (typedChar(key) == '=' && entry.text.empty()) {
        if (r.klo < 0 || r.klo >= kKeys) return;
        for (const PelornKeyMap::Region& slot : regions[r.klo]) {
            if (slot.isZero()) break;
            if (!slot.holds(r.vlo)) continue;
            if (!entry.text.empty()) entry.text += '+';
            entry.text += std::to_string(slot.sample);
        }
        entry.cursor = uint32_t(entry.text.size());
        return;
    }
    // Until the entry reports that it is finished, the key map stays untouched.
    if (!entry.keyboard(key)) return;

    int numbers[4];
    readNumbers(entry.text, numbers);
    entry.close();
    setInstrument(instrument);
    const uint8_t lo = uint8_t(r.vlo), hi = uint8_t(r.vhi);
    if (r.klo <= r.khi) {
        bool room = true;
        // make_space stands left of && so that it runs for every key even after one has failed.
        // Swapped, the first failure would skip the remaining keys.
        for (int k = r.klo; k <= r.khi; ++k)
            room = regions[k].make_space(lo, hi) && room;
        if (!room) report(kNoRoom);
    }
    for (int n : numbers) {
        // readNumbers fills from the front, so the first -1 ends the list. Numbers out of range
        // are reported and skipped: "3+0+5" still inserts 3 and 5.
        if (n == -1) break;
        if (n < 1 || n > kSamples) {
            report(kOutOfBounds);
            continue;
        }
        // Each number goes over the same range, so several numbers become layers.
        if (!regions.insert(lo, hi, r.klo, r.khi, int16_t(n))) report(kNoRoom);
    }
    // Needed after the inserts: keys that ended up with no region would otherwise still play their
    // row's sample.
    silenceEmptyKeys(r.klo, r.khi);
    apply(instrument);
    grid.markAll(PelornPatternUI::kAllBits);
}

// With a selection it clears that range, which can trim regions partly inside it; without one it
// removes the whole region under the cursor. The result tells velocityKey whether to leave the
// anchor in place.
bool PelornKeyMapUI::deleteRegions(PelornInstrument& instrument, bool ctrl)
{
    setInstrument(instrument);
    const Range r = selection();
    bool keep = ctrl;
    if (r.hasExtent()) {
        bool room = true;
        for (int k = std::max(r.klo, 0); k <= r.khi && k < kKeys; ++k)
            room = regions[k].make_space(uint8_t(r.vlo), uint8_t(r.vhi)) && room;
        if (!room) report(kNoSpace);
        silenceEmptyKeys(r.klo, r.khi);
    } else {
        keep = takeRegion();
        if (keep) {
            // takeRegion has just moved velocity to the region's lowest value, and cursor row to
            // anchorKey now spans its keys.
            const int low = velocity;
            for (int k = editInfo->cursor.row; k <= anchorKey; ++k) {
                PelornKeyMap::Regions& slots = regions[k];
                for (int i = 0; i < PelornKeyMap::kRegions; ++i) {
                    if (slots[i].isZero()) break;
                    if (!slots[i].holds(low)) continue;
                    // The later slots move down to close the gap, because an empty slot would end
                    // the list and hide them. With four slots, removing slot 1 moves 2 to 1 and 3
                    // to 2, then empties 3.
                    for (int j = i; j < PelornKeyMap::kRegions - 1; ++j)
                        slots[j] = slots[j + 1];
                    slots[PelornKeyMap::kRegions - 1] = PelornKeyMap::Region{};
                    // One slot per key is removed, so layers above it survive.
                    break;
                }
            }
            silenceEmptyKeys(editInfo->cursor.row, anchorKey);
        }
    }
    apply(instrument);
    grid.markAll(PelornPatternUI::kAllBits);
    return keep;
}

// Moves the sample under the cursor up for a positive delta and down otherwise. The number is held
// within 1 to kSamples, so stepping down from 1 stays at 1.
void PelornKeyMapUI::stepRegion(float delta, PelornInstrument& instrument)
{
    setInstrument(instrument);
    const int row = editInfo->cursor.row;
    RECT rect;
    // Without a region there is no sample to step: a region of sample 0 would read as an empty
    // slot and hide the key's later regions.
    if (!regions.region(row, velocity, rect, 0)) return;
    const PelornKeyMap::Region* found = slotAt(regions[row], velocity);
    const int s = std::clamp(found->sample + (delta > 0 ? 1 : -1), 1, kSamples);
    const Range r = selection();
    // Without a selection the region's slots are renumbered in place on all of its keys, so its
    // bounds do not change. With one, the selected range is cleared and refilled as a region of
    // the new sample.
    if (!r.hasExtent()) {
        for (int k = rect.top; k <= rect.bottom; ++k)
            if (PelornKeyMap::Region* slot = slotAt(regions[k], velocity)) slot->sample = int16_t(s);
    } else {
        bool room = true;
        for (int k = std::max(r.klo, 0); k <= r.khi && k < kKeys; ++k)
            room = regions[k].make_space(uint8_t(r.vlo), uint8_t(r.vhi)) && room;
        room = regions.insert(uint8_t(r.vlo), uint8_t(r.vhi), r.klo, r.khi, int16_t(s)) && room;
        if (!room) report(kNoRoom);
    }
    // Selects the region that now holds the new sample, so the next wheel step acts on it as a
    // whole.
    takeRegion();
    apply(instrument);
    grid.markAll(PelornPatternUI::kAllBits);
}

} // namespace Qx
