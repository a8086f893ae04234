// The local socket server and the text-command channel behind it, over real UNIX sockets.
#include "base/Pipe.h"
#include "tests/support/Child.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Receive runs on the server's thread while the test's thread counts, so both go through the
// mutex. Each text is copied into a string of its own as it comes in.
struct Collector : Pipe::Receiver
{
    std::mutex mutex;
    std::vector<std::string> texts;
    void Receive(const char* text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(text);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return texts.size();
    }
};

// Starts a server thread that hands its messages to `c` and waits until it listens.
bool serve(Pipe& pipe, Collector* c)
{
    // Set before the thread starts, so the server has its receiver from the first message on. A
    // server that cannot take its socket shows up in waitListening, not in StartServer, as the
    // refusal tests below rely on.
    pipe.receiver = c;
    return pipe.StartServer(true) && pipe.waitListening(5000);
}

// Sends and waits until the receiver has seen `expected` messages (or a second passed).
bool sendAndWait(const char* text, Collector& c, size_t expected)
{
    // Send returning true says nothing about delivery, which happens on the server's thread, hence
    // the wait. expected is the total since c was made, so callers pass a running count: 1, 2, 3.
    return Pipe::Send(text, 0, "QuorvalenLive") && QxTest::waitUntil([&] { return c.count() >= expected; });
}

bool socketExists()
{
    std::string path;
    struct stat st;
    return Pipe::socketPath("QuorvalenLive", path) && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

TEST(Pipe, ServesMessagesOfItsOwnUserAndStopsCleanly)
{
    // Declared first so that it is destroyed last, after the server that keeps its socket below it
    // has gone.
    QxTest::TempDir dir;
    Collector c;
    {
        Pipe pipe("QuorvalenLive");
        ASSERT_TRUE(serve(pipe, &c));
        EXPECT_TRUE(socketExists());

        EXPECT_TRUE(sendAndWait("RUN [1:000]", c, 1));
        // Blank-led messages are ignored; "quit\n" is an ordinary text.
        EXPECT_TRUE(Pipe::Send(" ignored", 0, "QuorvalenLive"));
        // The blank-led text went out before this one, so had it been delivered it would sit at
        // texts[1] and the comparison below would fail.
        EXPECT_TRUE(sendAndWait("quit\n", c, 2));
        ASSERT_EQ(c.texts.size(), 2u);
        EXPECT_EQ(c.texts[0], "RUN [1:000]");
        EXPECT_EQ(c.texts[1], "quit\n");

        // The container is private to the user.
        std::string path;
        ASSERT_TRUE(Pipe::socketPath("QuorvalenLive", path));
        struct stat st;
        ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        pipe.StopServer();
        EXPECT_FALSE(pipe.thread.isActive());
        EXPECT_FALSE(socketExists());
        EXPECT_FALSE(Pipe::Send("late", 0, "QuorvalenLive"));
    }
    EXPECT_EQ(c.count(), 2u);
}

TEST(Pipe, RefusesPeersOfAnotherUser)
{
    QxTest::TempDir dir;
    Collector c;
    Pipe pipe("QuorvalenLive");
    // Set before the start so that the first connection is already judged by it; a client run by
    // this test then counts as a stranger.
    pipe.allowedUser = ::geteuid() + 1; // as if we were someone else
    ASSERT_TRUE(serve(pipe, &c));
    Pipe::Send("CODE 1+1", 0, "QuorvalenLive");
    EXPECT_TRUE(QxTest::waitUntil([&] { return pipe.refused.load() == 1; }));
    EXPECT_EQ(c.count(), 0u);
}

TEST(Pipe, RefusesARealPeerOfAnotherUser)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs to become another user";
    // The unprivileged account, looked up by name.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user \"nobody\" to become";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    QxTest::TempDir dir;
    Collector c;
    Pipe pipe("QuorvalenLive");
    ASSERT_TRUE(serve(pipe, &c));
    // Let the other user reach the socket, so that only the server's own check stands between.
    std::string path;
    ASSERT_TRUE(Pipe::socketPath("QuorvalenLive", path));
    // Climbs from the socket's directory up to and including the temporary one: for a socket
    // /t/a/s under /t it opens /t/a and then /t, where the lengths are equal and the loop stops.
    for (std::string p = path; p.size() > dir.path().size();) {
        p = p.substr(0, p.rfind('/'));
        ::chmod(p.c_str(), 0777);
    }
    ::chmod(path.c_str(), 0777);
    const pid_t child = QxTest::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. _exit leaves without running the parent's destructors and exit handlers in the
        // child; its code, 2 or 3, tells which step failed.
        if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        ::send(s, "CODE stop()", 11, MSG_NOSIGNAL);
        ::close(s);
        ::_exit(0);
    }
    const int status = QxTest::waitChild(child);
    ASSERT_NE(status, -1) << "the other user's client did not end";
    ASSERT_TRUE(WIFEXITED(status));
    // Code 0 proves that the client got as far as connecting, so the refusal counted below is the
    // server's own and not a file permission.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(QxTest::waitUntil([&] { return pipe.refused.load() == 1; }));
    EXPECT_EQ(c.count(), 0u);
    // The owner is still served.
    EXPECT_TRUE(sendAndWait("CODE go()", c, 1));
}

