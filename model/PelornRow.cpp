/*
 * Holds the events of a track's rows and reads, merges, compares and saves them. A row is itself
 * subrow 0 and owns an optional list of further subrows, kept in ascending number; deleting one
 * only marks it with -1 until releaseSubrows frees it, so code that walks the list has to allow
 * for marked entries. Field selection goes through mode masks, with formulas handled apart from
 * the plain fields. A PelornCells array maps row numbers to cells it either owns or borrows from a
 * shared table, and it takes private copies before handing out a writable row. CellStock lets such
 * an array be overwritten with cells allocated beforehand and freed afterwards.
 */
#include "model/PelornRow.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

#include "base/MemoryFile.h"
#include "model/ElementIO.h"
#include "model/XMLTag.h"

namespace Qx {

// Digits and upper-case A to F map to 0..15. Every other byte, lower-case letters included, gives
// -1, which callers test as "not a hex digit".
const signed char HexValues[256] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0x00
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0x10
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0x20
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  -1, -1, -1, -1, -1, -1, // 0x30
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0x40
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0x50
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0x60
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0x70
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0x80
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0x90
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0xA0
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0xB0
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0xC0
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0xD0
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0xE0
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 0xF0
};

// Shared blanks: getSubrow builds a missing subrow from the first, and findEvent reads it in place
// of one that does not exist.
const PelornSubrow kEmptySubrow;
const PelornRow kEmptyRow;
const PelornRowData kEmptyRowData;

// Indexed by a byte value; each entry is two upper-case digits and a terminator, so it can be used
// directly as a C string.
const char HexString[256][3] = {
    "00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "0A", "0B", "0C", "0D", "0E", "0F",
    "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "1A", "1B", "1C", "1D", "1E", "1F",
    "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "2A", "2B", "2C", "2D", "2E", "2F",
    "30", "31", "32", "33", "34", "35", "36", "37", "38", "39", "3A", "3B", "3C", "3D", "3E", "3F",
    "40", "41", "42", "43", "44", "45", "46", "47", "48", "49", "4A", "4B", "4C", "4D", "4E", "4F",
    "50", "51", "52", "53", "54", "55", "56", "57", "58", "59", "5A", "5B", "5C", "5D", "5E", "5F",
    "60", "61", "62", "63", "64", "65", "66", "67", "68", "69", "6A", "6B", "6C", "6D", "6E", "6F",
    "70", "71", "72", "73", "74", "75", "76", "77", "78", "79", "7A", "7B", "7C", "7D", "7E", "7F",
    "80", "81", "82", "83", "84", "85", "86", "87", "88", "89", "8A", "8B", "8C", "8D", "8E", "8F",
    "90", "91", "92", "93", "94", "95", "96", "97", "98", "99", "9A", "9B", "9C", "9D", "9E", "9F",
    "A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "AA", "AB", "AC", "AD", "AE", "AF",
    "B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "BA", "BB", "BC", "BD", "BE", "BF",
    "C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "CA", "CB", "CC", "CD", "CE", "CF",
    "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9", "DA", "DB", "DC", "DD", "DE", "DF",
    "E0", "E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8", "E9", "EA", "EB", "EC", "ED", "EE", "EF",
    "F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "FA", "FB", "FC", "FD", "FE", "FF",
};

namespace {

int hexValue(char c)
{
    // The cast matters where plain char is signed: a character above 0x7F would otherwise index
    // before the table.
    return HexValues[static_cast<unsigned char>(c)];
}

// Formula column -> field group of row mix and copyFormula.
const int kFormulaGroups[Formula::COLUMN_COUNT] = {128, 1, 2, 4, 4, 4, 24, 8, 16, 256, 128};

} // namespace

// The result may hold several bits: the effect column gives 24, the type's 8 and the parameter's
// 16 together. copyFormula wants all bits of a group present in the mode, so mode 8 takes the type
// formula but not the effect formula. A column outside the table yields 0.
int formulaGroup(int column)
{
    return column >= 0 && column < Formula::COLUMN_COUNT ? kFormulaGroups[column] : 0;
}

// ---- PelornSubrowData ----

int PelornSubrowData::parameterValue() const
{
    // "4F" gives 4 * 16 + 15 = 79. If either character is not a hex digit the whole value is 0,
    // which the emptiness tests and mix treat as no parameter.
    const int high = hexValue(parameter[0]);
    const int low = hexValue(parameter[1]);
    return high < 0 || low < 0 ? 0 : high * 16 + low;
}

