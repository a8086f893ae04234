#include "tools/qxhost/Wav.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QxHost {

bool writeWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate,
              bool asFloat, std::string& error)
{
    if (channels.empty() || sampleRate <= 0) {
        error = "There is no audio to write.";
        return false;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = int(channels.size());
    info.format = SF_FORMAT_WAV | (asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "Cannot write " + path + ": " + sf_strerror(nullptr) + ".";
        return false;
    }
    // Levels above full scale are held there rather than wrapped round.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const size_t frames = channels[0].size();
    constexpr size_t kChunk = 4096;
    std::vector<float> interleaved(kChunk * channels.size());
    bool ok = true;
    for (size_t at = 0; at < frames && ok; at += kChunk) {
        const size_t n = std::min(kChunk, frames - at);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < channels.size(); ++c)
                interleaved[i * channels.size() + c] = channels[c][at + i];
        ok = sf_writef_float(file, interleaved.data(), sf_count_t(n)) == sf_count_t(n);
    }
    if (!ok) error = "Cannot write " + path + ": " + sf_strerror(file) + ".";
    if (sf_close(file) != 0 && ok) {
        error = "Cannot finish " + path + ".";
        ok = false;
    }
    return ok;
}

WavStream::~WavStream()
{
    std::string ignored;
    close(ignored);
}

bool WavStream::open(const std::string& target, int channels, int sampleRate, bool asFloat, uint64_t skip,
                     std::string& error)
{
    if (channels < 1 || sampleRate <= 0) {
        error = "There is no audio to write.";
        return false;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* opened = sf_open(target.c_str(), SFM_WRITE, &info);
    if (!opened) {
        error = "Cannot write " + target + ": " + sf_strerror(nullptr) + ".";
        return false;
    }
    // Levels above full scale are held there rather than wrapped round.
    sf_command(opened, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    file = opened;
    path = target;
    channelCount = channels;
    toSkip = skip;
    written = 0;
    pending = 0;
    interleaved.assign(kBatch * size_t(channels), 0.0f);
    peak = sumOfSquares = 0.0;
    failed = false;
    return true;
}

bool WavStream::write(const float* const* channels, uint32_t frames)
{
    if (!file || failed) return false;
    const uint32_t skipped = uint32_t(std::min<uint64_t>(toSkip, frames));
    toSkip -= skipped;
    const size_t count = size_t(channelCount);
    for (uint32_t at = skipped; at < frames && !failed;) {
        const size_t n = std::min<size_t>(frames - at, kBatch - pending);
        float* out = interleaved.data() + pending * count;
        for (size_t c = 0; c < count; ++c) {
            const float* in = channels[c] + at;
            for (size_t i = 0; i < n; ++i)
                out[i * count + c] = in[i];
        }
        // Sums in four lanes, so that the additions of one do not wait on another's.
        const size_t values = n * count;
        double sums[4] = {}, peaks[4] = {};
        size_t i = 0;
        for (; i + 4 <= values; i += 4)
            for (int l = 0; l < 4; ++l) {
                const double d = double(out[i + size_t(l)]);
                peaks[l] = std::max(peaks[l], std::fabs(d));
                sums[l] += d * d;
            }
        for (; i < values; ++i) {
            const double d = double(out[i]);
            peaks[0] = std::max(peaks[0], std::fabs(d));
            sums[0] += d * d;
        }
        for (int l = 0; l < 4; ++l) {
            peak = std::max(peak, peaks[l]);
            sumOfSquares += sums[l];
        }
        pending += n;
        written += n;
        at += uint32_t(n);
        if (pending == kBatch) flush();
    }
    return !failed;
}

void WavStream::flush()
{
    if (!file || failed || pending == 0) return;
    failed = sf_writef_float(static_cast<SNDFILE*>(file), interleaved.data(), sf_count_t(pending)) !=
             sf_count_t(pending);
    pending = 0;
}

bool WavStream::close(std::string& error)
{
    if (!file) return !failed;
    flush();
    SNDFILE* f = static_cast<SNDFILE*>(file);
    bool ok = !failed;
    if (!ok) error = "Cannot write " + path + ": " + sf_strerror(f) + ".";
    if (sf_close(f) != 0 && ok) {
        error = "Cannot finish " + path + ".";
        ok = false;
    }
    file = nullptr;
    failed = !ok;
    return ok;
}

Levels WavStream::levels() const
{
    Levels l;
    l.peak = peak;
    const uint64_t count = written * uint64_t(channelCount);
    l.rms = count ? std::sqrt(sumOfSquares / double(count)) : 0.0;
    return l;
}

Levels levelsOf(const std::vector<std::vector<float>>& channels)
{
    Levels l;
    double sum = 0.0;
    size_t count = 0;
    for (const auto& channel : channels) {
        for (float x : channel) {
            l.peak = std::max(l.peak, double(std::fabs(x)));
            sum += double(x) * x;
        }
        count += channel.size();
    }
    l.rms = count ? std::sqrt(sum / double(count)) : 0.0;
    return l;
}

double dBFS(double level)
{
    return level > 0.0 ? 20.0 * std::log10(level) : -std::numeric_limits<double>::infinity();
}

} // namespace QxHost
