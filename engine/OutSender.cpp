#include "engine/OutSender.h"

#include "base/Pipe.h"
#include "base/System.h"
#include "engine/Live.h"

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace Qx {

namespace {

constexpr long kGather = 2000000; // nanoseconds

} // namespace

OutSender::OutSender(const char* socketName) : name(socketName ? socketName : ""), buffer(new char[kBytes])
{
    try {
        thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Without the thread the texts are taken and dropped, as when no one listens.
    }
}

OutSender::~OutSender()
{
    stopping.store(true, std::memory_order_release);
    work.wake();
    if (thread.joinable()) thread.join();
}

char* OutSender::claim()
{
    if (!thread.joinable() || waiting.load(std::memory_order_acquire) != 0) return nullptr;
    claimed.store(true, std::memory_order_relaxed);
    return buffer.get();
}

void OutSender::hand(size_t length)
{
    if (!claimed.exchange(false, std::memory_order_relaxed)) return;
    if (length > kBytes) length = kBytes;
    waiting.store(length, std::memory_order_release);
    if (length) work.notify();
}

bool OutSender::pong(bool successful)
{
    if (!thread.joinable()) return false;
    const uint32_t write = pongWrite.load(std::memory_order_relaxed);
    if (write - pongRead.load(std::memory_order_acquire) >= kPongs) return false;
    pongs[write % kPongs] = successful ? 1 : 0;
    pongWrite.store(write + 1, std::memory_order_release);
    work.notify();
    return true;
}

void OutSender::answerPings()
{
    uint32_t read = pongRead.load(std::memory_order_relaxed);
    while (read != pongWrite.load(std::memory_order_acquire)) {
        const bool successful = pongs[read % kPongs] != 0;
        pongRead.store(++read, std::memory_order_release);
        // Every reply is a line of its own, so that it never runs into the next one.
        const bool sent = send("pong\n", 5);
        if (sent)
            Live::status &= ~32u;
        else
            Live::status |= 32u;
        std::printf("%s\n", successful ? "PIPE: Test successful." : "PIPE: Test unsuccessful.");
        std::fflush(stdout);
        pongsDone.fetch_add(1, std::memory_order_release);
    }
}

bool OutSender::resolve()
{
    // Building the folder's name costs nothing; making and checking the folder costs system calls,
    // so that is done again only when the name changes.
    const std::string folder = AppGroupName();
    if (folder == resolvedFolder) return !path.empty();
    resolvedFolder = folder;
    path.clear();
    std::string made;
    if (!Pipe::socketPath(name.c_str(), made) || made.size() >= sizeof(sockaddr_un::sun_path)) return false;
    // Another user's folder, or one that others may enter, could hold a socket of theirs that
    // would read the replies: such a folder is never used.
    struct stat st;
    const std::string madeFolder = made.substr(0, made.rfind('/'));
    if (::lstat(madeFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return false;
    path = made;
    return true;
}

bool OutSender::send(const char* text, size_t length)
{
    // Pipe's own connect would print a line for every refusal: this one stays silent.
    if (!resolve()) return false;
    // Mostly no server listens: where no socket of this user stands, no connection is tried.
    struct stat standing;
    if (::lstat(path.c_str(), &standing) != 0 || !S_ISSOCK(standing.st_mode) ||
        standing.st_uid != ::geteuid())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    // A listener that never reads holds the replies for at most this long.
    timeval timeout{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    for (size_t at = 0; ok && at < length;) {
        const ssize_t n = ::send(s, text + at, length - at, MSG_NOSIGNAL);
        if (n <= 0)
            ok = false;
        else
            at += size_t(n);
    }
    ::close(s);
    return ok;
}

bool OutSender::idle() const
{
    return waiting.load(std::memory_order_acquire) == 0 &&
           pongRead.load(std::memory_order_relaxed) == pongWrite.load(std::memory_order_acquire);
}

void OutSender::run()
{
    for (;;) {
        if (pongRead.load(std::memory_order_relaxed) != pongWrite.load(std::memory_order_acquire))
            answerPings();
        const size_t length = waiting.load(std::memory_order_acquire);
        if (length) {
            if (send(buffer.get(), length)) sent.fetch_add(1, std::memory_order_release);
            waiting.store(0, std::memory_order_release);
            done.fetch_add(1, std::memory_order_release);
            // Blocks rendered faster than they play would wake the thread for every note report:
            // a short rest lets their lines gather into one text. Played blocks come slower.
            if (!stopping.load(std::memory_order_acquire)) work.rest(kGather);
            continue;
        }
        if (stopping.load(std::memory_order_acquire) && idle()) break;
        // Nothing to send: sleep until the render thread hands something over or the end comes,
        // looking once more after saying so.
        const uint32_t seen = work.prepare();
        if (!idle() || stopping.load(std::memory_order_acquire)) {
            work.cancel();
            continue;
        }
        work.sleep(seen);
    }
}

} // namespace Qx
