// Sample data: the WAV reader and writer, the preview, the active length, the pitch report,
// click-free jump targets and the mono mix-down.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/System.h"
#include "instruments/PelornSampleFile.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using namespace QxTest;

namespace {

// Reads one decoded sample of channel c. There is no bounds check, so a test may look at guard
// frames past f.length, but the unsigned index cannot reach frame -1, which has to be read from
// data.data directly.
float at(const PelornSampleFile& f, int c, uint32_t i)
{
    return f.data.data[c][i];
}

// Runs the reader on an image held in memory, so most cases need no file on disk. The image has to
// outlive the call, and loops stays null unless a test wants the smpl chunk's contents.
bool load(PelornSampleFile& f, const std::string& image, WAV_smpl* loops = nullptr)
{
    CMemoryFile m = memory(image);
    return f.loadWAV(m, loops);
}

TEST(SampleFileWAV, SixteenBitStereoFromSox)
{
    QX_REQUIRE_TOOL("sox");
    TempDir dir;
    const std::string path = dir.file("tone.wav");
    ASSERT_TRUE(sh("sox -r 44100 -c 2 -n -b 16 '" + path + "' synth 1000s sine 440 sine 660"));
    PelornSampleFile f;
    ASSERT_TRUE(f.loadWAV(path.c_str(), nullptr));
    EXPECT_EQ(f.length, 1000u) << "the file's frames";
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.bits, 16u);
    EXPECT_EQ(f.rate, 44100u);
    EXPECT_EQ(f.speed, 44100u);
    // A 16-bit code is divided by 65536, not 32768, so full scale is held as 0.5 and the scale is
    // kept with the data.
    EXPECT_EQ(f.data.scale, 1.0f / 65536);
    EXPECT_EQ(f.filename, "tone.wav");
    // The first 44 bytes of the file are kept unchanged in header.
    EXPECT_EQ(std::memcmp(f.header, readFile(path).data(), 44), 0);
    float peak = 0;
    for (int c = 0; c < 2; c++) {
        // One frame in front of the first must be readable and silent as well as those behind the
        // last.
        EXPECT_EQ(f.data.data[c][-1], 0.0f);
        // Past the file's frames, silent guard frames.
        for (uint32_t g = 1000; g < 1000 + PelornSampleFile::kGuardFrames; g++)
            EXPECT_EQ(at(f, c, g), 0.0f);
        for (uint32_t i = 0; i < 1000; i++)
            peak = std::max(peak, std::fabs(at(f, c, i)));
    }
    // The lower bound proves that real data arrived. The upper one is the half-scale rule: a code
    // of 32767 gives 32767 / 65536, just under 0.5.
    EXPECT_GT(peak, 0.4f);
    EXPECT_LE(peak, 0.5f);
}

TEST(SampleFileWAV, IntegerAndFloatDepths)
{
    // Each format ends at half its full scale. 8-bit codes are unsigned around 128, so 0 gives (0
    // - 128) / 256 = -0.5 and 255 gives 127 / 256. The wider integers are signed, and 32-bit codes
    // are divided by 2^32 although their scale is 1. A 32-bit float is halved, while a 64-bit
    // float is accepted, counted as a frame and read as 0.
    struct Case
    {
        int tag, bits;
        std::string bytes;
        float expected;
        float scale;
    } cases[] = {
        {1, 8, le(0, 1), -0.5f, 1.0f / 256},
        {1, 8, le(255, 1), 127.0f / 256, 1.0f / 256},
        {1, 16, le(0x8000, 2), -0.5f, 1.0f / 65536},
        {1, 24, le(0x7FFFFF, 3), float(8388607.0 / 16777216.0), 1.0f / 16777216},
        {1, 32, le(0x7FFFFFFF, 4), float(2147483647.0 / 4294967296.0), 1.0f},
        {3, 32, le(0x3F400000, 4), 0.375f, 1.0f}, // 0.75f
        {3, 64, le(0x3FE8000000000000ull, 8), 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << ", " << c.bits << " bits");
        PelornSampleFile f;
        ASSERT_TRUE(load(f, wavImage(c.tag, 1, 8000, c.bits, c.bytes)));
        EXPECT_EQ(f.length, 1u);
        EXPECT_EQ(at(f, 0, 0), c.expected);
        EXPECT_EQ(f.data.scale, c.scale);
    }
}

