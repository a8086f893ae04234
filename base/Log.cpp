/*
 * Keeps a ring of recent messages and a status line that is shown for a limited number of ticks,
 * with a value beside it. The reader thread applies its own notifications at once under stateLock;
 * other threads copy theirs into the HandOver queue, so notify never makes them wait for that
 * lock. Whoever next takes the lock drains the queue first, so entries already queued are applied
 * before anything new is added or read.
 */
#include "base/Log.h"

#include <string_view>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace Qx {

// A bounded multi-producer queue of fixed slots (sequence-numbered, lock-free). Producers
// copy their text into a slot; the reader side empties it under the log's state lock.
struct Log::HandOver
{
    struct Slot
    {
        // Slot i starts at i, meaning free for position i; i + 1 means filled, and i +
        // kHandOverSlots means free for the next lap.
        std::atomic<size_t> sequence;
        Type type;
        float value;
        uint32_t length;
        char text[kHandOverText];
    };

    HandOver()
    {
        for (size_t i = 0; i < kHandOverSlots; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }

    bool push(std::string_view text, Type type, float value)
    {
        size_t pos = tail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[pos % kHandOverSlots];
            size_t seq = slot.sequence.load(std::memory_order_acquire);
            intptr_t diff = intptr_t(seq) - intptr_t(pos);
            if (diff == 0) {
                // Winning the exchange gives this producer the slot alone; on failure pos receives
                // the current tail and the loop tries again.
                if (tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    size_t n = std::min(text.size(), size_t(kHandOverText));
                    std::memcpy(slot.text, text.data(), n);
                    slot.length = uint32_t(n);
                    slot.type = type;
                    slot.value = value;
                    // Published last: the release makes the text and fields visible to a reader
                    // that sees the new sequence.
                    slot.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false; // full
            } else {
                pos = tail.load(std::memory_order_relaxed);
            }
        }
    }

    // Reader side, one caller at a time.
    template <class F> void popAll(F&& apply)
    {
        for (;;) {
            Slot& slot = slots[head % kHandOverSlots];
            // Stops at the first slot not yet published, even if later ones are, which keeps
            // entries in the order their positions were claimed.
            if (slot.sequence.load(std::memory_order_acquire) != head + 1) return;
            apply(slot.text, size_t(slot.length), slot.type, slot.value);
            slot.sequence.store(head + kHandOverSlots, std::memory_order_release);
            ++head;
        }
    }

    Slot slots[kHandOverSlots];
    std::atomic<size_t> tail{0};
    // Plain, not atomic: popAll runs only under stateLock.
    size_t head = 0;
};

Log::Log() : handOver(std::make_unique<HandOver>()), readerThread(std::this_thread::get_id())
{
    setStatus("Initialising...", std::strlen("Initialising..."));
    ticks = kTicks;
    value = -1.0f;

    std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32] = "";
    if (gmtime_r(&now, &utc)) std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &utc);
    // This first entry means count is never 0 afterwards, which the uses of newest() in apply rely
    // on.
    log(text);
}

// Defined here because unique_ptr needs the complete HandOver to delete it.
Log::~Log() = default;

void Log::setReaderThread()
{
    readerThread.store(std::this_thread::get_id());
}

void Log::setStatus(const char* text, size_t length)
{
    size_t n = std::min(length, size_t(kStatusSize - 1));
    std::memcpy(status, text, n);
    status[n] = 0;
}

void Log::log(const std::string& text)
{
    std::lock_guard<std::mutex> guard(stateLock);
    drain();
    apply(text.data(), text.size(), Type(-1), 0.0f);
}

