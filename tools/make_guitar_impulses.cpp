// Writes the guitar model's eight body impulses into a folder: mono 16-bit WAV files at 44100 Hz,
// each a short noise burst rung through a few damped body resonances (an air mode, a top-plate
// mode and higher plate modes), so that the bodies differ in size and colour. Deterministic.
//
//   make_guitar_impulses <folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPeak = 0.891; // -1 dBFS

struct Mode
{
    double hz, decay, gain; // decay: seconds to fall 60 dB
};

struct BodySpec
{
    const char* file;
    double seconds;    // length
    double brightness; // share of the raw burst in the mix
    uint32_t seed;
    Mode modes[5];
};

const BodySpec kBodies[] = {
    {"guitar1.wav",
     0.30,
     0.20,
     101,
     {{98, 0.20, 1.0}, {196, 0.15, 0.8}, {390, 0.08, 0.5}, {820, 0.05, 0.3}, {2400, 0.02, 0.2}}},
    {"guitar2.wav",
     0.26,
     0.30,
     202,
     {{110, 0.18, 0.9}, {230, 0.12, 0.9}, {460, 0.07, 0.5}, {1100, 0.04, 0.3}, {3100, 0.02, 0.2}}},
    {"classical.wav",
     0.34,
     0.12,
     303,
     {{92, 0.24, 1.0}, {185, 0.16, 0.7}, {370, 0.09, 0.4}, {700, 0.05, 0.2}, {1800, 0.02, 0.1}}},
    {"hd28.wav",
     0.40,
     0.18,
     404,
     {{88, 0.28, 1.0}, {176, 0.18, 0.9}, {350, 0.10, 0.5}, {760, 0.06, 0.3}, {2200, 0.03, 0.2}}},
    {"hummingbird.wav",
     0.32,
     0.22,
     505,
     {{104, 0.22, 0.9}, {212, 0.14, 0.8}, {420, 0.08, 0.5}, {950, 0.05, 0.3}, {2600, 0.02, 0.2}}},
    {"j45.wav",
     0.36,
     0.16,
     606,
     {{95, 0.25, 1.0}, {200, 0.15, 0.7}, {400, 0.09, 0.5}, {880, 0.05, 0.25}, {2000, 0.02, 0.15}}},
    {"mandolin.wav",
     0.18,
     0.35,
     707,
     {{210, 0.10, 0.8}, {420, 0.08, 0.9}, {860, 0.05, 0.6}, {1700, 0.03, 0.4}, {4200, 0.015, 0.3}}},
    {"om2ha.wav",
     0.28,
     0.25,
     808,
     {{100, 0.20, 0.9}, {205, 0.13, 0.8}, {415, 0.08, 0.6}, {1000, 0.05, 0.35}, {2900, 0.02, 0.25}}},
};

std::vector<double> synthesise(const BodySpec& b)
{
    const int n = int(b.seconds * kRate);
    std::vector<double> out(size_t(n), 0.0);
    uint32_t seed = b.seed;
    // The burst: white noise under a 3 ms attack and a 15 ms decay.
    std::vector<double> burst(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(int32_t(seed)) / 2147483648.0;
        const double t = double(i) / kRate;
        const double env = std::min(1.0, t / 0.003) * std::exp(-t / 0.015);
        burst[size_t(i)] = noise * env;
    }
    for (const Mode& m : b.modes) {
        // Two-pole resonator with the mode's frequency and decay.
        const double r = std::pow(10.0, -3.0 / (m.decay * kRate));
        const double w = 2.0 * M_PI * m.hz / kRate;
        const double a1 = -2.0 * r * std::cos(w), a2 = r * r;
        const double g = m.gain * (1.0 - r);
        double y1 = 0.0, y2 = 0.0;
        for (int i = 0; i < n; ++i) {
            const double y = g * burst[size_t(i)] - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            out[size_t(i)] += y;
        }
    }
    double peak = 0.0;
    for (double v : out)
        peak = std::max(peak, std::fabs(v));
    double burstPeak = 0.0;
    for (double v : burst)
        burstPeak = std::max(burstPeak, std::fabs(v));
    for (int i = 0; i < n; ++i)
        out[size_t(i)] =
            (1.0 - b.brightness) * out[size_t(i)] / peak + b.brightness * burst[size_t(i)] / burstPeak;
    // A short fade at the end, then the whole to the stated peak.
    const int fade = kRate / 100;
    for (int i = 0; i < fade && i < n; ++i)
        out[size_t(n - 1 - i)] *= double(i) / fade;
    peak = 0.0;
    for (double v : out)
        peak = std::max(peak, std::fabs(v));
    for (double& v : out)
        v *= kPeak / peak;
    return out;
}

void put32(std::FILE* f, uint32_t v)
{
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE* f, uint16_t v)
{
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

bool writeWAV(const std::string& path, const std::vector<double>& x)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t bytes = uint32_t(x.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 1); // mono
    put32(f, kRate);
    put32(f, kRate * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (double v : x)
        put16(f, uint16_t(int16_t(std::lround(std::max(-1.0, std::min(1.0, v)) * 32767.0))));
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_guitar_impulses <folder>\n");
        return 2;
    }
    for (const BodySpec& b : kBodies)
        if (!writeWAV(std::string(argv[1]) + "/" + b.file, synthesise(b))) {
            std::fprintf(stderr, "cannot write %s\n", b.file);
            return 1;
        }
    return 0;
}
