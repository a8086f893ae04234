#pragma once
// WAV output through libsndfile: 16-bit PCM by default, 32-bit float on request.
#include <string>
#include <vector>

namespace QxHost {

// Writes the channels (all of one length) interleaved; false with the reason.
bool writeWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate,
              bool asFloat, std::string& error);

// Peak and RMS over every channel, in dBFS (-inf for silence).
struct Levels
{
    double peak = 0.0;
    double rms = 0.0;
};
Levels levelsOf(const std::vector<std::vector<float>>& channels);
double dBFS(double level);

} // namespace QxHost
