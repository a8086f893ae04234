// The Scream Tracker 3 reader on byte-built files: header check and its message, channel
// settings, orders, pattern cells, sample headers and integer-valued sample data, truncation.
#include <gtest/gtest.h>

#include "engine/PelornPreferences.h"
#include "import/S3MImport.h"
#include "tests/import/ImportSupport.h"

using namespace QxTest;

namespace {

// Hands the reader a pointer into the vector, which the caller keeps alive for the whole call. The
// result is the reader's verdict as the tests below pin it: 0 for a rejected header, 1 for a song
// cut short, 2 for a complete one.
int loadBytes(const Bytes& bytes, Qx::PelornModule& song, const Qx::PelornPreferences& preferences = {})
{
    Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    return Qx::ScreamTracker::load(file, song, preferences);
}

} // namespace

TEST(S3MImport, HeaderCheckAndMessage)
{
    const Bytes good = buildS3M(S3MSong());
    // Three copies of a good header with one byte spoilt in each: the end-of-file mark at 28, the
    // file type at 29, and the last letter of the SCRM mark that fills bytes 44 to 47. A check
    // that is dropped from the reader lets its copy through.
    Bytes noEof = good, wrongType = good, noMagic = good;
    noEof[28] = 0;
    wrongType[29] = 17;
    noMagic[47] = 'N';
    Qx::PelornPreferences preferences;
    preferences.defaultTempo = 97.0;
    preferences.defaultResolution = 5;
    preferences.defaultRowsPerBeat = 3;
    for (const Bytes* bad : {&noEof, &wrongType, &noMagic}) {
        auto song = newSong();
        // Dirties the title so that the empty one expected below proves a rejected load still
        // resets the song, to the preferences' tempo, speed and rows.
        song->title[0] = 'x';
        LogWatch watch;
        EXPECT_EQ(loadBytes(*bad, *song, preferences), 0);
        EXPECT_EQ(watch.message(), "ERROR: File is not Scream Tracker 3 format.");
        EXPECT_EQ(song->tempo, 97.0);
        EXPECT_EQ(song->speed, 5.0);
        EXPECT_EQ(song->patterns[0].length(), 48) << "16 rows per quarter of the preference";
        EXPECT_EQ(song->title[0], 0);
    }
    auto song = newSong();
    LogWatch watch;
    EXPECT_EQ(loadBytes(good, *song), 2);
    EXPECT_EQ(watch.message(), "");
    EXPECT_STREQ(song->title, "S3M Song");
}

TEST(S3MImport, ChannelsAndOrders)
{
    S3MSong s;
    // Settings 0 and 7 are the two ends of the left range, 8 and 15 those of the right range; 16
    // is an AdLib voice and 255 an unused channel, both of which come out muted in the middle.
    s.channels[0] = 0;
    s.channels[1] = 8;
    s.channels[2] = 16;
    s.channels[3] = 255;
    s.channels[4] = 7;
    s.channels[5] = 15;
    s.orders = {2, 254, 255, 200, 0};
    s.speed = 4;
    s.tempo = 150;
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildS3M(s), *song), 2);
    struct
    {
        int panning;
        bool muted;
    } expected[] = {{13, false}, {51, false}, {32, true}, {32, true}, {13, false}, {51, false}};
    for (int c = 0; c < 6; c++) {
        EXPECT_EQ(song->channels[c].panning, expected[c].panning) << c;
        EXPECT_EQ(song->channels[c].muted(), expected[c].muted) << c;
    }
    // A mono song (master volume without bit 7) plays every channel in the middle.
    Bytes mono = buildS3M(s);
    // Byte 51 is the master volume. The song object still holds the panning 13 and 51 of the first
    // load, so finding 32 shows that the second load sets it anew. Channels 2 and 3 are left out
    // below because they were at 32 before.
    put8(mono, 51, 0x30);
    ASSERT_EQ(loadBytes(mono, *song), 2);
    for (int c : {0, 1, 4, 5})
        EXPECT_EQ(song->channels[c].panning, 32) << c;
    EXPECT_FALSE(song->channels[40].muted()) << "channels past 31 keep their defaults";
    // Order 200 becomes -1, and so does the sixth entry, which follows the five orders set above.
    const int orders[] = {2, -2, -3, -1, 0, -1}; // 254 is passed over, 255 ends the song
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(song->order.entries[i].layer[0], orders[i]) << i;
    EXPECT_EQ(song->speed, 4.0);
    EXPECT_EQ(song->tempo, 150.0);
}

