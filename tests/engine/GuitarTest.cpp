#include "base/MemoryFile.h"
#include "base/System.h"
#include "engine/ChannelX.h"
#include "engine/Guitar.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Qx::Guitar;
using Action = Guitar::StringT<float>::Action;

// A note on a tracker channel, bound to a runtime whose record may be switched off.
struct TestNote
{
    explicit TestNote(int channel, bool enabled = true) : runtime(bound)
    {
        record.clear(channel);
        bound.clear(channel);
        bound.state = enabled ? 1 : 0;
        note.channelRecord = &record;
        note.effects = &runtime;
        note.pitch = 57;
        note.velocity = 64;
        note.volume = 64;
        note.frame.flags = Qx::kNoteOn;
    }
    Qx::Channel record, bound;
    Qx::ChannelX runtime;
    Qx::Note note;
};

// One block of the guitar's output through the bus (cleared first), added into left and right
// (null skips a channel).
void outputBlock(Guitar& guitar, Qx::PelornOutput& bus, int frames, float* left, float* right)
{
    bus.clear(frames);
    guitar.output(&bus);
    float* into[2] = {left, right};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; into[c] && i < frames; ++i)
            into[c][i] += bus.bus[c][i];
}

class GuitarModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        guitar = std::make_unique<Guitar>();
        guitar->init(44100.0f);
    }

    // Renders `frames` into a fresh stereo output and returns the left channel.
    std::vector<float> render(int frames, int block = 512)
    {
        std::vector<float> left(size_t(frames), 0.0f), right(size_t(frames), 0.0f);
        for (int at = 0; at < frames; at += block)
            outputBlock(*guitar, *bus, std::min(block, frames - at), left.data() + at, right.data() + at);
        EXPECT_EQ(left, right);
        return left;
    }

    std::unique_ptr<Guitar> guitar;
    std::unique_ptr<Qx::PelornOutput> bus = std::make_unique<Qx::PelornOutput>();
};

TEST_F(GuitarModel, StoredPresetsAndParameters)
{
    const Guitar::Preset& acoustic = Guitar::presets[0];
    EXPECT_STREQ(acoustic.name, "acoustic");
    EXPECT_EQ(Guitar::presets[6].name, nullptr);
    EXPECT_STREQ(Guitar::presets[18].name, "slide");
    const float block[8] = {0, 80, 124, 0, 0, 127, 112, 24};
    for (int b = 0; b < 7; ++b)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(acoustic.values[1 + 8 * b + k], block[k]) << b << " " << k;
    EXPECT_EQ(Guitar::presets[6].values[57], 12.0f);
    EXPECT_EQ(Guitar::presets[15].values[0], 16.0f);
    EXPECT_EQ(Guitar::presets[17].values[58], 127.0f);
    const float wahDelay[13] = {0, 64, 64, 0, 13, 0, 64, 64, 0, 0, 0, 0, 64};
    for (const Guitar::Preset& p : Guitar::presets)
        for (int k = 0; k < 13; ++k)
            EXPECT_EQ(p.values[61 + k], wahDelay[k]);

    struct Row
    {
        int index;
        const char* name;
        int kind;
        float def, min, max;
        int modulation;
        uint32_t keyword;
    };
    const Row rows[] = {
        {0, "gain", 1, 0, 0, 127, 1, 0x160000},
        {1, "string.filter", 1, 0, 0, 127, 1, 0x100600},
        {3, "string.resonance", 1, 0, 0, 127, 1, 0x101800},
        {4, "pluck.impulse", 1, 0, 0, 127, 1, 0x180500},
        {17, "string.filter", 1, 0, 0, 127, 1, 0x120600},
        {56, "pluck.position", 1, 0, 0, 127, 1, 0x1E0400},
        {57, "distortion.mode", 2, 0, 0, 10, 0, 0x071200},
        {58, "distortion.gain", 1, 32, 0, 127, 1, 0x071600},
        {66, "wah.meter", 1, 0, 0, 127, 1, 0x170C00},
        {67, "delay.amount", 1, 64, 0, 127, 1, 0x0D2D00},
        {69, "delay.time", 1, 0, 1, 127, 1, 0x0D3A00},
        {70, "delay.time", 1, 0, 1, 127, 1, 0x0D3A00},
        {73, "delay.modphase", 1, 64, 0, 127, 1, 0x0D3300},
    };
    for (const Row& r : rows) {
        const Guitar::Param& p = Guitar::params[r.index];
        EXPECT_STREQ(p.name, r.name) << r.index;
        EXPECT_EQ(p.kind, r.kind) << r.index;
        EXPECT_EQ(p.def, r.def) << r.index;
        EXPECT_EQ(p.min, r.min) << r.index;
        EXPECT_EQ(p.max, r.max) << r.index;
        EXPECT_EQ(p.modulation, r.modulation) << r.index;
        EXPECT_EQ(p.keyword, r.keyword) << r.index;
    }
    EXPECT_STREQ(Guitar::params[57].names, "Off|OD|Clip|Crush|Dec|LPF|BPF|HPF|NoF|APF|MoL");

    guitar->load(5);
    EXPECT_EQ(guitar->preset.values[0], 104.0f);
    guitar->load(19);
    guitar->load(-1);
    EXPECT_EQ(guitar->preset.values[0], 104.0f);
}

