#pragma once
// Cell addresses of a pattern.
#include <cstdint>

namespace Qx {

// The channel part of a position: what the grid's channel search fills.
struct PositionX
{
    std::int16_t channel = 0;
    std::uint8_t column = 0;
    std::uint8_t digit = 0;
};

// The row part of a position: the track operations take it by value.
struct PositionY
{
    std::int16_t row = 0;
    std::int16_t subrow = 0;
};

struct Position
{
    std::int16_t channel = 0;
    std::uint8_t column = 0;
    std::uint8_t digit = 0;
    std::int16_t row = 0;
    std::int16_t subrow = 0;

    PositionX x() const { return {channel, column, digit}; }
    PositionY y() const { return {row, subrow}; }
    // Column and digit as one 16-bit value, digit in the high byte.
    std::int16_t columnDigit() const { return static_cast<std::int16_t>(digit << 8 | column); }
};

} // namespace Qx
