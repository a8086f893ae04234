// The FastTracker reader on byte-built files: header checks and messages, orders, packed cells,
// the volume column and effects, the pattern header search, instruments with key maps and
// envelopes, sample headers and delta-coded data, the sample and instrument limits, truncation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "import/XMImport.h"
#include "tests/support/AllocCounter.h"
#include "tests/import/ImportSupport.h"
#include "tests/import/TrackerBytes.h"

using namespace QxTest;

namespace {

// The tests read the result as three grades: 0 when the header is refused, 1 when the song is
// loaded but something of it is missing or unsupported, 2 otherwise. A 2 can still come with a
// warning, as with patterns past the limit.
int loadBytes(const Bytes& bytes, Qx::PelornModule& song)
{
    Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    return Qx::FastTracker::load(file, song);
}

// Gives the effect as three characters, such as "A06", or ".00" for none. The parameter is taken
// as exactly two characters, so it needs no terminator, and the qualified name picks the base
// class's type member.
std::string effectOf(const Qx::PelornRow& cell)
{
    return std::string(1, cell.PelornSubrowData::type) + std::string(cell.parameter, 2);
}

// One instrument of one sample playing on every key.
XMInstrument oneSample(const XMSample& sample)
{
    // The key map stays all zero, so each of the 96 keys plays the instrument's sample 0.
    XMInstrument in;
    in.samples = {sample};
    return in;
}

} // namespace

// Each broken file differs from a good one in a single place, so that a refusal can be pinned to
// one check. Two faults share each message or silence: a wrong field, and a file that ends before
// that field.
TEST(XMImport, HeaderChecksAndMessages)
{
    const Bytes good = buildXM(XMSong());
    Bytes noMagic = good, noEof = good, older = good;
    // Byte 9 is the M of "Extended Module: ", so the signature is compared with regard to case.
    // The 16-byte cut below lacks only the signature's closing blank and is refused the same way.
    noMagic[9] = 'm';
    // Byte 37 holds the 0x1A marker. Both its loss here and the cut to 37 bytes, which ends just
    // before it, are refused with no message at all.
    noEof[37] = 0;
    XMSong old;
    // The version is the 16-bit field at offset 58, so a cut to 58 bytes ends just before it and
    // has to be reported like a version that is too old.
    old.version = 0x0103;
    older = buildXM(old);
    const struct
    {
        Bytes bytes;
        const char* message;
    } cases[] = {
        {noMagic, "ERROR: File is not Fast Tracker format."},
        {Bytes(good.begin(), good.begin() + 16), "ERROR: File is not Fast Tracker format."},
        {Bytes(good.begin(), good.begin() + 37), ""},
        {noEof, ""},
        {older, "ERROR: Older XM format (<v1.04) not supported."},
        {Bytes(good.begin(), good.begin() + 58), "ERROR: Older XM format (<v1.04) not supported."},
    };
    for (const auto& c : cases) {
        auto song = newSong();
        LogWatch watch;
        EXPECT_EQ(loadBytes(c.bytes, *song), 0) << c.message << " " << c.bytes.size();
        EXPECT_EQ(watch.message(), c.message) << c.bytes.size();
        // The files state tempo 125, so 120 here shows that a refused file does not get as far as
        // changing the song's tempo.
        EXPECT_EQ(song->tempo, 120.0);
    }
    auto song = newSong();
    LogWatch watch;
    EXPECT_EQ(loadBytes(good, *song), 2);
    EXPECT_EQ(watch.message(), "");
    EXPECT_STREQ(song->title, "XM Song");
    EXPECT_EQ(song->speed, 6.0);
    EXPECT_EQ(song->tempo, 125.0);
}

TEST(XMImport, OrdersAndPatterns)
{
    XMSong s;
    // Three patterns exist, so 1 and 0 name patterns while 254 does not. The skipped order keeps
    // its place as -2 instead of closing the gap, and the entry after the last order is -1.
    s.orders = {1, 254, 0};
    // The row counts 32, 0 and 300 each end at 64 rows, for different reasons. In the second and
    // third patterns only the count is set aside: their cells are still read, which the pitches
    // below check.
    s.patterns = {xmPattern(32, {}), xmPattern(0, xmPackRows({{{}, {}, {}, {49}}}, 4)),
                  xmPattern(300, xmPackRows({{{50}}}, 4))};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildXM(s), *song), 2);
    const int orders[] = {1, -2, 0, -1}; // 254 names no pattern of the file: passed over
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(song->order.entries[i].layer[0], orders[i]) << i;
    EXPECT_EQ(song->patterns[0].length(), 64) << "no packed data: as cleared";
    EXPECT_EQ(song->patterns[1].length(), 64) << "row count 0";
    EXPECT_EQ(song->patterns[2].length(), 64) << "row count 300";
    // Arguments run pattern, channel, row. The note was packed as the fourth cell of the first
    // row, after three one-byte empty cells, and 49 becomes 49 + 11 = 60.
    EXPECT_EQ(cellAt(*song, 1, 3, 0).pitch, 60);
    EXPECT_EQ(cellAt(*song, 2, 0, 0).pitch, 61);
}

