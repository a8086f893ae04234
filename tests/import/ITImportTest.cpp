// The Impulse Tracker reader on byte-built files: its results and messages, the conversions of
// header, orders, channels, pattern cells, instruments, envelopes and samples, and its answers
// to malformed and truncated files.
#include <gtest/gtest.h>

#include <cmath>

#include "import/ITImport.h"
#include "tests/import/ImportSupport.h"

using namespace QxTest;
using Qx::ImpulseTracker::load;

namespace {

// Returns the reader's own answer, which the tests below compare: 2 for a complete import, 1 for a
// partial one and 0 when the bytes are not an Impulse Tracker file. The song may hold data after a
// 1, so a caller can check what was kept.
int loadBytes(const Bytes& bytes, Qx::PelornModule& song)
{
    Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    return load(file, song);
}

// One instrument, one 8-bit sample of 4 frames and one pattern of the given cells.
ITSong oneChannelSong(const std::vector<ITCell>& cells, uint16_t rows = 64)
{
    // Fields not set here keep the defaults of ITSong. Tests that compute table positions rely on
    // this shape: two order bytes, then one instrument offset, one sample offset and one pattern
    // offset of four bytes each.
    ITSong s;
    s.instruments = {itInstrument()};
    s.samples = {itSample(4)};
    s.sampleData = {Bytes{0, 10, 20, 30}};
    s.patterns = {itPattern(itPack(cells), rows)};
    return s;
}

} // namespace

// Damages one magic at a time in an otherwise good file, so each result can be traced to a single
// changed byte. Each case is loaded twice, with and without the shared object that owns the log.
TEST(ITImport, ResultsAndMessages)
{
    ITSong good = oneChannelSong({{60, 1}});
    Bytes notIT = buildIT(good);
    notIT[3] = 'X';
    ITSong badInstrument = good;
    badInstrument.instruments = {itInstrument("First"), itInstrument("Second")};
    Bytes secondBroken = buildIT(badInstrument);
    // The second instrument's magic: its offset follows the first's in the table.
    const uint32_t second = secondBroken[192 + 2 + 4] | secondBroken[192 + 2 + 5] << 8 |
                            secondBroken[192 + 2 + 6] << 16 | uint32_t(secondBroken[192 + 2 + 7]) << 24;
    // Only the first letter of the second instrument is changed, so the first instrument can still
    // be read before the reader stops.
    secondBroken[second] = 'X';
    Bytes sampleBroken = buildIT(good);
    // With one instrument, the entry after it in the offset table belongs to the sample. Two of
    // its four bytes are enough, because a file this small has no offset above 65535.
    const uint32_t sample = sampleBroken[192 + 2 + 4] | sampleBroken[192 + 2 + 5] << 8;
    sampleBroken[sample + 3] = 'X';

    // A broken instrument and a broken sample both give 1, but only the instrument is expected to
    // log a message.
    struct Case
    {
        const char* name;
        Bytes bytes;
        int result;
        std::string message;
    } cases[] = {
        {"complete", buildIT(good), 2, ""},
        {"no IMPM", notIT, 0, "ERROR: File is not Impulse Tracker format."},
        {"empty file", Bytes{}, 0, "ERROR: File is not Impulse Tracker format."},
        {"instrument not at IMPI", secondBroken, 1, "ERROR: Impulse Tracker instrument(s) not found."},
        {"sample not at IMPS", sampleBroken, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto song = newSong();
        LogWatch watch;
        EXPECT_EQ(loadBytes(c.bytes, *song), c.result);
        EXPECT_EQ(watch.message(), c.message);

        // Without the shared object the answer is the same and nothing is logged anywhere.
        Qx::Global* global = Qx::_global;
        // Counted after the first load, so the message of that load is already included and only
        // new entries would change the total.
        const int logged = global->log.getTotal();
        // The pointer must be put back before the next round, which logs through it again. Do not
        // place a fatal assertion between here and the restore: it would leave the test early with
        // the pointer still null for the tests that follow.
        Qx::_global = nullptr;
        auto quiet = newSong();
        EXPECT_EQ(loadBytes(c.bytes, *quiet), c.result);
        Qx::_global = global;
        EXPECT_EQ(global->log.getTotal(), logged);
    }

    auto song = newSong();
    // A result of 1 keeps what was read before the fault: the first instrument is there, while the
    // patterns, which are read after the instruments, are not.
    EXPECT_EQ(loadBytes(secondBroken, *song), 1);
    EXPECT_EQ(song->instruments[0].trimmedName(), "First");
    EXPECT_TRUE(song->patterns[0].tracks.get(0) == nullptr) << "no patterns after a missing instrument";
}

TEST(ITImport, HeaderChannelsAndOrders)
{
    ITSong s = oneChannelSong({});
    // Covers plain pattern numbers, both markers (254 and 255), a number out of range (220), the
    // highest one accepted here (199) and an entry after the end marker.
    s.orders = {3, 254, 220, 0, 199, 255, 7};
    s.speed = 3;
    s.tempo = 140;
    // The high bit mutes and the rest is the position. 228 - 128 = 100 is no position from 0 to
    // 64, so it is stored as 32 with state 2, while 138 - 128 = 10 is kept as it is.
    s.panning[0] = 228; // 100 + 128: surround, muted
    s.panning[1] = 128 + 10;
    s.panning[2] = 64;
    s.volume[2] = 50;
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildIT(s), *song), 2);
    EXPECT_STREQ(song->title, "Test Song");
    EXPECT_EQ(song->speed, 3.0);
    EXPECT_EQ(song->tempo, 140.0);

    // 254 becomes -2, 255 becomes -3 and 220 becomes -1. The 7 after the end marker is still
    // converted, and the eighth entry, which the file does not give, reads as -1.
    const int orders[] = {3, -2, -1, 0, 199, -3, 7, -1};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(song->order.entries[i].layer[0], orders[i]) << "order " << i;

    EXPECT_TRUE(song->channels[0].muted());
    EXPECT_EQ(song->channels[0].state, 2);
    EXPECT_EQ(song->channels[0].panning, 32);
    EXPECT_TRUE(song->channels[1].muted());
    EXPECT_EQ(song->channels[1].panning, 10);
    EXPECT_FALSE(song->channels[2].muted());
    EXPECT_EQ(song->channels[2].panning, 64);
    EXPECT_EQ(song->channels[2].volume, 50);
}

