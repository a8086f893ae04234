// The per-block scheduler: block statuses and lengths, rows on their exact frames whatever the
// block size, the output stage's gains and meters, and the interleaving wrapper.
#include "engine/Pelorn.h"
#include "tests/engine/SongLockHolder.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using Qx::Pelorn;
using Qx::PelornPlaybackInfo;

namespace {

// Tests write notes and commands straight into pattern 0, start it with `playPattern`, then drive
// `prepare` block by block and look at the voices, the main context or the output bus. The helpers
// clear `outputBus.ready` after each block, standing in for the caller that takes the block away.
class Scheduler : public QxTest::TransportFixture
{
protected:
    void SetUp() override { TransportFixture::SetUp(); }

    // A note of instrument 1 on a row of pattern 0.
    void noteAt(int channel, int row)
    {
        Qx::PelornRow& c = song().patterns[0].tracks[channel].cells[row];
        c.pitch = 60;
        c.instrument.number = 1;
    }

    // Renders `total` frames in blocks of `block`; what the voices of a channel gave, block after
    // block (the master compressor's lookahead would hide the onset on the bus).
    std::vector<float> render(int total, int block, int channel = 0)
    {
        std::vector<float> out;
        // A total that is not a multiple of `block` rounds up to whole blocks. 20480 frames are
        // 320 blocks of 64, 40 of 512 or 5 of 4096, so these runs give outputs of equal length
        // that can be compared frame by frame.
        for (int done = 0; done < total; done += block) {
            EXPECT_EQ(engine->prepare(block), Pelorn::Rendered);
            const float* voices = engine->playbacks.buffers.pair(channel)[0].data;
            out.insert(out.end(), voices, voices + block);
            engine->outputBus.ready = false;
        }
        return out;
    }

    Qx::PelornPlayback& main() { return context(0); }

    // Exactly two characters of `parameter` are read. Pitch and instrument stay untouched, so a
    // cell can hold a note from `noteAt` and a command together.
    void effectAt(int channel, int row, char type, const char* parameter)
    {
        Qx::PelornRow& c = song().patterns[0].tracks[channel].cells[row];
        c.PelornSubrowData::type = type;
        c.parameter[0] = parameter[0];
        c.parameter[1] = parameter[1];
    }

    // The rows the main context visits, in order, over `blocks` blocks of 512 frames.
    std::vector<int> visitedRows(int blocks)
    {
        std::vector<int> rows;
        for (int i = 0; i < blocks; ++i) {
            EXPECT_EQ(engine->prepare(512), Pelorn::Rendered);
            engine->outputBus.ready = false;
            // The row is sampled once a block, and repeats of the same row merge into one entry.
            // This sees every row only while rows outlast blocks: 5512.5 frames against 512 gives
            // ten or eleven looks at each. A row that jumps to itself would not show twice.
            if (main().state == PelornPlaybackInfo::Playing && (rows.empty() || rows.back() != main().row))
                rows.push_back(main().row);
        }
        return rows;
    }

    // Both ends are included: `span(4, 8)` has five entries.
    static std::vector<int> span(int first, int last)
    {
        std::vector<int> v;
        for (int r = first; r <= last; ++r)
            v.push_back(r);
        return v;
    }

    static std::vector<int> join(std::initializer_list<std::vector<int>> parts)
    {
        std::vector<int> v;
        for (const auto& p : parts)
            v.insert(v.end(), p.begin(), p.end());
        return v;
    }

    // Compares with exact zero, so it relies on the buffer holding true zeros before the onset. An
    // entirely silent buffer gives -1.
    static long firstSound(const std::vector<float>& x)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0f) return long(i);
        return -1;
    }
};

// True when another thread can take the song lock at once.
bool lockIsFree(Qx::PelornModule& song)
{
    bool taken = false;
    // The try runs on a thread of its own, so the answer does not depend on what the calling
    // thread holds. The join makes `taken` ready to read without an atomic.
    std::thread([&] {
        // `wait` answers false when it got the lock, hence the negation. Only a lock that was
        // taken is given back, on the same thread.
        taken = !song.getMutex().wait(0);
        if (taken) song.getMutex().unlock();
    }).join();
    return taken;
}