TEST(S3MImport, PatternCells)
{
    S3MSong s;
    // A cell is channel, note, instrument, volume, command, parameter, and the outer braces are
    // rows. The note byte holds the octave in its high half and the semitone in its low half, and
    // the pitch is 12 higher: 0x5B gives 5 * 12 + 11 + 12 = 83.
    s.patterns = {s3mPattern({
        {{0, 0x40, 1, 40}},         // C-4: pitch 60
        {{0, 0x5B, 2}},             // B-5: 83
        {{0, 254, 0}},              // note cut
        {{0, 255, 3}},              // no pitch: instrument alone becomes note off
        {{1, -1, 0, -1, 20, 0x96}}, // T96 -> @96
        {{31, 0x30, 4, 64, 1, 3}},  // channel 31, A03
    })};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildS3M(s), *song), 2);
    EXPECT_EQ(song->patterns[0].length(), 64);
    // The arguments after the song are pattern, channel, row, so the channel comes before the row
    // here although the cells above are grouped by row.
    EXPECT_EQ(cellAt(*song, 0, 0, 0).pitch, 60);
    EXPECT_EQ(cellAt(*song, 0, 0, 0).volume, 40);
    EXPECT_EQ(cellAt(*song, 0, 0, 1).pitch, 83);
    EXPECT_EQ(cellAt(*song, 0, 0, 1).instrument.number, 2);
    EXPECT_EQ(cellAt(*song, 0, 0, 2).pitch, 126);
    EXPECT_EQ(cellAt(*song, 0, 0, 3).pitch, 127);
    EXPECT_EQ(cellAt(*song, 0, 1, 4).PelornSubrowData::type, '@');
    EXPECT_STREQ(cellAt(*song, 0, 1, 4).parameter, "96");
    EXPECT_EQ(cellAt(*song, 0, 31, 5).pitch, 48);
    EXPECT_EQ(cellAt(*song, 0, 31, 5).PelornSubrowData::type, 'A');
    EXPECT_STREQ(cellAt(*song, 0, 31, 5).parameter, "03");
}

TEST(S3MImport, SamplesAtTheScaleEverySamplePlays)
{
    S3MSong s;
    // Format 2 marks the data as unsigned, which puts silence at 0x80: byte 0 reads as -128 and
    // 0xFF as 127.
    s.sampleFormat = 2;
    Bytes looped = s3mSample(4, 1, 16726);
    // Offsets 20 and 24 of the sample header are the loop's start and end; flag 1, given above,
    // turns the loop on.
    put32(looped, 20, 1);
    put32(looped, 24, 3);
    // The second argument is the flags: 1 loop, 2 stereo, 4 sixteen bits. The fourth sample is of
    // type 2, an AdLib instrument, and must stay empty although its header states a length of 4
    // and bytes are supplied for it.
    s.samples = {looped, s3mSample(2, 4), s3mSample(3, 2), s3mSample(4, 0, 8363, 2), s3mSample(0)};
    s.sampleData = {Bytes{0, 0x80, 0xFF, 0x7F}, Bytes{0, 0x80, 0xFF, 0xFF}, Bytes{1, 2, 3, 0x81, 0x82, 0x83},
                    Bytes{1, 2, 3, 4}, Bytes{}};
    auto song = newSong();
    ASSERT_EQ(loadBytes(buildS3M(s), *song), 2);
    const Qx::PelornSample* samples = song->instruments.samples();

    EXPECT_EQ(samples[0].trimmedName(), "S3M Sample");
    EXPECT_EQ(samples[0].data.filename, "SAMPLE.SMP");
    EXPECT_EQ(samples[0].data.speed, 16726u);
    EXPECT_EQ(samples[0].data.rate, 44100u);
    EXPECT_EQ(samples[0].loop.type, Qx::Loop::Forward);
    EXPECT_EQ(samples[0].loop.end, 3u);
    // Four stored frames, then six more that repeat the last value, -1: the buffer can be read
    // past the sound's end.
    const float eight[] = {-128, 0, 127, -1, -1, -1, -1, -1, -1, -1};
    for (int f = 0; f < 10; f++)
        EXPECT_EQ(samples[0].data.data.data[0][f], eight[f] / 256.0f) << f;
    EXPECT_EQ(samples[0].data.data.scale, 1.0f / 256.0f) << "full scale +-0.5, as every sample plays";

    EXPECT_EQ(samples[1].data.bits, 16u);
    EXPECT_EQ(samples[1].data.data.data[0][0], 0.0f) << "unsigned 00 80";
    // FF FF is 65535, less 32768 is 32767; dividing by 65536 gives the same half scale as the
    // 8-bit data.
    EXPECT_EQ(samples[1].data.data.data[0][1], 32767.0f / 65536.0f);

    ASSERT_EQ(samples[2].data.channels, 2u);
    // Stereo data is stored as the whole left channel followed by the whole right one: 1, 2, 3
    // less 128, then 0x81 to 0x83 less 128.
    const float left[] = {-127, -126, -125}, right[] = {1, 2, 3};
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(samples[2].data.data.data[0][f], left[f] / 256.0f) << f;
        EXPECT_EQ(samples[2].data.data.data[1][f], right[f] / 256.0f) << f;
    }

    EXPECT_TRUE(samples[3].data.data.empty()) << "AdLib instruments carry no data";
    EXPECT_EQ(samples[3].data.length, 0u);
    EXPECT_EQ(samples[4].data.rate, 0u);
    EXPECT_EQ(samples[4].data.bits, 0u);
}

