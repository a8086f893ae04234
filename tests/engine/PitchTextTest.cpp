/*
 * Checks three small conversions of the engine: pitch codes to three-letter note text, controller
 * numbers to effect columns, and tempo changes to MIDI file bytes. Pitch and tempo cases go
 * through helpers that turn one call into a value to compare, a string or the bytes read back from
 * a temporary file. The column test instead keeps one map throughout, so its calls depend on their
 * order.
 */
#include "engine/MIDIFile.h"
#include "engine/Tuning.h"
#include "tests/engine/SharedGlobal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string text(int pitch)
{
    QxTest::sharedGlobal();
    char out[5] = "wxyz";
    Qx::Pitch{int16_t(pitch)}.getString(out, 0);
    EXPECT_EQ(out[3], 'z') << pitch; // never terminated
    return std::string(out, 3);
}

// Packs the cents above the low byte: semitone 61 with 30 cents is 61 + 7680 = 7741. The result
// must still fit the int16_t that text() casts to.
int withCents(int semitone, int cents)
{
    return semitone | (cents << 8);
}

TEST(PitchText, NamesNotesCodesAndCents)
{
    struct Case
    {
        int pitch;
        const char* text;
    } cases[] = {
        {60, "C-5"},
        {119, "B-9"},
        {0, "C-0"},
        {61, "C#5"},
        {withCents(61, 30), "Db5"},
        {withCents(61, 70), "D-5"},
        {withCents(71, 50), "C-6"},
        {withCents(119, 50), "B-9"}, // the top keeps its octave
        {withCents(119, 99), "B-9"},
        {-1, "..."},
        {126, "^^^"},
        {127, "==="},
        {125, "\"\"\""},
        {122, "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.pitch), c.text) << c.pitch;
}

TEST(ControllerColumns, AssignsTenColumnsInOrderOfFirstUse)
{
    Qx::MIDIChannels map;
    EXPECT_EQ(map.getEffect(7), 0);
    EXPECT_EQ(map.getEffect(10), 1);
    EXPECT_EQ(map.getEffect(7), 0);
    // Columns 0 and 1 are taken by controllers 7 and 10, so 20 gets column 2 and 27 gets column 9.
    for (int c = 20; c < 28; ++c)
        EXPECT_EQ(map.getEffect(c), c - 18);
    EXPECT_EQ(map.getEffect(99), -1);
    EXPECT_EQ(map.count, 10);
    EXPECT_EQ(map.getEffect(99), -1);
    EXPECT_EQ(map.getEffect(27), 9);
}

std::vector<uint8_t> written(const std::vector<std::pair<double, double>>& events, double last = 0.0)
{
    Qx::MIDIFile writer;
    writer.file = std::tmpfile();
    writer.last = last;
    for (auto [time, bpm] : events)
        writer.tempo(time, bpm);
    // The write position doubles as the byte count, so it must be read before the rewind.
    std::vector<uint8_t> bytes(size_t(std::ftell(writer.file)));
    std::rewind(writer.file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), writer.file), bytes.size());
    std::fclose(writer.file);
    return bytes;
}

TEST(TempoEvent, WritesTheDeltaAndTheQuarterNoteLength)
{
    // 480 is 3 * 128 + 96, hence 0x83 0x60; 120 BPM is 500000 microseconds per quarter note,
    // 0x07A120.
    EXPECT_EQ(written({{480, 120}}), (std::vector<uint8_t>{0x83, 0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    struct Case
    {
        double time;
        std::vector<uint8_t> delta;
    } cases[] = {{0, {0x00}},
                 {127, {0x7F}},
                 {128, {0x81, 0x00}},
                 {127.9, {0x7F}},
                 {2097152, {0x81, 0x80, 0x80, 0x00}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = written({{c.time, 120}});
        // Cuts off FF 51 03 and the three tempo bytes, leaving the delta alone.
        bytes.resize(bytes.size() - 6);
        EXPECT_EQ(bytes, c.delta) << c.time;
    }
    // Deltas run from the last event.
    const std::vector<uint8_t> two = written({{100, 120}, {150, 60}});
    EXPECT_EQ(two, (std::vector<uint8_t>{0x64, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x32, 0xFF, 0x51, 0x03,
                                         0x0F, 0x42, 0x40}));
}

} // namespace
