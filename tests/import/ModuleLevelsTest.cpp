// Imported modules at the levels a player gives them: a sample's amplitude, the volume column,
// IT's mix and instrument volumes and the panning heard as written (no master compressor, no
// running peak), beside libopenmpt's render of the same bytes; and the voices a channel holds
// when new notes and key-offs follow one another.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/RenderThread.h"
#include "engine/Pelorn.h"
#include "import/Import.h"
#include "platform/coremidi/MIDIBackend.h"
#include "tests/import/ModuleBytes.h"
#include "tests/import/ModuleEngine.h"
#include "tests/import/TrackerBytes.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/SharedObjectHold.h"
#include "tests/support/TempDir.h"

using namespace QxTest;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

// 64 periods of a 32-frame sine of the given amplitude, as signed 8-bit bytes.
Bytes sine8(double amplitude)
{
    Bytes b;
    for (int i = 0; i < 64 * 32; i++)
        b.push_back(uint8_t(int8_t(std::lround(amplitude * std::sin(2.0 * M_PI * i / 32.0)))));
    return b;
}

// The values of sine8(100).
std::vector<int> sineValues()
{
    std::vector<int> values;
    for (uint8_t b : sine8(100.0))
        values.push_back(int8_t(b));
    return values;
}

// An XM instrument of one forward-looped sample of `values`.
XMInstrument xmLoopedInstrument(const std::vector<int>& values)
{
    XMSample sample;
    sample.data = xmDelta(values, false);
    sample.loopLength = uint32_t(values.size());
    sample.type = 1; // forward loop
    XMInstrument in;
    in.samples = {sample};
    return in;
}

// An IT song whose instrument 1, "Sine", plays one looped sample of the bytes `data`.
ITSong itLoopedSong(const Bytes& data, uint32_t rate = 8363, const char* name = "Sine")
{
    Bytes sample = itSample(uint32_t(data.size()), kITLoop, 1, rate);
    put32(sample, 56, uint32_t(data.size()));
    ITSong s;
    s.instruments = {itInstrument(name, 1)};
    s.samples = {sample};
    s.sampleData = {data};
    return s;
}

// An S3M song of one looped signed sample of the bytes `data`.
S3MSong s3mLoopedSong(const Bytes& data)
{
    Bytes sample = s3mSample(uint32_t(data.size()), 1);
    put32(sample, 20, 0);
    put32(sample, 24, uint32_t(data.size())); // loop end
    S3MSong s;
    s.sampleFormat = 1; // signed
    s.samples = {sample};
    s.sampleData = {data};
    return s;
}

double rmsBetween(const std::vector<float>& x, double from, double to)
{
    const size_t a = size_t(from * kRate), b = std::min(x.size(), size_t(to * kRate));
    return a < b ? rmsOf(&x[a], b - a) : 0.0;
}

double dB(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// A two-channel XM of one instrument and one pattern of `rows`.
Bytes oneInstrumentXM(const XMInstrument& in, const std::vector<std::vector<XMCell>>& rows,
                      uint16_t speed = 6)
{
    XMSong s;
    s.channels = 2;
    s.speed = speed;
    s.instruments = {in};
    s.patterns = {xmPattern(uint16_t(rows.size()), xmPackRows(rows, 2))};
    return buildXM(s);
}

class ModuleLevels : public ModuleEngine
{
protected:
    void load(const Bytes& bytes, const char* name)
    {
        ASSERT_TRUE(writeFile(dir.file(name), std::string(bytes.begin(), bytes.end())));
        ASSERT_EQ(engine->load(dir.file(name).c_str()), 2);
    }

    // Plays the song from its start for `seconds`: the left output bus (the right one where
    // asked), and the most voices channel 0 rendered in one block. The blocks allocate nothing.
    std::vector<float> play(double seconds, int* mostVoices = nullptr,
                            std::vector<float>* rightSide = nullptr)
    {
        EXPECT_TRUE(engine->playSong(0, 0));
        return renderPlaying(seconds, mostVoices, rightSide);
    }
    // The same of whatever the engine plays now, and stops it.
    std::vector<float> renderPlaying(double seconds, int* mostVoices = nullptr,
                                     std::vector<float>* rightSide = nullptr)
    {
        const int blocks = int(seconds * kRate) / kBlock;
        std::vector<float> left(size_t(blocks) * kBlock), right(left.size());
        int most = 0;
        {
            Qx::RenderThread::Scope renderThread;
            NoAllocScope quiet("blocks of an imported module");
            for (int i = 0; i < blocks; i++) {
                EXPECT_EQ(engine->prepare(kBlock), Qx::Pelorn::Rendered);
                std::copy(engine->outputBus.bus[0], engine->outputBus.bus[0] + kBlock,
                          &left[size_t(i) * kBlock]);
                std::copy(engine->outputBus.bus[1], engine->outputBus.bus[1] + kBlock,
                          &right[size_t(i) * kBlock]);
                most = std::max(most, int(engine->playbacks.buffers.voices[0]));
                engine->outputBus.ready = false;
            }
        }
        engine->stopNow();
        if (mostVoices) *mostVoices = most;
        if (rightSide) *rightSide = right;
        return left;
    }
    // The module played for `seconds` and its two sides beside libopenmpt's: each side's level
    // against the reference side's (the first left side compared, or a new one where asked)
    // within 0.5 dB, a side the player leaves silent silent here too, and, where asked, the
    // levels themselves.
    struct References
    {
        double ours = 0.0, theirs = 0.0;
    };
    void expectSidesAsLibopenmpt(const Bytes& bytes, double seconds, References& reference, bool newReference,
                                 bool absolute)
    {
        std::vector<float> right, theirRight;
        const std::vector<float> left = play(seconds, nullptr, &right);
        const std::vector<float> theirLeft = openmptLeft(bytes, seconds, &theirRight);
        const std::pair<const std::vector<float>*, const std::vector<float>*> sides[] = {
            {&left, &theirLeft}, {&right, &theirRight}};
        for (const auto& [ours, theirs] : sides) {
            const double a = rmsBetween(*ours, 0.2, seconds - 0.1),
                         b = rmsBetween(*theirs, 0.2, seconds - 0.1);
            if (ours == &left && (newReference || reference.ours == 0.0)) {
                reference = {a, b};
                ASSERT_GT(a, 0.0);
            }
            const char* side = ours == &left ? "left" : "right";
            if (b < 0.01 * reference.theirs) {
                EXPECT_LT(a, 0.02 * reference.ours) << side << ": a side the player leaves silent";
                continue;
            }
            EXPECT_NEAR(dB(a / reference.ours), dB(b / reference.theirs), 0.5) << side;
            if (absolute) {
                EXPECT_NEAR(dB(a), dB(b), 0.5) << side << " beside libopenmpt";
            }
        }
    }
};

// A looped sine of 1024 words and one note of it (period 428) at the start of each 16-row step
// on channel 0 (hard left), with a volume command where one is given.
struct Step
{
    int sample, volume; // volume -1: none
};
Bytes sineSteps(const std::vector<double>& amplitudes, const std::vector<Step>& steps)
{
    MODSong s;
    for (double a : amplitudes) {
        s.samples.push_back({"Sine", 1024, 0, 64, 0, 1024});
        s.sampleData.push_back(sine8(a));
    }
    Bytes pattern = s.pattern();
    for (size_t i = 0; i < steps.size(); i++)
        s.put(pattern, int(16 * i), 0,
              steps[i].volume >= 0 ? modCell(steps[i].sample, 428, 0xC, steps[i].volume)
                                   : modCell(steps[i].sample, 428));
    s.patterns = {pattern};
    return buildMOD(s);
}

constexpr double kStep = 16 * 6 * 2.5 / 125; // seconds of 16 rows at speed 6, tempo 125

} // namespace