TEST(ITImport, PatternCells)
{
    // The fields are note, instrument, volume column, command and parameter, with -1 for a field
    // left out. Commands count from 1 for A, so 19 is S and 20 is T. The position in the list is
    // the row, so a new cell belongs at the end or the row numbers below must change.
    const std::vector<ITCell> cells = {
        {246, 1},               // 0: note 118
        {253, 2},               // 1: no pitch, instrument 2 kept (differs from the last)
        {60, 120},              // 2: instrument 120 -> 99
        {-1, -1, -1, 19, 0x91}, // 3: S91 blanked
        {-1, -1, -1, 19, 0x31}, // 4: S31 kept (S90 too, until the strip pass)
        {-1, -1, 193},          // 5: volume column portamento: nothing
        {-1, -1, 212},          // 6: vibrato: nothing
        {-1, -1, 40},           // 7: volume 40
        {-1, -1, 128 + 20},     // 8: panning 20, with the volume last decoded
        {254},                  // 9: note cut
        {255},                  // 10: note off
        {61, -1, -1, 20, 0x96}, // 11: T96 becomes @96
    };
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildIT(oneChannelSong(cells)), *song), 2);
    auto at = [&](int row) -> const Qx::PelornRow& { return cellAt(*song, 0, 0, row); };
    // Notes 246, 254 and 255 each come back 128 lower, as 118, 126 and 127.
    EXPECT_EQ(at(0).pitch, 118);
    EXPECT_EQ(at(0).instrument.number, 1);
    // An instrument without a pitch becomes "same instrument" or note off, and loses its number.
    EXPECT_EQ(at(1).pitch, 127);
    EXPECT_EQ(at(1).instrument.number, 0);
    EXPECT_EQ(at(2).instrument.number, 99);
    // A blanked effect is the pair '.' and "00", so both type and parameter have to be checked.
    EXPECT_EQ(at(3).PelornSubrowData::type, '.');
    EXPECT_STREQ(at(3).parameter, "00");
    EXPECT_EQ(at(4).PelornSubrowData::type, 'S');
    EXPECT_STREQ(at(4).parameter, "31");
    for (int row : {5, 6}) {
        // 65535 marks a volume or panning that the cell does not set, which keeps it apart from a
        // real 0.
        EXPECT_EQ(at(row).volume, 65535) << row;
        EXPECT_EQ(at(row).panning, 65535) << row;
    }
    EXPECT_EQ(at(7).volume, 40);
    EXPECT_EQ(at(7).panning, 65535);
    // Row 8 gives only a panning, 148 - 128 = 20. Its volume of 40 is carried over from row 7, so
    // this line depends on the order of the cells.
    EXPECT_EQ(at(8).volume, 40);
    EXPECT_EQ(at(8).panning, 20);
    EXPECT_EQ(at(9).pitch, 126);
    EXPECT_EQ(at(10).pitch, 127);
    EXPECT_EQ(at(11).PelornSubrowData::type, '@');
    EXPECT_STREQ(at(11).parameter, "96");
}

