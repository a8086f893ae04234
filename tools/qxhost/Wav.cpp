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
    peak = sumOfSquares = 0.0;
    failed = false;
    return true;
}

bool WavStream::write(const float* const* channels, uint32_t frames)
{
    if (!file || failed) return false;
    const uint32_t skipped = uint32_t(std::min<uint64_t>(toSkip, frames));
    toSkip -= skipped;
    const uint32_t n = frames - skipped;
    if (n == 0) return true;
    interleaved.resize(size_t(n) * size_t(channelCount));
    for (uint32_t i = 0; i < n; ++i)
        for (int c = 0; c < channelCount; ++c) {
            const float x = channels[c][skipped + i];
            interleaved[size_t(i) * size_t(channelCount) + size_t(c)] = x;
            peak = std::max(peak, double(std::fabs(x)));
            sumOfSquares += double(x) * x;
        }
    failed = sf_writef_float(static_cast<SNDFILE*>(file), interleaved.data(), sf_count_t(n)) != sf_count_t(n);
    if (!failed) written += n;
    return !failed;
}

bool WavStream::close(std::string& error)
{
    if (!file) return !failed;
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
