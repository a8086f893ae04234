#include "dsp/Reverb.h"
#include "dsp/Sends.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ReverbPresets, RowsHoldTheirKindsAndNames)
{
    EXPECT_EQ(Reverb::Presets[0].type, 0);
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(Reverb::Presets[row].type, 2) << row;
    EXPECT_EQ(Reverb::Presets[6].type, 1);
    for (int row = 7; row < Reverb::kPresets; ++row) {
        EXPECT_EQ(Reverb::Presets[row].type, 0) << row;
        EXPECT_EQ(Reverb::Names[row], nullptr) << row;
    }
    EXPECT_STREQ(Reverb::Names[1], "Cathedral");
    EXPECT_STREQ(Reverb::Names[6], "FDN Default");
}

TEST(ReverbMS, StartsFromTheDefaultParameters)
{
    ReverbMS ms;
    EXPECT_FLOAT_EQ(ms.gain, 0.015f);
    EXPECT_FLOAT_EQ(ms.damping.target, 0.2f);
    EXPECT_FLOAT_EQ(ms.feedback.target, 0.84f);
    EXPECT_FLOAT_EQ(ms.dry.target, 0.8f);
    EXPECT_FLOAT_EQ(ms.wet1.target, 0.99f);
    EXPECT_FLOAT_EQ(ms.wet2.target, 0.0f);
    EXPECT_EQ(ms.dry.current, 0.0f);
    EXPECT_EQ(ms.rate, 44100.0f);
}

// A row of kind 1 goes to the network; every other row sets the comb and all-pass reverb.
TEST(ReverbUnit, LoadingARowFollowsItsKind)
{
    Qx::ReverbUnit unit;
    unit.load(Reverb::Presets[1]); // Cathedral: 0.9, 0.25, 0.5, 1.0, width 0, freeze 0
    EXPECT_EQ(unit.parameters.type, 2);
    EXPECT_FLOAT_EQ(unit.ms.feedback.target, 0.9f * 0.28f + 0.7f);
    EXPECT_FLOAT_EQ(unit.ms.damping.target, 0.25f * 0.4f);
    EXPECT_FLOAT_EQ(unit.ms.wet1.target, 0.75f);
    EXPECT_FLOAT_EQ(unit.ms.wet2.target, 0.75f);
    EXPECT_FLOAT_EQ(unit.ms.dry.target, 2.0f);
    EXPECT_FLOAT_EQ(unit.ms.gain, 0.015f);

    Reverb::Preset frozen = Reverb::Presets[1];
    frozen.parameters[5] = 0.5f;
    unit.load(frozen);
    EXPECT_EQ(unit.ms.gain, 0.0f);
    EXPECT_EQ(unit.ms.feedback.target, 1.0f);
    EXPECT_EQ(unit.ms.damping.target, 0.0f);

    Reverb::Preset fdn = Reverb::Presets[6];
    fdn.parameters[7] = 4.5f;
    const ReverbMS before = unit.ms;
    unit.load(fdn);
    EXPECT_EQ(unit.fdn.midDecay, 4.5f);
    EXPECT_EQ(unit.fdn.eq2Frequency, 1500.0f);
    EXPECT_EQ(unit.fdn.delay, 60.0f);
    EXPECT_EQ(std::memcmp(unit.ms.parameters, before.parameters, sizeof(before.parameters)), 0);
}

TEST(Sends, StartIdleWithTheirRates)
{
    Qx::DistortionS distortion;
    Qx::DelayS delay;
    Qx::ReverbS reverb;
    EXPECT_FALSE(distortion.on);
    EXPECT_EQ(distortion.rate, 0.001f);
    EXPECT_EQ(delay.rate, 0.01f);
    EXPECT_EQ(reverb.rate, 0.01f);
    EXPECT_EQ(reverb.bus, &Qx::ReverbS::_bus);
    reverb.on = true;
    reverb.level = 0.5f;
    reverb.calls = 3;
    reverb.reset();
    EXPECT_FALSE(reverb.on);
    EXPECT_EQ(reverb.level, 0.0f);
    EXPECT_EQ(reverb.calls, 0);
}

} // namespace
