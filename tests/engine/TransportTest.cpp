// The transport: auditions keyed in the audition table, playing the song, a pattern or a row,
// starting, stopping and stopping one pattern.
#include "base/RenderThread.h"
#include "engine/WaveformImages.h"
#include "tests/engine/FakeHost.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Qx::PelornPlaybackInfo;

// Shorthands over the shared fixture: context 0, which the play calls set up, and the newest log
// line, by which refusals are told apart.
class Transport : public QxTest::TransportFixture
{
protected:
    Qx::PelornPlayback& main() { return context(0); }
    std::string newestLog() const { return Qx::_global->log.getNewest(0); }
};

// ---- auditions

TEST_F(Transport, AChannelInstrumentOverridesTheCellAndKeysTheTable)
{
    song().channels[3].instrument = 2;
    const Qx::PelornSubrow c = cell(60, 1);
    engine->playNote(c, 3);
    // The table is indexed by instrument and pitch and holds the channel plus one, so that 0 can
    // mean no entry: channel 3 is stored as 4. The row is that of the channel's instrument 2, not
    // the cell's 1.
    EXPECT_EQ(engine->auditions[2][60], 4u);
    EXPECT_EQ(engine->auditions[1][60], 0u);
    // The query applies the same override as playNote. Without it, channel 3 would be looked up in
    // row 1 and missed.
    EXPECT_TRUE(engine->isNotePlaying(c, 3));
    EXPECT_FALSE(engine->isNotePlaying(c, 4)) << "channel 4 plays the cell's instrument 1";
    EXPECT_EQ(engine->playMode, 0) << "an audition wakes a halted engine";
}

TEST_F(Transport, TheSameNoteTwiceStopsTheFirstAndNamesTheNewChannel)
{
    engine->playNote(cell(60, 1), 2);
    Qx::Note* first = head(2);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->frame.flags & Qx::kNoteOn);
    EXPECT_FALSE(first->frame.flags & Qx::kNoteReleased);
    // Both notes share one table entry. The old value 3 leads to channel 2, whose voice has to be
    // released before the entry is overwritten with 7 + 1 = 8; afterwards nothing in the table
    // would lead back to it.
    engine->playNote(cell(60, 1), 7);
    EXPECT_TRUE(head(2)->frame.flags & Qx::kNoteReleased);
    EXPECT_EQ(engine->auditions[1][60], 8u);
}

TEST_F(Transport, NoteOffAndCutReachTheVoicesWithoutAnEntry)
{
    for (int marker : {126, 127}) {
        SCOPED_TRACE(marker);
        // Clears the voice and the entry of the previous marker, so each marker is tested on a
        // newly started note.
        engine->stop();
        engine->playNote(cell(60, 1), 2);
        engine->playNote(cell(marker, 1), 2);
        EXPECT_TRUE(head(2)->frame.flags & Qx::kNoteReleased);
        EXPECT_EQ(engine->auditions[1][60], 3u) << "the C-5 stays keyed";
        // With the one expected entry removed by hand, an empty table proves that the marker pitch
        // itself was not keyed anywhere.
        engine->auditions[1][60] = 0;
        EXPECT_TRUE(auditionTableEmpty());
    }
}

TEST_F(Transport, OutOfTableAuditionsPlayNothing)
{
    struct Case
    {
        int pitch, instrument, channel;
    };
    // One value at a time is out of range: the instrument in the first two cases, the pitch in the
    // next two, the channel in the last two.
    for (const Case& k : {Case{60, 263, 2}, Case{60, 65534, 2}, Case{120, 1, 2}, Case{125, 1, 2},
                          Case{60, 1, -1}, Case{60, 1, 65}}) {
        SCOPED_TRACE(testing::Message() << k.pitch << " " << k.instrument << " " << k.channel);
        const Qx::PelornSubrow c = cell(k.pitch, k.instrument);
        engine->playNote(c, k.channel);
        EXPECT_TRUE(auditionTableEmpty());
        EXPECT_FALSE(engine->isNotePlaying(c, k.channel));
        for (int ch = 0; ch < Qx::PelornPlayback::kChannels; ++ch)
            if (Qx::Note* v = head(ch)) {
                // A voice record may exist on a channel; flags of 0 show that it was not started.
                EXPECT_EQ(v->frame.flags, 0) << ch;
            }
        engine->stopNote(k.instrument, k.pitch); // no entry: nothing to stop, nothing written
    }
    // The first argument is the pitch and the second the sample index: a pitch past the table,
    // then an index below and one far above the range.
    engine->playSample(120, 0);
    engine->playSample(60, -1);
    engine->playSample(60, 1 << 20);
    EXPECT_TRUE(auditionTableEmpty());
}

