/*
 * Keeps the state a formula evaluation runs in and the two rings that carry work out of it, one
 * for actions and one for playback commands. The head (song, pattern, cell, string slots) can be
 * saved, reset and restored on its own, so that building another parser does not disturb a running
 * evaluation. init() resets the head first, then empties both rings and clears the rest.
 */
#include "formula/FormulaContext.h"

#include "base/PelornKeyCode.h"
#include "engine/Global.h"
#include "formula/FormulaError.h"
#include "formula/FormulaValue.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Qx::Formula {

Action::Action(std::string_view command) : kind(Command)
{
    // Longer commands are cut to kCommandSize - 1 characters, leaving room for the terminating
    // zero.
    const size_t n = std::min(command.size(), size_t(kCommandSize - 1));
    std::memcpy(text, command.data(), n);
    text[n] = 0;
}

Action::Action(const PelornKeyCode& code) : kind(KeyCode), key(code) {}

void Action::clear()
{
    kind = None;
    key = PelornKeyCode{};
    text[0] = 0;
}

Playback::Command* Playback::push()
{
    const int32_t next = (write + 1) % kUsed;
    // One slot stays empty, since read == write already means an empty ring; at most kUsed - 1
    // commands wait.
    if (next == read) return fail("Too many playback commands queued.");
    Command* slot = &slots[write];
    write = next;
    return slot;
}

bool Playback::pop(Command& command)
{
    if (read == write) return false;
    command = slots[read];
    read = (read + 1) % kUsed;
    return true;
}

void Context::resetHead()
{
    song = nullptr;
    playback = nullptr;
    contexts = nullptr;
    pattern = nullptr;
    cell = Position{};
    cell.channel = -1;
    withObject = 0.0;
    // Clears only the slots that may hold text, taking the larger of the two counts.
    const int32_t used = std::clamp(std::max(stringCount, stringsWritten), 0, int32_t(kStrings));
    std::memset(strings, 0, sizeof(strings[0]) * size_t(used));
    stringCount = 0;
    stringsWritten = 0;
    recording = true;
}

Context::Head Context::saveHead() const
{
    Head head{song, playback, contexts, pattern, cell, withObject, recording, stringCount, {}};
    std::memcpy(head.strings, strings, sizeof(strings));
    return head;
}

void Context::restoreHead(const Head& head)
{
    song = head.song;
    playback = head.playback;
    contexts = head.contexts;
    pattern = head.pattern;
    cell = head.cell;
    withObject = head.withObject;
    recording = head.recording;
    stringCount = head.stringCount;
    std::memcpy(strings, head.strings, sizeof(strings));
    // The head does not carry this count, and any slot may now hold text: with stringCount 2, the
    // next resetHead() still clears all kStrings.
    stringsWritten = kStrings;
}

bool Context::pushAction(const Action& action)
{
    std::atomic_ref<uint32_t> count(actionCount);
    if (count.load(std::memory_order_acquire) >= uint32_t(kActions)) return false;
    actions[actionWrite] = action;
    actionWrite = (actionWrite + 1) % kActions;
    // Raised only after the slot is filled, so a popAction() that sees the new count also sees the
    // whole action. The write index is not atomic, so pushes must not overlap.
    count.fetch_add(1, std::memory_order_release);
    return true;
}

bool Context::popAction(Action& out)
{
    std::atomic_ref<uint32_t> count(actionCount);
    if (count.load(std::memory_order_acquire) == 0) return false;
    out = actions[actionRead];
    // Cleared before the count drops, because after that a push may reuse the slot.
    actions[actionRead].clear();
    actionRead = (actionRead + 1) % kActions;
    count.fetch_sub(1, std::memory_order_release);
    return true;
}

// A single cell is stored as a range with equal ends. Records must be appended in order:
// ProcessPrepared() walks back from the last one to stamp the column, stopping at the first with
// another key. When the table is full the record is dropped.
void Context::addDependency(uint32_t readKey, uint32_t formulaKey)
{
    if (!recording || dependencyCount >= uint32_t(kDependencies)) return;
    Dependency& d = dependencies[dependencyCount++];
    d.read[0] = d.read[1] = readKey;
    d.formula[0] = d.formula[1] = formulaKey;
}

void Context::addDependency(uint32_t readStart, uint32_t readEnd, uint32_t formulaStart, uint32_t formulaEnd)
{
    if (!recording || dependencyCount >= uint32_t(kDependencies)) return;
    dependencies[dependencyCount++] = Dependency{{readStart, readEnd}, {formulaStart, formulaEnd}};
}

void Context::Score::reset()
{
    range = PelornSelection{};
    std::memset(flags, 1, sizeof(flags));
    std::memset(values, 0, sizeof(values));
    std::memset(channelFlags, 1, sizeof(channelFlags));
    std::memset(place, 0, sizeof(place));
}

Channel* Context::channel(int i)
{
    return &_global->channels[i];
}

void Context::init()
{
    resetHead();
    std::memset(variables, 0, sizeof(variables));

    Action taken;
    // Drained through popAction() so that the indices and the atomic count stay in step.
    while (popAction(taken))
        taken.clear();

    score.reset();
    cursor = Position{};
    cursor.channel = -1;
    selection = Selection{};
    window = Position{};
    window.channel = -1;
    window.row = -1;
    zoom = -1.0f;
    profile = nullptr;

    textEffect = nullptr;
    textSeconds = 0.0;
    graphics.reset();

    jump = NaN::none;
    commands.write = 0;
    commands.read = 0;
}

} // namespace Qx::Formula