TEST(S3MImport, DataPointerFallsBackToTheLowWord)
{
    S3MSong s;
    s.samples = {s3mSample(4)};
    s.sampleData = {Bytes{0x90, 0x91, 0x92, 0x93}};
    Bytes bytes = buildS3M(s);
    // The sample header's address is a 16-bit count of 16-byte units, found behind the 96-byte
    // file header and two order bytes.
    const size_t header = size_t(bytes[96 + 2] | bytes[96 + 3] << 8) * 16;
    const uint32_t low = bytes[header + 14] | bytes[header + 15] << 8;
    // Byte 13 is the high part of the data's address. With 0x7F there the full address is beyond
    // 133 million, far past this file's end, so the reader must use the low word in bytes 14 and
    // 15.
    put8(bytes, header + 13, 0x7F);
    auto song = newSong();
    ASSERT_EQ(loadBytes(bytes, *song), 2);
    ASSERT_LT(low << 4, 0x10000u);
    EXPECT_EQ(song->instruments.samples()[0].data.data.data[0][0], float(0x90 - 128) / 256.0f);
}

TEST(S3MImport, EveryTruncationIsAnAnswer)
{
    S3MSong s;
    s.samples = {s3mSample(64, 2)};
    s.sampleData = {Bytes(128, 0x40)};
    s.patterns = {s3mPattern({{{0, 0x40, 1, 40, 1, 6}}, {{2, 0x42, 1}}})};
    const Bytes whole = buildS3M(s);
    auto song = newSong(); // each load clears it first
    for (size_t cut = 0; cut <= whole.size(); cut++) {
        const Bytes part(whole.begin(), whole.begin() + long(cut));
        LogWatch watch;
        // Below 48 bytes the SCRM mark is incomplete and the file is not recognised; from there on
        // a cut file still loads as far as it goes. The loop includes the full size, the one case
        // that answers 2.
        EXPECT_EQ(loadBytes(part, *song), cut < 48 ? 0 : cut < whole.size() ? 1 : 2) << cut;
        if (cut >= 48 && cut < whole.size()) {
            EXPECT_EQ(watch.message().rfind("ERROR: File is cut short: ", 0), 0u)
                << cut << ": " << watch.message();
        }
    }
}

TEST(S3MImport, PackedPatternsAreReadToTheirLastRowWhateverTheirStoredLength)
{
    // Some writers store less than the data (other players read to the 64th row); stored lengths
    // of 2 and 12 end inside the rows, one of 60,000 past the file.
    for (uint32_t stored : {2u, 12u, 60000u}) {
        SCOPED_TRACE(stored);
        S3MSong s;
        std::vector<std::vector<S3MCell>> rows(64);
        // Notes in the first row, a middle one and the last, on different channels: the note in
        // row 63 is found only if the reader counts row ends up to 64 instead of trusting the
        // length.
        rows[0] = {{0, 0x40, 1}};
        rows[40] = {{1, 0x42, 1}};
        rows[63] = {{2, 0x44, 1}};
        Bytes pattern = s3mPattern(rows);
        // Overwrites the length in the pattern's first two bytes and leaves the packed rows as
        // they are.
        put16(pattern, 0, stored);
        s.patterns = {pattern};
        auto song = newSong();
        ASSERT_EQ(loadBytes(buildS3M(s), *song), 2);
        EXPECT_EQ(cellAt(*song, 0, 0, 0).pitch, 60);
        EXPECT_EQ(cellAt(*song, 0, 1, 40).pitch, 62);
        EXPECT_EQ(cellAt(*song, 0, 2, 63).pitch, 64);
    }
}