TEST_F(Transport, AuditionSnapshotsItsChannelOnlyWhileStopped)
{
    // Channel 5 names 4 as its master, so its snapshot takes volume 17 and polyphony 3 from
    // channel 4 while keeping its own index 5. Polyphony 3 then makes 5, 6 and 7 one group led by
    // 5.
    song().channels[5].master = 4;
    song().channels[4].volume = 17;
    song().channels[4].polyphony = 3;
    for (int mode : {1, 0, 4}) {
        SCOPED_TRACE(mode);
        // Puts the defaults back, so a pass cannot succeed on values left by the one before. This
        // matters most for mode 4, which comes after two passes that wrote 17.
        live(5).clear(5);
        live(6).clear(6);
        engine->playMode = mode;
        engine->playNote(cell(60, 1), 5);
        if (mode == 4) {
            EXPECT_NE(live(5).volume, 17);
            EXPECT_EQ(engine->playMode, 4) << "a running mode stays";
        } else {
            EXPECT_EQ(live(5).volume, 17);
            EXPECT_EQ(live(5).index, 5);
            // Rebuilt groups: channel 5 now leads three channels.
            EXPECT_EQ(live(5).master, 5);
            EXPECT_EQ(live(6).master, 5);
            EXPECT_EQ(live(7).master, 5);
            EXPECT_EQ(engine->playMode, 0);
        }
        engine->stop();
    }
}

TEST_F(Transport, PreviewsAndSamplesKeyRowZeroWithTheAuditionChannel)
{
    Qx::PelornRow row;
    row.pitch = 62;
    row.instrument.number = 1;
    // No channel is given, so the note goes to audition channel 64, stored as 65. It is keyed in
    // row 0 even though the row names instrument 1, which keeps previews apart from notes keyed by
    // instrument.
    engine->playNote(row, nullptr);
    EXPECT_EQ(engine->auditions[0][62], 65u);
    ASSERT_NE(head(64), nullptr);
    EXPECT_TRUE(head(64)->frame.flags & Qx::kNoteOn);

    engine->playSample(64, 0);
    EXPECT_EQ(engine->auditions[0][64], 65u);

    // An instrument number outside the table must key nothing. Pitch 66 has not been used before,
    // so its entry is still 0 unless this call writes it.
    row.instrument.number = 65535;
    row.pitch = 66;
    engine->playNote(row, nullptr);
    EXPECT_EQ(engine->auditions[0][66], 0u);
}

TEST_F(Transport, StopNoteSparesAPlayingContextWhoseChannelsAreAllMuted)
{
    engine->playNote(cell(60, 1), 2);
    Qx::Note* voice = head(2);
    // The song plays: mode 4 with context 0 inside the timeline, every channel muted.
    engine->playMode = 4;
    main().state = PelornPlaybackInfo::Playing;
    main().slot = 0;
    // An empty timeline would make the slot set above meaningless as a position inside the song.
    ASSERT_GT(engine->songTimeline.length, 0);
    for (int c = 0; c < 64; ++c)
        live(c).state = 0;
    // The entry is taken out of the table although the voice is left sounding.
    engine->stopNote(1, 60);
    EXPECT_FALSE(voice->frame.flags & Qx::kNoteReleased);
    EXPECT_EQ(engine->auditions[1][60], 0u);

    // One audible channel is enough to lift the exception. The entry has to be written again by
    // hand, as the call above removed it: 3 stands for channel 2.
    live(2).state = 1;
    engine->auditions[1][60] = 3;
    engine->stopNote(1, 60);
    EXPECT_TRUE(voice->frame.flags & Qx::kNoteReleased);
}

