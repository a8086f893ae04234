#pragma once

#include <atomic>
#include <cstdint>

// The formula error list: one record per failed formula column, for the formula panel.
// Written by whichever thread evaluates (the render thread too); read on the main thread.
// Render thread: no allocation, no waiting (a writer that finds the list busy skips the record).

namespace Qx::Formula {

class PelornErrors
{
public:
    static constexpr int kRecords = 256;
    static constexpr int kTextSize = 256;

    struct Record
    {
        uint32_t key; // row << 24 | subrow << 16 | channel << 8 | column
        int32_t line; // code formulas: line counted from 0
        char text[kTextSize];
    };

    // Appends a record; false when the list is full or busy.
    bool add(uint32_t key, int line, const char* message);
    // Removes the records whose row and channel bytes equal those of key (skipped while the
    // list is being read).
    void removeCell(uint32_t key);
    void clear();

    // The text of the first record of key (with its low byte replaced by column unless column
    // is 255) for the formula panel; empty when none. The next call overwrites the buffer.
    const char* string(unsigned key, int column) const;

    uint32_t size() const { return count.load(std::memory_order_acquire); }
    // A copy of record i taken under the list's guard; false when i is past the end.
    bool copy(uint32_t i, Record& out) const;

private:
    bool tryEnter() const { return !busy.test_and_set(std::memory_order_acquire); }
    void enter() const
    {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    void leave() const { busy.clear(std::memory_order_release); }

    Record records[kRecords] = {};
    std::atomic<uint32_t> count{0};
    mutable std::atomic_flag busy = ATOMIC_FLAG_INIT;
};

} // namespace Qx::Formula