// Calls the converter directly, without a file or the passes that run over a loaded song. An
// effect can therefore look different here than after a load: 0xF with 0x7D gives "T7D" here,
// while a loaded F80 reads "@80".
TEST(XMImport, CellsConverted)
{
    const struct
    {
        XMCell in;
        // Notes 1 to 96 move up by 11, so 1 gives 12 and 96 gives 107, and 97 becomes the note
        // off, 127. A missing pitch or volume is -1, but a missing instrument is 0. Volume column
        // values 0x10 to 0x50 stand for 0 to 64, and a volume command wins over the column.
        int pitch, instrument, volume;
        // The pattern break's parameter is decimal digits in the file and a plain number in the
        // song: 0x12 means row 12, hence "C0C". Extended commands are chosen by the parameter's
        // high digit, so 0xA3 and 0xB3 become slides "D3F" and "DF3" with the low digit 3 as the
        // amount.
        const char* effect;
    } cases[] = {
        {{97}, 127, 0, -1, ".00"},
        {{49}, 60, 0, -1, ".00"},
        {{1}, 12, 0, -1, ".00"},
        {{96}, 107, 0, -1, ".00"},
        {{98}, -1, 0, -1, ".00"}, // undefined notes carry no pitch
        {{127}, -1, 0, -1, ".00"},
        {{49 | 128}, 60, 0, -1, ".00"}, // only the low 7 bits are the note
        {{-1, 5}, -1, 5, -1, ".00"},
        {{-1, -1, 0x50}, -1, 0, 64, ".00"},
        {{-1, -1, 0x10}, -1, 0, 0, ".00"},
        {{-1, -1, 0x51}, -1, 0, -1, ".00"},
        {{-1, -1, 0xC8}, -1, 0, -1, ".00"},
        {{-1, -1, -1, 0xC, 0x30}, -1, 0, 48, ".00"},
        {{-1, -1, 0x20, 0xC}, -1, 0, 0, ".00"}, // C without its parameter: volume 0
        {{-1, -1, -1, 0xD, 0x12}, -1, 0, -1, "C0C"},
        {{-1, -1, -1, 0xF, 0x06}, -1, 0, -1, "A06"}, // speed below 0x20, tempo from it on
        {{-1, -1, -1, 0xF, 0x1F}, -1, 0, -1, "A1F"},
        {{-1, -1, -1, 0xF, 0x7D}, -1, 0, -1, "T7D"},
        {{-1, -1, -1, 0xF, 0x00}, -1, 0, -1, ".00"},
        {{-1, -1, -1, 0xE, 0xA3}, -1, 0, -1, "D3F"},
        {{-1, -1, -1, 0xE, 0xB3}, -1, 0, -1, "DF3"},
        {{-1, -1, -1, 0xE, 0x95}, -1, 0, -1, "Q05"},
        {{-1, -1, -1, 0xE, 0x12}, -1, 0, -1, "FF2"},
        {{-1, -1, -1, 0xE, 0x47}, -1, 0, -1, "S00"},
        {{-1, -1, -1, 0xE}, -1, 0, -1, ".00"},
        {{-1, -1, -1, -1, 0x37}, -1, 0, -1, "J37"},
        {{-1, -1, -1, 1}, -1, 0, -1, "F00"},
        {{-1, -1, -1, 0}, -1, 0, -1, ".00"},
        {{-1, -1, -1, 0xA, 0x0F}, -1, 0, -1, "D0F"},
        {{-1, -1, -1, 32, 0x13}, -1, 0, -1, "FE3"}, // the extra-fine bank, only command 32 reaches
        {{-1, -1, -1, 32, 0x53}, -1, 0, -1, ".03"},
        {{-1, -1, -1, 35, 0x13}, -1, 0, -1, ".00"}, // past the table: no effect
        {{-1, -1, -1, 255, 0x13}, -1, 0, -1, ".00"},
    };
    for (const auto& c : cases) {
        // The fields go over in the same order, and -1 keeps its meaning of a field the packed
        // cell left out. That is not the same as 0: command 0xE without a parameter gives no
        // effect.
        Qx::FastTracker::Cell in{c.in.note, c.in.instrument, c.in.volume, c.in.type, c.in.parameter};
        Qx::PelornRow cell;
        Qx::FastTracker::convertCell(in, cell);
        SCOPED_TRACE(testing::Message() << c.in.note << " " << c.in.instrument << " " << c.in.volume << " "
                                        << c.in.type << " " << c.in.parameter);
        EXPECT_EQ(cell.pitch, c.pitch);
        EXPECT_EQ(cell.instrument.number, c.instrument);
        // The cast makes a stored 0xFFFF read as -1, so the table can write "no volume" as a plain
        // negative number.
        EXPECT_EQ(int(int16_t(cell.volume)), c.volume);
        EXPECT_EQ(effectOf(cell), c.effect);
    }
}

