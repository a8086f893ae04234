// What a block takes in and hands on besides the bus: queued text commands and formula MIDI
// input (never waiting for their locks), the note report, the out-queue sent to "QuorvalenOut"
// from the engine's sender thread, the raw export through its writer thread, the synthesiser's
// per-voice mode and the reverbs following the rate.
#include "base/MIDIMessage.h"
#include "base/Pipe.h"
#include "dsp/Sends.h"
#include "engine/EditorLink.h"
#include "engine/Pelorn.h"
#include "platform/foundation/Foundation.h"
#include "tests/engine/LockHolder.h"
#include "tests/engine/SongLockHolder.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Qx::Pelorn;

namespace {

using Parser = Qx::Formula::PelornParser;

// Each test plays a small song through the real engine block by block: block() stands for one call
// of the host, and the tests look at what it took from the queues and what it left behind for the
// other threads.
class BlockInOut : public QxTest::TransportFixture
{
protected:
    void noteAt(int channel, int row)
    {
        Qx::PelornRow& c = song().patterns[0].tracks[channel].cells[row];
        c.pitch = 60;
        c.instrument.number = 1;
    }

    // Runs one block and then takes its output back by clearing the ready flag, so that each call
    // starts with the flag in the same state. The status is kept from before the flag is touched.
    int block(int frames = 512)
    {
        const int status = engine->prepare(frames);
        engine->outputBus.ready = false;
        return status;
    }

