/*
 * A ring with one producer and one consumer carries frames between two threads: write() on the
 * render thread advances head, flush() advances tail, and head minus tail is the fill. The writer
 * thread polls and flushes until finish() stops it, joins it and flushes the rest itself, so two
 * flushes never overlap.
 */
#include "engine/ExportWriter.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace Qx {

namespace {

// How often the writer looks into the ring; the render thread never signals it.
constexpr auto kPoll = std::chrono::milliseconds(5);

} // namespace

ExportWriter::~ExportWriter()
{
    finish();
}

bool ExportWriter::start(std::FILE* out)
{
    if (!out || file) return false;
    if (!ring) ring = std::make_unique<float[]>(size_t(kFrames) * 2);
    head = 0;
    tail = 0;
    dropped = 0;
    stopping = false;
    file = out;
    try {
        thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        file = nullptr;
        return false;
    }
    return true;
}

uint64_t ExportWriter::finish()
{
    if (!file) return 0;
    {
        // Setting the flag under the mutex keeps it from falling between the writer's test and its
        // sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(wake);
        stopping = true;
    }
    stopped.notify_all();
    thread.join();
    flush();
    std::fflush(file);
    file = nullptr;
    return dropped.exchange(0);
}

void ExportWriter::write(const float* left, const float* right, int frames)
{
    if (!file || !left || frames <= 0) return;
    if (!right) right = left;
    const uint64_t h = head.load(std::memory_order_relaxed);
    const uint64_t t = tail.load(std::memory_order_acquire);
    // A block goes in whole or not at all: with 262000 frames waiting, 512 more would make 262512,
    // above 262144, so all 512 count as dropped.
    if (h - t + uint64_t(frames) > kFrames) {
        dropped.fetch_add(uint64_t(frames), std::memory_order_relaxed);
        return;
    }
    float* data = ring.get();
    for (int i = 0; i < frames; ++i) {
        const size_t slot = size_t((h + uint64_t(i)) % kFrames) * 2;
        data[slot] = left[i];
        data[slot + 1] = right[i];
    }
    // The release store comes after the samples, so a flush() that sees the new head also sees the
    // data.
    head.store(h + uint64_t(frames), std::memory_order_release);
}

uint32_t ExportWriter::pending() const
{
    return uint32_t(head.load(std::memory_order_acquire) - tail.load(std::memory_order_acquire));
}

bool ExportWriter::flush()
{
    const uint64_t h = head.load(std::memory_order_acquire);
    uint64_t t = tail.load(std::memory_order_relaxed);
    if (h == t) return false;
    while (t < h) {
        // Up to the ring's end in one piece, then from its start.
        const uint64_t first = t % kFrames;
        // With first at 262100 and 100 frames waiting, 44 go out here and the other 56 from slot 0
        // on the next pass.
        const uint64_t count = std::min<uint64_t>(h - t, kFrames - first);
        std::fwrite(ring.get() + first * 2, sizeof(float) * 2, size_t(count), file);
        t += count;
    }
    // Moving tail only after the writes keeps write() from reusing slots that are still being
    // read.
    tail.store(t, std::memory_order_release);
    return true;
}

void ExportWriter::run()
{
    std::unique_lock<std::mutex> lock(wake);
    while (!stopping) {
        // The file is written without the mutex, so finish() can set its flag while a slow write
        // is under way.
        lock.unlock();
        flush();
        lock.lock();
        stopped.wait_for(lock, kPoll, [this] { return stopping.load(); });
    }
}

} // namespace Qx
