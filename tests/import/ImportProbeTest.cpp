// The module and MIDI readers' probes: every real file is Yes to its own reader's probe and No to
// every other, so a reader chosen by probing takes it; a cut file needs more bytes until the
// records its reader needs are whole; wrong magic and header fields no file can hold are No; and
// each load goes on only where its probe says Yes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

#include "import/ITImport.h"
#include "import/ModuleImport.h"
#include "import/MIDIImport.h"
#include "import/MODImport.h"
#include "import/S3MImport.h"
#include "import/XMImport.h"
#include "engine/PelornPreferences.h"
#include "tests/import/MidiFiles.h"
#include "tests/import/RealModules.h"
#include "tests/import/TrackerBytes.h"

using namespace QxTest;
using Qx::Probe;

namespace {

// The values are indices into kReaders, so a new kind goes before kKinds and its row goes at the
// same place in the table. kKinds is the count: it sizes the table and bounds the loop that asks
// every reader.
enum Kind
{
    IT,
    S3M,
    XM,
    MOD,
    MID,
    kKinds
};

struct Reader
{
    const char* name;
    Probe (*probe)(const unsigned char*, size_t);
};

// Rows stand in the order of Kind. A swapped pair would still compile, but probe() would then ask
// one format's reader while load() went to the other's.
const Reader kReaders[kKinds] = {{"IT", &Qx::ImpulseTracker::probe},
                                 {"S3M", &Qx::ScreamTracker::probe},
                                 {"XM", &Qx::FastTracker::probe},
                                 {"MOD", &Qx::ProTracker::probe},
                                 {"MIDI", &Qx::StandardMIDI::probe}};

// Answers are compared as text so that a failed expectation prints the word and not a bare enum
// value. Whatever is neither Yes nor No reads as NeedMoreBytes.
const char* answerName(Probe p)
{
    return p == Probe::Yes ? "Yes" : p == Probe::No ? "No" : "NeedMoreBytes";
}

class ImportProbe : public MidiEngineTest
{
protected:
    static Probe probe(Kind kind, const Bytes& b) { return kReaders[kind].probe(b.data(), b.size()); }

    // The kind's load on the bytes, into a song of its own.
    static int load(Kind kind, const Bytes& b)
    {
        // Static, so one song serves every call in the process and nothing of it may be relied on
        // after the next load.
        static Qx::PelornModule* song = new Qx::PelornModule; // each load clears it first
        Qx::CMemoryFile file(b.data(), uint32_t(b.size()));
        switch (kind) {
        case IT:
            return Qx::ImpulseTracker::load(file, *song);
        case S3M:
            return Qx::ScreamTracker::load(file, *song, Qx::PelornPreferences());
        case XM:
            return Qx::FastTracker::load(file, *song);
        case MOD:
            return Qx::ProTracker::load(file, *song);
        default:
            // The MIDI branch is the one that clears the song here, before its load; the other
            // branches leave that to their loaders. As the default case it also catches a kind
            // that was added to the enum but not to this switch.
            song->clear(120.0, 6.0, 4);
            return Qx::StandardMIDI::load(*engine, file, *song);
        }
    }
};

// n must not exceed b.size(), or the end iterator runs past the data. With n of 0 the result is
// empty, so a probe is asked with size 0 and a pointer that may be null.
Bytes prefix(const Bytes& b, size_t n)
{
    return Bytes(b.begin(), b.begin() + long(n));
}

// One sample of four words, hence the eight data bytes, and one pattern. The tag is a parameter so
// that the same song can be tried under other marks.
Bytes smallMOD(const std::string& tag = "M.K.")
{
    MODSong s;
    s.tag = tag;
    s.samples = {MODSample{"Beep", 4}};
    s.patterns = {s.pattern()};
    s.sampleData = {{1, 2, 3, 4, 5, 6, 7, 8}};
    return buildMOD(s);
}

// One track: note 60 on at once, off after 0x60 = 96 ticks, then the end-of-track event. At a
// division of 96 that is one quarter note.
Bytes smallMIDI()
{
    return smf(1, 96, {{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}});
}

// Overwrites bytes in place and never inserts, so the length and every other offset stay as they
// were. b is a copy, which lets many cases start from the same file; at plus the count of new
// bytes must stay within it.
Bytes with(Bytes b, size_t at, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t v : bytes)
        b[at++] = v;
    return b;
}

} // namespace

