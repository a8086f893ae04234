// Real modules from Debian's game data, each read by our reader and by two outside players:
// libopenmpt for the order list and every pattern cell, libxmp for the decoded sample frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "import/ITImport.h"
#include "engine/PelornPreferences.h"
#include "import/S3MImport.h"
#include "tests/import/Oracles.h"
#include "tests/import/RealModules.h"

using namespace QxTest;

namespace {

// The loaded song and the outside player's view of the same bytes.
struct Reading
{
    std::unique_ptr<Qx::PelornModule> song = newSong();
    Bytes bytes;
    int result = -1;
    bool s3m = false;
};

Reading readModule(const RealModule& m)
{
    Reading r;
    std::ifstream in(m.path, std::ios::binary);
    r.bytes.assign(std::istreambuf_iterator<char>(in), {});
    r.s3m = m.path.size() > 4 && m.path.compare(m.path.size() - 4, 4, ".s3m") == 0;
    Qx::CMemoryFile file(r.bytes.data(), uint32_t(r.bytes.size()));
    r.result = r.s3m ? Qx::ScreamTracker::load(file, *r.song, Qx::PelornPreferences())
                     : Qx::ImpulseTracker::load(file, *r.song);
    return r;
}

// libopenmpt's note (0 none, 1..120 C-0..B-9, 254 cut, 255 off, others fade) as our reader
// stores it before the pass that turns a lone instrument into a note.
int expectedPitch(int note)
{
    if (note >= 1 && note <= 120) return note - 1;
    if (note == 254) return 126;
    if (note == 255) return 127;
    return -1;
}

} // namespace

TEST(RealModules, EveryFileImportsComplete)
{
    forEachRealModule([&](const RealModule& m) {
        const Reading r = readModule(m);
        EXPECT_EQ(r.result, 2);
    });
}

