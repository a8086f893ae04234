#include "dsp/Larynth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "dsp/LarynthTrace.h"

namespace Larynth {

// Rows 0, 18, 36 and 54 are the voice's own; the others take their formant frequencies and
// bandwidths from D. H. Klatt, "Software for a cascade/parallel formant synthesizer", J. Acoust.
// Soc. Am. 67 (1980), Table III, with amplitudes brought to this table's units. Stops are three
// rows (closure, burst, release or aspiration), affricates two (closure, frication).
// clang-format off
const Phoneme Phonemes[kPhonemes] = {
    //  F1   B1    F2   B2    F3   B3   FN   voic asp  fric byp   A1   A2   A3   A4   AN   A5  dur rank
    {490,  60, 1480,  90, 2500, 150, 270,  62,  0,  0, -16,  64,  64,  47,  40, -16, -16,  4,  2}, //  0 ax
    {620,  70, 1660, 150, 2430, 320, 270,  62,  0,  0, -16,  64,  62,  50,  42, -16, -16,  9,  2}, //  1 ae
    {480,  70, 1720, 100, 2520, 200, 270,  62,  0,  0, -16,  64,  62,  50,  42, -16, -16,  7,  2}, //  2 ey onset
    {530,  60, 1680,  90, 2500, 200, 270,  62,  0,  0, -16,  64,  62,  48,  40, -16, -16,  7,  2}, //  3 ea onset
    {700, 130, 1220,  70, 2600, 160, 270,  62,  0,  0, -16,  64,  62,  45,  38, -16, -16,  9,  2}, //  4 aa
    {600,  90,  990, 100, 2570,  80, 270,  62,  0,  0, -16,  64,  60,  42,  36, -16, -16,  9,  2}, //  5 ao
    {200,  60, 1100, 110, 2150, 130, 270,  54,  0,  0, -16,  50, -16, -16, -16, -16, -16,  3, 29}, //  6 b closure
    {200,  60, 1100, 110, 2150, 130, 270,  54,  0, 46, -16,  50,  44,  38, -16, -16, -16,  1, 26}, //  7 b burst
    {200,  60, 1100, 110, 2150, 130, 270,  60,  0,  0, -16,  58,  50,  40,  30, -16, -16,  2, 26}, //  8 b release
    {350, 200, 1800,  90, 2820, 300, 270,   0,  0,  0, -16, -16, -16, -16, -16, -16, -16,  4, 29}, //  9 ch closure
    {350, 200, 1800,  90, 2820, 300, 270,   0,  0, 60, -16, -16, -16,  54,  50, -16,  40,  6, 23}, // 10 ch frication
    {200,  60, 1600, 100, 2600, 170, 270,  54,  0,  0, -16,  50, -16, -16, -16, -16, -16,  3, 29}, // 11 d closure
    {270,  60, 1290,  80, 2540, 170, 270,  54,  0, 46, -16,  52,  40,  36,  30, -16,  36,  3, 20}, // 12 dh
    {270,  60, 1290,  80, 2540, 170, 270,  54,  0, 46, -16,  52,  40,  36,  30, -16,  36,  2, 20}, // 13 dh end
    {200,  60, 1600, 100, 2600, 170, 270,  54,  0, 50, -16,  50,  40,  46,  50, -16,  40,  1, 26}, // 14 d burst
    {200,  60, 1600, 100, 2600, 170, 270,  60,  0,  0, -16,  58,  52,  44,  36, -16, -16,  2, 26}, // 15 d release
    {530,  60, 1680,  90, 2500, 200, 270,  62,  0,  0, -16,  64,  62,  50,  40, -16, -16,  7,  2}, // 16 eh
    {310,  45, 2020, 200, 2960, 400, 270,  62,  0,  0, -16,  64,  58,  54,  46, -16, -16,  8,  2}, // 17 iy
    {490,  60, 1480,  90, 2500, 150, 270,   0,  0,  0, -16, -16, -16, -16, -16, -16, -16,  5, 31}, // 18 silence
    {470, 100, 1270,  60, 1540, 110, 270,  62,  0,  0, -16,  64,  60,  54,  40, -16, -16,  8,  2}, // 19 er
    {340, 200, 1100, 120, 2080, 150, 270,   0,  0, 54, -16, -16, -16, -16,  36, -16,  50, 10, 18}, // 20 f
    {250,  60, 1990, 150, 2850, 280, 270,  54,  0,  0, -16,  50, -16, -16, -16, -16, -16,  3, 29}, // 21 g closure
    {250,  60, 1990, 150, 2850, 280, 270,  54,  0, 50, -16,  50,  50,  46,  36, -16, -16,  1, 26}, // 22 g burst
    {250,  60, 1990, 150, 2850, 280, 270,  60,  0,  0, -16,  58,  54,  46,  36, -16, -16,  2, 26}, // 23 g release
    {490, 200, 1480, 150, 2500, 300, 270,   0, 60,  0, -16,  56,  56,  50,  40, -16, -16,  6,  9}, // 24 h
    {400,  50, 1800, 100, 2570, 140, 270,  62,  0,  0, -16,  64,  60,  52,  40, -16, -16,  6,  2}, // 25 ih
    {400,  50, 1800, 100, 2570, 140, 270,  62,  0,  0, -16,  64,  60,  52,  40, -16, -16,  6,  2}, // 26 ia onset
    {500,  80, 1400, 100, 2300, 150, 270,  62,  0,  0, -16,  62,  60,  46,  38, -16, -16,  5,  2}, // 27 centring glide
    {660, 100, 1200,  70, 2550, 200, 270,  62,  0,  0, -16,  64,  62,  46,  38, -16, -16,  7,  2}, // 28 ay onset
    {260,  60, 1800,  80, 2820, 270, 270,  54,  0,  0, -16,  50, -16, -16, -16, -16, -16,  3, 29}, // 29 j closure
    {260,  60, 1800,  80, 2820, 270, 270,  54,  0, 56, -16,  50, -16,  52,  46, -16,  36,  3, 26}, // 30 j frication
    {300, 250, 1990, 160, 2850, 330, 270,   0,  0,  0, -16, -16, -16, -16, -16, -16, -16,  4, 29}, // 31 k closure
    {300, 250, 1990, 160, 2850, 330, 270,   0,  0, 58, -16, -16,  52,  48,  40, -16, -16,  1, 23}, // 32 k burst
    {300, 250, 1990, 160, 2850, 330, 270,   0, 58,  0, -16,  46,  52,  48,  40, -16, -16,  2, 22}, // 33 k aspiration
    {310,  50, 1050, 100, 2880, 280, 270,  62,  0,  0, -16,  60,  50,  40,  30, -16, -16,  6, 10}, // 34 l
    {380,  50,  880, 100, 2575, 120, 270,  62,  0,  0, -16,  60,  50,  36, -16, -16, -16,  7, 10}, // 35 dark l
    {480,  40, 1000, 170, 2200, 120, 360,  62,  0,  0, -16,  40,  44,  47, -16,  56, -16,  8, 11}, // 36 m
    {480,  40, 1340, 300, 2470, 300, 450,  62,  0,  0, -16,  40,  42,  46, -16,  56, -16,  7, 11}, // 37 n
    {480, 160, 2000, 150, 2900, 200, 360,  62,  0,  0, -16,  40,  40,  44, -16,  56, -16,  8, 11}, // 38 ng
    {620,  80, 1000,  80, 2500, 120, 270,  62,  0,  0, -16,  64,  60,  42,  36, -16, -16,  8,  2}, // 39 oh
    {540,  80, 1100,  70, 2300,  70, 270,  62,  0,  0, -16,  64,  60,  42,  36, -16, -16,  7,  2}, // 40 ow onset
    {550,  90,  960, 100, 2400, 130, 270,  62,  0,  0, -16,  64,  60,  42,  36, -16, -16,  7,  2}, // 41 oy onset
    {450,  80, 1100, 100, 2350,  80, 270,  62,  0,  0, -16,  64,  58,  42,  36, -16, -16,  6,  2}, // 42 uh
    {400,  70, 1100, 100, 2300, 120, 270,  62,  0,  0, -16,  64,  58,  42,  36, -16, -16,  6,  2}, // 43 ua onset
    {350,  65, 1500, 100, 2300, 140, 270,  62,  0,  0, -16,  64,  58,  44,  36, -16, -16,  7,  2}, // 44 fronted u
    {640, 100, 1230,  70, 2550, 200, 270,  62,  0,  0, -16,  64,  62,  46,  38, -16, -16,  7,  2}, // 45 aw onset
    {380,  70,  950, 100, 2300, 120, 270,  62,  0,  0, -16,  62,  56,  40,  34, -16, -16,  5,  2}, // 46 u glide
    {400, 300, 1100, 150, 2150, 220, 270,   0,  0,  0, -16, -16, -16, -16, -16, -16, -16,  4, 29}, // 47 p closure
    {400, 300, 1100, 150, 2150, 220, 270,   0,  0, 56, -16, -16,  40,  36,  30, -16, -16,  1, 23}, // 48 p burst
    {400, 300, 1100, 150, 2150, 220, 270,   0, 58,  0, -16,  46,  50,  44,  36, -16, -16,  2, 22}, // 49 p aspiration
    {490,  60, 1480,  90, 2500, 150, 270,   0,  0,  0, -16, -16, -16, -16, -16, -16, -16, 10, 31}, // 50 long silence
    {250,  60, 1200, 100, 2400, 150, 270,  46,  0,  0, -16,  40, -16, -16, -16, -16, -16,  1, 26}, // 51 voice bar
    {310,  70, 1060, 100, 1380, 120, 270,  62,  0,  0, -16,  60,  56,  50, -16, -16, -16,  6, 10}, // 52 r
    {490,  80, 1350,  90, 1690, 110, 270,  62,  0,  0, -16,  62,  58,  50, -16, -16, -16,  6, 10}, // 53 r after a vowel
    {400, 200, 1720,  90, 2620, 220, 270,   0, 32, 60, -16, -16,  42,  42,  54,  50,  30, 12, 18}, // 54 s
    {300, 200, 1840, 100, 2750, 300, 270,   0,  0, 60, -16, -16, -16,  56,  50, -16,  40, 12, 18}, // 55 sh
    {400, 300, 1600, 120, 2600, 250, 270,   0,  0,  0, -16, -16, -16, -16, -16, -16, -16,  4, 29}, // 56 t closure
    {320, 200, 1290,  90, 2540, 200, 270,   0,  0, 52, -16, -16, -16, -16,  40, -16,  48, 10, 18}, // 57 th
    {400, 300, 1600, 120, 2600, 250, 270,   0,  0, 60, -16, -16, -16,  42,  50, -16,  46,  1, 23}, // 58 t burst
    {400, 300, 1600, 120, 2600, 250, 270,   0, 58,  0, -16,  46,  50,  46,  44, -16, -16,  2, 22}, // 59 t aspiration
    {620,  80, 1220,  50, 2550, 140, 270,  62,  0,  0, -16,  64,  62,  46,  38, -16, -16,  7,  2}, // 60 ah
    {350,  65, 1250, 110, 2200, 140, 270,  62,  0,  0, -16,  64,  56,  40,  34, -16, -16,  8,  2}, // 61 uw
    {220,  60, 1100,  90, 2080, 120, 270,  56,  0, 46, -16,  56,  40,  30, -16, -16,  40,  3, 20}, // 62 v
    {290,  50,  610,  80, 2150,  60, 270,  62,  0,  0, -16,  62,  52,  30, -16, -16, -16,  6, 10}, // 63 w
    {420,  60, 1800, 100, 2500, 150, 270,  62,  0,  0, -16,  64,  60,  50,  40, -16, -16,  4,  2}, // 64 short ix
    {260,  40, 2070, 250, 3020, 500, 270,  62,  0,  0, -16,  60,  54,  48, -16, -16, -16,  5, 10}, // 65 y
    {240,  70, 1390,  60, 2530, 180, 270,  54,  0, 56, -16,  52, -16,  40,  50, -16,  36,  4, 20}, // 66 z
    {300, 220, 1840, 140, 2750, 250, 270,  54,  0, 56, -16,  52, -16,  52,  46, -16,  36,  4, 20}, // 67 zh
    {240,  70, 1390,  60, 2530, 180, 270,  54,  0, 56, -16,  52, -16,  40,  50, -16,  36,  3, 20}, // 68 z end
};
// clang-format on

const UpperResonators Upper = {3200, 4000, 8000, 100, 200, 500, 800};

constexpr std::uint8_t N = 255;
const Syllable Syllables[kSyllables] = {
    {"sil", {50, N, N, N}},  {"ng", {38, N, N, N}},   {"th", {57, N, N, N}},   {"sh", {55, N, N, N}},
    {"dh", {12, 51, 13, N}}, {"zh", {67, 51, 67, N}}, {"ch", {9, 10, N, N}},   {"ih", {25, N, N, N}},
    {"eh", {16, N, N, N}},   {"ae", {1, N, N, N}},    {"ah", {60, N, N, N}},   {"oh", {39, N, N, N}},
    {"uh", {42, N, N, N}},   {"ax", {0, N, N, N}},    {"iy", {17, N, N, N}},   {"er", {19, N, N, N}},
    {"aa", {4, N, N, N}},    {"ao", {5, N, N, N}},    {"uw", {61, N, N, N}},   {"ey", {2, 25, N, N}},
    {"ay", {28, 25, N, N}},  {"oy", {41, 25, N, N}},  {"aw", {45, 46, N, N}},  {"ow", {40, 46, N, N}},
    {"ia", {26, 27, N, N}},  {"ea", {3, 27, N, N}},   {"ua", {43, 27, N, N}},  {"ll", {35, N, N, N}},
    {"wh", {63, N, N, N}},   {"ix", {0, N, N, N}},    {"el", {34, N, N, N}},   {"rx", {53, N, N, N}},
    {"h", {24, N, N, N}},    {"p", {47, 48, 49, N}},  {"t", {56, 58, 59, N}},  {"k", {31, 32, 33, N}},
    {"b", {6, 7, 8, N}},     {"d", {11, 14, 15, N}},  {"g", {21, 22, 23, N}},  {"m", {36, N, N, N}},
    {"n", {37, N, N, N}},    {"f", {20, N, N, N}},    {"s", {54, N, N, N}},    {"v", {62, 51, 62, N}},
    {"z", {66, 51, 68, N}},  {"l", {34, N, N, N}},    {"r", {52, N, N, N}},    {"w", {63, N, N, N}},
    {"q", {51, N, N, N}},    {"y", {65, N, N, N}},    {"j", {29, 30, 51, 30}}, {" ", {18, N, N, N}},
};

Voice::Globals Voice::g = {44100, float(-std::numbers::pi / 44100.0),
                           float(2.0 * std::numbers::pi / 44100.0)};

namespace {

constexpr float kDCCoefficient = 0.012f;
constexpr float kInitialOutputFrequency = 12000.0f;
constexpr float kInitialOutputBandwidth = 4000.0f;
// Bandwidths stay above this after scaling, so every pole stays inside the unit circle.
constexpr float kMinBandwidth = 1.0f;
// And every pole radius below this, whatever the rate.
constexpr float kMaxRadius = 0.99999f;

float unitsToGain(float a)
{
    return std::exp2((a - 70.0f) / 6.0f);
}

// Two-pole resonator coefficients for a frequency and bandwidth at the shared rate.
void resonator(float frequency, float bandwidth, float gain, float& A, float& B, float& C,
               float* negR = nullptr)
{
    float r = std::exp(Voice::g.negPiOverSR * bandwidth);
    if (!(r < kMaxRadius)) r = kMaxRadius;
    B = 2.0f * r * std::cos(Voice::g.twoPiOverSR * frequency);
    C = -r * r;
    A = (1.0f - B - C) * gain;
    if (negR) *negR = -r;
}

// A scaled frequency that is not finite keeps its unscaled value; every frequency stays between
// 0 and the Nyquist frequency.
float safeFrequency(float scaled, float unscaled)
{
    if (!std::isfinite(scaled)) scaled = unscaled;
    const float nyquist = 0.5f * static_cast<float>(Voice::g.SR);
    if (!(scaled > 0.0f)) return 0.0f;
    return scaled < nyquist ? scaled : nyquist;
}

float safeBandwidth(float scaled, float unscaled)
{
    if (!std::isfinite(scaled)) scaled = unscaled;
    return scaled > kMinBandwidth ? scaled : kMinBandwidth;
}

// A factor that is not finite silences its source instead of poisoning the voice.
float finiteOr(float value, float otherwise)
{
    return std::isfinite(value) ? value : otherwise;
}

// A gain or scale setting within its documented range 0..16; a non-finite one counts as `otherwise`.
float settingOr(float value, float otherwise)
{
    return std::clamp(finiteOr(value, otherwise), 0.0f, 16.0f);
}

int validPhoneme(int p)
{
    return p >= 0 && p < kPhonemes ? p : kSilence;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One noise value in [-1, 1): the next seed's top 23 bits as the mantissa of a float in [2, 4).
float noise(std::uint32_t& seed)
{
    seed = seed * 196314165u + 907633515u;
    return std::bit_cast<float>(0x40000000u | (seed >> 9)) - 3.0f;
}

} // namespace

void Voice::setSR(int sampleRate)
{
    if (sampleRate <= 0) return;
    g.SR = sampleRate;
    g.negPiOverSR = static_cast<float>(-std::numbers::pi / sampleRate);
    g.twoPiOverSR = static_cast<float>(2.0 * std::numbers::pi / sampleRate);
}

void Voice::setFrame(const float* s, int p1, int p2, float t, Frame& frame)
{
    const Phoneme& a = Phonemes[validPhoneme(p1)];
    const Phoneme& b = Phonemes[validPhoneme(p2)];
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    const float frequencyScale = s ? settingOr(s[FrequencyScale], 1.0f) : 1.0f;
    const float bandwidthScale = s ? settingOr(s[BandwidthScale], 1.0f) : 1.0f;

    const float table[7][3] = {
        {mix(a.FN, b.FN), Upper.BN, mix(a.AN, b.AN)},
        {mix(a.F1, b.F1), mix(a.B1, b.B1), mix(a.A1, b.A1)},
        {mix(a.F2, b.F2), mix(a.B2, b.B2), mix(a.A2, b.A2)},
        {mix(a.F3, b.F3), mix(a.B3, b.B3), mix(a.A3, b.A3)},
        {Upper.F4, Upper.B4, mix(a.A4, b.A4)},
        {Upper.F5, Upper.B5, mix(a.A5, b.A5)},
        {Upper.F6, Upper.B6, mix(a.A5, b.A5)},
    };
    for (int k = 0; k < 7; ++k) {
        Frame::Resonator& r = frame.resonator[k];
        r.frequency = safeFrequency(table[k][0] * frequencyScale, table[k][0]);
        r.bandwidth = safeBandwidth(table[k][1] * bandwidthScale, table[k][1]);
        r.amplitude = unitsToGain(table[k][2]);
        resonator(r.frequency, r.bandwidth, r.amplitude, r.A, r.B, r.C, &r.negR);
    }
    frame.voicing = unitsToGain(mix(a.voicing, b.voicing));
    frame.aspiration = unitsToGain(mix(a.aspiration, b.aspiration));
    frame.frication = unitsToGain(mix(a.frication, b.frication));
    frame.bypass = unitsToGain(mix(a.bypass, b.bypass));
    if (s) {
        frame.voicing *= settingOr(s[VoicingFactor], 0.0f);
        frame.aspiration *= settingOr(s[AspirationFactor], 0.0f);
        frame.frication *= settingOr(s[FricationFactor], 0.0f);
        frame.bypass += settingOr(s[BypassOffset], 0.0f);
    }
}

void Voice::init()
{
    initialised = kInitialised;
    state = Idle;
    phrase[0] = '\0';
    cursor = phraseStart = phrase;
    previousPhoneme = currentPhoneme = kSilence;
    stepIndex = 4;
    countdown = remaining = 0;
    syllable = kFallbackSyllable;
    repeat = 1;
    reciprocal = 1.0f;
    seed = 0;
    noiseMemory = 0.0f;
    setFrame(nullptr, kSilence, kSilence, 0.0f, current);
    setFrame(nullptr, kSilence, kSilence, 0.0f, target);
    clearFilters();
    outFrequency = kInitialOutputFrequency;
    outBandwidth = kInitialOutputBandwidth;
    resonator(kInitialOutputFrequency, kInitialOutputBandwidth, 2.0f, outA, outB, outC);
    resonator(4000.0f, 2000.0f, 0.125f, noiseA, noiseB, noiseC);
}

void Voice::clearFilters()
{
    for (auto& r : resonatorState)
        r[0] = r[1] = 0.0f;
    outState[0] = outState[1] = 0.0f;
    noiseState[0] = noiseState[1] = 0.0f;
    dc[0] = dc[1] = 0.0f;
    previousExcitation = 0.0f;
    noiseMemory = 0.0f;
}

Voice::Voice(const Voice& other)
{
    *this = other;
}

Voice& Voice::operator=(const Voice& other)
{
    if (this == &other) return *this;
    current = other.current;
    target = other.target;
    for (int k = 0; k < 7; ++k) {
        resonatorState[k][0] = other.resonatorState[k][0];
        resonatorState[k][1] = other.resonatorState[k][1];
    }
    outA = other.outA, outB = other.outB, outC = other.outC;
    outState[0] = other.outState[0], outState[1] = other.outState[1];
    noiseA = other.noiseA, noiseB = other.noiseB, noiseC = other.noiseC;
    noiseState[0] = other.noiseState[0], noiseState[1] = other.noiseState[1];
    previousExcitation = other.previousExcitation;
    for (int i = 0; i < kPhraseSize; ++i)
        phrase[i] = other.phrase[i];
    seed = other.seed;
    noiseMemory = other.noiseMemory;
    countdown = other.countdown;
    stepIndex = other.stepIndex;
    remaining = other.remaining;
    previousPhoneme = other.previousPhoneme;
    currentPhoneme = other.currentPhoneme;
    syllable = other.syllable;
    repeat = other.repeat;
    reciprocal = other.reciprocal;
    auto rebase = [this, &other](const char* p) -> const char* {
        return p ? phrase + (p - other.phrase) : nullptr;
    };
    cursor = rebase(other.cursor);
    phraseStart = rebase(other.phraseStart);
    state = other.state;
    settings = other.settings;
    dc[0] = other.dc[0], dc[1] = other.dc[1];
    outFrequency = other.outFrequency;
    outBandwidth = other.outBandwidth;
    initialised = other.initialised;
    return *this;
}

void Voice::rewind()
{
    cursor = phraseStart;
    countdown = 1;
    stepIndex = 0;
    syllable = kFallbackSyllable;
    repeat = 1;
}

void Voice::setPhrase(const char* text)
{
    ready();
    int i = 0;
    if (text)
        for (; i < kPhraseSize - 1 && text[i]; ++i)
            phrase[i] = text[i];
    phrase[i] = '\0';
    const int before = state;
    cursor = phraseStart = phrase;
    countdown = remaining = stepIndex = 0;
    syllable = kFallbackSyllable;
    repeat = 1;
    if (state == Paused) state = Speaking;
    Trace::print(Trace::Out, "Voice::setPhrase(\"%s\") [%d -> %d]\n", phrase, before, state);
}

void Voice::noteOn()
{
    ready();
    const int before = state;
    // A voice in state 1 keeps its place; every other starts its phrase again.
    if (before != 1) {
        cursor = phraseStart;
        countdown = remaining = stepIndex = 0;
        syllable = kFallbackSyllable;
        repeat = 1;
    }
    state = (state == Idle || state == Paused) ? Starting : Speaking;
    Trace::print(Trace::Out, "Voice::noteOn() [%d -> %d]\n", before, state);
}

void Voice::noteOff()
{
    ready();
    const int before = state;
    if (state == Released) {
        state = Idle;
        rewind();
    } else if (state != Idle) {
        state = Released;
    }
    Trace::print(Trace::Out, "Voice::noteOff() [%d -> %d]\n", before, state);
}

// Reads the next syllable at the cursor (the cursor is inside the phrase and not at its end).
void Voice::readPhrase()
{
    int count = 0;
    bool digits = false;
    while (isDigit(*cursor)) {
        // Long runs of digits saturate instead of overflowing.
        count = count * 10 + (*cursor - '0');
        if (count > kMaxRepeat) count = kMaxRepeat;
        digits = true;
        ++cursor;
    }
    repeat = digits && count > 0 ? count : 1;
    stepIndex = 0;
    for (int row = 0; row < kFallbackSyllable; ++row) {
        const char* name = Syllables[row].name;
        int i = 0;
        while (name[i] && lower(cursor[i]) == name[i])
            ++i;
        if (!name[i]) {
            syllable = row;
            cursor += i;
            return;
        }
    }
    syllable = kFallbackSyllable;
    // The end, a pause or an accent after a repeat count is left for the next step.
    if (*cursor && *cursor != '_' && *cursor != '!') ++cursor;
}

void Voice::tick(int k)
{
    ready();
    if (settings) {
        const float f = settings[OutputFrequency];
        const float bandwidth = f / 3.0f;
        if (f != outFrequency || bandwidth != outBandwidth) {
            resonator(safeFrequency(f, kInitialOutputFrequency),
                      safeBandwidth(bandwidth, kInitialOutputBandwidth), 2.0f, outA, outB, outC);
            outFrequency = f;
            outBandwidth = bandwidth;
        }
    }
    if (state == Paused || !cursor) return;
    // A copied or moved voice whose cursor left its own text starts again.
    if (cursor < phrase || cursor >= phrase + kPhraseSize || phraseStart != phrase) {
        phraseStart = phrase;
        cursor = phrase;
    }
    if (k < 1) k = 1;

    if (countdown < 1) {
        countdown = k;
        if (remaining > 0) {
            --remaining;
        } else {
            const int previousStep = stepIndex++;
            const bool follows =
                previousStep >= 0 && previousStep < 3 && Syllables[syllable].phonemes[stepIndex] != 255;
            if (!follows) {
                if (*cursor == '_') {
                    ++cursor;
                    countdown = remaining = 0;
                    state = Paused;
                    return;
                }
                if (*cursor == '!') {
                    ++cursor;
                    state = Starting;
                }
                if (!*cursor) {
                    rewind();
                    state = Idle;
                    return;
                }
                if (*cursor == '!' || *cursor == '_') {
                    // An accent mark before another mark: one silent step, the mark next time.
                    syllable = kFallbackSyllable;
                    stepIndex = 0;
                } else {
                    readPhrase();
                }
            }
            previousPhoneme = currentPhoneme;
            const int p = Syllables[syllable].phonemes[stepIndex];
            currentPhoneme = p == 255 ? kSilence : p;
            int steps = 1;
            if (state >= Speaking) {
                const float exact = static_cast<float>(repeat) * Phonemes[currentPhoneme].duration;
                steps = static_cast<int>(exact + 0.499999f);
                if (steps < 1) steps = 1;
            } else {
                state = Speaking;
            }
            reciprocal = 1.0f / static_cast<float>(k * steps);
            remaining = steps - 1;
        }
    }

    --countdown;
    const float base = static_cast<float>(remaining * k + countdown) * reciprocal;
    const float rankPrevious = Phonemes[validPhoneme(previousPhoneme)].rank;
    const float rankCurrent = Phonemes[validPhoneme(currentPhoneme)].rank;
    const float t = std::pow(base, rankPrevious / rankCurrent);
    const bool far = std::fabs(rankPrevious - rankCurrent) > 8.0f;
    setFrame(settings, currentPhoneme, far ? currentPhoneme : previousPhoneme, t, target);
}

namespace {

// What the per-sample network reads of a frame: A, B and C of each resonator, then the voicing,
// aspiration, frication and bypass gains. Only these need to glide sample by sample; the rest
// of the frame (-r, frequency, bandwidth, amplitude) lands on the target with them at the end.
constexpr int kGliding = 7 * 3 + 4;
enum
{
    kVoicing = 21,
    kAspiration,
    kFrication,
    kBypass
};

void gather(const Frame& f, float* c)
{
    for (int k = 0; k < 7; ++k) {
        c[3 * k] = f.resonator[k].A;
        c[3 * k + 1] = f.resonator[k].B;
        c[3 * k + 2] = f.resonator[k].C;
    }
    c[kVoicing] = f.voicing;
    c[kAspiration] = f.aspiration;
    c[kFrication] = f.frication;
    c[kBypass] = f.bypass;
}

} // namespace

template <bool Stereo> void Voice::process(float* buffer, int n)
{
    Voice& v = *this;
    if (n <= 0 || !buffer) return;
    // Per call, so voices rendered on different threads never share them.
    float f[kGliding], goal[kGliding], increment[kGliding];
    gather(v.current, f);
    gather(v.target, goal);
    const float inverse = 1.0f / static_cast<float>(n);
    for (int i = 0; i < kGliding; ++i)
        increment[i] = (goal[i] - f[i]) * inverse;

    const float inputNoise = !Stereo && v.settings ? settingOr(v.settings[InputNoise], 0.0f) : 0.0f;
    // The states live in locals through the block: the buffer could alias any float of the voice,
    // which would otherwise force every state through memory at every sample.
    float y[7][2];
    for (int k = 0; k < 7; ++k) {
        y[k][0] = v.resonatorState[k][0];
        y[k][1] = v.resonatorState[k][1];
    }
    float noise1 = v.noiseState[0], noise2 = v.noiseState[1], memory = v.noiseMemory;
    float previous = v.previousExcitation, dc1 = v.dc[0], dc2 = v.dc[1];
    float z1 = v.outState[0], z2 = v.outState[1];
    const float oA = v.outA, oB = v.outB, oC = v.outC, nA = v.noiseA, nB = v.noiseB, nC = v.noiseC;
    std::uint32_t seed = v.seed;
    for (int j = 0; j < n; ++j) {
        if (j == n - 1) {
            for (int i = 0; i < kGliding; ++i)
                f[i] = goal[i]; // the last sample lands on the target exactly
        } else {
            for (int i = 0; i < kGliding; ++i)
                f[i] += increment[i];
        }
        float x = Stereo ? buffer[2 * j] : buffer[j];
        if (inputNoise != 0.0f) x += noise(seed) * inputNoise;
        const float r1 = noise(seed);
        const float r2 = noise(seed);

        const float voiced = r1 + 0.75f * memory;
        const float e = f[kVoicing] * x + f[kAspiration] * voiced;
        float out[7];
        auto step = [&](int k, float input) {
            out[k] = f[3 * k] * input + f[3 * k + 1] * y[k][0] + f[3 * k + 2] * y[k][1];
            y[k][1] = y[k][0];
            y[k][0] = out[k];
        };
        step(0, e);
        step(1, e);
        const float w = nA * r2 + nB * noise1 + nC * noise2;
        noise2 = noise1;
        noise1 = w;
        memory = 0.75f * voiced + w;
        const float s = f[kFrication] * memory + e - previous;
        previous = e;
        for (int k = 2; k < 7; ++k)
            step(k, s);
        float sum = out[3] + out[1] + out[0] - out[4] - out[2] + out[5] - out[6];
        sum += f[kBypass] * (Stereo ? s : x);

        const float u = sum - dc1;
        dc1 += kDCCoefficient * u;
        const float u2 = u - dc2;
        dc2 += kDCCoefficient * u2;

        const float z = oA * u2 + oB * z1 + oC * z2;
        z2 = z1;
        z1 = z;
        const float result = z - u2;
        if (Stereo)
            buffer[2 * j] = buffer[2 * j + 1] = result;
        else
            buffer[j] = result;
    }
    v.current = v.target;
    v.seed = seed;
    // A non-finite input or setting would otherwise hold every later block at NaN.
    bool finite = std::isfinite(z1) && std::isfinite(z2) && std::isfinite(dc1) && std::isfinite(dc2) &&
                  std::isfinite(memory) && std::isfinite(previous) && std::isfinite(noise1) &&
                  std::isfinite(noise2);
    for (int k = 0; k < 7; ++k) {
        finite = finite && std::isfinite(y[k][0]) && std::isfinite(y[k][1]);
        v.resonatorState[k][0] = y[k][0];
        v.resonatorState[k][1] = y[k][1];
    }
    v.noiseState[0] = noise1, v.noiseState[1] = noise2, v.noiseMemory = memory;
    v.previousExcitation = previous, v.dc[0] = dc1, v.dc[1] = dc2;
    v.outState[0] = z1, v.outState[1] = z2;
    if (!finite) {
        for (int i = 0; i < (Stereo ? 2 * n : n); ++i)
            buffer[i] = 0.0f;
        clearFilters();
    }
}

void Voice::processMono(float* buffer, int n)
{
    ready();
    process<false>(buffer, n);
}

void Voice::processStereo(float* buffer, int n)
{
    ready();
    process<true>(buffer, n);
}

} // namespace Larynth