TEST(SampleFileWAV, RefusedFormatsLeaveClearedData)
{
    // Four zero bytes are enough for whole frames in the 16-bit images, so it is the format
    // fields, not missing samples, that get these images refused.
    const std::string pcm = le(0, 4);
    const std::string images[] = {
        wavImage(0xFFFE, 1, 8000, 16, pcm),
        wavImage(1, 3, 8000, 16, le(0, 6)),
        wavImage(1, 0, 8000, 16, pcm),
        wavImage(1, 1, 8000, 4, pcm),
        wavImage(1, 1, 8000, 64, le(0, 8)),
        riff(chunk("fmt ", fmtBody(1, 1, 8000, 16))), // no data chunk
        "RIFX" + wavImage(1, 1, 8000, 16, pcm).substr(4),
    };
    for (const std::string& image : images) {
        PelornSampleFile f;
        // A good file goes in first, so that a refusal has something to clear. On a fresh object
        // the checks below would pass even if the reader left old samples behind.
        ASSERT_TRUE(load(f, wavImage(1, 1, 8000, 16, le(100, 2))));
        EXPECT_FALSE(load(f, image));
        EXPECT_EQ(f.length, 0u);
        EXPECT_TRUE(f.data.empty());
        EXPECT_FALSE(f.hasHeader());
    }
}

// The extensible format header: its subformat decides, under the plain tags' rules.
std::string extensible(int subformat, int channels, int bits, const std::string& samples, int cbSize = 22)
{
    // The tail contains zero bytes, so the string built from it below is given its length of 14.
    // Without the length it would end at the first zero and the extension would be too short.
    static const char kTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    // The extension is its own size field of 2 bytes and then 2 + 4 + 2 + 14 = 22 more, which is
    // the default cbSize. Passing a smaller cbSize changes only the declared size, and the bytes
    // stay in place.
    const std::string extension = le(cbSize, 2) + le(bits, 2) + le(channels == 2 ? 3 : 4, 4) +
                                  le(subformat, 2) + std::string(kTail, 14);
    return riff(chunk("fmt ", fmtBody(0xFFFE, channels, 8000, bits) + extension) + chunk("data", samples));
}

