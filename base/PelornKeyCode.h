#pragma once

#include <cstdint>
#include <string>

namespace Qx {

// The 16 modifier prefixes, indexed by the modifier bits (1 Shift, 2 Alt, 4 Cmd, 8 Ctrl).
extern const char* const modifier_strings[16];
// The 60 virtual-key names, indexed by a key code's virt (0 is the empty text).
extern const char* const vkey_strings[60];

// One key event as the editor's key handlers take it.
struct PelornKeyCode
{
    uint32_t character = 0; // the key's character; 0 for a key without one
    uint8_t virt = 0;       // index into vkey_strings; 0 none
    uint8_t modifier = 0;   // index into modifier_strings
    uint8_t typed = 255;    // the character the keyboard layout produced; 255 none
    uint8_t release = 0;    // 1 for a key-up event
    int16_t repeat = 0;     // further consecutive presses of the same key

    // Parses a key text such as "Cmd-Alt-v" or "F10": the longest modifier prefix (case
    // ignored), then the longest virtual-key name (case kept) of a rest of two or more
    // characters, or the one character of the rest.
    static PelornKeyCode fromString(const char* text, int repeat = 0);

    // The key as menus and the key list show it: a character typed with at most Shift alone
    // (unless raw), else the modifier prefix and the virtual-key name or the character; then,
    // unless noRepeat, " x " and the press count for a repeated key ("F8 x 2").
    std::string getText(bool raw, bool noRepeat) const;

    friend bool operator==(const PelornKeyCode&, const PelornKeyCode&) = default;
};

static_assert(sizeof(PelornKeyCode) == 12, "a key code is 12 bytes");

} // namespace Qx