TEST_F(Transport, SongPlaysInPatternModeAndInSongModeWithinTheTimeline)
{
    const int length = engine->songTimeline.length;
    struct Case
    {
        int mode, slot;
        bool playing;
    };
    // Mode 5 counts as playing whatever the slot. Mode 4 accepts slots from -1, the place before
    // the first slot, up to and including the timeline's length; one more is outside. Modes 3 and
    // 0 do not count.
    for (const Case& k : {Case{5, 100000, true}, Case{4, -1, true}, Case{4, length, true},
                          Case{4, length + 1, false}, Case{3, 0, false}, Case{0, 0, false}}) {
        engine->playMode = k.mode;
        main().slot = k.slot;
        EXPECT_EQ(engine->isSongPlaying(), k.playing) << k.mode << " " << k.slot;
    }
}

TEST_F(Transport, AnAuditionSoundsOnAStoppedEngineAndFallsSilentAfterStop)
{
    engine->stopNow();
    ASSERT_EQ(engine->playMode, 1);
    engine->playNote(cell(60, 1), 2);
    EXPECT_GT(renderBlock(), 0.05f);
    engine->stop();
    float last = 1.0f;
    // Four blocks of 512 frames are about 46 ms at 44100 Hz. Just the last peak is tested, since
    // the earlier blocks may still carry the fading tone.
    for (int b = 0; b < 4; ++b)
        last = renderBlock();
    EXPECT_LT(last, 1e-6f) << "the gains glide to 0";
}

// ---- playing

TEST_F(Transport, PlayRowSetsContextZeroOnTheRow)
{
    testing::internal::CaptureStdout();
    engine->playRow(2, 5);
    // The live server's thread may print its own line meanwhile.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("playRow - 5, 5.000000\n"), std::string::npos);
    EXPECT_EQ(Qx::_global->log.getStatus(), "Playing (Row: 5 / Pattern: 2)");
    EXPECT_EQ(Qx::_global->log.getValue(), 0.0f);
    // The slot stands one before the row played, 5 - 1 = 4, while the position is the row itself
    // and the jump row the one after it.
    EXPECT_EQ(main().slot, 4);
    EXPECT_EQ(main().position, 5.0);
    EXPECT_EQ(main().jumpRow, 6);
    EXPECT_EQ(main().pattern, &song().patterns[2]);
    EXPECT_EQ(main().state, PelornPlaybackInfo::Playing);
    EXPECT_EQ(engine->playMode, 3);
}

TEST_F(Transport, ThePatternFormulaRunsOnlyFromRowZeroWithChannelOneCurrent)
{
    Qx::PelornPattern& p = song().patterns[3];
    p.tracks[0].cells[3].volume = 10;
    // The formula adds to its own result, so the volume counts the runs: 10 becomes 11 after one.
    // Its address counts channels from 1 and rows from 0, so [1:3] is tracks[0].cells[3].
    p.formula.insert(0, "[1:3].volume = [1:3].volume + 1");
    p.formula.update();
    engine->playPattern(3, 0);
    EXPECT_EQ(p.tracks[0].cells[3].volume, 11);
    EXPECT_EQ(Qx::_global->formula.cell.channel, 1);
    EXPECT_EQ(engine->playMode, 5);
    EXPECT_EQ(main().pattern, &p);
    // Starting at row 1 must not run the formula again, so the volume stays 11.
    engine->playPattern(3, 1);
    EXPECT_EQ(p.tracks[0].cells[3].volume, 11);
    EXPECT_EQ(main().slot, 0);
    EXPECT_EQ(main().position, 1.0);
}

