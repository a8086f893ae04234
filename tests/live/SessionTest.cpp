// The collaboration session against a scripted loopback service: rounds, the pending queue,
// applying replies to the song, collaborators, reports and checkout.
#include "live/Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "base/RenderThread.h"
#include "engine/Global.h"
#include "formula/PelornFormula.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "tests/live/LiveSupport.h"
#include "tests/support/TestRunLoop.h"
#include "tests/support/Wait.h"

using namespace Qx;
using Qx::Network::Session;

namespace {

// Spells a block as the sync page receives it, so that a pending block can be compared with the t
// field of a request.
std::string hexOf(const Memory& block)
{
    std::string out;
    for (uint64_t i = 0; i < block.size; ++i)
        out += HexString[block.data[i]];
    return out;
}

// The length goes along because records hold zero bytes, which a C string would end at.
Memory memoryOf(const std::string& bytes)
{
    return Memory(bytes.data(), bytes.size());
}

std::string bytesOf(const Stream& stream)
{
    return std::string(stream.data(), stream.size());
}

// The records that turn `older` into `newer`, as one pattern block "p" + index + records.
std::string patternBlock(const PelornPattern& older, const PelornPattern& newer, int index)
{
    Stream stream;
    older.diff(newer, stream);
    // The index travels as a single byte, which is enough for the module's 200 patterns.
    return std::string{'p', static_cast<char>(index)} + bytesOf(stream);
}

// Gives -1 where getRow has no cell, so a test can look at a place that was never written without
// checking for null first.
int pitchAt(const PelornPattern& pattern, int channel, int row)
{
    const PelornSubrow* cell = pattern.getRow(channel, row, 0);
    return cell ? cell->pitch : -1;
}

// The process's shared object, whose log takes the session's messages.
Global& sharedGlobal()
{
    // Made on the first call and kept until the process ends. _global is set again on every call,
    // so the log read here is the one the session writes to.
    static Global* global = new Global;
    _global = global;
    return *global;
}

// The newest log message after a marker, so that a repeat still shows.
struct LogWatch
{
    LogWatch() { sharedGlobal().log.log("-- watch --"); }
    // An empty string means that nothing was logged after the marker.
    std::string message() const
    {
        const std::string newest = sharedGlobal().log.getNewest(0);
        return newest == "-- watch --" ? std::string() : newest;
    }
};

// A service whose sync, list and checkout pages answer what the test scripted; a closed gate
// holds sync requests until it opens.
class CollaborationSession : public testing::Test
{
protected:
    // The handler reads the scripted answers under the mutex, as the test thread changes them
    // while requests are being served. Each page has its own source: a queue for sync, one fixed
    // string each for the list and the checkout.
    CollaborationSession()
    {
        service.server.setHandler([this](const QxTest::HttpRequest& r) {
            QxTest::HttpResponse response;
            std::unique_lock<std::mutex> guard(mutex);
            if (r.path == "/live/sync.asp") {
                // Waiting gives the mutex back, so the other pages go on answering and the test
                // can still script replies while a sync request is held.
                opened.wait(guard, [this] { return gateOpen; });
                if (!syncReplies.empty()) {
                    response.body = syncReplies.front();
                    syncReplies.pop_front();
                } else {
                    // With nothing scripted a round still succeeds: this is an accepted reply with
                    // version 1 and no records.
                    response.body = "SYNCu00000001";
                }
            } else if (r.path == "/live/collaborators2.asp") {
                response.body = list;
            } else if (r.path == "/live/checkout.asp") {
                response.body = checkout;
            } else if (r.path == "/live/cursor.asp") {
                response.hang = hangReports;
            }
            return response;
        });
    }
    ~CollaborationSession() override
    {
        // The gate opens first, because a round still held at the service would keep the session's
        // end waiting until the request timed out.
        openGate();
        session.reset();
    }

    // Replies are used up in order, one per sync request; after the last one the default answer
    // returns.
    void scriptSync(const std::string& reply)
    {
        std::lock_guard<std::mutex> guard(mutex);
        syncReplies.push_back(reply);
    }
    void closeGate()
    {
        std::lock_guard<std::mutex> guard(mutex);
        gateOpen = false;
    }
    void openGate()
    {
        std::lock_guard<std::mutex> guard(mutex);
        gateOpen = true;
        opened.notify_all();
    }
    std::vector<QxTest::HttpRequest> syncs() const { return service.server.requestsTo("/live/sync.asp"); }
    // Needs at least one sync request to have arrived, since it takes the last element without a
    // check.
    std::map<std::string, std::string> lastSync() const { return QxTest::formFields(syncs().back().body); }

