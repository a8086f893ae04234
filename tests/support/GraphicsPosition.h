#pragma once
// A drawing position in tests: a cell plus offsets.
#include "formula/Graphics.h"

namespace QxTest {

inline Qx::Graphics::Position cellAt(int channel, int row, int x = 0, int y = 0)
{
    Qx::Graphics::Position p;
    p.cell.channel = int16_t(channel);
    p.cell.row = int16_t(row);
    p.x = x;
    p.y = y;
    return p;
}

} // namespace QxTest
