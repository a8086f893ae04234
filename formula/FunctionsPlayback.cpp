// Playback control from formulas: "play", "loop" and "stop" leave 8-byte commands in the
// context's ring, which the row scheduler drains after the cell. Render thread: no allocation,
// no waiting.
#include <algorithm>
#include <cstring>

#include "engine/PelornContext.h"
#include "formula/FunctionSupport.h"
#include "formula/PelornParser.h"
#include "model/PelornPattern.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;

static_assert(sizeof(Playback::Command) == 8 && sizeof(Qx::Range) == 8, "a layer record is 8 bytes");

namespace {

uint8_t clampChannel(int channel)
{
    return uint8_t(std::clamp(channel, 0, 63));
}

// Fills a command from the block a value names; false when it names none.
bool rangeCommand(double v, uint8_t command)
{
    Context& c = context();
    Position start, end;
    PelornPattern* pattern = c.pattern;
    if (!PelornParser::GetRange(v, start, end, pattern)) return false;
    Playback::Command* slot = c.commands.push();
    if (!slot) return false;
    *slot = Playback::Command{clampChannel(start.channel),
                              uint8_t(start.row),
                              clampChannel(end.channel),
                              uint8_t(end.row),
                              uint8_t(patternIndex(v, pattern)),
                              command,
                              0};
    return true;
}

} // namespace

double PelornParser::_play(double v, bool loop)
{
    if (!rangeCommand(v, uint8_t(2 * loop + 1))) return fail("Invalid range for playback.");
    QX_PASS_FAILURE();
    return v;
}

double PelornParser::fun_play(double v)
{
    return _play(v, false);
}

double PelornParser::fun_loop(double v)
{
    return _play(v, true);
}

double PelornParser::fun_stop(double v)
{
    if (rangeCommand(v, 4)) return null;
    QX_PASS_FAILURE();
    const double x = resolveVariable(v);
    if (x != 0 && !isBoxed(x)) return fail("Invalid range for stop.");
    // The playback that runs the formula stops its own layer.
    Context& c = context();
    if (c.playback) {
        Playback::Command* slot = c.commands.push();
        if (!slot) return Failed{};
        std::memcpy(static_cast<void*>(slot), &c.playback->range, sizeof *slot);
        slot->command = 4;
    }
    return null;
}

const Playback::Command* PelornParser::GetPlaybackCommand()
{
    if (!m) return nullptr;
    Playback& ring = m->commands;
    if (ring.read == ring.write) return nullptr;
    const Playback::Command* command = &ring.slots[ring.read];
    ring.read = (ring.read + 1) % Playback::kUsed;
    return command->command ? command : nullptr;
}

void PelornParser::SetLayer(PelornPlayback* playback, PelornPlaybacks* contexts)
{
    if (!m) return;
    m->playback = playback;
    m->contexts = contexts;
}

} // namespace Qx::Formula