    // Declared before the session, so the run loop that drives its timer exists first and goes
    // last.
    QxTest::TestRunLoop runLoop;
    QxTest::LoopbackService service{3.0};
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = true;
    bool hangReports = false;
    std::deque<std::string> syncReplies;
    // The bare header is a valid list without entries.
    std::string list = "CLBR";
    std::string checkout;
    std::unique_ptr<PelornModule> song = std::make_unique<PelornModule>();
    std::unique_ptr<Session> session = std::make_unique<Session>();
};

} // namespace

// Sync runs a whole round on the calling thread, so the requests can be counted as soon as it
// returns. Each round sends the version that the previous reply brought.
TEST_F(CollaborationSession, EmptyRoundSendsTheVersionAndFetchesTheList)
{
    session->Sync();
    EXPECT_TRUE(syncs().empty()) << "not connected";

    ASSERT_TRUE(session->Connect("ann & bob", 7));
    scriptSync("SYNCu0000002A");
    session->Sync();
    ASSERT_EQ(syncs().size(), 1u);
    // The version is 0 before the first reply. The reply's 0000002A is hex for 42, which the next
    // round sends in decimal.
    EXPECT_EQ(syncs()[0].body, "u=ann%20%26%20bob&s=7&t=&v=0");
    EXPECT_EQ(session->version(), 42u);
    session->Sync();
    EXPECT_EQ(lastSync().at("v"), "42");
    EXPECT_EQ(lastSync().at("t"), "");
    // Two rounds ran, and each asked for the list once. The list request carries only the user and
    // the session number.
    const auto lists = service.server.requestsTo("/live/collaborators2.asp");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].body, "u=ann%20%26%20bob&s=7");
}

// Blocks leave the queue for good only when a reply is accepted. Both kinds of failure are tried,
// a wrong answer and a dead port, and then one good reply clears all that has gathered.
TEST_F(CollaborationSession, UnacknowledgedBlocksTravelAgainInFrontOfNewOnes)
{
    ASSERT_TRUE(session->Connect("ann", 1));
    PelornPattern& edited = song->patterns[3];
    // SetPattern makes the session's copy of the pattern, against which Push looks for
    // differences. It has to come before the edit, or the copy would already hold it.
    session->SetPattern(edited);
    edited.tracks[0].cells[0].pitch = 60;
    EXPECT_TRUE(session->Push(edited));
    EXPECT_FALSE(session->Push(edited)) << "the copy already holds the change";
    auto pending = session->pendingBlocks();
    ASSERT_EQ(pending.size(), 1u);
    const Memory first = pending[0];
    // A pattern block carries the pattern's number twice: as its id and as the byte after the 'p'.
    EXPECT_EQ(first.id, 3u);
    EXPECT_EQ(first.data[0], 'p');
    EXPECT_EQ(first.data[1], 3);

    // Refused: the block comes back.
    scriptSync("NOPE");
    session->Sync();
    EXPECT_EQ(lastSync().at("t"), hexOf(first));
    ASSERT_EQ(session->pendingBlocks().size(), 1u);

    // Nothing listens: the block comes back in front of a newer one.
    edited.tracks[1].cells[1].pitch = 61;
    ASSERT_TRUE(session->Push(edited));
    const Memory second = session->pendingBlocks().back();
    auto& defaults = Platform::Foundation::UserDefaults::standardUserDefaults();
    {
        // The address is taken from a server that closes at the end of this scope. The connected
        // session goes to it at the next Sync, so the address is read anew for each round.
        QxTest::LoopbackHttpServer gone;
        defaults.setString(gone.url(), "Collaboration Service");
    }
    testing::internal::CaptureStdout();
    session->Sync();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("curl_easy_perform() failed"), std::string::npos);
    defaults.setString(service.server.url(), "Collaboration Service");
    edited.tracks[2].cells[2].pitch = 62;
    ASSERT_TRUE(session->Push(edited));
    const Memory third = session->pendingBlocks().back();
    pending = session->pendingBlocks();
    ASSERT_EQ(pending.size(), 3u);
    // Order matters: each block is a difference from the state that the one before it left, so an
    // older block may not slip behind a newer one.
    EXPECT_EQ(hexOf(pending[0]) + hexOf(pending[1]), hexOf(first) + hexOf(second));

    // Accepted with 13 bytes: acknowledged, nothing to apply.
    scriptSync("SYNCu00000005");
    session->Sync();
    // All waiting blocks go out in one request, their hex joined without a separator.
    EXPECT_EQ(lastSync().at("t"), hexOf(first) + hexOf(second) + hexOf(third));
    EXPECT_TRUE(session->pendingBlocks().empty());
    EXPECT_EQ(session->receivedCount(), 0u);
    EXPECT_EQ(session->version(), 5u);

    // A long reply that is not accepted (no version record) keeps the blocks too.
    edited.tracks[3].cells[3].pitch = 63;
    ASSERT_TRUE(session->Push(edited));
    scriptSync("SYNCp\x03t\x00\x00 no version here");
    session->Sync();
    EXPECT_EQ(session->pendingBlocks().size(), 1u);
    EXPECT_EQ(session->receivedCount(), 0u);
}

