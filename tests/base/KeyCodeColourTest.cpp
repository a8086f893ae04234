// Key texts parsed into key codes, and colours turned into the pad codes of MIDI controllers.
#include <gtest/gtest.h>

#include "base/Palette.h"
#include "base/PelornKeyCode.h"
#include "base/Theme.h"
#include "base/Types.h"

namespace {

TEST(PelornKeyCode, FromStringTakesTheLongestPrefixAndName)
{
    struct Case
    {
        const char* text;
        int modifier, virt;
        uint32_t character;
    };
    // The modifier is a sum of bits: Shift 1, Alt 2, Cmd 4, Ctrl 8, so "ctrl-alt-shift-F5" gives 8
    // + 2 + 1 = 11. Modifier prefixes are accepted in lower case, but key names are not: "f10"
    // yields nothing. "F10" must not stop at "F1", and in "Ctrl--" the second dash is the key
    // itself.
    const Case cases[] = {
        {"Cmd-Alt-v", 6, 0, 'v'},
        {"F10", 0, 49, 0},
        {"F1", 0, 40, 0},
        {"ctrl-alt-shift-F5", 11, 44, 0},
        {"Alt-Space", 2, 7, 0},
        {"Ctrl--", 8, 0, '-'},
        {"Shift-", 1, 0, 0},
        {"f10", 0, 0, 0},
        {"Numpad 5", 0, 29, 0},
        {"NumPad 5", 0, 0, 0},
        {"Cmd-Ctrl-Alt-Shift-x", 15, 0, 'x'},
        {"", 0, 0, 0},
        {"Page Down", 0, 16, 0},
    };
    for (const Case& c : cases) {
        const Qx::PelornKeyCode code = Qx::PelornKeyCode::fromString(c.text, 1);
        EXPECT_EQ(code.modifier, c.modifier) << c.text;
        EXPECT_EQ(code.virt, c.virt) << c.text;
        EXPECT_EQ(code.character, c.character) << c.text;
        EXPECT_EQ(code.typed, uint8_t(c.character)) << c.text;
        EXPECT_EQ(code.release, 0) << c.text;
        EXPECT_EQ(code.repeat, 1) << c.text;
    }
}

TEST(ColourRGB, ToMIDIMatchesThePaletteElseTwoBitsAComponent)
{
    struct Case
    {
        uint32_t colour;
        int code;
    };
    // Palette matches give codes from 64 up; other colours pack red, green and blue into two bits
    // each, at most 63. 0x7F0000FF is in the palette (68), while its neighbour 0x7E0000FF gives 1,
    // 0, 0, hence 16. 0x00D4A9FF gives 0, 3, 2, hence 3 * 4 + 2 = 14.
    const Case cases[] = {
        {0xFF0000FF, 48}, {0x7F0000FF, 68}, {0x7E0000FF, 16}, {0x404040FF, 64}, {0xBFCFDF00, 121},
        {0xFFFFFFFF, 63}, {0x000000FF, 0},  {0x2A2A2AFF, 0},  {0x2B2B2BFF, 21}, {0x00D4A9FF, 14},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qx::ColourRGB{c.colour}.toMIDI(), c.code) << std::hex << c.colour;
    EXPECT_EQ(Qx::Theme::palette[7], Qx::ColourRGB{0x606168FF});
    EXPECT_EQ(Qx::COLOUR_BLACK.toMIDI(), 0);
}

} // namespace