// Unset is spelled differently per field: a negative pitch, 65535 for volume, panning and depth,
// instrument 0, type '.' and a parameter worth 0. A new field needs its unset value here as well
// as in entropy and mix.
bool PelornSubrowData::fieldsEmpty() const
{
    return pitch < 0 && volume == 65535 && panning == 65535 && depth == 65535 && instrument.number == 0 &&
           type == '.' && parameterValue() == 0;
}

// Selected fields are overwritten even when the source's are unset, unlike mix, which only fills
// gaps. One mask bit covers volume, panning and depth together. Formulas are not touched.
void PelornSubrowData::copyFields(const PelornSubrowData& source, int mode)
{
    if (mode & MASK_PITCH) pitch = source.pitch;
    if (mode & MASK_INSTRUMENT) instrument = source.instrument;
    if (mode & MASK_VOLUME) {
        volume = source.volume;
        panning = source.panning;
        depth = source.depth;
    }
    if (mode & MASK_TYPE) type = source.type;
    if (mode & MASK_PARAMETER) {
        parameter[0] = source.parameter[0];
        parameter[1] = source.parameter[1];
        parameter[2] = source.parameter[2];
    }
}

void PelornSubrowData::clearFields(int mode)
{
    static const PelornSubrowData kEmpty;
    // Copying from a blank event keeps the meaning of each mask bit in copyFields alone.
    copyFields(kEmpty, mode);
}

bool PelornSubrowData::lt_pitch(const PelornSubrowData& a, const PelornSubrowData& b)
{
    // Only the low seven bits are ordered, so 188 compares equal to 60; all negative pitches count
    // as -1 and sort before every real one.
    const int pa = a.pitch < 0 ? -1 : a.pitch & 127;
    const int pb = b.pitch < 0 ? -1 : b.pitch & 127;
    return pa < pb;
}

bool PelornSubrowData::lt_instr(const PelornSubrowData& a, const PelornSubrowData& b)
{
    return static_cast<std::int16_t>(a.instrument.number) < static_cast<std::int16_t>(b.instrument.number);
}

bool PelornSubrowData::lt_volume(const PelornSubrowData& a, const PelornSubrowData& b)
{
    // Read as signed, the unset value 65535 becomes -1 and sorts before 0. The panning and depth
    // comparisons rely on the same conversion.
    return static_cast<std::int16_t>(a.volume) < static_cast<std::int16_t>(b.volume);
}

bool PelornSubrowData::lt_panning(const PelornSubrowData& a, const PelornSubrowData& b)
{
    return static_cast<std::int16_t>(a.panning) < static_cast<std::int16_t>(b.panning);
}

bool PelornSubrowData::lt_depth(const PelornSubrowData& a, const PelornSubrowData& b)
{
    return static_cast<std::int16_t>(a.depth) < static_cast<std::int16_t>(b.depth);
}

bool PelornSubrowData::lt_type(const PelornSubrowData& a, const PelornSubrowData& b)
{
    return static_cast<unsigned char>(a.type) < static_cast<unsigned char>(b.type);
}

bool PelornSubrowData::lt_parameter(const PelornSubrowData& a, const PelornSubrowData& b)
{
    // Characters are compared rather than values; in the character set '9' comes before 'A', so
    // upper-case hex still sorts numerically.
    const auto a0 = static_cast<unsigned char>(a.parameter[0]),
               b0 = static_cast<unsigned char>(b.parameter[0]);
    if (a0 != b0) return a0 < b0;
    return static_cast<unsigned char>(a.parameter[1]) < static_cast<unsigned char>(b.parameter[1]);
}

bool PelornSubrowData::lt_effect(const PelornSubrowData& a, const PelornSubrowData& b)
{
    if (a.type != b.type) return lt_type(a, b);
    return lt_parameter(a, b);
}

// ---- PelornSubrow ----

void PelornSubrow::clear()
{
    static_cast<PelornSubrowData&>(*this) = PelornSubrowData();
    formula.clear();
}

bool PelornSubrow::isEmpty(bool withFormulas) const
{
    return fieldsEmpty() && (!withFormulas || formula.empty());
}

bool PelornSubrow::hasNotes() const
{
    return pitch >= 0;
}

