#include "tools/qxhost/Wav.h"

#include <sndfile.h>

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