TEST(XMImport, PackedPatternsAsTheSongHoldsThem)
{
    // Unpacked and packed cells side by side, a lone instrument (the obsolete-effect pass turns
    // it into a note off), instruments of 100 and up and channels past 64 dropped, and data that
    // end before the rows do.
    XMSong s;
    // Two channels more than the 64 that are kept. Their bytes must still be read, or the cells of
    // the next row would land on the wrong channels.
    s.channels = 66;
    std::vector<std::vector<XMCell>> rows(3, std::vector<XMCell>(66));
    // All five fields are present, so xmPack writes five bare bytes without a mask byte. The
    // reader has to tell this form from the packed one by the first byte's high bit: 49 has it
    // clear, a mask byte has it set.
    rows[0][0] = {49, 1, 0x30, 0xE, 0x45}; // E4x: S00, which the pass drops
    rows[0][1] = {0, 5, 0, 0, 0};
    rows[0][2] = {50, 100};
    rows[0][65] = {51, 1};
    rows[1][0] = {-1, -1, -1, 0xF, 0x80};
    rows[2][3] = {60, 2};
    Bytes packed = xmPackRows(rows, 66);
    // The last 62 cells of row 2 are empty and take one byte each, so dropping 66 - 4 = 62 bytes
    // cuts exactly channels 4 to 65. The pattern still states 16 rows, which leaves the reader
    // without data in the middle of row 2.
    packed.resize(packed.size() - 66 + 4); // row 2 ends after channel 3
    s.patterns = {xmPattern(16, packed)};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildXM(s), *song), 2);
    EXPECT_EQ(song->patterns[0].length(), 16);
    const Qx::PelornRow& a = cellAt(*song, 0, 0, 0);
    EXPECT_EQ(a.pitch, 60);
    EXPECT_EQ(a.instrument.number, 1);
    // Column value 0x30 less the 0x10 that stands for silence: 48 - 16 = 32.
    EXPECT_EQ(a.volume, 32);
    EXPECT_EQ(effectOf(a), ".00");
    EXPECT_EQ(cellAt(*song, 0, 1, 0).pitch, 127) << "a lone instrument";
    EXPECT_EQ(cellAt(*song, 0, 2, 0).pitch, -1) << "instrument 100 drops the cell";
    EXPECT_EQ(effectOf(cellAt(*song, 0, 0, 1)), "@80") << "F80 sets the tempo";
    EXPECT_EQ(cellAt(*song, 0, 3, 2).pitch, 71);
    // Cells past the end of the data must stay empty. A channel that was never written may have no
    // track at all, so the pointer is tested before the cell is looked up.
    for (int c = 4; c < 64; c++)
        EXPECT_TRUE(song->patterns[0].tracks.get(c) == nullptr || cellAt(*song, 0, c, 2).pitch < 0) << c;
}

TEST(XMImport, EmptyCellsTakeNoMemory)
{
    // A pattern of empty packed cells reads without a row made for any of them: a long song's
    // empty cells would otherwise take megabytes while it loads.
    auto allocationsFor = [](uint16_t rows) {
        XMSong s;
        s.channels = 32;
        std::vector<std::vector<XMCell>> cells(rows, std::vector<XMCell>(32));
        cells[0][0] = {49, 1};
        s.patterns = {xmPattern(rows, xmPackRows(cells, 32))};
        const Bytes bytes = buildXM(s);
        auto song = newSong();
        // The count starts once the file's bytes and the song exist, so that building them, which
        // grows with the row count, does not blur the cost of the load.
        const std::size_t before = QxTest::allocationsOnThisThread();
        EXPECT_EQ(loadBytes(bytes, *song), 2);
        return QxTest::allocationsOnThisThread() - before;
    };
    const std::size_t one = allocationsFor(1), full = allocationsFor(256);
    // 256 x 32 cells less the 1 x 32 of the small pattern make the 8,160. One allocation for each
    // of them would pass the margin of 64 by far, while a few larger blocks fit within it.
    EXPECT_LT(full, one + 64) << "8,160 more empty cells";
}