// Passing -1 for a digit accepts any value there. With parameter "4F" the value 79 splits into 79
// / 16 = 4 and 79 % 16 = 15, so high 4 with low -1 matches.
bool PelornSubrow::hasEffect(char wanted, int high, int low) const
{
    if (type != wanted) return false;
    const int first = hexValue(parameter[0]);
    // An unreadable parameter counts as 00, in line with parameterValue, and so matches only
    // digits asked for as 0 or -1.
    if (first < 0) return (high == 0 || high == -1) && (low == 0 || low == -1);
    const int second = hexValue(parameter[1]);
    const int value = second < 0 ? 0 : first * 16 + second;
    return (high == -1 || value / 16 == high) && (low == -1 || value % 16 == low);
}

// Fills only what is unset here, so this event has priority over the source. Volume, panning and
// depth are judged one by one although they share a mask bit: an event with a volume can still
// gain the source's panning.
void PelornSubrow::mix(const PelornSubrow& source, int mode)
{
    if ((mode & MASK_PITCH) && pitch < 0) pitch = source.pitch;
    if ((mode & MASK_INSTRUMENT) && instrument.number == 0) instrument = source.instrument;
    if (mode & MASK_VOLUME) {
        if (volume == 65535) volume = source.volume;
        if (panning == 65535) panning = source.panning;
        if (depth == 65535) depth = source.depth;
    }
    if ((mode & MASK_TYPE) && type == '.') type = source.type;
    if ((mode & MASK_PARAMETER) && parameterValue() == 0) {
        parameter[0] = source.parameter[0];
        parameter[1] = source.parameter[1];
        parameter[2] = source.parameter[2];
    }
}

// Counts the set fields whose bits are absent from the mask, so the mask names what to ignore. The
// result runs from 0 to 7, as volume, panning and depth each count; MASK_NONE forces 0.
int PelornSubrow::entropy(int mask) const
{
    if (mask & MASK_NONE) return 0;
    int n = 0;
    if (!(mask & MASK_PITCH)) n += pitch >= 0;
    if (!(mask & MASK_INSTRUMENT)) n += instrument.number != 0;
    if (!(mask & MASK_VOLUME)) n += (volume != 65535) + (panning != 65535) + (depth != 65535);
    if (!(mask & MASK_TYPE)) n += type != '.';
    if (!(mask & MASK_PARAMETER)) n += parameterValue() > 0;
    return n;
}

// Clears each field that has a formula of its own, walking the formula list and leaving the
// formulas in place. Columns after the parameter have no field to reset and are skipped.
void PelornSubrow::initFormula()
{
    static const int kResets[] = {
        MASK_ALL,        // the whole event
        MASK_PITCH,      // pitch
        MASK_INSTRUMENT, // instrument
        0,
        0,
        0,                          // volume, panning, depth: one field each, below
        MASK_TYPE | MASK_PARAMETER, // effect
        MASK_TYPE,                  // type
        MASK_PARAMETER,             // parameter
    };
    for (auto* item = formula.list.head; item; item = item->next) {
        switch (item->column) {
        // MASK_VOLUME would wipe all three fields of its group, so a volume formula resets its own
        // field here and leaves a typed panning or depth alone.
        case Formula::COLUMN_VOLUME:
            volume = 65535;
            break;
        case Formula::COLUMN_PANNING:
            panning = 65535;
            break;
        case Formula::COLUMN_DEPTH:
            depth = 65535;
            break;
        default:
            if (item->column >= 0 && item->column <= Formula::COLUMN_PARAMETER)
                clearFields(kResets[item->column]);
        }
    }
}

void PelornSubrow::setEvent(const PelornSubrow& source)
{
    static_cast<PelornSubrowData&>(*this) = source;
    formula = source.formula;
}

// The index is left out, so callers that care about position compare it themselves. Parameters are
// compared as characters and instruments by number.
bool PelornSubrow::sameEvent(const PelornSubrow& other) const
{
    return pitch == other.pitch && volume == other.volume && panning == other.panning &&
           depth == other.depth && instrument.number == other.instrument.number && type == other.type &&
           parameter[0] == other.parameter[0] && parameter[1] == other.parameter[1] &&
           formula == other.formula;
}

// ---- PelornRow ----

PelornRow::PelornRow(const PelornRow& other) : PelornSubrow(0), ICell()
{
    *this = other;
}

PelornRow::~PelornRow()
{
    delete extraSubrows;
}

void PelornRow::clear()
{
    PelornSubrow::clear();
    delete extraSubrows;
    extraSubrows = nullptr;
}

