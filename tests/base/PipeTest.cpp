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
    pipe.receiver = c;
    return pipe.StartServer(true) && pipe.waitListening(5000);
}

// Sends and waits until the receiver has seen `expected` messages (or a second passed).
bool sendAndWait(const char* text, Collector& c, size_t expected)
{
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
    QxTest::TempDir dir;
    Collector c;
    {
        Pipe pipe("QuorvalenLive");
        ASSERT_TRUE(serve(pipe, &c));
        EXPECT_TRUE(socketExists());

        EXPECT_TRUE(sendAndWait("RUN [1:000]", c, 1));
        // Blank-led messages are ignored; "quit\n" is an ordinary text.
        EXPECT_TRUE(Pipe::Send(" ignored", 0, "QuorvalenLive"));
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
    for (std::string p = path; p.size() > dir.path().size();) {
        p = p.substr(0, p.rfind('/'));
        ::chmod(p.c_str(), 0777);
    }
    ::chmod(path.c_str(), 0777);
    const pid_t child = QxTest::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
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
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(QxTest::waitUntil([&] { return pipe.refused.load() == 1; }));
    EXPECT_EQ(c.count(), 0u);
    // The owner is still served.
    EXPECT_TRUE(sendAndWait("CODE go()", c, 1));
}

TEST(Pipe, QuitEndsTheServerAndASilentPeerDoesNotHoldItUp)
{
    QxTest::TempDir dir;
    Pipe pipe("QuorvalenLive");
    ASSERT_TRUE(serve(pipe, nullptr));
    int silent = -1;
    ASSERT_TRUE(connectToServer(silent, "QuorvalenLive"));
    // The server times the silent peer out and goes on to the next message.
    EXPECT_TRUE(Pipe::Send("quit", 4, "QuorvalenLive"));
    EXPECT_TRUE(QxTest::waitUntil([&] { return !pipe.isListening(); }, 3000));
    ::close(silent);
    pipe.StopServer();
    EXPECT_FALSE(pipe.thread.isActive());
}

TEST(Pipe, AStaleSocketFileIsReplacedAndAnotherServersFileIsLeftAlone)
{
    QxTest::TempDir dir;
    Collector first, second;
    Pipe a("QuorvalenLive"), b("QuorvalenLive");
    ASSERT_TRUE(serve(a, &first));
    ASSERT_TRUE(serve(b, &second));
    // The newer server holds the path; stopping the older one keeps it.
    a.StopServer();
    EXPECT_TRUE(socketExists());
    EXPECT_TRUE(sendAndWait("CODE x", second, 1));
    EXPECT_EQ(first.count(), 0u);
}

TEST(Pipe, PathsThatDoNotFitASocketAddressAreRefused)
{
    QxTest::TempDir dir;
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
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), link);
        EXPECT_EQ(QxTest::readFile(path), "keep");
    }
    EXPECT_EQ(QxTest::readFile(target), "keep");

    // A socket left by a server that is gone is taken over.
    ::unlink(path.c_str());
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
    pipe.StopServer();
    EXPECT_TRUE(slow.finished);
    EXPECT_FALSE(pipe.thread.isActive());
    EXPECT_TRUE(slow.held.try_lock());
    slow.held.unlock();
}
