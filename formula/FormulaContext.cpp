#include "formula/FormulaContext.h"

#include "engine/Global.h"
#include "formula/FormulaValue.h"

#include <cstring>

namespace Qx::Formula {

Action::Action(const std::string& text) : kind(Command), payload(new std::string(text)) {}

Action& Action::operator=(const Action& other)
{
    if (this == &other) return *this;
    clear();
    if (other.kind == Command && other.payload) {
        kind = Command;
        payload = new std::string(*static_cast<const std::string*>(other.payload));
    }
    return *this;
}

void Action::clear()
{
    if (kind == Command) delete static_cast<std::string*>(payload);
    kind = None;
    payload = nullptr;
}

Channel* Context::channel(int i)
{
    return &_global->channels[i];
}

void Context::init()
{
    song = nullptr;
    playback = nullptr;
    midiSource = nullptr;
    pattern = nullptr;
    cell = Position{};
    cell.channel = -1;
    withObject = 0.0;
    recording = true;

    std::memset(strings, 0, sizeof(strings));
    stringCount = 0;
    std::memset(variables, 0, sizeof(variables));

    while (actionCount > 0) {
        actions[actionRead].clear();
        actionRead = (actionRead + 1) % kActions;
        --actionCount;
    }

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