// The mere presence of a list makes the row non-empty, even if its subrows are all blank or
// marked; call releaseSubrows first to get an answer based on content.
bool PelornRow::isEmpty() const
{
    return PelornSubrow::isEmpty(true) && extraSubrows == nullptr;
}

bool PelornRow::hasNotes() const
{
    if (pitch >= 0) return true;
    if (extraSubrows)
        for (const PelornSubrow& s : *extraSubrows)
            if (s.hasNotes()) return true;
    return false;
}

PelornRow& PelornRow::operator=(const ICell& other)
{
    // If the cell converts to no row, this row stays as it was.
    if (const PelornRow* row = other) *this = *row;
    return *this;
}

PelornRow& PelornRow::operator=(const PelornRow& other)
{
    if (this == &other) return *this;
    setEvent(other);
    // An empty list is copied as no list at all, which keeps isEmpty true for a blank row.
    // Otherwise the copy is deep, since each row deletes its own list.
    if (!other.extraSubrows || other.extraSubrows->empty()) {
        delete extraSubrows;
        extraSubrows = nullptr;
    } else if (extraSubrows != other.extraSubrows) {
        if (extraSubrows)
            *extraSubrows = *other.extraSubrows;
        else
            extraSubrows = new PelornSubrows(*other.extraSubrows);
    }
    return *this;
}

// Number 0 is the row itself. Do not ask for -1: that is the mark of deleted subrows, and the
// first of them would be returned.
PelornSubrow* PelornRow::findSubrow(int n)
{
    if (n == 0) return this;
    if (extraSubrows)
        for (PelornSubrow& s : *extraSubrows)
            if (s.index == n) return &s;
    return nullptr;
}

const PelornSubrow* PelornRow::findSubrow(int n) const
{
    return const_cast<PelornRow*>(this)->findSubrow(n);
}

// Never fails to return a subrow: a missing number is added blank, so use findSubrow when a lookup
// must not change the row.
PelornSubrow& PelornRow::getSubrow(int n)
{
    if (PelornSubrow* s = findSubrow(n)) return *s;
    return addSubrow(n, kEmptySubrow);
}

// Overwrites the event if the number exists, otherwise inserts before the first larger one: adding
// 3 to 1, 2, 5 gives 1, 2, 3, 5. Marked entries are passed over, as -1 is below any valid number.
PelornSubrow& PelornRow::addSubrow(int n, const PelornSubrow& subrow)
{
    if (n == 0) {
        setEvent(subrow);
        return *this;
    }
    if (!extraSubrows) extraSubrows = new PelornSubrows;
    auto at = extraSubrows->begin();
    for (; at != extraSubrows->end(); ++at) {
        if (at->index == n) {
            at->setEvent(subrow);
            return *at;
        }
        if (at->index > n) break;
    }
    auto added = extraSubrows->insert(at, subrow);
    // The inserted copy arrives with its source's number, so it is renumbered to the place it was
    // inserted for.
    added->index = static_cast<std::int16_t>(n);
    return *added;
}

// Closes the gap by renumbering without freeing anything: deleting 2 from 1, 2, 3, 5 leaves 1, -1,
// 2, 4. Pointers to subrows therefore stay valid until releaseSubrows removes the marked ones.
void PelornRow::deleteSubrow(int n)
{
    if (!extraSubrows) return;
    for (PelornSubrow& s : *extraSubrows) {
        if (s.index == n) {
            s.index = -1;
        } else if (s.index > n) {
            // Reached when row 0 is deleted and subrow 1 moves up: its event becomes the row's
            // own, and the list entry left at 0 is later dropped by releaseSubrows.
            if (--s.index == 0) setEvent(s);
        }
    }
}

void PelornRow::releaseSubrows()
{
    if (!extraSubrows) return;
    // Index 0 goes too, because its event already lives in the row itself after deleteSubrow.
    // Blank subrows are dropped as well, and the list with them once nothing remains, so that
    // isEmpty can be true again.
    extraSubrows->remove_if([](const PelornSubrow& s) { return s.index <= 0 || s.isEmpty(true); });
    if (extraSubrows->empty()) {
        delete extraSubrows;
        extraSubrows = nullptr;
    }
}

// Uses the opposite of the releaseSubrows condition, so a row compares the same before and after
// its leftovers are released.
bool PelornRow::carriesExtras() const
{
    if (extraSubrows)
        for (const PelornSubrow& s : *extraSubrows)
            if (s.index > 0 && !s.isEmpty(true)) return true;
    return false;
}

