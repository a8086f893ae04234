// An offline render of a selection is what the song plays: the same rows played through the
// engine's blocks give the same samples, up to the output stage's fixed gain, for every kind of
// instrument; and a render leaves the song that plays meanwhile as it was.
#include "base/MemoryFile.h"
#include "base/SoundFont.h"
#include "base/RenderThread.h"
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSampleFile.h"
#include "model/PelornSelection.h"
#include "tests/engine/TransportFixture.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/SoundFontWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 512;
constexpr char kBank[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class OfflineLive : public QxTest::TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        song().rowsPerQuarter = 4;
        song().patterns[0].clear(16);
    }

    Qx::PelornRow& cellAt(int row) { return song().patterns[0].tracks[0].cells[row]; }

    void note(int row, int pitch)
    {
        cellAt(row).pitch = int16_t(pitch);
        cellAt(row).instrument.number = 1;
    }

    // Channel 0 of the pattern played from its first row in blocks of `block` frames, after the
    // compressor's lookahead; `between` runs after block `at`.
    std::vector<float> live(size_t frames, size_t at = 0, const std::function<void()>& between = {},
                            int block = kBlock)
    {
        return playedPattern(frames, block, [&](size_t done) {
            if (between && done == at * size_t(block)) between();
        });
    }

    bool sine()
    {
        float* data = sample(1).data.data.data[0];
        for (int i = 0; i < kRate; ++i)
            data[i] = 0.25f * float(std::sin(2 * M_PI * 440.0 * i / kRate));
        return true;
    }

    // Instrument 1 played by the engine's synthesiser (MIDI channel 1) or the first guitar (2).
    bool internal(int midiChannel)
    {
        Qx::PelornInstrument& instrument = song().instruments[0];
        instrument.midiOut = 1;
        instrument.midiPortIndex = Qx::MIDI::IO::kInternal;
        instrument.midiChannel = midiChannel;
        instrument.midiProgram = 0;
        return true;
    }

    // The song's reverb row `type` (0: none) with the first guitar sending to it, the shared
    // reverb silent as a new shared object has it: what earlier engines left in it is gone.
    void reverb(int type)
    {
        if (type == 0) return;
        for (Qx::ReverbUnit& unit : Qx::_global->reverbs)
            unit = Qx::ReverbUnit();
        song().reverbType = type;
        song().reverbAmount = 255;
        engine->midi.guitars[0].record.reverb = 160;
    }

    // Channel 0's equaliser and compressor on, in the song's record and in the live one.
    void inserts()
    {
        for (Qx::Channel* record : {&song().channels[0], &Qx::_global->channels[0]}) {
            record->eqlow = 110.0f;
            record->eqhigh = 20.0f;
            record->threshold = 20.0f;
            record->ratio = 60.0f;
        }
    }

    // A phrase for the channel's speech: on the synthesiser's chain of channel 0 (which a start
    // of play clears, so live play takes it again after its first blocks), or on the live
    // runtime of channel 0, which keeps it.
    void speak(bool synthesiser)
    {
        static constexpr char kPhrase[] = "!hEH_lOW";
        if (synthesiser) {
            engine->midi.synth.speech[0].voice.setPhrase(kPhrase);
            return;
        }
        engine->playbacks.equip(0);
        Qx::ChannelX& runtime = *engine->playbacks.contexts[0]->notes[0].runtime;
        for (Larynth::Voice& voice : runtime.speechVoices)
            voice.setPhrase(kPhrase);
        runtime.speech = true;
    }

    // A note of instrument 1 rendered as the instrument editor and the sample analysis render
    // one; the peak of its first channel.
    float audition()
    {
        Qx::PelornSampleFile out;
        if (!out.create(1, 32, kRate, 8000)) return 0.0f;
        engine->renderInstrument(song().instruments[0], out);
        return QxTest::peakOf(out.data.data[0], out.length);
    }

    // The largest difference of the live render from the offline one scaled by the output
    // stage's gain, taken at the first loud frame, and the frame where it lies.
    struct Gap
    {
        double size;
        size_t frame;
    };
    // The output stage's gain: live over offline at the first loud frame.
    static double outputGain(const std::vector<float>& on, const std::vector<float>& off)
    {
        size_t loud = 0;
        while (loud + 1 < off.size() && std::fabs(off[loud]) < 0.01f)
            ++loud;
        return double(on[loud]) / off[loud];
    }
    static Gap difference(const std::vector<float>& on, const std::vector<float>& off)
    {
        const double gain = outputGain(on, off);
        Gap worst{0.0, 0};
        for (size_t i = 0; i < off.size(); ++i)
            if (std::fabs(on[i] - gain * off[i]) > worst.size) worst = {std::fabs(on[i] - gain * off[i]), i};
        return worst;
    }

    // TimGM6mb's preset record `header` (0: the Acoustic Grand Piano) as instrument 1, where
    // the bank is installed.
    bool piano(int header = 0)
    {
        if (!std::filesystem::exists(kBank)) return false;
        Qx::PelornInstruments& set = song().instruments;
        const std::string name = std::string(kBank) + "::" + std::to_string(header);
        return set[0].loadSF2(name.c_str(), set.samples(), -1) == 2u;
    }

    // The record of a program of bank 0; -1 where the bank has none.
    static int header(int program)
    {
        Qx::PelornList<Qx::SF2::sfPresetHeader> presets;
        if (!Qx::SF2::listPresets(kBank, &presets)) return -1;
        for (int i = 0; i < presets.count; ++i)
            if (presets[i].item->wBank == 0 && presets[i].item->wPreset == program) return i;
        return -1;
    }

    std::vector<float> offline(int lastRow)
    {
        Qx::PelornSelection s;
        s.active = 1;
        s.pattern = &song().patterns[0];
        s.start.row = 0;
        s.end.row = int16_t(lastRow);
        engine->preparePatterns(false, nullptr);
        Qx::PelornSampleFile out;
        engine->renderSelection(s, out);
        return {out.data.data[0], out.data.data[0] + out.length};
    }
};

