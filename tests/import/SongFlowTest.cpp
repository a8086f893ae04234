// The flow of imported songs as the players have it: where a song ends (end orders, jumps back,
// loops of jumps), where a break lets the next pattern start, and the speed and tempo commands
// with their slides. Each module is built here byte by byte; libopenmpt's duration of it is the
// reference, beside the length worked out by hand.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "base/RenderThread.h"
#include "engine/Pelorn.h"
#include "import/Import.h"
#include "platform/coremidi/MIDIBackend.h"
#include "tests/import/ModuleEngine.h"
#include "tests/import/TrackerBytes.h"
#include "tests/support/SharedObjectHold.h"
#include "tests/support/TempDir.h"

using namespace QxTest;

namespace {

class SongFlow : public ModuleEngine
{
protected:
    // The song's length as the host renders it: its timeline's rows up to where the song ends.
    double length(const Bytes& bytes, const std::string& extension)
    {
        const std::string path = dir.file("song" + extension);
        EXPECT_TRUE(writeFile(path, std::string(bytes.begin(), bytes.end())));
        EXPECT_NE(engine->load(path.c_str()), 0);
        const Qx::PelornModule& song = engine->song;
        return engine->songTimeline.getLength(std::max(song.rowsPerQuarter, 1), song.trackerSpeed == 1);
    }
};

// Where libopenmpt's render of the song comes back to a row it has played: the song's end as
// the player plays it, tick by tick (its duration estimate times a row of a tempo slide at the
// tempo the slide reaches).
double openmptSeconds(const Bytes& bytes)
{
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod) return -1.0;
    constexpr int kRate = 48000, kFrames = 16;
    float left[kFrames], right[kFrames];
    std::set<std::pair<int, int>> played;
    std::pair<int, int> last{-1, -1};
    double seconds = -1.0;
    for (long frames = 0; frames < 120L * kRate && seconds < 0.0; frames += kFrames) {
        const std::pair<int, int> at{openmpt_module_get_current_order(mod),
                                     openmpt_module_get_current_row(mod)};
        if (at != last && !played.insert(at).second) seconds = double(frames) / kRate;
        last = at;
        if (openmpt_module_read_float_stereo(mod, kRate, kFrames, left, right) == 0)
            seconds = double(frames) / kRate;
    }
    openmpt_module_destroy(mod);
    return seconds;
}

// Speed 6 at 125 BPM: a row lasts 0.12 s.
constexpr double kRow = 0.12;

// Seconds of a row at speed 6 whose ticks after the first slide the tempo by `slide`, within
// 32..255, and the tempo it ends at.
double slidingRow(double& tempo, double slide)
{
    double seconds = 2.5 / tempo;
    for (int k = 1; k < 6; k++) {
        tempo = std::clamp(tempo + slide, 32.0, 255.0);
        seconds += 2.5 / tempo;
    }
    return seconds;
}

// One command per row on channel 0 of an Impulse Tracker pattern: {row, command, parameter}.
struct Command
{
    int row, command, parameter;
};

Bytes itPatternOf(int rows, const std::vector<Command>& commands)
{
    std::vector<ITCell> cells(static_cast<size_t>(rows));
    for (const Command& c : commands)
        cells[size_t(c.row)] = {-1, -1, -1, c.command, c.parameter};
    return itPattern(itPack(cells), uint16_t(rows));
}

Bytes itSong(const Bytes& orders, const std::vector<std::vector<Command>>& patterns, uint8_t tempo = 125)
{
    ITSong s;
    s.orders = orders;
    s.tempo = tempo;
    for (const auto& p : patterns)
        s.patterns.push_back(itPatternOf(64, p));
    return buildIT(s);
}

Bytes s3mSong(const Bytes& orders, const std::vector<std::vector<Command>>& patterns)
{
    S3MSong s;
    s.orders = orders;
    for (const auto& p : patterns) {
        std::vector<std::vector<S3MCell>> rows(64);
        for (const Command& c : p)
            rows[size_t(c.row)].push_back({0, -1, 0, -1, c.command, c.parameter});
        s.patterns.push_back(s3mPattern(rows));
    }
    return buildS3M(s);
}

Bytes xmSong(const std::vector<uint8_t>& orders, const std::vector<std::vector<Command>>& patterns,
             uint16_t tempo = 125)
{
    XMSong s;
    s.orders = orders;
    s.tempo = tempo;
    for (const auto& p : patterns) {
        std::vector<std::vector<XMCell>> rows(64, std::vector<XMCell>(4));
        for (const Command& c : p)
            rows[size_t(c.row)][0] = {-1, -1, -1, c.command, c.parameter};
        s.patterns.push_back(xmPattern(64, xmPackRows(rows, 4)));
    }
    return buildXM(s);
}