TEST_F(Transport, TheTimelineTempoAppliesUnlessAHostGivesTheTime)
{
    engine->patternTimeline(4).tempos[0] = Qx::Tempo{150.0, 0.0, 0};
    QxTest::FakeHost host;
    struct Case
    {
        bool plugin, flag;
        double tempo;
    } cases[] = {{false, false, 150.0}, {false, true, 150.0}, {true, false, 150.0}, {true, true, 99.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "plug-in " << c.plugin << ", host-time flag " << c.flag);
        engine->plugin = c.plugin ? &host : nullptr;
        engine->followHostTime = c.flag;
        // 99 is put back before each case and survives just where the plug-in and the flag are
        // both set; in the other three the timeline's 150 replaces it.
        main().tempo.tempo = 99.0;
        engine->playPattern(4, 0);
        EXPECT_EQ(main().tempo.tempo, c.tempo);
    }
    // The host is a local of this test and is gone before TearDown uses the engine again, so the
    // pointer must not outlive it.
    engine->plugin = nullptr;
}

TEST_F(Transport, ResolutionIsTheSpeedOfTheRowsSlotOrTheLastOrTheSongs)
{
    Qx::PelornPlaylist& t = engine->patternTimeline(6);
    t.clear(120.0, 6.0);
    song().speed = 7.0;
    // The song's 7 is used, not the 6 the timeline was cleared with.
    EXPECT_EQ(engine->getResolution(6, 0), 7) << "no slots: the song's speed";
    t.slots[0] = {0, 0, 3.0};
    t.slots[1] = {0, 1, 4.95};
    t.slots[2] = {0, 1, 8.0};
    t.length = 3;
    EXPECT_EQ(engine->getResolution(6, 0), 3);
    // Row 1 has two slots and the first decides: 4.95 + 0.1 = 5.05, truncated to 5. Row 9 has
    // none, so the last slot's 8 is used below.
    EXPECT_EQ(engine->getResolution(6, 1), 5) << "the first slot of the row, plus 0.1, truncated";
    EXPECT_EQ(engine->getResolution(6, 9), 8) << "the last slot";
    // Pattern numbers outside the song fall back to the song's speed as well.
    EXPECT_EQ(engine->getResolution(-1, 0), 7);
    EXPECT_EQ(engine->getResolution(200, 0), 7);
}

TEST_F(Transport, PlaySongRefusesAnEmptyOrderListAndARowOutsideTheSong)
{
    song().order.reset();
    // A running mode beforehand makes it visible that the refused playSong also halts the engine.
    engine->playMode = 3;
    EXPECT_FALSE(engine->playSong(0, 0));
    EXPECT_EQ(newestLog(),
              "ERROR: Can't playback song: no order list defined (press F11 to define an order list).");
    EXPECT_EQ(engine->playMode, 0);
    EXPECT_EQ(engine->playHost(0, 0), 0);
    EXPECT_EQ(newestLog(), "ERROR: Can't play song: no order list defined.");

    song().order.init();
    // The timeline is built anew from the order list just made; the next refusal is then about the
    // row, not about a missing list.
    engine->prepareSong(false, nullptr, false);
    EXPECT_FALSE(engine->playSong(200, 0));
    EXPECT_EQ(newestLog(), "ERROR: Can't play song: current row not part of song.");
    EXPECT_EQ(engine->playMode, 0);

    // Slot 12 and mode 1 are markers: unlike playSong, a refused playHost must leave the transport
    // as it was.
    main().slot = 12;
    engine->playMode = 1;
    // A known newest entry shows that a negative order is turned down without a log message, while
    // order 200 logs one.
    Qx::_global->log.notify("marker", Qx::Listener::Message, 0.0f);
    EXPECT_EQ(engine->playHost(-1, 0), 0);
    EXPECT_EQ(newestLog(), "marker");
    EXPECT_EQ(engine->playHost(200, 0), 0);
    EXPECT_EQ(newestLog(), "ERROR: Can't play song: current row not part of song.");
    EXPECT_EQ(engine->playMode, 1);
    EXPECT_EQ(main().slot, 12);
}