TEST_F(OfflineLive, ASelectionRendersAsTheSongPlaysIt)
{
    enum Kind
    {
        Sampler,
        SoundFont,
        Guitar,
        Synthesiser
    };
    struct Case
    {
        const char* what;
        double tempo, speed;
        Kind kind;
        int reverb = 0;       // the song's reverb row, every channel and the guitar sending to it
        bool inserts = false; // the channel's equaliser and compressor on
    };
    // Rows of 5512.5 frames and ticks of 918.75, and a tempo whose rows and ticks fall between
    // frames in no pattern at all.
    for (const Case& k :
         {Case{"sampler", 120.0, 6.0, Sampler}, Case{"sampler at 137 BPM, speed 5", 137.0, 5.0, Sampler},
          Case{"SoundFont piano", 120.0, 6.0, SoundFont}, Case{"guitar", 120.0, 6.0, Guitar},
          Case{"guitar at 137 BPM, speed 5", 137.0, 5.0, Guitar},
          Case{"synthesiser", 120.0, 6.0, Synthesiser},
          Case{"synthesiser at 137 BPM, speed 5", 137.0, 5.0, Synthesiser},
          Case{"guitar into the comb reverb", 120.0, 6.0, Guitar, 1},
          Case{"guitar into the network reverb at 137 BPM", 137.0, 5.0, Guitar, 6},
          Case{"sampler into the comb reverb", 120.0, 6.0, Sampler, 1},
          Case{"sampler through its inserts into the network reverb at 137 BPM", 137.0, 5.0, Sampler, 6,
               true},
          Case{"synthesiser through the channel's inserts and the comb reverb", 120.0, 6.0, Synthesiser, 1,
               true}}) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        song().tempo = k.tempo;
        song().speed = k.speed;
        reverb(k.reverb);
        if (k.inserts) inserts();
        if (!(k.kind == SoundFont ? piano()
              : k.kind == Sampler ? sine()
                                  : internal(k.kind == Guitar ? 2 : 1))) {
            std::printf("%s skipped: needs %s\n", k.what, kBank);
            continue;
        }
        note(0, 69);
        note(8, 57);
        // A subrow on its tick starts a note between rows.
        Qx::PelornSubrow late;
        late.pitch = 64;
        late.instrument.number = 1;
        cellAt(12).addSubrow(2, late);
        // A second render starts from silence as the first did: nothing of the first one's
        // tail rings on in it, nor in the live play that follows.
        const std::vector<float> off = offline(15);
        ASSERT_EQ(offline(15), off);
        const std::vector<float> on = live(off.size());
        ASSERT_GT(QxTest::peakOf(off.data(), off.size()), 0.05f);
        const Gap gap = difference(on, off);
        EXPECT_LT(gap.size, 3e-5) << "at frame " << gap.frame; // -90 dBFS
    }
}

