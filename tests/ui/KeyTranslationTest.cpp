// Key codes from the view: characters beyond a byte are looked up whole.
#include "platform/vstgui/VstKeyCode.h"
#include "ui/KeyTranslation.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyTranslation, ACodePointBeyondAByteGivesNoKey)
{
    // U+263A would read as ':' (0x3A) if it were cut to its low byte; U+013A as ':' too.
    for (int32_t character : {0x263A, 0x013A, 0x1F600}) {
        VstKeyCode code{character, 0, 0};
        const Qx::PelornKeyCode key = Qx::keyDownCode(code);
        EXPECT_EQ(key.typed, 0) << std::hex << character;
        EXPECT_EQ(key.character, 0u) << std::hex << character;
    }
}

} // namespace
