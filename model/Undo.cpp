#include "model/Undo.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "model/PelornModule.h"

namespace Qx {

Undo::Undo(PelornModule* song) : song(song)
{
    if (song) hold(song->patterns[0]);
}

Undo::~Undo() = default;

void Undo::hold(const PelornPattern& pattern)
{
    held = std::make_unique<PelornPattern>();
    copyPatternInSteps(*held, pattern, song);
}

void Undo::clear()
{
    for (auto& e : entries)
        e.reset();
    position = 0;
    held.reset();
}

int Undo::count() const
{
    int n = 0;
    for (const auto& e : entries)
        if (e) n++;
    return n;
}

void Undo::add(const PelornPattern* pattern, const char* label)
{
    if (!label) label = "";
    if (!pattern) {
        pending = label;
        return;
    }
    if (held) {
        std::unique_ptr<PelornPattern> before = std::move(held);
        if (!entries[position] || entries[position]->pattern.index != before->index) {
            char text[64];
            std::snprintf(text, sizeof text, "Pattern %.3d", before->index);
            // The pending label belongs to the snapshot the caller asked for.
            push(*before, text, false);
        }
    }
    push(*pattern, label, true);
}

void Undo::push(const PelornPattern& pattern, const char* label, bool takePending)
{
    // The copy first, in steps; the history is the editor's own and needs no lock.
    auto entry = std::make_unique<Entry>();
    copyPatternInSteps(entry->pattern, pattern, song);
    if (position > 0) {
        // Branch off: the entries newer than the current one go.
        for (int i = 0; i < position; i++)
            entries[i].reset();
        for (int i = position; i < kEntries; i++)
            entries[i - position] = std::move(entries[i]);
        position = 0;
    }
    entries[kEntries - 1].reset();
    for (int i = kEntries - 1; i > 0; i--)
        entries[i] = std::move(entries[i - 1]);
    entries[0] = std::move(entry);

    Entry& e = *entries[0];
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &e.time);
    if (takePending && !pending.empty()) {
        std::snprintf(e.label, sizeof e.label, "%s", pending.c_str());
        pending.clear();
    } else if (std::strcmp(label, "User Checkpoint") == 0) {
        std::snprintf(e.label, sizeof e.label, "%.3d: User Checkpoint (%.2d:%.2d)", pattern.index,
                      e.time.tm_hour, e.time.tm_min);
    } else {
        std::snprintf(e.label, sizeof e.label, "%.3d: %s", pattern.index, label);
    }
}

void Undo::undo(int n)
{
    if (n == -1) n = position + 1;
    if (n < 0 || n >= kEntries - 1 || !entries[n]) return;
    // The walk passes states in order; each pattern ends in the last state of it passed. That
    // state is copied outside the lock (the history is the editor's own) and takes the pattern's
    // place in one short hold.
    const Entry* last[PelornModule::kPatterns] = {};
    auto pass = [&last](const Entry& e) {
        if (e.pattern.index >= 0 && e.pattern.index < PelornModule::kPatterns) last[e.pattern.index] = &e;
    };
    while (position < n) {
        position++;
        pass(*entries[position]);
    }
    while (position > n) {
        position--;
        pass(*entries[position]);
    }
    if (!song) return;
    for (const Entry* e : last) {
        if (!e) continue;
        PelornPattern fresh(e->pattern);
        publishPattern(song->patterns[e->pattern.index], fresh, song);
    }
}

} // namespace Qx