TEST_F(ModuleLevels, ASampleAndTheVolumeColumnPlayAtTheLevelsWrittenAsLibopenmptPlaysThem)
{
    struct Case
    {
        const char* what;
        std::vector<double> amplitudes;
        std::vector<Step> steps;
        // Each step's level against the first.
        std::vector<double> ratios;
    };
    const Case cases[] = {
        {"sines of amplitude 127 and 16", {127, 16}, {{1, -1}, {2, -1}}, {1.0, 16.0 / 127.0}},
        {"volumes 40, 20, 10 and 08",
         {127},
         {{1, 0x40}, {1, 0x20}, {1, 0x10}, {1, 0x08}},
         {1, 0.5, 0.25, 0.125}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = sineSteps(c.amplitudes, c.steps);
        load(bytes, "steps.mod");
        EXPECT_FALSE(engine->song.compressor) << "a module's dynamics are its own";
        const double seconds = kStep * double(c.steps.size());
        const std::vector<float> ours = play(seconds);
        const std::vector<float> theirs = openmptLeft(bytes, seconds);
        // Inside each step, away from its note's start.
        auto level = [&](const std::vector<float>& x, size_t i) {
            return rmsBetween(x, kStep * double(i) + 0.2, kStep * double(i + 1) - 0.1);
        };
        const double first = level(ours, 0);
        ASSERT_GT(first, 0.0);
        for (size_t i = 0; i < c.steps.size(); i++) {
            EXPECT_NEAR(dB(level(ours, i) / first), dB(c.ratios[i]), 0.3) << "step " << i;
            EXPECT_NEAR(dB(level(ours, i)), dB(level(theirs, i)), 3.0)
                << "step " << i << " beside libopenmpt";
        }
    }
}

namespace {

// One XM channel: a note on every even row and a key-off (97) on every odd one, of instrument 1:
// a looped sine with a sustained volume envelope and the slowest fade, or no envelope.
Bytes keyOffSong(bool envelope)
{
    XMInstrument in = xmLoopedInstrument(sineValues());
    if (envelope) in.volume = {{{0, 64}, {100, 64}}, 2, 0, 0, 0, 1 | 2};
    in.fadeout = 1;
    std::vector<std::vector<XMCell>> rows(64, std::vector<XMCell>(2));
    for (int r = 0; r < 64; r++)
        rows[size_t(r)][0] = r % 2 == 0 ? XMCell{49, 1} : XMCell{97};
    return oneInstrumentXM(in, rows, 3);
}

} // namespace

TEST_F(ModuleLevels, ANewNoteCutsTheReleasedVoiceItReplaces)
{
    // 64 rows of 60 ms: 32 notes, each released before the next. A released voice that rang on
    // through its fade would leave dozens sounding.
    load(keyOffSong(true), "keyoffs.xm");
    int most = 0;
    const std::vector<float> out = play(3.5, &most);
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 2);
    EXPECT_GT(rmsBetween(out, 2.0, 3.5), 0.01) << "every note still sounds";
}

TEST_F(ModuleLevels, AKeyOffSilencesAnInstrumentWithoutAVolumeEnvelope)
{
    struct Case
    {
        bool envelope, silentAfterKeyOff;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.envelope ? "with a volume envelope" : "without a volume envelope");
        load(keyOffSong(c.envelope), "keyoff.xm");
        const std::vector<float> out = play(0.12);
        const double note = rmsBetween(out, 0.01, 0.055);
        const double afterKeyOff = rmsBetween(out, 0.09, 0.12); // the key-off comes at 60 ms
        ASSERT_GT(note, 0.01);
        if (c.silentAfterKeyOff) {
            EXPECT_LT(dB(afterKeyOff / note), -60.0);
        } else {
            EXPECT_GT(dB(afterKeyOff / note), -1.0) << "the fade has hardly begun";
        }
    }
}