TEST_F(OfflineLive, ASpeakingChannelSpeaksInTheRender)
{
    // Speech steps once a block in live play and once a piece offline, so the renders are not
    // the same sample for sample: what speaking adds to each is compared.
    struct Case
    {
        const char* what;
        bool synthesiser; // the synthesiser's chain speaks, else the sampler channel's stage
    };
    for (const Case& k : {Case{"synthesiser", true}, Case{"sampler", false}}) {
        SCOPED_TRACE(k.what);
        std::vector<float> on[2], off[2];
        for (const bool speaking : {false, true}) {
            TearDown();
            SetUp();
            ASSERT_TRUE(k.synthesiser ? internal(1) : sine());
            // The first note comes after live play has taken the phrase, which a start clears.
            note(4, 69);
            note(8, 57);
            const size_t frames = 16 * size_t(kRate * 60.0 / (4 * song().tempo));
            on[speaking] = live(frames, 1, [&] {
                if (speaking) speak(k.synthesiser);
            });
            off[speaking] = offline(15);
            ASSERT_EQ(off[speaking].size(), frames);
        }
        auto added = [](const std::vector<float>(&x)[2]) {
            std::vector<float> d(x[0].size());
            for (size_t i = 0; i < d.size(); ++i)
                d[i] = x[1][i] - x[0][i];
            return QxTest::rmsOf(d.data(), d.size());
        };
        const double heard = added(on), rendered = std::fabs(outputGain(on[0], off[0])) * added(off);
        ASSERT_GT(heard, 1e-3) << "live play does not speak";
        EXPECT_NEAR(20.0 * std::log10(std::max(rendered, 1e-12) / heard), 0.0, 3.0)
            << "speech adds " << rendered << " offline, " << heard << " live";
    }
}

TEST_F(OfflineLive, AnOfflineRenderLeavesTheSongPlayingUntouched)
{
    // Each played from a new engine, once as it is and once with a render between two of its
    // blocks: of the same rows, or an audition of their instrument. Either render sounds itself.
    struct Case
    {
        const char* what;
        int midiChannel;        // -1: the sampler
        int reverb = 0;         // the song's reverb row, every channel and the guitar sending to it
        bool auditions = false; // the render is an audition of instrument 1
        bool inserts = false;   // the channel's equaliser and compressor on
    };
    for (const Case& k : {Case{"guitar", 2}, Case{"sampler", -1}, Case{"synthesiser", 1},
                          Case{"guitar into the comb reverb", 2, 1},
                          Case{"sampler through its inserts into the comb reverb", -1, 1, false, true},
                          Case{"guitar auditioned", 2, 0, true}, Case{"synthesiser auditioned", 1, 0, true},
                          Case{"synthesiser into the comb reverb auditioned", 1, 1, true}}) {
        SCOPED_TRACE(k.what);
        const int midiChannel = k.midiChannel;
        std::vector<float> played[2];
        float rendered = 0.0f;
        for (const bool rendering : {false, true}) {
            TearDown();
            SetUp();
            reverb(k.reverb);
            if (k.inserts) inserts();
            ASSERT_TRUE(midiChannel < 0 ? sine() : internal(midiChannel));
            note(0, 69);
            note(4, 57);
            const auto render = [&] {
                if (k.auditions) {
                    rendered = audition();
                    return;
                }
                const std::vector<float> off = offline(7);
                rendered = QxTest::peakOf(off.data(), off.size());
            };
            played[rendering] = rendering ? live(16 * kBlock, 6, render) : live(16 * kBlock);
        }
        ASSERT_GT(QxTest::peakOf(played[0].data(), played[0].size()), 0.01f);
        EXPECT_GT(rendered, 0.01f) << "the render is silent";
        EXPECT_EQ(played[1], played[0]);
    }
}

