#include "dsp/LarynthTrace.h"

#include "base/WorkSignal.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <thread>

namespace Larynth {

namespace {

static_assert((Trace::kSlots & (Trace::kSlots - 1)) == 0, "the ring's size is a power of two");
constexpr std::size_t kMask = Trace::kSlots - 1;

// A bounded multi-producer, multi-consumer ring in the manner of D. Vyukov: each slot carries a
// sequence number that says whose turn it is. The stored number is the sequence minus the slot's
// index, so that the zero-initialised ring is already in its starting state (no constructor runs
// before a static initialiser might trace).
struct Slot
{
    std::atomic<std::size_t> sequence;
    int stream;
    std::uint32_t length;
    char text[Trace::kSlotSize];
};

Slot slots[Trace::kSlots];
std::atomic<std::size_t> enqueuePosition;
std::atomic<std::size_t> dequeuePosition;
std::atomic<std::uint64_t> droppedLines;
// Wakes the writer when a line comes while it sleeps.
Qx::WorkSignal lineSignal;

struct Writer
{
    std::mutex mutex; // guards count and thread; taken by the main thread only
    int count = 0;
    std::thread thread;
    std::atomic<bool> stop{false};

    // Asks the thread to end, waking it from its sleep, and waits for it.
    void end()
    {
        stop.store(true, std::memory_order_release);
        lineSignal.wake();
        if (thread.joinable()) thread.join();
    }

    // An engine still alive at exit (never destroyed) leaves the thread running: end it here.
    ~Writer() { end(); }
};

Writer& writer()
{
    static Writer w;
    return w;
}

// Claims the next slot at one end of the ring: a slot is free to write when its sequence equals
// the position (lag 0) and holds a line to take when it is one past (lag 1). Null when the ring
// is full (writing) or empty (taking).
Slot* claim(std::atomic<std::size_t>& end, std::size_t lag, std::size_t& position)
{
    position = end.load(std::memory_order_relaxed);
    for (;;) {
        const std::size_t index = position & kMask;
        Slot* slot = &slots[index];
        const std::size_t sequence = slot->sequence.load(std::memory_order_acquire) + index;
        const auto difference = static_cast<std::ptrdiff_t>(sequence - (position + lag));
        if (difference == 0) {
            if (end.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) return slot;
        } else if (difference < 0) {
            return nullptr;
        } else {
            position = end.load(std::memory_order_relaxed);
        }
    }
}

// Appends to a fixed buffer, cutting at its end.
struct LineWriter
{
    char* text;
    std::size_t size;
    std::size_t length = 0;

    void put(char c)
    {
        if (length < size) text[length++] = c;
    }
    void put(const char* s)
    {
        while (*s && length < size)
            text[length++] = *s++;
    }
    void put(int value)
    {
        char digits[12];
        int n = 0;
        // Through the unsigned magnitude, so the most negative int prints too.
        unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0) put('-');
        while (n)
            put(digits[--n]);
    }
};

} // namespace

bool Trace::print(Stream stream, const char* format, ...)
{
    std::size_t position;
    Slot* slot = claim(enqueuePosition, 0, position);
    if (!slot) {
        droppedLines.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    LineWriter out{slot->text, kSlotSize};
    va_list args;
    va_start(args, format);
    for (const char* f = format ? format : ""; *f; ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        switch (*++f) {
        case 'd':
            out.put(va_arg(args, int));
            break;
        case 'c':
            out.put(static_cast<char>(va_arg(args, int)));
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            out.put(s ? s : "(null)");
            break;
        }
        case '%':
            out.put('%');
            break;
        case '\0':
            --f;
            break;
        default:
            out.put('%');
            out.put(*f);
        }
    }
    va_end(args);
    // A cut line still ends its line.
    if (out.length == kSlotSize && format && *format) slot->text[kSlotSize - 1] = '\n';
    slot->stream = stream;
    slot->length = static_cast<std::uint32_t>(out.length);
    slot->sequence.store(position + 1 - (position & kMask), std::memory_order_release);
    lineSignal.notify();
    return true;
}

bool Trace::pop(Line& line)
{
    std::size_t position;
    Slot* slot = claim(dequeuePosition, 1, position);
    if (!slot) return false;
    line.stream = slot->stream;
    line.length = slot->length;
    for (std::size_t i = 0; i < line.length; ++i)
        line.text[i] = slot->text[i];
    slot->sequence.store(position + kMask + 1 - (position & kMask), std::memory_order_release);
    return true;
}

std::size_t Trace::drain(std::FILE* out, std::FILE* err)
{
    static thread_local Line line;
    std::size_t count = 0;
    bool wroteOut = false, wroteErr = false;
    while (pop(line)) {
        std::FILE* file = line.stream == Err ? err : out;
        (line.stream == Err ? wroteErr : wroteOut) = true;
        if (file) std::fwrite(line.text, 1, line.length, file);
        ++count;
    }
    if (wroteOut && out) std::fflush(out);
    if (wroteErr && err) std::fflush(err);
    return count;
}

std::size_t Trace::drainTo(std::string& out, std::string& err)
{
    static thread_local Line line;
    std::size_t count = 0;
    while (pop(line)) {
        (line.stream == Err ? err : out).append(line.text, line.length);
        ++count;
    }
    return count;
}

std::size_t Trace::pending()
{
    // Claimed slots count as waiting too: their lines are on their way. The taking end is read
    // first, so the difference never goes below zero.
    const std::size_t taken = dequeuePosition.load(std::memory_order_acquire);
    return enqueuePosition.load(std::memory_order_acquire) - taken;
}

std::uint64_t Trace::dropped()
{
    return droppedLines.load(std::memory_order_relaxed);
}

void Trace::acquireWriter()
{
    Writer& w = writer();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.count++ > 0) return;
    w.stop.store(false);
    w.thread = std::thread([&w] {
        while (!w.stop.load(std::memory_order_acquire)) {
            if (drain(stdout, stderr) != 0) continue;
            // Nothing to write: sleep until a line or a stop comes, looking once more after
            // saying so, so that a line printed meanwhile is not left waiting.
            const std::uint32_t seen = lineSignal.prepare();
            if (drain(stdout, stderr) != 0 || w.stop.load(std::memory_order_acquire)) {
                lineSignal.cancel();
                continue;
            }
            lineSignal.sleep(seen);
        }
        drain(stdout, stderr);
    });
}

void Trace::releaseWriter()
{
    Writer& w = writer();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.count == 0 || --w.count > 0) return;
    w.end();
}

} // namespace Larynth