TEST_F(ModuleLevels, ImpulseTrackerMixAndInstrumentVolumesScaleTheLevel)
{
    // A looped sine, one note of 1.92 s through an instrument of the given global volume, in a
    // song of the given mix volume. Full volumes are the reference. A file that ModPlug Tracker
    // wrote (its versions 2.17 made, 2.00 compatible) mixes at two thirds of the level.
    struct Case
    {
        int mix, instrument;
        uint32_t created, compatible; // 0: as the builder writes them
        double decibels;
    } cases[] = {{128, 128, 0, 0, 0.0},  {64, 128, 0, 0, -6.02},          {128, 64, 0, 0, -6.02},
                 {48, 128, 0, 0, -8.52}, {48, 128, 0x217, 0x200, -12.04}, {48, 128, 0x217, 0x214, -8.52}};
    double reference = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mix " << c.mix << ", instrument " << c.instrument << ", versions "
                                        << std::hex << c.created << " " << c.compatible);
        Bytes data;
        for (int i = 0; i < 64 * 32; i++)
            data.push_back(uint8_t(int8_t(std::lround(100.0 * std::sin(2.0 * M_PI * i / 32.0)))));
        Bytes sample = itSample(uint32_t(data.size()), kITLoop, 1, 8363);
        put32(sample, 56, uint32_t(data.size()));
        Bytes instrument = itInstrument("Sine", 1);
        put8(instrument, 24, uint32_t(c.instrument));
        ITSong s;
        s.instruments = {instrument};
        s.samples = {sample};
        s.sampleData = {data};
        std::vector<ITCell> rows(16);
        rows[0] = {60, 1};
        s.patterns = {itPattern(itPack(rows), 16)};
        Bytes bytes = buildIT(s);
        put8(bytes, 49, uint32_t(c.mix));
        if (c.created) {
            put8(bytes, 40, c.created & 0xFF);
            put8(bytes, 41, c.created >> 8);
            put8(bytes, 42, c.compatible & 0xFF);
            put8(bytes, 43, c.compatible >> 8);
        }
        load(bytes, "volumes.it");
        const std::vector<float> ours = play(kStep);
        const std::vector<float> theirs = openmptLeft(bytes, kStep);
        const double level = rmsBetween(ours, 0.2, kStep - 0.1);
        ASSERT_GT(level, 0.0);
        if (reference == 0.0) reference = level;
        EXPECT_NEAR(dB(level / reference), c.decibels, 0.3);
        EXPECT_NEAR(dB(level), dB(rmsBetween(theirs, 0.2, kStep - 0.1)), 0.5) << "beside libopenmpt";
    }
}

TEST_F(ModuleLevels, AnImpulseTrackerSustainLoopPlaysItsEndNodeAndReleasesFromWhereItStands)
{
    // A looped sine of one frame per output frame (32-frame periods) under a volume envelope
    // with a sustain loop over nodes 0 and 1. The player plays a loop's end node before going
    // back, and a release goes on from the tick the held loop stands at. Each tick's level is
    // taken over its last two periods, in envelope units, from the tick given on.
    struct Case
    {
        const char* name;
        uint8_t speed;
        int offRow; // -1: held
        std::vector<std::pair<int, int>> nodes;
        int from;
        std::vector<double> levels;
    } cases[] = {
        {"held: the loop runs five ticks",
         6,
         -1,
         {{64, 0}, {0, 4}, {0, 20}},
         0,
         {64, 48, 32, 16, 0, 64, 48, 32, 16, 0, 64}},
        {"released on the loop's first node",
         6,
         2,
         {{64, 0}, {64, 1}, {39, 3}, {0, 26}},
         12,
         {64, 64, 51.5, 39, 37.3}},
        {"released on the loop's end node",
         5,
         1,
         {{64, 0}, {64, 1}, {39, 3}, {0, 26}},
         5,
         {64, 51.5, 39, 37.3}},
    };
    constexpr int kTick = 882; // frames of a tick at tempo 125
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data;
        for (int i = 0; i < 64 * 32; i++)
            data.push_back(uint8_t(int8_t(std::lround(100.0 * std::sin(2.0 * M_PI * i / 32.0)))));
        Bytes sample = itSample(uint32_t(data.size()), kITLoop, 1, 44100);
        put32(sample, 56, uint32_t(data.size()));
        Bytes instrument = itInstrument("Sustained", 1);
        itEnvelope(instrument, 0, 1 | 4, uint8_t(c.nodes.size()), c.nodes);
        put8(instrument, 304 + 4, 0); // sustain loop from node 0
        put8(instrument, 304 + 5, 1); // to node 1
        ITSong s;
        s.speed = c.speed;
        s.instruments = {instrument};
        s.samples = {sample};
        s.sampleData = {data};
        std::vector<ITCell> rows(8);
        rows[0] = {60, 1};
        if (c.offRow >= 0) rows[size_t(c.offRow)] = {255};
        s.patterns = {itPattern(itPack(rows), 8)};
        const Bytes bytes = buildIT(s);
        load(bytes, "sustain.it");
        const double seconds = double(c.from + int(c.levels.size()) + 2) * kTick / kRate;
        const std::vector<float> ours = play(seconds);
        const std::vector<float> theirs = openmptLeft(bytes, seconds);
        // A full-volume tick's level is 64 units.
        const double full = rmsOf(&ours[kTick - 64], 64), theirFull = rmsOf(&theirs[kTick - 64], 64);
        ASSERT_GT(full, 0.0);
        ASSERT_GT(theirFull, 0.0);
        for (size_t k = 0; k < c.levels.size(); k++) {
            const size_t end = size_t(c.from + int(k) + 1) * kTick;
            EXPECT_NEAR(64.0 * rmsOf(&ours[end - 64], 64) / full, c.levels[k], 2.0)
                << "tick " << c.from + int(k);
            EXPECT_NEAR(64.0 * rmsOf(&theirs[end - 64], 64) / theirFull, c.levels[k], 2.0)
                << "libopenmpt, tick " << c.from + int(k);
        }
    }
}

