#pragma once
// The instrument reference of a note event: a number counted from 1 (0 = none) or, when the
// document named a library instrument, a two-character code with number 0.
#include <cstdint>

namespace Qx {

struct Instrument
{
    uint16_t number = 0;
    char code[2] = {0, 0};
};

} // namespace Qx
