#pragma once
// Live audio output through an ALSA PCM: the device opened for playback at the rate, channels
// and period asked (float samples when it takes them, else 32- or 16-bit integers), and a
// render thread that asks the renderer for one period at a time and writes it, recovering
// and counting underruns. The thread runs SCHED_FIFO where the system permits, otherwise at
// normal priority with a note saying so.
//
// The renderer runs on the render thread: no allocation, no lock, no waiting on the UI or
// the disk. Everything else here is for the thread that opened the output.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace Platform::Audio {

struct PcmSettings
{
    std::string device = "default";
    unsigned rate = 44100;
    unsigned channels = 2;
    unsigned period = 256; // frames
    unsigned periods = 3;  // in the device's buffer
    // Keeps real time on a device that does not (the null and file devices take every write
    // at once): the thread waits for each period's due time before rendering the next, and a
    // period written after its due time counts as an underrun.
    bool paced = false;
};

class PcmOutput
{
public:
    // Fills one period: one buffer of `frames` floats per channel. False at the end of the
    // music: what was written plays out and the thread ends.
    using Renderer = std::function<bool(float* const* channels, unsigned frames)>;

    // Null with a sentence naming the device and ALSA's reason, or what the device refused.
    static std::unique_ptr<PcmOutput> open(const PcmSettings& settings, std::string& error);
    ~PcmOutput();
    PcmOutput(const PcmOutput&) = delete;
    PcmOutput& operator=(const PcmOutput&) = delete;

    // What the device agreed to.
    unsigned rate() const { return actualRate; }
    unsigned channels() const { return actualChannels; }
    unsigned period() const { return actualPeriod; }
    // "float", "32-bit" or "16-bit".
    const char* sampleFormat() const;

    // Starts the render thread; false with the reason.
    bool start(Renderer renderer, std::string& error);
    // Whether the thread still renders (false once the renderer said the end, or stop()).
    bool running() const { return active.load(); }
    // Ends the thread after the period it is on; with drain the device plays what it holds,
    // else it is dropped.
    void stop(bool drain);

    unsigned xruns() const { return underruns.load(); }
    // The renderer's time as a share of the period's time, averaged over the last periods.
    double load() const { return cpuLoad.load(); }
    uint64_t framesWritten() const { return written.load(); }
    // Empty, or why the thread is not real-time or ended early.
    std::string note() const;

private:
    PcmOutput() = default;
    void run();
    bool write(const void* data, unsigned frames);

    snd_pcm_t* pcm = nullptr;
    std::string device;
    unsigned actualRate = 0;
    unsigned actualChannels = 0;
    unsigned actualPeriod = 0;
    int format = 0; // 0 float, 1 32-bit, 2 16-bit
    bool paced = false;
    Renderer renderer;
    std::vector<std::vector<float>> planes;
    std::vector<float*> planePointers;
    std::vector<uint8_t> interleaved;
    std::thread thread;
    std::atomic<bool> active{false};
    std::atomic<bool> stopping{false};
    std::atomic<unsigned> underruns{0};
    std::atomic<double> cpuLoad{0};
    std::atomic<uint64_t> written{0};
    // Written before the thread starts or after it ended.
    std::string threadNote;
    std::atomic<bool> failed{false};
    char failure[160] = {};
};

} // namespace Platform::Audio
