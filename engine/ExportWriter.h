#pragma once
// The raw export off the render thread: each block's frames go into a fixed ring of several
// seconds, and a writer thread appends them to the export file as interleaved 4-byte floats
// (left, then right). A full ring drops the block's frames and counts them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace Qx {

class ExportWriter
{
public:
    // Frames the ring holds: about six seconds at 44100 Hz.
    static constexpr uint32_t kFrames = 1u << 18;

    ExportWriter() = default;
    // Finishes a running writer.
    ~ExportWriter();
    ExportWriter(const ExportWriter&) = delete;
    ExportWriter& operator=(const ExportWriter&) = delete;

    // Makes the ring (once) and starts the thread that writes into `file`, which stays the
    // caller's. False without a file or when the thread cannot be made.
    bool start(std::FILE* file);
    // Writes what waits, joins the thread and gives the count of frames dropped since start.
    uint64_t finish();
    bool running() const { return file != nullptr; }

    // Queues `frames` frames of two channels (`right` null: the left one twice).
    // render thread: no allocation, no waiting.
    void write(const float* left, const float* right, int frames);

    // Frames queued and not yet written.
    uint32_t pending() const;

private:
    void run();
    // Writes the frames waiting in the ring; false when there were none.
    bool flush();

    std::unique_ptr<float[]> ring; // kFrames interleaved pairs
    std::FILE* file = nullptr;
    std::atomic<uint64_t> head{0}; // frames queued, ever
    std::atomic<uint64_t> tail{0}; // frames written, ever
    std::atomic<uint64_t> dropped{0};
    std::atomic<bool> stopping{false};
    std::mutex wake;
    std::condition_variable stopped;
    std::thread thread;
};

} // namespace Qx
