#include "base/PelornKeyCode.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Qx {

const char* const modifier_strings[16] = {
    "",          "Shift-",          "Alt-",          "Alt-Shift-",          "Cmd-",      "Cmd-Shift-",
    "Cmd-Alt-",  "Cmd-Alt-Shift-",  "Ctrl-",         "Ctrl-Shift-",         "Ctrl-Alt-", "Ctrl-Alt-Shift-",
    "Cmd-Ctrl-", "Cmd-Ctrl-Shift-", "Cmd-Ctrl-Alt-", "Cmd-Ctrl-Alt-Shift-",
};

const char* const vkey_strings[60] = {
    "",          "Back",     "Tab",       "Clear",    "Return",    "Pause",       "Escape",   "Space",
    "Next",      "End",      "Home",      "Left",     "Up",        "Right",       "Down",     "Page Up",
    "Page Down", "Select",   "Print",     "Enter",    "Snapshot",  "Insert",      "Delete",   "Help",
    "NumPad 0",  "NumPad 1", "NumPad 2",  "NumPad 3", "NumPad 4",  "Numpad 5",    "NumPad 6", "NumPad 7",
    "NumPad 8",  "NumPad 9", "NumPad *",  "NumPad +", "Separator", "NumPad -",    "NumPad .", "NumPad /",
    "F1",        "F2",       "F3",        "F4",       "F5",        "F6",          "F7",       "F8",
    "F9",        "F10",      "F11",       "F12",      "Num Lock",  "Scroll Lock", "Shift",    "Ctrl",
    "Alt",       "Equals",   "Caps Lock", "Menu Key",
};

PelornKeyCode PelornKeyCode::fromString(const char* text, int repeat)
{
    PelornKeyCode code;
    code.repeat = int16_t(repeat);
    code.typed = 0;
    if (!text) return code;
    // The longest prefix wins; on equal length the earlier entry.
    size_t prefix = 0;
    for (int i = 1; i < 16; ++i) {
        const size_t length = std::strlen(modifier_strings[i]);
        if (length > prefix && strncasecmp(text, modifier_strings[i], length) == 0) {
            prefix = length;
            code.modifier = uint8_t(i);
        }
    }
    const char* rest = text + prefix;
    const size_t restLength = std::strlen(rest);
    if (restLength >= 2) {
        size_t best = 0;
        for (int i = 1; i < 60; ++i) {
            const size_t length = std::strlen(vkey_strings[i]);
            if (length > best && std::strncmp(rest, vkey_strings[i], length) == 0) {
                best = length;
                code.virt = uint8_t(i);
            }
        }
    } else if (restLength == 1) {
        code.character = uint8_t(rest[0]);
        code.typed = uint8_t(rest[0]);
    }
    return code;
}

std::string PelornKeyCode::getText(bool raw, bool noRepeat) const
{
    std::string text;
    const bool typedCharacter = typed != 0 && typed != 255 && virt == 0 && (modifier & ~1) == 0;
    if (!raw && typedCharacter) {
        text = char(typed);
    } else {
        text = modifier_strings[modifier & 15];
        if (virt != 0)
            text += virt < 60 ? vkey_strings[virt] : "";
        else
            text += char(character & 0xFF);
    }
    if (!noRepeat && repeat != 0) {
        char count[16];
        std::snprintf(count, sizeof count, " x %d", repeat + 1);
        text += count;
    }
    return text;
}

} // namespace Qx
