#pragma once

#include <cstdint>

namespace Qx {

// One key event as the editor's key handlers take it.
struct PelornKeyCode
{
    int32_t key = 0;
    int32_t modifiers = 0;
    char character = 0;
    bool up = false;
};

static_assert(sizeof(PelornKeyCode) == 12, "a key code is 12 bytes");

} // namespace Qx
