/*
 * Turns key texts into codes and back, decides whether a pressed key fits a binding, and writes
 * bindings as XML. Parsing and formatting share two name tables, so a changed name affects both
 * directions. Matching goes by the character the layout produced when one side has a distinct one,
 * otherwise by modifiers and key. The pitch lookup reduces a key to what note bindings compare and
 * searches the live command tree, so its answer follows the bindings held there at the time.
 */
#include "base/PelornKeyCode.h"

#include "base/PelornCommandScheme.h"

#include <cstring>
#include <strings.h>

namespace Qx {

// Each index is a sum of modifier bits: "Cmd-Alt-" stands at 6, Cmd 4 plus Alt 2. Parsing accepts
// combined modifiers only in the order spelled here.
const char* const modifier_strings[16] = {
    "",          "Shift-",          "Alt-",          "Alt-Shift-",          "Cmd-",      "Cmd-Shift-",
    "Cmd-Alt-",  "Cmd-Alt-Shift-",  "Ctrl-",         "Ctrl-Shift-",         "Ctrl-Alt-", "Ctrl-Alt-Shift-",
    "Cmd-Ctrl-", "Cmd-Ctrl-Shift-", "Cmd-Ctrl-Alt-", "Cmd-Ctrl-Alt-Shift-",
};

// getPitch relies on entries 24 to 33 being the keypad digits.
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

namespace {
bool printable(uint8_t t)
{
    // The upper bound keeps out 255, which stands for no typed character.
    return t >= 33 && t <= 254;
}

constexpr size_t kMaxText = 31;
constexpr size_t kMaxValue = 255;
} // namespace

PelornKeyCode::PelornKeyCode(const char* text, short repeatCount)
{
    *this = fromString(text, repeatCount);
}

PelornKeyCode PelornKeyCode::fromString(const char* text, int repeatCount)
{
    PelornKeyCode code;
    code.repeat = int16_t(repeatCount);
    // Being 0 and not kNoTyped, this makes a binding such as "F1" reject a pressed typed character
    // at once in matches, before modifiers are compared.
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
    // A lone "F" is the letter, while "F10" is looked up as a name: F1 at 40 matches first, then
    // the longer F10 at 49 replaces it. An unknown name leaves virt 0 but keeps the modifiers.
    if (rest[0] != 0 && rest[1] != 0) {
        size_t best = 0;
        for (int i = 1; i < 60; ++i) {
            const size_t length = std::strlen(vkey_strings[i]);
            if (length > best && std::strncmp(rest, vkey_strings[i], length) == 0) {
                best = length;
                code.virt = uint8_t(i);
            }
        }
    } else if (rest[0] != 0) {
        code.character = uint8_t(rest[0]);
        // With both fields equal, isTypedCharacter is false, so getText still shows the modifiers.
        code.typed = uint8_t(rest[0]);
    }
    return code;
}

bool PelornKeyCode::isTypedCharacter() const
{
    return (modifier & (Alt | Ctrl)) == 0 && printable(typed) && typed != character;
}

bool PelornKeyCode::matches(const PelornKeyCode& b) const
{
    if (isTypedCharacter()) {
        // Shift-1 typing '!' fits a binding parsed from "!", although the modifiers differ.
        if (b.typed != kNoTyped) return typed == b.typed;
    } else if (b.isTypedCharacter() && typed != kNoTyped) {
        return typed == b.typed;
    }
    if (modifier != b.modifier) return false;
    // Once either side has a virtual key, the characters no longer count.
    if (virt != 0 || b.virt != 0) return virt == b.virt;
    return character == b.character;
}

std::string PelornKeyCode::getText(bool raw, bool noRepeat) const
{
    std::string text;
    if (!raw && isTypedCharacter()) {
        text = char(typed);
    } else {
        text = modifier_strings[modifier & 15];
        if (virt != 0)
            text += virt < 60 ? vkey_strings[virt] : "";
        else if ((character & 0xFF) != 0)
            text += char(character & 0xFF);
    }
    if (!noRepeat && repeat != 0) {
        char count[16];
        std::snprintf(count, sizeof count, " x %d", repeat + 1);
        text += count;
    }
    // The longest prefix (19) plus the longest name (11) makes 30, so only a repeat count can be
    // cut.
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

int PelornKeyCode::getPitch() const
{
    if (virt >= 24 && virt <= 33) return 0;
    PelornKeyCode plain = *this;
    plain.typed = 0;
    plain.modifier &= uint8_t(~Shift);
    auto note = [](const PelornCommand* c) {
        const int id = c ? c->info.id : 0;
        return id >= C_0 && id <= E_2 ? id : 0;
    };
    if (PelornCommand* entry = _commands.getChild("PatternEditor.Pattern.NoteEntry")) {
        // Key-ups are allowed, so releasing a key finds the same note as pressing it.
        PelornCommand* found = entry->match_cmd(plain, true);
        // A command found here that is not a note ends the search with 0.
        if (found != &command_None) return note(found);
    }
    return note(_commands.match_cmd(plain, true));
}

void putXMLAttributeValue(FILE* file, const char* value)
{
    if (!file || !value) return;
    const size_t length = strnlen(value, kMaxValue);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = uint8_t(value[i]);
        switch (c) {
        case '&':
            std::fputs("&amp;", file);
            break;
        case '<':
            std::fputs("&lt;", file);
            break;
        case '>':
            std::fputs("&gt;", file);
            break;
        case '"':
            std::fputs("&quot;", file);
            break;
        case '\'':
            std::fputs("&apos;", file);
            break;
        default:
            // XML readers turn raw tabs and line breaks in attributes into spaces; references
            // preserve them.
            if (c >= 128 || c == '\t' || c == '\n' || c == '\r')
                std::fprintf(file, "&#%u;", unsigned(c));
            else if (c >= 32)
                std::fputc(c, file);
        }
    }
}

bool PelornCommandKey::isDefault() const
{
    // Key equality includes repeat, typed and release, so bindings with the same text can still
    // differ; flag is not compared.
    for (const PelornCommandKey& d : defaultKeys)
        if (d.key == key && d.path == path) return true;
    return false;
}

void PelornCommandKey::save(FILE* file) const
{
    if (!file) return;
    std::fputs(" <key command=\"", file);
    putXMLAttributeValue(file, path.c_str());
    std::fputs("\" shortcut=\"", file);
    // The count is left out because fromString would not read it back.
    putXMLAttributeValue(file, key.getText(false, true).c_str());
    std::fputc('"', file);
    if (key.repeat != 0) std::fprintf(file, " repeat=\"%d\"", int(key.repeat));
    std::fputs("/>\n", file);
}

} // namespace Qx