TEST(XMImport, PatternHeaderSearch)
{
    // A header length of 300 is no header: the search moves on byte by byte and finds the next
    // plausible one, here 2 bytes later. A length running past the end of the file ends the
    // search at the end.
    XMSong s;
    s.orders = {0, 1};
    const Bytes first = xmPattern(4, xmPackRows({{{49}}}, 4));
    Bytes shifted(2, 0);
    shifted[0] = 0x2C; // with the next bytes: 300
    shifted[1] = 0x01;
    append(shifted, xmPattern(4, xmPackRows({{{61}}}, 4)));
    s.patterns = {first, shifted};
    Bytes bytes = buildXM(s);
    auto song = newSong();
    ASSERT_EQ(loadBytes(bytes, *song), 2);
    // The first pattern must be used up to its last byte, as the search for the second starts
    // right behind it.
    EXPECT_EQ(cellAt(*song, 0, 0, 0).pitch, 60);
    EXPECT_EQ(cellAt(*song, 1, 0, 0).pitch, 72);

    XMSong far;
    far.patterns = {xmPattern(4, xmPackRows({{{49}}}, 4), 0xFFFFFFF0)};
    // No header is found: the pattern is missing, and the import says so.
    ASSERT_EQ(loadBytes(buildXM(far), *song), 1);
    // The same song held pitch 60 in this cell after the first load, so -1 also shows that a load
    // clears what an earlier one left.
    EXPECT_EQ(cellAt(*song, 0, 0, 0).pitch, -1);
}