TEST(Pipe, NoMessageStopsTheServerOnlyItsOwnerDoes)
{
    QxTest::TempDir dir;
    Collector c;
    Pipe pipe("QuorvalenLive");
    ASSERT_TRUE(serve(pipe, &c));
    for (const char* text : {"quit", "quit\n"})
        EXPECT_TRUE(Pipe::Send(text, 0, "QuorvalenLive"));
    EXPECT_TRUE(QxTest::waitUntil([&] { return c.count() == 2; }, 3000));
    EXPECT_TRUE(pipe.isListening());
    EXPECT_TRUE(sendAndWait("CODE x", c, 3));
    pipe.StopServer();
    EXPECT_FALSE(pipe.thread.isActive());
    EXPECT_FALSE(socketExists());
}

TEST(Pipe, ASecondServerOfTheNameRefusesAndLeavesTheFirstReachable)
{
    QxTest::TempDir dir;
    Collector first, second;
    Pipe a("QuorvalenLive");
    ASSERT_TRUE(serve(a, &first));
    {
        Pipe b("QuorvalenLive");
        b.receiver = &second;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(b.StartServer(true));
        EXPECT_FALSE(b.waitListening(5000));
        // Ends the server's thread before the capture is read, so that what it prints is complete.
        b.StopServer();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("served by another engine"), std::string::npos) << printed;
    }
    // The second one ended without touching the first's socket.
    EXPECT_TRUE(socketExists());
    EXPECT_TRUE(sendAndWait("CODE x", first, 1));
    EXPECT_EQ(second.count(), 0u);

    // Once the first has gone, the name can be served again.
    a.StopServer();
    Pipe c("QuorvalenLive");
    ASSERT_TRUE(serve(c, &second));
    EXPECT_TRUE(sendAndWait("CODE y", second, 1));
}

// A peer that connects, writes `bytes` (as far as the server takes them) and reads what comes back.
std::string writeAndRead(const std::string& bytes)
{
    int s = -1;
    if (!connectToServer(s, "QuorvalenLive")) return "<no connection>";
    // send may take part of the bytes, so at tracks how far it got. A server that refuses an
    // over-long message may close early; the loop then gives up and the answer is still read.
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(s, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += size_t(n);
    }
    ::shutdown(s, SHUT_WR);
    // The write side was shut just above so that the server sees the end of the message while this
    // side can still read. The limit makes a server that stays silent end the loop below after
    // five seconds instead of hanging the test.
    timeval timeout{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
        got.append(buffer, size_t(n));
    ::close(s);
    return got;
}

TEST(Pipe, HostilePeersLeaveTheServerAnsweringOthers)
{
    QxTest::TempDir dir;
    Collector c;
    Pipe pipe("QuorvalenLive");
    ASSERT_TRUE(serve(pipe, &c));
    const std::string refusal = "ERROR: Message longer than 1023 bytes refused.\n";
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* received; // null: nothing reaches the receiver
        bool refused;
    };
    // "CODE " is 5 bytes, so 1018 more make 1023, the longest accepted, and 1019 make 1024.
    // "whole" stands for the bytes themselves. The binary case counts 14 with the literal's
    // closing zero, and the receiver gets the text up to the first zero byte.
    const Case cases[] = {
        {"longest", "CODE " + std::string(1018, 'x'), "whole", false},
        {"one byte over", "CODE " + std::string(1019, 'x'), nullptr, true},
        {"1 MB", std::string(1 << 20, 'R'), nullptr, true},
        {"binary", std::string("CODE \x01\xff\x80\0rest", 14), "CODE \x01\xff\x80", false},
    };
    size_t expected = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(writeAndRead(k.bytes), k.refused ? refusal : "");
        if (k.received) {
            ++expected;
            ASSERT_TRUE(QxTest::waitUntil([&] { return c.count() == expected; }, 3000));
            // The lock must end with this block: sendAndWait below calls count, which takes the
            // same mutex, and one thread must not lock a std::mutex twice.
            std::lock_guard<std::mutex> lock(c.mutex);
            EXPECT_EQ(c.texts.back(), std::string(k.received) == "whole" ? k.bytes : k.received);
        }
        EXPECT_TRUE(sendAndWait("ping", c, ++expected));
    }

    // A flood of peers that connect and say nothing, while others come and go: each of the
    // others is served.
    std::vector<int> silent(200, -1);
    // A connection that fails leaves -1, which the closing loop skips. The sockets stay open
    // during the five pings, so those are served beside idle peers.
    for (int& s : silent)
        connectToServer(s, "QuorvalenLive");
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(sendAndWait("ping", c, ++expected)) << i;
    for (int s : silent)
        if (s >= 0) ::close(s);
    EXPECT_TRUE(sendAndWait("ping", c, ++expected));
    pipe.StopServer();
}