TEST_F(Transport, PlaySongStartsAtTheSlotOfTheOrderAndRow)
{
    song().order.init();
    engine->prepareSong(false, nullptr, false);
    const Qx::PelornPlaylist& t = engine->songTimeline;
    // Looks up the first timeline slot for order 1, row 3 independently of the engine, so the test
    // does not depend on the pattern lengths.
    int expected = -1;
    for (int i = 0; i < t.length && expected < 0; ++i)
        if (t.slots[i].source == 1 && t.slots[i].row == 3) expected = i;
    ASSERT_GT(expected, 0);
    engine->followHostTime = false;
    ASSERT_TRUE(engine->playSong(1, 3));
    // As with playRow, the slot stands one before the start and the position on it.
    EXPECT_EQ(main().slot, expected - 1);
    EXPECT_EQ(main().position, double(expected));
    EXPECT_EQ(main().speed, std::trunc(t.slots[expected].speed + 0.1));
    EXPECT_EQ(engine->playMode, 4);

    ASSERT_TRUE(engine->playSong(-1, 3));
    EXPECT_EQ(main().slot, -1) << "the row is ignored";
    EXPECT_EQ(main().position, 0.0);
}

TEST_F(Transport, StartResetsTheContextsTheImagesAndTheSendsForTheSongInPlay)
{
    auto images = std::make_unique<Qx::WaveformImages>();
    // The image and progress fields get values that differ from their reset state, so each check
    // after start shows a real change.
    images->channels[9].dirty = false;
    images->channels[9].data[100] = 7;
    images->channels[9].level = 0.5f;
    images->progress = 30;
    engine->patternImages = images.get();
    // The amount is scaled by 255: 51 / 255 = 0.2, the level expected below.
    song().reverbAmount = 51;
    song().bus.type = 4;
    context(5).state = PelornPlaybackInfo::Playing;
    Qx::_global->errors.add(1u << 8, 1, "x");

    engine->start(5);
    // Detached before the checks, because the images belong to this test and the engine lives on
    // into TearDown.
    engine->patternImages = nullptr;
    EXPECT_TRUE(images->channels[9].dirty);
    EXPECT_EQ(images->channels[9].data[100], 0);
    EXPECT_EQ(images->channels[9].level, -1.0f);
    EXPECT_EQ(images->channels[9].first, -1);
    EXPECT_EQ(images->progress, -1);
    EXPECT_EQ(context(5).state, PelornPlaybackInfo::Idle);
    EXPECT_EQ(main().state, PelornPlaybackInfo::Playing);
    EXPECT_EQ(main().range.lastRow, 255);
    EXPECT_TRUE(Qx::_global->reverb.on);
    EXPECT_FLOAT_EQ(Qx::_global->reverb.level, 0.2f);
    EXPECT_EQ(song().channels[8].outputType, 4u);
    EXPECT_EQ(live(8).outputType, 4u);
    EXPECT_EQ(Qx::_global->errors.size(), 0u);
    EXPECT_EQ(engine->parsers[0].errors, &Qx::_global->errors);
    EXPECT_EQ(Qx::Formula::PelornParser::Internal(1).errors, &Qx::_global->errors);

    // Another song in play leaves the error list detached.
    auto other = std::make_unique<Qx::PelornModule>(engine.get());
    // Context 0 now plays a module other than the engine's song, so the parsers must not report
    // into the shared error list.
    main().module = other.get();
    engine->start(4);
    EXPECT_EQ(engine->parsers[0].errors, nullptr);
    EXPECT_EQ(Qx::Formula::PelornParser::Internal(0).errors, nullptr);
    // Drops the pointer while the other module still exists; it is destroyed at the end of this
    // test.
    main().module = nullptr;
    engine->start(4);
    song().reverbAmount = 0;
    engine->start(4);
    EXPECT_FALSE(Qx::_global->reverb.on);
}

// ---- stopping

