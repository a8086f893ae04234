#pragma once
// The undo history: labelled, time-stamped copies of patterns, newest first. At most 101 are
// kept; the history can step to any of the 100 newest. Used from the editor's thread; changes
// to the song happen under its lock.
#include <ctime>
#include <memory>
#include <string>

#include "model/PelornPattern.h"

namespace Qx {

class PelornModule;

class Undo
{
public:
    static constexpr int kEntries = 101;

    struct Entry
    {
        std::tm time;
        char label[64];
        PelornPattern pattern;
    };

    explicit Undo(PelornModule* song);
    virtual ~Undo();
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;

    // Records a snapshot of `pattern`; with null only keeps `label` for the next snapshot.
    void add(const PelornPattern* pattern, const char* label);
    // Moves the history to entry n (0 = newest); -1 is one step older than the current position.
    void undo(int n);
    // The state of the pattern that becomes current, kept until its first recorded change.
    void hold(const PelornPattern& pattern);
    // Every entry and the held state freed; position 0.
    void clear();

    const Entry* entry(int n) const { return n >= 0 && n < kEntries ? entries[n].get() : nullptr; }
    int count() const;
    int position = 0;
    std::string pending;
    // Slot 0 the newest; null slots are empty.
    std::unique_ptr<Entry> entries[kEntries];

private:
    void push(const PelornPattern& pattern, const char* label, bool takePending);

    PelornModule* song;
    std::unique_ptr<PelornPattern> held;
};

} // namespace Qx
