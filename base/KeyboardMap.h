#pragma once
// A keyboard layout table: per Windows virtual-key code the character, its shifted form and
// the virtual key; and a list of {character, shifted character} pairs for the key-up handlers.
// The system's only layout is the UK one.
#include <cstdint>

namespace Qx {

struct PelornKeyboardMap
{
    struct Key
    {
        uint32_t character;
        uint32_t shifted;
        uint32_t virt;
    };
    struct Pair
    {
        uint32_t character;
        uint8_t shifted;
    };

    Key keys[256];
    Pair pairs[50];

    // The shifted form of c from the pair list; 0 when c is not listed.
    char getShifted(char c) const;
};

extern const PelornKeyboardMap UK_KEYBOARD_MAP;

} // namespace Qx