TEST(XMImport, InstrumentsKeyMapsAndEnvelopes)
{
    XMInstrument lead;
    lead.name = "Lead";
    lead.samples = {{}, {}};
    lead.samples[0].data = xmDelta({1}, false);
    lead.samples[1].data = xmDelta({2}, false);
    for (int k = 0; k < 96; k++)
        lead.keys[k] = k < 48 ? 0 : 1;
    // After the points come the count, the sustain point, the loop's first and last point, and the
    // flags: 1 switches the envelope on, 2 the sustain, 4 the loop. The panning envelope below
    // states a loop from 0 to 1 but only flag 1, so its loop must stay off.
    lead.volume = {{{0, 64}, {10, 32}, {30, 0}}, 3, 1, 0, 2, 1 | 2 | 4};
    lead.panning = {{{0, 0}, {20, 64}}, 2, 0, 0, 1, 1};
    lead.fadeout = 300;
    lead.vibratoType = 2;
    lead.vibratoSweep = 9;
    lead.vibratoDepth = 5;
    lead.vibratoRate = 7;
    // Without samples the instrument's header is 29 bytes long instead of 263. The reader has to
    // go by the stated size to find the next instrument.
    XMInstrument quiet;
    quiet.name = "Nothing";
    XMInstrument bass = oneSample({});
    bass.samples[0].data = xmDelta({3}, false);
    bass.fadeout = 100;
    // Both the flags, left at 0, and the count rule this envelope out, so the instrument ends up
    // without one. That in turn decides its fade-out below.
    bass.volume.count = 40; // more points than an envelope holds
    XMSong s;
    s.instruments = {lead, quiet, bass};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildXM(s), *song), 2);

    const Qx::PelornInstrument& a = song->instruments[0];
    EXPECT_EQ(std::string(a.name, 25), "Lead" + std::string(21, ' '));
    const struct
    {
        // The file's 96 keys begin at song key 12: file keys 0 to 47 become 12 to 59 and 48 to 95
        // become 60 to 107. Keys outside that range get 0, no sample, as sample numbers count from
        // 1. The pitch stays the key's own for all of them.
        int key, sample;
    } keys[] = {{0, 0}, {11, 0}, {12, 1}, {59, 1}, {60, 2}, {107, 2}, {108, 0}, {119, 0}};
    for (const auto& k : keys) {
        EXPECT_EQ(a.keyMap.keySample(k.key), k.sample) << k.key;
        EXPECT_EQ(a.keyMap.row(k.key).pitch, k.key) << k.key;
    }
    const Qx::PelornEnvelope& volume = a.envelopes[0];
    EXPECT_EQ(volume.enabled, 1);
    EXPECT_EQ(volume.count, 3u);
    EXPECT_EQ(volume.nodes[1].tick, 10);
    EXPECT_EQ(volume.nodes[1].value, 32);
    // A node's slope is that of the line leading to it: from 32 at tick 10 to 0 at tick 30 the
    // value falls 32 over 20 ticks.
    EXPECT_FLOAT_EQ(volume.nodes[2].slope, -32.0f / 20.0f);
    EXPECT_EQ(volume.sustain.type, Qx::Loop::Forward);
    EXPECT_EQ(volume.sustain.begin, 1u);
    EXPECT_EQ(volume.sustain.end, 1u);
    EXPECT_EQ(volume.loop.type, Qx::Loop::Forward);
    EXPECT_EQ(volume.loop.end, 2u);
    const Qx::PelornEnvelope& panning = a.envelopes[1];
    EXPECT_EQ(panning.enabled, 1);
    EXPECT_EQ(panning.sustain.type, Qx::Loop::Off);
    EXPECT_EQ(panning.loop.type, Qx::Loop::Off);
    EXPECT_FLOAT_EQ(panning.nodes[1].slope, 64.0f / 20.0f);
    // 300 x 1024 / 32768 is 9.375, which is held as 9.
    EXPECT_EQ(a.fadeOut, 9) << "300 of 32768 a tick, as near as 1024 holds it";
    const Qx::PelornSample& first = song->instruments.samples()[0];
    // The file states the vibrato once for the instrument, but the song keeps it with the sample,
    // so it is looked up there.
    EXPECT_EQ(first.vibrato, (Qx::PelornSample::Vibrato{0, 2, 5, 7}));

    EXPECT_EQ(song->instruments[1].trimmedName(), "Nothing");
    // The third instrument's sample numbers follow the first's two.
    const Qx::PelornInstrument& c = song->instruments[2];
    EXPECT_EQ(c.keyMap.keySample(40), 3);
    EXPECT_EQ(c.fadeOut, 0) << "no volume envelope: a key-off silences it";
    EXPECT_EQ(c.envelopes[0].count, 0u);
    // Sample number 3 sits at index 2. Values of 8 bits are held divided by 256 and those of 16
    // bits by 65536, so both cover -0.5 up to just under 0.5.
    EXPECT_EQ(song->instruments.samples()[2].data.data.data[0][0], 3.0f / 256.0f);
}