// Pushing a channel leaves the session's copy as it was, unlike pushing a pattern. The same change
// is therefore found and queued again until the record comes back in a reply and Apply brings the
// copy up to date.
TEST_F(CollaborationSession, ChannelPushesRepeatUntilTheServiceReturnsThem)
{
    ASSERT_TRUE(session->Connect("ann", 1));
    EXPECT_FALSE(session->Push(*song)) << "default channels match the copies";
    song->channels[5].volume = 40;
    ASSERT_TRUE(session->Push(*song));
    ASSERT_TRUE(session->Push(*song));
    const auto pending = session->pendingBlocks();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].data[0], 'c');
    EXPECT_EQ(pending[0].data[1], 5);

    // The service sends the record back: the copy takes it and the next push finds nothing.
    session->receive(memoryOf(
        "SYNC" + std::string(reinterpret_cast<char*>(pending[0].data), pending[0].size) + "u00000002"));
    // Apply's result is a set of flags: 2 says that channels changed, 1 that the edited pattern
    // did.
    EXPECT_EQ(session->Apply(*song), 2);
    EXPECT_EQ(session->channelCopy(5).volume, 40);
    EXPECT_FALSE(session->Push(*song));
}

// Follows one reply from Sync to the song. Sync only queues it, and Apply later writes its records
// into the song and, where they concern the edited pattern or a channel, into the session's copies
// as well.
TEST_F(CollaborationSession, AcceptedRepliesAreAppliedToTheSongAndTheEditedCopy)
{
    ASSERT_TRUE(session->Connect("ann", 1));
    session->SetPattern(song->patterns[3]);

    PelornPattern remote(song->patterns[3]);
    remote.tracks[2].cells[5].pitch = 72;
    PelornPattern other(song->patterns[9]);
    other.tracks[0].cells[0].pitch = 50;
    Channel renamed = song->channels[4];
    std::strcpy(renamed.name, "Strings");
    Stream channelRecord;
    song->channels[4].diff(renamed, channelRecord);
    // The channel record comes from diff with its leading letter, while patternBlock has to put
    // the 'p' and the number in front itself.
    const std::string reply = "SYNC" + bytesOf(channelRecord) + patternBlock(song->patterns[3], remote, 3) +
                              patternBlock(song->patterns[9], other, 9) + "u00000009";
    scriptSync(reply);
    session->Sync();
    // The count is of replies, not of records: the three records of this one wait together.
    EXPECT_EQ(session->receivedCount(), 1u);
    EXPECT_TRUE(session->takeChanged());
    EXPECT_EQ(pitchAt(song->patterns[3], 2, 5), -1) << "nothing changes before Apply";

    // 3 is both flags, 2 for the renamed channel and 1 for the edited pattern.
    EXPECT_EQ(session->Apply(*song), 3);
    EXPECT_EQ(pitchAt(song->patterns[3], 2, 5), 72);
    EXPECT_EQ(pitchAt(session->patternCopy(), 2, 5), 72);
    EXPECT_EQ(session->patternCopy().index, 3);
    EXPECT_EQ(pitchAt(song->patterns[9], 0, 0), 50);
    EXPECT_STREQ(song->channels[4].name, "Strings");
    EXPECT_STREQ(session->channelCopy(4).name, "Strings");
    EXPECT_EQ(session->receivedCount(), 0u);
    EXPECT_EQ(session->version(), 9u);
    // If Apply changed the song but not the copy, this Push would send the remote edit back as a
    // local one.
    EXPECT_FALSE(session->Push(song->patterns[3])) << "the copy matches the song";
    EXPECT_EQ(session->Apply(*song), 0) << "nothing left to apply";

    // A block for another pattern changes the song but not the flag.
    PelornPattern later(song->patterns[9]);
    later.tracks[0].cells[1].pitch = 51;
    session->receive(memoryOf("SYNC" + patternBlock(song->patterns[9], later, 9) + "u0000000A"));
    EXPECT_EQ(session->Apply(*song), 0);
    EXPECT_EQ(pitchAt(song->patterns[9], 0, 1), 51);
}