TEST_F(OfflineLive, LivePlayOfTheSynthesiserAndTheReverbIsTheSameInBlocksOfAnySize)
{
    // The synthesiser's chains and effects ring out, and the sends glide, whatever the host's
    // block size: what the offline render's ticks must equal does not depend on it.
    struct Case
    {
        const char* what;
        int midiChannel; // -1: the sampler
        int reverb;
        bool inserts = false;
    };
    // The sampler's notes end between rows: its channel's compressor meets the next one as its
    // release left it, whichever block the first one ended in.
    for (const Case& k : {Case{"synthesiser", 1, 0}, Case{"guitar into the comb reverb", 2, 1},
                          Case{"sampler through its inserts into the comb reverb", -1, 1, true}}) {
        SCOPED_TRACE(k.what);
        std::vector<float> played[3];
        const int blocks[3] = {kBlock, 64, 4096};
        for (int b = 0; b < 3; ++b) {
            TearDown();
            SetUp();
            reverb(k.reverb);
            if (k.inserts) inserts();
            ASSERT_TRUE(k.midiChannel < 0 ? sine() : internal(k.midiChannel));
            note(0, 69);
            note(8, 57);
            played[b] = live(16 * 5512, 0, {}, blocks[b]);
        }
        ASSERT_GT(QxTest::peakOf(played[0].data(), played[0].size()), 0.01f);
        for (int b = 1; b < 3; ++b) {
            const Gap gap = difference(played[b], played[0]);
            EXPECT_LT(gap.size, 3e-5) << "blocks of " << blocks[b] << " at frame " << gap.frame;
        }
    }
}

TEST_F(OfflineLive, ARenderAllocatesNothingOnceItsOutputIsShaped)
{
    struct Case
    {
        const char* what;
        int midiChannel; // -1: the sampler
        int reverb;
        bool auditions = false; // an audition of instrument 1 instead of the selection
        bool inserts = false;
        bool speech = false;
    };
    for (const Case& k : {Case{"a guitar selection rendered again", 2, 1},
                          Case{"a synthesiser selection rendered again", 1, 0},
                          Case{"a speaking synthesiser selection rendered again", 1, 0, false, false, true},
                          Case{"a sampler selection through its inserts and the reverb", -1, 6, false, true},
                          Case{"a speaking sampler selection", -1, 0, false, false, true},
                          Case{"a guitar audition into the reverb", 2, 1, true},
                          Case{"a synthesiser audition", 1, 0, true}}) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        reverb(k.reverb);
        if (k.inserts) inserts();
        ASSERT_TRUE(k.midiChannel < 0 ? sine() : internal(k.midiChannel));
        if (k.speech) speak(k.midiChannel == 1);
        note(0, 57);
        note(2, 64);
        Qx::PelornSelection s;
        s.active = 1;
        s.pattern = &song().patterns[0];
        s.end.row = 7;
        engine->preparePatterns(false, nullptr);
        Qx::PelornSampleFile out;
        if (k.auditions) {
            ASSERT_TRUE(out.create(1, 32, kRate, 8000));
            engine->renderInstrument(song().instruments[0], out);
        } else {
            engine->renderSelection(s, out);
        }
        ASSERT_GT(QxTest::peakOf(out.data.data[0], out.length), 0.01f);
        Qx::RenderThread::Scope rendering;
        QxTest::NoAllocScope scope(k.what);
        if (k.auditions)
            engine->renderInstrument(song().instruments[0], out);
        else
            engine->renderSelection(s, out);
    }
}

// ---- the bank's families against fluidsynth -----------------------------------------------------

namespace {

constexpr size_t kTwoSeconds = 2 * 44100;
// Fluidsynth starts a note at the end of its first block of 64 frames: its render is compared
// from there, so that the 10 ms windows cut both waves at the same phase.
constexpr size_t kFluidsynthLag = 64;

// The left channel of fluidsynth's render of one held note (16-bit stereo), its first frames.
std::vector<float> fluidsynth(int program, int key, uint32_t ticks, size_t frames)
{
    QxTest::TempDir dir;
    const std::string mid = dir.file("note.mid"), wav = dir.file("note.wav");
    std::ofstream(mid, std::ios::binary) << QxTest::heldNoteMIDI(program, key, ticks);
    std::vector<float> out;
    if (!QxTest::sh("fluidsynth -ni -R 0 -C 0 -F " + wav + " -r 44100 " + kBank + " " + mid)) return out;
    Qx::CMemoryFile file;
    if (!file.open(wav.c_str())) return out;
    for (uint32_t i = 44; i + 4 <= file.size && out.size() < frames; i += 4)
        out.push_back(float(int16_t(file.data[i] | file.data[i + 1] << 8)) / 32768.0f);
    out.resize(frames, 0.0f);
    return out;
}

// RMS levels of consecutive windows of `window` frames over the first `frames`.
std::vector<double> envelope(const std::vector<float>& x, size_t window, size_t frames)
{
    std::vector<double> e;
    for (size_t at = 0; at + window <= std::min(frames, x.size()); at += window)
        e.push_back(QxTest::rmsOf(x.data() + at, window));
    return e;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i] / double(n);
        mb += b[i] / double(n);
    }
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The window where the level first reaches 90 % of its largest over the envelope.
size_t attackPeak(const std::vector<double>& e)
{
    const double top = *std::max_element(e.begin(), e.end());
    size_t i = 0;
    while (i < e.size() && e[i] < 0.9 * top)
        ++i;
    return i;
}