TEST(RealModules, OrdersPatternsAndCellsAgreeWithLibopenmpt)
{
    forEachRealModule([&](const RealModule& m) {
        const Reading r = readModule(m);
        OpenMPT player(r.bytes);
        ASSERT_NE(player.mod, nullptr);
        const Qx::PelornModule& song = *r.song;

        // libopenmpt lists the orders up to the first end marker, skip markers included.
        const int orders = openmpt_module_get_num_orders(player.mod);
        for (int o = 0; o < orders; o++) {
            const int theirs = openmpt_module_get_order_pattern(player.mod, o);
            const int ours = song.order.entries[o].layer[0];
            EXPECT_EQ(ours, theirs == 0xFFFE ? -2 : theirs) << "order " << o;
        }
        const int end = song.order.entries[orders].layer[0];
        EXPECT_TRUE(end == -1 || end == -3) << "after the orders: " << end;

        const int patterns = openmpt_module_get_num_patterns(player.mod);
        int filePatterns = 0;
        {
            Qx::CMemoryFile file(r.bytes.data(), uint32_t(r.bytes.size()));
            if (r.s3m) {
                Qx::ScreamTracker::Header h;
                Qx::ScreamTracker::validateHeader(file, h);
                filePatterns = h.patterns;
            } else {
                Qx::ImpulseTracker::Header h;
                Qx::ImpulseTracker::validateHeader(file, h);
                filePatterns = h.patterns;
            }
        }
        EXPECT_EQ(patterns, filePatterns);

        const int channels = openmpt_module_get_num_channels(player.mod);
        int cells = 0;
        for (int p = 0; p < patterns && p < 200; p++) {
            const int rows = openmpt_module_get_pattern_num_rows(player.mod, p);
            EXPECT_EQ(song.patterns[p].length(), rows) << "pattern " << p;
            for (int c = 0; c < 64; c++) {
                LoneInstruments lone;
                for (int row = 0; row < rows; row++) {
                    int pitch = -1, instrument = 0;
                    if (c < channels) {
                        pitch = expectedPitch(openmpt_module_get_pattern_row_channel_command(
                            player.mod, p, row, c, OPENMPT_MODULE_COMMAND_NOTE));
                        instrument = openmpt_module_get_pattern_row_channel_command(
                            player.mod, p, row, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
                        if (!r.s3m) instrument = std::min(instrument, 99);
                    }
                    lone.apply(pitch, instrument);
                    const Qx::PelornRow& cell = cellAt(song, p, c, row);
                    ASSERT_EQ(cell.pitch, pitch) << "pattern " << p << " channel " << c << " row " << row;
                    ASSERT_EQ(cell.instrument.number, instrument)
                        << "pattern " << p << " channel " << c << " row " << row;
                    cells += pitch >= 0;
                }
            }
        }
        EXPECT_GT(cells, 0);
    });
}

TEST(RealModules, SampleFramesAgreeWithLibxmp)
{
    // Every compressed 8-bit sample, the compressed 16-bit ones of gd-cancn.it, the unsigned
    // ones of sorcerer.it, and every sample of the S3M files.
    forEachRealModule([&](const RealModule& m) {
        const Reading r = readModule(m);
        const std::vector<SampleKind> kinds = sampleKinds(r.bytes, r.s3m);
        const bool cancn = m.path.find("gd-cancn.it") != std::string::npos;
        const bool sorcerer = m.path.find("sorcerer.it") != std::string::npos;

        Libxmp player(m.path);
        ASSERT_TRUE(player.loaded);
        xmp_module_info info;
        xmp_get_module_info(player.context, &info);
        int compared = 0;
        for (size_t i = 0; i < kinds.size() && int(i) < info.mod->smp; i++) {
            const SampleKind& k = kinds[i];
            const bool wanted = r.s3m || (k.compressed && !k.sixteen) ||
                                (cancn && k.compressed && k.sixteen) || (sorcerer && !k.isSigned);
            if (!wanted || k.length == 0) continue;
            const xmp_sample& theirs = info.mod->xxs[i];
            const Qx::PelornSampleFile& ours = r.song->instruments.samples()[i].data;
            ASSERT_EQ(ours.length, uint32_t(theirs.len)) << "sample " << i;
            const bool sixteen = theirs.flg & XMP_SAMPLE_16BIT;
            ASSERT_EQ(sixteen, k.sixteen) << "sample " << i;
            // Frames lie in -0.5..0.5 (value / 2^bits).
            const double scale = sixteen ? 65536.0 : 256.0;
            // From a loop's end on libxmp writes frames of its own for its mixer to run on.
            const int frames = (theirs.flg & XMP_SAMPLE_LOOP) ? std::min(theirs.lpe, theirs.len) : theirs.len;
            for (int f = 0; f < frames; f++) {
                const int value = sixteen ? reinterpret_cast<const int16_t*>(theirs.data)[f]
                                          : reinterpret_cast<const int8_t*>(theirs.data)[f];
                ASSERT_EQ(double(ours.data.data[0][f]) * scale, double(value))
                    << "sample " << i << " frame " << f;
            }
            compared++;
        }
        if (r.s3m || cancn || sorcerer) {
            EXPECT_GT(compared, 0);
        }
    });
}

TEST(RealModules, EveryFileCutShortIsAnAnswer)
{
    auto song = newSong(); // each load clears it first
    forEachRealModule([&](const RealModule& m) {
        std::ifstream in(m.path, std::ios::binary);
        const Bytes whole{std::istreambuf_iterator<char>(in), {}};
        const bool s3m = m.path.compare(m.path.size() - 4, 4, ".s3m") == 0;
        for (int k = 0; k < 64; k++) {
            const size_t cut = whole.size() * size_t(k) / 64;
            const Bytes part(whole.begin(), whole.begin() + long(cut));
            Qx::CMemoryFile file(part.data(), uint32_t(part.size()));
            LogWatch watch;
            // The header needs 48 bytes (4 for IT); after that the reader takes what is there
            // and says what is missing.
            const int result = s3m ? Qx::ScreamTracker::load(file, *song, Qx::PelornPreferences())
                                   : Qx::ImpulseTracker::load(file, *song);
            const bool refused = cut < (s3m ? 48u : 4u);
            EXPECT_EQ(result, refused ? 0 : 1) << cut;
            if (!refused) {
                EXPECT_EQ(watch.message().rfind("ERROR: File is cut short: ", 0), 0u)
                    << cut << ": " << watch.message();
            }
            for (int n = 0; n < Qx::PelornModule::kSamples; n++) {
                const Qx::PelornSampleFile& d = song->instruments.samples()[n].data;
                if (!d.data.empty()) {
                    ASSERT_EQ(d.data.frames, d.length + 6u);
                }
            }
        }
    });
}
