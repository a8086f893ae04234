/*
 * Builds small SoundFont banks in memory, cuts or damages them, and checks what the chunk reader,
 * the preset, instrument and sample listings and the probe answer. Zone tests turn lists of
 * generators into sf2_bag objects and follow the values through unit conversion and through the
 * global, preset and merge steps. The SFZ tests place short texts in a memory file and check both
 * the value read and where the cursor stops. The last test compares a real bank's preset list with
 * the one fluidsynth prints, and is skipped when either is not installed.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <set>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "base/MemoryFile.h"
#include "base/SFZ.h"
#include "base/SoundFont.h"
#include "tests/support/SoundFontWriter.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using QxTest::SoundFontWriter;

namespace {

std::string writeFile(const QxTest::TempDir& dir, const char* name, const std::string& bytes)
{
    const std::string path = dir.path() + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // path can be opened by the caller straight away.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// The writer's simple bank with two more presets. The last name fills all 20 bytes of the name
// field, so its record has no room for a terminator.
SoundFontWriter threePresets()
{
    SoundFontWriter w = SoundFontWriter::simple();
    w.presets.push_back({"Second", 0, 1, {{SoundFontWriter::amount(41, 0)}}});
    w.presets.push_back({"ExactlyTwentyChars!!", 0, 2, {{SoundFontWriter::amount(41, 0)}}});
    return w;
}

} // namespace

TEST(SoundFontBank, ReadsTheChunkTreeWithPadBytes)
{
    const std::string bytes = threePresets().build();
    CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    SF2::File bank;
    ASSERT_TRUE(bank.load(file));
    EXPECT_EQ(std::string(bank.id), "sfbk");
    ASSERT_EQ(bank.GetChildren().size(), 3u);
    EXPECT_STREQ(bank.GetChildren()[0]->id, "INFO");
    EXPECT_EQ(bank.GetChildren()[0]->GetChildren().size(), 4u) << "odd INFO chunks end at their pad bytes";
    EXPECT_EQ(bank.GetChildren()[0]->GetChildren()[2]->size, 6u) << "size rounded up to even";
    // Three presets and the terminal record: the raw chunk counts four, while the listing
    // functions leave the last one out.
    EXPECT_EQ(bank.phdr->records<SF2::sfPresetHeader>(), 4u);
    EXPECT_EQ(bank.find("smpl"), bank.smpl);
    EXPECT_EQ(bank.sm24, nullptr);
    // "shdr" does exist in the bank, but not below INFO, so a search that ignored its start node
    // would find it and fail here.
    EXPECT_EQ(bank.find("shdr", bank.GetChildren()[0]), nullptr) << "searched below the given node";
}

TEST(SoundFontBank, RequiresEveryChunkButSm24)
{
    struct Case
    {
        const char* omitted;
        bool sm24;
        bool loads;
    } cases[] = {{"", false, true},
                 {"", true, true},
                 {"igen", false, false},
                 {"smpl", false, false},
                 {"phdr", false, false}};
    for (const Case& c : cases) {
        SoundFontWriter w = SoundFontWriter::simple();
        // The omitted chunk is left out when the bank is built, so the sizes around it still agree
        // and only its absence can make load() fail.
        if (*c.omitted) w.omit.insert(c.omitted);
        w.sm24 = c.sm24;
        const std::string bytes = w.build();
        CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
        SF2::File bank;
        EXPECT_EQ(bank.load(file), c.loads) << c.omitted << " sm24 " << c.sm24;
        if (c.sm24) {
            EXPECT_NE(bank.sm24, nullptr);
        }
    }
}

TEST(SoundFontBank, ChunkHeadersStopAtTheEnd)
{
    // Every cut of a bank reads without going past its end; the whole one loads.
    const std::string bytes = threePresets().build();
    for (size_t n = 0; n <= bytes.size(); n++) {
        // Each cut gets a string of its own that ends after n bytes, so the reader sees no
        // leftover bank data behind the cut.
        std::string cut = bytes.substr(0, n);
        CMemoryFile file(cut.data(), uint32_t(cut.size()));
        SF2::File bank;
        const bool loaded = bank.load(file);
        if (n == bytes.size()) {
            EXPECT_TRUE(loaded);
        }
        // Cuts within the last 60 bytes only have to be read without harm; their answer is not
        // checked here. The subtraction is unsigned and relies on the bank being longer than 60
        // bytes.
        if (n < bytes.size() - 60) {
            EXPECT_FALSE(loaded) << n;
        }
    }
    // A size past the end, and a child overrunning its list.
    std::string big = bytes;
    // Bytes 4 to 7 hold the size of the outer chunk, low byte first, so this claims 0x7FFFFFFF
    // bytes.
    big[4] = char(0xFF), big[5] = char(0xFF), big[6] = char(0xFF), big[7] = char(0x7F);
    CMemoryFile file(big.data(), uint32_t(big.size()));
    SF2::Chunk c;
    EXPECT_FALSE(c.get(file));
    // The inner LIST claims 400 bytes but only the four bytes of "innr" follow, so it reaches past
    // the RIFF that holds it.
    const std::string nested =
        SoundFontWriter::list("outr", "LIST" + SoundFontWriter::le(400, 4) + "innr", "RIFF");
    CMemoryFile file2(nested.data(), uint32_t(nested.size()));
    SF2::File bank;
    EXPECT_FALSE(bank.load(file2));
}

TEST(SoundFontBank, ListsRecordsWithoutTheTerminal)
{
    QxTest::TempDir dir;
    const std::string path = writeFile(dir, "three.sf2", threePresets().build());
    PelornList<SF2::sfPresetHeader> presets;
    ASSERT_EQ(SF2::listPresets(path.c_str(), &presets), &presets);
    // ASSERT rather than EXPECT, because the lines below index into the list.
    ASSERT_EQ(presets.count, 3);
    EXPECT_STREQ(presets[0].text, "Simple");
    // The text is a terminated copy, apart from the record, whose 20-byte name has no zero at its
    // end.
    EXPECT_STREQ(presets[2].text, "ExactlyTwentyChars!!") << "all 20 characters, terminated";
    EXPECT_EQ(presets[1].item->wPreset, 1);
    PelornList<SF2::sfInst> instruments;
    ASSERT_NE(SF2::listInstruments(path.c_str(), &instruments), nullptr);
    EXPECT_EQ(instruments.count, 1);
    PelornList<SF2::sfSample> samples;
    ASSERT_NE(SF2::listSamples(path.c_str(), &samples), nullptr);
    ASSERT_EQ(samples.count, 1);
    EXPECT_EQ(samples[0].item->dwEnd, 100u);

    SoundFontWriter many = SoundFontWriter::simple();
    for (int i = 1; i < 128; i++)
        many.presets.push_back({"P" + std::to_string(i), 0, uint16_t(i), {{SoundFontWriter::amount(41, 0)}}});
    const std::string manyPath = writeFile(dir, "many.sf2", many.build());
    // The same list object held three presets from the first bank. A count of 128, not 131, shows
    // that a listing replaces the old content.
    ASSERT_NE(SF2::listPresets(manyPath.c_str(), &presets), nullptr);
    EXPECT_EQ(presets.count, 128) << "129 headers";
}

TEST(SoundFontBank, UnusableFilesListNothing)
{
    QxTest::TempDir dir;
    // Two ways to a bank that loads but lists no preset: one has no presets added, the other has a
    // phdr chunk too short for a single record. Both give a valid list with count 0, whereas a
    // file that is no bank, or is missing, gives nullptr.
    SoundFontWriter none = SoundFontWriter::simple();
    none.presets.clear();
    SoundFontWriter tiny = SoundFontWriter::simple();
    tiny.replace["phdr"] = std::string(30, 'x'); // shorter than one record
    const std::string cases[] = {
        writeFile(dir, "text.sf2", "not a bank at all"),
        writeFile(dir, "plain.sf2", std::string("data") + SoundFontWriter::le(4, 4) + "abcd"),
        dir.path() + "/missing.sf2",
    };
    for (const std::string& path : cases) {
        PelornList<SF2::sfPresetHeader> p;
        PelornList<SF2::sfInst> i;
        PelornList<SF2::sfSample> s;
        EXPECT_EQ(SF2::listPresets(path.c_str(), &p), nullptr) << path;
        EXPECT_EQ(SF2::listInstruments(path.c_str(), &i), nullptr) << path;
        EXPECT_EQ(SF2::listSamples(path.c_str(), &s), nullptr) << path;
    }
    for (const std::string& bytes : {none.build(), tiny.build()}) {
        // The same file name serves both banks; opening it for writing truncates the earlier
        // content.
        const std::string path = writeFile(dir, "empty.sf2", bytes);
        PelornList<SF2::sfPresetHeader> p;
        ASSERT_NE(SF2::listPresets(path.c_str(), &p), nullptr);
        EXPECT_EQ(p.count, 0);
    }
}

TEST(SoundFontBank, ProbeAnswersFromTheRiffAndItsLists)
{
    using SF2::probe;
    const std::string bank = threePresets().build();
    // Overwrites bytes in a copy without changing its length. In a bank the RIFF size stands at
    // offset 4, the form at 8, the first list at 12 and that list's size at 16.
    auto put = [](std::string b, size_t at, const std::string& v) { return b.replace(at, v.size(), v); };
    auto le = [](uint64_t v) { return SoundFontWriter::le(v, 4); };
    // The size in the RIFF header decides the answer. Bytes after that size are ignored, and a
    // size beyond the data asks for more bytes, but a list that overruns its RIFF is a No. The
    // JUNK case adds 8 + 3 = 11 bytes to the RIFF size, so the pad byte of the odd chunk falls
    // just outside it. Three zero bytes inside the RIFF are too few for another chunk header and
    // count as padding.
    const struct
    {
        const char* what;
        std::string bytes;
        Probe answer;
    } cases[] = {
        {"the bank", bank, Probe::Yes},
        {"the bank and bytes after it", bank + "junk", Probe::Yes},
        {"no bytes", "", Probe::NeedMoreBytes},
        {"half the magic", "RI", Probe::NeedMoreBytes},
        {"half the form", bank.substr(0, 10), Probe::NeedMoreBytes},
        {"cut in the sample data", bank.substr(0, bank.size() / 2), Probe::NeedMoreBytes},
        {"cut before its last byte", bank.substr(0, bank.size() - 1), Probe::NeedMoreBytes},
        {"a RIFF size past the end", put(bank, 4, le(0x7FFFFFFF)), Probe::NeedMoreBytes},
        {"another magic", put(bank, 0, "RIFX"), Probe::No},
        {"a WAVE file", put(bank, 8, "WAVE"), Probe::No},
        {"text", "not a bank at all", Probe::No},
        {"a RIFF size with no room for its form", put(bank, 4, le(2)), Probe::No},
        {"a list reaching past the bank", put(bank, 16, le(bank.size())), Probe::No},
        {"an odd last chunk whose pad byte lies after the bank",
         put(bank + "JUNK" + le(3) + "abc", 4, le(bank.size() - 8 + 11)) + '\0', Probe::Yes},
        {"padding after the last list", put(bank, 4, le(bank.size() - 8 + 3)) + std::string(3, '\0'),
         Probe::Yes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(probe(bytes, c.bytes.size()), c.answer);
        CMemoryFile file(c.bytes.data(), uint32_t(c.bytes.size()));
        SF2::File read;
        // Ties the two readers together: load() must succeed exactly where probe() says Yes, also
        // for the damaged banks.
        EXPECT_EQ(read.load(file), c.answer == Probe::Yes) << "the chunk tree is read only on Yes";
    }
    // Each proper prefix, from no bytes up to one byte short, must ask for more. A No at some
    // length would reject a bank that is still arriving.
    for (size_t n = 0; n < bank.size(); n++)
        ASSERT_EQ(probe(reinterpret_cast<const unsigned char*>(bank.data()), n), Probe::NeedMoreBytes) << n;
    for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/sf_GMbank.sf2"}) {
        const std::string real = QxTest::readFile(path);
        if (real.empty()) continue; // the real-bank import test names the missing packages
        EXPECT_EQ(probe(reinterpret_cast<const unsigned char*>(real.data()), real.size()), Probe::Yes)
            << path;
    }
}

// ---- zones --------------------------------------------------------------------------------------

namespace {

// Imports the generators as an instrument zone, whose values are absolute: 1200 for generator 34
// becomes 2000 ms. An empty list still runs the import, which fills in the default cutoff.
SF2::sf2_bag instrumentZone(std::initializer_list<SF2::sfGenList> gens)
{
    std::vector<SF2::sfGenList> v(gens);
    SF2::sf2_bag b;
    b.importInstrument(v.data(), int(v.size()));
    return b;
}

// Imports the generators as a preset zone, whose values adjust those of an instrument: the same
// 1200 becomes a factor of about 2, ready for addPreset().
SF2::sf2_bag presetZone(std::initializer_list<SF2::sfGenList> gens)
{
    std::vector<SF2::sfGenList> v(gens);
    SF2::sf2_bag b;
    b.importPreset(v.data(), int(v.size()));
    return b;
}

// Goes through int16_t so that a negative amount keeps its 16-bit pattern: -12000 is stored as
// 53536. Range generators pack two bytes, the low key in the lower one: 36 | 60 << 8.
SF2::sfGenList gen(int op, int amount)
{
    return {uint16_t(op), uint16_t(int16_t(amount))};
}

} // namespace

TEST(SoundFontZone, ConvertsUnits)
{
    // Times are in 1200ths of an octave around one second: 0 gives 1000 ms and 1200 doubles it.
    // The formula would give about 1 ms for -12000, but that value means no attack and must come
    // out as 0.
    EXPECT_FLOAT_EQ(instrumentZone({gen(34, -12000)}).volAttack, 0.0f);
    EXPECT_FLOAT_EQ(instrumentZone({gen(34, 0)}).volAttack, 1000.0f);
    EXPECT_FLOAT_EQ(instrumentZone({gen(34, 1200)}).volAttack, 2000.0f);
    const SF2::sf2_bag fc = instrumentZone({gen(8, 13500)});
    EXPECT_NEAR(fc.cutoff(), 19912.0f, 1.0f);
    EXPECT_TRUE(fc.has(8));
    const SF2::sf2_bag plain = instrumentZone({});
    // Without generator 8 the import records 20000 Hz and sets bit 8, so a zone has a cutoff even
    // when its bank names none.
    EXPECT_EQ(plain.cutoffs.count(20000.0f), 1);
    EXPECT_TRUE(plain.has(8));
    EXPECT_EQ(instrumentZone({gen(8, 14000)}).cutoffs.count(20000.0f), 1) << "25 kHz is no cutoff";
    // check() drops bit 8 when the cutoff lies outside its range. The bit is set by hand first so
    // that there is something to drop; 20000 itself is still accepted above.
    for (float hz : {0.0f, 20001.0f}) {
        SF2::sf2_bag b;
        b.cutoffs.set(hz);
        b.set(8);
        b.check();
        EXPECT_FALSE(b.has(8)) << hz;
    }
    EXPECT_FALSE(instrumentZone({gen(9, 0)}).has(9));
    EXPECT_TRUE(instrumentZone({gen(9, 30)}).has(9));
    const SF2::sf2_bag misc = instrumentZone(
        {gen(48, 60), gen(17, 250), gen(16, 1000), gen(0, 5), gen(4, 2), gen(43, 36 | 60 << 8), gen(72, 1)});
    // Worked values: 60 tenths of a decibel become -6, pan 250 is divided by 5, and reverb 1000 by
    // 10. The start offset adds generator 4 in steps of 32768, so 5 and 2 give 65541.
    EXPECT_FLOAT_EQ(misc.attenuation, -6.0f);
    EXPECT_FLOAT_EQ(misc.pan, 50.0f);
    EXPECT_FLOAT_EQ(misc.reverb, 100.0f);
    EXPECT_EQ(misc.startOffset, 5 + 2 * 32768);
    EXPECT_EQ(misc.keyLow, 36);
    EXPECT_EQ(misc.keyHigh, 60);
    EXPECT_TRUE(misc.has(8)) << "generator 72 only sets bit 8, which the default cutoff then holds";
    for (int mode : {0, 1, 2, 3})
        EXPECT_EQ(instrumentZone({gen(54, mode)}).loopMode, SF2::LOOP_MODES[mode]);
    // The loop above compares with the table itself, so these two lines pin the actual numbers and
    // would notice a changed table.
    EXPECT_EQ(instrumentZone({gen(54, 1)}).loopMode, 10);
    EXPECT_EQ(instrumentZone({gen(54, 3)}).loopMode, 11);
    const SF2::sf2_bag p = presetZone({gen(34, 1200), gen(53, 7), gen(0, 9)});
    // The factor is slightly more than 2, and the tests of addPreset() below depend on that: 1000
    // ms becomes 2000.1 ms.
    EXPECT_FLOAT_EQ(p.volAttack, 2.0001f);
    EXPECT_EQ(p.sample, 0u) << "a preset zone names no sample";
    EXPECT_EQ(p.startOffset, 0);
}

// The most frequent cutoff wins, as 1000 does in the first case. When each value occurs once, two
// neighbours in sorted order are averaged: 2000 and 3000 give 2500. With the three values 1000,
// 2000 and 4000 the lower two are taken, which gives 1500. No values give 0.
TEST(SoundFontZone, CutoffModeAndMedian)
{
    struct Case
    {
        std::vector<float> values;
        float cutoff;
    } cases[] = {{{1000, 1000, 3000}, 1000}, {{1000, 2000, 3000, 4000}, 2500}, {{1000, 3000}, 2000},
                 {{1000, 2000, 4000}, 1500}, {{5000, 20000}, 12500},           {{}, 0}};
    for (const Case& c : cases) {
        SF2::sf2_bag b;
        for (float v : c.values)
            b.cutoffs.values[v]++;
        EXPECT_FLOAT_EQ(b.cutoff(), c.cutoff) << c.values.size();
    }
}

TEST(SoundFontZone, CombinesGlobalPresetAndMergedZones)
{
    SF2::sf2_bag zone = instrumentZone({gen(51, -12), gen(34, 0)});
    // The global zone only fills gaps: the key range is taken over, while its tuning of 5 loses to
    // the zone's own -12.
    zone.addGlobal(instrumentZone({gen(43, 36 | 60 << 8), gen(51, 5)}));
    EXPECT_EQ(zone.keyLow, 36);
    EXPECT_EQ(zone.keyHigh, 60);
    EXPECT_EQ(zone.coarseTune, -12) << "the zone's own value stays";
    // Preset values are applied on top: tuning adds up (-12 + 12 = 0) and times are multiplied.
    // The preset's key range 0 to 10 is not used because the zone already has one, and the
    // modulation sustain, which the zone lacks, starts from 0.
    zone.addPreset(presetZone({gen(51, 12), gen(34, 1200), gen(43, 0 | 10 << 8), gen(29, 500)}));
    EXPECT_EQ(zone.coarseTune, 0);
    EXPECT_FLOAT_EQ(zone.volAttack, 2000.1f);
    EXPECT_EQ(zone.keyHigh, 60) << "a range the zone has is kept";
    EXPECT_FLOAT_EQ(zone.modSustain, 50.0f);

    SF2::sf2_bag withFc = instrumentZone({gen(8, 9000)});
    const float before = withFc.cutoff();
    withFc.addPreset(presetZone({gen(8, 1200)}));
    EXPECT_NEAR(withFc.cutoff(), before * 2.0001f, 0.5f);

    SF2::sf2_bag a = instrumentZone({});
    // Stands for a zone that has already absorbed three. The merge weighs by count: pan (3 * 0 + 1
    // * 30) / 4 = 7.5. Bit 17 is set by hand because without it the pan would count as absent and
    // be replaced by 30.
    a.count = 3;
    a.pan = 0;
    a.set(17);
    SF2::sf2_bag b = instrumentZone({gen(17, 150), gen(8, 9000)});
    a.mergeInstrument(b);
    EXPECT_FLOAT_EQ(a.pan, 7.5f);
    EXPECT_EQ(a.count, 4);
    // Cutoffs are collected, not averaged, on merging: the default 20000 and the value from
    // generator 8 are both kept for cutoff() to choose from.
    EXPECT_EQ(a.cutoffs.values.size(), 2u);
    SF2::sf2_bag wide;
    wide.mergeInstrument(b);
    EXPECT_FLOAT_EQ(wide.pan, 30.0f) << "taken when only the other zone has it";
    EXPECT_TRUE(wide.has(8));
}

// ---- SFZ value readers ---------------------------------------------------------------------------

namespace {

// Holds a text and a memory file over it. The order of the two members matters: bytes is
// initialised first, and file is built from its data and size.
struct Text
{
    std::string bytes;
    CMemoryFile file;
    explicit Text(std::string s) : bytes(std::move(s)), file(bytes.data(), uint32_t(bytes.size())) {}
    size_t at() const { return size_t(file.cursor() - file.data); }
};

} // namespace

TEST(SfzReaders, Values)
{
    std::string v = "old";
    Text a("piano.wav\r\n");
    EXPECT_TRUE(sfz_region::get_value(a.file, v, true));
    EXPECT_EQ(v, "piano.wav");
    // The cursor stops on the carriage return, which is not consumed.
    EXPECT_EQ(a.at(), 9u);
    Text b("my sample.wav");
    EXPECT_TRUE(sfz_region::get_value(b.file, v, false));
    EXPECT_EQ(v, "my");
    // The cursor still stands on the blank where the last call stopped. No characters can be read
    // there, so the call fails and v keeps its old text.
    EXPECT_FALSE(sfz_region::get_value(b.file, v, false)) << "on the blank";
    EXPECT_EQ(v, "my");
    // With the flag false a space ends the value, but a tab does not.
    Text c("tab\there");
    EXPECT_TRUE(sfz_region::get_value(c.file, v, false));
    EXPECT_EQ(v, "tab\there");
}

TEST(SfzReaders, Numbers)
{
    int i = -1;
    Text a(" 42 more");
    EXPECT_TRUE(sfz_region::get_integer(a.file, i));
    EXPECT_EQ(i, 42);
    // One blank and two digits are consumed; the blank after the number is left. A failed read, as
    // in the next case, puts the cursor back where it began.
    EXPECT_EQ(a.at(), 3u);
    Text b("x42");
    EXPECT_FALSE(sfz_region::get_integer(b.file, i));
    EXPECT_EQ(b.at(), 0u);
    // No terminating zero: the text ends right after the digits.
    const char digits[2] = {'1', '7'};
    CMemoryFile end(digits, 2);
    EXPECT_TRUE(sfz_region::get_integer(end, i));
    EXPECT_EQ(i, 17);
    EXPECT_TRUE(end.atEnd());

    Text big("99999999999");
    // On overflow the call fails and the cursor stays at 0, yet the output is still changed: it
    // holds the largest int.
    EXPECT_FALSE(sfz_region::get_integer(big.file, i));
    EXPECT_EQ(i, INT_MAX);
    EXPECT_EQ(big.at(), 0u);
    unsigned u = 0;
    Text negative("-5");
    EXPECT_TRUE(sfz_region::get_integer(negative.file, u)) << "wraps as the stream does";
    EXPECT_EQ(u, 0u - 5u);
    float f = 0;
    Text real("\t-1.5e2x");
    EXPECT_TRUE(sfz_region::get_float(real.file, f));
    EXPECT_FLOAT_EQ(f, -150.0f);
    EXPECT_EQ(real.at(), 7u);
    Text huge("1e999");
    EXPECT_FALSE(sfz_region::get_float(huge.file, f));
    uint8_t byte = 7;
    Text b300("300");
    EXPECT_TRUE(sfz_region::get_byte(b300.file, byte));
    // The number is read as a wider integer and cut to eight bits: 300 - 256 = 44.
    EXPECT_EQ(byte, 44);
    Text junk("junk");
    EXPECT_FALSE(sfz_region::get_byte(junk.file, byte));
    EXPECT_EQ(byte, 44) << "left alone";
}

// A key is 12 * (octave + 1) plus the note, so c4 is 60 and b#3 is 59 + 1 = 60. Results are held
// within 0 to 120: g9 would be 127 and becomes 120, cb-1 would be -1 and becomes 0. Plain numbers
// are held to the same range. A note letter without an octave number fails.
TEST(SfzReaders, Pitches)
{
    struct Case
    {
        const char* text;
        bool ok;
        int key;
    } cases[] = {{"c#4", true, 61}, {"Db4", true, 61}, {"a4", true, 69}, {"b#3", true, 60},
                 {"g9", true, 120}, {"cb-1", true, 0}, {"h4", true, 60}, {"200", true, 120},
                 {"-5", true, 0},   {"x4", false, 0},  {"c", false, 0},  {"c-", false, 0},
                 {"C4 ", true, 60}};
    for (const Case& c : cases) {
        Text t(c.text);
        uint8_t key = 0;
        EXPECT_EQ(sfz_region::get_pitch(t.file, key), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.text;
        }
    }
}

TEST(SoundFontBank, ListingMatchesFluidsynth)
{
    const char* bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    PelornList<SF2::sfPresetHeader> presets;
    if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0 || !SF2::listPresets(bank, &presets))
        GTEST_SKIP() << "needs fluidsynth and timgm6mb-soundfont";
    // Sets make the comparison independent of the order of the two listings. They also merge equal
    // lines, which is why the number of presets is checked on its own at the end.
    std::set<std::string> ours, theirs;
    for (const auto& p : presets) {
        char line[64];
        std::snprintf(line, sizeof line, "%03d-%03d %s", p.item->wBank, p.item->wPreset, p.text);
        ours.insert(line);
    }
    // The commands arrive on standard input, and sound goes through the file driver to /dev/null,
    // so no audio device is needed.
    const std::string command = std::string("printf 'inst 1\\nquit\\n' | fluidsynth -n -a file -o "
                                            "audio.file.name=/dev/null ") +
                                bank + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // Keeps only lines shaped like "000-000 name", the format built above for our own list,
        // and so drops the banner and prompts.
        if (line.size() > 8 && line[3] == '-' && line[7] == ' ' && std::isdigit(line[0])) theirs.insert(line);
    }
    pclose(out);
    EXPECT_EQ(presets.count, 136);
    EXPECT_EQ(ours, theirs);
}