TEST(ITImport, MaskMemoryAndRowCounts)
{
    // Channel 2 gives a full mask once, then reuses it (bare channel byte) and its last values
    // (mask 0xF0); channel 3 never gives a mask, so its entries store nothing.
    Bytes packed = {
        0x83, 0x0F, 50, 4,  30, 4,    0x12, 0, // row 0, ch 2: note, instrument, volume, D12
        0x03, 52,   5,  31, 5,  0x34, 0,       // row 1: the remembered mask, new values
        0x83, 0xF0, 0,                         // row 2: every last value again
        0x04, 0,                               // row 3: channel 3 without any mask
    };
    ITSong s;
    // Three row counts from three kinds of pattern: a stored count of 0, an empty entry written as
    // offset 0, and a single end-of-row byte under a stored count of 32.
    s.patterns = {itPattern(packed, 0), Bytes{}, itPattern(Bytes{0}, 32)};
    s.orders = {0, 1, 2, 255};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildIT(s), *song), 2);
    EXPECT_EQ(song->patterns[0].length(), 256) << "a row count of 0";
    EXPECT_EQ(song->patterns[1].length(), 64) << "offset 0 leaves the cleared pattern";
    EXPECT_EQ(song->patterns[2].length(), 32);
    EXPECT_EQ(song->patterns[0].minorStep, 4);
    EXPECT_EQ(song->patterns[0].majorStep, 16);

    // The byte 0x03 lacks the high bit, so no mask follows and 0x0F from row 0 applies: four new
    // values are read. Command 5 is the letter E.
    const Qx::PelornRow& r1 = cellAt(*song, 0, 2, 1);
    EXPECT_EQ(r1.pitch, 52);
    EXPECT_EQ(r1.instrument.number, 5);
    EXPECT_EQ(r1.volume, 31);
    EXPECT_EQ(r1.PelornSubrowData::type, 'E');
    EXPECT_STREQ(r1.parameter, "34");
    // Mask 0xF0 takes no value bytes from the stream. The values must be those of row 1, not of
    // row 0, which shows that the memory is updated on each read.
    const Qx::PelornRow& r2 = cellAt(*song, 0, 2, 2);
    EXPECT_EQ(r2.pitch, 52);
    EXPECT_EQ(r2.instrument.number, 5);
    EXPECT_EQ(r2.volume, 31);
    EXPECT_EQ(r2.PelornSubrowData::type, 'E');
    // The zero-based channel is the byte minus one, so 0x04 is channel 3. With no mask to remember
    // it stores nothing, and not even a track is created.
    EXPECT_TRUE(song->patterns[0].tracks.get(3) == nullptr);
}