bool PelornRow::operator==(const PelornRow& other) const
{
    if (!sameEvent(other)) return false;
    const bool mine = carriesExtras();
    const bool theirs = other.carriesExtras();
    // Besides settling the case where one side has no live extras, this guarantees that both lists
    // exist before they are dereferenced below.
    if (!mine || !theirs) return mine == theirs;
    // Only the subrows that sound are compared, each at its own number: an empty or marked
    // subrow on one side must not make rows unequal, and a note one subrow later is a change.
    auto sounding = [](const PelornSubrow& s) { return s.index > 0 && !s.isEmpty(true); };
    auto a = extraSubrows->begin(), aEnd = extraSubrows->end();
    auto b = other.extraSubrows->begin(), bEnd = other.extraSubrows->end();
    // Both sides skip to their next live subrow before each comparison. The rows are equal only if
    // both run out together; one side ending first means the other has an extra event.
    for (;; ++a, ++b) {
        a = std::find_if(a, aEnd, sounding);
        b = std::find_if(b, bEnd, sounding);
        if (a == aEnd || b == bEnd) return a == aEnd && b == bEnd;
        if (a->index != b->index || !a->sameEvent(*b)) return false;
    }
}

// Returns n itself if that subrow holds an event. Otherwise it looks backwards for a negative
// direction and forwards for any other, within this row only; -1 tells the caller to go on
// elsewhere.
int PelornRow::findEvent(int n, int direction) const
{
    const PelornSubrow* at = findSubrow(n);
    if (!(at ? *at : kEmptySubrow).isEmpty(true)) return n;
    if (direction < 0) {
        int result = PelornSubrow::isEmpty(true) ? -1 : 0;
        if (extraSubrows)
            for (const PelornSubrow& s : *extraSubrows) {
                if (s.index >= n) break;
                if (s.isEmpty(true)) break;
                result = s.index;
            }
        return result;
    }
    if (extraSubrows)
        for (const PelornSubrow& s : *extraSubrows)
            if (s.index > n) return s.index;
    return -1;
}

void PelornRow::mix(const PelornRow& source, int mode)
{
    PelornSubrow::mix(source, mode);
    if (mode & MASK_FORMULA) {
        // Gathers the groups that already have a formula here, so that copyFormula leaves them
        // alone. A type formula (8) also blocks the source's effect formula (24), since that group
        // is no longer complete, while a parameter formula (16) can still come in.
        int present = 0;
        for (auto* item = formula.list.head; item; item = item->next)
            present |= formulaGroup(item->column);
        copyFormula(source, mode & ~present);
        return;
    }
    if (!source.extraSubrows) return;
    for (const PelornSubrow& e : *source.extraSubrows) {
        if (e.index < 0) continue; // marked for release
        if (PelornSubrow* mine = findSubrow(e.index)) {
            mine->PelornSubrow::mix(e, mode);
        } else {
            // Built from a blank so that only the fields chosen by the mode arrive; adding the
            // source subrow directly would bring its other fields and its formulas too.
            PelornSubrow fresh;
            fresh.copyFields(e, mode);
            addSubrow(e.index, fresh);
        }
    }
}

void PelornRow::copy(const PelornRow& source, int mode)
{
    // Copying a row onto itself changes nothing; clearing the target first would lose its extras.
    if (&source == this) return;
    // A formula copy leaves the plain fields and the extra subrows as they are.
    if (mode & MASK_FORMULA) {
        copyFormula(source, mode);
        return;
    }
    copyFields(source, mode);
    if (extraSubrows) {
        // Only a full copy may discard the old subrows. With a partial mode they lose just the
        // selected fields: copying volumes onto a row whose subrow 2 has a pitch keeps that pitch,
        // even if the source has no subrow 2.
        if (mode == MASK_ALL) {
            delete extraSubrows;
            extraSubrows = nullptr;
        } else {
            for (PelornSubrow& s : *extraSubrows)
                s.clearFields(mode);
        }
    }
    if (!source.extraSubrows) return;
    for (const PelornSubrow& e : *source.extraSubrows) {
        if (e.index < 0) continue; // marked for release
        // getSubrow creates the numbers missing here, and its lookup keeps 0 directed at the row
        // itself.
        getSubrow(e.index).copyFields(e, mode);
    }
}