TEST_F(GuitarModel, BodyImpulsesAreNormalisedAndPadded)
{
    int longest = 0;
    auto second = std::make_unique<Guitar>();
    for (int i = 0; i < Guitar::kImpulses; ++i) {
        const Qx::GuitarDsp::Body& b = guitar->bodies[i];
        ASSERT_NE(b.samples, nullptr) << Guitar::impulseFiles[i];
        EXPECT_NEAR(QxTest::peakOf(b.samples, size_t(b.frames)), 0.5f, 1e-6f) << Guitar::impulseFiles[i];
        if (longest) {
            EXPECT_EQ(b.frames, longest);
        }
        longest = b.frames;
        // Read once: every guitar plays the same samples.
        EXPECT_EQ(second->bodies[i].samples, b.samples);
    }
    // Valid WAV files for an outside reader, at the peak they were made with.
    for (const char* name : Guitar::impulseFiles) {
        char path[1024];
        ASSERT_TRUE(Qx::System::GetResourcePath(path, name, nullptr)) << name;
        const std::string probe = std::string("soxi -r '") + path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(probe.c_str()), 0) << name;
    }
}

TEST_F(GuitarModel, MissingSilentAndForeignImpulses)
{
    // A foreign image leaves the impulse without data; an all-zero one is kept unscaled.
    Qx::CMemoryFile junk("not a wave", 10);
    EXPECT_FALSE(guitar->readImpulse(3, junk));
    guitar->padImpulses();
    EXPECT_EQ(guitar->bodies[3].samples, nullptr);
    EXPECT_EQ(guitar->bodies[3].frames, 0);

    const unsigned char silent[] = {'R', 'I', 'F',  'F',  44, 0, 0, 0, 'W', 'A', 'V', 'E',  'f',
                                    'm', 't', ' ',  16,   0,  0, 0, 1, 0,   1,   0,   0x44, 0xAC,
                                    0,   0,   0x88, 0x58, 1,  0, 2, 0, 16,  0,   'd', 'a',  't',
                                    'a', 8,   0,    0,    0,  0, 0, 0, 0,   0,   0,   0,    0};
    Qx::CMemoryFile zero(silent, sizeof silent);
    EXPECT_TRUE(guitar->readImpulse(4, zero));
    guitar->padImpulses();
    EXPECT_EQ(QxTest::peakOf(guitar->bodies[4].samples, size_t(guitar->bodies[4].frames)), 0.0f);

    // A pluck selecting the missing impulse is silent; one above 7 or NaN is held to the range.
    for (float impulse : {3.0f, 4.0f}) {
        for (int k = 0; k < Guitar::kValues; ++k)
            guitar->preset.values[k] = Guitar::presets[0].values[k];
        guitar->preset.values[9 + 3] = impulse;
        TestNote n(0);
        guitar->prepareNote(0, n.note);
        const auto out = render(4096);
        EXPECT_EQ(QxTest::peakOf(out.data(), out.size()), 0.0f) << impulse;
    }
    for (float impulse : {127.0f, -5.0f, NAN}) {
        guitar->preset.values[9 + 8 + 3] = impulse;
        TestNote n(1);
        guitar->prepareNote(0, n.note);
        const Action& a = guitar->strings[1].actions.begin()[0];
        EXPECT_TRUE(a.impulse >= guitar->bodies && a.impulse < guitar->bodies + 8) << impulse;
        guitar->strings[1].actions.zero();
    }
}