TEST(SampleFileWAV, ExtensibleHeadersReadTheirSubformat)
{
    // The expected values follow the half-scale rule of the plain tags: 0x400000 / 2^24 = 0.25,
    // 0x4000 / 65536 = 0.25 and 0.75 / 2 = 0.375. The three-channel case shows that a known
    // subformat does not lift the limits on the other fields.
    struct Case
    {
        const char* what;
        std::string image;
        bool loads;
        float first;
    } cases[] = {
        {"24-bit PCM", extensible(1, 1, 24, le(0x400000, 3) + le(0, 3)), true, 0.25f},
        {"32-bit float", extensible(3, 1, 32, le(0x3F400000, 4)), true, 0.375f}, // 0.75f
        {"16-bit stereo PCM", extensible(1, 2, 16, le(0x4000, 2) + le(0, 2)), true, 0.25f},
        {"an unknown subformat", extensible(2, 1, 16, le(0, 4)), false, 0},
        {"PCM over three channels", extensible(1, 3, 16, le(0, 6)), false, 0},
        {"an extension shorter than its fields", extensible(1, 1, 16, le(0, 4), 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PelornSampleFile f;
        ASSERT_EQ(load(f, c.image), c.loads);
        if (c.loads) {
            EXPECT_EQ(at(f, 0, 0), c.first);
            // The frame after the last is a silent guard here too. In the 24-bit case, which has
            // two frames, this is index 2.
            EXPECT_EQ(f.data.data[0][f.length], 0.0f);
        }
    }
}

TEST(SampleFileWAV, DeepFilesFromSoxLoad)
{
    QX_REQUIRE_TOOL("sox");
    TempDir dir;
    // sox writes the deep integer files with the extensible header, floats with the plain one.
    struct Case
    {
        const char* format;
        bool extensible;
    } cases[] = {{"-b 24 -e signed-integer", true},
                 {"-b 32 -e signed-integer", true},
                 {"-b 32 -e floating-point", false}};
    for (auto [format, isExtensible] : cases) {
        SCOPED_TRACE(format);
        const std::string path = dir.file("deep.wav");
        // The trailing s makes the length a count of samples, so 4800 frames come out exactly. A
        // gain of -6 dB leaves a peak of about 0.501 of full scale, held as about 0.2506.
        ASSERT_TRUE(sh(std::string("sox -r 48000 -c 2 -n ") + format + " '" + path +
                       "' synth 4800s sine 1000 gain -6"));
        // Byte 20 is the low byte of the format tag, after 12 bytes of RIFF header and 8 of chunk
        // header. The check makes sure sox wrote the kind of header this case is for. Without the
        // cast a signed char would give -2 and never equal 0xFE.
        ASSERT_EQ(uint8_t(readFile(path)[20]) == 0xFE, isExtensible);
        PelornSampleFile f;
        ASSERT_TRUE(f.loadWAV(path.c_str(), nullptr));
        EXPECT_EQ(f.length, 4800u);
        EXPECT_EQ(f.channels, 2u);
        EXPECT_EQ(f.rate, 48000u);
        float peak = 0;
        // The second channel is measured, so a reader that filled only the first would fail here.
        for (uint32_t i = 0; i < 4800; i++)
            peak = std::max(peak, std::fabs(at(f, 1, i)));
        // Half of full scale, which the reader holds as a quarter in every format.
        EXPECT_NEAR(peak, 0.25f, 0.01f);
    }
}

TEST(SampleFileWAV, JunkChunksEmptyDataAndContainers)
{
    // "WAVEJUNK" with 28 bytes of JUNK, "fmt " at byte 48.
    const std::string junk = riff(chunk("JUNK", std::string(28, 'j')) +
                                  chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", le(1000, 2)));
    // 12 bytes of RIFF header, 8 of chunk header and 28 of body put the format at 48. A reader
    // that expected it at byte 12 would find JUNK there.
    ASSERT_EQ(junk.substr(48, 4), "fmt ");
    PelornSampleFile f;
    ASSERT_TRUE(load(f, junk));
    EXPECT_EQ(at(f, 0, 0), 1000.0f / 65536);

    // An empty data chunk does not end the search: the two frames of the second one are what must
    // load.
    const std::string twoData =
        riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", "") + chunk("data", le(7, 2) + le(9, 2)));
    ASSERT_TRUE(load(f, twoData));
    EXPECT_EQ(f.length, 2u);
    EXPECT_EQ(at(f, 0, 1), 9.0f / 65536);

    // 24 bits in 4-byte containers: the container's top three bytes.
    ASSERT_TRUE(load(f, wavImage(1, 2, 8000, 24, le(0x12345600, 4) + le(0xFFFFFF00u, 4), 8)));
    // Eight bytes make one frame of two containers. Stepping by the 3 bytes that 24 bits need
    // would misplace the second channel.
    EXPECT_EQ(f.length, 1u);
    // Dropping the low byte of 0x12345600 leaves 0x123456. In the other channel 0xFFFFFF00 leaves
    // 0xFFFFFF, which is -1 as a signed 24-bit code.
    EXPECT_EQ(at(f, 0, 0), float(0x123456) / 16777216);
    EXPECT_EQ(at(f, 1, 0), -1.0f / 16777216);
}

TEST(SampleFileWAV, DeclaredSizesAreBoundedByTheBytesPresent)
{
    // A data chunk declaring 4 GiB in a tiny file, a wrapping chunk size, and a smpl chunk declaring
    // ten million loops in 60 bytes.
    std::string huge = riff(chunk("fmt ", fmtBody(1, 2, 8000, 16))) + "data" + le(0xFFFFFFF0u, 4) + le(5, 4);
    PelornSampleFile f;
    ASSERT_TRUE(load(f, huge));
    // Only four bytes follow the data header, and a 16-bit stereo frame takes four, so one frame
    // loads whatever the chunk declares.
    EXPECT_EQ(f.length, 1u);
    std::string wrap = riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + "LIST" + le(0xFFFFFFF0u, 4) + "xxxx" +
                            chunk("data", le(1, 2)));
    // Added to a 32-bit position, 0xFFFFFFF0 would wrap and move the walk backwards. The walk has
    // to stop at this chunk, so the data behind it are not found and the load fails.
    EXPECT_FALSE(load(f, wrap));
    // The body is 36 bytes of fixed fields followed by one loop of 24 bytes, 60 in all, while its
    // count field claims ten million.
    std::string smpl = std::string(28, '\0') + le(10000000, 4) + le(0, 4) + le(0, 4) + le(0, 4) + le(100, 4) +
                       le(200, 4) + le(0, 4) + le(0, 4);
    WAV_smpl loops;
    ASSERT_TRUE(load(f, wavImage(1, 1, 8000, 16, le(1, 2)) + chunk("smpl", smpl.substr(0, 60)), &loops));
    // The count is cut to what fits: (60 - 36) / 24 = 1. Trusting the declared number would read
    // far past the chunk.
    EXPECT_EQ(loops.loopCount, 1u);
    // Every cut of an image fails or loads, never reads past the end; a cut that loads is one the
    // probe calls a WAV file, and every shorter cut needs more bytes or is one.
    const std::string whole = wavImage(1, 2, 8000, 24, std::string(60, '\x11')) + chunk("smpl", smpl);
    // The cuts start at zero bytes and stop one short of the whole image. The same f and loops
    // take every cut, so each load also starts from whatever the one before it left.
    for (size_t n = 0; n < whole.size(); n++) {
        const std::string cut = whole.substr(0, n);
        const Probe answer =
            PelornSampleFile::probeWAV(reinterpret_cast<const unsigned char*>(cut.data()), n);
        // Every cut is the start of a valid file, so the probe may ask for more bytes but must not
        // rule the format out.
        EXPECT_NE(answer, Probe::No) << n;
        // The check goes one way only: what loads must be a Yes, but a Yes does not promise that
        // the cut loads.
        if (load(f, cut, &loops)) {
            EXPECT_EQ(answer, Probe::Yes) << n;
        }
    }
}

// A chunk with its pad byte when its size is odd, as RIFF lays chunks out.
std::string padded(const char* id, const std::string& body, char pad = '\0')
{
    // The pad byte is added outside the chunk, so the size field does not count it. A reader that
    // steps by the size alone lands one byte early after an odd body.
    return chunk(id, body) + (body.size() % 2 ? std::string(1, pad) : std::string());
}

// A file cut short: its sizes are those of the whole file.
std::string cut(const std::string& image, size_t lost)
{
    // lost must not be larger than the image: the subtraction would wrap and the whole image would
    // come back uncut.
    return image.substr(0, image.size() - lost);
}

TEST(SampleFileWAV, ChunksAreWalkedBySizeAsOtherReadersWalkThem)
{
    const std::string format = chunk("fmt ", fmtBody(1, 1, 8000, 16));
    const std::string twoFrames = chunk("data", le(1000, 2) + le(2000, 2));
    // The inner entry is 5 bytes long and so has a pad byte of its own, which makes the body 18
    // bytes and even. The string needs its explicit length because of the zeros inside it.
    const std::string info = "INFOISFT" + le(5, 4) + std::string("sox\0\0", 5) + '\0';
    // In the case that runs past the end, 94 of 100 data bytes are cut away. The six left are
    // three 16-bit frames, and those load. A chunk running past the end is tolerated once the data
    // are found, but before the format it is a refusal.
    struct Case
    {
        const char* what;
        std::string image;
        uint32_t frames;     // 0: refused
        const char* failure; // why, when refused
        bool outsideReaders; // python's wave and sox read the file as this table says
        Probe probe;         // the probe's answer: only what it calls a WAV file loads
    } cases[] = {
        {"the format after 4 KB of JUNK", riff(padded("JUNK", std::string(4096, 'j')) + format + twoFrames),
         2, nullptr, true, Probe::Yes},
        {"the format after bext and LIST",
         riff(padded("bext", std::string(602, '\0')) + padded("LIST", info) + format + twoFrames), 2, nullptr,
         true, Probe::Yes},
        {"odd-sized chunks with their pad bytes",
         riff(padded("LIST", "abcdefg") + chunk("fmt ", fmtBody(1, 1, 8000, 8)) +
              padded("data", "\x80\x90\xA0") + padded("cue ", "12345")),
         3, nullptr, true, Probe::Yes},
        {"a pad byte that is not zero", riff(padded("LIST", "abc", 'p') + format + twoFrames), 2, nullptr,
         true, Probe::Yes},
        {"the data before the format", riff(twoFrames + format), 2, nullptr, false, Probe::Yes},
        {"a second, empty format chunk", riff(format + chunk("fmt ", "") + twoFrames), 2, nullptr, false,
         Probe::Yes},
        {"a data chunk running past the end", cut(riff(format + chunk("data", std::string(100, '\x01'))), 94),
         3, nullptr, true, Probe::Yes},
        {"a chunk after the data running past the end",
         riff(format + twoFrames) + "LIST" + le(100, 4) + "abc", 2, nullptr, true, Probe::Yes},
        {"a chunk before the format running past the end",
         riff(padded("LIST", "ab")) + "JUNK" + le(5000, 4) + "jj", 0,
         "A chunk runs past the end of the file.", true, Probe::NeedMoreBytes},
        {"a format chunk cut short", riff("fmt " + le(16, 4) + fmtBody(1, 1, 8000, 16).substr(0, 10)), 0,
         "The format chunk runs past the end of the file.", true, Probe::NeedMoreBytes},
        {"a format chunk shorter than its fields",
         riff(chunk("fmt ", fmtBody(1, 1, 8000, 16).substr(0, 12)) + twoFrames), 0,
         "The format chunk is too short.", true, Probe::No},
        {"no format at all", riff(padded("LIST", info) + twoFrames), 0, "No format chunk.", true,
         Probe::NeedMoreBytes},
        {"a RIFF file of another kind", "RIFF" + le(4, 4) + "AVI ", 0, "Not a WAVE file.", false, Probe::No},
        {"an AIFF file", "FORM" + le(4, 4) + "AIFF", 0, "Not a RIFF file.", false, Probe::No},
        {"the magic cut short", "RIFF" + le(4, 4) + "WA", 0, "Not a WAVE file.", false, Probe::NeedMoreBytes},
    };
    TempDir dir;
    // The tools are looked up once. A missing one drops only its own comparison, and the reader is
    // still tested on every case.
    const bool python = haveTool("python3"), sox = haveTool("sox");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PelornSampleFile f;
        // An exact copy on the heap: a byte read past it is a sanitizer report.
        const std::unique_ptr<char[]> bytes(new char[c.image.size()]);
        std::memcpy(bytes.get(), c.image.data(), c.image.size());
        CMemoryFile image(bytes.get(), uint32_t(c.image.size()));
        // NeedMoreBytes and No differ in whether more input could help. A format chunk cut off by
        // the end of the file may still be completed, but one that declares only 12 bytes stays
        // too short however much follows.
        EXPECT_EQ(
            PelornSampleFile::probeWAV(reinterpret_cast<const unsigned char*>(bytes.get()), c.image.size()),
            c.probe);
        EXPECT_EQ(f.loadWAV(image, nullptr), c.frames > 0);
        if (c.frames) {
            EXPECT_EQ(f.length, c.frames);
            // A null failure goes with success, and a refused file has to give its own reason, so
            // the text is compared as well as the result.
            EXPECT_EQ(f.failure, nullptr);
        } else {
            EXPECT_STREQ(f.failure, c.failure);
        }
        // Cases on which other readers may disagree stop here. For the rest the outside tools must
        // agree both ways: open what loads and reject what is refused.
        if (!c.outsideReaders) continue;
        const std::string path = dir.file("case.wav");
        ASSERT_TRUE(writeFile(path, c.image));
        if (python) {
            EXPECT_EQ(
                sh("python3 -c 'import sys, wave; wave.open(sys.argv[1]).readframes(1)' '" + path + "'"),
                c.frames > 0)
                << "python's wave";
        }
        if (sox) {
            EXPECT_EQ(sh("sox '" + path + "' -n stat"), c.frames > 0) << "sox";
        }
    }
}

TEST(SampleFileWAV, SmplLoopDataRaw)
{
    // Fifteen 4-byte fields make 60 bytes. The fields under test hold mostly different numbers, so
    // one read from a neighbouring offset shows up.
    const std::string body = le(0, 4) + le(0, 4) + le(22675, 4) + le(69, 4) + le(0, 4) + le(0, 4) + le(0, 4) +
                             le(1, 4) + le(0, 4) + le(7, 4) + le(0, 4) + le(100, 4) + le(200, 4) + le(0, 4) +
                             le(0, 4);
    WAV_smpl loops;
    PelornSampleFile f;
    // The smpl chunk after the data, as writers place it.
    ASSERT_TRUE(load(f, wavImage(1, 1, 44100, 16, std::string(400, '\0')) + chunk("smpl", body), &loops));
    EXPECT_EQ(loops.samplePeriod, 22675u);
    EXPECT_EQ(loops.unityNote, 69u);
    ASSERT_EQ(loops.loopCount, 1u);
    EXPECT_EQ(loops.loops[0].identifier, 7u);
    EXPECT_EQ(loops.loops[0].type, 0u);
    EXPECT_EQ(loops.loops[0].start, 100u);
    // The end is returned as stored. It is not turned into a length or limited, although 400 bytes
    // of 16-bit mono are just 200 frames.
    EXPECT_EQ(loops.loops[0].end, 200u);
}

TEST(SampleFileAIFF, ChunksAreWalkedNotDecoded)
{
    TempDir dir;
    // AIFF stores its sizes with the highest byte first, the reverse of what le() builds.
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const std::string aiff = dir.file("a.aiff"), other = dir.file("b.aiff");
    // COMM, an odd-sized chunk with its pad byte, and a chunk claiming more than the file holds.
    ASSERT_TRUE(writeFile(aiff, "FORM" + be(60) + "AIFF" + "COMM" + be(18) + std::string(18, '\1') + "ANNO" +
                                    be(3) + "abc" + '\0' + "SSND" + be(0xFFFFFFF0u) + "data"));
    ASSERT_TRUE(writeFile(other, wavImage(1, 1, 8000, 16, le(5, 2))));
    PelornSampleFile f;
    // The samples are made beforehand because loadAIFF does not bring any: the length is still 10
    // after the call.
    ASSERT_TRUE(f.create(1, 16, 8000, 10));
    f.data.data[0][9] = 0.25f;
    // This succeeds although the SSND chunk claims almost 4 GiB, so the oversized chunk must end
    // the walk without failing it.
    EXPECT_TRUE(f.loadAIFF(aiff.c_str()));
    EXPECT_EQ(f.length, 10u);
    EXPECT_EQ(f.data.data[0][10], 0.25f); // guards take the last frame
    EXPECT_EQ(f.data.data[0][15], 0.25f);
    EXPECT_FALSE(f.loadAIFF(other.c_str()));
    EXPECT_FALSE(f.loadAIFF(dir.file("missing.aiff").c_str()));
}

// ---- writing ------------------------------------------------------------------------------------

TEST(SampleFileWAV, SaveLoadRoundTripsEveryDepth)
{
    TempDir dir;
    std::string written;
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        std::string samples;
        for (int i = 0; i < 300; i++)
            for (int c = 0; c < 2; c++) {
                // The range is limited to 24 bits because a float holds no more exactly, and
                // 32-bit samples get theirs by the shift below. For i = 1, c = 0 at 8 bits the
                // value is 7919 % 256 = 239.
                const int64_t v = (i * 7919 + c * 104729) % (1 << std::min(bits, 24));
                samples += le(uint64_t(bits == 32 ? v << 8 : v), bits / 8);
            }
        PelornSampleFile a, b;
        ASSERT_TRUE(load(a, wavImage(1, 2, 22050, bits, samples)));
        const std::string out = dir.file("out" + std::to_string(bits) + ".wav");
        ASSERT_TRUE(a.saveWAV(out.c_str()));
        const std::string bytes = readFile(out);
        // Guard frames must stay out of the file: it holds the 44-byte header and the samples,
        // nothing more.
        EXPECT_EQ(bytes.size(), 44 + samples.size()); // the 300 frames the file held
        if (bits == 16) {
            EXPECT_EQ(bytes.substr(44), samples);
        }
        ASSERT_TRUE(b.loadWAV(out.c_str(), nullptr));
        ASSERT_EQ(b.length, a.length);
        for (int c = 0; c < 2; c++)
            for (uint32_t i = 0; i < a.length; i++)
                ASSERT_EQ(at(a, c, i), at(b, c, i)) << i;
        written += " '" + out + "'";
    }
    // Outside readers take every file: python's wave module and libsndfile.
    EXPECT_TRUE(sh("python3 -c \"import wave,sys\nfor p in sys.argv[1:]:\n"
                   "  w=wave.open(p); assert w.getnframes()==300 and w.getnchannels()==2\"" +
                   written));
    // grep counts matching lines, so the answer is 4, one for each depth written above.
    if (haveTool("sndfile-info")) {
        EXPECT_EQ(capture("sndfile-info" + written + " | grep -c 'Frames *: 300'"), "4\n");
    }
}