TEST_F(Scheduler, BlocksAreLimitedTo16384FramesAndEmptyBlocksRenderNothing)
{
    struct Case
    {
        int frames, rendered;
    } cases[] = {{512, 512}, {20000, 16384}, {40000, 16384}, {32768, 16384}, {0, 0}, {-5, 0}};
    // A long request is cut, not split: 40000 frames give one block of 16384 and the caller must
    // ask again for more. Zero and negative lengths still count as rendered and mark the bus
    // ready, with 0 frames.
    for (const Case& c : cases) {
        engine->outputBus.ready = false;
        EXPECT_EQ(engine->prepare(c.frames), Pelorn::Rendered) << c.frames;
        EXPECT_EQ(int(engine->outputBus.frames), c.rendered) << c.frames;
        EXPECT_EQ(engine->blockFrames, c.rendered) << c.frames;
        EXPECT_TRUE(engine->outputBus.ready) << c.frames;
    }
}

TEST_F(Scheduler, ASongLockHeldElsewhereGivesTheBlockUpAtItsOneTry)
{
    QxTest::SongLockHolder holder(song());
    engine->outputBus.ready = false;
    // The counts run on for the life of the thread, so this must be a copy taken before the call;
    // only the differences say what one `prepare` did.
    const LockCounts before = LockCounts::thisThread();
    EXPECT_EQ(engine->prepare(512), Pelorn::Locked);
    const LockCounts& after = LockCounts::thisThread();
    EXPECT_EQ(after.attempts - before.attempts, 1u);
    EXPECT_EQ(after.refused - before.refused, 1u);
    EXPECT_EQ(after.waits, before.waits);
    EXPECT_FALSE(engine->outputBus.ready);
    holder.release();
    EXPECT_EQ(engine->prepare(512), Pelorn::Rendered);
    EXPECT_TRUE(engine->outputBus.ready);
}

TEST_F(Scheduler, ADamagedEngineOrABusyOneRendersNothingAndFreesTheLock)
{
    // Flipping the same bit twice restores the marker whatever it held. Both early answers,
    // `Damaged` and `Busy`, come after the song lock was tried, so each return path has to free
    // it.
    engine->endMarker[3] ^= 1;
    EXPECT_EQ(engine->prepare(512), Pelorn::Damaged);
    EXPECT_FALSE(engine->outputBus.ready);
    EXPECT_TRUE(lockIsFree(song()));
    engine->endMarker[3] ^= 1;
    engine->busy = 2;
    EXPECT_EQ(engine->prepare(512), Pelorn::Busy);
    EXPECT_FALSE(engine->outputBus.ready);
    EXPECT_TRUE(lockIsFree(song()));
}

TEST_F(Scheduler, RowsStartOnTheirExactFramesWhateverTheBlockSize)
{
    // 120 BPM, 4 rows a beat at 44100 Hz: a row lasts 5512.5 frames.
    const long rowStart[] = {0, 5513, 11025, 16538};
    for (int block : {64, 512, 4096})
        for (int row = 0; row < 4; ++row) {
            // With the pattern cleared, the only note is on the row under test, on the channel of
            // the same number, so the first sound on that channel is that row's onset.
            song().patterns[0].clear(16);
            noteAt(row, row);
            engine->playPattern(0, 0);
            ASSERT_EQ(engine->playMode, 5);
            // A row starts on the first whole frame at or after its exact time: row 1 at 5512.5
            // gives 5513, row 2 at 11025 stays, row 3 at 16537.5 gives 16538.
            EXPECT_EQ(firstSound(render(20480, block, row)), rowStart[row])
                << "row " << row << ", blocks of " << block;
            engine->stopNow();
        }
}

// A note delayed by more ticks than its row has sounds when the next row begins.
TEST_F(Scheduler, ANoteDelayedPastItsRowSoundsAtTheNextRow)
{
    song().patterns[0].clear(16);
    noteAt(0, 0);
    // The row has six ticks of 918.75 frames, so the delay never runs out inside it. The note is
    // kept for the next row's first frame, not dropped.
    effectAt(0, 0, '+', "FF");
    engine->playPattern(0, 0);
    EXPECT_EQ(firstSound(render(8192, 512)), 5513);
}

