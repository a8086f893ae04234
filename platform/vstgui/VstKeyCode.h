#pragma once
// A key event as the kit hands it to a frame: the character (0 for keys without one), the
// virtual key (1 Back, 2 Tab, 4 Return, 6 Escape, 11..14 Left, Up, Right, Down, 19 Enter,
// 40..51 F1..F12, ...) and the modifiers (1 Shift, 2 Alt, 4 Command, 8 Control).
#include <cstdint>

struct VstKeyCode
{
    int32_t character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
    // What the keyboard layout made of the key, once, when the event was read: the character it
    // types under the modifiers and the one it types under none (0 when no key typed the
    // character).
    int32_t typed = 0;
    int32_t unmodified = 0;
};

enum VstModifierKey : unsigned char
{
    MODIFIER_SHIFT = 1,
    MODIFIER_ALTERNATE = 2,
    MODIFIER_COMMAND = 4,
    MODIFIER_CONTROL = 8,
};