    // One Event object is refilled for each input() call, which must answer 1 for a queued event.
    // A failed ASSERT here leaves this helper alone; the calling test goes on.
    void queueEvents(int count)
    {
        Qx::Live::Event e;
        for (int i = 0; i < count; ++i) {
            e = "ping";
            ASSERT_EQ(engine->live.input(&e), 1);
        }
    }
};

// Collects what reaches a handler or a socket server.
struct Collector : Pipe::Receiver
{
    // A socket server may call Receive() on its own thread while the test polls get(), so both go
    // through this lock.
    std::mutex mutex;
    std::string text;
    void Receive(const char* t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        text += t;
    }
    // Hands out a copy made under the lock, so that the caller can search or compare it while more
    // text arrives.
    std::string get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
};

// The redraw requests the engine makes of an editor.
int dirtyCalls = 0;
// The address of an int stands in for an editor. It is good for comparing and passing on, but must
// not be dereferenced as an editor.
Qx::PelornEditor* const kEditor = reinterpret_cast<Qx::PelornEditor*>(&dirtyCalls);

TEST_F(BlockInOut, QueuedEventsRunInABlockAndABusyLockLeavesThemForALaterOne)
{
    // The second callback counts redraws of this editor that ask for all of -1, not for a single
    // channel; other editors and channels leave the count alone. It reaches dirtyCalls without a
    // capture because that is a namespace variable.
    Qx::editorLink().install([](const Qx::PelornEditor*) { return 0; },
                             [](Qx::PelornEditor* e, bool dirty, int channel) {
                                 if (e == kEditor && dirty && channel == -1) ++dirtyCalls;
                             });
    engine->editor = kEditor;
    Qx::Live& live = engine->live;
    struct Case
    {
        const char* held; // the lock another thread holds during the first block
        Mutex* lock;
        int playMode;
        int redraws; // once the events ran
    } cases[] = {
        {"Live", &live.getMutex(), 1, 1},
        {"Events", &live.events, 1, 1},
        {"Events", &live.events, 5, 0},
    };
    // Either lock alone is enough to hold the events back, so each gets its own case. The third
    // repeats the events lock in play mode 5, where the events run just the same but no redraw is
    // wanted.
    for (const Case& c : cases) {
        dirtyCalls = 0;
        queueEvents(3);
        engine->playMode = c.playMode;
        {
            // The holder lives for this scope only: the first block meets a busy lock, the second
            // one below a free lock. The block must still render while the lock is held, instead
            // of waiting for it.
            QxTest::LockHolder holder(*c.lock);
            EXPECT_TRUE(QxTest::endsAtOnce([&] { EXPECT_EQ(block(), Pelorn::Rendered); }, 1000, holder))
                << c.held;
        }
        EXPECT_EQ(live.ring.read, 0) << c.held << ": the events wait";
        // The page's redraw is asked of the editor's main thread, never called from the block.
        EXPECT_FALSE(Qx::editorLink().takeDirty(kEditor)) << c.held;
        EXPECT_EQ(block(), Pelorn::Rendered);
        EXPECT_TRUE(live.ring.empty()) << c.held;
        EXPECT_EQ(dirtyCalls, 0) << c.held;
        EXPECT_EQ(int(Qx::editorLink().takeDirty(kEditor)), c.redraws)
            << c.held << " in play mode " << c.playMode;
        engine->stopNow();
        // Both indices go back to 0, because the next case takes a read index of 0 as proof that
        // none of its three events has left the ring.
        live.ring.read = live.ring.write = 0;
    }
    engine->editor = nullptr;
    Qx::editorLink().install(nullptr, nullptr);
}

TEST_F(BlockInOut, FormulaMIDIInputIsTakenWhenItsLockIsFree)
{
    // The parser's MIDI input is static and outlives a test, so leftovers of an earlier one are
    // cleared. Controller 7 starts at 0 to make the change to 100 visible.
    Parser::midi.clear();
    Parser::midi.controllerValues[7] = 0;
    // 0xB0 is a control change on the first MIDI channel, here controller 7 with value 100.
    Parser::midi.input(Qx::MIDIMessage{Qx::MIDIMessage::pack(0xB0, 7, 100), 0});
    {
        QxTest::LockHolder holder(Parser::midi);
        EXPECT_TRUE(QxTest::endsAtOnce([&] { EXPECT_EQ(block(), Pelorn::Rendered); }, 1000, holder));
    }
    EXPECT_EQ(Parser::midi.controllerValues[7], 0) << "the message waits";
    EXPECT_EQ(block(), Pelorn::Rendered);
    EXPECT_EQ(Parser::midi.controllerValues[7], 100);
    EXPECT_EQ(Parser::midi.getInput(), nullptr);
}

TEST_F(BlockInOut, TheNoteReportComesOnlyFromBlocksThatSetNoteTexts)
{
    Collector handler;
    engine->live.handler = &handler;
    song().patterns[0].clear(16);
    noteAt(2, 0);
    engine->playPattern(0, 0);
    ASSERT_EQ(block(), Pelorn::Rendered);
    // Read without any wait, unlike the socket tests below: the report must have reached the
    // handler by the time the block returns.
    const std::string report = handler.get();
    ASSERT_EQ(report.rfind("Note", 0), 0u) << report;
    EXPECT_GT(report.size(), 4u);
    EXPECT_EQ(report.find('\n'), std::string::npos) << "one report, posted as it is";
    // The texts are those the voices set for the block, in channel order.
    const char* started = Qx::_global->display.noteTexts[64 + 2];
    EXPECT_NE(report.find(started), std::string::npos) << started;

    handler.text.clear();
    ASSERT_EQ(block(), Pelorn::Rendered); // row 0 goes on sounding: nothing starts or ends
    EXPECT_EQ(handler.get(), "");
    // The handler lives on this test's stack, so the engine has to let go of it before the test
    // returns.
    engine->live.handler = nullptr;
}

TEST_F(BlockInOut, OutQueueLinesReachAListeningServerFromTheSenderThread)
{
    Collector received;
    Pipe server("QuorvalenOut");
    server.receiver = &received;
    // The server must listen before the block runs, since lines that find no listener are dropped
    // and not kept for later.
    ASSERT_TRUE(server.StartServer(true) && server.waitListening(5000));
    engine->live.Post("first");
    engine->live.Post("second");
    ASSERT_EQ(block(), Pelorn::Rendered);
    // The block itself empties the queue; the delivery follows on the sender's thread, which is
    // why the text below is waited for.
    EXPECT_EQ(engine->live.lines.size(), 0u);
    ASSERT_TRUE(QxTest::waitUntil([&] { return !received.get().empty(); }, 10000));
    // Both lines travel in one delivery, each ended by a newline, so the count of deliveries is 1
    // and not 2.
    EXPECT_EQ(received.get(), "first\nsecond\n");
    EXPECT_EQ(engine->outSender.delivered(), 1u);

    // A block without lines sends nothing.
    ASSERT_EQ(block(), Pelorn::Rendered);
    // That nothing is sent cannot be waited for, so the sender gets a short while in which a wrong
    // delivery would show up in handled().
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(engine->outSender.handled(), 1u);
    server.StopServer();
}

// The sender works its socket's path out once, but follows the group folder to where it is now.
TEST_F(BlockInOut, OutQueueLinesFollowTheGroupFolderWhenItMoves)
{
    const std::string home = Platform::Foundation::homeFolder();
    // Starts a server in whatever group folder is current, posts one line through a block and
    // reports whether the delivery count rose by exactly one. The server is stopped before the
    // next call, so each folder has its own.
    auto deliver = [&](const char* line) {
        Collector received;
        Pipe server("QuorvalenOut");
        server.receiver = &received;
        EXPECT_TRUE(server.StartServer(true) && server.waitListening(5000));
        const uint64_t delivered = engine->outSender.delivered();
        engine->live.Post(line);
        EXPECT_EQ(block(), Pelorn::Rendered);
        EXPECT_TRUE(QxTest::waitUntil([&] { return received.get() == std::string(line) + "\n"; }, 10000))
            << received.get();
        server.StopServer();
        return engine->outSender.delivered() == delivered + 1;
    };
    EXPECT_TRUE(deliver("here"));
    Platform::Foundation::setUserRoot(home + "/moved");
    EXPECT_TRUE(deliver("there"));
    Platform::Foundation::setUserRoot(home);
    EXPECT_TRUE(deliver("back"));
}

// A group folder or a socket of another user could belong to someone who reads the replies:
// the sender gives them nothing, though a server listens there.
TEST_F(BlockInOut, OutQueueLinesNeverGoToAnotherUsersFolderOrSocket)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user";
    const std::string home = Platform::Foundation::homeFolder();
    struct Case
    {
        const char* root;
        bool foreignFolder;
    };
    // The folder changes its owner before the server starts, the socket only afterwards, because
    // the socket does not exist until the server has made it.
    for (const Case c : {Case{"/foreign-folder", true}, Case{"/foreign-socket", false}}) {
        SCOPED_TRACE(c.root);
        Platform::Foundation::setUserRoot(home + c.root);
        std::string socket;
        ASSERT_TRUE(Pipe::socketPath("QuorvalenOut", socket));
        const std::string folder = socket.substr(0, socket.rfind('/'));
        if (c.foreignFolder) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        Collector received;
        Pipe server("QuorvalenOut");
        server.receiver = &received;
        ASSERT_TRUE(server.StartServer(true) && server.waitListening(5000));
        if (!c.foreignFolder) {
            ASSERT_EQ(::chown(socket.c_str(), 65534, 65534), 0);
        }
        // handled() also counts lines that were refused. Once it has gone up by one the sender is
        // done with this post, so an empty text then means refused and not merely late.
        const uint64_t handled = engine->outSender.handled();
        engine->live.Post("secret");
        ASSERT_EQ(block(), Pelorn::Rendered);
        EXPECT_TRUE(QxTest::waitUntil([&] { return engine->outSender.handled() == handled + 1; }, 10000));
        EXPECT_EQ(received.get(), "");
        server.StopServer();
    }
    Platform::Foundation::setUserRoot(home);
    EXPECT_EQ(engine->outSender.delivered(), 0u);
}

