/*
 * Pins the engine's numeric tables to closed forms and hand-picked values. The tuning tests each
 * fill a private object with junk and call reset before reading it. The fixture tests only read
 * one set of constants through a const reference, and the wavetable test checks static data
 * directly. Exact comparisons are used where the result must match to the bit, and tolerant ones
 * where separate roundings may differ.
 */
#include "engine/Tables.h"
#include "engine/Tuning.h"
#include "tests/engine/SharedGlobal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

TEST(Tuning, ResetScalesTheIncrementsToTheRate)
{
    auto t = std::make_unique<Qx::Pitch::Tuning>();
    // The junk bytes make an entry that reset skips show up; zeroed memory from make_unique could
    // hide it.
    std::memset(t.get(), 0xAB, sizeof(*t));
    t->reset(48000.0);
    EXPECT_EQ(t->rate, 48000.0);
    EXPECT_EQ(t->increment[0], static_cast<float>(44100.0 / (1024.0 * 48000.0)));
    // Doubling a float changes only its exponent, so an octave can be compared exactly. Entry 255
    // is 21 * 12 + 3, hence entry 3 raised 21 octaves below.
    EXPECT_EQ(t->increment[12], 2.0f * t->increment[0]);
    EXPECT_FLOAT_EQ(t->increment[7] / t->increment[0], static_cast<float>(std::pow(2.0, 7.0 / 12.0)));
    // Octave 21 fills entries 252 to 255 only.
    EXPECT_FLOAT_EQ(t->increment[255], t->increment[3] * static_cast<float>(1 << 21));
    for (int k = 0; k < 12; ++k)
        EXPECT_DOUBLE_EQ(t->ratio[k], std::pow(2.0, k / 12.0)) << k;
}

TEST(Tuning, EveryNameRowHoldsTheThirteenDefaultPairs)
{
    static const char* const kSharp[13] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#",
                                           "G-", "G#", "A-", "A#", "B-", "C-"};
    static const char* const kFlat[13] = {"C-", "Db", "D-", "Eb", "E-", "F-", "Gb",
                                          "G-", "Ab", "A-", "Bb", "B-", "C-"};
    auto t = std::make_unique<Qx::PitchTuning>();
    std::memset(t.get(), 0xAB, sizeof(*t));
    t->reset(44100.0);
    for (int row : {0, 1, 131, 262}) {
        for (int k = 0; k < 13; ++k) {
            // Three bytes cover both characters and the terminating zero.
            EXPECT_EQ(std::memcmp(t->names[row][k][0], kSharp[k], 3), 0) << row << ":" << k;
            EXPECT_EQ(std::memcmp(t->names[row][k][1], kFlat[k], 3), 0) << row << ":" << k;
        }
    }
    // Writing the increments never reaches the names: every row is complete and identical.
    for (int row = 1; row < Qx::PitchTuning::kNameRows; ++row)
        ASSERT_EQ(std::memcmp(t->names[row], t->names[0], sizeof(t->names[0])), 0) << row;
}

class ConstantTables : public ::testing::Test
{
protected:
    const Qx::Constants& c = QxTest::sharedGlobal();
};

TEST_F(ConstantTables, QuarterWavesEndOnTheirScale)
{
    EXPECT_EQ(c.sine[0], 0);
    EXPECT_EQ(c.sine[64], 64);
    EXPECT_EQ(c.sineWide[64], 90);
    EXPECT_EQ(c.cosine[0], 64);
    EXPECT_EQ(c.cosineWide[0], 90);
    EXPECT_EQ(c.cosine[64], 0);
    EXPECT_EQ(c.cosineWide[64], 0);
    EXPECT_EQ(c.sine[32], 45); // sin(pi/4) * 64, truncated
    // Neighbours may be equal: truncation gives 63 at both 62 and 63.
    for (int i = 1; i < 65; ++i) {
        EXPECT_GE(c.sine[i], c.sine[i - 1]) << i;
        EXPECT_LE(c.cosine[i], c.cosine[i - 1]) << i;
    }
}

