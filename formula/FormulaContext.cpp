#include "formula/FormulaContext.h"

#include "base/PelornKeyCode.h"
#include "engine/Global.h"
#include "formula/FormulaError.h"
#include "formula/FormulaValue.h"

#include <atomic>
#include <cstring>

namespace Qx::Formula {

Action::Action(const std::string& text) : kind(Command), payload(new std::string(text)) {}

Action::Action(const PelornKeyCode& key) : kind(KeyCode), payload(new PelornKeyCode(key)) {}

const PelornKeyCode* Action::keyCode() const
{
    return kind == KeyCode ? static_cast<PelornKeyCode*>(payload) : nullptr;
}

Action& Action::operator=(const Action& other)
{
    if (this == &other) return *this;
    clear();
    if (other.kind == Command && other.payload) {
        kind = Command;
        payload = new std::string(*static_cast<const std::string*>(other.payload));
    } else if (other.kind == KeyCode && other.payload) {
        kind = KeyCode;
        payload = new PelornKeyCode(*static_cast<const PelornKeyCode*>(other.payload));
    }
    return *this;
}

void Action::clear()
{
    if (kind == Command)
        delete static_cast<std::string*>(payload);
    else if (kind == KeyCode)
        delete static_cast<PelornKeyCode*>(payload);
    kind = None;
    payload = nullptr;
}

void Playback::push(const Command& command)
{
    int32_t next = (write + 1) % kUsed;
    if (next == read) throw formulaError("Too many playback commands queued.");
    slots[write] = command;
    write = next;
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
    midiSource = nullptr;
    pattern = nullptr;
    cell = Position{};
    cell.channel = -1;
    withObject = 0.0;
    std::memset(strings, 0, sizeof(strings));
    stringCount = 0;
    recording = true;
}

Context::Head Context::saveHead() const
{
    Head head{song, playback, midiSource, pattern, cell, withObject, recording, stringCount, {}};
    std::memcpy(head.strings, strings, sizeof(strings));
    return head;
}

void Context::restoreHead(const Head& head)
{
    song = head.song;
    playback = head.playback;
    midiSource = head.midiSource;
    pattern = head.pattern;
    cell = head.cell;
    withObject = head.withObject;
    recording = head.recording;
    stringCount = head.stringCount;
    std::memcpy(strings, head.strings, sizeof(strings));
}

bool Context::pushAction(const Action& action)
{
    std::atomic_ref<uint32_t> count(actionCount);
    if (count.load(std::memory_order_acquire) >= uint32_t(kActions)) return false;
    actions[actionWrite] = action;
    actionWrite = (actionWrite + 1) % kActions;
    count.fetch_add(1, std::memory_order_release);
    return true;
}

bool Context::popAction(Action& out)
{
    std::atomic_ref<uint32_t> count(actionCount);
    if (count.load(std::memory_order_acquire) == 0) return false;
    out = actions[actionRead];
    actions[actionRead].clear();
    actionRead = (actionRead + 1) % kActions;
    count.fetch_sub(1, std::memory_order_release);
    return true;
}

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

Channel* Context::channel(int i)
{
    return &_global->channels[i];
}

void Context::init()
{
    resetHead();
    std::memset(variables, 0, sizeof(variables));

    Action taken;
    while (popAction(taken))
        taken.clear();

    std::memset(score.head, 0, 6);
    std::memset(score.flags, 1, sizeof(score.flags));
    std::memset(score.values, 0, sizeof(score.values));
    std::memset(score.channelFlags, 1, sizeof(score.channelFlags));
    score.position = 0;
    cursor = Position{};
    cursor.channel = -1;
    selection = Selection{};
    window = Position{};
    window.channel = -1;
    window.row = -1;
    zoom = -1.0f;
    profile = nullptr;

    graphicsState[0] = graphicsState[1] = 0;
    graphics.reset();

    jump = NaN::none;
    commands.write = 0;
    commands.read = 0;
}

} // namespace Qx::Formula