TEST(ITImport, InstrumentsAndEnvelopes)
{
    ITSong s = oneChannelSong({});
    s.flags = 0x1000;
    Bytes ins = itInstrument("A long instrument name beyond 25", 3);
    put8(ins, 17, 2);  // new note action
    put8(ins, 60, 17); // MIDI channel 17 -> 0, MIDI out on
    // 255 stands for no MIDI program here and is expected to come out as 0.
    put8(ins, 61, 255);
    // The key map starts at byte 64 with two bytes per key, note first and sample second, so key
    // 60 has its note at byte 184. The sample byte stays 3, as given to itInstrument.
    put8(ins, 64 + 2 * 60, 62); // key 60 plays note 62
    // The nodes are value first, then tick. Flag 1 switches the envelope on and flag 2 its loop;
    // the number after the flags is the node count stored in the header.
    itEnvelope(ins, 0, 1 | 2, 3, {{0, 0}, {64, 10}, {32, 30}});
    itEnvelope(ins, 1, 1, 2, {{-32, 0}, {32, 8}});
    itEnvelope(ins, 2, 1 | 0x80, 2, {{-16, 0}, {16, 4}}); // a filter envelope
    s.instruments = {ins};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildIT(s), *song), 2);
    const Qx::PelornInstrument& i = song->instruments[0];
    EXPECT_EQ(i.category, "Imported Instruments");
    EXPECT_STREQ(i.label, "00");
    // The name is cut to 25 characters, which ends it inside the word "beyond".
    EXPECT_EQ(std::string(i.name), "A long instrument name be");
    EXPECT_EQ(i.range, 1);
    EXPECT_EQ(i.newNoteAction, 2);
    EXPECT_EQ(i.fadeOut, 256);
    EXPECT_EQ(i.defaultPanning, -1);
    EXPECT_EQ(i.midiChannel, 0);
    EXPECT_EQ(i.midiOut, 1);
    EXPECT_EQ(i.midiProgram, 0);
    EXPECT_EQ(i.keyMap.row(60).pitch, 62);
    EXPECT_EQ(i.keyMap.keySample(60), 3);

    const Qx::PelornEnvelope& volume = i.envelopes[0];
    EXPECT_EQ(volume.enabled, 1);
    EXPECT_EQ(volume.loop.type, Qx::Loop::Forward);
    ASSERT_EQ(volume.count, 3u);
    EXPECT_EQ(volume.nodes[1].value, 64);
    EXPECT_EQ(volume.nodes[2].tick, 30);
    // The slope is stored on the node where a segment ends and is the change per tick from the
    // node before: 64 / 10 = 6.4 for the rise, then -32 / 20 = -1.6 for the fall.
    EXPECT_FLOAT_EQ(volume.nodes[1].slope, 64.0f / 10.0f);
    EXPECT_FLOAT_EQ(volume.nodes[2].slope, float(32 - 64) / float(30 - 10));
    const Qx::PelornEnvelope& panning = i.envelopes[1];
    // Panning nodes are signed in the file and moved up by 32, so -32 to 32 becomes 0 to 64. The
    // pitch nodes below get the same shift: 16 becomes 48.
    EXPECT_EQ(panning.nodes[0].value, 0);
    EXPECT_EQ(panning.nodes[1].value, 64);
    const Qx::PelornEnvelope& pitch = i.envelopes[2];
    EXPECT_EQ(pitch.enabled, 0) << "a filter envelope leaves the pitch envelope off";
    EXPECT_EQ(pitch.count, 2u);
    EXPECT_EQ(pitch.nodes[1].value, 48);
    // The file supplies envelopes 0 to 2; the fourth has no source and must stay empty.
    EXPECT_TRUE(i.envelopes[3].isEmpty());
}

