// Real ProTracker and FastTracker modules from Debian's game data, each read by our readers and
// by two outside players: libopenmpt for the order list and every pattern cell, libxmp for the
// delta-decoded sample frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "import/MODImport.h"
#include "import/XMImport.h"
#include "tests/import/Oracles.h"
#include "tests/import/RealModules.h"
#include "tests/import/TrackerBytes.h"

using namespace QxTest;

namespace {

struct Reading
{
    std::unique_ptr<Qx::PelornModule> song = newSong();
    Bytes bytes;
    int result = -1;
    bool xm = false;
};

bool isXM(const std::string& path)
{
    return path.size() > 3 && path.compare(path.size() - 3, 3, ".xm") == 0;
}

int loadTracker(const Bytes& bytes, Qx::PelornModule& song, bool xm)
{
    Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    return xm ? Qx::FastTracker::load(file, song) : Qx::ProTracker::load(file, song);
}

Reading readModule(const RealModule& m)
{
    Reading r;
    std::ifstream in(m.path, std::ios::binary);
    r.bytes.assign(std::istreambuf_iterator<char>(in), {});
    r.xm = isXM(m.path);
    r.result = loadTracker(r.bytes, *r.song, r.xm);
    return r;
}

bool refusedByTag(const RealModule& m)
{
    return m.path.ends_with("/area1-game2.mod");
}

// libopenmpt numbers notes from C-0 = 1, and a MOD's period 428 is its C-5 (61), an XM's C-4
// (file note 49) too; 255 is note off.
int expectedPitch(int note, bool xm)
{
    if (note == 255) return 127;
    if (note >= 1 && note <= 120) return xm ? note - 1 : note - 25;
    return -1;
}

// The pattern count the file states: an XM header's, or a MOD's highest order byte + 1.
int statedPatterns(const Bytes& b, bool xm)
{
    if (xm) return b[70] | b[71] << 8;
    return *std::max_element(b.begin() + 952, b.begin() + 952 + 128) + 1;
}

} // namespace

TEST(RealTrackerModules, EveryFileImportsComplete)
{
    int read = 0;
    forEachRealModule(trackerModules(), [&](const RealModule& m) {
        LogWatch watch;
        const Reading r = readModule(m);
        if (refusedByTag(m)) {
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(watch.message(), "ERROR: File is not a recognised MOD format. (\\x04\\x80\\x80\\x80)");
            return;
        }
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(watch.message(), "");
        read++;
    });
    EXPECT_EQ(read, 29);
}