TEST_F(BlockInOut, OutQueueLinesWithNoOneListeningAreDroppedSilently)
{
    ASSERT_TRUE(engine->live.server.waitListening(5000)); // its own line comes first
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    engine->live.Post("nobody hears this");
    ASSERT_EQ(block(), Pelorn::Rendered);
    // A loaded machine may take a while to run the sender thread.
    const bool handled = QxTest::waitUntil([&] { return engine->outSender.handled() == 1; }, 10000);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Checked after both captures have ended: an early return while they were active would leave
    // the output of later tests redirected.
    ASSERT_TRUE(handled);
    EXPECT_EQ(engine->outSender.delivered(), 0u);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(engine->live.lines.size(), 0u);
}

TEST_F(BlockInOut, ExportWritesEachBlockOfSongAndPatternModeInterleaved)
{
    song().patterns[0].clear(16);
    noteAt(0, 0);
    // Panned hard left, so that the channels differ.
    Qx::PelornRow& cell = song().patterns[0].tracks[0].cells[0];
    // The qualified name picks the type field of the base PelornSubrowData, which holds the
    // command that belongs to the parameters below.
    cell.PelornSubrowData::type = 'S';
    cell.parameter[0] = '8';
    cell.parameter[1] = '0';
    engine->setExporting(1);
    ASSERT_NE(engine->exportFile, nullptr);
    struct Case
    {
        int playMode, frames;
        // Blocks in play modes 1 and 0 and an empty block add nothing to the file, and they sit
        // between and after the written ones, so that the byte count would show any stray frame.
        bool written;
    } cases[] = {{5, 512, true}, {5, 333, true}, {1, 512, false}, {0, 64, false}, {5, 0, false}};
    std::vector<float> peaks; // left and right of each written block
    size_t expected = 0;
    for (const Case& c : cases) {
        // The pattern starts anew for each written block so that its note sounds in it. The play
        // mode is set after that call, so that the case's value is the one that stands.
        if (c.playMode == 5) engine->playPattern(0, 0);
        engine->playMode = c.playMode;
        ASSERT_EQ(block(c.frames), Pelorn::Rendered);
        if (!c.written) continue;
        // A frame is a left and a right float, 8 bytes: 512 and 333 frames make 4096 + 2664 = 6760
        // bytes in all.
        expected += size_t(c.frames) * 8;
        peaks.push_back(engine->outputBus.peak[0]);
        peaks.push_back(engine->outputBus.peak[1]);
    }
    // The export has to end before the file is read, because a writer thread puts the samples
    // there and may still hold some back.
    engine->setExporting(0);
    const std::string bytes = QxTest::readFile(engine->getExportPath());
    ASSERT_EQ(bytes.size(), expected);
    // The meters measure the same samples the export took: each block's peaks, channel by channel.
    std::vector<float> data(bytes.size() / sizeof(float));
    std::memcpy(data.data(), bytes.data(), bytes.size());
    size_t at = 0;
    // The position in the samples runs on from one written block to the next, while the cases that
    // wrote nothing are skipped; a missing or doubled frame would therefore shift every later
    // peak.
    for (size_t b = 0, k = 0; b < std::size(cases); ++b) {
        if (!cases[b].written) continue;
        float left = 0, right = 0;
        for (int i = 0; i < cases[b].frames; ++i, at += 2) {
            left = std::max(left, std::fabs(data[at]));
            right = std::max(right, std::fabs(data[at + 1]));
        }
        EXPECT_EQ(left, peaks[k++]) << "block " << b;
        EXPECT_EQ(right, peaks[k++]) << "block " << b;
    }
    // Guards the comparisons above: silence would match silence, and equal channels would hide a
    // left and right that were exchanged.
    EXPECT_GT(peaks[0], 0.0f);
    EXPECT_NE(peaks[0], peaks[1]);
}