TEST(ITImport, OldFormatInstrument)
{
    ITSong s = oneChannelSong({});
    // The compatible-with version in the header, not anything in the instrument itself, tells the
    // reader to use the old layout.
    s.compatibleWith = 0x100;
    Bytes ins(554, 0);
    putText(ins, 0, "IMPI");
    put8(ins, 17, 1); // volume envelope on
    put16(ins, 24, 100);
    put8(ins, 27, 1); // duplicate note check
    putText(ins, 32, "Old");
    // Here the pairs are tick first, then value, the reverse of the lists given to itEnvelope. The
    // pair after the 255 is there to show that reading stops at the marker: counting it would give
    // 4 nodes.
    const int nodes[][2] = {{0, 64}, {20, 32}, {40, 0}, {255, 0}, {60, 10}};
    for (int n = 0; n < 5; n++) {
        put8(ins, 504 + 2 * n, uint32_t(nodes[n][0]));
        put8(ins, 505 + 2 * n, uint32_t(nodes[n][1]));
    }
    s.instruments = {ins};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildIT(s), *song), 2);
    const Qx::PelornInstrument& i = song->instruments[0];
    EXPECT_EQ(i.fadeOut, 100);
    EXPECT_EQ(i.duplicateCheck, 1);
    EXPECT_EQ(i.duplicateAction, 0);
    const Qx::PelornEnvelope& volume = i.envelopes[0];
    EXPECT_EQ(volume.enabled, 1);
    EXPECT_EQ(volume.count, 3u) << "the list ends at the tick of 255";
    EXPECT_EQ(volume.nodes[1].tick, 20);
    EXPECT_EQ(volume.nodes[1].value, 32);
}

TEST(ITImport, HundredInstrumentsLoadNinetyNine)
{
    ITSong s = oneChannelSong({});
    s.instruments.clear();
    for (int n = 0; n < 100; n++)
        s.instruments.push_back(itInstrument("I" + std::to_string(n)));
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildIT(s), *song), 2);
    // Index 98 is the last of the 99 instruments kept, and its label counts from 00, so it reads
    // "98".
    EXPECT_EQ(song->instruments[98].trimmedName(), "I98");
    EXPECT_STREQ(song->instruments[98].label, "98");

    // The hundredth header is still checked.
    Bytes broken = buildIT(s);
    // The offsets follow the orders, four bytes each with the instruments first, so entry 99 is
    // the hundredth instrument.
    const size_t table = 192 + s.orders.size() + 4 * 99;
    const uint32_t last = broken[table] | broken[table + 1] << 8 | broken[table + 2] << 16;
    broken[last] = 0;
    // One wrong byte in an instrument that would not be kept still lowers the result from 2 to 1.
    EXPECT_EQ(loadBytes(broken, *song), 1);
}