Bytes modSong(const std::vector<uint8_t>& orders, const std::vector<std::vector<Command>>& patterns)
{
    MODSong s;
    s.orders = orders;
    for (const auto& p : patterns) {
        Bytes pattern = s.pattern();
        for (const Command& c : p)
            s.put(pattern, c.row, 0, modCell(0, 0, c.command, c.parameter));
        s.patterns.push_back(pattern);
    }
    return buildMOD(s);
}

// Effect numbers: IT and S3M A 1, B 2, C 3, T 20; FastTracker and ProTracker B 11, D 13, F 15.
enum
{
    kSpeed = 1,
    kJump = 2,
    kBreak = 3,
    kTempo = 20,
    kModJump = 11,
    kModBreak = 13,
    kModSpeed = 15
};

} // namespace

TEST_F(SongFlow, EachSongEndsWhereThePlayersEndIt)
{
    double slid = 125.0;
    const double down = slidingRow(slid, -15.0);
    const double afterDown = slid;
    const double twice = slidingRow(slid, -15.0);
    const double afterTwice = slid;
    slid = 250.0;
    const double up = slidingRow(slid, 4.0);
    slid = 40.0;
    const double floor = slidingRow(slid, -15.0);
    const struct
    {
        const char* what;
        const char* extension;
        Bytes bytes;
        double seconds; // worked out by hand
    } cases[] = {
        {"S3M order 255 ends the song", ".s3m", s3mSong({0, 255, 1, 255}, {{}, {}}), 64 * kRow},
        {"S3M order 254 is passed over", ".s3m", s3mSong({0, 254, 1, 255}, {{}, {}}), 128 * kRow},
        {"IT jump back to the first order", ".it", itSong({0, 1, 255}, {{}, {{63, kJump, 0}}}), 128 * kRow},
        {"IT C10 starts the next pattern at row 16", ".it", itSong({0, 1, 255}, {{{63, kBreak, 0x10}}, {}}),
         (64 + 48) * kRow},
        {"IT jumps of every order to another", ".it",
         itSong({0, 1, 2, 255}, {{{0, kJump, 2}}, {{0, kJump, 0}}, {{0, kJump, 1}}}), 3 * kRow},
        {"IT break past the next pattern's end", ".it", itSong({0, 1, 255}, {{{3, kBreak, 0x70}}, {}}),
         (4 + 64) * kRow},
        {"IT T0F slides the tempo down each tick", ".it", itSong({0, 255}, {{{1, kTempo, 0x0F}}}),
         kRow + down + 62 * 15.0 / afterDown},
        {"IT T14 slides up to 255 at most", ".it", itSong({0, 255}, {{{0, kTempo, 0x14}}}, 250),
         up + 63 * 15.0 / 255.0},
        {"IT T0F slides down to 32 at least", ".it", itSong({0, 255}, {{{0, kTempo, 0x0F}}}, 40),
         floor + 63 * 15.0 / 32.0},
        {"IT T00 slides as the channel's last slide", ".it",
         itSong({0, 255}, {{{1, kTempo, 0x0F}, {2, kTempo, 0x00}}}),
         kRow + down + twice + 61 * 15.0 / afterTwice},
        {"S3M T0F slides the tempo down each tick", ".s3m", s3mSong({0, 255}, {{{1, kTempo, 0x0F}}}),
         kRow + down + 62 * 15.0 / afterDown},
        {"IT speed 255 and tempo 250", ".it", itSong({0, 255}, {{{62, kSpeed, 0xFF}, {63, kTempo, 0xFA}}}),
         62 * kRow + 255 * 2.5 / 125 + 255 * 2.5 / 250},
        {"XM F03 sets the speed and F7D the BPM", ".xm",
         xmSong({0}, {{{0, kModSpeed, 3}, {32, kModSpeed, 0x7D}}}, 100),
         32 * 3 * 2.5 / 100 + 32 * 3 * 2.5 / 125},
        {"XM order naming a pattern the file lacks", ".xm", xmSong({0, 7, 1}, {{}, {}}), 128 * kRow},
        {"XM D16 starts the next pattern at row 16", ".xm", xmSong({0, 1}, {{{63, kModBreak, 0x16}}, {}}),
         (64 + 48) * kRow},
        {"MOD jump back", ".mod", modSong({0, 1, 2}, {{}, {{63, kModJump, 0}}, {}}), 128 * kRow},
        {"MOD F03 sets the speed", ".mod", modSong({0}, {{{0, kModSpeed, 3}}}), 64 * 3 * 2.5 / 125},
        {"MOD EE5 plays its row six times as long", ".mod", modSong({0, 1}, {{{63, 14, 0xE5}}, {}}),
         (128 + 5) * kRow},
        {"IT SE3 plays its row four times as long", ".it",
         itSong({0, 255}, {{{0, 19, 0xE3}, {1, kSpeed, 3}}}), 4 * kRow + 63 * kRow / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double theirs = openmptSeconds(c.bytes);
        EXPECT_NEAR(theirs, c.seconds, 0.01) << "libopenmpt";
        EXPECT_NEAR(length(c.bytes, c.extension), c.seconds, 0.01);
    }
}

namespace {

// A short burst of a sine on channel 0 at each of `rows` of a 200-row pattern at speed 1 and
// 149 BPM: a tick of 739.93 frames at 44.1 kHz, which the trackers' mixers count as 739.
constexpr int kBurstPattern = 200;

Bytes bursts(const std::string& extension, const std::vector<int>& rows)
{
    std::vector<int> values;
    for (int i = 0; i < 256; i++)
        values.push_back(int(std::lround(100.0 * std::sin(2.0 * M_PI * i / 32.0))));
    if (extension == ".xm") {
        XMSample burst;
        burst.data = xmDelta(values, false);
        XMInstrument in;
        in.samples = {burst};
        XMSong s;
        s.channels = 2;
        s.speed = 1;
        s.tempo = 149;
        s.instruments = {in};
        std::vector<std::vector<XMCell>> cells(kBurstPattern, std::vector<XMCell>(2));
        for (int r : rows)
            cells[size_t(r)][0] = XMCell{49, 1};
        s.patterns = {xmPattern(kBurstPattern, xmPackRows(cells, 2))};
        return buildXM(s);
    }
    Bytes data;
    for (int v : values)
        data.push_back(uint8_t(int8_t(v)));
    ITSong s;
    s.speed = 1;
    s.tempo = 149;
    s.instruments = {itInstrument("Burst", 1)};
    s.samples = {itSample(uint32_t(data.size()), 0, 1, 8363)};
    s.sampleData = {data};
    std::vector<ITCell> cells(kBurstPattern);
    for (int r : rows)
        cells[size_t(r)] = {60, 1};
    s.patterns = {itPattern(itPack(cells), kBurstPattern)};
    return buildIT(s);
}

// The first frame from `from` on whose value reaches 0.01.
size_t onset(const std::vector<float>& x, size_t from)
{
    while (from < x.size() && std::fabs(x[from]) < 0.01f)
        from++;
    return from;
}

} // namespace

TEST_F(SongFlow, ATickLastsTheWholeFramesThePlayersMixersCount)
{
    // Each burst starts on the frame libopenmpt starts it on, where ticks of the exact length
    // would bring the last one 185 frames later; and the song lasts those whole ticks.
    const std::vector<int> rows = {0, 100, 199};
    for (const char* extension : {".xm", ".it"}) {
        SCOPED_TRACE(extension);
        const Bytes bytes = bursts(extension, rows);
        const std::string path = dir.file(std::string("bursts") + extension);
        ASSERT_TRUE(writeFile(path, std::string(bytes.begin(), bytes.end())));
        ASSERT_EQ(engine->load(path.c_str()), 2);
        EXPECT_NEAR(engine->songTimeline.getLength(engine->song.rowsPerQuarter, true, kModuleRate) *
                        kModuleRate,
                    kBurstPattern * 739.0, 0.01);
        const std::vector<float> theirs = openmptLeft(bytes, (kBurstPattern + 1) * 739.0 / kModuleRate);
        std::vector<float> ours;
        ASSERT_TRUE(engine->playSong(0, 0));
        {
            Qx::RenderThread::Scope renderThread;
            while (ours.size() < theirs.size()) {
                ASSERT_EQ(engine->prepare(512), Qx::Pelorn::Rendered);
                ours.insert(ours.end(), engine->outputBus.bus[0], engine->outputBus.bus[0] + 512);
                engine->outputBus.ready = false;
            }
        }
        engine->stopNow();
        const size_t first = onset(theirs, 0);
        for (int row : rows) {
            const size_t from = row == 0 ? 0 : size_t(row) * 739 - 20;
            const size_t theirOnset = onset(theirs, from);
            EXPECT_NEAR(double(theirOnset - first), row * 739.0, 2.0) << "libopenmpt, row " << row;
            EXPECT_NEAR(double(onset(ours, from)), double(theirOnset), 4.0) << "row " << row;
        }
    }
}
