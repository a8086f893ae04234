// The ProTracker reader on byte-built files: tags and their message, channel panning, the period
// and effect tables, sample headers and data, orders naming more patterns than a song holds, and
// truncation.
#include <gtest/gtest.h>

#include "import/AmigaTables.h"
#include "import/MODImport.h"
#include "tests/import/ImportSupport.h"
#include "tests/import/TrackerBytes.h"

using namespace QxTest;

namespace {

// The return value is the reader's verdict, which the tests below compare with 0 for a refused
// file, 1 for one cut short and 2 for a complete one. The memory file is built from a pointer and
// a size, so `bytes` has to outlive this call, as it does in the tests.
int loadBytes(const Bytes& bytes, Qx::PelornModule& song)
{
    Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    return Qx::ProTracker::load(file, song);
}

// A song of one pattern with a marker cell on the last channel of the last row, and one sample
// of four bytes after the pattern data.
MODSong markedSong(const std::string& tag, int channels)
{
    MODSong s;
    s.tag = tag;
    s.channels = channels;
    // The length is counted in 16-bit words, so 2 here stands for the four bytes set below.
    s.samples = {MODSample{"Marker", 2}};
    Bytes p = s.pattern();
    // The very last cell is marked because its place depends on the channel count: a reader that
    // assumed another row width would find the note elsewhere or not at all.
    s.put(p, 63, channels - 1, modCell(1, 428));
    s.patterns = {p};
    // Sample bytes are signed: 0xF6 is -10 and 0x80 is -128, the lowest value there is.
    s.sampleData = {{10, 20, 0xF6, 0x80}};
    return s;
}

} // namespace