TEST_F(Scheduler, TicksStartOnTheirExactFrames)
{
    song().patterns[0].clear(16);
    engine->playPattern(0, 0);
    std::vector<int> ticks;
    std::vector<int> rows;
    Qx::PelornPlayback& p = main();
    for (int f = 0; f < 5600; ++f) {
        // Called by hand once per frame, without rendering. In the answer, bit 8 marks the start
        // of a tick and bit 2 the start of a row; frame 0 starts both.
        const uint32_t stage = engine->prepareTime(&p);
        if (stage & 8) ticks.push_back(f);
        if (stage & 2) rows.push_back(f);
        // The position moves on only after the call, so the first look is at the starting
        // position. `prepareTime` leaves this step to its caller.
        p.position += p.rowsPerSample;
    }
    // Multiples of 918.75 rounded up: 1837.5 gives 1838. The fourth is exactly 3675, so rounding
    // error gathered over thousands of small additions must not push it to 3676.
    EXPECT_EQ(ticks, (std::vector<int>{0, 919, 1838, 2757, 3675, 4594, 5513}));
    EXPECT_EQ(rows, (std::vector<int>{0, 5513}));
}

// A retrigger starts the sample again on its tick's frame, not at the start of the host block
// that holds the tick: the voice sounds the same whatever the block size.
TEST_F(Scheduler, RetriggersLandOnTheirTicksFrameWhateverTheBlockSize)
{
    // A rising ramp, so that each restart shows as a fall back to the start.
    float* data = sample(1).data.data.data[0];
    for (int i = 0; i < kRate; ++i)
        data[i] = 0.5f * float(i) / float(kRate);
    std::vector<float> first;
    for (int block : {64, 512, 4096}) {
        song().patterns[0].clear(16);
        noteAt(0, 0);
        effectAt(0, 0, 'Q', "01");
        engine->playPattern(0, 0);
        const std::vector<float> out = render(8192, block);
        engine->stopNow();
        // Ticks of 918.75 frames: restarts at 919, 1838 and 2757.
        for (long tick : {919L, 1838L, 2757L}) {
            // The ramp's height follows the time since the last start: some 918 frames of rise
            // just before a tick against about 8 just after it. A real restart therefore passes
            // the factor of 4 with much room, while a ramp that runs on fails.
            EXPECT_GT(out[size_t(tick - 1)], 4.0f * std::fabs(out[size_t(tick + 8)]))
                << "tick at " << tick << ", blocks of " << block;
        }
        // The run with blocks of 64 becomes the reference for the two larger sizes.
        if (first.empty()) {
            first = out;
            continue;
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], first[i], 1e-5f) << "frame " << i << ", blocks of " << block;
    }
}

// `B0` marks row 4 as the loop's start and `B2` on row 8 jumps back twice, so rows 4 to 8 play
// three times: 9 + 5 + 5 + 7 = 26 rows. The 290 blocks last 148480 frames, almost 27 rows; what
// follows the 26th is not compared.
TEST_F(Scheduler, PatternLoopsPlayTheirPassesAndCountTheJumps)
{
    song().patterns[0].clear(16);
    effectAt(0, 4, 'S', "B0");
    effectAt(0, 8, 'S', "B2");
    engine->playPattern(0, 0);
    const std::vector<int> rows = visitedRows(290);
    ASSERT_GE(rows.size(), 26u);
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 26),
              join({span(0, 8), span(4, 8), span(4, 8), span(9, 15)}));
}

