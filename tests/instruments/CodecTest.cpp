// FLAC and Ogg Vorbis images, the FLAC writer, and real sound files, against the outside tools.
#include <cmath>
#include <cstring>
#include <glob.h>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/Codecs.h"
#include "instruments/PelornSampleFile.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using namespace QxTest;

namespace {

// Builds the number byte by byte, lowest first, so the result doesn't depend on the host's byte
// order. The cast to uint8_t matters where char is signed: 0x80 would otherwise widen to
// 0xFFFFFF80 and set all the higher bits. The caller must make sure that at + 3 lies inside the
// string.
uint32_t u32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

uint32_t u16(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}

// Decodes with MD5 checking on, which has to be set before init. The && chain stops at the first
// failing step, and finish() reports a checksum mismatch, so *ok is true only if the whole stream
// decoded and matched its signature. Whatever was written to out is returned even on failure, so
// callers look at *ok first.
std::string decodeFromMemory(const std::string& flac, bool* ok)
{
    CMemoryFile in = memory(flac), out;
    FLACDecoder2 d(in, out);
    d.set_md5_checking(true);
    *ok = d.init() == FLAC__STREAM_DECODER_INIT_STATUS_OK && d.process_until_end_of_stream() && d.finish();
    return out.data ? std::string(reinterpret_cast<char*>(out.data), out.size) : std::string();
}

// Same steps as decodeFromMemory, but the decoder opens the file itself, so init takes the path.
// Comparing the two results checks both input routes against each other.
std::string decodeFromPath(const std::string& path, bool* ok)
{
    CMemoryFile out;
    FLACDecoder d(out);
    d.set_md5_checking(true);
    *ok = d.init(path.c_str()) == FLAC__STREAM_DECODER_INIT_STATUS_OK && d.process_until_end_of_stream() &&
          d.finish();
    return out.data ? std::string(reinterpret_cast<char*>(out.data), out.size) : std::string();
}

struct Codecs : ::testing::Test
{
    TempDir dir;
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at the first missing tool, and gtest then doesn't run the
        // test body.
        for (const char* tool : {"sox", "flac", "metaflac"})
            if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup)";
    }
    // A tone of `frames` frames made by sox, encoded by flac.
    std::string makeFLAC(const std::string& name, int bits, int channels, int frames)
    {
        // Both files take their names from the argument, so a test that makes several streams
        // needs a different name for each.
        const std::string wav = dir.file(name + ".wav"), flac = dir.file(name + ".flac");
        // Each channel gets its own sine, so swapped or duplicated channels would show up in a
        // comparison. EXPECT is used since the ASSERT macros need a function that returns void;
        // after a failure the path is still returned, and the caller's own checks fail on it.
        EXPECT_TRUE(sh("sox -r 44100 -c " + std::to_string(channels) + " -n -b " + std::to_string(bits) +
                       " '" + wav + "' synth " + std::to_string(frames) +
                       "s sine 300 sine 500 sine 700 vol 0.9"));
        EXPECT_TRUE(sh("flac -f -s --channel-map=none -o '" + flac + "' '" + wav + "'"));
        return flac;
    }
};

TEST_F(Codecs, FLACImageIsTheCanonicalWAV)
{
    const std::string flac = makeFLAC("s16", 16, 2, 1000);
    bool ok = false;
    const std::string image = decodeFromPath(flac, &ok);
    ASSERT_TRUE(ok);
    // 44 header bytes plus 1000 frames of 2 channels at 2 bytes each: 44 + 4000.
    ASSERT_EQ(image.size(), 4044u);
    EXPECT_EQ(image.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8-byte chunk head: 4044 - 8.
    EXPECT_EQ(u32(image, 4), 4036u);
    EXPECT_EQ(image.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(image, 16), 16u);
    EXPECT_EQ(u16(image, 20), 1u);
    EXPECT_EQ(u16(image, 22), 2u);
    EXPECT_EQ(u32(image, 24), 44100u);
    // Bytes per second: 44100 frames times the 4-byte frame that the next field holds.
    EXPECT_EQ(u32(image, 28), 176400u);
    EXPECT_EQ(u16(image, 32), 4u);
    EXPECT_EQ(u16(image, 34), 16u);
    EXPECT_EQ(image.substr(36, 4), "data");
    EXPECT_EQ(u32(image, 40), 4000u);
}

TEST_F(Codecs, DecodedSamplesEqualTheReferenceDecoder)
{
    for (int bits : {8, 16, 24}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
            const std::string name = "t" + std::to_string(bits) + "_" + std::to_string(channels);
            // 700 frames give an even number of data bytes in every combination, even for 8-bit
            // mono, so no RIFF pad byte can enter the comparison.
            const std::string flac = makeFLAC(name, bits, channels, 700);
            const std::string ref = dir.file(name + ".ref.wav");
            // The reference is bare samples without a header. WAV keeps 8-bit samples unsigned and
            // wider ones signed, so the sign option has to follow the depth for the bytes to be
            // comparable.
            ASSERT_TRUE(sh("flac -d -f -s --force-raw-format --endian=little --sign=" +
                           std::string(bits == 8 ? "unsigned" : "signed") + " -o '" + ref + "' '" + flac +
                           "'"));
            bool ok1 = false, ok2 = false;
            const std::string a = decodeFromPath(flac, &ok1);
            const std::string encoded = readFile(flac);
            const std::string b = decodeFromMemory(encoded, &ok2);
            ASSERT_TRUE(ok1 && ok2);
            EXPECT_EQ(a, b);
            // The image has its 44-byte header cut off to line up with the raw reference. Only a
            // is compared, as b was just found equal to it.
            EXPECT_EQ(a.substr(44), readFile(ref));
        }
    }
}