TEST(MODImport, TagsNameTheChannelCount)
{
    // Tags are accepted in either case, and the digits in front of CHN or CH give the count.
    const struct
    {
        const char* tag;
        int channels;
    } cases[] = {{"M.K.", 4}, {"m.k.", 4},  {"M!K!", 4},  {"flt4", 4}, {"6CHN", 6},
                 {"8chn", 8}, {"16CH", 16}, {"32ch", 32}, {"64CH", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        auto song = newSong();
        LogWatch watch;
        ASSERT_EQ(loadBytes(buildMOD(markedSong(c.tag, c.channels)), *song), 2);
        EXPECT_EQ(watch.message(), "");
        // Period 428 is entry 24 of the finetune 0 row, and a pitch is that index plus 12, hence
        // 36.
        EXPECT_EQ(cellAt(*song, 0, c.channels - 1, 63).pitch, 36);
        // The pattern's size follows the count: the sample data are read from after it.
        const Qx::PelornSampleFile& data = song->instruments.samples()[0].data;
        // Asserted rather than expected, because the loop below reads four frames.
        ASSERT_EQ(data.length, 4u);
        // Frames are the signed byte over 256, so -128 becomes -0.5 and full scale is half of the
        // float range.
        const float expected[] = {10, 20, -10, -128};
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(data.data.data[0][i], expected[i] / 256.0f) << i;
        // The expression gives 0, 64, 64, 0 and repeats every four channels. For channel 2, 2 ^ 1
        // is 3, whose low bit is set, so it sits at 64; for channel 3, 3 ^ 1 is 2, so it sits at
        // 0.
        for (int c2 = 0; c2 < c.channels; c2++)
            EXPECT_EQ(song->channels[c2].panning, ((c2 ^ (c2 >> 1)) & 1) ? 64 : 0) << c2;
    }
}

TEST(MODImport, UnknownTagsAreRefusedNamingTheTag)
{
    // The tag is kept as bytes because the last case is not printable; the message shows such
    // bytes as \x escapes.
    const struct
    {
        Bytes tag;
        const char* shown;
    } cases[] = {
        {{'F', 'L', 'T', '8'}, "FLT8"}, {{'O', 'C', 'T', 'A'}, "OCTA"},
        {{'9', '9', 'C', 'H'}, "99CH"}, // more channels than a song holds
        {{'0', 'C', 'H', 'N'}, "0CHN"}, {{0x04, 0x80, 0x80, 0x80}, "\\x04\\x80\\x80\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Bytes bytes = buildMOD(markedSong("M.K.", 4));
        // The four tag bytes sit at offset 1080. The rest of the file stays a valid four-channel
        // song, so the tag alone causes the refusal.
        std::copy(c.tag.begin(), c.tag.end(), bytes.begin() + 1080);
        auto song = newSong();
        LogWatch watch;
        EXPECT_EQ(loadBytes(bytes, *song), 0);
        EXPECT_EQ(watch.message(),
                  std::string("ERROR: File is not a recognised MOD format. (") + c.shown + ")");
        EXPECT_EQ(song->title[0], 0) << "the song stays cleared";
        // 120 is the tempo of a song nothing was loaded into; a loaded module starts at 125, as
        // CellsAsTheSongHoldsThem checks.
        EXPECT_EQ(song->tempo, 120.0);
    }
    // A file that ends at or before the tag's end holds no tag.
    for (size_t size : {size_t(0), size_t(1083), size_t(1084)}) {
        Bytes bytes = buildMOD(markedSong("M.K.", 4));
        // At 1084 all four tag bytes are present but nothing follows them; the file is still
        // refused, and the parentheses stay empty.
        bytes.resize(size);
        auto song = newSong();
        LogWatch watch;
        EXPECT_EQ(loadBytes(bytes, *song), 0) << size;
        EXPECT_EQ(watch.message(), "ERROR: File is not a recognised MOD format. ()") << size;
    }
}

TEST(MODImport, PitchTableRows)
{
    const short row0[60] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
                            856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
                            428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
                            214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
                            107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56};
    for (int i = 0; i < 60; i++)
        EXPECT_EQ(Qx::AmigaPitchTable[0][i], row0[i]) << i;
    // Row 8 is finetune -8, a whole semitone down, so its second and third periods are the first
    // two of row 0. Row 1 is slightly sharp, so its periods are a little smaller.
    const short starts[][3] = {{1700, 1604, 1514}, {1814, 1712, 1616}};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(Qx::AmigaPitchTable[1][k], starts[0][k]);
        EXPECT_EQ(Qx::AmigaPitchTable[8][k], starts[1][k]);
    }
    // Every row falls strictly from the lowest note to the highest, one octave apart (halving,
    // within rounding).
    for (int f = 0; f < 16; f++)
        for (int i = 1; i < 60; i++) {
            // A strict fall means that a period occurs at most once in a row, so a lookup has a
            // single answer.
            EXPECT_LT(Qx::AmigaPitchTable[f][i], Qx::AmigaPitchTable[f][i - 1]) << f << " " << i;
            // The first twelve entries have no octave below them to compare with.
            if (i >= 12) {
                EXPECT_NEAR(Qx::AmigaPitchTable[f][i] * 2, Qx::AmigaPitchTable[f][i - 12], 3)
                    << f << " " << i;
            }
        }
    // Index 0 is also the answer for a period that the row lacks (855) and for a row past the
    // table (856 with finetune 16).
    const struct
    {
        short period;
        int finetune, index;
    } lookups[] = {{856, 0, 12}, {1712, 0, 0}, {56, 0, 59}, {850, 1, 12},
                   {855, 0, 0},  {0, 0, 0},    {856, 16, 0}};
    for (const auto& l : lookups)
        EXPECT_EQ(Qx::getAmigaPitch(l.period, l.finetune), l.index) << l.period << " row " << l.finetune;

    // Since index 0 also means "not found", periodPitch gives -1 for 1712 as well, although it is
    // the lowest period of row 0. The lowest pitch it can name is 13, from 1616.
    const struct
    {
        int period, pitch;
    } pitches[] = {{856, 24}, {113, 59}, {428, 36}, {56, 71}, {1616, 13}, {1712, -1}, {0, -1}, {855, -1}};
    for (const auto& p : pitches)
        EXPECT_EQ(Qx::ProTracker::periodPitch(p.period), p.pitch) << p.period;
}