TEST_F(Scheduler, ALoopRangePlaysItsRowsAgainOrStopsAfterThem)
{
    // Command 3 repeats the range and 1 plays it once; `lastRow` is itself played. Eight rows take
    // 44100 frames, about 87 blocks, so 200 blocks leave time for a second pass, which the
    // whole-list comparison for mode 1 would catch.
    for (int mode : {3, 1}) {
        song().patterns[0].clear(32);
        engine->playPattern(0, 8);
        main().range.firstRow = 8;
        main().range.lastRow = 15;
        main().range.command = uint8_t(mode);
        const std::vector<int> rows = visitedRows(200);
        if (mode == 3) {
            ASSERT_GE(rows.size(), 16u);
            EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 16), join({span(8, 15), span(8, 15)}));
        } else {
            EXPECT_EQ(rows, span(8, 15));
            EXPECT_NE(main().state, PelornPlaybackInfo::Playing);
        }
        engine->stopNow();
    }
}

TEST_F(Scheduler, AJumpPlaysItsRowAtOnceAndABreakAtTheNextRow)
{
    for (char type : {'B', 'C'}) {
        song().patterns[0].clear(32);
        effectAt(3, 2, type, "10");
        // The note is on the same row as the command but one channel later. Channels are handled
        // in order, so a jump on channel 3 silences it, while a break lets it sound and only
        // leaves row 16 waiting in `jumpRow`.
        noteAt(4, 2);
        engine->playPattern(0, 2);
        const std::vector<float> out = render(512, 512, 4);
        // A jump cuts the rest of its row and row 16 follows in the same frame.
        EXPECT_EQ(main().row, type == 'B' ? 16 : 2) << type;
        EXPECT_EQ(main().jumpRow, type == 'B' ? -1 : 16) << type;
        EXPECT_EQ(firstSound(out), type == 'B' ? -1 : 0) << type;
        // With the block already rendered, twelve more end at frame 6656: past the row change at
        // 5513 and before the next at 11025, so exactly two rows appear.
        const std::vector<int> rows = visitedRows(12);
        EXPECT_EQ(rows, (std::vector<int>{type == 'B' ? 16 : 2, type == 'B' ? 17 : 16})) << type;
        engine->stopNow();
    }
}

TEST_F(Scheduler, TempoAndSpeedCommandsRetimeTheContext)
{
    struct Case
    {
        char type;
        const char* parameter;
        double tempo, speed;
    } cases[] = {
        {'@', "00", 120.0, 6.0}, {'@', "8C", 140.0, 6.0}, {'A', "41", 120.0, 65.0}, {'A', "03", 120.0, 3.0}};
    for (const Case& c : cases) {
        song().patterns[0].clear(16);
        effectAt(0, 0, c.type, c.parameter);
        engine->playPattern(0, 0);
        // A known tempo and speed, with `update` bringing the derived rate in line, so that the
        // values checked below can only come from the command.
        main().tempo.tempo = 120.0;
        main().speed = 6.0;
        main().update();
        ASSERT_EQ(engine->prepare(64), Pelorn::Rendered);
        engine->outputBus.ready = false;
        EXPECT_EQ(main().tempo.tempo, c.tempo) << c.type << c.parameter;
        EXPECT_EQ(main().speed, c.speed) << c.type << c.parameter;
        // Parameters are hexadecimal: `8C` is 140 BPM, which shortens a row from 5512.5 to 4725
        // frames. Speed changes the row rate only when `trackerSpeed` is 1; speed 3 then doubles
        // it, as 6 is the neutral value.
        EXPECT_DOUBLE_EQ(main().rowsPerSample,
                         c.tempo * 4 / (60.0 * kRate) * (song().trackerSpeed == 1 ? 6.0 / c.speed : 1.0));
        engine->stopNow();
    }
}

TEST_F(Scheduler, AnEngineWithoutARateSchedulesNothing)
{
    // Row timing divides by the rate, so a rate of zero must not reach it. The block still answers
    // `Rendered`, with silence and no slot entered.
    engine->sampleRate = 0.0f;
    noteAt(0, 0);
    engine->playPattern(0, 0);
    EXPECT_EQ(engine->prepare(512), Pelorn::Rendered);
    EXPECT_EQ(main().slot, -1);
    EXPECT_EQ(QxTest::peakOf(engine->outputBus.bus[0], 512), 0.0f);
}

