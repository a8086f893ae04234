// The pattern images' store as the render thread fills it: a real engine's playback contexts
// are posed at rows and ticks with channel levels and pitches, and the level and pitch
// histories are read back where the positions say they must be.
#include "base/RenderThread.h"
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/Imagery.h"
#include "engine/Pelorn.h"
#include "engine/PelornNotes.h"
#include "pattern/PelornPatternEditorUI.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using Qx::Imagery;

class ImageryTest : public ::testing::Test
{
protected:
    ImageryTest()
    {
        images->mode = 1;
        images->resolution = 8;
        pose(0, 0, 0.0);
    }

    Qx::PelornPlayback& context(int i = 0) { return *engine->playbacks.contexts[i]; }
    // The context at a row and a fraction of it, playing forwards or backwards.
    void pose(int i, int row, double within, bool forwards = true)
    {
        Qx::PelornPlayback& pb = context(i);
        pb.state = Qx::PelornPlaybackInfo::Playing;
        pb.row = row;
        pb.position = row + within;
        pb.rowsPerSample = forwards ? 0.001 : -0.001;
        pb.range.firstChannel = 0;
        pb.range.lastChannel = 3;
        pb.pattern = &engine->song.patterns[0];
    }
    // A channel's output level for the block and the pitch of its current note (-1: none).
    void sound(int c, float level, int pitch = -1, int i = 0)
    {
        Qx::PelornPlayback& pb = context(i);
        ASSERT_NE(pb.notes[c].runtime, nullptr);
        pb.notes[c].runtime->level.left = level;
        pb.notes[c].runtime->level.right = level / 2;
        ASSERT_NE(pb.notes[c].list.head, nullptr);
        pb.notes[c].list.head->notes[0]->pitch = pitch < 0 ? 65535 : uint16_t(pitch);
    }
    float level(int c, int row, int tick) const
    {
        return images->channels[c]->level[row * images->resolution + tick];
    }
    float pitch(int c, int row, int tick) const
    {
        return images->channels[c]->pitch[row * images->resolution + tick];
    }
    void record() { images->update(context()); }

    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    std::unique_ptr<Imagery> images = std::make_unique<Imagery>();
};

TEST(ImageryShape, RisesFromNothingThroughTheMiddleToFull)
{
    const auto images = std::make_unique<Imagery>();
    EXPECT_EQ(images->shape[0], 0);
    EXPECT_EQ(images->shape[128], 192);
    EXPECT_EQ(images->shape[255], 255);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(images->shape[i], images->shape[i - 1]) << i;
}

TEST_F(ImageryTest, ANextRowInterpolatesAJumpDoesNotAndBackwardsRunsDownwards)
{
    // From (row 3, tick 4) at level 0 to the next position at full level: 8 ticks per row.
    struct Case
    {
        const char* what;
        int row;
        double within;
        bool forwards;
        int between; // a position between the two, as row * 8 + tick
        bool filled;
    };
    const Case cases[] = {
        {"next row", 4, 0.5, true, 3 * 8 + 7, true},
        {"same row later", 3, 0.875, true, 3 * 8 + 5, true},
        {"two rows on", 5, 0.0, true, 4 * 8 + 4, false},
        {"loop back to the start", 0, 0.0, true, 2 * 8, false},
        {"backwards to the row before", 2, 0.25, false, 2 * 8 + 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        images->clearAll();
        pose(0, 3, 0.5, c.forwards);
        sound(0, 0.0f);
        record();
        pose(0, c.row, c.within, c.forwards);
        sound(0, 1.0f);
        record();
        const float fade = Imagery::kFade;
        const float target = images->channels[0]->level[c.row * 8 + int(c.within * 8)];
        EXPECT_NEAR(target, 255.0f * fade, 0.01f) << "the level lands at the new position";
        const float mid = images->channels[0]->level[c.between];
        if (c.filled) {
            EXPECT_GT(mid, 0.0f);
            EXPECT_LT(mid, 255.0f * fade);
        } else {
            EXPECT_EQ(mid, 0.0f);
        }
    }
}

TEST_F(ImageryTest, APitchOutsideTheNotesKeepsThePreviousOne)
{
    // In order: a note, pitch 0, a pitch above 120, another note, no note at all.
    for (auto [given, shown] : {std::pair{60, 60}, {0, 60}, {121, 60}, {72, 72}, {-1, 72}}) {
        SCOPED_TRACE(given);
        sound(1, 0.5f, given);
        record();
        EXPECT_EQ(pitch(1, 0, 0), float(shown));
    }
    // Without any earlier note the missing pitch is written as it is.
    sound(2, 0.5f, -1);
    record();
    EXPECT_EQ(pitch(2, 0, 0), -1.0f);
}

TEST_F(ImageryTest, EveryPlayingContextFadesTheHistoriesOnce)
{
    sound(0, 1.0f);
    record();
    EXPECT_NEAR(level(0, 0, 0), 255.0f * 0.99f, 0.01f);
    // A second context plays nothing of channel 0 but fades it all the same.
    pose(1, 0, 0.0);
    context(1).range.firstChannel = 10;
    context(1).range.lastChannel = 9;
    sound(0, 1.0f);
    images->update(engine->playbacks);
    EXPECT_NEAR(level(0, 0, 0), 255.0f * 0.99f * 0.99f, 0.01f);
    // Past the pattern's rows nothing fades.
    images->channels[5]->level[64 * 8] = 100.0f;
    record();
    EXPECT_EQ(images->channels[5]->level[64 * 8], 100.0f);
}

TEST_F(ImageryTest, NothingIsRecordedForAStandingMutedOrImagelessContext)
{
    sound(2, 1.0f);
    context().rowsPerSample = 0.0;
    record();
    EXPECT_EQ(images->channels[2]->cleared, 1) << "a row of no length";
    pose(0, 0, 0.0);
    images->mode = 0;
    record();
    EXPECT_EQ(images->channels[2]->cleared, 1) << "mode 0";
    EXPECT_EQ(images->position.row, 0) << "the position is kept in every mode";

    images->mode = 1;
    record();
    ASSERT_EQ(images->channels[2]->cleared, 0);
    context().notes[2].runtime->record->state &= ~1;
    record();
    EXPECT_EQ(images->channels[2]->cleared, 1) << "muted: cleared once";
    EXPECT_EQ(images->channels[2]->lastRow, -1);

    // A not-a-number or negative level records silence.
    context().notes[2].runtime->record->state |= 1;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), -2.0f}) {
        sound(2, bad);
        context().notes[2].runtime->level.right = bad;
        record();
        EXPECT_EQ(level(2, 0, 0), 0.0f) << bad;
    }
}

