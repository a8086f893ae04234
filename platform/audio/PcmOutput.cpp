/*
 * Plays audio through ALSA from one dedicated thread. open negotiates a configuration and sizes
 * the buffers to what the device granted; start launches the thread, which repeatedly has the
 * renderer fill one float plane per channel, interleaves the planes into the device's format and
 * writes them out. The thread ends when stop is called, the renderer returns false or a write
 * cannot be recovered. Progress, load and failure reach other threads through atomics, and stop
 * joins the thread before it touches the device.
 */
#include "platform/audio/PcmOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace Platform::Audio {

namespace {

constexpr int kRealtimePriority = 70;
// In order of preference, since open takes the first format the device accepts. The index is kept
// in format, and the conversion and sample sizes below test for 0, 1 and 2, so a reordering must
// change them too.
constexpr snd_pcm_format_t kFormats[] = {SND_PCM_FORMAT_FLOAT, SND_PCM_FORMAT_S32, SND_PCM_FORMAT_S16};
constexpr const char* kFormatNames[] = {"float", "32-bit", "16-bit"};

// Uses the same clock as the sleep in run, so the two can be compared, and setting the system time
// does not disturb the pacing.
uint64_t nanoseconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

std::string quoted(const std::string& device)
{
    return "\"" + device + "\"";
}

} // namespace

// Returns null with error filled on failure. The early returns need no cleanup, because destroying
// out closes the device.
std::unique_ptr<PcmOutput> PcmOutput::open(const PcmSettings& s, std::string& error)
{
    std::unique_ptr<PcmOutput> out(new PcmOutput);
    out->device = s.device.empty() ? "default" : s.device;
    out->paced = s.paced;
    const std::string name = quoted(out->device);
    // Mode 0 opens the device in blocking form, so a write waits for room in the buffer.
    int err = snd_pcm_open(&out->pcm, out->device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        // Keeps the destructor from closing a handle that was never opened.
        out->pcm = nullptr;
        error = "cannot open the sound device " + name + ": " + snd_strerror(err);
        return nullptr;
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if ((err = snd_pcm_hw_params_any(out->pcm, hw)) < 0) {
        error = "the sound device " + name + " gives no configuration: " + snd_strerror(err);
        return nullptr;
    }
    if ((err = snd_pcm_hw_params_set_access(out->pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
        error = "the sound device " + name + " refuses interleaved writes: " + snd_strerror(err);
        return nullptr;
    }
    out->format = -1;
    for (int f = 0; f < 3 && out->format < 0; ++f)
        if (snd_pcm_hw_params_test_format(out->pcm, hw, kFormats[f]) == 0 &&
            snd_pcm_hw_params_set_format(out->pcm, hw, kFormats[f]) == 0)
            out->format = f;
    if (out->format < 0) {
        error = "the sound device " + name + " refuses every sample format (float, 32-bit, 16-bit)";
        return nullptr;
    }
    // The near calls may settle on another channel count or rate than requested; the granted
    // values are stored, and rendering must follow those.
    unsigned channels = s.channels;
    if ((err = snd_pcm_hw_params_set_channels_near(out->pcm, hw, &channels)) < 0) {
        error = "the sound device " + name + " refuses " + std::to_string(s.channels) +
                " channels: " + snd_strerror(err);
        return nullptr;
    }
    unsigned rate = s.rate;
    if ((err = snd_pcm_hw_params_set_rate_near(out->pcm, hw, &rate, nullptr)) < 0) {
        error = "the sound device " + name + " refuses every rate near " + std::to_string(s.rate) +
                " Hz: " + snd_strerror(err);
        return nullptr;
    }
    // At least 16 frames a period and two periods a buffer: a period of 256 with periods at 0 asks
    // for 512 frames.
    snd_pcm_uframes_t period = std::max(16u, s.period);
    snd_pcm_hw_params_set_period_size_near(out->pcm, hw, &period, nullptr);
    snd_pcm_uframes_t buffer = period * std::max(2u, s.periods);
    snd_pcm_hw_params_set_buffer_size_near(out->pcm, hw, &buffer);
    if ((err = snd_pcm_hw_params(out->pcm, hw)) < 0) {
        error = "the sound device " + name + " refuses the configuration (" + kFormatNames[out->format] +
                ", " + std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels, period " +
                std::to_string(period) + "): " + snd_strerror(err);
        return nullptr;
    }
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    out->actualRate = rate;
    out->actualChannels = channels;
    out->actualPeriod = unsigned(period);

    // The start threshold is rounded down to whole periods: a buffer of 1000 with a period of 256
    // starts at 768, which three writes of run reach.
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(out->pcm, sw);
    // Playback starts once the buffer is full, so the first periods do not underrun.
    snd_pcm_sw_params_set_start_threshold(out->pcm, sw, buffer - buffer % period);
    snd_pcm_sw_params_set_avail_min(out->pcm, sw, period);
    snd_pcm_sw_params(out->pcm, sw);

    // The pointers refer into the planes, which must not be resized afterwards.
    out->planes.assign(channels, std::vector<float>(period, 0.0f));
    for (auto& p : out->planes)
        out->planePointers.push_back(p.data());
    const size_t sampleBytes = out->format == 2 ? 2 : 4;
    out->interleaved.assign(size_t(period) * channels * sampleBytes, 0);
    return out;
}

PcmOutput::~PcmOutput()
{
    stop(false);
    if (pcm) snd_pcm_close(pcm);
}

const char* PcmOutput::sampleFormat() const
{
    return kFormatNames[format < 0 ? 0 : format];
}

// The renderer and flags are set before the thread exists, because run reads them at once. A
// thread that ended by itself is still joinable, so stop must come before another start.
bool PcmOutput::start(Renderer r, std::string& error)
{
    if (thread.joinable()) {
        error = "the output is already playing";
        return false;
    }
    renderer = std::move(r);
    stopping.store(false);
    active.store(true);
    int err = snd_pcm_prepare(pcm);
    if (err < 0) {
        active.store(false);
        error = "the sound device " + quoted(device) + " cannot be prepared: " + snd_strerror(err);
        return false;
    }
    thread = std::thread([this] { run(); });
    // A device that takes every write at once would let a real-time thread hold a processor
    // for as long as the music lasts.
    const snd_pcm_type_t type = snd_pcm_type(pcm);
    if (!paced && (type == SND_PCM_TYPE_NULL || type == SND_PCM_TYPE_FILE)) {
        threadNote = "the render thread runs at normal priority (the device does not keep time)";
        return true;
    }
    // A refusal is not an error: playback goes on at normal priority and note tells why.
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    err = pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
    threadNote = err == 0
                     ? std::string()
                     : std::string("the render thread runs at normal priority (no real-time permission: ") +
                           std::strerror(err) + ")";
    return true;
}

// Waits for the render call in progress. Then drain plays out what is queued, while drop discards
// it. Calling it again is harmless to the join.
void PcmOutput::stop(bool drain)
{
    stopping.store(true);
    if (thread.joinable()) thread.join();
    active.store(false);
    if (!pcm) return;
    if (drain)
        snd_pcm_drain(pcm);
    else
        snd_pcm_drop(pcm);
}

std::string PcmOutput::note() const
{
    // The text is complete before failed is set, so it is read only after that flag.
    if (failed.load()) return failure;
    return threadNote;
}

// Handles partial writes: if 100 of 256 stereo 16-bit frames are taken, bytes advances by 400 and
// 156 frames remain. Also returns true when stopping cuts it short.
bool PcmOutput::write(const void* data, unsigned frames)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t frameBytes = size_t(actualChannels) * (format == 2 ? 2 : 4);
    while (frames > 0 && !stopping.load()) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, bytes, frames);
        if (n >= 0) {
            bytes += size_t(n) * frameBytes;
            frames -= unsigned(n);
            written.fetch_add(uint64_t(n));
            continue;
        }
        if (n == -EAGAIN) continue;
        // After an underrun, recovery readies the device again and the loop resends the same
        // frames, since bytes has not moved.
        if (n == -EPIPE) underruns.fetch_add(1);
        if (snd_pcm_recover(pcm, int(n), 1) < 0) {
            std::snprintf(failure, sizeof failure, "the sound device stopped: %s", snd_strerror(int(n)));
            failed.store(true);
            return false;
        }
    }
    return true;
}