namespace {

enum class Tracker
{
    IT,
    XM,
    S3M,
    MOD,
    FT2 // an XM as FastTracker 2 itself writes its header
};

// One looped sine note of kStep seconds on channel 0 of a module of the kind, panned to `pan`
// (an IT channel's 0-64, an XM sample's 0-255, an S3M channel's setting 0-15 or -1 for a mono
// song); for MOD, on the channel `pan` of four (left, right, right, left).
Bytes pannedNote(Tracker kind, int pan)
{
    const Bytes data = sine8(100.0);
    if (kind == Tracker::MOD) {
        MODSong s;
        s.samples = {{"Sine", 1024, 0, 64, 0, 1024}};
        s.sampleData = {data};
        Bytes pattern = s.pattern();
        s.put(pattern, 0, pan, modCell(1, 428));
        s.patterns = {pattern};
        return buildMOD(s);
    }
    if (kind == Tracker::S3M) {
        S3MSong s = s3mLoopedSong(data);
        s.channels[0] = uint8_t(std::max(pan, 0));
        std::vector<std::vector<S3MCell>> rows(1);
        rows[0] = {S3MCell{0, 0x50, 1}};
        s.patterns = {s3mPattern(rows)};
        Bytes bytes = buildS3M(s);
        if (pan < 0) put8(bytes, 51, 0x30);
        return bytes;
    }
    if (kind == Tracker::IT) {
        ITSong s = itLoopedSong(data);
        s.panning[0] = uint8_t(pan);
        std::vector<ITCell> rows(16);
        rows[0] = {60, 1};
        s.patterns = {itPattern(itPack(rows), 16)};
        return buildIT(s);
    }
    std::vector<int> values;
    for (uint8_t b : data)
        values.push_back(int8_t(b));
    XMSample sine;
    sine.data = xmDelta(values, false);
    sine.loopLength = uint32_t(values.size());
    sine.type = 1;
    sine.panning = uint8_t(pan);
    XMInstrument in;
    in.samples = {sine};
    std::vector<std::vector<XMCell>> rows(16, std::vector<XMCell>(2));
    rows[0][0] = XMCell{49, 1};
    Bytes bytes = oneInstrumentXM(in, rows);
    if (kind == Tracker::FT2) {
        // FastTracker 2 pads its title and its own name with spaces; ModPlug Tracker wrote the
        // same name beside a zero-padded title, and its players mix in straight lines.
        putText(bytes, 17, std::string(20, ' '));
        putText(bytes, 17, XMSong().title);
        putText(bytes, 38, "FastTracker v2.00   ");
    }
    return bytes;
}

} // namespace

TEST_F(ModuleLevels, AVoiceSplitsBetweenTheSidesAsThePlayerSplitsIt)
{
    // Each side against the left side of the kind's first note, and at its level, as
    // libopenmpt has it.
    struct Case
    {
        Tracker kind;
        int pan;
    } cases[] = {{Tracker::IT, 0},    {Tracker::IT, 16},  {Tracker::IT, 32},  {Tracker::IT, 64},
                 {Tracker::XM, 0},    {Tracker::XM, 64},  {Tracker::XM, 128}, {Tracker::XM, 255},
                 {Tracker::S3M, 0},   {Tracker::S3M, 8},  {Tracker::S3M, -1}, {Tracker::MOD, 0},
                 {Tracker::MOD, 1},   {Tracker::FT2, 0},  {Tracker::FT2, 32}, {Tracker::FT2, 64},
                 {Tracker::FT2, 128}, {Tracker::FT2, 192}};
    const char* names[] = {"IT", "XM", "S3M", "MOD", "FastTracker 2 XM"};
    Tracker last = Tracker::S3M;
    References reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << names[int(c.kind)] << " pan " << c.pan);
        const Bytes bytes = pannedNote(c.kind, c.pan);
        const char* files[] = {"pan.it", "pan.xm", "pan.s3m", "pan.mod", "pan.xm"};
        load(bytes, files[int(c.kind)]);
        const bool first = c.kind != last;
        last = c.kind;
        expectSidesAsLibopenmpt(bytes, kStep, reference, first, true);
    }
}

TEST_F(ModuleLevels, AnXMFadeOutTakesAsLongAsThePlayersFade)
{
    // One note of a sustained sine, released at 0.48 s; fadeouts of 256 and 1024 of 32768 a
    // tick end it 2.56 s and 0.64 s later. Each window's level against the note's, as
    // libopenmpt has it.
    for (int fadeout : {256, 1024}) {
        SCOPED_TRACE(fadeout);
        XMInstrument in = xmLoopedInstrument(sineValues());
        in.volume = {{{0, 64}, {100, 64}}, 2, 0, 0, 0, 1 | 2};
        in.fadeout = uint16_t(fadeout);
        std::vector<std::vector<XMCell>> rows(64, std::vector<XMCell>(2));
        rows[0][0] = XMCell{49, 1};
        rows[4][0] = XMCell{97};
        const Bytes bytes = oneInstrumentXM(in, rows);
        load(bytes, "fade.xm");
        const std::vector<float> ours = play(3.5);
        const std::vector<float> theirs = openmptLeft(bytes, 3.5);
        const double note = rmsBetween(ours, 0.1, 0.4), theirNote = rmsBetween(theirs, 0.1, 0.4);
        ASSERT_GT(note, 0.0);
        const double end = 0.48 + 32768.0 / fadeout * 0.02;
        for (double at :
             {0.48 + (end - 0.48) * 0.25, 0.48 + (end - 0.48) * 0.5, 0.48 + (end - 0.48) * 0.75}) {
            const double a = rmsBetween(ours, at - 0.02, at + 0.02),
                         b = rmsBetween(theirs, at - 0.02, at + 0.02);
            EXPECT_NEAR(dB(a / note), dB(b / theirNote), 1.0) << "at " << at << " s";
        }
        EXPECT_LT(rmsBetween(ours, end + 0.1, 3.5), 1e-3 * note) << "over when the player's fade is";
    }
}