TEST(MODImport, EffectsBecomeTheSongsLetters)
{
    // A few conversions are easy to break. The parameter of D is read as decimal digits, so 0x12
    // is row 12 and comes out as "0C". F sets speed up to 0x1F and tempo from 0x20. C goes to the
    // volume column and leaves no effect. EA0 and EB0 lose their letter but keep the digits "0F"
    // and "F0".
    const struct
    {
        int command, parameter;
        char type;
        const char* digits;
        int volume; // -1: none
    } cases[] = {
        {0x0, 0x00, '.', "00", -1}, {0x0, 0x37, 'J', "37", -1}, {0x1, 0x05, 'F', "05", -1},
        {0x3, 0x00, 'G', "00", -1}, {0x5, 0x00, '.', "00", -1}, {0xA, 0x00, '.', "00", -1},
        {0xA, 0x4F, 'D', "4F", -1}, {0xF, 0x1F, 'A', "1F", -1}, {0xF, 0x20, 'T', "20", -1},
        {0xF, 0x00, '.', "00", -1}, {0xD, 0x12, 'C', "0C", -1}, {0xD, 0x00, 'C', "00", -1},
        {0xC, 0x40, '.', "00", 64}, {0xC, 0x00, '.', "00", 0},  {0xE, 0x15, 'F', "F5", -1},
        {0xE, 0x25, 'E', "F5", -1}, {0xE, 0xA3, 'D', "3F", -1}, {0xE, 0xB3, 'D', "F3", -1},
        {0xE, 0x93, 'Q', "03", -1}, {0xE, 0x45, 'S', "00", -1}, {0xE, 0x75, 'S', "00", -1},
        {0xE, 0x63, 'S', "B3", -1}, {0xE, 0xC2, 'S', "C2", -1}, {0xE, 0xA0, '.', "0F", -1},
        {0xE, 0xB0, '.', "F0", -1}, {0xE, 0x00, '.', "00", -1}, {0xE, 0xE4, 'S', "E4", -1},
    };
    for (const auto& c : cases) {
        Qx::PelornRow cell;
        Qx::ProTracker::convertEffect(cell, c.command, uint8_t(c.parameter));
        const std::string name = std::string(1, "0123456789ABCDEF"[c.command]) + Qx::HexString[c.parameter];
        EXPECT_EQ(cell.PelornSubrowData::type, c.type) << name;
        // The parameter is two characters, read by length and not up to a terminator.
        EXPECT_EQ(std::string(cell.parameter, 2), c.digits) << name;
        EXPECT_EQ(int(int16_t(cell.volume)), c.volume) << name;
    }
}

TEST(MODImport, CellsAsTheSongHoldsThem)
{
    // Instrument numbers in both nibbles, then the obsolete-effect pass: tempo 'T' plays as '@',
    // S0x (from E4x) goes, and a lone instrument becomes a repeated note.
    MODSong s;
    s.samples = {MODSample{"One", 1}};
    Bytes p = s.pattern();
    // Instrument 0x1F needs the high nibble 1 as well as the low nibble F, and must come back as
    // 31.
    s.put(p, 0, 0, modCell(0x1F, 856, 0xF, 0x20));
    // Period 0 means no note, so this cell holds the instrument alone; its pitch is checked as 125
    // below.
    s.put(p, 1, 0, modCell(0x1F, 0));
    s.put(p, 2, 1, modCell(0, 0, 0xE, 0x45));
    s.put(p, 3, 2, modCell(1, 214, 0xC, 0x20));
    s.patterns = {p};
    s.sampleData = {{1, 2}};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildMOD(s), *song), 2);
    const Qx::PelornRow& a = cellAt(*song, 0, 0, 0);
    EXPECT_EQ(a.pitch, 24);
    EXPECT_EQ(a.instrument.number, 31);
    EXPECT_EQ(a.PelornSubrowData::type, '@');
    EXPECT_EQ(std::string(a.parameter, 2), "20");
    EXPECT_EQ(cellAt(*song, 0, 0, 1).pitch, 125);
    EXPECT_EQ(cellAt(*song, 0, 1, 2).PelornSubrowData::type, '.');
    EXPECT_EQ(cellAt(*song, 0, 2, 3).volume, 32);
    EXPECT_EQ(cellAt(*song, 0, 2, 3).pitch, 48);
    EXPECT_EQ(song->patterns[0].length(), 64);
    // The tempo command in row 0 sets 0x20, which is 32, but it stays in its cell: the song's
    // starting tempo remains 125.
    EXPECT_EQ(song->tempo, 125.0);
    EXPECT_EQ(song->speed, 6.0);
    EXPECT_STREQ(song->title, "MOD Song");
}

