// The sample record: loading by kind, "smpl" loops, the sample element, sample archives, the
// loop step and the loop crossfade.
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sndfile.h>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/MemoryFile.h"
#include "instruments/PelornSample.h"
#include "model/XMLTag.h"
#include "model/Zip.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using namespace QxTest;

namespace {

// Lays out a "smpl" chunk by hand: nine 4-byte header fields, with the loop count in the eighth,
// then 24 bytes for each loop, so one loop makes a body of 36 + 24 = 60 bytes. The period is in
// nanoseconds per sample frame. A loop's end names its last frame, so 100 to 199 is a loop of 100
// frames.
std::string smplChunk(uint32_t period, uint32_t unity, std::vector<std::array<uint32_t, 3>> loops)
{
    std::string body = le(0, 4) + le(0, 4) + le(period, 4) + le(unity, 4) + le(0, 4) + le(0, 4) + le(0, 4) +
                       le(loops.size(), 4) + le(0, 4);
    for (auto [type, start, end] : loops)
        body += le(0, 4) + le(type, 4) + le(start, 4) + le(end, 4) + le(0, 4) + le(0, 4);
    return chunk("smpl", body);
}

// ---- loading by kind and smpl loops -------------------------------------------------------------

TEST(SampleLoad, SmplLoopsPitchAndRate)
{
    TempDir dir;
    struct Case
    {
        // Stored values come first, then what the loaded sample must hold. Loop types 2 and 7 both
        // end up Off, and a unity note of 120 reads back as 60 while 69 and 0 are kept. A period
        // of 20833 gives 1000000000 / 20833 = 48000 and replaces the 44100 of the format chunk; a
        // period of 0 leaves that rate alone.
        uint32_t type, unity, period;
        uint32_t expectedType;
        int expectedPitch;
        uint32_t expectedSpeed;
    } cases[] = {
        {0, 69, 0, Loop::Forward, 69, 44100},
        {1, 120, 22675, Loop::PingPong, 60, 44100}, // 44101: less than 10 away
        {2, 0, 20833, Loop::Off, 0, 48000},
        {7, 60, 0, Loop::Off, 60, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string path = dir.file("loop.wav");
        // The chunk is appended after riff() has written its size, so the RIFF size does not count
        // it and loadWAV must still find it.
        ASSERT_TRUE(writeFile(path, wavImage(1, 2, 44100, 16, std::string(4 * 1000, '\0')) +
                                        smplChunk(c.period, c.unity, {{c.type, 100, 199}})));
        PelornSample s;
        ASSERT_EQ(s.loadWAV(path.c_str()), PelornSample::Loaded);
        EXPECT_EQ(s.loop.type, c.expectedType);
        EXPECT_EQ(s.loop.begin, 100u);
        // The stored end of 199 is inclusive, while the sample keeps one past the last frame,
        // hence 200. The bounds are kept even in the cases whose type becomes Off.
        EXPECT_EQ(s.loop.end, 200u);
        EXPECT_EQ(s.data.pitch, c.expectedPitch);
        EXPECT_EQ(s.data.speed, c.expectedSpeed);
        EXPECT_EQ(s.trimmedName(), "loop.wav");
    }
}

// With no "smpl" chunk to read, the pitch must be 60, the rate must be that of the format chunk
// and the loop must be off.
TEST(SampleLoad, AWAVWithoutSmplKeepsBaseNote60)
{
    TempDir dir;
    const std::string path = dir.file("plain.wav");
    ASSERT_TRUE(writeFile(path, wavImage(1, 2, 44100, 16, std::string(4 * 1000, '\0'))));
    PelornSample s;
    ASSERT_EQ(s.loadWAV(path.c_str()), PelornSample::Loaded);
    EXPECT_EQ(s.data.pitch, 60);
    EXPECT_EQ(s.data.speed, 44100u);
    EXPECT_EQ(s.loop.type, Loop::Off);
}

// Checks the loop reader against a writer other than smplChunk. An end of 200 given to libsndfile
// must come back as 200, for three sample widths in mono and stereo. The same path is written
// again in each round.
TEST(SampleLoad, LoopsWrittenByLibsndfile)
{
    TempDir dir;
    for (int format : {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << format << " " << channels);
            const std::string path = dir.file("sf.wav");
            SF_INFO info{};
            info.samplerate = 44100;
            info.channels = channels;
            info.format = SF_FORMAT_WAV | format;
            SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(f, nullptr);
            SF_INSTRUMENT inst{};
            inst.basenote = 60;
            inst.velocity_hi = 127;
            inst.key_hi = 127;
            inst.loop_count = 1;
            inst.loops[0] = {SF_LOOP_FORWARD, 100, 200, 0};
            // The instrument is set before the frames because libsndfile writes its header ahead
            // of the audio data.
            ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
            std::vector<short> frames(size_t(500) * channels, 1000);
            sf_writef_short(f, frames.data(), 500);
            // Closing completes the file on disk, so it has to happen before loadWAV opens the
            // same path.
            sf_close(f);
            PelornSample s;
            ASSERT_EQ(s.loadWAV(path.c_str()), PelornSample::Loaded);
            EXPECT_EQ(s.loop.type, Loop::Forward);
            EXPECT_EQ(s.loop.begin, 100u);
            EXPECT_EQ(s.loop.end, 200u);
        }
    }
}

// The three outcomes treat the old sample differently: NotHandled leaves it as it was, Unreadable
// empties it and Loaded replaces it. The steps share s and later u, so an expectation can rest on
// what the step before left behind.
TEST(SampleLoad, ByKind)
{
    QX_REQUIRE_TOOL("sox");
    TempDir dir;
    auto s = toneSample(100);
    // A copy is kept because the unreadable file below empties s, while the later steps still need
    // the tone to save.
    const PelornSample before = *s;

    // A well-formed WAV with three channels: 60 bytes at 6 bytes a frame are 10 frames. It is
    // turned down without touching the 100 frames already held.
    const std::string three = dir.file("three.wav");
    ASSERT_TRUE(writeFile(three, wavImage(1, 3, 8000, 16, std::string(60, '\0'))));
    EXPECT_EQ(s->load(three.c_str()), PelornSample::NotHandled);
    EXPECT_EQ(s->trimmedName(), "Kick");
    EXPECT_EQ(s->data.length, 100u);

    const std::string text = dir.file("notes.txt");
    ASSERT_TRUE(writeFile(text, "hello"));
    EXPECT_EQ(s->load(text.c_str()), PelornSample::NotHandled);
    EXPECT_EQ(s->data.length, 100u);

    // The RIFF and WAVE marks claim the file, but no readable chunk follows, so this is a failed
    // load rather than a foreign kind, and the old frames are gone.
    const std::string bad = dir.file("bad.wav");
    ASSERT_TRUE(writeFile(bad, "RIFF....WAVEnothing"));
    EXPECT_EQ(s->load(bad.c_str()), PelornSample::Unreadable);
    EXPECT_TRUE(s->isEmpty());

    // A plain WAV: loop ends of 0 become the frame count.
    const std::string plain = dir.file("plain.wav");
    // 200 bytes of 16-bit mono are 100 frames, which is where both loop ends must land.
    ASSERT_TRUE(writeFile(plain, wavImage(1, 1, 8000, 16, std::string(200, '\0'))));
    EXPECT_EQ(s->load(plain.c_str()), PelornSample::Loaded);
    EXPECT_EQ(s->loop.end, 100u);
    EXPECT_EQ(s->sustain.end, 100u);

    // The name field keeps 25 characters, so this 36-character name is cut to "a rather long file
    // name f" and loses its ending too.
    const std::string longName = "a rather long file name for a sample";
    const std::string flac = dir.file(longName + ".flac"), ogg = dir.file(longName + ".ogg");
    ASSERT_TRUE(before.data.saveFLAC(flac.c_str()));
    // The Ogg file comes from an outside encoder; without oggenc that half is left out and the
    // FLAC half still runs.
    if (haveTool("oggenc")) {
        ASSERT_TRUE(before.data.saveWAV(dir.file("src.wav").c_str()));
        ASSERT_TRUE(sh("oggenc -Q -o '" + ogg + "' '" + dir.file("src.wav") + "'"));
    }
    for (const std::string& path : {flac, ogg}) {
        if (path == ogg && !haveTool("oggenc")) continue;
        PelornSample t;
        EXPECT_EQ(t.load(path.c_str()), PelornSample::Loaded);
        EXPECT_EQ(std::string(t.name), (longName + (path == flac ? ".flac" : ".ogg")).substr(0, 25));
        EXPECT_EQ(t.data.length, 100u);
        EXPECT_EQ(t.loop.end, 100u);
        // The path stays and its content turns to garbage. The ending still claims the file, so
        // the result is Unreadable, not NotHandled, and the 100 frames loaded just before are
        // dropped.
        ASSERT_TRUE(writeFile(path, "garbage"));
        EXPECT_EQ(t.load(path.c_str()), PelornSample::Unreadable);
        EXPECT_TRUE(t.isEmpty());
    }

    // From memory: WAV and sample archives; anything else is not handled.
    const std::string wav = wavImage(1, 1, 8000, 8, "\x01\x02");
    CMemoryFile m = memory(wav);
    PelornSample u;
    EXPECT_EQ(u.load(m), PelornSample::Loaded);
    EXPECT_EQ(u.data.length, 2u);
    // A FLAC mark is not handled from memory although a FLAC file loads by path, and u keeps the
    // two frames of the WAV.
    const std::string flacBytes = "fLaC" + std::string(40, '\0');
    CMemoryFile other = memory(flacBytes);
    EXPECT_EQ(u.load(other), PelornSample::NotHandled);
    EXPECT_EQ(u.data.length, 2u);
    const std::string kvs = dir.file("one.kvs");
    ASSERT_TRUE(before.saveRV(kvs.c_str(), 0));
    const std::string archive = readFile(kvs);
    CMemoryFile a = memory(archive);
    EXPECT_EQ(u.load(a), PelornSample::Loaded);
    EXPECT_EQ(u.trimmedName(), "Kick");
    EXPECT_EQ(u.data.length, 100u);

    // A path of 1023 characters and more fails cleanly.
    const std::string huge = dir.path() + "/" + std::string(1100, 'x') + ".wav";
    EXPECT_EQ(u.load(huge.c_str()), PelornSample::Unreadable);
}

// ---- the sample element -------------------------------------------------------------------------

TEST(SampleElement, WritesAndReadsBack)
{
    // The speed and pitch are set away from their defaults because save() leaves defaults out of
    // the samplefile tag, as the last part of this test shows.
    TempDir dir;
    PelornSample s;
    s.setName("Kick");
    s.defaultVolume = 50;
    s.globalVolume = 40;
    s.defaultPanning = 20;
    s.loop.type = Loop::Forward;
    s.loop.begin = 10;
    s.loop.end = 900;
    s.sustain.type = Loop::PingPong;
    s.sustain.begin = 100;
    s.sustain.end = 200;
    // The order here is speed, waveform, depth, rate, but the element writes the rate first: r is
    // 10 and d is 8.
    s.vibrato = {4, 1, 8, 10};
    s.data.speed = 22050;
    s.data.pitch = 48;
    s.data.filename = "kick & snare.wav";
    const std::string path = dir.file("s.xml");
    FILE* f = std::fopen(path.c_str(), "w");
    // With no archive path and the last argument false, save() writes the element alone, without
    // frames.
    ASSERT_TRUE(s.save(7, f, nullptr, false));
    // The text sits in the stream's buffer until the file is closed, so closing must come before
    // readFile.
    std::fclose(f);
    const std::string text = readFile(path);
    EXPECT_EQ(
        text,
        "<sample index=\"7\" name=\"Kick\" defaultVolume=\"50\" globalVolume=\"40\" defaultPan=\"20\">\n"
        "<samplefile speed=\"22050\" pitch=\"48\" filename=\"kick &amp; snare.wav\"/>"
        " <loop type=\"1\" begin=\"10\" end=\"900\"/>\n"
        " <sustain type=\"2\" begin=\"100\" end=\"200\"/>\n"
        "  <vi s=\"4\" w=\"1\" r=\"10\" d=\"8\"/>\n"
        "</sample>\n");

    CMemoryFile xml = memory(text), archive;
    XMLTag tag;
    // The opening tag is read here and handed to load(), which goes on from the position after it;
    // the call must therefore come first.
    ASSERT_TRUE(getXMLTag(xml, &tag));
    PelornSample r;
    // The last argument asks load() to skip the frames, so the empty archive is enough.
    ASSERT_TRUE(r.load(xml, archive, &tag, true));
    EXPECT_EQ(std::string(r.name), std::string(s.name));
    EXPECT_EQ(r.defaultVolume, 50);
    EXPECT_EQ(r.globalVolume, 40);
    EXPECT_EQ(r.defaultPanning, 20);
    EXPECT_EQ(r.loop, s.loop);
    EXPECT_EQ(r.sustain, s.sustain);
    // The end position derived from the loop's end must be ready after load(), without the caller
    // having to prepare it.
    EXPECT_EQ(r.sustain.endPosition.whole, 200u);
    EXPECT_EQ(r.vibrato, s.vibrato);
    EXPECT_EQ(r.data.speed, 22050u);
    EXPECT_EQ(r.data.pitch, 48);
    EXPECT_EQ(r.data.filename, "kick & snare.wav");

    // Defaults are left out of the samplefile tag.
    PelornSample plain;
    f = std::fopen(path.c_str(), "w");
    plain.save(0, f, nullptr, false);
    std::fclose(f);
    EXPECT_NE(readFile(path).find("<samplefile/>"), std::string::npos);
}

// Reads forms that differ from what save() writes: an upper-case attribute name, the filename as
// element text, a longer vibrato tag and a loop inside an unknown element.
TEST(SampleElement, OtherFormsAndCutElements)
{
    const std::string text = "<sample index=\"0\" NAME=\"Open\">"
                             "<samplefile speed=\"8000\">snare &amp;\nhat.wav</samplefile>"
                             "<vi s=\"1\" w=\"1\" r=\"1\" d=\"1\"/>"
                             "<vibrato speed=\"3\" depth=\"5\"/>"
                             "<unknown><loop type=\"3\" begin=\"1\" end=\"2\"/></unknown>"
                             "</sample>";
    CMemoryFile xml = memory(text), archive;
    XMLTag tag;
    ASSERT_TRUE(getXMLTag(xml, &tag));
    PelornSample s;
    ASSERT_TRUE(s.load(xml, archive, &tag, false));
    EXPECT_EQ(s.trimmedName(), "Open");
    // The entity is decoded and the line break dropped, so the two lines join into one name.
    EXPECT_EQ(s.data.filename, "snare &hat.wav");
    EXPECT_EQ(s.data.speed, 8000u);
    // The later tag replaces the earlier one as a whole: the waveform and rate it leaves out
    // become 0 and -1 instead of keeping the 1s read from vi.
    EXPECT_EQ(s.vibrato, (PelornSample::Vibrato{3, 0, 5, -1}));
    EXPECT_EQ(s.loop.type, Loop::Reverse);

    // Tries every seventh length below the start of the 9-character closing tag. An element
    // without its end must make load() fail, however much of it was read.
    for (size_t n = 1; n < text.size() - 9; n += 7) {
        const std::string cut = text.substr(0, n);
        CMemoryFile c = memory(cut);
        XMLTag t;
        // A cut inside the opening tag leaves nothing to hand to load(), so those lengths are
        // passed over.
        if (!getXMLTag(c, &t)) continue;
        PelornSample p;
        EXPECT_FALSE(p.load(c, archive, &t, false)) << n;
    }
}

// ---- sample archives ----------------------------------------------------------------------------

TEST(SampleArchive, SaveReplacesOnlyTheTarget)
{
    QX_REQUIRE_TOOL("unzip");
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a.zip"), "keep a"));
    ASSERT_TRUE(writeFile(dir.file("b.kvs"), "keep b"));
    auto s = toneSample(3000);
    s->loop.type = Loop::Forward;
    s->loop.end = 2000;
    // The target is given without an ending and must appear as x.kvs, while the two files beside
    // it keep their text.
    ASSERT_TRUE(s->saveRV(dir.file("x").c_str(), 0));
    EXPECT_EQ(readFile(dir.file("a.zip")), "keep a");
    EXPECT_EQ(readFile(dir.file("b.kvs")), "keep b");
    EXPECT_TRUE(sh("unzip -t '" + dir.file("x.kvs") + "'"));
    ZIP::List list;
    ASSERT_TRUE(ZIP::listFiles(dir.file("x.kvs").c_str(), list));
    std::vector<std::string> names;
    for (const auto& e : list)
        names.push_back(e.name);
    // The frames go in ahead of the element, and the order of the entries is part of the check.
    EXPECT_EQ(names, (std::vector<std::string>{"Sample 000.flac", "Sample.xml"}));
    EXPECT_FALSE(leftTemporaries(dir.path()));

    PelornSample r;
    ASSERT_EQ(r.loadRV(dir.file("x.kvs").c_str(), 0), PelornSample::Loaded);
    EXPECT_EQ(r.trimmedName(), "Kick");
    EXPECT_EQ(r.loop.end, 2000u);
    ASSERT_EQ(r.data.length, 3000u);
    // Exact equality is fair here: toneSample rounds its values to whole multiples of 1/65536,
    // which 16-bit FLAC keeps without loss.
    for (uint32_t i = 0; i < 3000; i++)
        ASSERT_EQ(r.data.data.data[1][i], s->data.data.data[1][i]);
    // Skipping the data reads the element alone.
    const std::string bytes = readFile(dir.file("x.kvs"));
    CMemoryFile archive = memory(bytes), xml;
    ASSERT_TRUE(ZIP::unzip(&archive, &xml, "Sample.xml"));
    XMLTag tag;
    ASSERT_TRUE(getXMLTag(xml, &tag));
    PelornSample skipped;
    // The archive does hold 3000 frames, so the length of 0 below shows that they were skipped.
    // The filename still arrives because it is stored in the element.
    ASSERT_TRUE(skipped.load(xml, archive, &tag, true));
    EXPECT_EQ(skipped.trimmedName(), "Kick");
    EXPECT_EQ(skipped.data.length, 0u);
    EXPECT_EQ(skipped.data.filename, "kick.wav");

    // A target that cannot be replaced (a folder) fails and leaves nothing behind.
    ASSERT_EQ(mkdir(dir.file("busy.kvs").c_str(), 0755), 0);
    EXPECT_FALSE(s->saveRV(dir.file("busy.kvs").c_str(), 0));
    EXPECT_FALSE(leftTemporaries(dir.path()));
    // A missing folder is not created on the way; the save fails.
    EXPECT_FALSE(s->saveRV((dir.path() + "/missing/y").c_str(), 0));

    // Export by ending.
    struct Case
    {
        const char* name;
        // The ending is matched without regard to case, and an unknown one gets .kvs added, so
        // e.bin becomes e.bin.kvs. "PK" is the mark at the start of a zip archive.
        const char* magic;
    } cases[] = {{"e.wav", "RIFF"}, {"e.FLAC", "fLaC"}, {"e.kvs", "PK"}, {"e.bin", "PK"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(s->save(dir.file(c.name).c_str(), 0)) << c.name;
        EXPECT_EQ(readFile(dir.file(c.name) + (std::strcmp(c.name, "e.bin") == 0 ? ".kvs" : ""))
                      .substr(0, std::strlen(c.magic)),
                  c.magic);
    }
    EXPECT_FALSE(leftTemporaries(dir.path()));
}

// loadRV picks a sample element by number. With elements 0 and 1 present, asking for 2 fails and
// leaves the sample as it was, so "Second" is still its name afterwards.
TEST(SampleArchive, ElementsByNumber)
{
    TempDir dir;
    const std::string xml = dir.file("Sample.xml"), kvs = dir.file("two.kvs");
    // The first element closes itself, so reaching number 1 means stepping over an element that
    // has no closing tag of its own.
    ASSERT_TRUE(writeFile(xml, "<sample index=\"0\" name=\"First\"/>\n<sample index=\"1\" name=\"Second\">\n"
                               "<loop type=\"1\" begin=\"5\" end=\"0\"/></sample>\n"));
    ASSERT_TRUE(ZIP::zip(xml.c_str(), kvs.c_str(), "Sample.xml"));
    PelornSample s;
    ASSERT_EQ(s.loadRV(kvs.c_str(), 1), PelornSample::Loaded);
    EXPECT_EQ(s.trimmedName(), "Second");
    EXPECT_EQ(s.loop.begin, 5u);
    EXPECT_EQ(s.loadRV(kvs.c_str(), 2), PelornSample::ArchiveFailed);
    EXPECT_EQ(s.trimmedName(), "Second");

    // An archive that can be opened but has no Sample.xml gives the same result as a file that is
    // not there.
    const std::string empty = dir.file("none.kvs");
    ASSERT_TRUE(ZIP::zip(xml.c_str(), empty.c_str(), "Other.xml"));
    EXPECT_EQ(s.loadRV(empty.c_str(), 0), PelornSample::ArchiveFailed);
    EXPECT_EQ(s.loadRV(dir.file("absent.kvs").c_str(), 0), PelornSample::ArchiveFailed);
}

// ---- loop step and crossfade --------------------------------------------------------------------

TEST(SampleLoopStep, Table)
{
    struct Case
    {
        // The loop runs from 1000 to 5000. Forward subtracts the length: 5003.25 - 4000 = 1003.25.
        // PingPong mirrors at the bound it passed: 10000 - 5002.5 = 4997.5 going back, 2000 -
        // 999.75 = 1000.25 going forwards again. Reverse wraps at the start: 990.5 + 4000 =
        // 4990.5. Off just clears the direction, and the unknown types 4 and 9 change nothing.
        uint32_t type;
        int32_t position;
        float fraction;
        uint8_t direction;
        int32_t expectedPosition;
        float expectedFraction;
        uint8_t expectedDirection;
    } cases[] = {
        {Loop::Forward, 5003, 0.25f, 1, 1003, 0.25f, 0},
        {Loop::Forward, 4999, 0.5f, 1, 4999, 0.5f, 0},
        {Loop::PingPong, 5002, 0.5f, 0, 4997, 0.5f, 1},
        {Loop::PingPong, 999, 0.75f, 1, 1000, 0.25f, 0},
        {Loop::PingPong, 5002, 0.0f, 0, 4998, 0.0f, 1},
        {Loop::PingPong, 3000, 0.5f, 1, 3000, 0.5f, 1},
        {Loop::Reverse, 990, 0.5f, 0, 4990, 0.5f, 1},
        {Loop::Reverse, 1500, 0.5f, 0, 1500, 0.5f, 1},
        {Loop::Off, 6000, 0.5f, 1, 6000, 0.5f, 0},
        {4, 6000, 0.5f, 1, 6000, 0.5f, 1},
        {9, 500, 0.5f, 0, 500, 0.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.position);
        PelornSample::Loop loop;
        loop.type = c.type;
        loop.begin = 1000;
        loop.end = 5000;
        // prepare() follows the changes to the loop, since process() runs on what it derives from
        // them.
        loop.prepare();
        PelornSample::Frame f;
        f.position = c.position;
        f.fraction = c.fraction;
        f.direction = c.direction;
        {
            // The inner block limits the allocation check to process(), leaving the test's own
            // messages outside.
            NoAllocScope scope("sample loop step");
            loop.process(f);
        }
        EXPECT_EQ(f.position, c.expectedPosition);
        EXPECT_EQ(f.fraction, c.expectedFraction);
        EXPECT_EQ(f.direction, c.expectedDirection);
    }
}

// The crossfade rewrites 1023 frames on either side of both loop points, 2047 in each region, and
// keeps the old frames in backup: entry 0 for the begin and entry 1 for the end. A second call
// with false puts them back.
TEST(SampleCrossfade, RewritesBothRegionsAndUndoes)
{
    auto s = toneSample(30000);
    s->data.rebuildPreview();
    const PelornSample original = *s;
    PelornWave backup[4];
    struct Refused
    {
        // Each row misses the room by a little: 1000 - 1023 is below frame 0, an end of 28977
        // reaches frame 30000 when the last is 29999, and 1023 frames are too short for a region
        // from 0 to 2046.
        uint32_t begin, end, frames;
    } refused[] = {{1000, 20000, 30000}, {5000, 30000 - 1023, 30000}, {1023, 1023, 1023}};
    for (const Refused& r : refused) {
        auto t = toneSample(r.frames);
        Loop l;
        l.begin = r.begin;
        l.end = r.end;
        EXPECT_FALSE(t->crossfade(true, l, backup));
        EXPECT_TRUE(backup[0].empty());
    }
    // Undoing needs kept frames, and the refused calls above left the backup empty.
    EXPECT_FALSE(s->crossfade(false, Loop(), backup));

    Loop l;
    l.begin = 5000;
    l.end = 20000;
    const PelornSampleFile::Preview before = s->data.preview();
    ASSERT_TRUE(s->crossfade(true, l, backup));
    EXPECT_EQ(backup[0].frames, 2047u);
    EXPECT_EQ(backup[1].channels, 2u);
    for (int c = 0; c < 2; c++) {
        const float* x = original.data.data.data[c];
        const float* y = s->data.data.data[c];
        // The loop goes six frames past the 30000, so the padding behind the data is checked to be
        // unchanged as well.
        for (uint32_t i = 0; i < 30006; i++) {
            const bool inB = i >= 3977 && i <= 6023, inE = i >= 18977 && i <= 21023;
            if (!inB && !inE) {
                ASSERT_EQ(y[i], x[i]) << i;
                continue;
            }
            const uint32_t k = inB ? i - 3977 : i - 18977;
            // The weight of the other region rises from 0 at the edge to 1023 / 2046 = 0.5 at the
            // loop point and falls back to 0, so the rewritten frames join their surroundings
            // without a step.
            const float g = k < 1024 ? float(k) / 2046.0f : 1.0f - float(k) / 2046.0f;
            const float a = x[3977 + k], b = x[18977 + k];
            const float nb = g * b + (1.0f - g) * a;
            // The end region is mixed with the begin region as already rewritten, so the order
            // matters. At the loop point the begin becomes 0.5a + 0.5b, and the end becomes half
            // of that plus 0.5b, which is 0.25a + 0.75b.
            ASSERT_EQ(y[i], inB ? nb : g * nb + (1.0f - g) * b) << i;
            ASSERT_EQ(backup[inB ? 0 : 1].data[c][k], x[i]);
        }
    }
    // The preview must follow the new frames, and below it must match its earlier bytes again once
    // they are restored.
    EXPECT_NE(std::memcmp(&before, &s->data.preview(), sizeof before), 0);

    ASSERT_TRUE(s->crossfade(false, l, backup));
    EXPECT_TRUE(backup[0].empty() && backup[1].empty());
    // The comparison starts one frame before the data: 1 + 30000 + 6 = 30007 values with the
    // padding.
    for (int c = 0; c < 2; c++)
        EXPECT_EQ(
            std::memcmp(s->data.data.data[c] - 1, original.data.data.data[c] - 1, 30007 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&before, &s->data.preview(), sizeof before), 0);
    // The first undo emptied the backup, so a second one has nothing to restore and is refused.
    EXPECT_FALSE(s->crossfade(false, l, backup));
}

// The waves a crossfade keeps in the sample's own data travel with it: a copy has its own, a move
// takes them, and undoing from the copy restores the copy's frames.
TEST(SampleCrossfade, TheSampleKeepsItsWavesThroughCopyAndMove)
{
    auto s = toneSample(30000);
    const PelornSample original = *s;
    EXPECT_EQ(original.data.crossfadeWaves(), nullptr);
    Loop l;
    l.begin = 5000;
    l.end = 20000;
    // The sample lends its own storage as the backup. crossfadeWaves() looks at that storage
    // without creating it, which is why it gives null before this call.
    ASSERT_TRUE(s->crossfade(true, l, s->data.crossfade()));

    PelornSample copy = *s;
    ASSERT_NE(copy.data.crossfadeWaves(), nullptr);
    EXPECT_NE(copy.data.crossfadeWaves(), s->data.crossfadeWaves());
    EXPECT_EQ(copy.data.crossfadeWaves()[1].frames, 2047u);
    PelornSample moved;
    moved = std::move(*s);
    EXPECT_EQ(s->data.crossfadeWaves(), nullptr);
    ASSERT_NE(moved.data.crossfadeWaves(), nullptr);

    // The undo works on the copy's frames with the copy's waves; s has been moved from and could
    // not serve here.
    ASSERT_TRUE(copy.crossfade(false, l, copy.data.crossfade()));
    for (int c = 0; c < 2; c++)
        EXPECT_EQ(std::memcmp(copy.data.data.data[c], original.data.data.data[c], 30000 * sizeof(float)), 0);
    EXPECT_EQ(moved.data.crossfadeWaves()[0].frames, 2047u) << "the copy's undo leaves the moved waves";
}

} // namespace
