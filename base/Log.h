#pragma once
// Every status text and message of the system goes through a Listener into one Log: a status
// line shown for a while in the editor and a ring of the last 80 messages.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace Qx {

class Listener
{
public:
    enum Type : int32_t
    {
        Status = 0,  // set the status line only; value is a progress count
        Message = 1, // log the text and show it; value 1.0 suppresses a repeat of the newest
        Replace = 2, // replace the newest message and show it
        Step = 3,    // set the status line and add 1 to its value when applied (value unused)
    };

    virtual ~Listener() = default;
    virtual void notify(std::string text, Type type, float value) = 0;
    // The same for a C text, which the log hands over as it is: render threads notify this way
    // without building a string. Listeners that keep no hand-over take it as a string.
    virtual void notify(const char* text, Type type, float value)
    {
        notify(std::string(text ? text : ""), type, value);
    }
};

// notify() from any thread other than the reader thread (the render thread, loaders) hands
// the message over through a fixed queue and returns at once.
// Render thread: no allocation, no waiting (a full queue drops the message and counts it).
// The reader thread (the one that built the log, or the last to call setReaderThread) applies
// its own notifications directly; every reader drains the queue first, so one thread alone
// sees exactly the log's own rules.
class Log : public Listener
{
public:
    static constexpr int kMessages = 80;
    static constexpr int kStatusSize = 256;
    static constexpr int kTicks = 512;
    // Longest text a hand-over carries; longer texts from other threads are cut there.
    static constexpr int kHandOverText = 1024;
    static constexpr int kHandOverSlots = 64;

    Log();
    ~Log() override;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void notify(std::string text, Type type, float value) override;
    void notify(const char* text, Type type, float value) override;
    // Appends to the ring without touching the status line (except when it fills an empty
    // newest entry). Reader thread only.
    void log(const std::string& text);

    // Readers: main thread (editor tick, information bar, splash page).
    std::string getStatus() const;
    int getTicks() const;
    float getValue() const;
    int getCount() const;
    // Messages taken since the log was built, the ones the ring has dropped included.
    int getTotal() const;
    int getFirst() const;
    int getNext() const;
    // The ring slot at index (0..79).
    std::string getMessage(int index) const;
    // The k-th newest message (0 = newest); empty when k is not below the count.
    std::string getNewest(int k) const;
    // The editor's per-tick read: while ticks is 1 or more, decrements it and gives the status
    // text, else an empty text. True when the status line is still showing.
    bool tickStatus(std::string& statusBar);

    // Makes the calling thread the one whose notifications apply directly.
    void setReaderThread();
    // Hand-overs lost because the queue was full (a Step's count is never lost: see pendingSteps).
    uint32_t getDropped() const { return dropped.load(std::memory_order_relaxed); }

    // The log's state. Read it directly only on the reader thread, after a getter or notify there
    // has applied what other threads handed over; elsewhere use the getters.
    char status[kStatusSize];
    std::string messages[kMessages];
    int first = 0;
    int next = 0;
    int count = 0;
    int total = 0;
    int ticks = kTicks;
    float value = -1.0f;

private:
    struct HandOver;

    void post(std::string_view text, Type type, float value);
    void apply(const char* text, size_t length, Type type, float value);
    void setStatus(const char* text, size_t length);
    int newest() const { return next == 0 ? kMessages - 1 : next - 1; }
    void drain() const;
    template <class F> auto current(F&& read) const;

    mutable std::mutex stateLock; // main-side only; never taken by a hand-over
    std::unique_ptr<HandOver> handOver;
    std::atomic<std::thread::id> readerThread;
    std::atomic<uint32_t> dropped{0};
    // Steps whose text found the hand-over full; readers add them to the value.
    mutable std::atomic<uint32_t> pendingSteps{0};
};

} // namespace Qx