TEST(SampleFileWAV, CopiedToTheClipboardAsAWAVFile)
{
    TempDir dir;
    std::string samples;
    for (int i = 0; i < 200; i++)
        samples += le(uint64_t((i * 331) & 0xFFFF), 2);
    PelornSampleFile a, b;
    ASSERT_TRUE(load(a, wavImage(1, 1, 44100, 16, samples)));
    ASSERT_TRUE(System::Clipboard::setAudio(a));
    std::string path;
    // setAudio leaves the WAV file in the preferences folder under this name, and the test reads
    // it back from there.
    ASSERT_TRUE(System::GetPreferencesPath(path, "Palundo.wav"));
    ASSERT_TRUE(b.loadWAV(path.c_str(), nullptr));
    ASSERT_EQ(b.length, a.length);
    for (uint32_t i = 0; i < a.length; i++)
        ASSERT_EQ(at(a, 0, i), at(b, 0, i)) << i;
}

TEST(SampleFileWAV, CreatedDataAreWrittenUnscaled)
{
    TempDir dir;
    PelornSampleFile f;
    // Samples made by create() at 16 bits are taken as integer codes. 1000 is written as it is,
    // while -40000 and 99999 are clamped to -32768 and 32767 instead of wrapping.
    ASSERT_TRUE(f.create(1, 16, 8000, 3));
    f.data.data[0][0] = 1000.0f;
    f.data.data[0][1] = -40000.0f;
    f.data.data[0][2] = 99999.0f;
    const std::string out = dir.file("c.wav");
    ASSERT_TRUE(f.saveWAV(out.c_str()));
    std::string w = readFile(out);
    ASSERT_EQ(w.size(), 44u + 6);
    // The RIFF size leaves out its own 8-byte header: 50 bytes in the file, 42 declared.
    EXPECT_EQ(w.substr(4, 4), le(36 + 6, 4));
    EXPECT_EQ(w.substr(40), le(6, 4) + le(1000, 2) + le(0x8000, 2) + le(0x7FFF, 2));

    // At 32 bits the created samples are fractions with full scale at 0.5. 0.5 x 2^32 is 2^31, one
    // more than a signed code can hold, so it is clamped to 0x7FFFFFFF, and -3.0 to the lowest
    // code.
    ASSERT_TRUE(f.create(1, 32, 8000, 2));
    f.data.data[0][0] = 0.5f;
    f.data.data[0][1] = -3.0f;
    ASSERT_TRUE(f.saveWAV(out.c_str()));
    w = readFile(out);
    EXPECT_EQ(w.substr(44), le(0x7FFFFFFF, 4) + le(0x80000000u, 4));
}