TEST_F(Codecs, EightBitValuesBecomeUnsignedBytes)
{
    // -128, 0 and 127 as raw signed bytes, encoded by flac.
    const std::string raw = dir.file("b.raw"), flac = dir.file("b.flac");
    // The explicit length is needed: without it the string would end at the zero byte, which is
    // the middle sample.
    ASSERT_TRUE(writeFile(raw, std::string("\x80\x00\x7f", 3)));
    ASSERT_TRUE(sh("flac -f -s --force-raw-format --endian=little --sign=signed --channels=1 --bps=8 "
                   "--sample-rate=8000 -o '" +
                   flac + "' '" + raw + "'"));
    bool ok = false;
    const std::string encoded = readFile(flac);
    const std::string image = decodeFromMemory(encoded, &ok);
    ASSERT_TRUE(ok);
    // Each value moves up by 128: -128 becomes 0x00, 0 becomes 0x80 and 127 becomes 0xFF.
    EXPECT_EQ(image.substr(44), std::string("\x00\x80\xff", 3));
}

TEST_F(Codecs, UnsupportedStreamsFailWithTheirMessage)
{
    // The table is filled before all its files are in their final state: the second entry is only
    // a path until the encoder below writes it, and the third is an ordinary stream until its
    // total is cleared.
    struct Case
    {
        std::string flac;
        const char* message;
    } cases[] = {
        {makeFLAC("c3", 16, 3, 200), "ERROR: only supports 8, 16 and 24-bit mono/stereo files\n"},
        {dir.file("b32.flac"), "ERROR: only supports 8, 16 and 24-bit mono/stereo files\n"},
        {makeFLAC("nototal", 16, 1, 200), "ERROR: no total_samples count in STREAMINFO\n"},
    };
    // The flac tool writes no 32-bit streams; the library does.
    {
        FLACEncoder wide;
        // The encoder takes its settings only before init.
        ASSERT_TRUE(wide.set_channels(1) && wide.set_sample_rate(8000) && wide.set_bits_per_sample(32));
        ASSERT_EQ(wide.init(cases[1].flac.c_str()), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
        std::vector<FLAC__int32> values(200, 1 << 30);
        ASSERT_TRUE(wide.process_interleaved(values.data(), 200));
        // finish() writes out what is still buffered and closes the file, so it has to succeed
        // before the loop below reads it.
        ASSERT_TRUE(wide.finish());
    }
    // The format allows a stream without a total: bytes 18..21 of the file hold its low bits.
    std::string cleared = readFile(cases[2].flac);
    ASSERT_EQ(cleared.substr(0, 4), "fLaC");
    // The total takes 36 bits: the low half of byte 21 and the whole of bytes 22 to 25. The mask
    // keeps the high half, which belongs to the bits per sample.
    cleared[21] = char(uint8_t(cleared[21]) & 0xF0);
    for (int i = 22; i < 26; i++)
        cleared[i] = 0;
    ASSERT_TRUE(writeFile(cases[2].flac, cleared));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        PelornSampleFile f;
        // gtest allows one stdout capture at a time, so each load has its own capture and fetches
        // it before the next begins.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(f.loadFLAC(c.flac.c_str()));
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos);
        const std::string bytes = readFile(c.flac);
        CMemoryFile m = memory(bytes);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(f.loadFLAC(m));
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos);
        // One object went through both refused loads, so this shows that neither left sample data
        // behind.
        EXPECT_TRUE(f.data.empty());
    }
}