TEST(ITImport, SampleHeadersAndData)
{
    ITSong s = oneChannelSong({});
    // The conversion of 1 marks signed data; the second sample below uses 0 for unsigned. The
    // 32-bit fields at 52 and 56 bound the loop, those at 64 and 68 the sustain loop.
    Bytes looped = itSample(6, kITLoop | kITPingPong | kITSustain, 1, 22050);
    put32(looped, 52, 1);
    put32(looped, 56, 5);
    put32(looped, 64, 2);
    put32(looped, 68, 4);
    // The high bit says that the default panning is in use, and the remaining 40 is its value.
    put8(looped, 47, 0x80 | 40);
    put8(looped, 76, 3);
    put8(looped, 77, 4);
    put8(looped, 78, 5);
    put8(looped, 79, 1);
    Bytes unsigned16 = itSample(3, kIT16, 0);
    Bytes empty = itSample(0);
    s.samples = {looped, unsigned16, empty};
    // The 16-bit words are stored low byte first: 0x8000, 0x8000 and 0xFFFF. Less the middle of
    // 0x8000 they are 0, 0 and 32767.
    s.sampleData = {Bytes{0x80, 0xFF, 0, 1, 0x7F, 0x40}, Bytes{0, 0x80, 0, 0x80, 0xFF, 0xFF}, Bytes{}};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildIT(s), *song), 2);

    const Qx::PelornSample& a = song->instruments.samples()[0];
    EXPECT_EQ(a.data.filename, "SAMPLE.WAV");
    // The 22050 of the header goes to speed. The rate does not follow it: it is 44100 for a sample
    // with data and 0 for the empty one.
    EXPECT_EQ(a.data.speed, 22050u);
    EXPECT_EQ(a.data.rate, 44100u);
    EXPECT_EQ(a.data.bits, 8u);
    EXPECT_EQ(a.data.length, 6u);
    EXPECT_EQ(a.defaultPanning, 40);
    EXPECT_EQ(a.loop.type, Qx::Loop::PingPong);
    EXPECT_EQ(a.loop.begin, 1u);
    EXPECT_EQ(a.loop.end, 5u);
    // The ping-pong flag belongs to the main loop alone, so the sustain loop stays forward.
    EXPECT_EQ(a.sustain.type, Qx::Loop::Forward);
    EXPECT_EQ(a.vibrato.speed, 3);
    EXPECT_EQ(a.vibrato.depth, 4);
    EXPECT_EQ(a.vibrato.rate, 5);
    EXPECT_EQ(a.vibrato.waveform, 1);
    // Six guard frames follow the sample. They count in frames but not in length, and they repeat
    // the last value, here 64.
    ASSERT_EQ(a.data.data.frames, 6u + 6u);
    // Signed bytes are divided by 256, not 128, so -128 becomes -0.5 and samples stay within half
    // of full scale. 16-bit data is divided by 65536 to the same range.
    const float expected[] = {-128, -1, 0, 1, 127, 64};
    for (int f = 0; f < 6; f++)
        EXPECT_FLOAT_EQ(a.data.data.data[0][f], expected[f] / 256.0f) << f;
    for (int f = 6; f < 12; f++)
        EXPECT_FLOAT_EQ(a.data.data.data[0][f], 64.0f / 256.0f) << "guard " << f;
    EXPECT_FLOAT_EQ(a.data.data.scale, 1.0f / 256.0f);

    const Qx::PelornSample& b = song->instruments.samples()[1];
    EXPECT_EQ(b.data.bits, 16u);
    EXPECT_FLOAT_EQ(b.data.data.data[0][0], 0.0f) << "unsigned 00 80 is the middle";
    EXPECT_FLOAT_EQ(b.data.data.data[0][1], 0.0f);
    EXPECT_FLOAT_EQ(b.data.data.data[0][2], 32767.0f / 65536.0f);

    const Qx::PelornSample& c = song->instruments.samples()[2];
    EXPECT_EQ(c.data.rate, 0u);
    EXPECT_EQ(c.data.bits, 0u);
    // Even a sample of length 0 has its six guard frames, all silent.
    EXPECT_EQ(c.data.data.frames, 6u);
    EXPECT_FLOAT_EQ(c.data.data.scale, 1.0f);
    for (int f = 0; f < 6; f++)
        EXPECT_EQ(c.data.data.data[0][f], 0.0f);
}

TEST(ITImport, CompressedSampleEqualsRawSigned)
{
    std::vector<int> values;
    for (int i = 0; i < 3000; i++)
        values.push_back(int(std::lround(30000.0 * std::sin(i * 0.05) * std::cos(i * 0.0031))));
    // Low byte first. For -200 the bytes are 0x38 and 0xFF, since the shift of a negative value
    // keeps its sign.
    Bytes raw;
    for (int v : values) {
        raw.push_back(uint8_t(v));
        raw.push_back(uint8_t(v >> 8));
    }
    ITSong s = oneChannelSong({});
    // Both headers ask for signed 16-bit data and differ in the compression flag only, so any
    // difference in the result comes from the decompressor.
    s.samples = {itSample(uint32_t(values.size()), kIT16, 1),
                 itSample(uint32_t(values.size()), kIT16 | kITCompressed, 1)};
    s.sampleData = {raw, itCompressFullWidth(values, true)};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildIT(s), *song), 2);
    const Qx::PelornWave& plain = song->instruments.samples()[0].data.data;
    const Qx::PelornWave& packed = song->instruments.samples()[1].data.data;
    ASSERT_EQ(plain.frames, packed.frames);
    // The guard frames are compared too. Exact equality is right because both sides scale the same
    // integers in the same way.
    for (uint32_t f = 0; f < plain.frames; f++)
        ASSERT_EQ(plain.data[0][f], packed.data[0][f]) << f;
}