TEST_F(ImageryTest, AContextPastTheLastImageWritesOnlyTheSixtyFourImages)
{
    // The context's channel range goes past the 64 images (its 65th channel is the audition one).
    context().range.firstChannel = 60;
    context().range.lastChannel = 200;
    for (int c = 60; c < 65; ++c)
        sound(c, 0.5f);
    record();
    EXPECT_EQ(images->channels[63]->cleared, 0);
    EXPECT_GT(level(63, 0, 0), 0.0f);
}

TEST_F(ImageryTest, AResolutionChangeResamplesTheFirstSixtyFourRowsOnly)
{
    Imagery::ChannelImage& image = *images->channels[4];
    image.cleared = 0;
    image.lastRow = 0;
    for (int t = 0; t < 8; ++t)
        image.level[8 + t] = float(t * 10); // row 1: a ramp
    image.level[100 * 8] = 33.0f;           // row 100
    images->setResolution(4);
    EXPECT_EQ(images->resolution, 4);
    for (int t = 0; t < 4; ++t)
        EXPECT_FLOAT_EQ(image.level[4 + t], float(t * 20)) << t;
    EXPECT_EQ(image.level[64 * 4], 0.0f) << "the old values past row 63 at the new resolution";
    EXPECT_EQ(image.level[100 * 8], 33.0f) << "past 64 × 8 nothing moves";

    images->setResolution(16);
    EXPECT_FLOAT_EQ(image.level[16 + 2], 10.0f) << "half-way between 0 and 20";
    // A cleared image is left alone.
    images->channels[5]->level[3] = 7.0f;
    images->setResolution(8);
    EXPECT_EQ(images->channels[5]->level[3], 7.0f);
}

TEST_F(ImageryTest, RecordingMakesNoHeapAllocationOverAThousandBlocks)
{
    for (int c = 0; c < 4; ++c)
        sound(c, 0.25f * c, 48 + c);
    images->resolution = 256;
    Qx::RenderThread::Scope renderThread;
    QxTest::NoAllocScope noAlloc("recording the pattern images");
    for (int i = 0; i < 1000; ++i) {
        pose(0, (i / 16) % 64, (i % 16) / 16.0);
        images->update(engine->playbacks);
    }
}

TEST_F(ImageryTest, RecordingWhileTheEditorDrawsAndClearsIsFreeOfRaces)
{
    // Run under ThreadSanitizer (QX_TSAN) this shows every shared value is an atomic access.
    for (int c = 0; c < 4; ++c)
        sound(c, 0.5f, 60);
    std::atomic<bool> done{false};
    std::thread render([&] {
        Qx::RenderThread::Scope renderThread;
        for (int i = 0; i < 300; ++i) {
            pose(0, i % 64, 0.5);
            images->update(context());
        }
        done = true;
    });
    float seen = 0.0f;
    while (!done) {
        for (int i = 0; i < 64; ++i)
            seen += Imagery::load(images->channels[0]->level[i]);
        (void)images->getPosition();
        images->clearAll();
    }
    render.join();
    EXPECT_GE(seen, 0.0f);
}

} // namespace