// Replaces rather than merges: a selected column for which the source has no text loses its
// formula here. mix avoids that by removing the occupied groups from the mode first.
void PelornRow::copyFormula(const PelornRow& source, int mode)
{
    for (int column = 0; column <= Formula::COLUMN_CODE; ++column) {
        const int group = formulaGroup(column);
        if ((mode & group) != group) continue;
        const auto* item = source.formula.list.find(column);
        if (item && !item->text.empty()) {
            // The source may be this row; the copy shares its compiled form, so copying cells
            // under the song lock compiles nothing.
            const std::string copy = item->text;
            formula.insert(column, copy.c_str(), item->compiled);
            formula.update();
        } else {
            formula.remove(column);
        }
    }
}

// ---- PelornCells ----

PelornCells::~PelornCells()
{
    // Borrowed pointers must be forgotten before the loop, which would otherwise delete rows that
    // belong to the shared table.
    drop();
    for (ICell*& cell : cells) {
        delete cell;
        cell = nullptr;
    }
}

// Creates the cell on access, so merely reading through it adds rows; use get to look without
// creating.
PelornRow& PelornCells::operator[](int row)
{
    assert(row >= 0 && row < 256);
    // The returned row is writable, so a borrowed array first takes private copies; writing
    // otherwise would change the shared table.
    if (borrowed) own();
    ICell*& cell = cells[row & 255];
    if (!cell) {
        if (kind)
            cell = new PelornRowData(row);
        else
            cell = new PelornRow(row);
    }
    return *static_cast<PelornRow*>(*cell);
}

// Null for a row out of range or without a cell. It does not end a borrow, so the row may still
// belong to the shared table and must then not be modified through this pointer.
PelornRow* PelornCells::get(int row) const
{
    if (row < 0 || row >= 256 || !cells[row]) return nullptr;
    return *cells[row];
}

void PelornCells::erase(int row)
{
    if (row < 0 || row >= 256) return;
    // Erasing a single row of a borrowed array copies the whole table first, since the remaining
    // rows have to be kept.
    if (borrowed) own();
    delete cells[row];
    cells[row] = nullptr;
}

void PelornCells::eraseFrom(int row)
{
    // When everything goes, forgetting the pointers is enough and saves copying rows only to
    // delete them.
    if (borrowed && row <= 0) drop();
    // Most rows hold nothing; only a borrowed array needs its copy even then.
    for (int r = row < 0 ? 0 : row; r < 256; ++r)
        if (cells[r] || borrowed) erase(r);
}

PelornCells& PelornCells::operator=(const PelornCells& other)
{
    if (this == &other) return *this;
    // All contents are about to be replaced, so a borrow is dropped rather than turned into
    // copies. The result owns its cells even if the other array borrows.
    drop();
    // The length is clamped to 0..256 because it bounds the loop over a 256-entry array.
    const int theirs = other.rows < 0 ? 0 : other.rows > 256 ? 256 : other.rows;
    // Cells past the new length would never be reached again.
    eraseFrom(theirs);
    rows = static_cast<std::int16_t>(theirs);
    for (int row = 0; row < theirs; ++row) {
        if (cells[row] && other.cells[row]) {
            *cells[row] = *other.cells[row];
        } else if (cells[row]) {
            erase(row);
        } else if (other.cells[row]) {
            PelornRow* cell = new PelornRow(row);
            *cell = *other.cells[row];
            cells[row] = cell;
        }
    }
    return *this;
}

// Same result as assignment, but cells no longer needed go to the stock's dropped list and new
// ones come from its spares. Each row takes at most one spare or drops at most one cell, so a
// stock filled with 256 covers a whole array; allocation of cells can then happen before a lock is
// taken and freeing after it is released.
void PelornCells::assign(const PelornCells& other, CellStock& stock)
{
    if (this == &other) return;
    drop();
    const int theirs = other.rows < 0 ? 0 : other.rows > 256 ? 256 : other.rows;
    for (int row = theirs; row < 256; ++row)
        if (cells[row]) {
            stock.dropped.push_back(cells[row]);
            cells[row] = nullptr;
        }
    rows = static_cast<std::int16_t>(theirs);
    for (int row = 0; row < theirs; ++row) {
        if (cells[row] && other.cells[row]) {
            *cells[row] = *other.cells[row];
        } else if (cells[row]) {
            stock.dropped.push_back(cells[row]);
            cells[row] = nullptr;
        } else if (other.cells[row]) {
            PelornRow* cell = nullptr;
            if (!stock.spare.empty()) {
                cell = stock.spare.back();
                stock.spare.pop_back();
                // A spare was made without knowing its row, so it gets its number here.
                cell->index = static_cast<std::int16_t>(row);
            } else {
                // An exhausted stock is no error; the cell is then allocated on the spot.
                cell = new PelornRow(row);
            }
            *cell = *other.cells[row];
            cells[row] = cell;
        }
    }
}