TEST(ITImport, TheConvertByteCanAskForTheSecondIntegration)
{
    // The same compressed stream decoded twice integrated (2.15) and once, chosen by the header's
    // version or by the sample's own convert byte (bit 2).
    std::vector<int> values, deltas;
    // Keep this below 16384, the 16-bit block size: integration starts afresh in each block, so a
    // second block would no longer add up to these values.
    for (int i = 0; i < 3000; i++)
        values.push_back(int(std::lround(20000.0 * std::sin(i * 0.03))));
    // Values 0, 600, 1199 give deltas 0, 600, 599. The deltas are what gets compressed, so one
    // integration returns the deltas and a second one sums them back to the values.
    for (size_t i = 0; i < values.size(); i++)
        deltas.push_back(values[i] - (i ? values[i - 1] : 0));
    struct Case
    {
        uint16_t compatibleWith;
        uint8_t conversion;
        bool twice;
    } const cases[] = {{0x214, 1, false}, {0x214, 1 | 4, true}, {0x215, 1, true}};
    for (const Case& c : cases) {
        // Packs both settings into one number for the failure text, printed in decimal: conversion
        // 5 with version 0x214 shows as 328212.
        SCOPED_TRACE(int(c.conversion) * 0x10000 + c.compatibleWith);
        ITSong s = oneChannelSong({});
        s.compatibleWith = c.compatibleWith;
        s.samples = {itSample(uint32_t(values.size()), kIT16 | kITCompressed, c.conversion)};
        s.sampleData = {itCompressFullWidth(deltas, true)};
        auto song = newSong();
        ASSERT_EQ(loadBytes(buildIT(s), *song), 2);
        const Qx::PelornWave& w = song->instruments.samples()[0].data.data;
        const std::vector<int>& expected = c.twice ? values : deltas;
        // Runs over the expected values rather than the frames of the wave, which include six
        // guard frames more. Dividing by 65536 is exact in a float, so plain equality holds.
        for (size_t f = 0; f < expected.size(); f++)
            ASSERT_EQ(w.data[0][f], float(expected[f]) / 65536.0f) << f;
    }
}

