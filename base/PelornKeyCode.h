#pragma once
// Key codes as the editor's key handlers take them, their text form (menus, the shortcut editor,
// the preferences file) and the rule by which a key matches a binding.
#include <cstdint>
#include <cstdio>
#include <string>

namespace Qx {

// The 16 modifier prefixes, indexed by the modifier bits (1 Shift, 2 Alt, 4 Cmd, 8 Ctrl).
extern const char* const modifier_strings[16];
// The 60 virtual-key names, indexed by a key code's virt (0 is the empty text).
extern const char* const vkey_strings[60];

// One key event as the editor's key handlers take it.
struct PelornKeyCode
{
    enum Modifier : uint8_t
    {
        Shift = 1,
        Alt = 2,
        Cmd = 4,
        Ctrl = 8,
    };
    static constexpr uint8_t kNoTyped = 255;

    uint32_t character = 0;   // the key's character; 0 for a key without one
    uint8_t virt = 0;         // index into vkey_strings; 0 none
    uint8_t modifier = 0;     // index into modifier_strings
    uint8_t typed = kNoTyped; // the character the keyboard layout produced; 255 none
    uint8_t release = 0;      // 1 for a key-up event
    int16_t repeat = 0;       // further consecutive presses of the same key

    PelornKeyCode() = default;
    // The code fromString gives for the text.
    PelornKeyCode(const char* text, short repeat);

    // Parses a key text such as "Cmd-Alt-v" or "F10": the longest modifier prefix (case
    // ignored), then the longest virtual-key name (case kept) of a rest of two or more
    // characters, or the one character of the rest. A repeat suffix is not parsed: repeats
    // travel separately. A null text reads as the empty one.
    static PelornKeyCode fromString(const char* text, int repeat = 0);

    // The key as menus and the key list show it, at most 31 characters: a typed-character code
    // as its typed character alone (unless raw), else the modifier prefix and the virtual-key
    // name or the character's low byte; then, unless noRepeat, " x " and the press count
    // ("F8 x 2"). Bytes above 127 stay single bytes.
    std::string getText(bool raw, bool noRepeat) const;

    // The note-entry command (95 to 123) the key enters in the live scheme, else 0. Shift and
    // the typed character play no part; keypad digits enter no note.
    int getPitch() const;

    // Neither Alt nor Ctrl, and a printable typed character that differs from the key's own
    // (a character the layout changed, such as a shifted symbol).
    bool isTypedCharacter() const;
    // Whether this key, pressed, selects a binding of code `binding`; repeats take no part.
    bool matches(const PelornKeyCode& binding) const;

    // Whole-equal: every field.
    friend bool operator==(const PelornKeyCode&, const PelornKeyCode&) = default;
};

static_assert(sizeof(PelornKeyCode) == 12, "a key code is 12 bytes");

// One key binding: the bound command's dotted path and the key. The path is held as text of its
// own, so a binding never refers into a node that moves or goes.
struct PelornCommandKey
{
    std::string path;
    PelornKeyCode key;
    uint8_t flag = 1; // 1 for bindings added at run time or read from a file

    // True when path and key (whole-equal) are those of one of the default bindings.
    bool isDefault() const;
    // Writes the binding's "key" tag on a line of its own, indented by one space: "command",
    // "shortcut" (the text form without repeat) and "repeat" when not 0. Values are cut to 255
    // characters; bytes above 127 are written as character references so the file stays
    // well-formed whatever the encoding of its reader.
    void save(FILE* file) const;
};

// Writes value as an XML attribute value: the five markup characters as entities, bytes above
// 127 and tab, line feed and carriage return as character references, other control bytes
// left out; at most the first 255 bytes of value are taken.
void putXMLAttributeValue(FILE* file, const char* value);

} // namespace Qx
