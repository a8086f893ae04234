#pragma once
// The formant speech voice: it filters whatever sound reaches it through seven parallel
// resonators whose settings follow a phoneme sequence spelled in a phrase ("!DHAX_ !kwIH_k"),
// so that an instrument seems to talk. A sequencer steps through the phrase once per block,
// each step moves the target frame from the previous phoneme towards the current one, and the
// coefficients glide linearly across the block. Everything lives in the voice: no allocation.
#include <cstdint>

namespace Larynth {

// One row of the phoneme table. Amplitudes are in units where 70 is gain 1 and every 6 more
// doubles it; the duration counts sequencer steps; the rank decides how neighbours blend.
struct Phoneme
{
    float F1, B1, F2, B2, F3, B3; // Hz
    float FN;                     // nasal resonance, Hz
    float voicing, aspiration, frication, bypass;
    float A1, A2, A3, A4, AN, A5;
    float duration;
    float rank;
};
static_assert(sizeof(Phoneme) == 19 * sizeof(float));

constexpr int kPhonemes = 69;
constexpr int kSilence = 18; // the phoneme of a pause and of characters that start no syllable
extern const Phoneme Phonemes[kPhonemes];

// The fixed resonances above F3 and the nasal bandwidth.
struct UpperResonators
{
    float F4, F5, F6;
    float BN, B4, B5, B6;
};
extern const UpperResonators Upper;

// A syllable's name in the phrase spelling and its phonemes (255 = none).
struct Syllable
{
    char name[4];
    std::uint8_t phonemes[4];
};
constexpr int kSyllables = 52;
constexpr int kFallbackSyllable = 51; // name " ", phoneme 18
extern const Syllable Syllables[kSyllables];

// The eight speech settings a voice can point at (a channel record's voice[8]), by index.
enum Setting
{
    VoicingFactor = 0,
    AspirationFactor,
    FricationFactor,
    BypassOffset,
    BandwidthScale,
    FrequencyScale,
    InputNoise,
    OutputFrequency,
    kSettings
};

// The coefficients of the seven resonators and the four source gains.
struct Frame
{
    struct Resonator
    {
        float A, B, C;
        float negR;                            // -r
        float frequency, bandwidth, amplitude; // what the coefficients were made from (linear gain)
    };
    Resonator resonator[7]; // 0 nasal, 1 F1, 2 F2, 3 F3, 4-6 the upper three
    float voicing, aspiration, frication, bypass;
};
static_assert(sizeof(Frame) == 53 * sizeof(float));

class Voice
{
public:
    enum State
    {
        Idle = 0,
        Starting = 2,
        Speaking = 3,
        Paused = 4,
        Released = 5
    };
    static constexpr int kPhraseSize = 1024;
    static constexpr int kMaxRepeat = 99;

    // Shared by every voice of the process.
    struct Globals
    {
        std::int32_t SR;
        float negPiOverSR;
        float twoPiOverSR;
    };
    static Globals g;

    // Sets the shared constants; a rate of 0 or below leaves them as they were.
    static void setSR(int sampleRate);

    // Resets the voice: idle, empty phrase, silence in both frames, the initial filters.
    void init();
    // Takes up to 1023 characters of a phrase and starts it from its beginning; a paused voice
    // speaks again. Writes its trace line. render thread: no allocation, no waiting.
    void setPhrase(const char* text);
    // State changes of a note's start and end, each with its trace line.
    // render thread: no allocation, no waiting.
    void noteOn();
    void noteOff();
    // One sequencer step (k: frames per tick; every caller passes 1), once per block.
    // render thread: no allocation, no waiting.
    void tick(int k);
    // The resonator network over one block, in place. Stereo takes its input from the left
    // channel of the interleaved buffer and writes the result to both.
    // render thread: no allocation, no waiting.
    void processMono(float* buffer, int n);
    void processStereo(float* buffer, int n);

    // The frame between phonemes p1 and p2 (P1 + (P2 - P1) t), scaled by the speech settings
    // (null: none). render thread: no allocation, no waiting.
    static void setFrame(const float* settings, int p1, int p2, float t, Frame& frame);

    // Points the voice at eight speech settings owned by the caller (null: none).
    void setSettings(const float* s) { settings = s; }

    Voice() = default;
    // Copies keep their cursor at the same place of their own text.
    Voice(const Voice& other);
    Voice& operator=(const Voice& other);

    Frame current = {};
    Frame target = {};
    float resonatorState[7][2] = {};
    float outA = 0, outB = 0, outC = 0, outState[2] = {};
    float noiseA = 0, noiseB = 0, noiseC = 0, noiseState[2] = {};
    float previousExcitation = 0;
    char phrase[kPhraseSize] = {};
    std::uint32_t seed = 0;
    float noiseMemory = 0;
    std::int32_t countdown = 0;
    std::int32_t stepIndex = 0;
    std::int32_t remaining = 0;
    std::int32_t previousPhoneme = kSilence;
    std::int32_t currentPhoneme = kSilence;
    std::int32_t syllable = kFallbackSyllable;
    std::int32_t repeat = 1;
    float reciprocal = 1;
    const char* cursor = nullptr;
    const char* phraseStart = nullptr;
    std::int32_t state = Idle;
    const float* settings = nullptr;
    float dc[2] = {};
    float outFrequency = 0;
    float outBandwidth = 0;

private:
    void ready()
    {
        if (initialised != kInitialised) init();
    }
    void rewind();
    void readPhrase();
    void clearFilters();
    template <bool Stereo> void process(float* buffer, int n);
    static constexpr std::uint32_t kInitialised = 0x4c61726e;
    std::uint32_t initialised = 0; // a voice that was never initialised initialises on first use
};

} // namespace Larynth