TEST(ITImport, MalformedFilesGiveAnswers)
{
    // Only the header's length changes; the file still holds the 4 data bytes from oneChannelSong.
    auto withSample = [](uint32_t length, uint8_t flags) {
        ITSong s = oneChannelSong({{60, 1}});
        s.samples = {itSample(length, flags)};
        return buildIT(s);
    };
    ITSong blocks = oneChannelSong({});
    blocks.samples = {itSample(0xFFFFFFFF, kITCompressed)};
    // Two zero bytes are a block with a byte count of 0, so these are 600 blocks without any bits.
    // At 0x8000 samples each they account for 19660800 frames, far below the length claimed.
    blocks.sampleData = {Bytes(1200, 0)};
    const Bytes emptyBlocks = buildIT(blocks);
    ITSong nodes = oneChannelSong({});
    Bytes ins = itInstrument();
    itEnvelope(ins, 0, 1, 255, {{0, 0}, {64, 10}});
    nodes.instruments = {ins};
    ITSong channels = oneChannelSong({});
    // 0xFF gives (255 - 1) & 63 = 62 and 0xC1 gives (193 - 1) & 63 = 0. Mask 0x01 brings a note
    // only, and the final 0 ends the row.
    channels.patterns = {itPattern(Bytes{0xFF, 0x01, 60, 0xC1, 0x01, 61, 0}, 4)};
    ITSong zeroPacked = oneChannelSong({{60, 1}});
    // Clears the packed length but leaves the cell bytes in place, so a reader that ignored the
    // length would still find note 60.
    put16(zeroPacked.patterns[0], 0, 0);
    Bytes manySamples = buildIT(oneChannelSong({}));
    // Byte 36 of the header is the sample count and byte 34, used below, the instrument count.
    // Either number asks for an offset table longer than the whole file.
    put16(manySamples, 36, 5000);
    Bytes manyInstruments = buildIT(oneChannelSong({}));
    put16(manyInstruments, 34, 65535);
    ITSong pastEnd = oneChannelSong({{60, 1}});
    // The empty pattern is there to get a fourth entry in the offset table, after one instrument,
    // one sample and the first pattern; its offset is then overwritten.
    pastEnd.patterns.push_back(Bytes{});
    Bytes offsetsPastEnd = buildIT(pastEnd);
    put32(offsetsPastEnd, 192 + 2 + 4 * 3, 0x7FFFFFF0); // the second pattern

    struct Case
    {
        const char* name;
        Bytes bytes;
        int result;
    } cases[] = {
        // Data or parts that the file does not hold are a partial import, said as such.
        {"sample length 0xFFFFFFFF", withSample(0xFFFFFFFF, 0), 1},
        {"compressed length 0xFFFFFFFF", withSample(0xFFFFFFFF, kITCompressed), 1},
        {"compressed length 0xFFFFFFFF over 600 empty blocks", emptyBlocks, 1},
        {"envelope node count 255", buildIT(nodes), 2},
        {"channel byte above 64", buildIT(channels), 2},
        {"packed length 0", buildIT(zeroPacked), 2},
        {"sample count 5000", manySamples, 1},
        {"instrument count 65535", manyInstruments, 1},
        {"pattern offset past the end", offsetsPastEnd, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto song = newSong();
        EXPECT_EQ(loadBytes(c.bytes, *song), c.result);
        for (int n = 0; n < Qx::PelornModule::kSamples; n++) {
            const Qx::PelornSampleFile& d = song->instruments.samples()[n].data;
            if (d.data.empty()) continue;
            // The stored length must describe what was really allocated, not the length that the
            // header claims.
            EXPECT_EQ(d.data.frames, d.length + 6u);
            // A block takes at least two bytes for its count and yields at most 0x8000 samples, so
            // the file size times 0x8000 is a generous upper limit on what a file can produce.
            EXPECT_LE(d.length, c.bytes.size() * 0x8000);
        }
    }

    auto song = newSong();
    loadBytes(buildIT(nodes), *song);
    // The header claims 255 nodes and the reader stops at 25.
    EXPECT_EQ(song->instruments[0].envelopes[0].count, 25u);
    loadBytes(buildIT(channels), *song);
    EXPECT_EQ(cellAt(*song, 0, (0xFF - 1) & 63, 0).pitch, 60) << "channel (byte - 1) & 63";
    EXPECT_EQ(cellAt(*song, 0, 0, 0).pitch, 61);
    loadBytes(buildIT(zeroPacked), *song);
    // The song still held a track in this channel from the load before, so this also shows that a
    // load clears the old content.
    EXPECT_TRUE(song->patterns[0].tracks.get(0) == nullptr);
    EXPECT_EQ(song->patterns[0].length(), 64);
}

TEST(ITImport, EveryTruncationIsAnAnswer)
{
    // Combines a pattern, an envelope, a raw sample and a compressed one, so that the cuts below
    // fall inside each kind of data.
    ITSong s = oneChannelSong({{60, 1, 32, 1, 3}, {62}, {-1, -1, 128}, {64, 1}});
    Bytes ins = itInstrument();
    itEnvelope(ins, 0, 1, 3, {{0, 0}, {64, 10}, {0, 20}});
    s.instruments = {ins};
    s.samples.push_back(itSample(200, kITCompressed));
    std::vector<int> ramp(200);
    for (int i = 0; i < 200; i++)
        ramp[size_t(i)] = i - 100;
    s.sampleData.push_back(itCompressFullWidth(ramp, false));
    const Bytes whole = buildIT(s);
    auto song = newSong(); // each load clears it first
    // The upper bound is included so that the last round loads the whole file.
    for (size_t cut = 0; cut <= whole.size(); cut++) {
        Bytes part(whole.begin(), whole.begin() + long(cut));
        const int result = loadBytes(part, *song);
        // Fewer than 4 bytes cannot hold the magic and must give 0, and the whole file must give
        // 2. For the cuts between, result is compared with itself, so only the range check on the
        // next line applies to them.
        EXPECT_EQ(result, cut < 4 ? 0 : cut == whole.size() ? 2 : result) << cut;
        EXPECT_TRUE(result >= 0 && result <= 2) << cut;
    }
}