TEST_F(ImportProbe, EveryCutNeedsMoreBytesUntilItsHeaderIsWhole)
{
    // Past these lengths the formats import what is present, as a cut file plays.
    Bytes foreignFirst = smfHeader(1, 1, 96);
    // The header takes 14 bytes and this chunk 8 + 10 = 18, so the track's head of 8 bytes ends at
    // 40. That is the length from which the case below expects Yes.
    append(foreignFirst, chunk("XFIH", Bytes(10, 'x')));
    append(foreignFirst, chunk("MTrk", {0x00, 0xFF, 0x2F, 0x00}));
    const struct
    {
        const char* what;
        Kind kind;
        Bytes bytes;
        // The shortest length answered with Yes. For a MOD file it is 1080 bytes up to the tag, 4
        // for the tag and 1 of the first pattern: 1085.
        size_t yesFrom;
    } cases[] = {
        {"the magic", IT, buildIT(ITSong()), 4},
        {"the magic after the name", S3M, buildS3M(S3MSong()), 48},
        {"the version", XM, buildXM(XMSong()), 60},
        {"the tag and the first pattern byte", MOD, smallMOD(), 1085},
        {"the tag in lower case", MOD, smallMOD("m.k."), 1085},
        {"two-digit channels", MOD, smallMOD("12CH"), 1085},
        {"the header and the first track's head", MID, smallMIDI(), 22},
        {"a chunk of another kind before the first track", MID, foreignFirst, 40},
        {"a header naming no tracks", MID, smfHeader(1, 0, 96), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kReaders[c.kind].name) + ": " + c.what);
        // Each length from nothing to the whole file is probed, so the answer must change exactly
        // once and never be No on the way. ASSERT ends the test at the first wrong length, where
        // EXPECT would report thousands.
        for (size_t n = 0; n <= c.bytes.size(); n++)
            ASSERT_EQ(probe(c.kind, prefix(c.bytes, n)), n < c.yesFrom ? Probe::NeedMoreBytes : Probe::Yes)
                << n;
        // Loads are tried at five lengths: nothing, either side of the change, halfway through the
        // rest, and the whole file. For the header naming no tracks the last three are all 14.
        for (size_t n :
             {size_t(0), c.yesFrom - 1, c.yesFrom, (c.yesFrom + c.bytes.size()) / 2, c.bytes.size()})
            EXPECT_EQ(load(c.kind, prefix(c.bytes, n)) != Qx::Import::NotLoaded, n >= c.yesFrom) << n;
    }
}