TEST_F(Scheduler, MasterLevelAndGainMoveOnePercentABlock)
{
    struct Case
    {
        int level;
        float gain;
        float expected; // after one block from unity
    } cases[] = {
        {96, 1.0f, 1.0f},
        {0, 1.0f, 0.99f},
        {90, 1.0f, 1.0f + (std::pow(10.0f, -0.3f) - 1.0f) * 0.01f},
        {96, 0.5f, 0.995f},
        {96, std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    for (const Case& c : cases) {
        // Resetting both smoothers to unity makes each case independent. Level 96 is unity and 90
        // lies 6 dB below, a target of 0.501; one percent of the way there gives 0.995. A NaN gain
        // leaves the factor at 1.
        engine->outputBus.level = {};
        engine->outputBus.gain = {};
        song().level = c.level;
        song().gain = c.gain;
        ASSERT_EQ(engine->prepare(64), Pelorn::Rendered);
        EXPECT_NEAR(engine->outputBus.level.current * engine->outputBus.gain.current, c.expected, 1e-6f)
            << c.level << " " << c.gain;
    }
}

TEST_F(Scheduler, MetersHoldTheLoudestChannelAndFallTenPercentABlock)
{
    noteAt(0, 0);
    engine->playPattern(0, 0);
    ASSERT_EQ(engine->prepare(512), Pelorn::Rendered);
    const float peak = std::max(engine->outputBus.peak[0], engine->outputBus.peak[1]);
    EXPECT_GT(peak, 0.0f);
    EXPECT_EQ(engine->meters[0], peak);
    EXPECT_EQ(engine->meters[1], peak);
    engine->stopNow();
    ASSERT_EQ(engine->prepare(512), Pelorn::Rendered);
    EXPECT_FLOAT_EQ(engine->meters[0], peak * 0.9f);
    // A tenth less would be 0.000081, but the meter is expected at exactly zero: small values are
    // cut off, so the fall comes to an end.
    engine->meters[0] = engine->meters[1] = 0.00009f;
    ASSERT_EQ(engine->prepare(512), Pelorn::Rendered);
    EXPECT_EQ(engine->meters[0], 0.0f);
}

TEST_F(Scheduler, MetersStandStillOnASteadyTone)
{
    noteAt(0, 0);
    engine->playPattern(0, 0);
    // No peak is negative, so the first block cannot match and is checked only against the lower
    // bound.
    float previous = -1.0f;
    for (int block = 0; block < 16; ++block) {
        ASSERT_EQ(engine->prepare(512), Pelorn::Rendered);
        engine->outputBus.ready = false;
        const float peak = std::max(engine->outputBus.peak[0], engine->outputBus.peak[1]);
        // Never below what the block itself reached, and still when the block repeats the last.
        EXPECT_GE(engine->meters[0], peak) << "block " << block;
        if (peak == previous) {
            EXPECT_EQ(engine->meters[0], peak) << "block " << block;
        }
        previous = peak;
    }
}

TEST_F(Scheduler, AStoppedEngineHaltsOnceNoVoiceSounds)
{
    engine->playMode = 0;
    ASSERT_EQ(engine->prepare(64), Pelorn::Rendered);
    EXPECT_EQ(engine->playMode, 1);
}

TEST_F(Scheduler, AStopThatFoundTheLockBusySendsItsNoteOffsInTheNextBlock)
{
    // Stands for a stop that could not send its note-offs. The block takes the request itself, so
    // asking again finds none left.
    engine->midiStopPending = true;
    ASSERT_EQ(engine->prepare(64), Pelorn::Rendered);
    EXPECT_FALSE(engine->takeMIDIStop());
}

TEST_F(Scheduler, ProcessInterleavesAndAnswersWhyNothingCame)
{
    noteAt(0, 0);
    engine->playPattern(0, 0);
    std::vector<float> out(1024, 1.0f);
    // No `ready` reset is needed between calls, as `process` releases the bus after copying. The
    // copy equals the bus exactly because the limiter's gain is 1 at this level.
    for (int i = 0; i < 10; ++i) // past the master compressor's lookahead
        ASSERT_EQ(engine->process(out.data(), 512, 2), 0);
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(out[size_t(2 * i)], engine->outputBus.bus[0][i]) << i;
        EXPECT_EQ(out[size_t(2 * i + 1)], engine->outputBus.bus[1][i]) << i;
    }
    EXPECT_GT(QxTest::peakOf(out.data(), out.size()), 0.0f);

    engine->outputBus.ready = true;
    // Filled with ones so that the zeros found afterwards prove `process` cleared the caller's
    // buffer even though it had no block to give.
    std::fill(out.begin(), out.end(), 1.0f);
    EXPECT_EQ(engine->process(out.data(), 512, 2), 5) << "a block still waits";
    EXPECT_EQ(QxTest::peakOf(out.data(), out.size()), 0.0f);
    engine->outputBus.ready = false;

    engine->exportMode = 2;
    EXPECT_EQ(engine->process(out.data(), 512, 2), 0);
    EXPECT_EQ(QxTest::peakOf(out.data(), out.size()), 0.0f);
    engine->exportMode = 0;

    Platform::Clock::setSource(nullptr);
    QxTest::SongLockHolder holder(song());
    // A song lock held by another thread has its own answer, distinct from the 5 of a block not
    // yet taken.
    EXPECT_EQ(engine->process(out.data(), 512, 2), 6);
}

TEST_F(Scheduler, ProcessHoldsOnlyBlocksAboveFullScaleAtItAndDropsNonFiniteSamples)
{
    noteAt(0, 0);
    engine->playPattern(0, 0);
    std::vector<float> out(1024);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(engine->process(out.data(), 512, 2), 0);
    const float quiet = QxTest::peakOf(out.data(), out.size());
    ASSERT_GT(quiet, 0.0f);
    ASSERT_LT(quiet, 0.5f);
    EXPECT_EQ(engine->limiter.gain, 1.0f) << "below full scale the level is the song's";

    // Four times louder than full scale after the master compressor: held at full scale.
    song().gain = 4.0f / quiet;
    // The gain normally moves one percent a block; setting `current` too makes the full loudness
    // arrive at once, with a peak near 4 before the limiter.
    engine->outputBus.gain.current = song().gain;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(engine->process(out.data(), 512, 2), 0);
        EXPECT_LE(QxTest::peakOf(out.data(), out.size()), 1.0f) << i;
    }
    EXPECT_GT(QxTest::peakOf(out.data(), out.size()), 0.9f);
    // Quiet again: within two seconds the song is back at its own level.
    song().gain = 1.0f;
    engine->outputBus.gain.current = 1.0f;
    // 172 blocks, just under two seconds. The gain must return to exactly 1, since the next check
    // compares a sample for equality: entry 200 of the interleaved output is frame 100 of the left
    // side.
    for (int i = 0; i < 2 * kRate / 512; ++i)
        ASSERT_EQ(engine->process(out.data(), 512, 2), 0);
    EXPECT_EQ(engine->limiter.gain, 1.0f);
    EXPECT_EQ(out[200], engine->outputBus.bus[0][100]);

    float* data = sample(1).data.data.data[0];
    // An infinite peak must not pull the limiter down: the bad samples are dropped and the gain
    // stays at 1.
    std::fill(data, data + kRate, std::numeric_limits<float>::infinity());
    ASSERT_EQ(engine->process(out.data(), 512, 2), 0);
    for (float x : out)
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(engine->limiter.gain, 1.0f);
}

TEST_F(Scheduler, BlocksOfAPlayingPatternAllocateNothing)
{
    song().patterns[0].clear(16);
    for (int c = 0; c < 16; ++c)
        for (int r = 0; r < 16; ++r)
            noteAt(c, r);
    engine->playPattern(0, 0);
    engine->prepare(512); // first use of the pools and buses
    QxTest::NoAllocScope scope("prepare");
    // 100 blocks cover 51200 frames, about nine rows, so the count includes many note starts on 16
    // channels and not just steady voices.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(engine->prepare(512), Pelorn::Rendered);
        engine->outputBus.ready = false;
    }
}

} // namespace
