// The keyboard input source over the system's "gb" layout, and the kit's character-to-key table.
#include "base/KeyboardMap.h"
#include "platform/keyboard/Keyboard.h"

#include <gtest/gtest.h>

using Platform::Keyboard::currentInputSource;
using Platform::Keyboard::InputSource;

namespace {

std::shared_ptr<InputSource> gb()
{
    auto source = currentInputSource();
    EXPECT_TRUE(source) << "the gb layout must compile";
    return source;
}

TEST(KeyboardTest, TheUkMapsShiftPairsAreTheSecondLevelOfEveryGbKey)
{
    auto source = gb();
    ASSERT_TRUE(source);
    for (const auto& pair : Qx::UK_KEYBOARD_MAP.pairs) {
        if (pair.character == 0) continue; // an unused entry
        const uint16_t key = source->keyCodeForCharacter(pair.character);
        ASSERT_NE(key, 0) << "no key types " << pair.character;
        EXPECT_EQ(source->translate(key, 0), pair.character);
        EXPECT_EQ(source->translate(key, Platform::Keyboard::kShiftKey), pair.shifted)
            << "shifted " << char(pair.character);
    }
    // And the map knows every key of the layout whose Shift turns a visible ASCII character into
    // another one.
    for (uint16_t key = 8; key < 256; ++key) {
        const uint32_t c = source->translate(key, 0);
        const uint32_t shifted = source->translate(key, Platform::Keyboard::kShiftKey);
        if (c > ' ' && c < 0x7F && shifted && shifted != c) {
            EXPECT_EQ(uint8_t(Qx::UK_KEYBOARD_MAP.getShifted(char(c))), shifted) << char(c);
        }
    }
}

TEST(KeyboardTest, ModifierStatesSelectLevelsAndControlCharacters)
{
    auto source = gb();
    ASSERT_TRUE(source);
    const uint16_t four = source->keyCodeForCharacter('4');
    const uint16_t a = source->keyCodeForCharacter('a');
    struct Case
    {
        uint16_t key;
        uint32_t state;
        uint32_t expected;
    } cases[] = {
        {four, 0, '4'},
        {four, Platform::Keyboard::kShiftKey, '$'},
        {four, Platform::Keyboard::kOptionKey, 0x20AC}, // the euro sign on the third level
        {a, Platform::Keyboard::kControlKey, 0x01},
        {a, Platform::Keyboard::kCommandKey, 'a'},
        {0, 0, 0},
        {0xFFFF, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(source->translate(c.key, c.state), c.expected) << c.key << " state " << c.state;
}

TEST(KeyboardTest, CharactersWithoutAKeyAndUnknownLayoutsGiveNothing)
{
    auto source = gb();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->keyCodeForCharacter(0xE9), 0); // é needs AltGr on gb
    EXPECT_EQ(source->keyCodeForCharacter(0), 0);
    EXPECT_FALSE(InputSource::create("no-such-layout"));
}

} // namespace