TEST(Pipe, PathsThatDoNotFitASocketAddressAreRefused)
{
    QxTest::TempDir dir;
    // sun_path holds 108 bytes on Linux, so a name of 120 characters cannot fit whatever directory
    // comes before it.
    const std::string longName(120, 'n');
    std::string path;
    EXPECT_FALSE(Pipe::socketPath(longName.c_str(), path));
    Pipe pipe(longName.c_str());
    ASSERT_TRUE(pipe.StartServer(true));
    EXPECT_FALSE(pipe.waitListening(5000));
    int s = -1;
    EXPECT_FALSE(connectToServer(s, longName.c_str()));
    EXPECT_EQ(s, -1);
    pipe.StopServer();
    EXPECT_FALSE(pipe.thread.isActive());
}

TEST(Pipe, OnlyASocketFileAtThePathIsReplaced)
{
    QxTest::TempDir dir;
    std::string path;
    ASSERT_TRUE(Pipe::socketPath("QuorvalenLive", path));
    const std::string target = dir.file("precious");
    ASSERT_TRUE(QxTest::writeFile(target, "keep"));
    // A regular file, and a link to one: the server refuses the path and leaves them.
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        ::unlink(path.c_str());
        if (link)
            ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        else
            ASSERT_TRUE(QxTest::writeFile(path, "keep"));
        Pipe pipe("QuorvalenLive");
        testing::internal::CaptureStdout();
        ASSERT_TRUE(pipe.StartServer(true));
        EXPECT_FALSE(pipe.waitListening(5000));
        pipe.StopServer();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("ERROR: Failed to bind socket."), std::string::npos) << printed;
        struct stat st;
        // lstat looks at the link itself, where stat would follow it and report the regular file
        // behind it.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), link);
        EXPECT_EQ(QxTest::readFile(path), "keep");
    }
    EXPECT_EQ(QxTest::readFile(target), "keep");

    // A socket left by a server that is gone is taken over.
    ::unlink(path.c_str());
    // Binding creates the socket file and closing leaves it there, so the path then names a socket
    // nobody listens on.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    Collector c;
    Pipe pipe("QuorvalenLive");
    ASSERT_TRUE(serve(pipe, &c));
    EXPECT_TRUE(sendAndWait("ping", c, 1));
    pipe.StopServer();
}

TEST(Pipe, StoppingWaitsForABusyReceiverInsteadOfCancellingIt)
{
    // A receiver that holds a lock while it works: a cancelled server would leave it held.
    struct Slow : Pipe::Receiver
    {
        std::mutex held;
        std::atomic<bool> started{false}, finished{false};
        void Receive(const char*) override
        {
            std::lock_guard<std::mutex> lock(held);
            // Raised with the lock already held, so the test calls StopServer in the middle of the
            // work.
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            finished = true;
        }
    } slow;
    QxTest::TempDir dir;
    Pipe pipe("QuorvalenLive");
    pipe.receiver = &slow;
    ASSERT_TRUE(pipe.StartServer(true) && pipe.waitListening(5000));
    ASSERT_TRUE(Pipe::Send("CODE x", 0, "QuorvalenLive"));
    ASSERT_TRUE(QxTest::waitUntil([&] { return slow.started.load(); }, 3000));
    // Returns after Receive has come to its end: finished is set after the sleep, so a stop that
    // did not wait would find it false.
    pipe.StopServer();
    EXPECT_TRUE(slow.finished);
    EXPECT_FALSE(pipe.thread.isActive());
    EXPECT_TRUE(slow.held.try_lock());
    // try_lock took the mutex if it succeeded, and destroying a locked one is undefined.
    slow.held.unlock();
}
