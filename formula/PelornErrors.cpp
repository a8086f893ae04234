/*
 * Keeps formula error records in a fixed table behind a one-flag guard and turns a record into
 * display text. Adding and per-cell removal try the guard once and give up when it is taken;
 * clearing and reading spin until it is free. Live records stay packed from slot 0, so the count
 * alone tells which slots are valid.
 */
#include "formula/PelornErrors.h"

#include <cstdio>
#include <cstring>

namespace Qx::Formula {

namespace {
const char* const kColumnNames[] = {"",       ".pitch",  ".instr", ".volume", ".pan",
                                    ".depth", ".effect", ".type",  ".param"};
// Leaves out subrow and column: keys 0x05010203 and 0x05000207 both mask to 0x05000200, so they
// count as one cell.
constexpr uint32_t kCellMask = 0xFF00FF00u; // row and channel bytes
} // namespace

bool PelornErrors::add(uint32_t key, int line, const char* message)
{
    if (!tryEnter()) return false;
    uint32_t n = count.load(std::memory_order_relaxed);
    bool added = n < kRecords;
    if (added) {
        Record& r = records[n];
        r.key = key;
        r.line = line;
        std::snprintf(r.text, sizeof r.text, "%s", message);
        // Raised after the record is filled; the release store pairs with the acquire load in
        // size(), which takes no guard.
        count.store(n + 1, std::memory_order_release);
    }
    leave();
    return added;
}

void PelornErrors::removeCell(uint32_t key)
{
    if (count.load(std::memory_order_acquire) == 0) return;
    // The evaluating thread never waits: while the panel copies a record, the records of this
    // cell stay until the cell's next successful formula.
    if (!tryEnter()) return;
    uint32_t n = count.load(std::memory_order_relaxed), kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if ((records[i].key & kCellMask) == (key & kCellMask)) continue;
        // kept never passes i, so a copy overwrites a slot already examined and the survivors keep
        // their order.
        if (kept != i) records[kept] = records[i];
        ++kept;
    }
    count.store(kept, std::memory_order_release);
    leave();
}

void PelornErrors::clear()
{
    enter();
    count.store(0, std::memory_order_release);
    leave();
}

bool PelornErrors::copy(uint32_t i, Record& out) const
{
    enter();
    bool ok = i < count.load(std::memory_order_relaxed);
    if (ok) out = records[i];
    leave();
    return ok;
}

const char* PelornErrors::string(unsigned key, int column) const
{
    static char buffer[kTextSize + 64];
    buffer[0] = 0;
    // Key 0x05010203 with column 6 looks for 0x05010206.
    unsigned wanted = column == 255 ? key : (key & ~0xFFu) | (unsigned(column) & 0xFF);
    enter();
    uint32_t n = count.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < n; ++i) {
        const Record& r = records[i];
        if (r.key != wanted) continue;
        int c = int(column == 255 ? (r.key & 0xFF) : unsigned(column));
        if (c >= 0 && c <= 8)
            std::snprintf(buffer, sizeof buffer, "%s = %s\n", kColumnNames[c], r.text);
        else if (r.line != 0)
            std::snprintf(buffer, sizeof buffer, "%s (Line %d)\n", r.text, r.line);
        else
            std::snprintf(buffer, sizeof buffer, "%s\n", r.text);
        break;
    }
    leave();
    return buffer;
}

} // namespace Qx::Formula