TEST(RealTrackerModules, OrdersPatternsAndCellsAgreeWithLibopenmpt)
{
    forEachRealModule(trackerModules(), [&](const RealModule& m) {
        if (refusedByTag(m)) return;
        const Reading r = readModule(m);
        OpenMPT player(r.bytes);
        ASSERT_NE(player.mod, nullptr);
        const Qx::PelornModule& song = *r.song;

        const int orders = openmpt_module_get_num_orders(player.mod);
        ASSERT_GT(orders, 0);
        // An XM order naming a pattern the file does not hold is passed over (-2), as libopenmpt
        // plays it.
        const int held = openmpt_module_get_num_patterns(player.mod);
        for (int o = 0; o < orders; o++) {
            const int theirs = openmpt_module_get_order_pattern(player.mod, o);
            EXPECT_EQ(song.order.entries[o].layer[0], r.xm && theirs >= held ? -2 : theirs) << o;
        }
        // An XM's order list ends with its song length; a MOD's table holds all 128 entries.
        if (r.xm) {
            EXPECT_EQ(song.order.entries[orders].layer[0], -1);
        }

        const int patterns = openmpt_module_get_num_patterns(player.mod);
        EXPECT_EQ(patterns, statedPatterns(r.bytes, r.xm));
        const int channels = openmpt_module_get_num_channels(player.mod);
        int notes = 0;
        for (int p = 0; p < patterns && p < 200; p++) {
            const int rows = openmpt_module_get_pattern_num_rows(player.mod, p);
            EXPECT_EQ(song.patterns[p].length(), rows) << "pattern " << p;
            for (int c = 0; c < std::min(channels, 64); c++) {
                LoneInstruments lone;
                for (int row = 0; row < rows; row++) {
                    int pitch = expectedPitch(openmpt_module_get_pattern_row_channel_command(
                                                  player.mod, p, row, c, OPENMPT_MODULE_COMMAND_NOTE),
                                              r.xm);
                    int instrument = openmpt_module_get_pattern_row_channel_command(
                        player.mod, p, row, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
                    if (instrument >= 100) pitch = -1, instrument = 0; // the whole cell is dropped
                    lone.apply(pitch, instrument);
                    const Qx::PelornRow& cell = cellAt(song, p, c, row);
                    ASSERT_EQ(cell.pitch, pitch) << "pattern " << p << " channel " << c << " row " << row;
                    ASSERT_EQ(cell.instrument.number, instrument)
                        << "pattern " << p << " channel " << c << " row " << row;
                    notes += pitch >= 0 && pitch < 120;
                }
            }
        }
        EXPECT_GT(notes, 0);
    });
}

TEST(RealTrackerModules, SampleFramesAgreeWithLibxmp)
{
    forEachRealModule(trackerModules(), [&](const RealModule& m) {
        if (refusedByTag(m)) return;
        const Reading r = readModule(m);
        Libxmp player(m.path);
        ASSERT_TRUE(player.loaded);
        xmp_module_info info;
        xmp_get_module_info(player.context, &info);
        int compared = 0;
        for (int i = 0; i < info.mod->smp && i < Qx::PelornModule::kSamples; i++) {
            const xmp_sample& theirs = info.mod->xxs[i];
            const Qx::PelornSampleFile& ours = r.song->instruments.samples()[i].data;
            if (theirs.len == 0) {
                EXPECT_EQ(ours.length, 0u) << "sample " << i;
                continue;
            }
            const bool sixteen = theirs.flg & XMP_SAMPLE_16BIT;
            ASSERT_EQ(ours.length, uint32_t(theirs.len)) << "sample " << i;
            ASSERT_EQ(ours.bits, sixteen ? 16u : 8u) << "sample " << i;
            ASSERT_EQ(ours.data.channels, 1u) << "sample " << i;
            // From a loop's end on libxmp writes frames of its own for its mixer to run on.
            const int frames = (theirs.flg & XMP_SAMPLE_LOOP) ? std::min(theirs.lpe, theirs.len) : theirs.len;
            for (int f = 0; f < frames; f++) {
                const int value = sixteen ? reinterpret_cast<const int16_t*>(theirs.data)[f]
                                          : reinterpret_cast<const int8_t*>(theirs.data)[f];
                ASSERT_EQ(ours.data.data[0][f], float(value) / (sixteen ? 65536.0f : 256.0f))
                    << "sample " << i << " frame " << f;
            }
            compared++;
        }
        EXPECT_GT(compared, 0);
    });
}

// One test per file, so that each stays short on a loaded machine.
class RealTrackerCuts : public ::testing::TestWithParam<RealModule>
{
};

TEST_P(RealTrackerCuts, EveryFileCutShortIsAnAnswer)
{
    auto song = newSong(); // each load clears it first
    forEachRealModule({GetParam()}, [&](const RealModule& m) {
        std::ifstream in(m.path, std::ios::binary);
        const Bytes whole{std::istreambuf_iterator<char>(in), {}};
        const bool xm = isXM(m.path);
        for (int k = 0; k < 64; k++) {
            const size_t cut = whole.size() * size_t(k) / 64;
            const Bytes part(whole.begin(), whole.begin() + long(cut));
            LogWatch watch;
            const int result = loadTracker(part, *song, xm);
            // What the header lets the reader start with is read, and the cut is said.
            const bool refused = xm ? cut < 60 : cut <= 1084 || refusedByTag(m);
            EXPECT_EQ(result, refused ? 0 : 1) << cut;
            if (!refused) {
                EXPECT_EQ(watch.message().rfind("ERROR: File is cut short: ", 0), 0u)
                    << cut << ": " << watch.message();
            }
            for (int n = 0; n < Qx::PelornModule::kSamples; n++) {
                const Qx::PelornSample& sample = song->instruments.samples()[n];
                if (sample.data.data.empty()) continue;
                ASSERT_EQ(sample.data.data.frames, sample.data.length + 6u);
                if (sample.loop.type != Qx::Loop::Off) {
                    ASSERT_LE(sample.loop.end, sample.data.length);
                }
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(RealTrackerModules, RealTrackerCuts, ::testing::ValuesIn(trackerModules()),
                         [](const ::testing::TestParamInfo<RealModule>& info) {
                             std::string name = info.param.path.substr(info.param.path.rfind('/') + 1);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(RealTrackerModules, StereoSamplesAreLeftThenRight)
{
    // No real file holds a stereo sample: dali.xm with its first sample marked stereo. libxmp
    // reads such data as one mono run of deltas, so its first half is the left channel and its
    // second half continues from the left's last value; ours keeps the channels apart, each
    // delta-coded from 0.
    const RealModule dali{"njam-data", "/usr/share/games/njam/data/dali.xm"};
    ASSERT_TRUE(dali.present()) << "install the Debian package " << dali.package;
    Reading r = readModule(dali);
    const auto u16 = [&](size_t at) { return uint32_t(r.bytes[at] | r.bytes[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t at = 60 + u32(60);
    for (uint32_t p = 0; p < u16(70); p++)
        at += u32(at) + u16(at + 7);
    const size_t header = at + u32(at); // the first instrument's first sample header
    ASSERT_EQ(r.bytes[header + 14] & 0x30, 0);
    r.bytes[header + 14] |= 0x20;
    const uint32_t frames = u32(header) / 2;
    ASSERT_GT(frames, 100u);

    ASSERT_EQ(loadTracker(r.bytes, *r.song, true), 2);
    const Qx::PelornSampleFile& ours = r.song->instruments.samples()[0].data;
    ASSERT_EQ(ours.length, frames);
    ASSERT_EQ(ours.data.channels, 2u);
    Libxmp player(r.bytes);
    ASSERT_TRUE(player.loaded);
    xmp_module_info info;
    xmp_get_module_info(player.context, &info);
    const xmp_sample& theirs = info.mod->xxs[0];
    ASSERT_EQ(uint32_t(theirs.len), 2 * frames);
    const int8_t* run = reinterpret_cast<const int8_t*>(theirs.data);
    for (uint32_t f = 0; f < frames; f++) {
        ASSERT_EQ(ours.data.data[0][f], float(run[f]) / 256.0f) << f;
        ASSERT_EQ(ours.data.data[1][f], float(int8_t(uint8_t(run[frames + f] - run[frames - 1]))) / 256.0f)
            << f;
    }
}
