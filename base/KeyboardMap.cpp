/*
 * Builds the UK layout's pairs of plain and shifted characters at compile time and searches them
 * in order for the shifted form of a character.
 */
#include "base/KeyboardMap.h"

namespace Qx {

namespace {
constexpr PelornKeyboardMap makeUK()
{
    // The 26 letters and 22 other keys leave two of the 50 pairs at zero, which getShifted skips.
    PelornKeyboardMap map{};
    int n = 0;
    for (char c = 'a'; c <= 'z'; ++c)
        map.pairs[n++] = {uint32_t(c), uint8_t(c - 'a' + 'A')};
    // The "gb" layout's digit and punctuation keys; £ and ¬ as their Latin-1 bytes.
    constexpr struct
    {
        char plain;
        uint8_t shifted;
    } others[] = {
        {'1', '!'}, {'2', '"'}, {'3', 0xA3}, {'4', '$'}, {'5', '%'},  {'6', '^'},  {'7', '&'}, {'8', '*'},
        {'9', '('}, {'0', ')'}, {'-', '_'},  {'=', '+'}, {'[', '{'},  {']', '}'},  {';', ':'}, {'\'', '@'},
        {'#', '~'}, {',', '<'}, {'.', '>'},  {'/', '?'}, {'`', 0xAC}, {'\\', '|'},
    };
    for (const auto& o : others)
        map.pairs[n++] = {uint32_t(uint8_t(o.plain)), o.shifted};
    return map;
}
} // namespace

const PelornKeyboardMap UK_KEYBOARD_MAP = makeUK();

char PelornKeyboardMap::getShifted(char c) const
{
    // Upper-case letters are not listed as plain characters, so 'A' gives 0.
    for (const Pair& p : pairs)
        if (p.character != 0 && p.character == uint32_t(uint8_t(c))) return char(p.shifted);
    return 0;
}

} // namespace Qx
