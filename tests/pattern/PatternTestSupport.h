#pragma once
// Small builders the pattern grid's tests share: the grid font at a size and a cell address.
#include "base/Types.h"
#include "model/Position.h"

#include <cstdint>
#include <cstring>

namespace QxTest {

inline Qx::FontInfo gridFont(int size, int dpi = 96, int width = 0)
{
    Qx::FontInfo f;
    std::strcpy(f.name, "Quorvalen-Regular");
    f.size = size;
    f.dpi = dpi;
    f.width = width;
    return f;
}

inline Qx::Position cell(int channel, int row, int subrow = 0, int column = 0)
{
    Qx::Position p;
    p.channel = std::int16_t(channel);
    p.row = std::int16_t(row);
    p.subrow = std::int16_t(subrow);
    p.column = std::uint8_t(column);
    return p;
}

} // namespace QxTest