TEST(XMImport, SampleHeadersAndData)
{
    std::vector<int> ramp;
    for (int i = 0; i < 500; i++)
        ramp.push_back(i * 131 - 32768);
    XMSample sixteen;
    sixteen.data = xmDelta(ramp, true); // 1000 bytes
    // Loop points and lengths are bytes in the file and frames in the song. At two bytes a frame,
    // 200 and 400 give a loop from 100 to 100 + 200 = 300.
    sixteen.loopStart = 200;
    sixteen.loopLength = 400;
    sixteen.type = 16 | 1;
    sixteen.panning = 255;
    sixteen.volume = 40;
    sixteen.name = "Sixteen";
    XMSample eight;
    // The step from -128 to 127 is 255, which is stored as the byte 0xFF. Decoding has to wrap at
    // 8 bits to get back to 127.
    eight.data = xmDelta({-128, 127, 0, -1, 100}, false);
    eight.data.push_back(0); // one byte past the frames it states
    eight.type = 2;
    eight.loopStart = 1;
    eight.loopLength = 3;
    eight.relativeNote = 12;
    eight.panning = 0;
    XMSample odd;
    odd.data = xmDelta({1000, -1000}, true);
    // The sample headers come first and then the data of all samples in turn. If this byte were
    // not passed over, the next sample would begin with 0x55 instead of its 9.
    odd.data.push_back(0x55); // an odd byte of 16-bit data is passed over
    odd.type = 16;
    XMSample after;
    after.data = xmDelta({9}, false);
    after.type = 3; // both loop bits: forward; loop length 0: off
    XMInstrument in;
    in.samples = {sixteen, eight, odd, after};
    XMSong s;
    s.instruments = {in};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildXM(s), *song), 2);
    const Qx::PelornSample* samples = song->instruments.samples();

    const Qx::PelornSample& a = samples[0];
    EXPECT_EQ(a.data.length, 500u);
    EXPECT_EQ(a.data.bits, 16u);
    EXPECT_EQ(a.data.channels, 1u);
    EXPECT_EQ(a.loop.type, Qx::Loop::Forward);
    EXPECT_EQ(a.loop.begin, 100u);
    EXPECT_EQ(a.loop.end, 300u);
    // The file's panning 0 to 255 becomes 0 to 64, with both ends reached exactly.
    EXPECT_EQ(a.defaultPanning, 64);
    EXPECT_EQ(a.defaultVolume, 40);
    EXPECT_EQ(a.trimmedName(), "Sixteen");
    EXPECT_EQ(a.data.speed, 8363u);
    for (int i = 0; i < 500; i++)
        ASSERT_EQ(a.data.data.data[0][i], float(ramp[size_t(i)]) / 65536.0f) << i;

    const Qx::PelornSample& b = samples[1];
    EXPECT_EQ(b.data.length, 6u);
    EXPECT_EQ(b.loop.type, Qx::Loop::PingPong);
    EXPECT_EQ(b.data.speed, 16725u);
    EXPECT_EQ(b.defaultPanning, 0);
    // The closing 0 byte is a step of zero, so the sixth frame repeats 100.
    const float eightValues[] = {-128, 127, 0, -1, 100, 100};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(b.data.data.data[0][i], eightValues[i] / 256.0f) << i;

    EXPECT_EQ(samples[2].data.length, 2u);
    EXPECT_EQ(samples[2].data.data.data[0][1], -1000.0f / 65536.0f);
    EXPECT_EQ(samples[3].data.data.data[0][0], 9.0f / 256.0f) << "after the odd byte";
    EXPECT_EQ(samples[3].loop.type, Qx::Loop::Off);

    const struct
    {
        // Finetune counts 128ths of a semitone: 64 is half a semitone up and -128 a whole one
        // down. An octave up is 16725, not 2 x 8363 = 16726, so the result cannot be had by
        // scaling the whole number 8363.
        int relativeNote, finetune;
        uint32_t hz;
    } frequencies[] = {{0, 0, 8363},  {12, 0, 16725}, {1, 0, 8860},
                       {0, 64, 8608}, {-12, 0, 4181}, {0, -128, 7893}};
    for (const auto& f : frequencies)
        EXPECT_EQ(Qx::FastTracker::baseFrequency(f.relativeNote, f.finetune), f.hz)
            << f.relativeNote << " " << f.finetune;
}

TEST(XMImport, StereoSamplesHoldLeftThenRight)
{
    // Each channel's frames follow one another, each channel delta-coded from 0.
    XMSample stereo;
    append(stereo.data, xmDelta({10, 20, 30}, false));
    append(stereo.data, xmDelta({-5, -6, -7}, false));
    stereo.type = 32 | 1;
    // Bytes over both channels: 2 and 4 halve to frame 1 and a length of 2, so the loop runs from
    // 1 to 3.
    stereo.loopStart = 2;
    stereo.loopLength = 4;
    XMSong s;
    s.instruments = {oneSample(stereo)};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildXM(s), *song), 2);
    const Qx::PelornSample& sample = song->instruments.samples()[0];
    ASSERT_EQ(sample.data.length, 3u);
    ASSERT_EQ(sample.data.data.channels, 2u);
    EXPECT_EQ(sample.loop.begin, 1u);
    EXPECT_EQ(sample.loop.end, 3u);
    // Had the right channel gone on from the left one's last value, its first frame would be 30 -
    // 5 = 25 instead of -5.
    const float left[] = {10, 20, 30}, right[] = {-5, -6, -7};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(sample.data.data.data[0][i], left[i] / 256.0f) << i;
        EXPECT_EQ(sample.data.data.data[1][i], right[i] / 256.0f) << i;
    }
}