TEST_F(GuitarModel, NotesPluckReleaseAndDetach)
{
    // Channels 0 and 6 share string 0; the second pluck re-tunes and re-excites it.
    TestNote first(0), second(6);
    EXPECT_TRUE(guitar->prepareNote(0, first.note));
    EXPECT_EQ(first.note.synthVoice, 0);
    EXPECT_EQ(first.note.synthState, 2);
    EXPECT_EQ(first.runtime.level.channels, 2);
    EXPECT_FLOAT_EQ(first.runtime.level.left, 1.0f);
    ASSERT_EQ(guitar->strings[0].actions.count(), 2); // pluck and retune
    EXPECT_EQ(guitar->strings[0].actions.begin()[0].kind, uint32_t(Guitar::StringT<float>::Pluck));
    EXPECT_EQ(guitar->strings[0].actions.begin()[0].velocity, 127);
    render(44100);
    second.note.pitch = 69;
    EXPECT_TRUE(guitar->prepareNote(0, second.note));
    EXPECT_EQ(second.note.synthVoice, 0);
    render(512);
    EXPECT_NEAR(guitar->strings[0].resonator.frequency(), 440.0, 1e-6);
    EXPECT_TRUE(guitar->strings[0].plucking);

    // A note on a switched-off channel takes no string and ends at once.
    TestNote muted(2, false);
    EXPECT_FALSE(guitar->prepareNote(0, muted.note));
    EXPECT_EQ(muted.note.frame.flags, 0);
    EXPECT_EQ(muted.note.synthState, 2);
    EXPECT_EQ(guitar->strings[2].actions.count(), 0);

    // Note-off rows release with twice their volume; a cut row only detaches.
    struct Case
    {
        uint16_t rowPitch, rowVolume;
        bool released;
        float resonance, material;
    };
    const Case cases[] = {
        {127, 64, true, 0.0f, 40.0f},
        {127, 0, true, 124.0f, 40.0f},
        {127, 65535, true, 124.0f * (1.0f - 64.0f / 127.0f), 40.0f},
        {126, 64, false, 124.0f, 80.0f},
    };
    for (const Case& c : cases) {
        TestNote n(3);
        guitar->prepareNote(0, n.note);
        render(512);
        n.note.frame.flags |= Qx::kNoteReleased;
        n.note.rowPitch = c.rowPitch;
        n.note.rowVolume = c.rowVolume;
        EXPECT_FALSE(guitar->prepareNote(0, n.note));
        EXPECT_EQ(n.note.frame.flags, 0);
        EXPECT_EQ(uint16_t(n.note.synthVoice), 65535);
        render(512);
        EXPECT_FLOAT_EQ(guitar->strings[3].preset[2], c.resonance) << c.rowPitch << "/" << c.rowVolume;
        EXPECT_FLOAT_EQ(guitar->strings[3].preset[1], c.material) << c.rowPitch << "/" << c.rowVolume;
    }
}

