// Rhythm generators: tuplets over the ticks of rows, and fractal canons.
#include "engine/PelornContext.h"
#include "tests/formula/FormulaFixture.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace Qx::Formula;

namespace {

using Placed = std::vector<std::pair<int, int>>; // (row, tick)

// Provides a playback with a speed of 6, the number of ticks in a row, which tuplet() needs to
// divide a range.
class RhythmTest : public QxTest::FormulaTest
{
protected:
    void SetUp() override
    {
        FormulaTest::SetUp();
        playback = std::make_unique<Qx::PelornPlayback>(nullptr, 0, nullptr);
        playback->speed = 6;
        context->playback = playback.get();
    }
    // The playback belongs to the fixture, so the context must let go of it before the base
    // teardown and before it is destroyed.
    void TearDown() override
    {
        context->playback = nullptr;
        FormulaTest::TearDown();
    }
    // The (row, tick) of every subrow of channel 0 holding a pitch, rows 0..3.
    Placed placed()
    {
        Placed out;
        for (int row = 0; row < 4; ++row)
            for (int tick = 0; tick < 8; ++tick) {
                const Qx::PelornRow* r =
                    pattern->tracks.get(0) ? pattern->tracks.get(0)->cells.get(row) : nullptr;
                // Tick 0 is the row itself; later ticks are separate subrows that may not exist.
                // Missing tracks and rows simply count as empty.
                const Qx::PelornSubrow* s = !r ? nullptr : tick == 0 ? r : r->findSubrow(tick);
                if (s && s->pitch >= 0) out.emplace_back(row, tick);
            }
        return out;
    }
    std::unique_ptr<Qx::PelornPlayback> playback;
};

TEST_F(RhythmTest, TupletSpreadsNotesOverTicks)
{
    struct Case
    {
        const char* formula;
        double speed;
        Placed where;
    };
    // Notes start at equal fractions of the total ticks, rounded down. Three notes over two rows
    // of 6 ticks are 4 apart, at 0, 4 and 8, and tick 8 is row 1, tick 2. Five notes in one row
    // are 1.2 apart, giving 0, 1, 2, 3 and 4. A speed of zero, below zero or NaN counts as one
    // tick.
    const Case cases[] = {
        {"tuplet([1:0], 60, 62, 64)", 6, {{0, 0}, {0, 2}, {0, 4}}},
        {"tuplet([1:0] to [1:1], 60, 62, 64)", 6, {{0, 0}, {0, 4}, {1, 2}}},
        {"tuplet([1:0], 60, 61, 62, 63, 64)", 6, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
        {"tuplet([1:0], chord2(60, \"M\"))", 6, {{0, 0}, {0, 2}, {0, 4}}},
        {"tuplet([1:0], 60, 62)", 0, {{0, 0}}}, // one tick: both on it
        {"tuplet([1:0], 60, 62)", -3, {{0, 0}}},
        {"tuplet([1:0], 60, 62)", NAN, {{0, 0}}},
        {"tuplet([1:1] to [1:0], 60, 62)", 6, {}},
        {"tuplet([1:0], [3:0] to [3:3])", 6, {}},
    };
    for (const Case& c : cases) {
        // Starts every case on a fresh pattern. It also puts the speed back to 6, so the case's
        // own speed has to be set afterwards.
        SetUp();
        playback->speed = c.speed;
        eval(c.formula);
        EXPECT_EQ(placed(), c.where) << c.formula << " at speed " << c.speed;
    }

    SetUp();
    cell(0, 0).instrument.number = 4;
    eval("tuplet([1:0], 60.25, 127, 121)");
    // The pitch is in the low byte and the hundredths in the high byte: 60.25 is stored as 25 *
    // 256 + 60.
    EXPECT_EQ(cell(0, 0).pitch, 25 * 256 + 60);
    EXPECT_EQ(cell(0, 0, 2).pitch, 127);
    EXPECT_EQ(cell(0, 0, 2).instrument.number, 4);
    // 121 is not accepted as a pitch, yet its subrow is still made and gets the instrument of the
    // first cell. 127 above is stored unchanged.
    EXPECT_EQ(cell(0, 0, 4).pitch, -1);
    EXPECT_EQ(cell(0, 0, 4).instrument.number, 4);

    // A chord gives its tones lowest first, at most eight.
    SetUp();
    eval("tuplet([1:0] to [1:1], chord2(60, \"m11\"))");
    eval("tuplet([1:0] to [1:3], {48, major})");
    EXPECT_EQ(cell(0, 0).pitch, 48);

    const std::pair<const char*, const char*> errors[] = {
        {"tuplet([1:0], 1, 2, 3, 4, 5, 6, 7, 8, 9)", "Too many notes for tuplet(): maximum eight supported."},
        {"tuplet([1:0])", "Insufficient arguments for tuplet(): requires range and notes."},
        {"tuplet(5, 60)", "Invalid range."},
    };
    for (const auto& [text, message] : errors)
        EXPECT_EQ(errorOf(text), message) << text;
    context->playback = nullptr;
    EXPECT_EQ(errorOf("tuplet([1:0], 60)"), "No playback context.");
}

TEST_F(RhythmTest, FractalCanon)
{
    const int melody[4] = {60, 62, 64, 65};
    for (int row = 0; row < 4; ++row)
        cell(0, row).pitch = int16_t(melody[row]);
    cell(2, 5).pitch = 99; // cleared
    eval("fractal([1:0] to [1:3])");
    for (int row = 0; row < 64; ++row) {
        EXPECT_EQ(cell(0, row).pitch, melody[row % 4]) << row;
        // Each voice runs at half the pace of the one before and an octave lower. In row 10, voice
        // 1 plays note 10 / 2 = 5, which wraps to 1: 62 - 12 = 50.
        EXPECT_EQ(cell(1, row).pitch, row % 2 ? -1 : melody[(row / 2) % 4] - 12) << row;
        EXPECT_EQ(cell(2, row).pitch, row % 4 ? -1 : melody[(row / 4) % 4] - 24) << row;
        EXPECT_EQ(cell(3, row).pitch, row % 8 ? -1 : melody[(row / 8) % 4] - 36) << row;
    }
    EXPECT_EQ(pattern->tracks.get(4), nullptr);

    SetUp();
    cell(0, 0).pitch = 30;
    eval("fractal([1:0] to [1:1])");
    // Voice 3 would be 30 - 36 = -6. A pitch below 0 becomes 127, while voice 2 still fits with 30
    // - 24 = 6.
    EXPECT_EQ(cell(3, 0).pitch, 127);
    EXPECT_EQ(cell(2, 0).pitch, 6);

    SetUp();
    cell(0, 0).pitch = 30;
    setCell(60, 0);
    eval("fractal([1:0], 100, 1e300)"); // as deep as fits, voices up to channel 63
    EXPECT_EQ(cell(63, 0).pitch, 127);
    EXPECT_EQ(cell(63, 63).pitch, -1);
    // The huge third argument pushes even voice 1 below 0, where the usual step of 12 would give
    // 18.
    EXPECT_EQ(cell(1, 62).pitch, 127);
    EXPECT_EQ(cell(0, 63).pitch, 30);

    SetUp();
    cell(0, 0).pitch = 30;
    // Depth 0 is valid, unlike -1, and adds no voice below the source.
    eval("fractal([1:0] to [1:1], 0)");
    EXPECT_EQ(pattern->tracks.get(1), nullptr);

    const std::pair<const char*, const char*> errors[] = {
        {"fractal([1:0] to [1:3], -1)", "Invalid fractal depth."},
        {"fractal([1:0] to [1:3], 0/0)", "Invalid fractal depth."},
        {"fractal(5)", "Invalid source."},
    };
    for (const auto& [text, message] : errors)
        EXPECT_EQ(errorOf(text), message) << text;
    // The longer pattern gives row 64 a place, so the length of the source is what decides: rows 0
    // to 64 are 65 and refused, rows 0 to 63 are 64 and accepted.
    pattern->setLength(128);
    EXPECT_EQ(errorOf("fractal([1:0] to [1:64])"), "Fractal source too long.");
    EXPECT_EQ(errorOf("fractal([1:0] to [1:63])"), "");
}

} // namespace