TEST(XMImport, SampleAndInstrumentLimits)
{
    // A 4-bit sample is left out with its warning; a stated length past the file's end gives
    // the frames the bytes hold.
    XMSample packed;
    packed.data = Bytes(10, 0x11);
    // The value 0xAD in this header byte marks the 4-bit packing. The ten data bytes still have to
    // be skipped for the next sample to start at its own.
    packed.reserved = 0xAD;
    XMSample huge;
    huge.length = 0xFFFFFFFF;
    huge.data = xmDelta({4, 5, 6}, false);
    XMSong s;
    XMInstrument in;
    in.samples = {packed, huge};
    s.instruments = {in};
    auto song = newSong();
    LogWatch watch;
    EXPECT_EQ(loadBytes(buildXM(s), *song), 1);
    EXPECT_EQ(
        watch.lines(),
        (std::vector<std::string>{
            "WARNING: XM file uses 4-bit samples (not supported).",
            "ERROR: File is cut short: the sample data of instrument 1 and what follows are missing."}));
    EXPECT_TRUE(song->instruments.samples()[0].data.data.empty());
    EXPECT_EQ(song->instruments.samples()[1].data.length, 3u);
    EXPECT_EQ(song->instruments.samples()[1].data.data.data[0][2], 6.0f / 256.0f);

    // 33 samples end the instrument reading: that one keeps its name, later ones stay empty.
    XMSong many;
    XMInstrument first = oneSample({});
    first.samples[0].data = {1};
    XMInstrument tooMany;
    tooMany.name = "Too many";
    // The count field alone says 33; no sample headers follow. The result is still 2, so stopping
    // here is not counted as a file cut short.
    tooMany.sampleCount = 33;
    many.instruments = {first, tooMany, first};
    ASSERT_EQ(loadBytes(buildXM(many), *song), 2);
    EXPECT_EQ(song->instruments[1].trimmedName(), "Too many");
    EXPECT_EQ(song->instruments[2].trimmedName(), "");
    EXPECT_TRUE(song->instruments.samples()[1].data.data.empty());

    // 120 instruments: 99 are read.
    XMSong crowd;
    for (int i = 0; i < 120; i++) {
        XMInstrument named;
        named.name = "I" + std::to_string(i);
        crowd.instruments.push_back(named);
    }
    ASSERT_EQ(loadBytes(buildXM(crowd), *song), 2);
    EXPECT_EQ(song->instruments[98].trimmedName(), "I98");
}