// ---- preview, active length, pitch --------------------------------------------------------------

TEST(SampleFilePreview, ColumnsJoinAndCap)
{
    PelornSampleFile f;
    ASSERT_TRUE(f.create(1, 16, 44100, 4250));
    PelornSampleFile::Preview p;
    f.buildPreview(&p, 0, 4250);
    for (const auto& col : p.columns[0]) {
        EXPECT_EQ(col.max, 0);
        EXPECT_EQ(col.min, 0);
    }
    // A minimum above the maximum marks a column with nothing to draw, unlike {0, 0}, which is
    // silence.
    EXPECT_EQ(p.columns[1][0].min, 1); // mono: the second channel stays empty

    for (uint32_t i = 0; i < 4250; i++)
        f.data.data[0][i] = (i & 1) ? -0.5f : 0.5f;
    f.buildPreview(&p, 0, 4250);
    for (const auto& col : p.columns[0]) {
        // By the rounding shown further down, 0.5 gives trunc(50.5 + 0.5001) = 51, which is capped
        // at 50, and -0.5 gives trunc(-50.5 + 0.5001) = -49.
        EXPECT_EQ(col.max, 50);
        EXPECT_EQ(col.min, -49);
    }

    // Ten frames a column: a step up, then a step down.
    for (uint32_t i = 0; i < 4250; i++)
        f.data.data[0][i] = i < 10 ? 0.0f : i < 20 ? 0.2f : -0.2f;
    f.buildPreview(&p, 0, 4249);
    EXPECT_EQ(p.columns[0][0].max, 0);
    // The frames here are all 0.2, so the column alone would be a single point at 20. Its lower
    // end is pulled down towards the column before it so that the drawn line has no gap.
    EXPECT_EQ(p.columns[0][1].min, 2);  // wholly above: previous max + 2
    EXPECT_EQ(p.columns[0][1].max, 20); // trunc(20.2 + 0.5001)
    EXPECT_EQ(p.columns[0][2].max, 0);  // wholly below: previous min (2) - 2
    // trunc(-20.2 + 0.5001) is -19 because truncation goes towards zero.
    EXPECT_EQ(p.columns[0][2].min, -19);

    // Fewer frames than columns: columns without frames stay {0, 1}.
    PelornSampleFile shortOne;
    ASSERT_TRUE(shortOne.create(1, 16, 44100, 100));
    shortOne.buildPreview(&p, 0, 100);
    int empty = 0;
    for (const auto& col : p.columns[0])
        empty += col.max == 0 && col.min == 1;
    // 100 frames can fill at most 100 of the 425 columns, so at least 325 stay empty. The same p
    // is used again, so values from the earlier previews must be gone too.
    EXPECT_GT(empty, 300);
    EXPECT_LT(empty, 425);
}

