#pragma once
// The physically modelled guitar behind the synthesis interface: notes pluck, release and retune
// six waveguide strings (the note's channel index modulo 6 picks the string); their sum passes a
// wah, distortion, a delay, a DC blocker and a gain, then the guitar's own channel runtime, and
// is added to the engine output. A preset of 74 values sets it; 19 rows are stored.
// Construction and init allocate; the synthesis-interface slots, load and set run on the render
// thread: no allocation, no waiting.
#include "base/Impulses.h"
#include "base/ZeroPages.h"
#include "dsp/GuitarEffects.h"
#include "dsp/GuitarString.h"
#include "dsp/PelornSynth.h"
#include "dsp/Sends.h"
#include "dsp/V2Channel.h"
#include "engine/ChannelX.h"
#include "instruments/PelornSampleFile.h"
#include "model/Channel.h"

#include <cstdint>
#include <memory>

namespace Qx {

// Made on zero pages, alone or inside an object made there: only what a sounding guitar reaches
// becomes resident, and the constructor leaves its lines and work buffer as the pages give them.
class Guitar : public PelornSynth, public ChannelX, public ZeroPages::Placed
{
public:
    static constexpr int kStrings = 6;
    static constexpr int kValues = 74;
    static constexpr int kImpulses = 8;
    static constexpr int kPresetCount = 19;

    template <class T> using StringT = GuitarDsp::StringT<T>;
    using Strings = GuitarDsp::Strings;
    using Impulse = GuitarDsp::Impulse;
    using Pluck = GuitarDsp::Pluck;
    using Resonator = GuitarDsp::Resonator;
    using Buffer2x = GuitarDsp::Buffer2x;
    using Excitation = GuitarDsp::Excitation;
    template <class T> using LPF = GuitarDsp::LPF<T>;
    template <class T> using FIR3 = GuitarDsp::FIR3<T>;
    template <class T> using Delay = GuitarDsp::Delay<T>;

    // Value indexes of the preset.
    enum Value
    {
        Gain = 0,
        AllStrings = 1,
        FirstString = 9, // block s at 9 + 8 s
        Distortion = 57,
        WahAmount = 61,
        WahMeter = 66,
        DelayAmount = 67,
    };

    struct Preset
    {
        const char* name; // null for the unnamed row
        float values[kValues];
    };
    static const Preset presets[kPresetCount];

    // One row of the parameter table.
    struct Param
    {
        const char* name;
        int32_t version;
        int32_t kind; // 1 value, 2 selector
        float def, min, max;
        int32_t modulation;
        const char* names; // selector value names, "|"-separated; null for none
        uint32_t keyword;  // group << 16 | item << 8
    };
    static const Param params[kValues];

    static_assert(kImpulses == kImpulseFiles, "one body per impulse file");
    static constexpr const char* impulseFiles[kImpulses] = {
        Impulses[0].file, Impulses[1].file, Impulses[2].file, Impulses[3].file,
        Impulses[4].file, Impulses[5].file, Impulses[6].file, Impulses[7].file,
    };

    Guitar();
    ~Guitar() override;
    Guitar(const Guitar&) = delete;
    Guitar& operator=(const Guitar&) = delete;

    // Sizes the lines for a sample rate, then resets. Not on the render thread.
    void init(float rate);
    // Silence as after init at the rate in force: strings, wah, distortion, delay, DC blocker,
    // reverb send and channel chain cleared, each string's block re-applied; preset and record
    // stay.
    void reset();
    // Takes another guitar's preset and channel record and resets: this one then plays as that
    // one would from silence. Both at the same rate.
    void follow(const Guitar& other);
    // Copies stored row n whole into the preset in force; rows above 18 do nothing.
    void load(int row);
    // Reads body impulse i from a WAV image: normalised to a peak of 0.5 (an all-zero one is
    // left as it is). False when the image is no WAV; the impulse then has no data.
    bool readImpulse(int i, CMemoryFile& image);
    // Pads every impulse to the longest and points the strings' bodies at them.
    void padImpulses();

    void prepare() override {}
    bool prepareNote(int frame, Note& note) override;
    int getChannels() const override { return 1; }
    // The strings sound through output, not through the note's buffers.
    short processNote(Note&, Buffers::Iterator, int frames) override { return static_cast<short>(frames); }
    bool check(const Note&) const override { return false; }
    void send(Buffers& buffers, int offset) override;
    void output(PelornOutput* out) override;
    // Every string falls silent: material halved, resonance 0. Queued actions stay.
    void stop() override;

    Preset preset;
    std::unique_ptr<StringT<float>[]> strings; // six, held apart for their size
    V2::Distortion distortion;
    GuitarDsp::DCBlocker dc;
    V2::ModulatedDelay delay;
    ReverbS reverb;
    Channel record;
    GuitarDsp::Wah wah;
    PelornSampleFile impulses[kImpulses];
    GuitarDsp::Body bodies[kImpulses];
    Buffer work;
    ZeroPages::Unique<V2::Instance> rateBlock; // rate ratio and sample rate for the effects
    float sampleRate = 44100.0f;
    bool sounding = false;

private:
    float lines[2][2048];  // zero from the pages the guitar is made on
    bool workUsed = false; // `work` written since the last reset
    const float* block(int s) const { return preset.values + FirstString + 8 * s; }
    void queueOn(int s, const StringT<float>::Action& a) { strings[s].queue(a); }
};

static_assert(sizeof(Guitar::Preset) == 304, "a preset row is 304 bytes");
static_assert(sizeof(Guitar::StringT<float>::Action) == 56, "an action is 56 bytes");

} // namespace Qx
