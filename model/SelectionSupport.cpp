/*
 * Small helpers that classify and edit single cells, test labels against a block and pass on
 * messages. The cell functions work directly on the subrow handed to them and keep no state, so
 * they can be called in any order. The label test compares positions as combined numbers, and
 * messages go to the shared listener.
 */
#include "model/SelectionSupport.h"

#include "base/Log.h"
#include "base/SharedObject.h"
#include "model/PelornSelection.h"

namespace Qx {

namespace {

int hexValue(char c)
{
    // A plain char may be signed; without the cast a byte above 127 could index before the table.
    return HexValues[static_cast<unsigned char>(c)];
}

// Channel with column and digit, then row with subrow.
bool within(const Position& p, const Position& low, const Position& high)
{
    auto columns = [](const Position& q) { return q.channel * 65536 + (q.digit * 256 + q.column); };
    // Row 3, subrow 2 becomes 196610, so the row outweighs the subrow. Columns and rows are tested
    // separately, which makes the area a rectangle.
    auto rows = [](const Position& q) { return q.row * 65536 + q.subrow; };
    return columns(p) >= columns(low) && columns(p) <= columns(high) && rows(p) >= rows(low) &&
           rows(p) <= rows(high);
}

} // namespace

bool isTimingEffect(const PelornSubrow& cell)
{
    switch (cell.type) {
    case '@':
    case 'A':
    case 'B':
    case 'C':
        return true;
    case 'S':
        return hexValue(cell.parameter[0]) == 0xB && hexValue(cell.parameter[1]) >= 0;
    default:
        return false;
    }
}

bool isNote(const PelornSubrow& cell)
{
    // The low seven bits decide: 188 holds 60 and is a note, 253 holds 125 and is not.
    return cell.pitch >= 0 && (cell.pitch & 127) < 125;
}

void setNote(PelornSubrow& cell, int semitone)
{
    // Bits above the low seven survive: pitch 188 with semitone 64 becomes 192.
    cell.pitch = static_cast<std::int16_t>((cell.pitch & ~127) | (semitone & 127));
}

void eraseFormulas(PelornSubrow& cell, int field)
{
    // Takes one flag at a time; a combined value such as 6 erases nothing.
    switch (field) {
    case 1:
        cell.formula.clear();
        break;
    case 2:
        cell.formula.remove(Formula::COLUMN_PITCH);
        break;
    case 4:
        cell.formula.remove(Formula::COLUMN_INSTRUMENT);
        break;
    case 8:
        cell.formula.remove(Formula::COLUMN_VOLUME);
        break;
    case 16:
        cell.formula.remove(Formula::COLUMN_PANNING);
        break;
    case 32:
        cell.formula.remove(Formula::COLUMN_DEPTH);
        break;
    case 64:
        cell.formula.remove(Formula::COLUMN_EFFECT);
        cell.formula.remove(Formula::COLUMN_TYPE);
        cell.formula.remove(Formula::COLUMN_PARAMETER);
        break;
    default:
        break;
    }
}

bool annotationInside(const PelornSelection& block, const Annotation& a)
{
    return within(a.start, block.start, block.end) && within(a.end, block.start, block.end);
}

void logMessage(const char* text, float value)
{
    if (Listener* log = SharedObject::listener()) log->notify(text, Listener::Message, value);
}

} // namespace Qx