TEST(SampleFileAnalysis, ActiveLengthAndPitch)
{
    PelornSampleFile f;
    ASSERT_TRUE(f.create(1, 16, 44100, 1000));
    for (uint32_t i = 0; i < 1000; i++)
        f.data.data[0][i] = i <= 700 && i % 3 == 0 ? 0.1f : -0.1f;
    // The active length is one past the last positive frame. Of the multiples of 3 up to 700 the
    // last is 699, which gives 700, and the negative frames behind it do not count.
    EXPECT_EQ(f.getActiveLength(), 700 / 3 * 3 + 1);
    for (uint32_t i = 0; i < 1000; i++)
        f.data.data[0][i] = -0.25f;
    EXPECT_EQ(f.getActiveLength(), 0);

    ASSERT_TRUE(f.create(1, 16, 44100, 4410));
    // 44100 / 441 is exactly 100 frames a period, so the offset in the report is a whole number
    // and the frequency comes out exact.
    for (uint32_t i = 0; i < 4410; i++)
        f.data.data[0][i] = float(0.4 * std::sin(2 * M_PI * 441.0 * i / 44100.0));
    // detectPitch hands its result to standard output only, so the text has to be captured.
    testing::internal::CaptureStdout();
    f.detectPitch();
    const std::string out = testing::internal::GetCapturedStdout();
    // A match at position 0 means the text starts this way. The score behind it is left open.
    EXPECT_EQ(out.rfind("Frequency = 441.000000 / Offset = 100 (Score: ", 0), 0u) << out;
    EXPECT_NE(out.find(") HARMONIC\n"), std::string::npos) << out;
}

