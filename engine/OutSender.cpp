#include "engine/OutSender.h"

#include "base/Pipe.h"

#include <chrono>
#include <cstring>
#include <sys/socket.h>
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

bool OutSender::send(const char* text, size_t length) const
{
    std::string path;
    sockaddr_un address{};
    // Pipe's own connect would print a line for every refusal: this one stays silent.
    if (!Pipe::socketPath(name.c_str(), path) || path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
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
        const size_t length = waiting.load(std::memory_order_acquire);
        if (length) {
            lock.unlock();
            if (send(buffer.get(), length)) sent.fetch_add(1, std::memory_order_release);
            waiting.store(0, std::memory_order_release);
            done.fetch_add(1, std::memory_order_release);
            lock.lock();
            continue;
        }
        if (stopping) break;
        stopped.wait_for(lock, kPoll, [this] { return stopping.load(); });
    }
}

} // namespace Qx