// Windows of 2 ms from `from` on whose level lies more than 6 dB under the loudest within 8 ms
// either side, where that is within 30 dB of the note's peak: the notches that gating a note
// leaves, which a held sound does not have.
size_t dips(const std::vector<float>& x, size_t from, size_t frames)
{
    const std::vector<double> e = envelope(x, 88, frames);
    const double top = *std::max_element(e.begin(), e.end());
    size_t count = 0;
    for (size_t i = from / 88 + 4; i + 4 < e.size(); ++i) {
        double around = 0;
        for (size_t k = i - 4; k <= i + 4; ++k)
            around = std::max(around, e[k]);
        if (around > top / 31.6 && e[i] < 0.5 * around) ++count;
    }
    return count;
}

} // namespace

// The measures of one family, and those that do not hold yet: they are printed, not checked.
enum Measure : unsigned
{
    Live = 1,     // offline = live within -90 dBFS
    Pitch = 2,    // within 10 cents
    Attack = 4,   // the attack's peak within 30 ms
    Dips = 8,     // no more notches of 6 dB in the held note than fluidsynth's, 1 % of windows
    Envelope = 16 // amplitude envelopes correlated at 0.9 or more over two seconds
};

struct Family
{
    const char* name;
    int program, key;
    unsigned open;
};

void PrintTo(const Family& f, std::ostream* out)
{
    *out << f.name;
}

// One test per family, each on a fixture of its own.
class OfflineFamily : public OfflineLive, public testing::WithParamInterface<Family>
{
};

TEST_P(OfflineFamily, SoundsAsFluidsynthPlaysIt)
{
    if (!QxTest::haveTool("fluidsynth") || !std::filesystem::exists(kBank))
        GTEST_SKIP() << "needs fluidsynth and timgm6mb-soundfont";
    const Family& f = GetParam();
    song().patterns[0].clear(24);
    ASSERT_TRUE(piano(header(f.program)));
    // Held for 16 rows of 1/8 s, two seconds, as fluidsynth holds it for 1920 ticks.
    note(0, f.key);
    cellAt(16).pitch = 255;
    const std::vector<float> ours = offline(23);
    ASSERT_GE(ours.size(), kTwoSeconds);
    std::vector<float> theirs = fluidsynth(f.program, f.key, 1920, ours.size() + kFluidsynthLag);
    ASSERT_EQ(theirs.size(), ours.size() + kFluidsynthLag) << "fluidsynth rendered nothing";
    theirs.erase(theirs.begin(), theirs.begin() + kFluidsynthLag);
    const Gap gap = difference(live(ours.size()), ours);

    auto hz = [](const std::vector<float>& x) {
        return QxTest::autocorrelationFrequency(x.data() + 6615, 13230, 44100.0, 60.0, 4000.0);
    };
    const double cents = 1200.0 * std::log2(hz(ours) / hz(theirs));
    const std::vector<double> a = envelope(ours, 441, kTwoSeconds), b = envelope(theirs, 441, kTwoSeconds);
    const int attack = int(attackPeak(a)), theirAttack = int(attackPeak(b));
    const size_t ourDips = dips(ours, size_t(attack) * 441, kTwoSeconds),
                 theirDips = dips(theirs, size_t(attack) * 441, kTwoSeconds);
    const double r = correlation(a, b);
    std::printf("%-21s live %.2g, %+6.2f cents, attack %4d/%4d ms, dips %3zu/%3zu, r %.3f%s\n", f.name,
                gap.size, cents, attack * 10, theirAttack * 10, ourDips, theirDips, r,
                f.open ? " (not all measures hold yet)" : "");
    if (!(f.open & Live)) {
        EXPECT_LT(gap.size, 3e-5) << "live play differs at frame " << gap.frame;
    }
    if (!(f.open & Pitch)) {
        EXPECT_NEAR(cents, 0.0, 10.0);
    }
    if (!(f.open & Attack)) {
        EXPECT_LE(std::abs(attack - theirAttack), 3) << "attack peaks 30 ms apart";
    }
    if (!(f.open & Dips)) {
        EXPECT_LE(ourDips, theirDips + kTwoSeconds / 88 / 100) << "notches in the note";
    }
    if (!(f.open & Envelope)) {
        EXPECT_GE(r, 0.9) << "amplitude envelopes";
    }
}