void PcmOutput::run()
{
    const unsigned frames = actualPeriod;
    // For example, 480 frames at 48000 Hz last 10,000,000 ns.
    const double periodNs = 1e9 * frames / actualRate;
    uint64_t due = nanoseconds();
    while (!stopping.load()) {
        if (paced) {
            // Deadlines are absolute, so rendering time does not add up as drift, and an
            // interrupted sleep can resume with the same target.
            due += uint64_t(periodNs);
            timespec at{time_t(due / 1000000000u), long(due % 1000000000u)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR)
                ;
        }
        const uint64_t begin = nanoseconds();
        const bool more = renderer(planePointers.data(), frames);
        const double busy = double(nanoseconds() - begin) / periodNs;
        // A running average in which 1.0 means rendering takes the whole period; a first block at
        // 0.5 moves it from 0 to 0.05.
        cpuLoad.store(cpuLoad.load() * 0.9 + busy * 0.1);
        // Interleaved into the device's format.
        for (unsigned c = 0; c < actualChannels; ++c) {
            const float* in = planePointers[c];
            for (unsigned i = 0; i < frames; ++i) {
                const size_t at = size_t(i) * actualChannels + c;
                const float v = in[i];
                if (format == 0) {
                    std::memcpy(&interleaved[at * 4], &v, 4);
                } else if (format == 1) {
                    // Scaled in double because float rounds 2147483647 up to 2147483648, which
                    // would overflow at full scale.
                    const int32_t x = int32_t(std::lrint(std::clamp(double(v), -1.0, 1.0) * 2147483647.0));
                    std::memcpy(&interleaved[at * 4], &x, 4);
                } else {
                    const int16_t x = int16_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
                    std::memcpy(&interleaved[at * 2], &x, 2);
                }
            }
        }
        // The last block is still written when the renderer returns false.
        if (!write(interleaved.data(), frames) || !more) break;
        // Paced, a period written after its due time is the underrun a real device would have
        // had; the clock starts again from now.
        if (paced && nanoseconds() > due + uint64_t(periodNs)) {
            underruns.fetch_add(1);
            // Without this, due would stay in the past and the next sleeps would return at once.
            due = nanoseconds();
        }
    }
    active.store(false);
}

} // namespace Platform::Audio