// Points the cells at the table without copying, so the table must outlive the borrow. Previous
// contents are freed first, and entries past the 256th are ignored.
void PelornCells::borrow(const PelornRow* table, int count)
{
    eraseFrom(0);
    for (int row = 0; row < count && row < 256; ++row)
        cells[row] = const_cast<PelornRow*>(&table[row]);
    borrowed = true;
}

// Turns every borrowed pointer into a private deep copy with the same row number, in the cell type
// chosen by kind. Nothing happens when the array already owns its cells.
void PelornCells::own()
{
    if (!borrowed) return;
    borrowed = false;
    for (ICell*& cell : cells)
        if (cell) {
            const PelornRow* shared = *static_cast<const ICell*>(cell);
            PelornRow* copy = kind ? new PelornRowData(shared->index) : new PelornRow(shared->index);
            *copy = *shared;
            cell = copy;
        }
}

// Ends a borrow without freeing anything, as the rows belong to the table. On an array that owns
// its cells it does nothing, so it cannot leak them.
void PelornCells::drop()
{
    if (!borrowed) return;
    borrowed = false;
    for (ICell*& cell : cells)
        cell = nullptr;
}

CellStock::~CellStock()
{
    release();
    for (PelornRow* cell : spare)
        delete cell;
}

// Tops the spares up to n rather than adding n. Room for n more dropped cells is reserved as well,
// so that assign can append them without the vector growing.
void CellStock::fill(std::size_t n)
{
    spare.reserve(n);
    while (spare.size() < n)
        spare.push_back(new PelornRow());
    dropped.reserve(dropped.size() + n);
}

void CellStock::release()
{
    for (ICell* cell : dropped)
        delete cell;
    dropped.clear();
}

// ---- document elements ----

namespace {

// Row and subrow indexes from a document; values that do not fit 16 bits name no row.
std::int16_t toIndex(int value)
{
    // A bare cast would wrap 65537 to 1 and overwrite a real subrow; as -1 the entry is refused by
    // the row loader.
    return value < INT16_MIN || value > INT16_MAX ? std::int16_t{-1} : static_cast<std::int16_t>(value);
}

// "effect" text: type and two parameter characters; two characters mean a one-digit parameter.
void readEffectText(const char* text, char& type, char* parameter)
{
    const std::size_t length = std::strlen(text);
    // Shorter text leaves the caller's type and parameter as they were, and characters past the
    // third are ignored. "A4" becomes type 'A' with parameter "04".
    if (length < 2) return;
    type = text[0];
    if (length == 2) {
        parameter[0] = '0';
        parameter[1] = text[1];
    } else {
        parameter[0] = text[1];
        parameter[1] = text[2];
    }
}

// An older `effect` child sets the effect when it describes effect 0.
void applyEffect(PelornSubrowData& event, XMLTag& tag)
{
    PelornEffect effect;
    effect.load(&tag);
    if (effect.index == 0) {
        event.type = effect.type;
        event.parameter[0] = effect.parameter[0];
        event.parameter[1] = effect.parameter[1];
    }
}

} // namespace

bool PelornSubrow::loadAttributes(XMLTag* tag)
{
    int value = 0;
    tag->getValue("index", &value);
    index = toIndex(value);
    // Clearing before the attributes are read matters because writeStartTag leaves out unset
    // fields: an absent attribute has to mean empty, not the previous event.
    clear();
    if (tag->getValue("pitch", &value)) pitch = static_cast<std::int16_t>(value);
    if (tag->getValue("volume", &value)) volume = static_cast<std::uint16_t>(value);
    if (tag->getValue("panning", &value)) panning = static_cast<std::uint16_t>(value);
    if (tag->getValue("depth", &value)) depth = static_cast<std::uint16_t>(value);
    tag->getValue("instrument", &instrument);
    char effect[256] = "";
    if (tag->getValue("effect", effect, sizeof effect)) readEffectText(effect, type, parameter);
    parameter[2] = '\0';
    // False for a self-closing element. It has no children or end tag, and a loader that went on
    // reading would consume what belongs to its parent.
    return tag->kind != XMLTag::Empty;
}