TEST(XMImport, LimitsPassedWarnOnce)
{
    // Patterns past 200 and samples past 2000 are left out, their data passed over, and a file
    // that passes a limit many times over logs one line for it, not one per item.
    const char* patternsLine = "WARNING: XM file contains more than 200 patterns.";
    const char* samplesLine = "WARNING: XM file contains more than 99 samples.";
    const char* fourBitLine = "WARNING: XM file uses 4-bit samples (not supported).";

    XMSong patterns;
    // Each pattern carries a note made from its number. Pattern 200 would show pitch 32 if it were
    // stored over pattern 0, whose pitch is 12.
    for (int p = 0; p < 202; p++)
        patterns.patterns.push_back(xmPattern(1, xmPackRows({{{1 + p % 90}}}, 4)));
    XMInstrument after = oneSample({});
    after.samples[0].data = xmDelta({5, 6}, false);
    patterns.instruments = {after};

    XMSong promised;
    promised.patterns.assign(patterns.patterns.begin(), patterns.patterns.begin() + 201);
    promised.patternCount = 65535;

    // 63 instruments of 32 samples reach sample 2016: the last instrument's samples past 2000
    // are dropped, and three 4-bit samples are emptied.
    XMSong samples;
    for (int i = 0; i < 63; i++) {
        XMInstrument in;
        for (int j = 0; j < 32; j++) {
            XMSample one;
            one.data = {uint8_t(j)};
            const int n = i * 32 + j;
            // The first and last sample of instrument 0 and the first of instrument 1: the
            // neighbours on both sides of an instrument's end must keep their data and numbers.
            one.reserved = (n == 0 || n == 31 || n == 32) ? 0xAD : 0;
            in.samples.push_back(one);
        }
        for (int k = 0; k < 96; k++)
            in.keys[k] = uint8_t(k % 32);
        samples.instruments.push_back(in);
    }

    const auto sample = [](const Qx::PelornModule& song, int n) -> const Qx::PelornSampleFile& {
        // The stated return type keeps this a reference; left to deduction, the lambda would
        // return the sample's data by value.
        return song.instruments.samples()[n].data;
    };
    const struct
    {
        const char* what;
        // A reference to the songs built above, which therefore have to outlive the table.
        const XMSong& song;
        int result;
        std::vector<std::string> lines;
        std::function<void(const Qx::PelornModule&)> check;
    } cases[] = {
        {"202 patterns, an instrument after them",
         patterns,
         2,
         {patternsLine},
         [&](const Qx::PelornModule& song) {
             EXPECT_EQ(cellAt(song, 0, 0, 0).pitch, 12) << "pattern 200 does not land on 0";
             EXPECT_EQ(cellAt(song, 199, 0, 0).pitch, 1 + 199 % 90 + 11);
             EXPECT_EQ(sample(song, 0).data.data[0][1], 6.0f / 256.0f)
                 << "instruments follow the skipped data";
         }},
        {"65,535 patterns promised, 201 present",
         promised,
         1,
         {patternsLine, "ERROR: File is cut short: pattern 201 and what follows are missing."},
         [&](const Qx::PelornModule& song) { EXPECT_EQ(cellAt(song, 199, 0, 0).pitch, 1 + 199 % 90 + 11); }},
        {"2016 samples, three of them 4-bit",
         samples,
         1,
         {fourBitLine, samplesLine},
         [&](const Qx::PelornModule& song) {
             for (int n : {0, 31, 32})
                 EXPECT_TRUE(sample(song, n).data.empty()) << n;
             EXPECT_EQ(sample(song, 1).data.data[0][0], 1.0f / 256.0f);
             EXPECT_EQ(sample(song, 1999).data.data[0][0], 15.0f / 256.0f); // 62 x 32 + 15
             // Instrument 62 starts after 62 x 32 = 1984 samples, so its sample 15 is number 1984
             // + 15 + 1 = 2000, the last one kept. The next would be 2001, and its key falls back
             // to 0, no sample.
             EXPECT_EQ(song.instruments[62].keyMap.keySample(12 + 15), 2000);
             EXPECT_EQ(song.instruments[62].keyMap.keySample(12 + 16), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto song = newSong();
        LogWatch watch;
        EXPECT_EQ(loadBytes(buildXM(c.song), *song), c.result);
        EXPECT_EQ(watch.lines(), c.lines);
        c.check(*song);
    }
}

TEST(XMImport, EveryCutIsAnAnswer)
{
    XMSong s;
    s.patterns = {xmPattern(8, xmPackRows({{{49, 1, 0x40, 0xA, 0x0F}}, {{97}}}, 4))};
    XMSample looped;
    looped.data = xmDelta({1, 2, 3, 4, 5, 6, 7, 8}, true);
    looped.type = 16 | 1;
    looped.loopStart = 4;
    looped.loopLength = 8;
    XMSample stereo;
    stereo.data = Bytes(12, 3);
    stereo.type = 32 | 2;
    stereo.loopLength = 12;
    XMInstrument in;
    in.samples = {looped, stereo};
    in.volume = {{{0, 64}, {4, 0}}, 2, 0, 0, 1, 5};
    s.instruments = {in, oneSample(looped)};
    const Bytes whole = buildXM(s);
    // One song takes all the cuts in turn, so each load also has to cope with what the one before
    // it left behind.
    auto song = newSong();
    // Every cut through the header and through the sample data, and 64 between.
    std::vector<size_t> cuts;
    // The last 60 bytes take in the last instrument's 40-byte sample header and its 16 bytes of
    // data. The divisor cannot be zero, as the fixed header alone makes the file 336 bytes long.
    for (size_t cut = 0; cut <= whole.size(); cut++)
        if (cut < 90 || cut + 60 >= whole.size() || cut % (whole.size() / 64) == 0) cuts.push_back(cut);
    for (size_t cut : cuts) {
        const Bytes part(whole.begin(), whole.begin() + long(cut));
        LogWatch watch;
        const int result = loadBytes(part, *song);
        // The version field ends at byte 60. A shorter file cannot pass the header checks, and
        // from there on a cut costs only what lies behind it.
        ASSERT_EQ(result, cut < 60 ? 0 : cut < whole.size() ? 1 : 2) << cut;
        if (cut >= 60 && cut < whole.size()) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix. An empty log fails it too.
            EXPECT_EQ(watch.message().rfind("ERROR: File is cut short: ", 0), 0u)
                << cut << ": " << watch.message();
        }
        for (int n = 0; n < 3; n++) {
            const Qx::PelornSample& sample = song->instruments.samples()[n];
            if (sample.data.data.empty()) continue;
            // A loaded sample's buffer is 6 frames longer than the sound itself, however few
            // frames the cut has left.
            ASSERT_EQ(sample.data.data.frames, sample.data.length + 6) << cut;
            if (sample.loop.type != Qx::Loop::Off) {
                // The first sample's loop covers frames 2 to 6 of 8. Where a cut leaves fewer
                // frames, the loop must be shortened to fit or switched off, never left empty or
                // reaching past the data.
                ASSERT_LT(sample.loop.begin, sample.loop.end) << cut;
                ASSERT_LE(sample.loop.end, sample.data.length) << cut;
            }
        }
    }
}