TEST_F(BlockInOut, AFullExportRingDropsFramesAndSaysSoWhenTheExportEnds)
{
    // A pipe nobody reads yet: the writer blocks and the ring fills.
    const std::string path = engine->getExportPath();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A non-blocking open for reading succeeds without a writer. It must come first, since opening
    // a FIFO for writing would otherwise wait for a reader.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    engine->setExporting(1);
    ASSERT_NE(engine->exportFile, nullptr);
    std::vector<float> left(16384, 0.5f), right(16384, -0.5f);
    // Eight blocks more than fit into kFrames, or 131072 frames of 8 bytes: 1 MiB that the unread
    // pipe cannot swallow either.
    const int blocks = int(Qx::ExportWriter::kFrames / 16384) + 8;
    for (int i = 0; i < blocks; ++i)
        engine->exportWriter.write(left.data(), right.data(), 16384);

    std::atomic<size_t> read{0};
    // Reading starts only after all writes, when frames have already been lost. The descriptor is
    // made blocking again, so that read() returns 0 at the writer's close and not merely because
    // the pipe is empty for a moment.
    std::thread drain([&] {
        ::fcntl(reader, F_SETFL, 0);
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(reader, chunk, sizeof chunk)) > 0)
            read += size_t(n);
    });
    // The drain thread must be running by now: the writer is stuck on the full pipe, and the
    // export can end only once somebody reads.
    engine->setExporting(0);
    drain.join();
    ::close(reader);
    const uint64_t kept = read / 8;
    // Fewer frames came through than were offered, so the warning below has a real loss to report:
    // the frames offered less those read.
    ASSERT_LT(kept, uint64_t(blocks) * 16384u);
    const std::string expected =
        "WARNING: Export dropped " + std::to_string(uint64_t(blocks) * 16384u - kept) + " frames.";
    EXPECT_EQ(Qx::_global->log.getNewest(0), expected);
}

