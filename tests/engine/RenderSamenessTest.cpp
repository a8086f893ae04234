// The fast paths change no sample: the demo song and three songs that lean on them (reverb tails
// and sends, the guitar and the synthesiser, 64 channels with inserts) render the same with
// silence skipping on and off, and whatever floating-point mode the calling thread is in.
// QX_SAMENESS_DUMP=folder writes each render as raw floats; QX_SAMENESS_BASE=folder compares
// each with such a file from another build (a tolerance of -120 dBFS).
#include "dsp/Silence.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "tests/engine/TransportFixture.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

constexpr int kBlock = 512;
constexpr float kTolerance = 1e-6f; // -120 dBFS

struct Song
{
    const char* name;
    double seconds;
    // Blocks of changing sizes instead of 512 frames each.
    bool uneven = false;
};

class RenderSameness : public QxTest::TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        // The shared reverbs ring on from the case before unless they start anew.
        for (Qx::ReverbUnit& unit : Qx::_global->reverbs) {
            unit.parameters = {};
            unit.ms = ReverbMS();
            unit.fdn = ReverbFDN();
        }
        Qx::_global->reverb.reset();
    }

    void TearDown() override
    {
        Qx::Silence::skipping = true;
        TransportFixture::TearDown();
    }

    Qx::PelornRow& cellAt(int channel, int row) { return song().patterns[0].tracks[channel].cells[row]; }

    void note(int channel, int row, int pitch, int instrument = 1)
    {
        Qx::PelornRow& c = cellAt(channel, row);
        c.pitch = int16_t(pitch);
        c.instrument.number = uint16_t(instrument);
    }

    // Instrument n sent to the engine's own synthesiser (MIDI channel 1) or a guitar (2, 3).
    void internal(int n, int midiChannel)
    {
        Qx::PelornInstrument& in = song().instruments[n - 1];
        in.midiOut = 1;
        in.midiPortIndex = Qx::MIDI::IO::kInternal;
        in.midiChannel = midiChannel;
    }

    // Both the song's and the live record of a channel.
    template <class F> void channel(int c, F set)
    {
        set(song().channels[c]);
        set(live(c));
    }

    // The song's patterns and settings for a case; the pattern is played from its first row.
    void build(const std::string& name)
    {
        if (name == "64 channels, uneven blocks") return build("64 channels");
        Qx::PelornPattern& pattern = song().patterns[0];
        if (name == "demo") {
            ASSERT_EQ(engine->load(QX_DEMO_SONG), 2);
            return;
        }
        if (name == "reverbs") {
            pattern.clear(64);
            // Short notes into a long cathedral tail, then a cut and a second entry.
            for (int c = 0; c < 4; ++c) {
                note(c, 0, 48 + 7 * c);
                note(c, 4, 254); // cut
                channel(c, [c](Qx::Channel& r) { r.reverb = 60 + 60 * c; });
            }
            note(1, 40, 60);
            note(1, 42, 254);
            song().reverbType = 1;
            song().reverbAmount = 200;
            return;
        }
        if (name == "network") {
            pattern.clear(64);
            note(0, 0, 57);
            note(0, 2, 254);
            note(2, 30, 64);
            note(2, 31, 254);
            channel(0, [](Qx::Channel& r) { r.reverb = 255; });
            channel(2, [](Qx::Channel& r) { r.reverb = 128; });
            song().reverbType = 6;
            song().reverbAmount = 255;
            return;
        }
        if (name == "guitar and synth") {
            pattern.clear(64);
            internal(1, 2);
            internal(2, 1);
            song().channels[0].instrument = 1;
            song().channels[1].instrument = 2;
            note(0, 0, 52);
            note(0, 8, 57);
            note(0, 16, 255); // note off
            note(1, 0, 60, 2);
            note(1, 12, 255, 2);
            note(1, 40, 67, 2);
            note(1, 44, 255, 2);
            return;
        }
        if (name == "64 channels") {
            pattern.clear(64);
            for (int c = 0; c < 64; ++c) {
                note(c, c % 16, 36 + c % 48);
                note(c, c % 16 + 6 + c % 5, 254);
                channel(c, [c](Qx::Channel& r) {
                    r.eqlow = float(40 + c);
                    r.eqhigh = float(90 - c / 2);
                    r.ratio = c % 3 == 0 ? 32.0f : 0.0f;
                    r.threshold = 60.0f;
                });
            }
            note(5, 50, 72); // wakes a channel that fell silent, mid-block
            return;
        }
        FAIL() << "no song " << name;
    }

    // The whole case rendered in blocks (of 512 unless uneven): left and right interleaved.
    std::vector<float> render(const std::string& name, double seconds, bool uneven)
    {
        build(name);
        if (name == "demo")
            EXPECT_TRUE(engine->playSong(0, 0));
        else
            engine->playPattern(0, 0);
        std::vector<float> out;
        const int blocks = int(seconds * kRate / kBlock);
        out.reserve(size_t(blocks) * kBlock * 2);
        // Shrinking and growing, so that what a longer block left behind must not show.
        constexpr int kUneven[] = {512, 64, 300, 700, 1};
        for (int b = 0; b < blocks; ++b) {
            const int frames = uneven ? kUneven[b % std::size(kUneven)] : kBlock;
            EXPECT_EQ(engine->prepare(frames), Qx::Pelorn::Rendered);
            for (int i = 0; i < frames; ++i) {
                out.push_back(engine->outputBus.bus[0][i]);
                out.push_back(engine->outputBus.bus[1][i]);
            }
            engine->outputBus.ready = false;
        }
        engine->stopNow();
        return out;
    }

    // A fresh engine for every render, so that no state carries over.
    std::vector<float> renderFresh(const Song& s)
    {
        TearDown();
        SetUp();
        return render(s.name, s.seconds, s.uneven);
    }
};

