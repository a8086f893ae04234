// Feature sinks and the pitch reduction: how a process result lands in the grid, what the sinks
// ignore, frequencies to pitches, the majority votes and the pitch texts.
#include "score/Feature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using Analysis::Pitch;
using Feature = Vamp::Plugin::Feature;

Feature feature(std::vector<float> values, int stampFrame = -1, int durationFrames = -1,
                const char* label = "")
{
    Feature f;
    f.values = std::move(values);
    f.hasTimestamp = stampFrame >= 0;
    if (f.hasTimestamp) f.timestamp = Vamp::RealTime::frame2RealTime(stampFrame, 44100);
    f.hasDuration = durationFrames >= 0;
    if (f.hasDuration) f.duration = Vamp::RealTime::frame2RealTime(durationFrames, 44100);
    f.label = label;
    return f;
}

TEST(FeatureSinks, AProcessResultLandsByTheFeaturesTimesAndPositions)
{
    auto notes = std::make_unique<Feature_Notes>();
    auto plot = std::make_unique<Feature_Plot>();
    std::vector<float> spectrum(1024);
    for (int i = 0; i < 1024; ++i)
        spectrum[size_t(i)] = float(i);
    Vamp::Plugin::FeatureSet set;
    set[1] = {
        feature({7.0f, 8.0f}, 4410, 2205, "note"), // value, start and length in frames, second value
        feature({7.0f, 8.0f}, 4410, 2205),         // no label: no second value
        feature({3.0f, 4.0f}, 100),                // a time without a length: value and frame
        feature(spectrum, 100),                    // 1024 values with a time keep their values
        feature({5.0f, 6.0f}),                     // no time: every value
        feature({}),                               // nothing to add
    };
    for (IFeature* sink : {static_cast<IFeature*>(notes.get()), static_cast<IFeature*>(plot.get())}) {
        sink->reset();
        sink->add(1, set);
        sink->add(1, set);
        EXPECT_EQ(sink->step, 2);
        sink->add(0, set); // an output the set lacks: no step either
        EXPECT_EQ(sink->step, 2);
        set[3] = {};
        sink->add(3, set); // an output without features only steps
        EXPECT_EQ(sink->step, 3);
        set.erase(3);
    }
    // The notes sink adds both results into the rows of the features' positions.
    const float expected[5][4] = {
        {14, 8820, 4410, 16}, {14, 8820, 4410, 0}, {6, 200, 0, 0}, {0, 2, 4, 6}, {10, 12, 0, 0}};
    for (int row = 0; row < 5; ++row)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(notes->data[row][i], expected[row][i]) << row << ", " << i;
    EXPECT_EQ(notes->data[3][255], 510.0f) << "the spectrum up to the grid's width";
    // The plot sink lays each result into its step's row, all features over each other.
    EXPECT_EQ(plot->data[0][0], 7 + 7 + 3 + 0 + 5.0f);
    EXPECT_EQ(plot->data[1][0], plot->data[0][0]);
    EXPECT_EQ(plot->data[0][3], 8 + 3 + 0.0f);
    EXPECT_EQ(plot->data[2][0], 0.0f);
}

TEST(FeatureSinks, ValuesOutsideTheGridOrNotFiniteAreIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto timbres = std::make_unique<Feature_Timbres>();
    timbres->reset();
    timbres->addFeature(300, 0, 1.0f);
    timbres->addFeature(0, 256, 1.0f);
    timbres->addFeature(-1, 0, 1.0f);
    timbres->addFeature(0, -1, 1.0f);
    timbres->addFeature(0, 0, nan);
    timbres->addFeature(0, 1, inf);
    timbres->addFeature(0, 2, -inf);
    timbres->step = 256;
    timbres->addFeature(0, 1.0f);
    double sum = 0.0;
    for (const auto& row : timbres->data)
        for (float v : row)
            sum += v;
    EXPECT_EQ(sum, 0.0);

    auto plot = std::make_unique<Feature_Plot>();
    plot->reset();
    plot->step = 4;
    plot->addFeature(5, 7, 1.0f);
    plot->addFeature(5, 7, nan);
    EXPECT_EQ(plot->data[4][7], 1.0f) << "the row argument is the step's";
    EXPECT_EQ(plot->data[5][7], 0.0f);

    plot->stepSize = 512;
    plot->reset();
    EXPECT_EQ(plot->step, 0);
    EXPECT_EQ(plot->data[4][7], 0.0f);
    EXPECT_EQ(plot->stepSize, 512) << "kept";
}