TEST_F(ModuleLevels, AnXMFineVolumeSlideOfNothingSlidesAgainByTheLastOne)
{
    // A looped sine at volume 64 and a fine slide on each of rows 1-15: EB4 then EB0 (down by 4
    // a row), EA2 then EA0 after a start at volume 16, and EB0 with no slide before it after a
    // start at volume 32 (no change). Each row's level against the note's, as libopenmpt has it.
    struct Case
    {
        const char* what;
        int volume, first, then; // the note's volume column, row 1's parameter, rows 2-15's
    } cases[] = {{"EB4 then EB0", 0x50, 0xB4, 0xB0},
                 {"EA2 then EA0", 0x20, 0xA2, 0xA0},
                 {"EB0 alone", 0x30, 0xB0, 0xB0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XMInstrument in = xmLoopedInstrument(sineValues());
        std::vector<std::vector<XMCell>> rows(16, std::vector<XMCell>(2));
        rows[0][0] = XMCell{49, 1, c.volume};
        for (int r = 1; r < 16; r++)
            rows[size_t(r)][0] = XMCell{-1, -1, -1, 14, r == 1 ? c.first : c.then};
        const Bytes bytes = oneInstrumentXM(in, rows);
        load(bytes, "fine.xm");
        const std::vector<float> ours = play(1.9);
        const std::vector<float> theirs = openmptLeft(bytes, 1.9);
        const double row = 0.12; // speed 6, tempo 125
        const double note = rmsBetween(ours, 0.02, row - 0.02),
                     theirNote = rmsBetween(theirs, 0.02, row - 0.02);
        ASSERT_GT(note, 0.0);
        for (int r : {2, 6, 12}) {
            const double a = rmsBetween(ours, r * row + 0.02, (r + 1) * row - 0.02),
                         b = rmsBetween(theirs, r * row + 0.02, (r + 1) * row - 0.02);
            EXPECT_NEAR(dB(a / note), dB(b / theirNote), 0.5) << "row " << r;
        }
    }
}

namespace {

// A song of one held note of a looped sine on channel 0 and global volume commands on channel
// 1, which plays no note: `commands[row]` is {command, parameter} of that row, {-1, 0} none.
// In the format's own numbers: XM 16 G and 17 H; IT and S3M 22 V and 23 W.
using Commands = std::vector<std::pair<int, int>>;
enum class Format
{
    XM,
    IT,
    S3M
};
constexpr int kRows = 64;
constexpr double kRowSeconds = 6 * 2.5 / 125; // seconds of a row at speed 6, tempo 125

Bytes globalSong(Format format, const Commands& commands, int headerGlobal = -1, int patterns = 1)
{
    const std::vector<int> values = sineValues();
    // Every pattern starts the note; the first holds the commands.
    auto command = [&](int p, int row) {
        return p == 0 && size_t(row) < commands.size() ? commands[size_t(row)] : std::pair{-1, 0};
    };
    if (format == Format::XM) {
        XMSong s;
        s.channels = 2;
        s.instruments = {xmLoopedInstrument(values)};
        s.orders.clear();
        for (int p = 0; p < patterns; p++) {
            std::vector<std::vector<XMCell>> rows(kRows, std::vector<XMCell>(2));
            rows[0][0] = XMCell{49, 1};
            for (int r = 0; r < kRows; r++)
                if (command(p, r).first >= 0)
                    rows[size_t(r)][1] = XMCell{-1, -1, -1, command(p, r).first, command(p, r).second};
            s.patterns.push_back(xmPattern(kRows, xmPackRows(rows, 2)));
            s.orders.push_back(uint8_t(p));
        }
        return buildXM(s);
    }
    const Bytes data = sine8(100.0);
    if (format == Format::IT) {
        ITSong s = itLoopedSong(data);
        s.orders.clear();
        for (int p = 0; p < patterns; p++) {
            Bytes packed;
            for (int r = 0; r < kRows; r++) {
                if (r == 0) append(packed, {0x81, 3, 60, 1});
                if (command(p, r).first >= 0)
                    append(packed, {0x82, 8, uint8_t(command(p, r).first), uint8_t(command(p, r).second)});
                packed.push_back(0);
            }
            s.patterns.push_back(itPattern(packed, kRows));
            s.orders.push_back(uint8_t(p));
        }
        s.orders.push_back(255);
        Bytes bytes = buildIT(s);
        if (headerGlobal >= 0) put8(bytes, 48, uint32_t(headerGlobal));
        return bytes;
    }
    S3MSong s = s3mLoopedSong(data);
    s.orders.clear();
    for (int p = 0; p < patterns; p++) {
        std::vector<std::vector<S3MCell>> rows(kRows);
        rows[0].push_back({0, 0x40, 1});
        for (int r = 0; r < kRows; r++)
            if (command(p, r).first >= 0)
                rows[size_t(r)].push_back({1, -1, 0, -1, command(p, r).first, command(p, r).second});
        s.patterns.push_back(s3mPattern(rows));
        s.orders.push_back(uint8_t(p));
    }
    s.orders.push_back(255);
    Bytes bytes = buildS3M(s);
    if (headerGlobal >= 0) put8(bytes, 48, uint32_t(headerGlobal));
    return bytes;
}

const char* fileName(Format format)
{
    return format == Format::XM ? "global.xm" : format == Format::IT ? "global.it" : "global.s3m";
}

// The level of each row against row `reference`'s, in dB, away from the row's edges.
std::vector<double> rowLevels(const std::vector<float>& x, int rows, int reference)
{
    auto at = [&](int r) { return rmsBetween(x, kRowSeconds * r + 0.01, kRowSeconds * (r + 1) - 0.01); };
    std::vector<double> levels;
    const double base = at(reference);
    for (int r = 0; r < rows; r++)
        levels.push_back(base > 0.0 ? dB(std::max(at(r), 1e-9) / base) : 0.0);
    return levels;
}

} // namespace

TEST_F(ModuleLevels, GlobalVolumeCommandsScaleTheSongAsLibopenmptPlaysThem)
{
    // Each case: the commands, the header's starting global volume (-1 as the builder writes
    // it), the row the levels are taken against, and rows whose level is known: {row, dB}.
    struct Case
    {
        const char* what;
        Format format;
        Commands commands;
        int headerGlobal, reference;
        std::vector<std::pair<int, double>> known;
        uint16_t created = 0; // the tracker version of an S3M file; 0 as the builder writes it
    };
    auto at = [](std::initializer_list<std::pair<int, std::pair<int, int>>> cells) {
        Commands c(kRows, {-1, 0});
        for (const auto& [row, command] : cells)
            c[size_t(row)] = command;
        return c;
    };
    Commands itSlides = at({{0, {22, 0x80}}, {8, {23, 0xF8}}, {9, {23, 0x00}}, {16, {23, 0x02}}});
    for (int r = 17; r < 24; r++)
        itSlides[size_t(r)] = {23, 0x00}; // each as the channel's last: two down a tick
    Commands xmSlides = at({{0, {16, 0x40}}, {8, {17, 0x0F}}});
    for (int r = 9; r < 12; r++)
        xmSlides[size_t(r)] = {17, 0x00};
    for (int r = 16; r < 24; r++)
        xmSlides[size_t(r)] = {17, 0x13}; // both digits: the upper one slides, up
    const Case cases[] = {
        {"XM G40, G20, G10, G50",
         Format::XM,
         at({{0, {16, 0x40}}, {16, {16, 0x20}}, {32, {16, 0x10}}, {48, {16, 0x50}}}),
         -1,
         0,
         {{8, 0.0}, {24, -6.02}, {40, -12.04}, {56, 0.0}}},
        {"IT V80, V40, V20 and V90, which is out of range",
         Format::IT,
         at({{0, {22, 0x80}}, {16, {22, 0x40}}, {32, {22, 0x20}}, {48, {22, 0x90}}}),
         -1,
         0,
         {{8, 0.0}, {24, -6.02}, {40, -12.04}, {56, -12.04}}},
        {"IT from the header's 64, then V80",
         Format::IT,
         at({{32, {22, 0x80}}}),
         64,
         40,
         {{8, -6.02}, {24, -6.02}, {40, 0.0}}},
        {"S3M from the header's 32, then V40 and V10",
         Format::S3M,
         at({{16, {22, 0x40}}, {32, {22, 0x10}}}),
         32,
         24,
         {{8, -6.02}, {24, 0.0}, {40, -12.04}}},
        {"S3M of Scream Tracker 3.00, whose header's 0 stands for full, then V20",
         Format::S3M,
         at({{32, {22, 0x20}}}),
         0,
         8,
         {{8, 0.0}, {40, -6.02}},
         0x1300},
        {"IT fine slides down by 8, then slides down by 2 a tick",
         Format::IT,
         itSlides,
         -1,
         0,
         {{8, -20 * std::log10(128.0 / 120)}, {10, -20 * std::log10(128.0 / 112)}}},
        {"XM slides down by 15 a tick, then up by 1", Format::XM, xmSlides, -1, 0, {{14, -200.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = globalSong(c.format, c.commands, c.headerGlobal);
        if (c.created) put16(bytes, 40, c.created);
        load(bytes, fileName(c.format));
        const double seconds = kRowSeconds * kRows;
        const std::vector<double> ours = rowLevels(play(seconds), kRows, c.reference);
        const std::vector<double> theirs = rowLevels(openmptLeft(bytes, seconds), kRows, c.reference);
        // The pattern played alone takes its commands as it goes rather than from the song's
        // timeline, to the same levels.
        engine->playPattern(0, 0, nullptr);
        const std::vector<float> alone = renderPlaying(seconds);
        const std::vector<double> pattern = rowLevels(alone, kRows, c.reference);
        for (int r = 0; r < kRows; r++) {
            if (ours[size_t(r)] > -40.0 || pattern[size_t(r)] > -40.0) {
                EXPECT_NEAR(pattern[size_t(r)], ours[size_t(r)], 0.3)
                    << "row " << r << " of the pattern alone";
            }
        }
        for (const auto& [row, decibels] : c.known) {
            if (decibels < -100.0) {
                EXPECT_LT(ours[size_t(row)], -60.0) << "row " << row << " is silent";
            } else {
                EXPECT_NEAR(ours[size_t(row)], decibels, 0.3) << "row " << row;
            }
        }
        // Row by row beside libopenmpt, down to where both are near silence.
        for (int r = 0; r < kRows; r++) {
            if (theirs[size_t(r)] > -40.0 || ours[size_t(r)] > -40.0) {
                EXPECT_NEAR(ours[size_t(r)], theirs[size_t(r)], 0.5) << "row " << r;
            }
        }
    }
}

TEST_F(ModuleLevels, ASongStartedPartWayPlaysAtTheGlobalVolumeItHasThere)
{
    // V40 half way through the first pattern: the second pattern, which starts its note again,
    // plays 6 dB below the song's start whether the song plays through to it or starts there.
    Commands halfWay(kRows / 2, {-1, 0});
    halfWay.push_back({22, 0x40});
    const Bytes bytes = globalSong(Format::IT, halfWay, -1, 2);
    load(bytes, "seek.it");
    const double pattern = kRowSeconds * kRows;
    const std::vector<float> through = play(2 * pattern);
    const double full = rmsBetween(through, 0.2, pattern / 2 - 0.2);
    ASSERT_GT(full, 0.0);
    EXPECT_NEAR(dB(rmsBetween(through, pattern + 0.2, 2 * pattern - 0.2) / full), -6.02, 0.3);

    ASSERT_TRUE(engine->playSong(1, 0));
    const std::vector<float> part = renderPlaying(pattern);
    EXPECT_NEAR(dB(rmsBetween(part, 0.2, pattern - 0.2) / full), -6.02, 0.3);
}
TEST_F(ModuleLevels, APanningEnvelopeSwingsNoFurtherThanTheSides)
{
    // An XM note of a sample panned left of centre, centred or right of it, under a panning
    // envelope that holds one value (32 is the middle): the envelope's extremes reach the sides
    // and no further, as libopenmpt has it. Each side against the left side of a centred note
    // that the envelope holds hard left.
    struct Case
    {
        int pan, envelope;
    } cases[] = {{128, 0}, {64, 16}, {64, 64}, {128, 48}, {192, 0}, {192, 48}};
    References reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << ", envelope " << c.envelope);
        XMSample sine;
        sine.data = xmDelta(sineValues(), false);
        sine.loopLength = uint32_t(sine.data.size());
        sine.type = 1;
        sine.panning = uint8_t(c.pan);
        XMInstrument in;
        in.samples = {sine};
        in.panning = {{{0, c.envelope}, {100, c.envelope}}, 2, 0, 0, 0, 1};
        std::vector<std::vector<XMCell>> rows(16, std::vector<XMCell>(2));
        rows[0][0] = XMCell{49, 1};
        const Bytes bytes = oneInstrumentXM(in, rows);
        load(bytes, "envelope.xm");
        expectSidesAsLibopenmpt(bytes, kStep, reference, false, false);
    }
}

TEST_F(ModuleLevels, AnXMSampleOffsetStartsTheNote256FramesAStepIn)
{
    // A sample of 16 blocks of 256 frames, each a sine louder than the one before, and one note
    // with 9xx: the note starts in block xx, as libopenmpt plays it; an offset past the end
    // plays nothing.
    std::vector<int> values;
    for (int i = 0; i < 16 * 256; i++)
        values.push_back(int(std::lround(7.0 * (i / 256 + 1) * std::sin(2.0 * M_PI * i / 32.0))));
    for (int offset : {0x02, 0x07, 0x0C, 0x20}) {
        SCOPED_TRACE(offset);
        XMSample ramp;
        ramp.data = xmDelta(values, false);
        XMInstrument in;
        in.samples = {ramp};
        std::vector<std::vector<XMCell>> rows(16, std::vector<XMCell>(2));
        rows[0][0] = XMCell{49, 1, -1, 9, offset};
        const Bytes bytes = oneInstrumentXM(in, rows);
        load(bytes, "offset.xm");
        const std::vector<float> ours = play(0.2);
        const std::vector<float> theirs = openmptLeft(bytes, 0.2);
        // 8363 frames a second: the first 200 frames lie in the block the note starts in.
        const double a = rmsBetween(ours, 0.002, 0.024), b = rmsBetween(theirs, 0.002, 0.024);
        if (offset >= 16) {
            EXPECT_LT(b, 1e-4);
            EXPECT_LT(a, 1e-4);
            continue;
        }
        ASSERT_GT(b, 0.0);
        EXPECT_NEAR(dB(a), dB(b), 0.5);
    }
}

namespace {

// One row of an offset song: a note of the ramp with the offset command, or the command alone;
// with `high`, the high offset command (SAx, x the parameter) instead of the offset.
struct OffsetRow
{
    int row;
    bool note;
    int parameter;
    bool high = false;
};

// A sample of 16 blocks of `block` frames, each a sine 1.5 dB louder than the one before, played
// on channel 0 of a module of the kind at about 8363 frames a second, with the sample offset
// command of `rows`; looped over the blocks [from, to) of `loop` where it is not empty.
struct Blocks
{
    int from = 0, to = 0;
};
Bytes offsetSong(Tracker kind, const std::vector<OffsetRow>& rows, Blocks blocks, uint16_t itFlags = 0,
                 int block = 256)
{
    std::vector<int> values;
    Bytes data;
    for (int i = 0; i < 16 * block; i++) {
        const double amplitude = 112.0 * std::pow(10.0, -1.5 * (15 - i / block) / 20.0);
        values.push_back(int(std::lround(amplitude * std::sin(2.0 * M_PI * i / 32.0))));
        data.push_back(uint8_t(int8_t(values.back())));
    }
    const uint32_t length = uint32_t(values.size()), loopStart = uint32_t(blocks.from * block),
                   loopEnd = uint32_t(blocks.to * block);
    const bool loop = loopEnd > loopStart;
    if (kind == Tracker::IT) {
        Bytes sample = itSample(length, loop ? kITLoop : 0, 1, 8363);
        if (loop) {
            put32(sample, 52, loopStart);
            put32(sample, 56, loopEnd);
        }
        ITSong s;
        s.flags = itFlags;
        s.instruments = {itInstrument("Ramp", 1)};
        s.samples = {sample};
        s.sampleData = {data};
        std::vector<ITCell> cells(16);
        for (const OffsetRow& r : rows) {
            const int command = r.high ? 19 : 15, parameter = r.high ? 0xA0 | r.parameter : r.parameter;
            cells[size_t(r.row)] =
                r.note ? ITCell{60, 1, -1, command, parameter} : ITCell{-1, -1, -1, command, parameter};
        }
        s.patterns = {itPattern(itPack(cells), 16)};
        return buildIT(s);
    }
    if (kind == Tracker::S3M) {
        Bytes sample = s3mSample(length, loop ? 1 : 0);
        if (loop) {
            put32(sample, 20, loopStart);
            put32(sample, 24, loopEnd);
        }
        S3MSong s;
        s.sampleFormat = 1;
        s.samples = {sample};
        s.sampleData = {data};
        std::vector<std::vector<S3MCell>> cells(16);
        for (const OffsetRow& r : rows) {
            const int command = r.high ? 19 : 15, parameter = r.high ? 0xA0 | r.parameter : r.parameter;
            cells[size_t(r.row)] = {r.note ? S3MCell{0, 0x40, 1, -1, command, parameter}
                                           : S3MCell{0, -1, 0, -1, command, parameter}};
        }
        s.patterns = {s3mPattern(cells)};
        return buildS3M(s);
    }
    if (kind == Tracker::MOD) {
        MODSong s;
        s.samples = {{"Ramp", uint16_t(length / 2), 0, 64, uint16_t(loop ? loopStart / 2 : 0),
                      uint16_t(loop ? (loopEnd - loopStart) / 2 : 1)}};
        s.sampleData = {data};
        Bytes pattern = s.pattern();
        for (const OffsetRow& r : rows)
            s.put(pattern, r.row, 0,
                  r.note ? modCell(1, 428, 9, r.parameter) : modCell(0, 0, 9, r.parameter));
        s.patterns = {pattern};
        return buildMOD(s);
    }
    XMSample ramp;
    ramp.data = xmDelta(values, false);
    if (loop) {
        ramp.loopStart = loopStart;
        ramp.loopLength = loopEnd - loopStart;
        ramp.type = 1;
    }
    XMInstrument in;
    in.samples = {ramp};
    std::vector<std::vector<XMCell>> cells(16, std::vector<XMCell>(2));
    for (const OffsetRow& r : rows)
        cells[size_t(r.row)][0] =
            r.note ? XMCell{49, 1, -1, 9, r.parameter} : XMCell{-1, -1, -1, 9, r.parameter};
    return oneInstrumentXM(in, cells);
}

} // namespace

TEST_F(ModuleLevels, TheSampleOffsetFollowsThePlayersRules)
{
    // A row's 10-22 ms lie inside one block of the ramp, after the fade of a voice its note
    // cuts: the level there says which block the voice plays, beside libopenmpt's, or that both
    // are silent.
    struct Case
    {
        const char* what;
        std::vector<OffsetRow> rows;
        Blocks loop = {};
        uint16_t itFlags = 0;
        int block = 256;
    };
    const Case cases[] = {
        {"an offset of 00 repeats the last one", {{0, true, 0x04}, {4, true, 0x00}, {8, true, 0x00}}},
        {"an offset without a note leaves the voice playing", {{0, true, 0x02}, {1, false, 0x0C}}},
        {"an offset without a note and then 00 with one",
         {{0, true, 0x04}, {1, false, 0x0C}, {4, true, 0x00}}},
        {"an offset past the end", {{0, true, 0x20}, {4, true, 0x08}}},
        {"an offset past the end of a looped sample", {{0, true, 0x20}}, {8, 16}},
        {"an offset past a loop's end", {{0, true, 0x0A}}, {4, 8}},
        {"an offset past the end with old effects", {{0, true, 0x20}}, {}, 0x10},
        {"an offset past the end of a looped sample with old effects", {{0, true, 0x20}}, {8, 16}, 0x10},
        // Blocks of 8,192 frames: the high offset's 65,536 frames are eight of them.
        {"a high offset adds to the offsets after it",
         {{0, true, 0x40}, {2, false, 1, true}, {4, true, 0x40}, {8, true, 0x00}},
         {},
         0,
         8192},
        {"a high offset past the end", {{0, false, 1, true}, {1, true, 0x04}, {4, true, 0x00}}},
    };
    const Tracker kinds[] = {Tracker::IT, Tracker::S3M, Tracker::XM, Tracker::MOD};
    const char* names[] = {"IT", "XM", "S3M", "MOD"};
    const char* files[] = {"offset.it", "offset.xm", "offset.s3m", "offset.mod"};
    for (const Case& c : cases) {
        for (Tracker kind : kinds) {
            if (c.itFlags && kind != Tracker::IT) continue;
            const bool high =
                std::any_of(c.rows.begin(), c.rows.end(), [](const OffsetRow& r) { return r.high; });
            // The high offset is IT's and S3M's; an S3M sample's length has 16 bits.
            if (high && kind != Tracker::IT && kind != Tracker::S3M) continue;
            if (kind == Tracker::S3M && 16 * c.block > 0xFFFF) continue;
            SCOPED_TRACE(testing::Message() << names[int(kind)] << ": " << c.what);
            const Bytes bytes = offsetSong(kind, c.rows, c.loop, c.itFlags, c.block);
            load(bytes, files[int(kind)]);
            const std::vector<float> ours = play(1.2);
            const std::vector<float> theirs = openmptLeft(bytes, 1.2);
            for (const OffsetRow& r : c.rows) {
                const double at = 0.12 * r.row;
                const double a = rmsBetween(ours, at + 0.010, at + 0.022),
                             b = rmsBetween(theirs, at + 0.010, at + 0.022);
                if (b < 1e-4) {
                    EXPECT_LT(a, 1e-4) << "row " << r.row << " is silent";
                } else {
                    EXPECT_NEAR(dB(a), dB(b), 0.5) << "row " << r.row;
                }
            }
        }
    }
}

namespace {

// A looped sine at volume 32 from row 0 and, on row 2, a fine volume slide (`slide`, in the
// kind's own command) on channel 0 beside a pattern delay of three more passes on channel 1.
Bytes delayedFineSlide(Tracker kind, int slide)
{
    const Bytes data = sine8(100.0);
    if (kind == Tracker::IT) {
        ITSong s = itLoopedSong(data);
        Bytes packed;
        for (int r = 0; r < 16; r++) {
            if (r == 0) append(packed, Bytes{0x81, 7, 60, 1, 32});
            if (r == 2) append(packed, Bytes{0x81, 8, 4, uint8_t(slide), 0x82, 8, 19, 0xE3}); // Dxy, SE3
            packed.push_back(0);
        }
        s.patterns = {itPattern(packed, 16)};
        return buildIT(s);
    }
    if (kind == Tracker::S3M) {
        S3MSong s = s3mLoopedSong(data);
        s.channels[1] = 9;
        std::vector<std::vector<S3MCell>> rows(3);
        rows[0] = {S3MCell{0, 0x50, 1, 32}};
        rows[2] = {S3MCell{0, -1, 0, -1, 4, slide}, S3MCell{1, -1, 0, -1, 19, 0xE3}};
        s.patterns = {s3mPattern(rows)};
        return buildS3M(s);
    }
    if (kind == Tracker::MOD) {
        MODSong s;
        s.samples = {{"Sine", 1024, 0, 64, 0, 1024}};
        Bytes pattern = s.pattern();
        s.put(pattern, 0, 0, modCell(1, 428, 0xC, 0x20));
        s.put(pattern, 2, 0, modCell(0, 0, 0xE, slide));
        s.put(pattern, 2, 1, modCell(0, 0, 0xE, 0xE3));
        s.patterns = {pattern};
        s.sampleData = {data};
        return buildMOD(s);
    }
    const XMInstrument in = xmLoopedInstrument(sineValues());
    std::vector<std::vector<XMCell>> rows(16, std::vector<XMCell>(2));
    rows[0][0] = XMCell{49, 1, 0x10 + 32};
    rows[2][0] = XMCell{-1, -1, -1, 14, slide};
    rows[2][1] = XMCell{-1, -1, -1, 14, 0xE3};
    return oneInstrumentXM(in, rows);
}

} // namespace

TEST_F(ModuleLevels, APatternDelayPlaysItsRowsFineSlidesAsThePlayerDoes)
{
    // Impulse Tracker, Scream Tracker and ProTracker slide again on each of the row's four
    // passes, FastTracker 2 once: the level during the passes and after them, as libopenmpt has it.
    struct Case
    {
        Tracker kind;
        int slide;
    } cases[] = {{Tracker::IT, 0x4F},  {Tracker::IT, 0xF4},  {Tracker::S3M, 0x4F},
                 {Tracker::MOD, 0xA4}, {Tracker::MOD, 0xB4}, {Tracker::XM, 0xA4}};
    const char* names[] = {"IT", "XM", "S3M", "MOD"};
    const char* files[] = {"delay.it", "delay.xm", "delay.s3m", "delay.mod"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << names[int(c.kind)] << " slide " << c.slide);
        const Bytes bytes = delayedFineSlide(c.kind, c.slide);
        load(bytes, files[int(c.kind)]);
        const std::vector<float> ours = play(1.6);
        const std::vector<float> theirs = openmptLeft(bytes, 1.6);
        // Row 2 starts at 0.24 s; its passes end at 0.72 s.
        for (double at : {0.65, 1.2}) {
            const double a = rmsBetween(ours, at, at + 0.05), b = rmsBetween(theirs, at, at + 0.05);
            ASSERT_GT(b, 0.0);
            EXPECT_NEAR(dB(a / b), 0.0, 0.5) << "at " << at << " s";
        }
    }
}