TEST_F(ConstantTables, PowersAndPitchSteps)
{
    EXPECT_EQ(c.power[0], 1.0);
    EXPECT_EQ(c.power[30], 1073741824.0);
    // 2^31 does not fit a signed 32-bit integer; bit 31 alone reads as -2^31, and the inverse
    // keeps that sign.
    EXPECT_EQ(c.power[31], -2147483648.0);
    EXPECT_EQ(c.inverse[31], -std::ldexp(1.0f, -31));
    EXPECT_EQ(c.inverse[4], 0.0625f);
    EXPECT_EQ(c.up[0], 1.0f);
    // An octave spans 192 steps, so step 96 is half an octave, a factor of sqrt(2).
    EXPECT_FLOAT_EQ(c.up[192 / 2], std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(c.up[100] * c.down[100], 1.0f);
    EXPECT_FLOAT_EQ(c.fineUp[15] * c.fineDown[15], 1.0f);
    EXPECT_EQ(c.tuning[0].rate, 44100.0);
    EXPECT_EQ(c.tuning[1].rate, 44100.0);
}

TEST_F(ConstantTables, RotationKeepsTheGridAtAngleZeroAndTheCentreAlways)
{
    for (int i = 0; i < 65; ++i) {
        for (int j = 0; j < 65; ++j) {
            EXPECT_EQ(c.rotation[0][i][j][0], i) << i << "," << j;
            EXPECT_EQ(c.rotation[0][i][j][1], j) << i << "," << j;
        }
    }
    for (int a = 0; a < 256; ++a) {
        EXPECT_EQ(c.rotation[a][32][32][0], 32) << a;
        EXPECT_EQ(c.rotation[a][32][32][1], 32) << a;
    }
}

TEST_F(ConstantTables, RotationOfHalfATurnReachesTheOppositeSide)
{
    // Angles run 256 to the turn. Point (32, 0) lies 32 below the centre (32, 32) in the second
    // coordinate, so half a turn puts it at 64.
    EXPECT_EQ(c.rotation[128][32][0][0], 32);
    EXPECT_EQ(c.rotation[128][32][0][1], 64);
    // A quarter turn of a corner leaves the square and is pulled back onto its edge.
    for (int a = 0; a < 256; a += 7)
        for (int i = 0; i < 65; i += 8)
            for (int j = 0; j < 65; j += 8) {
                // Corners lie about 45 from the centre but edges only 32, so some angles need the
                // clamp.
                ASSERT_LE(c.rotation[a][i][j][0], 64);
                ASSERT_LE(c.rotation[a][i][j][1], 64);
            }
}

} // namespace

namespace {

TEST(Wavetables, EveryIndexFollowsItsWaveform)
{
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        // Rounds to nearest, unlike the truncated quarter wave: entry 1 is 1.57, stored as 2.
        EXPECT_EQ(Qx::Wavetables[0][i], std::lround(64.0 * std::sin(2.0 * M_PI * i / 256.0)));
        EXPECT_EQ(Qx::Wavetables[1][i], i < 128 ? 64 : -64);
        // The ramp drops one every two entries, except that 191 holds a lone -64 between -31 and
        // -33, and 255 returns to 0.
        const int ramp = i <= 190 ? 64 - (i + 1) / 2 : i == 191 ? -64 : i <= 254 ? 64 - (i + 2) / 2 : 0;
        EXPECT_EQ(Qx::Wavetables[2][i], ramp);
        EXPECT_EQ(Qx::Wavetables[3][i], i <= 64 ? i : i <= 192 ? 128 - i : i - 256);
    }
    EXPECT_EQ(Qx::Wavetables[2][191], -64);
    EXPECT_EQ(Qx::Wavetables[2][255], 0);
    EXPECT_EQ(Qx::Wavetables[0][64], 64);
}

TEST_F(ConstantTables, TheCarriedRotationTableIsTheOneThisBuildWorksOut)
{
    // The build works the table out once; a stale or shifted copy would turn every panned voice.
    static Qx::Rotation::Table worked;
    // Static storage keeps this table of over two million entries off the stack.
    Qx::Rotation::fill(worked);
    EXPECT_EQ(std::memcmp(worked, c.rotation, sizeof worked), 0);
}

} // namespace