TEST(FeatureNotes, FrequenciesBecomePitchesWithTheirDetune)
{
    struct Case
    {
        float hz;
        Pitch pitch;
    } cases[] = {
        {440.0f, {9, 5, 0}},
        {880.0f, {9, 6, 0}},
        {float(440.0 * std::exp2(12 / 1200.0)), {9, 5, 12}},
        {float(440.0 * std::exp2(-49 / 1200.0)), {9, 5, -49}},
        {261.6256f, {0, 5, 0}},
        {8.1758f, {0, 0, 0}},   // the lowest C reads as no pitch
        {1.0f, {0, 0xFD, -38}}, // pitch -36.38: a wrapped octave, invalid
        {7.71f, {11, 0xFF, -2}}, // pitch -1 too, not octave 0
        {-440.0f, {8, 10, 0}},  // no frequency
    };
    auto sink = std::make_unique<Feature_Notes>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        sink->reset();
        sink->data[0][0] = c.hz;
        Analysis::Pitches v;
        sink->getPitches(v, 1);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(int(v[0].pitchclass), int(c.pitch.pitchclass));
        EXPECT_EQ(int(v[0].octave), int(c.pitch.octave));
        EXPECT_EQ(int(v[0].detune), int(c.pitch.detune));
    }

    // Without a step limit the walk ends at the first row without a frequency; with one, such
    // rows read as invalid at row 0 and as no pitch later.
    sink->reset();
    sink->data[0][0] = 440.0f;
    sink->data[1][0] = 660.0f;
    sink->data[3][0] = 880.0f;
    Analysis::Pitches all, four, empty;
    sink->getPitches(all, 0);
    EXPECT_EQ(all.size(), 2u);
    sink->getPitches(four, 4);
    EXPECT_EQ(four, (Analysis::Pitches{{{9, 5, 0}, {4, 6, 2}, Analysis::PitchNone, {9, 6, 0}}}));
    sink->reset();
    sink->data[0][0] = std::numeric_limits<float>::quiet_NaN();
    sink->getPitches(empty, 2);
    EXPECT_EQ(empty, (Analysis::Pitches{{Analysis::PitchInvalid, Analysis::PitchNone}}));
}

TEST(FeatureNotes, OneSummaryPitchByMajority)
{
    auto sink = std::make_unique<Feature_Notes>();
    sink->reset();
    EXPECT_EQ(sink->getPitch(), Analysis::PitchInvalid) << "an empty sink";
    sink->data[0][0] = float(440.0 * std::exp2(12 / 1200.0));
    EXPECT_EQ(sink->getPitch(), (Pitch{9, 5, 12})) << "the only pitch keeps its detune";
    sink->data[1][0] = 440.0f;
    sink->data[2][0] = 659.26f;
    EXPECT_EQ(sink->getPitch(), (Pitch{9, 5, 0})) << "A5 twice, E6 once";
    sink->data[3][0] = 659.26f;
    EXPECT_EQ(sink->getPitch(), Analysis::PitchInvalid) << "a tie of pitch classes";
}

TEST(AnalysisPitches, MajorityOfPitchClassAndOctave)
{
    const Pitch A5{9, 5, 0}, E5{4, 5, 0}, C4{0, 4, 0}, G3{7, 3, 0}, A4{9, 4, 0};
    struct Case
    {
        const char* what;
        Analysis::Pitches pitches;
        double share;
        int pitchclass, octave;
    } cases[] = {
        {"two of three", {{A5, A5, E5}}, 0.5, 9, 5},
        {"a tie", {{A5, E5}}, 0.5, -1, 5},
        {"no class holds half of five", {{A5, A5, E5, C4, G3}}, 0.5, -1, 5},
        {"any lead without a share", {{A5, A5, E5, C4, G3}}, 0.0, 9, 5},
        {"octaves tie", {{A5, A4}}, 0.0, 9, -1},
        {"invalid and no pitch entries count only in the total",
         {{A5, A5, Analysis::PitchInvalid, Analysis::PitchNone, Analysis::PitchNone}},
         0.5,
         -1,
         -1},
        {"C wins with a count", {{C4, Analysis::PitchNone}}, 0.5, 0, 4},
        {"nothing valid", {{Analysis::PitchNone}}, 0.0, -1, -1},
        {"empty", {}, 0.0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.pitches.pitchclass(c.share), c.pitchclass);
        EXPECT_EQ(c.pitches.octave(c.share), c.octave);
    }
}

TEST(AnalysisPitch, Text)
{
    struct Case
    {
        Pitch pitch;
        const char* text;
    } cases[] = {
        {{1, 4, -7}, "C#4-07"},
        {{9, 5, 12}, "A-5+12"},
        {{0, 10, 0}, "---   "},
        {{8, 200, 5}, "---   "},
        {{0, 0, 0}, ""},
        {{0, 5, 0}, "C-5"},
        {{11, 9, 0}, "B-9"},
        {{0, 0, 1}, "C-0+01"},
        // A detune byte stored by hand can need a third digit.
        {{4, 3, -128}, "E-3-128"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.pitch.text(), c.text);
}

} // namespace