// A guitar leaves the lines it never wrote as the pages gave them and clears the ones it did:
// after sound and a reset, a pluck rings exactly as on a guitar that never sounded.
TEST_F(GuitarModel, AResetAfterSoundPlaysAsAFreshGuitar)
{
    auto pluckAndRender = [this](Guitar& g) {
        TestNote n(1);
        EXPECT_TRUE(g.prepareNote(0, n.note));
        std::vector<float> left(8192, 0.0f);
        for (int at = 0; at < 8192; at += 512)
            outputBlock(g, *bus, 512, left.data() + at, nullptr);
        return left;
    };
    auto fresh = std::make_unique<Guitar>();
    fresh->init(44100.0f);
    const std::vector<float> first = pluckAndRender(*fresh);
    ASSERT_GT(QxTest::peakOf(first.data(), first.size()), 0.0f);

    // Every string sounds, then the guitar is reset.
    for (int s = 0; s < Guitar::kStrings; ++s) {
        TestNote n(s);
        n.note.pitch = uint16_t(40 + 5 * s);
        guitar->prepareNote(0, n.note);
    }
    render(44100);
    guitar->reset();
    for (int s = 0; s < Guitar::kStrings; ++s) {
        const auto& string = guitar->strings[s];
        for (unsigned i = 0; i < string.pluck.comb.size(); ++i)
            ASSERT_EQ(string.pluck.comb.at(i), 0.0) << "string " << s << " comb " << i;
        for (unsigned i = 0; i < string.resonator.line.size(); ++i)
            ASSERT_EQ(string.resonator.line.at(i), 0.0) << "string " << s << " loop " << i;
    }
    EXPECT_EQ(pluckAndRender(*guitar), first);
}

TEST_F(GuitarModel, RetuneCodesAndVolumeScaling)
{
    struct Case
    {
        int pitch;
        float offset;
        uint32_t code;
    };
    const Case cases[] = {
        {69, 0.5f, 50u << 8 | 69}, {0, 0.0f, 0},       {119, 0.99f, 99u << 8 | 119},
        {119, 1.0f, 65535},        {125, 0.0f, 125},   {127, 0.0f, 127},
        {126, 0.7f, 126},          {127, 0.5f, 65535}, {0x80, 0.0f, 65535},
        {0, -0.5f, 65535},
    };
    for (const Case& c : cases) {
        TestNote n(4);
        n.note.synthState = 2;
        n.note.synthVoice = 4;
        n.note.pitch = uint16_t(c.pitch);
        n.note.pitchOffset = c.offset;
        n.note.volume = 0;
        EXPECT_TRUE(guitar->prepareNote(7, n.note));
        ASSERT_EQ(guitar->strings[4].actions.count(), 1);
        const Action& a = guitar->strings[4].actions.begin()[0];
        EXPECT_EQ(a.pitch, c.code) << c.pitch << "+" << c.offset;
        EXPECT_EQ(a.time, 7);
        EXPECT_FLOAT_EQ(a.preset[1], 80.0f * 0.78125f);
        EXPECT_FLOAT_EQ(a.preset[2], 124.0f * 0.78125f);
        guitar->strings[4].actions.zero();
    }
}

TEST_F(GuitarModel, GainFollowsItsValueAndTheChannelVolume)
{
    // The same pluck through fresh guitars that differ only in gain.
    auto pluck = [&](float gainValue, int volume) {
        guitar = std::make_unique<Guitar>();
        guitar->init(44100.0f);
        guitar->preset.values[0] = gainValue;
        guitar->record.volume = volume;
        TestNote n(0);
        guitar->prepareNote(0, n.note);
        return render(8192);
    };
    const auto unity = pluck(64, 64);
    const auto loud = pluck(127, 64);
    const auto quiet = pluck(0, 64);
    const auto flat = pluck(127, 0);
    const size_t at = size_t(std::max_element(unity.begin(), unity.end()) - unity.begin());
    ASSERT_GT(std::fabs(unity[at]), 1e-3f);
    EXPECT_NEAR(loud[at] / unity[at], 4.0f, 1e-3);
    EXPECT_NEAR(quiet[at] / unity[at], std::exp2(-128.0f / 63.0f), 1e-4);
    EXPECT_NEAR(flat[at] / unity[at], 1.0f, 1e-4);
}