TEST_F(Transport, StopReleasesEveryContextAndEmptiesTheTable)
{
    engine->playNote(cell(60, 1), 2);
    context(4).state = PelornPlaybackInfo::Playing;
    Qx::_global->formula.dependencyCount = 9;
    engine->playMode = 5;
    engine->stop();
    EXPECT_EQ(engine->playMode, 0);
    EXPECT_TRUE(auditionTableEmpty());
    // Contexts in play pass to Stopping rather than straight to Idle, and context 7, which was
    // idle, is left alone.
    EXPECT_EQ(main().state, PelornPlaybackInfo::Stopping);
    EXPECT_EQ(context(4).state, PelornPlaybackInfo::Stopping);
    EXPECT_EQ(context(7).state, PelornPlaybackInfo::Idle);
    EXPECT_TRUE(head(2)->frame.flags & Qx::kNoteReleased);
    EXPECT_EQ(Qx::_global->formula.dependencyCount, 0u);
    EXPECT_EQ(Qx::_global->log.getStatus(), "");
    // This stop got the song lock and did its work at once, so nothing is left for the next block.
    EXPECT_FALSE(engine->takeMIDIStop());
}

TEST_F(Transport, AStopWithoutTheSongLockLeavesAllNotesOffToTheNextBlock)
{
    // The timed lock runs on the real clock here.
    Platform::Clock::setSource(nullptr);
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        ASSERT_TRUE(engine->song.lock(kLockForever));
        held = true;
        // Keeps the lock until stop has returned, so stop cannot obtain it by waiting a little
        // longer.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine->song.unlock();
    });
    // Without this wait, stop could run before the other thread has the lock and take the normal
    // path.
    while (!held)
        std::this_thread::yield();
    engine->playMode = 4;
    // An entry written by hand: the normal stop would empty the table, so its survival shows that
    // the locked part was skipped. The mode still changes to 0.
    engine->auditions[1][60] = 3;
    engine->stop();
    done = true;
    holder.join();
    EXPECT_EQ(engine->playMode, 0);
    EXPECT_EQ(engine->auditions[1][60], 3u) << "nothing under the lock happened";
    // Taking the request also clears it, so the notes-off is handed over once.
    EXPECT_TRUE(engine->takeMIDIStop());
    EXPECT_FALSE(engine->takeMIDIStop()) << "taken once";
}

TEST_F(Transport, StopPatternStopsTheContextsAndNotesOfThatPattern)
{
    engine->playPattern(2, 0);
    engine->playNote(cell(60, 1), 3);
    // Ties the auditioned voice to pattern 2 by hand, so that stopPattern has a note to find as
    // well as contexts.
    head(3)->patternIndex = 2;
    context(6).state = PelornPlaybackInfo::Playing;
    context(6).pattern = &song().patterns[2];
    // The counterpart: a context playing pattern 1 must be left running.
    context(7).state = PelornPlaybackInfo::Playing;
    context(7).pattern = &song().patterns[1];
    engine->stopPattern(2);
    EXPECT_NE(main().state, PelornPlaybackInfo::Playing);
    EXPECT_NE(context(6).state, PelornPlaybackInfo::Playing);
    EXPECT_EQ(context(7).state, PelornPlaybackInfo::Playing);
    EXPECT_TRUE(head(3)->frame.flags & Qx::kNoteReleased);
    // Numbers outside the song have no expectation of their own; the calls must simply return.
    engine->stopPattern(-1);
    engine->stopPattern(200);
}

TEST_F(Transport, RenderThreadStartsAndStopsWithoutAllocating)
{
    song().order.init();
    engine->prepareSong(false, nullptr, false);
    // Warm-up: every string and list the operations use exists once.
    engine->playSong(0, 0);
    engine->playPattern(1, 2);
    engine->stop();
    // The lock is taken before the counting starts and released after both scopes have ended, so
    // neither step is part of the measurement.
    ASSERT_TRUE(engine->song.lock(1000));
    {
        // Marks this thread as the render thread until the closing brace, so the calls take the
        // paths meant for it.
        Qx::RenderThread::Scope thread;
        QxTest::NoAllocScope scope("transport on the render thread");
        EXPECT_TRUE(engine->playSong(0, 0));
        engine->playPattern(1, 2);
        engine->stopPattern(1);
        engine->stop();
    }
    engine->song.unlock();
}

} // namespace
