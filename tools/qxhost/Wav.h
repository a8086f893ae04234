#pragma once
// WAV output through libsndfile: 16-bit PCM by default, 32-bit float on request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QxHost {

// Writes the channels (all of one length) interleaved; false with the reason.
bool writeWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate,
              bool asFloat, std::string& error);

// The 16-bit values libsndfile writes for floats with clipping on: the value at 32-bit
// resolution (full scale held, rounded to nearest), then its upper half. Converted here, as the
// library's own loop would be the longest step of a long render.
void toPCM16(const float* in, int16_t* out, size_t n);

// Peak and RMS over every channel, in dBFS (-inf for silence).
struct Levels
{
    double peak = 0.0;
    double rms = 0.0;
};

// A WAV file written as the audio arrives, so that a render of any length holds a batch of
// frames in memory, not the song. The first `skip` frames given are left out (a latency compensated).
class WavStream
{
public:
    WavStream() = default;
    ~WavStream();
    WavStream(const WavStream&) = delete;
    WavStream& operator=(const WavStream&) = delete;

    // False with the reason.
    bool open(const std::string& path, int channels, int sampleRate, bool asFloat, uint64_t skip,
              std::string& error);
    // `frames` frames of each channel (non-interleaved); false once a write failed. Frames are
    // handed to the file in batches, so a render makes few large writes.
    bool write(const float* const* channels, uint32_t frames);
    // Finishes the header; false with the reason.
    bool close(std::string& error);

    uint64_t frames() const { return written; }
    // Peak and RMS of what was written.
    Levels levels() const;

private:
    static constexpr size_t kBatch = 8192; // frames
    // Writes the frames held; a failure is kept.
    void flush();

    void* file = nullptr; // SNDFILE
    std::string path;
    int channelCount = 0;
    uint64_t toSkip = 0;
    uint64_t written = 0;
    size_t pending = 0; // frames held in `interleaved`
    double peak = 0.0;
    double sumOfSquares = 0.0;
    bool failed = false;
    std::vector<float> interleaved;
    std::vector<int16_t> pcm; // the batch as 16-bit values; empty when the file takes floats
};
Levels levelsOf(const std::vector<std::vector<float>>& channels);
double dBFS(double level);

} // namespace QxHost