TEST_F(GuitarModel, WahPassesTwiceTheInputAtAmountZero)
{
    Qx::GuitarDsp::Wah wah;
    const float rate = 44100.0f;
    wah.init(&rate);
    float values[6] = {0, 64, 64, 0, 13, 0};
    std::vector<float> x(44100);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.25f * std::sin(2.0f * float(M_PI) * 440.0f * float(i) / rate);
    std::vector<float> y = x;
    wah.process(y.data(), int(y.size()), values);
    for (size_t i = 40000; i < 40100; ++i)
        EXPECT_NEAR(y[i], 2.0f * x[i], 2e-3f);
    EXPECT_NEAR(values[5], 64.0128f, 1e-3f);

    // At full amount only the filter speaks: a band-pass, so DC is gone.
    Qx::GuitarDsp::Wah full;
    full.init(&rate);
    float all[6] = {127, 64, 64, 0, 13, 0};
    std::vector<float> dc(44100, 0.25f);
    full.process(dc.data(), int(dc.size()), all);
    EXPECT_LT(std::fabs(dc.back()), 1e-3f);
    // Bad values keep it finite.
    float bad[6] = {NAN, 1e9f, -4, NAN, 0, 0};
    full.process(dc.data(), int(dc.size()), bad);
    for (float v : dc)
        ASSERT_TRUE(std::isfinite(v));
}

TEST_F(GuitarModel, DelayEchoesAndDCIsBlocked)
{
    Qx::GuitarDsp::DCBlocker dc;
    const float rate = 44100.0f;
    dc.rate = &rate;
    std::vector<float> x(44100, 0.3f);
    dc.process(x.data(), int(x.size()));
    EXPECT_LT(std::fabs(x.back()), 1e-3f);

    // "delay.amount" 96: wet 0.5, dry 0.5; "delay.time" 10 echoes 80 frames later.
    float lines[2][2048] = {};
    V2::ModulatedDelay delay;
    delay.attach(lines[0], lines[1], 2048);
    const float values[7] = {96, 64, 10, 0, 0, 0, 64};
    delay.set(values, 1.0f);
    std::vector<float> y(256, 0.0f);
    y[0] = 1.0f;
    delay.renderMono(y.data(), int(y.size()));
    EXPECT_NEAR(y[0], 0.5f, 1e-4f);
    EXPECT_NEAR(y[80], 0.5f, 1e-4f);
    for (size_t i = 1; i < y.size(); ++i)
        if (i != 80) {
            EXPECT_NEAR(y[i], 0.0f, 1e-4f) << i;
        }
}

TEST_F(GuitarModel, SilenceSkipsTheRuntimeAndStopSilencesTheStrings)
{
    std::vector<float> left(512, 1.0f);
    bus->channels = 1;
    outputBlock(*guitar, *bus, 512, left.data(), nullptr); // sounding flag clear: nothing added
    bus->channels = 2;
    EXPECT_EQ(left[0], 1.0f);

    TestNote n(0);
    guitar->prepareNote(0, n.note);
    render(44100);
    guitar->stop();
    int blocks = 0;
    while (guitar->sounding && blocks < 200) {
        render(512);
        ++blocks;
    }
    EXPECT_FALSE(guitar->sounding);
    EXPECT_LT(blocks, 200);
    EXPECT_EQ(guitar->strings[0].preset[2], 0.0f);
    EXPECT_EQ(guitar->strings[0].preset[1], 40.0f);
}

TEST_F(GuitarModel, TwoGuitarsRenderWithoutAllocating)
{
    auto other = std::make_unique<Guitar>();
    other->init(48000.0f);
    guitar->init(48000.0f);
    Guitar* guitars[2] = {guitar.get(), other.get()};
    std::vector<std::unique_ptr<TestNote>> notes;
    for (int g = 0; g < 2; ++g)
        for (int s = 0; s < 6; ++s) {
            notes.push_back(std::make_unique<TestNote>(s));
            notes.back()->note.pitch = uint16_t(40 + 5 * s);
        }
    guitars[1]->preset.values[9] = 1; // the FIR damping on one string
    std::vector<float> left(512), right(512);
    QxTest::NoAllocScope scope("two guitars");
    for (int block = 0; block < 250; ++block)
        for (int g = 0; g < 2; ++g) {
            for (int s = 0; s < 6; ++s) {
                Qx::Note& note = notes[size_t(6 * g + s)]->note;
                note.pitchOffset = float(block % 3) * 0.1f;
                guitars[g]->prepareNote(block % 500, note);
            }
            outputBlock(*guitars[g], *bus, 512, left.data(), right.data());
        }
}

} // namespace

