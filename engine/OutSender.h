#pragma once
// Sends the text-command out-queue off the render thread: the block hands the joined lines over
// in a fixed buffer, and a thread of the engine connects to the named socket, sends the text as
// one message and closes. A server that is not listening drops the text without a word.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Qx {

class OutSender
{
public:
    // Room for every line of a full out-queue, each with its line feed.
    static constexpr size_t kBytes = 128 * 4098;

    // Starts the thread; `name` is the socket's name in the application-group folder.
    explicit OutSender(const char* name);
    // Sends a text still waiting, then ends the thread.
    ~OutSender();
    OutSender(const OutSender&) = delete;
    OutSender& operator=(const OutSender&) = delete;

    // The buffer to fill while no text waits to be sent; null while one does.
    // render thread: no allocation, no waiting.
    char* claim();
    // Hands the claimed buffer's first `length` bytes to the thread (0 gives it back unsent).
    // render thread: no allocation, no waiting.
    void hand(size_t length);

    // Texts the thread has taken (sent or not), for those who wait on it.
    uint64_t handled() const { return done.load(std::memory_order_acquire); }
    // Texts that reached a listening server.
    uint64_t delivered() const { return sent.load(std::memory_order_acquire); }

private:
    void run();
    // One connection: the text, then close. False when no server took it.
    bool send(const char* text, size_t length) const;

    std::string name;
    std::unique_ptr<char[]> buffer;
    std::atomic<size_t> waiting{0}; // bytes handed over and not yet sent
    std::atomic<bool> claimed{false};
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> sent{0};
    std::atomic<bool> stopping{false};
    std::mutex wake;
    std::condition_variable stopped;
    std::thread thread;
};

} // namespace Qx