// In four of the cases a good block for the edited pattern stands before the bad record, so its
// pitch of 40 tells whether anything was applied. A bad channel record stops the whole reply and
// leaves it queued; a bad version or an unknown letter still lets the block in front take effect.
TEST_F(CollaborationSession, BadRecordsAreLoggedWithTheReplyPrinted)
{
    ASSERT_TRUE(session->Connect("ann", 1));
    session->SetPattern(song->patterns[3]);
    PelornPattern remote(song->patterns[3]);
    remote.tracks[0].cells[0].pitch = 40;
    const std::string good = patternBlock(song->patterns[3], remote, 3);
    const struct
    {
        const char* name;
        std::string reply;
        const char* message;
        int flags;
        size_t kept; // replies still queued afterwards
        int pitch;   // of the edited cell afterwards
    } cases[] = {
        {"channel past 64", "SYNC" + good + std::string("c\x46\x01\x20", 4) + "u00000002",
         "ERROR: NETWORK ERROR: Sync failed (Invalid channel data).\n", 0, 1, -1},
        {"channel record cut", "SYNC" + good + std::string("c\x01\x01", 3),
         "ERROR: NETWORK ERROR: Sync failed (Invalid channel data).\n", 0, 1, -1},
        {"version not hex", "SYNC" + good + "u0000G002" + good,
         "ERROR: NETWORK ERROR: Sync failed (Invalid version data).\n", 1, 0, 40},
        {"unexpected letter", "SYNC" + good + "zz", "ERROR: NETWORK ERROR: Sync failed (Unexpected data).\n",
         1, 0, 40},
        {"track past 64", "SYNC" + std::string("p\x03t\x50\x00", 5) + "u00000002",
         "ERROR: NETWORK ERROR: Update failed (Decoding error).\n", 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty pattern 3, since an earlier one may have left the pitch
        // 40 in it.
        song->patterns[3].clear(64);
        // Going by way of another pattern makes the return to pattern 3 a real change, so the copy
        // is taken from the cleared cells.
        session->SetPattern(song->patterns[9]);
        session->SetPattern(song->patterns[3]);
        // Made after the set-up, so that only messages from this case's reply count.
        LogWatch watch;
        session->receive(memoryOf(c.reply));
        testing::internal::CaptureStdout();
        EXPECT_EQ(session->Apply(*song), c.flags);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(watch.message(), c.message);
        EXPECT_NE(printed.find('*'), std::string::npos) << "the failing byte is marked";
        EXPECT_EQ(session->receivedCount(), c.kept);
        EXPECT_EQ(pitchAt(song->patterns[3], 0, 0), c.pitch);
        while (session->receivedCount() > 0) {
            // Drop what a failing channel record left queued.
            session->Disconnect();
            ASSERT_TRUE(session->Connect("ann", 1));
        }
    }
    // Replies of one to five bytes are skipped.
    session->receive(memoryOf("SYNCc"));
    // "SYNCc" has five bytes and would end inside a channel record, yet it is dropped without an
    // error and does not stay queued.
    EXPECT_EQ(session->Apply(*song), 0);
    EXPECT_EQ(session->receivedCount(), 0u);
}

// The run loop's clock moves only through advance, while the rounds run on another thread in real
// time. The test therefore waits for the server to see a request before it goes on.
TEST_F(CollaborationSession, TimerStartsOneRoundPerTickAndNeverTwoAtOnce)
{
    ASSERT_TRUE(session->Connect("ann", 1));
    EXPECT_TRUE(session->isRunning());
    closeGate();
    runLoop.loop.advance(1000);
    ASSERT_TRUE(QxTest::waitUntil([&] { return syncs().size() == 1; }, 3000));
    for (int tick = 0; tick < 3; ++tick)
        runLoop.loop.advance(1000);
    // Real time has to pass here, or a second round started by mistake might not have reached the
    // server before the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(syncs().size(), 1u) << "a held round keeps the next from starting";
    openGate();
    ASSERT_TRUE(QxTest::waitUntil(
        [&] { return service.server.requestsTo("/live/collaborators2.asp").size() == 1; }, 3000));
    // The list request is the last of a round. The server must be done with it, and the client
    // gets another 50 ms to finish, because a tick that comes too early would start nothing.
    ASSERT_TRUE(QxTest::waitUntil([&] { return service.server.active() == 0; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runLoop.loop.advance(1000);
    EXPECT_TRUE(QxTest::waitUntil([&] { return syncs().size() == 2; }, 3000));

    session->Disconnect();
    EXPECT_FALSE(session->isRunning());
    // Session number -1 stands for not connected.
    EXPECT_EQ(session->getContext().session, -1);
    runLoop.loop.advance(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(syncs().size(), 2u) << "no rounds after Disconnect";
}

// Disconnect waits for the round on its way, so the request's time-out bounds how long it can
// take.
TEST_F(CollaborationSession, DisconnectReturnsWithinTheTimeOutBehindAHungRound)
{
    // Set before the first round, in place of the fixture's 3 seconds, so that the limit of 3.0
    // below leaves plenty of room.
    Platform::Foundation::UserDefaults::standardUserDefaults().setFloat(0.5, "Collaboration Timeout");
    ASSERT_TRUE(session->Connect("ann", 1));
    session->SetPattern(song->patterns[0]);
    song->patterns[0].tracks[0].cells[0].pitch = 60;
    ASSERT_TRUE(session->Push(song->patterns[0]));
    closeGate();
    runLoop.loop.advance(1000);
    ASSERT_TRUE(QxTest::waitUntil([&] { return syncs().size() == 1; }, 3000));
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    session->Disconnect();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The message proves that the round really ended by its time-out and that Disconnect did not
    // return before it.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Timeout was reached"), std::string::npos);
    EXPECT_LT(seconds, 3.0);
    // A failed round normally puts its blocks back. After Disconnect they must be gone, or they
    // would travel in the next session.
    EXPECT_TRUE(session->pendingBlocks().empty());
    EXPECT_TRUE(session->patternCopy().isEmpty(true));
}

TEST_F(CollaborationSession, TheEditorsCallsNeverWaitForARoundOnItsWay)
{
    // A call that waited for the round would return only once the request had given up.
    Platform::Foundation::UserDefaults::standardUserDefaults().setFloat(10.0, "Collaboration Timeout");
    ASSERT_TRUE(session->Connect("ann", 1));
    session->SetPattern(song->patterns[0]);
    // The reply is built from two separate patterns of the default length, so the remote edit
    // holds one cell only and does not touch the local ones.
    PelornPattern before, after;
    before.clear(DEFAULT_ROWS);
    after.clear(DEFAULT_ROWS);
    after.tracks[1].cells[2].pitch = 42;
    scriptSync("SYNC" + patternBlock(before, after, 0) + "u00000002");
    runLoop.loop.advance(1000);
    ASSERT_TRUE(QxTest::waitUntil([&] { return syncs().size() == 1; }, 3000));
    closeGate();
    song->patterns[0].tracks[0].cells[0].pitch = 60;
    ASSERT_TRUE(session->Push(song->patterns[0]));
    // Ticks until the first round has ended and the second one has begun.
    ASSERT_TRUE(QxTest::waitUntil(
        [&] {
            runLoop.loop.advance(1000);
            return syncs().size() == 2;
        },
        3000));

    // The second round is held at the service: every call of the editor's thread answers now.
    testing::internal::CaptureStdout();
    // The first round's reply was queued when that round ended, so it can be applied while the
    // second is still held.
    EXPECT_EQ(session->Apply(*song), 1);
    EXPECT_EQ(pitchAt(song->patterns[0], 1, 2), 42);
    EXPECT_EQ(session->version(), 2u);
    EXPECT_EQ(session->receivedCount(), 0u);
    song->patterns[0].tracks[0].cells[1].pitch = 61;
    EXPECT_TRUE(session->Push(song->patterns[0]));
    // The list answer is the bare header, so the first entry has no name. The call matters here
    // because it must not wait either.
    EXPECT_EQ(session->collaborator(0).name, "");
    // With a time-out of 10 seconds, a call that waited would have come back only after this
    // message was printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Timeout was reached"), std::string::npos)
        << "the calls waited for the request";
    openGate();
}

TEST_F(CollaborationSession, ADisconnectWaitsForOneReportAtAHungServiceNotForEach)
{
    Platform::Foundation::UserDefaults::standardUserDefaults().setFloat(1.0, "Collaboration Timeout");
    // Only the cursor page hangs; sync and list requests would still be answered.
    hangReports = true;
    ASSERT_TRUE(session->Connect("ann", 1));
    testing::internal::CaptureStdout();
    // Five different rows, because a cursor that has not moved is not reported.
    for (int16_t row = 1; row <= 5; ++row)
        session->Cursor(Position{0, 0, 0, row, 0});
    // One report must be on its way before Disconnect, or there would be nothing to wait for.
    ASSERT_TRUE(
        QxTest::waitUntil([&] { return !service.server.requestsTo("/live/cursor.asp").empty(); }, 3000));
    session->Disconnect();
    testing::internal::GetCapturedStdout();
    // Only the report on its way reached the service; the waiting ones went with the session.
    EXPECT_EQ(service.server.requestsTo("/live/cursor.asp").size(), 1u);
    EXPECT_FALSE(session->isConnected());
}

// Reads lists that are cut or malformed at each part of an entry. An entry counts only when it is
// complete, and the entries before a broken one are kept.
TEST_F(CollaborationSession, CollaboratorListsAreReadWithinTheReply)
{
    // An entry is the name, an @, four cursor bytes (channel, column, row, subrow) and a tail. The
    // tail is either '$', four hex digits of length, the text and two closing bytes, or a single
    // other byte when there is no text.
    auto entry = [](const std::string& name, int channel, int column, int row, int subrow,
                    const std::string& tail) {
        return name + "@" + std::string{char(channel), char(column), char(row), char(subrow)} + tail;
    };
    std::string nine = "CLBR";
    for (int i = 0; i < 9; ++i)
        nine += entry("user" + std::to_string(i), i, 0, i, 0, "$0002hi\r\n");
    // In the odder cases, 00FF announces 255 bytes where two follow, so the entry is refused,
    // while 0005 covers "ab", a NUL and "cd", of which only "ab" is kept.
    const struct
    {
        const char* name;
        std::string reply;
        int filled;           // entries with a name
        const char* lastName; // of the last filled entry
        const char* lastText;
    } cases[] = {
        {"nine entries fill eight", nine, 8, "user7", "hi"},
        {"no @", "CLBRann", 0, "", ""},
        {"cut in the cursor", "CLBR" + entry("ann", 1, 2, 3, 4, "").substr(0, 7), 0, "", ""},
        {"cut after the cursor", "CLBR" + entry("ann", 1, 2, 3, 4, ""), 0, "", ""},
        {"text length past the end", "CLBR" + entry("ann", 1, 2, 3, 4, "$00FFab"), 0, "", ""},
        {"text length not hex", "CLBR" + entry("ann", 1, 2, 3, 4, "$00x2ab.."), 0, "", ""},
        {"text ends at a NUL", "CLBR" + entry("ann", 1, 2, 3, 4, std::string("$0005ab\0cd..", 12)), 1, "ann",
         "ab"},
        {"no text part", "CLBR" + entry("ann", 1, 2, 3, 4, "x") + entry("bob", 2, 0, 0, 0, "x"), 2, "bob",
         ""},
        {"second entry cut", "CLBR" + entry("ann", 1, 2, 3, 4, "x") + "bo", 1, "ann", ""},
        {"not a list", "SYNCann@\x01\x02\x03\x04x", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so that no entry of an earlier list can be counted.
        Session fresh;
        fresh.readCollaborators(memoryOf(c.reply));
        int filled = 0;
        for (int i = 0; i < Session::kCollaborators; ++i)
            if (!fresh.collaborator(i).name.empty()) ++filled;
        EXPECT_EQ(filled, c.filled);
        // With nothing filled the index would be -1; max turns it into 0, whose empty name and
        // text are what those cases expect.
        const Session::Collaborator last = fresh.collaborator(std::max(filled - 1, 0));
        EXPECT_EQ(last.name, c.lastName);
        EXPECT_EQ(last.text, c.lastText);
    }

    // Through a round: changes are noticed once, and a cursor in a formula is found.
    list = "CLBR" + entry("ann", 1, 0x82, 3, 0, "x") + entry("bob", 2, 0x02, 5, 0, "x");
    ASSERT_TRUE(session->Connect("me", 1));
    session->Sync();
    // Reading the flag also clears it, so the check after the second round sees only what that
    // round changed.
    EXPECT_TRUE(session->takeChanged());
    session->Sync();
    EXPECT_FALSE(session->takeChanged()) << "the same list again";
    EXPECT_EQ(session->collaborator(0).cursor.row, 3);
    // The column byte 0x82 of ann has its high bit set, which marks a cursor in a formula; bob's
    // 0x02 has not. So 1:3 is found, while bob's own place 2:5 is not, nor are places without a
    // cursor.
    const struct
    {
        int channel, row;
        bool inFormula;
    } probes[] = {{1, 3, true}, {1, 4, false}, {2, 5, false}, {0, 3, false}};
    for (const auto& p : probes) {
        Position at;
        at.channel = static_cast<int16_t>(p.channel);
        at.row = static_cast<int16_t>(p.row);
        EXPECT_EQ(session->inFormulaAt(at), p.inFormula) << p.channel << ":" << p.row;
    }
}

// The session remembers the last cursor and the last text it reported and sends nothing for a
// repeat.
TEST_F(CollaborationSession, CursorAndTextReportsGoOutOnlyWhenChanged)
{
    Position at;
    at.channel = 1;
    at.column = 0x82;
    at.row = 3;
    at.subrow = 4;
    // This call is not remembered either: the same position goes out after Connect.
    session->Cursor(at);
    EXPECT_TRUE(service.server.requests().empty()) << "not connected";

    ASSERT_TRUE(session->Connect("ann", 6));
    session->Cursor(at);
    ASSERT_TRUE(QxTest::waitUntil([&] { return service.server.requestsTo("/live/cursor.asp").size() == 1; }));
    session->Cursor(at);
    // Waiting for the first report and then moving the row gives the second one: 0x1F appears as
    // the third byte of 01821F04.
    at.row = 0x1F;
    session->Cursor(at);
    ASSERT_TRUE(QxTest::waitUntil([&] { return service.server.requestsTo("/live/cursor.asp").size() == 2; }));
    session->Text("ab");
    session->Text("ab");
    ASSERT_TRUE(QxTest::waitUntil([&] { return service.server.requestsTo("/live/text.asp").size() == 1; }));
    session->Disconnect(); // waits for the reports
    const auto cursors = service.server.requestsTo("/live/cursor.asp");
    // Counted again after Disconnect, when no report can still be on its way, so a late duplicate
    // would show.
    ASSERT_EQ(cursors.size(), 2u);
    EXPECT_EQ(cursors[0].body, "u=ann&s=6&t=01820304");
    EXPECT_EQ(QxTest::formFields(cursors[1].body).at("t"), "01821F04");
    const auto texts = service.server.requestsTo("/live/text.asp");
    ASSERT_EQ(texts.size(), 1u);
    // The text goes out in hex with its closing NUL: 61, 62, 00.
    EXPECT_EQ(texts[0].body, "u=ann&s=6&t=616200");
}

// Builds a reply with every pattern encoded in full, where a sync reply has differences, and
// checks that the song ends up equal to it. Local edits and blocks not yet sent are given up.
TEST_F(CollaborationSession, CheckoutReplacesAllPatterns)
{
    auto shared = std::make_unique<PelornModule>();
    std::string reply = "CHKT";
    for (int i = 0; i < PelornModule::kPatterns; ++i) {
        PelornPattern& p = shared->patterns[i];
        // Lengths run from 16 to 115. The cells below use rows under 16, so they exist in the
        // shortest pattern too.
        p.setLength(16 + i % 100);
        p.tracks[i % 64].cells[i % 16].pitch = static_cast<int16_t>(i % 120);
        // The neighbouring track and a row three further on give each pattern a second cell, away
        // from the pitch.
        p.tracks[(i + 1) % 64].cells[(i + 3) % 16].volume = static_cast<uint16_t>(i % 65);
        Stream stream;
        p.encode(stream);
        reply += std::string{'p', static_cast<char>(i)} + bytesOf(stream);
    }
    checkout = reply;
    song->patterns[7].tracks[5].cells[5].pitch = 99; // a local edit that the checkout replaces

    ASSERT_TRUE(session->Connect("ann", 1));
    session->SetPattern(song->patterns[0]);
    song->patterns[0].tracks[0].cells[9].pitch = 1;
    // Leaves a block waiting, which the checkout must throw away: it is a difference from a
    // pattern that no longer exists.
    ASSERT_TRUE(session->Push(song->patterns[0]));
    EXPECT_TRUE(session->Checkout(*song));
    for (int i = 0; i < PelornModule::kPatterns; ++i)
        EXPECT_FALSE(song->patterns[i] != shared->patterns[i]) << "pattern " << i;
    EXPECT_EQ(pitchAt(song->patterns[7], 5, 5), -1);
    // The copy follows the new pattern 0, or the next Push would report the whole checkout as
    // local edits.
    EXPECT_FALSE(session->patternCopy() != shared->patterns[0]);
    EXPECT_TRUE(session->pendingBlocks().empty());
    EXPECT_EQ(session->version(), 0u);

    // Not a checkout, a block without its number or past the 200th, a track record cut short:
    // false, and the song's patterns are cleared.
    for (const std::string& bad : {std::string("NOPE"), std::string("CHKTp"), std::string("CHKTp\xFA", 6),
                                   std::string("CHKTp\0t", 7)}) {
        SCOPED_TRACE(bad);
        checkout = bad;
        EXPECT_FALSE(session->Checkout(*song));
        // Pattern 150 was filled by the good checkout above and lies far behind the point where
        // these replies break off, so it shows that the clearing covers more than the patterns
        // reached.
        EXPECT_TRUE(song->patterns[150].isEmpty(true));
    }
}

// A reader thread takes the song's mutex again and again while the test applies edits that change
// 64 rows at once. If Apply wrote without holding that mutex, the reader could find two pitches in
// one track.
TEST_F(CollaborationSession, RemoteEditsNeverReachTheRenderThreadHalfWritten)
{
    ASSERT_TRUE(session->Connect("ann", 1));
    PelornPattern& played = song->patterns[3];
    // The rows always share one pitch, so a single differing row is proof of a half-written
    // pattern.
    for (int row = 0; row < 64; ++row)
        played.tracks[0].cells[row].pitch = 10;
    session->SetPattern(played);

    std::atomic<bool> stop{false};
    std::atomic<int> attempts{0}, reads{0}, torn{0};
    std::thread render([&] {
        RenderThread::marked = true;
        while (!stop) {
            ++attempts;
            // A result other than zero means that the lock was not obtained in time. The song may
            // not be read then, so the loop tries again.
            if (song->getMutex().wait(10)) continue;
            const int first = pitchAt(song->patterns[3], 0, 0);
            for (int row = 1; row < 64; ++row)
                if (pitchAt(song->patterns[3], 0, row) != first) ++torn;
            // Catches a track that is uniform but holds a pitch that no round ever wrote.
            if (first != 10 && first != 20) ++torn;
            ++reads;
            song->getMutex().unlock();
        }
    });
    // Even rounds write 20 and odd ones 10, so each reply really changes all rows. The last round
    // is number 39, which leaves 10.
    for (int round = 0; round < 40; ++round) {
        PelornPattern next(played);
        for (int row = 0; row < 64; ++row)
            next.tracks[0].cells[row].pitch = round % 2 ? 10 : 20;
        session->receive(memoryOf("SYNC" + patternBlock(played, next, 3) + "u00000001"));
        ASSERT_EQ(session->Apply(*song), 1);
    }
    // The reader may have been shut out during all 40 rounds; without one completed read the count
    // of torn ones would prove nothing.
    QxTest::waitUntil([&] { return reads.load() > 0; });
    stop = true;
    // The thread uses the song and the local counters, so it has to end before they are checked
    // and go out of scope.
    render.join();
    EXPECT_GT(attempts.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(pitchAt(played, 0, 63), 10);
}