namespace {

TEST(GuitarRobustness, ExtremeRatesAndValuesStayFinite)
{
    auto guitar = std::make_unique<Guitar>();
    auto bus = std::make_unique<Qx::PelornOutput>();
    const float rates[] = {8000.0f, 192000.0f, 44100.0f};
    const float bad[] = {NAN, 1e30f, -1e30f, 127.0f};
    for (float rate : rates) {
        guitar->init(rate); // a rate change between plucks
        for (float value : bad) {
            for (float& v : guitar->preset.values)
                v = value;
            std::vector<std::unique_ptr<TestNote>> notes;
            for (int s = 0; s < 6; ++s) {
                notes.push_back(std::make_unique<TestNote>(60 + s * 7)); // indexes above 63 too
                notes.back()->note.pitch = uint16_t(28 + 14 * s);
                guitar->prepareNote(0, notes.back()->note);
            }
            notes[0]->note.pitch = 65535; // no note
            guitar->prepareNote(3, notes[0]->note);
            std::vector<float> left(4096), right(4096);
            for (int block = 0; block < 8; ++block)
                outputBlock(*guitar, *bus, 512, left.data() + 512 * block, right.data() + 512 * block);
            for (float x : left)
                ASSERT_TRUE(std::isfinite(x)) << rate << " " << value;
            EXPECT_TRUE(std::isfinite(guitar->preset.values[66]) || std::isnan(value)) << rate;
        }
        for (int k = 0; k < Guitar::kValues; ++k)
            guitar->preset.values[k] = Guitar::presets[0].values[k];
    }
}

TEST(GuitarRobustness, PitchHoldsAtTheEngineRates)
{
    // At 8 kHz a period spans 36 samples, which limits the lag interpolation of the measurement.
    const struct
    {
        float rate;
        double tolerance;
    } cases[] = {{8000.0f, 0.005}, {192000.0f, 0.0025}};
    for (const auto& [rate, tolerance] : cases) {
        auto guitar = std::make_unique<Guitar>();
        auto bus = std::make_unique<Qx::PelornOutput>();
        guitar->init(rate);
        TestNote n(0);
        n.note.pitch = 57;
        guitar->prepareNote(0, n.note);
        std::vector<float> left(size_t(rate * 0.4f)), right(left.size());
        for (size_t at = 0; at + 512 <= left.size(); at += 512)
            outputBlock(*guitar, *bus, 512, left.data() + at, right.data() + at);
        const size_t from = size_t(0.2 * rate), span = size_t(0.15 * rate);
        const double f = QxTest::autocorrelationFrequency(left.data() + from, span, rate, 150.0, 300.0);
        EXPECT_NEAR(f / 220.0, 1.0, tolerance) << rate;
    }
}

} // namespace