float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size()) return INFINITY;
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        const float d = std::fabs(a[i] - b[i]);
        if (!(d <= worst)) worst = d; // NaN is the worst
    }
    return worst;
}

float peak(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

std::string fileFor(const char* folder, const std::string& name)
{
    std::string file = std::string(folder) + "/" + name + ".f32";
    for (char& c : file)
        if (c == ' ') c = '_';
    return file;
}

const Song kSongs[] = {
    {"demo", 36.0},        {"reverbs", 20.0},
    {"network", 12.0},     {"guitar and synth", 12.0},
    {"64 channels", 10.0}, {"64 channels, uneven blocks", 10.0, true},
};

TEST_F(RenderSameness, SkippingSilenceChangesNoSample)
{
    for (const Song& s : kSongs) {
        SCOPED_TRACE(s.name);
        Qx::Silence::skipping = false;
        const std::vector<float> full = renderFresh(s);
        Qx::Silence::skipping = true;
        const std::vector<float> fast = renderFresh(s);
        EXPECT_GT(peak(full), 0.01f) << "the case makes no sound";
        EXPECT_LE(maxDifference(full, fast), kTolerance);

        if (const char* dump = std::getenv("QX_SAMENESS_DUMP")) {
            std::ofstream(fileFor(dump, s.name), std::ios::binary)
                .write(reinterpret_cast<const char*>(fast.data()),
                       std::streamsize(fast.size() * sizeof(float)));
        }
        // A case that the other build did not render has nothing to compare with.
        if (const char* base = std::getenv("QX_SAMENESS_BASE");
            base && std::ifstream(fileFor(base, s.name))) {
            std::ifstream file(fileFor(base, s.name), std::ios::binary);
            std::vector<float> before(fast.size());
            file.read(reinterpret_cast<char*>(before.data()), std::streamsize(before.size() * sizeof(float)));
            ASSERT_EQ(size_t(file.gcount()), before.size() * sizeof(float));
            EXPECT_LE(maxDifference(before, fast), kTolerance);
        }
    }
}

#if defined(__SSE__) || defined(__x86_64__)
// A host may call with flush-to-zero on or off; the block sets its own mode and gives the
// caller's back.
TEST_F(RenderSameness, TheCallersFloatingPointModeChangesNothingAndIsGivenBack)
{
    constexpr unsigned kFlushBits = 0x8040; // flush-to-zero, denormals-are-zero
    const unsigned saved = _mm_getcsr();
    std::vector<float> takes[2];
    for (int flush = 0; flush < 2; ++flush) {
        const unsigned mode = flush ? (saved | kFlushBits) : (saved & ~kFlushBits);
        _mm_setcsr(mode);
        TearDown();
        SetUp();
        build("reverbs");
        engine->playPattern(0, 0);
        for (int b = 0; b < int(8.0 * kRate / kBlock); ++b) {
            EXPECT_EQ(engine->prepare(kBlock), Qx::Pelorn::Rendered);
            EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mode & ~0x3Fu) << "the mode was not given back";
            takes[flush].insert(takes[flush].end(), engine->outputBus.bus[0],
                                engine->outputBus.bus[0] + kBlock);
            engine->outputBus.ready = false;
        }
        engine->stopNow();
    }
    _mm_setcsr(saved);
    EXPECT_EQ(maxDifference(takes[0], takes[1]), 0.0f);
}
#endif

} // namespace