// Type -1 is the plain log() append, used inside apply only.
void Log::apply(const char* text, size_t length, Type type, float v)
{
    auto append = [&] {
        if (count != 0) {
            int last = newest();
            // An empty newest message is a placeholder: the next text fills it instead of taking
            // another slot.
            if (messages[last].empty()) {
                ++total;
                messages[last].assign(text, length);
                setStatus(text, length);
                ticks = kTicks;
                value = -1.0f;
                return;
            }
            if (count == kMessages) {
                messages[first].clear();
                first = (first + 1) % kMessages;
                --count;
            }
        }
        messages[next].assign(text, length);
        next = (next + 1) % kMessages;
        ++count;
        ++total;
    };

    switch (int(type)) {
    case -1:
        append();
        break;
    case Status:
        ticks = kTicks;
        value = v;
        setStatus(text, length);
        break;
    case Message: {
        const std::string& last = messages[newest()];
        // A value of 1 asks for a text equal to the newest message to be left out of the ring; the
        // status is still shown afresh.
        bool repeat = v == 1.0f && last.size() == length && std::memcmp(last.data(), text, length) == 0;
        if (!repeat) append();
        ticks = kTicks;
        value = -1.0f;
        setStatus(text, length);
        break;
    }
    case Step:
        ticks = kTicks;
        // After a Status with 3, a Step gives 4; after a Message, which sets -1, the first Step
        // gives 0.
        value += 1.0f;
        setStatus(text, length);
        break;
    case Replace:
        messages[newest()].assign(text, length);
        ticks = kTicks;
        value = -1.0f;
        setStatus(text, length);
        break;
    default:
        break;
    }
}

void Log::notify(std::string text, Type type, float v)
{
    post(text, type, v);
}

void Log::notify(const char* text, Type type, float v)
{
    // A string_view must not be built from a null pointer, so null counts as empty text.
    post(std::string_view(text ? text : ""), type, v);
}

void Log::post(std::string_view text, Type type, float v)
{
    if (std::this_thread::get_id() != readerThread.load(std::memory_order_relaxed)) {
        if (type < Status || type > Step) return;
        if (!handOver->push(text, type, v)) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            // The text is lost but the step is not: with a value of 5 and three lost steps, the
            // next drain makes it 8.
            if (type == Step) pendingSteps.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    std::lock_guard<std::mutex> guard(stateLock);
    drain();
    apply(text.data(), text.size(), type, v);
}

void Log::drain() const
{
    // Applying hand-overs changes the log; readers are logically const.
    Log* self = const_cast<Log*>(this);
    handOver->popAll(
        [self](const char* text, size_t length, Type type, float v) { self->apply(text, length, type, v); });
    if (uint32_t steps = pendingSteps.exchange(0, std::memory_order_relaxed)) self->value += float(steps);
}

// Readers see the log with every pending hand-over applied.
template <class F> auto Log::current(F&& read) const
{
    // The result is returned by value, so it stays valid once the lock is released.
    std::lock_guard<std::mutex> guard(stateLock);
    drain();
    return read();
}

std::string Log::getStatus() const
{
    return current([this] { return std::string(status); });
}

int Log::getTicks() const
{
    return current([this] { return ticks; });
}

float Log::getValue() const
{
    return current([this] { return value; });
}

int Log::getCount() const
{
    return current([this] { return count; });
}

int Log::getTotal() const
{
    return current([this] { return total; });
}

int Log::getFirst() const
{
    return current([this] { return first; });
}

int Log::getNext() const
{
    return current([this] { return next; });
}

std::string Log::getMessage(int index) const
{
    // The index is a slot of the ring, not an age; getNewest counts by age.
    return current([&] { return index < 0 || index >= kMessages ? std::string() : messages[index]; });
}

std::string Log::getNewest(int k) const
{
    return current([&] {
        // k counts back from the newest, which is 0. With next at 1 and k at 2 the sum is -2, and
        // adding kMessages makes it slot kMessages - 2.
        return k < 0 || k >= count ? std::string()
                                   : messages[((next - 1 - k) % kMessages + kMessages) % kMessages];
    });
}

bool Log::tickStatus(std::string& statusBar)
{
    std::lock_guard<std::mutex> guard(stateLock);
    drain();
    // Each call uses up one tick, so a text is returned by kTicks calls and then cleared, unless a
    // newer one restarts the count.
    if (ticks >= 1) {
        --ticks;
        statusBar = status;
        return true;
    }
    statusBar.clear();
    return false;
}

} // namespace Qx