TEST_F(ImportProbe, WrongMarksAreNoAndPromisesPastTheEndAreNotRefusals)
{
    const Bytes it = buildIT(ITSong()), s3m = buildS3M(S3MSong()), xm = buildXM(XMSong()), mod = smallMOD(),
                mid = smallMIDI();
    Bytes trackPastEnd = smfHeader(0, 1, 96);
    // The length field says 0xFFFFFFFF while four bytes follow. The track's head is whole, and
    // that is enough for Yes.
    append(trackPastEnd, {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 60, 100});
    Bytes chunkPastEnd = smfHeader(1, 1, 96);
    // This chunk claims 0x00010000 = 65536 bytes and four are there. Whether a track follows it
    // cannot be seen yet, so the answer is neither Yes nor No.
    append(chunkPastEnd, {'X', 'F', 'I', 'H', 0x00, 0x01, 0x00, 0x00, 'x', 'x', 'x', 'x'});
    Bytes fifteenSamples = mod; // the same header with 15 samples and no tag: pattern data at 1080
    // Sample headers are 30 bytes each from offset 20, so the sixteenth starts at 20 + 15 * 30 =
    // 470. Removing 16 of them moves what stood at 1560 down to 1080, where the tag is looked for.
    fifteenSamples.erase(fifteenSamples.begin() + 470, fifteenSamples.begin() + 470 + 16 * 30);
    // A cut file is No as soon as the bytes present rule out every valid ending: "99" can't begin
    // a channel count the reader takes, while "32" still can, so that one needs more bytes.
    const struct
    {
        const char* what;
        Kind kind;
        Bytes bytes;
        Probe answer;
    } cases[] = {
        {"another magic", IT, with(it, 3, {'X'}), Probe::No},
        {"part of another magic", IT, {'I', 'M', 'X'}, Probe::No},
        {"a Scream Tracker module", IT, s3m, Probe::No},
        {"no end-of-text byte", S3M, with(s3m, 28, {0x00}), Probe::No},
        {"type 17", S3M, prefix(with(s3m, 29, {17}), 30), Probe::No},
        {"another magic cut short", S3M, prefix(with(s3m, 45, {'X'}), 46), Probe::No},
        {"65535 orders", S3M, with(s3m, 32, {0xFF, 0xFF}), Probe::Yes},
        {"65535 sample pointers", S3M, with(s3m, 34, {0xFF, 0xFF}), Probe::Yes},
        {"another magic", XM, with(xm, 9, {'m'}), Probe::No},
        {"no end-of-text byte", XM, with(xm, 37, {0x20}), Probe::No},
        {"version 1.03", XM, with(xm, 58, {0x03, 0x01}), Probe::No},
        {"version 1.03 cut in its second byte", XM, prefix(with(xm, 58, {0x03}), 59), Probe::No},
        {"a header size past the end", XM, with(xm, 60, {0xFF, 0xFF, 0xFF, 0xFF}), Probe::Yes},
        {"300 patterns", XM, with(xm, 70, {0x2C, 0x01}), Probe::Yes},
        {"an unknown tag", MOD, with(mod, 1080, {'M', '!', 'K', '?'}), Probe::No},
        {"99 channels", MOD, with(mod, 1080, {'9', '9', 'C', 'H'}), Probe::No},
        {"99 channels cut after the digits", MOD, prefix(with(mod, 1080, {'9', '9'}), 1082), Probe::No},
        {"32 channels cut after the digits", MOD, prefix(with(mod, 1080, {'3', '2'}), 1082),
         Probe::NeedMoreBytes},
        {"0 channels", MOD, with(mod, 1080, {'0', 'C', 'H', 'N'}), Probe::No},
        {"15 samples and no tag", MOD, fifteenSamples, Probe::No},
        {"a sample of 65535 words and no data", MOD, with(mod, 42, {0xFF, 0xFF}), Probe::Yes},
        {"an order naming pattern 127", MOD, with(mod, 952, {127}), Probe::Yes},
        {"a header length of 7", MID, with(mid, 7, {7}), Probe::No},
        {"a header length cut where it differs", MID, prefix(with(mid, 5, {1}), 6), Probe::No},
        {"division 0", MID, with(mid, 12, {0, 0}), Probe::No},
        {"no chunk where the first track starts", MID, with(mid, 14, {0x00, 0x01}), Probe::No},
        {"no chunk, cut where the first track starts", MID, prefix(with(mid, 14, {0x01}), 16), Probe::No},
        {"a track whose length runs past the end", MID, trackPastEnd, Probe::Yes},
        {"a chunk of another kind running past the end", MID, chunkPastEnd, Probe::NeedMoreBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kReaders[c.kind].name) + ": " + c.what);
        EXPECT_STREQ(answerName(probe(c.kind, c.bytes)), answerName(c.answer));
        // A load has no further bytes to wait for, so NeedMoreBytes must end in NotLoaded just as
        // No does.
        EXPECT_EQ(load(c.kind, c.bytes) != Qx::Import::NotLoaded, c.answer == Probe::Yes);
    }
}

TEST_F(ImportProbe, RealFilesAreTheirOwnReadersAlone)
{
    std::vector<std::pair<std::string, Kind>> files;
    std::vector<RealModule> modules = realModules();
    for (const RealModule& m : trackerModules())
        modules.push_back(m);
    forEachRealModule(modules, [&](const RealModule& m) {
        // The extension is compared as it stands, in lower case. Whatever isn't it, s3m or xm is
        // expected to be a MOD file, so a new format among the real modules needs its own branch
        // below.
        const std::string ext = m.path.substr(m.path.rfind('.') + 1);
        // One of the MOD files is an XM module under a MOD name: probing finds its reader.
        const bool xmNamedMOD = m.path.ends_with("/area1-game2.mod");
        files.push_back({m.path, ext == "it"                 ? IT
                                 : ext == "s3m"              ? S3M
                                 : ext == "xm" || xmNamedMOD ? XM
                                                             : MOD});
    });
    const std::string midiFolder = "/usr/share/games/openttd/baseset/openmsx/";
    // A missing folder gives a null handle and adds no files; the count check after the loop then
    // fails with the package to install.
    if (DIR* dir = opendir(midiFolder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mid") == 0)
                files.push_back({midiFolder + name, MID});
        }
        closedir(dir);
    }
    ASSERT_GT(files.size(), modules.size())
        << "no MIDI files in " << midiFolder << ": install the Debian package openttd-openmsx";
    for (const auto& [path, kind] : files) {
        SCOPED_TRACE(path);
        const Bytes bytes = readBytes(path);
        ASSERT_FALSE(bytes.empty());
        // Every file goes to all the readers, its own included, so a probe that grows too generous
        // fails here on another format's files.
        for (int k = 0; k < kKinds; k++)
            EXPECT_STREQ(answerName(probe(Kind(k), bytes)), k == kind ? "Yes" : "No") << kReaders[k].name;
    }
}