TEST(MODImport, SampleHeaders)
{
    MODSong s;
    // After the name come length, finetune, volume, loop start and loop length. Lengths and loop
    // points are in words, so 400 words make 800 frames.
    s.samples = {
        {"Looped", 400, 0, 48, 100, 50}, // loop 200..300
        {"One word loop", 400, 0, 64, 0, 1},   {"Fine", 4, 15, 64, 0, 0},
        {"Loop past end", 100, 0, 64, 90, 20}, {"Empty", 0, 0, 64, 0, 0},
        {"Finetune byte", 4, 0xF8, 64, 0, 0}, // only the low nibble counts
    };
    s.patterns = {{}};
    for (const MODSample& m : s.samples)
        s.sampleData.push_back(Bytes(size_t(m.words) * 2, 7));
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildMOD(s), *song), 2);
    const Qx::PelornSample* samples = song->instruments.samples();
    EXPECT_EQ(samples[0].trimmedName(), "Looped");
    EXPECT_EQ(samples[0].defaultVolume, 48);
    EXPECT_EQ(samples[0].loop.type, Qx::Loop::Forward);
    EXPECT_EQ(samples[0].loop.begin, 200u);
    EXPECT_EQ(samples[0].loop.end, 300u);
    EXPECT_EQ(samples[0].data.length, 800u);
    EXPECT_EQ(samples[0].data.bits, 8u);
    EXPECT_EQ(samples[0].data.rate, 44100u);
    EXPECT_EQ(samples[0].data.data.channels, 1u);
    // Six guard frames follow the 800 of the sample, which makes 805 the last valid index.
    EXPECT_EQ(samples[0].data.data.frames, 806u);
    EXPECT_EQ(samples[0].data.data.data[0][805], 7.0f / 256.0f) << "guard frames repeat the last";
    // A loop length of one word is how the format writes "no loop".
    EXPECT_EQ(samples[1].loop.type, Qx::Loop::Off);
    EXPECT_EQ(samples[2].data.speed, 32800u);
    EXPECT_EQ(samples[3].loop.type, Qx::Loop::Forward);
    // The header asks for words 90 to 110, which is frames 180 to 220, while the sample has only
    // 200.
    EXPECT_EQ(samples[3].loop.end, 200u) << "a loop is kept inside the frames";
    EXPECT_EQ(samples[4].data.length, 0u);
    EXPECT_EQ(samples[4].data.bits, 0u);
    // 0xF8 is cut to finetune 8, the lowest speed in the table that FinetuneSpeeds checks.
    EXPECT_EQ(samples[5].data.speed, 31183u);
    EXPECT_EQ(samples[5].data.data.data[0][0], 7.0f / 256.0f) << "the data follow the headers' lengths";
}

TEST(MODImport, FinetuneSpeeds)
{
    // The speeds come from the shared object's tables.
    SharedObjectHold shared;
    // The finetune is a signed nibble: 0 to 7 climb from 33038 by an eighth of a semitone each,
    // then 8 drops to -8 and the values climb again to -1 at 15.
    const uint32_t speeds[16] = {33038, 33277, 33518, 33761, 34006, 34252, 34500, 34750,
                                 31183, 31409, 31637, 31866, 32097, 32330, 32564, 32800};
    for (int f = 0; f < 16; f++)
        EXPECT_EQ(Qx::ProTracker::finetuneSpeed(f), speeds[f]) << f;
}