// ---- sync and mono ------------------------------------------------------------------------------

TEST(SampleFileSync, NearestValueAroundTheTarget)
{
    PelornSampleFile f;
    // Without samples there is nothing to compare, and the target frame comes back unchanged.
    EXPECT_EQ(f.sync({5, 0}, {300, 0}), 300u);
    ASSERT_TRUE(f.create(1, 16, 8000, 1000));
    float* x = f.data.data[0];
    x[10] = 0.3f;
    struct Case
    {
        std::vector<std::pair<uint32_t, float>> values;
        uint32_t target, expected;
    } cases[] = {
        {{{530, 0.3f}}, 500, 530},
        {{{470, 0.3f}}, 500, 470},
        {{{530, 0.3f}, {470, 0.3f}}, 500, 530},  // equal: target + k first
        {{{520, 0.3f}, {540, 0.3f}}, 500, 520},  // equal: the smaller k
        {{{520, 0.2f}, {460, 0.29f}}, 500, 460}, // strictly nearer
        {{{700, 0.3f}}, 500, 500},               // beyond 99: nothing nearer than the target's own
        {{{995, 0.3f}, {1005, 0.3f}}, 950, 995}, // target + k only below the length
        {{{3, 0.3f}}, 5, 3},                     // target - k while k < target
    };
    for (const Case& c : cases) {
        // Frame 10 holds the reference value 0.3 and is left out of the clearing, or every case
        // would search for silence.
        for (uint32_t i = 0; i < 1000; i++)
            if (i != 10) x[i] = 0.0f;
        for (auto [i, v] : c.values)
            if (i < f.data.frames) x[i] = v;
        // The 123 beside the source frame has no influence on the answer, which is a whole frame.
        EXPECT_EQ(f.sync({10, 123}, {c.target, 0}), c.expected) << c.target;
    }

    // Without floats the 16-bit codes are compared; sync_rom always uses them.
    PelornSampleFile r;
    // This object is filled by hand so that it has 16-bit codes and no floats. The 106 frames are
    // 100 of sound and 6 of guard.
    r.length = 100;
    r.data.frames = 106;
    r.data.channels = 1;
    r.data.data16[0] = PelornWave::allocShorts(106);
    for (int i = 0; i < 106; i++)
        r.data.data16[0][i] = 32768;
    // Against the reference 65000 the code 64000 is 1000 away, the filler 32768 is 32232 away and
    // 1000 is 64000 away, so frame 45 wins.
    r.data.data16[0][0] = 65000;
    r.data.data16[0][45] = 64000;
    r.data.data16[0][55] = 1000; // as a signed value nearer, as a code far away
    EXPECT_EQ(r.sync({0, 0}, {50, 0}), 45u);
    EXPECT_EQ(r.sync_rom({0, 0}, {50, 0}), 45u);
    f.data.data16[0] = PelornWave::allocShorts(f.data.frames);
    EXPECT_EQ(f.sync_rom({10, 0}, {500, 0}), 500u);
}

