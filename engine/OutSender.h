#pragma once
// Sends the text-command out-queue off the render thread: the block hands the joined lines over
// in a fixed buffer, and a thread of the engine connects to the named socket, sends the text as
// one message and closes. A server that is not listening drops the text without a word.
#include "base/WorkSignal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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

    // Queues the answer to a ping: the thread sends the line "pong" as a message of its own ahead of the
    // joined lines, then prints "PIPE: Test successful." (or "unsuccessful." when the ping
    // carried anything but the byte 1) and sets status bit 32 of the channel by the result.
    // False when 16 answers already wait. render thread: no allocation, no waiting.
    bool pong(bool successful);
    // Answers the thread has sent, or tried to send.
    uint64_t answered() const { return pongsDone.load(std::memory_order_acquire); }

    // Texts the thread has taken (sent or not), for those who wait on it.
    uint64_t handled() const { return done.load(std::memory_order_acquire); }
    // Texts that reached a listening server.
    uint64_t delivered() const { return sent.load(std::memory_order_acquire); }

private:
    void run();
    // Sends the waiting ping answers.
    void answerPings();
    // One connection: the text, then close. False when no server took it.
    bool send(const char* text, size_t length);
    // Works out the socket's path when the folder's name changed; false when there is no usable one.
    bool resolve();
    // No text and no answer waits.
    bool idle() const;

    std::string name;
    // The thread's own: the folder name last resolved and the socket path in it (empty when unusable).
    std::string resolvedFolder;
    std::string path;
    std::unique_ptr<char[]> buffer;
    std::atomic<size_t> waiting{0}; // bytes handed over and not yet sent
    std::atomic<bool> claimed{false};
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> sent{0};
    std::atomic<bool> stopping{false};
    // Ping answers, one byte each (1 successful), in a ring of one writer and one reader.
    static constexpr uint32_t kPongs = 16;
    uint8_t pongs[kPongs] = {};
    std::atomic<uint32_t> pongWrite{0};
    std::atomic<uint32_t> pongRead{0};
    std::atomic<uint64_t> pongsDone{0};
    WorkSignal work;
    std::thread thread;
};

} // namespace Qx