TEST_F(BlockInOut, AStopThatFoundTheSongLockBusySendsItsNoteOffsInTheNextBlock)
{
    hub().device(2).state->notes[3][60] = 1; // a note sounding on a destination
    // Counts the recorded packets of exactly this note-off: status 0x80 plus channel 3, key 60,
    // velocity 0. They match the note marked as sounding above.
    auto noteOffs = [&] {
        int n = 0;
        for (const auto& p : recorder.packets())
            if (p.bytes == std::vector<uint8_t>{0x83, 60, 0}) ++n;
        return n;
    };
    {
        Platform::Clock::setSource(nullptr); // the stop's timed wait needs a clock that moves
        QxTest::SongLockHolder holder(song());
        engine->stop();
        EXPECT_EQ(noteOffs(), 0);
    }
    ASSERT_EQ(block(64), Pelorn::Rendered);
    EXPECT_EQ(noteOffs(), 1);
    ASSERT_EQ(block(64), Pelorn::Rendered);
    EXPECT_EQ(noteOffs(), 1) << "once";
}

TEST_F(BlockInOut, ThePerVoiceSynthesiserModeTidiesItsVoiceTable)
{
    Qx::PelornV2& synth = engine->midi.synth;
    struct Case
    {
        V2::VoiceMapEntry before;
        int32_t channel; // after a block in per-voice mode
    } cases[] = {
        {{3, 0, 0.0f}, -1}, // silent and released: freed
        {{4, 1, 0.5f}, 4},  // still held
        {{5, 0, 0.3f}, 5},  // released but still sounding
        {{-1, 0, 0.0f}, -1},
    };
    // Mode 1 tidies the table, mode 0 must leave the same entries untouched. The table is filled
    // again for each mode, as the first pass changes it.
    for (int mode : {1, 0}) {
        synth.synth.instance().mode = mode;
        for (size_t i = 0; i < std::size(cases); ++i)
            synth.synth.voicemap[i] = cases[i].before;
        ASSERT_EQ(block(64), Pelorn::Rendered);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const V2::VoiceMapEntry& e = synth.synth.voicemap[i];
            EXPECT_EQ(e.channel, mode == 1 ? cases[i].channel : cases[i].before.channel) << mode << " " << i;
            // In per-voice mode the level goes back to 0 for held and sounding voices too, 0.5 and
            // 0.3 alike, so each block judges a voice by the sound made since the last one.
            EXPECT_EQ(e.level, mode == 1 ? 0.0f : cases[i].before.level) << mode << " " << i;
            EXPECT_EQ(e.count, cases[i].before.count) << mode << " " << i;
        }
    }
}

TEST_F(BlockInOut, TheSharedReverbsFollowTheEngineRate)
{
    // The rate goes up, stays for a second block and goes down, so that a change in either
    // direction and none at all are covered for both units.
    for (float rate : {44100.0f, 48000.0f, 48000.0f, 22050.0f}) {
        engine->setSampleRate(rate);
        ASSERT_EQ(block(64), Pelorn::Rendered);
        for (int u = 0; u < 2; ++u)
            EXPECT_EQ(Qx::ReverbS::reverbs[u].fdn.rate, int(rate)) << rate << " unit " << u;
    }
}

} // namespace