// Leaves the element open; the callers write the children and then the end tag. Unset fields are
// omitted, and only the low seven bits of the pitch are saved.
void PelornSubrow::writeStartTag(FILE* file) const
{
    XMLTag tag("row", XMLTag::Open);
    tag.add("index", index);
    if (pitch >= 0) tag.add("pitch", pitch & 127);
    if (volume != 65535) tag.add("volume", volume);
    if (panning != 65535) tag.add("panning", panning);
    if (instrument.number != 0) tag.add("instrument", instrument.number);
    // Either half is enough to write both, so the text always has three characters and
    // readEffectText never takes the short form for saved data.
    if (type != '.' || parameterValue() != 0) {
        const char effect[4] = {type, parameter[0], parameter[1], '\0'};
        tag.add("effect", effect);
    }
    // Depth is written too, so that a depth typed into the grid survives a save; older readers
    // ignore the attribute.
    if (depth != 65535) tag.add("depth", depth);
    putXMLTag(file, tag, true, false);
}

namespace {

void writeRowEnd(FILE* file)
{
    putXMLTag(file, XMLTag("row", XMLTag::Close), false, true);
}

} // namespace

void PelornSubrow::save(FILE* file) const
{
    if (index <= 0) return; // marked for release
    writeStartTag(file);
    // The subrow reader looks at "member" only, the formula store's reader at both.
    formula.save(file, true);
    writeRowEnd(file);
}

// True once the element is complete, false if the input ends before its closing tag; what was read
// up to then stays in the subrow.
bool PelornSubrow::load(CMemoryFile& file, XMLTag* tag)
{
    if (!loadAttributes(tag)) return true;
    XMLTag child;
    while (Element::next(file, child)) {
        if (Element::closes(child, "row")) return true;
        if (Element::opens(child, "effect")) {
            applyEffect(*this, child);
        } else if (Element::opens(child, "formula")) {
            int column = 0;
            child.getValue("member", &column);
            formula.loadText(file, child, column);
        }
    }
    return false;
}

void PelornRow::save(FILE* file) const
{
    writeStartTag(file);
    formula.save(file);
    if (extraSubrows)
        for (const PelornSubrow& s : *extraSubrows)
            s.save(file);
    writeRowEnd(file);
}

bool PelornRow::load(CMemoryFile& file, XMLTag* tag)
{
    if (!loadAttributes(tag)) return true;
    XMLTag child;
    while (Element::next(file, child)) {
        if (Element::closes(child, "row")) return true;
        // Subrows use the same element name as the row. The nested loader consumes the inner end
        // tag, which would otherwise be taken above for the end of this row.
        if (child.kind == XMLTag::Open && Element::opens(child, "row")) {
            PelornSubrow subrow;
            subrow.load(file, &child);
            // Checked only after loading, so a refused subrow has still been read past. Number 0
            // is accepted and replaces the row's own event.
            if (subrow.index >= 0 && subrow.index <= 63 && !subrow.isEmpty(true))
                addSubrow(subrow.index, subrow);
        } else if (Element::opens(child, "effect")) {
            applyEffect(*this, child);
        } else if (Element::opens(child, "formula")) {
            formula.load(file, &child);
        }
    }
    return false;
}

bool PelornEffect::load(XMLTag* tag)
{
    int value = 0;
    tag->getValue("index", &value);
    // An index that does not fit the byte must not wrap round to effect 0.
    index = static_cast<std::uint8_t>(value >= 0 && value <= 255 ? value : 255);
    type = '.';
    parameter[0] = parameter[1] = '0';
    char text[256] = "";
    // A text attribute wins; the separate command and parameter numbers are consulted only without
    // it.
    if (tag->getValue("text", text, sizeof text)) {
        readEffectText(text, type, parameter);
        return true;
    }
    if (tag->getValue("command", &value)) type = static_cast<char>(value);
    if (tag->getValue("parameter", &value)) {
        static const char kDigits[] = "0123456789ABCDEF";
        // The number becomes two hex characters: 79 gives 79 >> 4 = 4 and 79 & 15 = 15, hence
        // "4F". Bits above the low eight are ignored.
        parameter[0] = kDigits[(value >> 4) & 15];
        parameter[1] = kDigits[value & 15];
    }
    return true;
}

} // namespace Qx
