#pragma once
// Virtual-key numbers (indices into vkey_strings) and the tests the choosing widgets make on
// key events.
#include "base/PelornKeyCode.h"

namespace Qx::Keys {

enum : uint8_t
{
    Back = 1,
    Tab = 2,
    Return = 4,
    Escape = 6,
    Space = 7,
    End = 9,
    Home = 10,
    Left = 11,
    Up = 12,
    Right = 13,
    Down = 14,
    PageUp = 15,
    PageDown = 16,
    Enter = 19,
    Delete = 22,
};

// Return or Enter.
inline bool isEnter(const PelornKeyCode& k)
{
    return k.virt == Return || k.virt == Enter;
}

// The Space key, or a typed blank.
inline bool isSpace(const PelornKeyCode& k)
{
    return k.virt == Space || (k.virt == 0 && k.character == ' ');
}

} // namespace Qx::Keys
