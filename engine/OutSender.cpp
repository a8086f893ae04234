#include "engine/OutSender.h"

#include "base/Pipe.h"
#include "engine/Live.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace Qx {

namespace {

// How often the thread looks for a text; the render thread never signals it.
constexpr auto kPoll = std::chrono::milliseconds(2);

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
    {
        std::lock_guard<std::mutex> lock(wake);
        stopping = true;
    }
    stopped.notify_all();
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
}

bool OutSender::pong(bool successful)
{
    if (!thread.joinable()) return false;
    const uint32_t write = pongWrite.load(std::memory_order_relaxed);
    if (write - pongRead.load(std::memory_order_acquire) >= kPongs) return false;
    pongs[write % kPongs] = successful ? 1 : 0;
    pongWrite.store(write + 1, std::memory_order_release);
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

bool OutSender::send(const char* text, size_t length) const
{
    std::string path;
    sockaddr_un address{};
    // Pipe's own connect would print a line for every refusal: this one stays silent.
    if (!Pipe::socketPath(name.c_str(), path) || path.size() >= sizeof address.sun_path) return false;
    // Mostly no server listens: where no socket stands, no connection is tried.
    struct stat standing;
    if (::stat(path.c_str(), &standing) != 0 || !S_ISSOCK(standing.st_mode)) return false;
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

void OutSender::run()
{
    std::unique_lock<std::mutex> lock(wake);
    for (;;) {
        if (pongRead.load(std::memory_order_relaxed) != pongWrite.load(std::memory_order_acquire)) {
            lock.unlock();
            answerPings();
            lock.lock();
        }
        const size_t length = waiting.load(std::memory_order_acquire);
        if (length) {
            lock.unlock();
            if (send(buffer.get(), length)) sent.fetch_add(1, std::memory_order_release);
            waiting.store(0, std::memory_order_release);
            done.fetch_add(1, std::memory_order_release);
            lock.lock();
            continue;
        }
        if (stopping && pongRead.load(std::memory_order_relaxed) == pongWrite.load(std::memory_order_acquire))
            break;
        stopped.wait_for(lock, kPoll, [this] { return stopping.load(); });
    }
}

} // namespace Qx
