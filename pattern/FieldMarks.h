#pragma once
// Which fields of a note event hold something, as the pattern miniatures mark them: the host
// toolbar's thumb and the overview page.
#include "model/PelornRow.h"

#include <cstdint>

namespace Qx {

enum FieldMark : std::uint8_t
{
    kMarkPitch = 1,
    kMarkInstrument = 2,
    kMarkVolume = 4,
    kMarkEffect = 8,     // an effect letter other than '.'
    kMarkParameter = 16, // both characters hex digits, and not 0
    kMarkPanning = 32,   // panning or depth
};

inline std::uint8_t fieldMarks(const PelornSubrowData& s)
{
    std::uint8_t m = 0;
    if (s.pitch >= 0) m |= kMarkPitch;
    if (s.instrument.number != 0) m |= kMarkInstrument;
    if (s.volume != 65535) m |= kMarkVolume;
    if (s.panning != 65535 || s.depth != 65535) m |= kMarkPanning;
    if (s.type != '.') m |= kMarkEffect;
    // parameterValue answers 0 for a character that is no hex digit.
    if (s.parameterValue() != 0) m |= kMarkParameter;
    return m;
}

} // namespace Qx
