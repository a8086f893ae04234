// Musical keys: display text and reading it back.
#include <gtest/gtest.h>

#include "model/MusicKey.h"

using Music::Key;

TEST(MusicKey, TextAndBack)
{
    EXPECT_STREQ(Key::None.text(), "(not set)");
    EXPECT_STREQ((Key{11, 2}).text(), "A#/Bb Minor");
    EXPECT_STREQ((Key{1, 1}).text(), "C Major");
    EXPECT_STREQ((Key{5, 0}).text(), "E (not set)");

    // All 13 * 3 = 39 combinations must survive the round trip, including half-set keys such as "E
    // (not set)".
    for (int tonic = 0; tonic <= 12; ++tonic)
        for (int mode = 0; mode <= 2; ++mode) {
            const Key key{tonic, mode};
            EXPECT_EQ(Key::fromText(key.text()), key) << key.text();
        }
    EXPECT_EQ(Key::fromText("A#/Bb Minor"), (Key{11, 2}));
    EXPECT_EQ(Key::fromText("(not set)"), Key::None);
    // A tonic without a mode is refused as a whole; it does not become a half-set key.
    for (const char* bad : {"", "H Major", "C", "C Dorian", "C#/Db"})
        EXPECT_EQ(Key::fromText(bad), Key::None) << bad;
    // An out-of-range tonic makes the whole text "(not set)", even with a valid mode.
    EXPECT_STREQ((Key{40, 1}).text(), "(not set)");
}

TEST(MusicKey, NameTables)
{
    // The tables use the same numbering as Key, so tonic 11 is Bb here too.
    EXPECT_STREQ(Key::tonics[11].shortName, "Bb");
    EXPECT_EQ(Key::tonics[2].key, '2');
    EXPECT_STREQ(Key::modes[2].shortName, "m");
    EXPECT_EQ(Key::modes[1].key, 'i');
}
