// Following the host: its start and stop, its position and cycle, and the host time record that
// formulas read at every tick. Values that would break the timing are ignored for the block.
// render thread, song lock held: no allocation, no waiting.
#include "base/IPlugin.h"
#include "engine/EditorLink.h"
#include "engine/Pelorn.h"

#include <cmath>

namespace Qx {

namespace {

constexpr int32_t kCycling = Time::kTransportPlaying | Time::kCycleActive | Time::kCycleValid;

double fraction(double x)
{
    return x - std::floor(x);
}

// The host's position in rows: from its position in quarter notes when valid, else from its
// sample position and tempo. False when that is not a finite number.
bool hostRows(const Time& host, int rowsPerBeat, double& rows)
{
    if (host.flags & Time::kPositionValid)
        rows = rowsPerBeat * host.position;
    else if (host.sampleRate > 0.0 && host.tempo > 0.0)
        rows = host.samplePosition / 60.0 * host.tempo * rowsPerBeat / host.sampleRate;
    else
        return false;
    return std::isfinite(rows);
}

} // namespace

void Pelorn::followHost(const Time& host)
{
    PelornPlayback* main = playbacks.contexts[0];
    const int R = song.rowsPerQuarter;
    const bool playing = host.flags & Time::kTransportPlaying;
    const bool pitchMode = song.order.pitchMode != 0;
    if (host.flags & Time::kTransportChanged) {
        if (!playing && playMode >= 3) stopLocked();
        // A start that a stop overtook keeps nothing.
        if (!playing) hostStartKeepsPattern.store(false, std::memory_order_relaxed);
        const bool keepPattern = playing && playMode == kPlayPattern && hostStartKeepsPattern.exchange(false);
        if (playing && main && !pitchMode && playMode != 4 && !keepPattern) {
            main->slot = -1;
            main->tick = -1;
            if (global && *global) (*global)->transportResets.reset();
            const int shown = editorLink().currentPattern(editor);
            const int pattern = shown >= 0 && shown < kPatterns ? shown : 0;
            const double length = song.patterns[pattern].length();
            const double position = std::isfinite(host.position) ? host.position : 0.0;
            // A pattern of no rows starts at row 0.
            double r = length > 0 ? std::fmod(R * position, length) : 0.0;
            Time mapped;
            if (length > 0 && global && *global && (*global)->timeMap.get(Time::grid(position), mapped))
                r = std::fmod(R * mapped.derivedPosition, length);
            if (!std::isfinite(r) || r < 0.0) r = 0.0;
            if (!playSong(-1, int(r)) && editor) {
                playPattern(pattern, uint16_t(r), main);
                main->position = r;
                main->tickPosition = fraction(r + 0.0001) * main->speed;
            }
        }
        if (playing) cycleLatch = 0;
    }

    if (!main || pitchMode || (plugin && plugin->isHostVendor(kPositionlessVendor))) return;
    const int32_t mode = playMode;
    if (!((playing && (mode == 4 || mode == 5)) || mode == 1)) return;
    double pos = 0.0;
    if (!hostRows(host, R, pos)) return;
    if (host.flags & Time::kPositionValid) {
        if (pos < main->position || pos > main->position + 1.0) cycleLatch = 0;
        main->position = pos;
    } else {
        main->position = pos;
        main->row = int(pos);
    }
    main->tickPosition = fraction(pos + 0.0001) * std::trunc(main->speed + 0.1);
    main->tick = int(main->tickPosition);
    if (!playing) {
        if (mode == 1) main->slot = int(std::floor(pos + 0.0001) + 0.1);
    } else if ((host.flags & (Time::kCycleActive | Time::kCycleValid)) ==
               (Time::kCycleActive | Time::kCycleValid)) {
        const double start = R * host.cycleStart;
        const double end = R * host.cycleEnd;
        // A cycle that does not end after its start is no cycle.
        if (std::isfinite(start) && std::isfinite(end) && end > start) {
            cycleRows[0] = start;
            cycleRows[1] = end;
        }
    }
    if (main->position < 0.0) main->position = 0.0;
}

bool Pelorn::followsCycle(const Time& host) const
{
    return playbacks.contexts[0] && !song.order.pitchMode && (host.flags & kCycling) == kCycling;
}

void Pelorn::followCycle(const Time& host)
{
    PelornPlayback* main = playbacks.contexts[0];
    if (!followsCycle(host)) return;
    const double start = cycleRows[0];
    const double end = cycleRows[1];
    if (cycleLatch && main->position >= end) {
        main->position = std::max(main->position + (start - end), 0.0);
        cycleLatch = 0;
    } else if (start != end) {
        cycleLatch = main->position <= end - song.rowsPerQuarter ? 1 : 0;
    } else {
        cycleLatch = 0;
    }
}

void Pelorn::updateHostTime(int frame)
{
    const Time& host = hostBlock;
    time = host;
    time.samplePosition = host.samplePosition + frame;
    double p = host.position;
    if (host.sampleRate > 0.0 && host.denominator > 0 && std::isfinite(host.tempo))
        p += host.tempo * frame * host.denominator / (host.sampleRate * 240.0);
    if (!std::isfinite(p)) return;
    time.position = Time::grid(p);
    if (global && *global) (*global)->timeMap.get(time.position, time);
}

void Pelorn::followHostHalted(const Time& host)
{
    PelornPlayback* main = playbacks.contexts[0];
    double pos = 0.0;
    if (!main || host.flags == 0 || !hostRows(host, song.rowsPerQuarter, pos)) return;
    main->position = pos;
    main->slot = int(std::floor(pos + 0.00001) + 0.1);
}

} // namespace Qx