TEST(SampleFileMono, MixesAndNormalisesToTheDepthsFullScale)
{
    PelornSampleFile s;
    ASSERT_TRUE(s.create(2, 16, 8000, 100));
    // The scale marks the samples as fractions of the loaded kind. With a scale of 0 they would be
    // treated as integer codes.
    s.data.scale = 1.0f / 65536;
    for (uint32_t i = 0; i < s.data.frames; i++) {
        s.data.data[0][i] = 0.5f;
        s.data.data[1][i] = -0.5f;
    }
    s.mono();
    EXPECT_EQ(s.channels, 1u);
    EXPECT_EQ(s.data.data[1], nullptr);
    // The channels cancel to silence, so the peak is 0. Normalising must leave that alone, since
    // dividing by the peak would give values that are not numbers. Guard frames are mixed as well.
    for (uint32_t i = 0; i < s.data.frames; i++)
        ASSERT_EQ(s.data.data[0][i], 0.0f);
    EXPECT_EQ(s.preview().columns[0][0].max, 0);

    struct Case
    {
        int bits;
        float scale, peak, expected;
    } cases[] = {
        {16, 1.0f / 65536, 0.25f, 32767.0f / 65536},
        {8, 1.0f / 256, 0.1f, 127.0f / 256},
        {32, 1.0f, 0.5f, 0.5f},
        {32, 1.0f, 0.2f, 0.5f},
        {16, 0.0f, 1000.0f, 32767.0f}, // integer-valued data made here
    };
    // With one channel there is nothing to mix, so these cases show the gain alone, expected /
    // peak. A 16-bit peak of 0.25 rises to 32767 / 65536, and a 32-bit peak already at 0.5 stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        PelornSampleFile m;
        ASSERT_TRUE(m.create(1, c.bits, 8000, 10));
        m.data.scale = c.scale;
        // The peak is negative, so a search for the largest signed value would find only the
        // half-size frame and double the gain.
        m.data.data[0][3] = -c.peak;
        m.data.data[0][4] = c.peak / 2;
        m.mono();
        EXPECT_FLOAT_EQ(m.data.data[0][3], -c.expected);
        EXPECT_FLOAT_EQ(m.data.data[0][4], c.expected / 2);
    }

    // Data with a 16-bit copy are not normalised.
    PelornSampleFile k;
    ASSERT_TRUE(k.create(1, 16, 8000, 10));
    k.data.scale = 1.0f / 65536;
    k.data.data16[0] = PelornWave::allocShorts(k.data.frames);
    k.data.data[0][2] = 0.125f;
    k.mono();
    // Normalising would have raised this only non-zero frame to 32767 / 65536.
    EXPECT_EQ(k.data.data[0][2], 0.125f);
}

} // namespace