TEST_F(Codecs, DamagedStreamsFailAndReportThroughTheirDecoder)
{
    const std::string flac = makeFLAC("damaged", 16, 2, 20000);
    std::string bytes = readFile(flac);
    std::string corrupt = bytes;
    // The middle of the file lies in the audio frames, so the metadata stays readable and the
    // fault appears during decoding, not at init. XOR with a nonzero value changes every one of
    // the 64 bytes.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; i++)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    const std::string path = dir.file("corrupt.flac");
    ASSERT_TRUE(writeFile(path, corrupt));
    PelornSampleFile f;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(f.loadFLAC(path.c_str()));
    // The two decoders word their errors differently, so the text shows which one handled the
    // stream: this one for a path, "FLAC Error: " for memory.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Got error callback: "), std::string::npos);
    CMemoryFile m = memory(corrupt);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(f.loadFLAC(m));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("FLAC Error: "), std::string::npos);

    // A forged total of 2^36 samples is refused before anything is allocated.
    std::string forged = bytes;
    // Sets all 36 bits of the total, giving 68719476735 samples, and leaves the bits per sample in
    // the high half of the byte as they were.
    forged[21] = char((uint8_t(forged[21]) & 0xF0) | 0x0F);
    for (int i = 22; i < 26; i++)
        forged[i] = char(0xFF);
    CMemoryFile big = memory(forged);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(f.loadFLAC(big));
    testing::internal::GetCapturedStdout();
    // Cut short anywhere.
    for (size_t n : {size_t(4), size_t(42), bytes.size() / 3, bytes.size() - 1}) {
        const std::string part = bytes.substr(0, n);
        CMemoryFile cut = memory(part);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(f.loadFLAC(cut)) << n;
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(Codecs, SaveFLACWritesWhatSaveWAVWrites)
{
    for (int bits : {8, 16, 24}) {
        SCOPED_TRACE(bits);
        const std::string name = "w" + std::to_string(bits);
        const std::string src = dir.file(name + ".src.wav");
        // The wavpcm type makes sox write the plain PCM header even at 24 bits, where it would
        // otherwise choose the extensible one.
        ASSERT_TRUE(sh("sox -r 22050 -c 2 -n -b " + std::to_string(bits) + " -t wavpcm '" + src +
                       "' synth 900s sine 300"));
        PelornSampleFile f;
        ASSERT_TRUE(f.loadWAV(src.c_str(), nullptr));
        const std::string wav = dir.file(name + ".wav"), flac = dir.file(name + ".flac"),
                          ref = dir.file(name + ".ref.wav");
        ASSERT_TRUE(f.saveWAV(wav.c_str()));
        ASSERT_TRUE(f.saveFLAC(flac.c_str()));
        EXPECT_TRUE(sh("flac -t -s '" + flac + "'"));
        // The count must be the 900 real frames; guard frames kept after the sample must not reach
        // the file. metaflac ends its line with a newline.
        EXPECT_EQ(capture("metaflac --show-total-samples '" + flac + "'"), "900\n");
        ASSERT_TRUE(sh("flac -d -f -s --force-raw-format --endian=little --sign=" +
                       std::string(bits == 8 ? "unsigned" : "signed") + " -o '" + ref + "' '" + flac + "'"));
        // Comparing inside EXPECT_TRUE keeps a failure from printing both binary strings.
        EXPECT_TRUE(readFile(ref) == readFile(wav).substr(44));
        // Saving through FLAC keeps the frame count.
        PelornSampleFile g;
        ASSERT_TRUE(g.loadFLAC(flac.c_str()));
        EXPECT_EQ(g.length, f.length);
        // Overwrites the file that g was loaded from, then loads it again: a frame count that grew
        // on each round trip would show here.
        ASSERT_TRUE(g.saveFLAC(flac.c_str()));
        ASSERT_TRUE(g.loadFLAC(flac.c_str()));
        EXPECT_EQ(g.length, f.length);
    }

    // 16-bit buffers are written as 16 bits: (u - 32768) * 2.
    PelornSampleFile r;
    r.length = 3;
    r.channels = 1;
    r.rate = 8000;
    r.bits = 8;
    // The buffer has nine frames but length is 3, so a writer that went by the buffer would put
    // out six frames too many.
    r.data.frames = 9;
    r.data.channels = 1;
    r.data.data16[0] = PelornWave::allocShorts(9);
    // Worked through the formula: 32768 gives 0, 32869 gives 101 * 2 = 202, and 0 gives -65536,
    // which is limited to -32768, or 0x8000.
    const uint16_t codes[3] = {32768, 32769 + 100, 0};
    std::memcpy(r.data.data16[0], codes, sizeof codes);
    const std::string flac = dir.file("rom.flac"), ref = dir.file("rom.raw");
    ASSERT_TRUE(r.saveFLAC(flac.c_str()));
    ASSERT_TRUE(
        sh("flac -d -f -s --force-raw-format --endian=little --sign=signed -o '" + ref + "' '" + flac + "'"));
    // Six bytes in all, which shows three frames of 16 bits although the file object says 8 bits.
    EXPECT_EQ(readFile(ref), le(0, 2) + le(202, 2) + le(0x8000, 2));
}

TEST(CodecsVorbis, MonoImageAndValues)
{
    QX_REQUIRE_TOOL("oggenc");
    QX_REQUIRE_TOOL("oggdec");
    QX_REQUIRE_TOOL("sox");
    TempDir dir;
    const std::string wav = dir.file("v.wav"), ogg = dir.file("v.ogg"), ref = dir.file("v.raw");
    ASSERT_TRUE(sh("sox -r 44100 -c 1 -n -b 16 '" + wav + "' synth 500s sine 440 vol 0.5"));
    ASSERT_TRUE(sh("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
    // Raw output, 16 bits, little-endian and signed, which is the layout that u16 and the int16_t
    // cast below rely on.
    ASSERT_TRUE(sh("oggdec -Q -R -b 16 -e 0 -s 1 -o '" + ref + "' '" + ogg + "'"));
    CMemoryFile image;
    VorbisDecoder d(image);
    ASSERT_TRUE(d.init(ogg.c_str()));
    // 44 header bytes plus 500 mono frames of 4 bytes each.
    ASSERT_EQ(image.size, 2044u);
    const std::string bytes(reinterpret_cast<char*>(image.data), image.size);
    // Format tag 3 is IEEE float, which goes with the 32 bits and the 4-byte frame checked next.
    EXPECT_EQ(u16(bytes, 20), 3u);
    EXPECT_EQ(u16(bytes, 34), 32u);
    EXPECT_EQ(u16(bytes, 32), 4u);

    PelornSampleFile f;
    ASSERT_TRUE(f.loadOGG(ogg.c_str()));
    EXPECT_EQ(f.length, 500u);
    // Only the last part of the path is kept as the name.
    EXPECT_EQ(f.filename, "v.ogg");
    const std::string pcm = readFile(ref);
    ASSERT_EQ(pcm.size(), 1000u);
    for (uint32_t i = 0; i < 500; i++) {
        float raw;
        std::memcpy(&raw, bytes.data() + 44 + 4 * i, 4);
        // Loading halves the decoded values, and exactly so, since a product with 0.5 loses
        // nothing at this scale.
        ASSERT_EQ(f.data.data[0][i], raw * 0.5f);
        const int16_t s = int16_t(u16(pcm, 2 * i));
        // Dividing by 65536 is the usual 32768 with the same halving. The tolerance is one 16-bit
        // step after halving, plus a little for float rounding, as oggdec rounds to whole steps.
        ASSERT_NEAR(f.data.data[0][i], s / 65536.0, 1.0 / 65536 + 1e-7) << i;
    }

    // Damaged streams fail or load, never crash.
    const std::string good = readFile(ogg);
    for (size_t n : {size_t(0), size_t(30), good.size() / 2}) {
        const std::string cut = dir.file("cut.ogg");
        ASSERT_TRUE(writeFile(cut, good.substr(0, n)));
        PelornSampleFile g;
        // The result is left unchecked on purpose, since half a stream may load or fail. The first
        // length gives an empty file.
        g.loadOGG(cut.c_str());
    }
}

TEST(CodecsRealMaterial, SystemSoundsLoadWithTheirFramesAndChannels)
{
    QX_REQUIRE_TOOL("soxi");
    TempDir dir;
    std::vector<std::string> files;
    glob_t g{};
    if (glob("/usr/share/sounds/alsa/*.wav", 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; i++)
            files.push_back(g.gl_pathv[i]);
    globfree(&g);
    // The freed structure is cleared before the second search uses it.
    g = {};
    int oggs = 0;
    if (glob("/usr/share/sounds/freedesktop/stereo/*.oga", 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc && oggs < 3; i++, oggs++) {
            // Copied under an .ogg name because the loop below picks the loader by that suffix. At
            // most three are taken.
            const std::string copy = dir.file("sound" + std::to_string(i) + ".ogg");
            ASSERT_TRUE(sh(std::string("cp '") + g.gl_pathv[i] + "' '" + copy + "'"));
            files.push_back(copy);
        }
    globfree(&g);
    if (files.empty())
        GTEST_SKIP() << "alsa-utils and sound-theme-freedesktop are not installed (scripts/setup)";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const bool ogg = path.size() > 4 && path.substr(path.size() - 4) == ".ogg";
        PelornSampleFile f;
        ASSERT_TRUE(ogg ? f.loadOGG(path.c_str()) : f.loadWAV(path.c_str(), nullptr));
        // soxi -s counts samples per channel, which is what length holds, and its output ends in a
        // newline.
        EXPECT_EQ(std::to_string(f.length) + "\n", capture("soxi -s '" + path + "'"));
        EXPECT_EQ(std::to_string(f.channels) + "\n", capture("soxi -c '" + path + "'"));
    }
}

} // namespace
