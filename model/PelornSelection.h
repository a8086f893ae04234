#pragma once
// A rectangular block of a pattern, as the editor selects it and the score view shows it.
#include <cstdint>

#include "model/Position.h"

namespace Qx {

class PelornModule;
class PelornPattern;

struct PelornSelection
{
    uint32_t flags = 0; // 0 idle, 1 mouse selection in progress, 2 keyboard extension
    uint8_t active = 0;
    uint8_t dragging = 0;
    Position start;
    Position end;
    PelornPattern* pattern = nullptr;
    PelornModule* song = nullptr;
    Position anchor;

    // Inactive and idle; the extents stay for the next selection to start from.
    void deactivate()
    {
        flags = 0;
        active = 0;
        start.channel = 0;
    }

    // Normalises the block: whole cells, start before end, channels widened to whole polyphony
    // groups (the song's channel records), rows clamped to the pattern and the end subrow the
    // last of its row. A block outside the pattern, or without one, becomes inactive.
    void check();
};

} // namespace Qx