namespace {

// A pluck measured from outside: the frequency of its strongest component near the note, and
// the level of that fundamental against the strongest partial below 3.6 kHz (the partials every
// rate down to 8 kHz can hold), in dB.
struct PluckMeasure
{
    double hz = 0.0;
    double fundamentalDb = 0.0;
};

// The amplitude at `hz` of a block already windowed (Goertzel).
double amplitude(const std::vector<double>& x, double windowSum, double hz, double rate)
{
    const double w = 2.0 * M_PI * hz / rate, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (double v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

PluckMeasure measurePluck(Guitar& guitar, int preset, float rate, int semitone, bool distortion = true)
{
    auto bus = std::make_unique<Qx::PelornOutput>();
    guitar.load(preset);
    if (!distortion) guitar.preset.values[Guitar::Distortion] = 0;
    guitar.init(rate);
    TestNote n(0);
    n.note.pitch = uint16_t(semitone);
    guitar.prepareNote(0, n.note);
    const double nominal = 220.0 * std::exp2((semitone - 57) / 12.0);
    // At least 12 periods, and a fixed span in time for the higher notes.
    const double seconds = std::max(0.2, 12.0 / nominal);
    const size_t from = size_t(0.05 * rate), span = size_t(seconds * rate);
    std::vector<float> left(from + span + 512), right(left.size());
    for (size_t at = 0; at + 512 <= left.size(); at += 512)
        outputBlock(guitar, *bus, 512, left.data() + at, right.data() + at);
    std::vector<double> x(span);
    double windowSum = 0.0;
    for (size_t i = 0; i < span; ++i) {
        const double h = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(span));
        x[i] = h * left[from + i];
        windowSum += h;
    }
    auto level = [&](double hz) { return amplitude(x, windowSum, hz, rate); };
    // Coarse to fine over ±64 cents, then a parabola through the best three.
    double best = nominal, step = 8.0;
    for (int pass = 0; pass < 3; ++pass, step /= 4.0) {
        double top = -1.0, at = best;
        for (int k = -8; k <= 8; ++k) {
            const double hz = best * std::exp2(k * step / 1200.0);
            if (const double m = level(hz); m > top) top = m, at = hz;
        }
        best = at;
    }
    const double c = std::exp2(step * 4.0 / 1200.0);
    const double a = level(best / c), b = level(best), d = level(best * c);
    const double denominator = a - 2.0 * b + d;
    const double shift = denominator < 0.0 ? 0.5 * (a - d) / denominator : 0.0;
    PluckMeasure m;
    m.hz = best * std::pow(c, std::clamp(shift, -1.0, 1.0));
    double strongest = b;
    for (int k = 2; k * nominal < 3600.0; ++k)
        strongest = std::max(strongest, level(k * nominal));
    m.fundamentalDb = QxTest::decibels(b / strongest);
    return m;
}

TEST(GuitarRobustness, PlucksStayInTuneWithTheirFundamentalAtEveryRate)
{
    // The body impulse is read in time: at 192 kHz it was read four times too fast, which left
    // the fundamental out, and at 8 kHz five times too slowly. The damping and hardness filters
    // hold their cutoffs in time too (at 192 kHz the strings of the distorted presets came out
    // so bright that the fundamental fell 10-16 dB behind); a body read faster than its rate is
    // averaged, not decimated (at 22.05 kHz its folded upper band lifted the second and third
    // harmonics 5-10 dB above the fundamental); and the darkest materials' lowest
    // notes keep a loop that rings (the bass preset's semitones 28 and 40 were silent). The
    // strings of every preset are measured with the distortion stage off.
    const float rates[] = {8000.0f, 22050.0f, 48000.0f, 96000.0f, 192000.0f};
    const int semitones[] = {28, 40, 57, 69, 81, 100};
    auto guitar = std::make_unique<Guitar>();
    for (int preset = 0; preset < Guitar::kPresetCount; ++preset)
        for (int semitone : semitones) {
            SCOPED_TRACE(testing::Message() << "preset " << preset << " semitone " << semitone);
            const double nominal = 220.0 * std::exp2((semitone - 57) / 12.0);
            const PluckMeasure reference = measurePluck(*guitar, preset, 44100.0f, semitone, false);
            EXPECT_LT(std::fabs(1200.0 * std::log2(reference.hz / nominal)), 5.0) << reference.hz;
            for (float rate : rates) {
                const PluckMeasure m = measurePluck(*guitar, preset, rate, semitone, false);
                EXPECT_LT(std::fabs(1200.0 * std::log2(m.hz / nominal)), 5.0) << rate << ": " << m.hz;
                EXPECT_GT(m.fundamentalDb, reference.fundamentalDb - 6.0)
                    << rate << ": " << m.fundamentalDb << " dB against " << reference.fundamentalDb;
            }
        }
}

} // namespace