TEST(MODImport, OrdersNamingMorePatternsThanTheSongHolds)
{
    // The highest order byte is 250: 251 patterns are stored, 200 read, and the sample data come
    // after all of them. The entries after the song's length (3) are left empty.
    MODSong s;
    s.orders = {0, 250, 199};
    s.samples = {MODSample{"After", 2}};
    for (int p = 0; p < 251; p++) {
        Bytes pattern = s.pattern();
        // The volume tells patterns apart (199 % 64 is 7), and the period changes from pattern 200
        // on, where the reader stops keeping them.
        s.put(pattern, 0, 0, modCell(1, p < 200 ? 856 : 428, 0xC, p % 64));
        s.patterns.push_back(pattern);
    }
    s.sampleData = {{1, 2, 3, 4}};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildMOD(s), *song), 2);
    EXPECT_EQ(song->order.entries[0].layer[0], 0);
    // Pattern 250 was not kept, so its order is emptied instead of pointing past the patterns.
    EXPECT_EQ(song->order.entries[1].layer[0], -1);
    EXPECT_EQ(song->order.entries[2].layer[0], 199);
    EXPECT_EQ(song->order.entries[3].layer[0], -1) << "past the song's length";
    EXPECT_EQ(cellAt(*song, 199, 0, 0).volume, 199 % 64);
    // These values come out right only if the reader also steps over the 51 patterns it does not
    // keep.
    const Qx::PelornSampleFile& data = song->instruments.samples()[0].data;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(data.data.data[0][i], float(i + 1) / 256.0f) << i;
}

TEST(MODImport, EveryCutIsAnAnswer)
{
    MODSong s = markedSong("8CHN", 8);
    // Eight words are 16 frames, and the loop runs from frame 4 to 12, so some cuts fall inside
    // it.
    s.samples.push_back({"Second", 8, 3, 64, 2, 4});
    s.sampleData.push_back(Bytes(16, 0x40));
    const Bytes whole = buildMOD(s);
    // One song serves every cut, so each load also has to replace what the load before it left.
    auto song = newSong();
    // The steps of one 64th could miss the edges, so the sizes around the end of the tag and the
    // last byte are added by hand.
    std::vector<size_t> cuts = {1083, 1084, 1085, whole.size() - 1};
    for (size_t k = 0; k <= 64; k++)
        cuts.push_back(whole.size() * k / 64);
    for (size_t cut : cuts) {
        const Bytes part(whole.begin(), whole.begin() + long(cut));
        // Whole, complete; cut after the header, what is there and a partial answer.
        ASSERT_EQ(loadBytes(part, *song), cut <= 1084 ? 0 : cut < whole.size() ? 1 : 2) << cut;
        for (int n = 0; n < 2 && cut > 1084; n++) {
            const Qx::PelornSample& sample = song->instruments.samples()[n];
            // The buffer keeps its full size, guard frames included, even when the file holds less
            // data than the header promises.
            ASSERT_EQ(sample.data.data.frames, sample.data.length + 6) << cut;
            if (sample.loop.type != Qx::Loop::Off) {
                ASSERT_LE(sample.loop.end, sample.data.length) << cut;
            }
        }
    }
    // Cut inside the second sample's data: what is missing is silent.
    const Bytes part(whole.begin(), whole.end() - 5);
    LogWatch watch;
    ASSERT_EQ(loadBytes(part, *song), 1);
    EXPECT_EQ(watch.message(),
              "ERROR: File is cut short: the data of sample 2 and what follows are missing.");
    const Qx::PelornSampleFile& data = song->instruments.samples()[1].data;
    EXPECT_EQ(data.data.data[0][10], 64.0f / 256.0f);
    EXPECT_EQ(data.data.data[0][11], 0.0f);
}
