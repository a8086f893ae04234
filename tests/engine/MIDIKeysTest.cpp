/*
 * Checks the key signature lookup: -7 to 7 with 0 for major or 1 for minor gives a name, and 8 or
 * -8 gives null.
 */
#include "engine/MIDIKeys.h"

#include <gtest/gtest.h>

TEST(TextRoutines, KeySignatures)
{
    EXPECT_STREQ(Qx::MIDI_KEY_TO_STRING(-7, 0), "Cb Major");
    EXPECT_STREQ(Qx::MIDI_KEY_TO_STRING(0, 1), "A Minor");
    EXPECT_STREQ(Qx::MIDI_KEY_TO_STRING(0, 0), "C Major");
    EXPECT_STREQ(Qx::MIDI_KEY_TO_STRING(7, 1), "A# Minor");
    EXPECT_EQ(Qx::MIDI_KEY_TO_STRING(8, 0), nullptr);
    EXPECT_EQ(Qx::MIDI_KEY_TO_STRING(-8, 1), nullptr);
}