// One program of each family of the General MIDI table, at a key in its usual range. The open
// measures: an instrument keeps one set of envelopes for all its zones, so layers with envelopes
// of their own share a weighted mean. Synth lead layers one square wave twice, 6 cents apart, and
// sweeps the pitch of one layer only: the beats fall elsewhere and, with both layers at one
// level, cancel deeper. Ensemble layers five zones on its keys where a key holds four. In both
// pads the level after the attack swells and falls by a few dB with the samples themselves, so
// the first window within 1 dB of the loudest falls on another swell.
INSTANTIATE_TEST_SUITE_P(
    TimGM6mb, OfflineFamily,
    testing::Values(Family{"piano", 0, 60, 0}, Family{"chromatic percussion", 11, 72, 0},
                    Family{"organ", 16, 60, 0}, Family{"guitar", 24, 52, 0}, Family{"bass", 33, 40, 0},
                    Family{"strings", 40, 67, 0}, Family{"ensemble", 48, 60, Attack | Envelope},
                    Family{"brass", 56, 67, 0}, Family{"reed", 65, 60, 0}, Family{"pipe", 73, 72, 0},
                    Family{"synth lead", 80, 60, Dips | Envelope}, Family{"synth pad", 88, 60, Attack},
                    Family{"percussive", 114, 60, 0}, Family{"sound effects", 124, 72, Pitch}),
    [](const testing::TestParamInfo<Family>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// ---- the host's block size -----------------------------------------------------------------------

struct Program
{
    const char* name;
    int program, key;
};

void PrintTo(const Program& p, std::ostream* out)
{
    *out << p.name;
}

class BlockSize : public OfflineLive, public testing::WithParamInterface<Program>
{
};

// A held note and its release give the same samples whatever blocks the host asks for: the
// filter, envelopes and gains of a voice change on its ticks, not on the host's blocks.
TEST_P(BlockSize, LeavesTheSoundFontProgramsAsTheyPlay)
{
    const Program& p = GetParam();
    if (!std::filesystem::exists(kBank)) GTEST_SKIP() << "needs timgm6mb-soundfont";
    song().patterns[0].clear(24);
    ASSERT_TRUE(piano(header(p.program)));
    note(0, p.key);
    cellAt(12).pitch = 255;
    constexpr size_t kFrames = 3 * 44100;
    const std::vector<float> first = live(kFrames, 0, {}, 64);
    ASSERT_GT(QxTest::peakOf(first.data(), first.size()), 0.01f);
    for (const int block : {100, 512, 4096}) {
        SCOPED_TRACE(block);
        const std::vector<float> other = live(kFrames, 0, {}, block);
        size_t at = 0;
        while (at < kFrames && other[at] == first[at])
            ++at;
        EXPECT_EQ(at, kFrames) << "first differs by " << (other[at] - first[at]) << " at frame " << at;
    }
}

// The programs whose filter or modulation moves while the note sounds.
INSTANTIATE_TEST_SUITE_P(TimGM6mb, BlockSize,
                         testing::Values(Program{"piano", 0, 60}, Program{"chromatic_percussion", 11, 72},
                                         Program{"organ", 16, 60}, Program{"guitar", 24, 52},
                                         Program{"bass", 33, 40}, Program{"strings", 40, 67},
                                         Program{"synth_lead", 80, 60}, Program{"synth_pad", 88, 60},
                                         Program{"percussive", 114, 60}),
                         [](const testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
