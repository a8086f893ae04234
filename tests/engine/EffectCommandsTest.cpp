/*
 * Checks the effect commands of the tracker engine by playing short rows and ticks and comparing
 * the voice, channel and effect state with worked values. A row start parses a three-character
 * effect and sets how many calls follow; tick calls then do the work until that count reaches 0.
 * The first fixture drives one effect state directly, so tests can set a value between the row
 * start and the ticks. The second goes through the channel runtime, which itself decides when the
 * cell's and the instrument key's effects run. Both fixtures need the shared global tables set up
 * first.
 */
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/PelornNotes.h"
#include "engine/Tables.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "model/Channel.h"
#include "model/PelornRow.h"
#include "tests/engine/SharedGlobal.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Qx;

// Reads exactly three characters, so a blank digit has to be written out, as in "D3 ". The digits
// are copied unparsed, which lets the tests pass invalid ones through to the command parser.
PelornEffect effect(const char* text)
{
    PelornEffect e;
    e.type = text[0];
    e.parameter[0] = text[1];
    e.parameter[1] = text[2];
    return e;
}

// One effect state on a voice and a channel record of the test; rows and ticks are called as
// the channel runtime calls them (ticks only while the state counts).
struct Commands : ::testing::Test
{
    Commands()
    {
        // Must come before any row, as the pitch tests read their tables through `_global`.
        QxTest::sharedGlobal();
        channel.clear(0);
        // 32 is the middle of the 0 to 64 range that volume and panning slides are limited to, so
        // a slide has room in both directions.
        note.volume = note.currentVolume = 32;
        note.panning = note.panningResult = 32;
        note.increment = 1.0f;
    }

    // A row start with the effect; `flags` adds row flags (trigger, new note, subrow).
    void row(const char* fx, uint16_t flags = 0)
    {
        current = effect(fx);
        // Assigned rather than or-ed, so flags of the previous row cannot leak into this one.
        note.rowFlags = uint16_t(kRowEvent | flags);
        state.process(note, channel, current);
        // Only the event and trigger bits are dropped. The subrow and new-note flags stay set
        // during the following ticks, which the slide and retrigger tests rely on.
        note.rowFlags &= uint16_t(~(kRowEvent | kRowNoteOn));
    }
    // One tick call; false (nothing called) once the state stopped counting.
    bool tick()
    {
        // The same gate the runtime applies: without it, a finished command would be called again
        // and the -1 entries in the expected lists could not appear.
        if (state.count == 0) return false;
        state.process(note, channel, current);
        return true;
    }
    // What `read` gives after each of n tick calls (-1 for calls the runtime does not make).
    template <class Read> std::vector<int> ticks(int n, Read read)
    {
        std::vector<int> out;
        for (int i = 0; i < n; ++i)
            out.push_back(tick() ? int(read()) : -1);
        return out;
    }

    // The framework builds a new fixture for each test, but the cases inside one test share these
    // members. A loop therefore has to reset whatever its previous case changed, usually by
    // assigning a new effect state.
    Note note;
    Channel channel;
    PelornEffectX state;
    PelornEffect current;
};

// A parameter of 00 normally recalls the letter's last one, while O and 3 store the zero itself.
// With the nibble flag set, each zero digit is filled from memory on its own: 35 followed by 08
// gives 38, and 35 followed by 40 gives 45.
TEST_F(Commands, MemoryKeepsParametersPerLetter)
{
    struct Case
    {
        std::vector<const char*> rows;
        char letter;
        char nibbles; // letter whose nibble flag is set, or 0
        int memory;
    };
    const Case cases[] = {
        {{"D05", "D00"}, 'D', 0, 0x05},   {{"D05", "DG1"}, 'D', 0, 0x05}, // not hexadecimal: 00
        {{"D05", "D3 "}, 'D', 0, 0x05},   {{"O40", "O00"}, 'O', 0, 0x00},
        {{"O40", "OZZ"}, 'O', 0, 0x00},   {{"340", "300"}, '3', 0, 0x00},
        {{"H35", "H08"}, 'H', 'H', 0x38}, {{"H35", "H40"}, 'H', 'H', 0x45},
        {{"H35", "H00"}, 'H', 'H', 0x35}, {{"H35", "H08"}, 'H', 0, 0x08},
        {{"E05", "F00"}, 'F', 0, 0x05},                                     // E and F share
        {{"F12"}, 'E', 0, 0x12},          {{"F05", "E40"}, 'F', 'F', 0x45}, // each by its own slot's rule
    };
    for (const Case& c : cases) {
        state = PelornEffectX();
        // Has to be set before the rows run, because the merge happens while a row start parses
        // its parameter.
        if (c.nibbles) state.memory[uint8_t(c.nibbles)].nibbles = 1;
        for (const char* fx : c.rows)
            row(fx);
        EXPECT_EQ(state.memory[uint8_t(c.letter)].value, c.memory) << c.rows.back();
    }
    // A remembered parameter drives the command: D00 after D02 slides by 2.
    state = PelornEffectX();
    row("D02");
    row("D00");
    // Set after the row starts so that only the ticks can change it. The first call of a plain
    // slide is idle, hence 20 comes before 18 and 16.
    note.volume = 20;
    EXPECT_EQ(ticks(3, [&] { return note.volume; }), (std::vector<int>{20, 18, 16}));
}

// The second row of each pair would leave the first value in place if 00 recalled the memory; here
// 00 has to act as a literal zero.
TEST_F(Commands, MXAndZReadTheCellsOwnParameter)
{
    row("M80");
    row("M00");
    EXPECT_EQ(channel.volume, 0);
    row("X80");
    row("X00");
    EXPECT_EQ(note.panning, 0);
    EXPECT_EQ(channel.panning, 0);
    row("Z40");
    row("Z00");
    EXPECT_EQ(note.cutoff, 0);
}

// The low digit slides down and the high digit up. F beside another non-zero digit makes a fine
// slide with a single call: DF3 gives 32 - 3 = 29 and D3F gives 32 + 3 = 35. D0F acts from its
// first call, 32, 17, 2, then 0 instead of -13, while DF0 leaves its first call idle.
TEST_F(Commands, VolumeSlides)
{
    struct Case
    {
        const char* before; // an earlier row, or null
        const char* fx;
        uint16_t flags;
        int volume;
        std::vector<int> after; // volume after each tick call, -1 when no call is made
    };
    const Case cases[] = {
        {nullptr, "D02", 0, 10, {10, 8, 6, 4}},
        {nullptr, "D20", 0, 10, {10, 12, 14, 16}},
        {nullptr, "DF0", 0, 32, {32, 47, 62, 64}}, // from the second call, limited to 64
        {nullptr, "D0F", 0, 32, {17, 2, 0, 0}},    // from the first call, limited to 0
        {nullptr, "DF3", 0, 32, {29, -1, -1, -1}}, // fine: once
        {nullptr, "D3F", 0, 32, {35, -1, -1, -1}},
        {"D05", "D23", 0, 32, {32, -1, -1, -1}},        // the step the row start left, once
        {nullptr, "D02", kRowSubrow, 10, {8, 6, 4, 2}}, // a subrow acts at once
    };
    for (const Case& c : cases) {
        state = PelornEffectX();
        if (c.before) row(c.before);
        row(c.fx, c.flags);
        // Placed after the row start, so the expected lists begin from this exact value whatever
        // the row did.
        note.volume = uint16_t(c.volume);
        EXPECT_EQ(ticks(4, [&] { return note.volume; }), c.after) << c.fx;
        // The call writes both fields even when the step changes nothing: in the D23 case the
        // previous case left currentVolume at 35, and it must still end at 32.
        EXPECT_EQ(note.currentVolume, note.volume);
    }
}

// Same digit rules as the voice volume but with a range of 0 to 255, and NF0 already acts on its
// first call: 250 + 15 is limited to 255. N20 still leaves its first call idle.
TEST_F(Commands, ChannelVolumeSlides)
{
    struct Case
    {
        const char* fx;
        int volume;
        std::vector<int> after;
    };
    const Case cases[] = {
        {"NF0", 250, {255, 255, 255}}, // F0 acts on the first call; limited to 255
        {"N20", 100, {100, 102, 104}},
        {"N0F", 20, {5, 0, 0}},
        {"NF2", 100, {98, -1, -1}},
    };
    for (const Case& c : cases) {
        state = PelornEffectX();
        row(c.fx);
        channel.volume = c.volume;
        EXPECT_EQ(ticks(3, [&] { return channel.volume; }), c.after) << c.fx;
    }
    row("MFF");
    EXPECT_EQ(channel.volume, 255);
}

// A first digit of E or F gives one single multiplication, by the fine or the normal table. Other
// parameters leave the first call idle and then multiply on 64 more, so E10 ends at the table
// factor to the power of 64.
TEST_F(Commands, PitchSlidesMultiplyTheIncrement)
{
    const Global& g = *_global;
    struct Case
    {
        const char* fx;
        double factor;
        int acting; // calls that multiply
        bool skipsFirst;
    };
    const Case cases[] = {
        {"EE3", g.fineDown[3], 1, false}, {"EF3", g.down[3], 1, false}, {"E10", g.down[0x10], 64, true},
        {"FE3", g.fineUp[3], 1, false},   {"FF3", g.up[3], 1, false},   {"F10", g.up[0x10], 64, true},
    };
    for (const Case& c : cases) {
        state = PelornEffectX();
        row(c.fx);
        note.increment = 1.0f;
        tick();
        EXPECT_FLOAT_EQ(note.increment, c.skipsFirst ? 1.0f : float(c.factor)) << c.fx;
        // Starts the product afresh after the separately checked first call. A fine slide then has
        // no calls left and must stay at 1.
        note.increment = 1.0f;
        int calls = 0;
        while (tick())
            ++calls;
        EXPECT_EQ(calls, c.skipsFirst ? 64 : 0) << c.fx;
        // The tolerance absorbs the rounding of 64 successive float multiplications.
        EXPECT_NEAR(note.increment, c.skipsFirst ? std::pow(c.factor, c.acting) : 1.0, 1e-4) << c.fx;
    }
}

TEST_F(Commands, PortamentoStopsExactlyAtTheTarget)
{
    const float* inc = _global->tuning[0].increment;
    struct Case
    {
        int from, to;
    };
    // One slide upwards and one downwards, since the limit test at the target has to turn round
    // with the direction.
    for (const Case c : {Case{48, 60}, Case{72, 60}}) {
        // Also forgets the previous target, so the G00 row further down can only be using the one
        // set in this case.
        state = PelornEffectX();
        note.increment = inc[c.from];
        note.cell.pitch = int16_t(c.to);
        row("G40");
        // The tick runs inside the loop condition, so the body checks the increment after each
        // call. The bound of 200 ends the loop even if the count does not run out.
        for (int i = 0; i < 200 && tick(); ++i)
            ASSERT_TRUE(c.from < c.to ? note.increment <= inc[c.to] : note.increment >= inc[c.to]);
        // Exact equality is intended: the last step has to land on the target's own value, not
        // merely near it.
        EXPECT_EQ(note.increment, inc[c.to]) << c.from;
        EXPECT_EQ(state.pitchFactor, 1.0f);
        // A later row without a note slides back to the remembered target.
        note.increment = inc[c.from];
        note.cell.pitch = -1;
        row("G00");
        for (int i = 0; i < 200 && tick(); ++i) {
        }
        EXPECT_EQ(note.increment, inc[c.to]);
    }
    // With neither a note nor an earlier target nothing happens; note-off and note-cut pitches
    // are no targets.
    for (int16_t pitch : {int16_t(-1), int16_t(126), int16_t(127)}) {
        state = PelornEffectX();
        note.increment = 0.5f;
        note.cell.pitch = pitch;
        row("G40");
        EXPECT_EQ(state.count, 0);
        EXPECT_FALSE(tick());
        EXPECT_EQ(note.increment, 0.5f);
    }
}

// The low byte of the pitch is the key and the high byte a fraction of a semitone. The target
// rounds to the nearest key: 0x31 (49) stays on 60 and 0x32 (50) moves to 61.
TEST_F(Commands, PortamentoTargetFollowsTheSampleAndTheCents)
{
    const PitchTuning& current = _global->tuning[0];
    const PitchTuning& reference = _global->tuning[1];
    PelornSample sample;
    sample.data.speed = 22050;
    sample.data.pitch = 50;
    struct Case
    {
        int16_t pitch;
        int semitone;
        bool withSample;
    };
    const Case cases[] = {
        {60, 60, false}, {int16_t(60 | 0x3100), 60, false}, {int16_t(60 | 0x3200), 61, false},
        {60, 60, true},  {int16_t(60 | 0x3200), 61, true},
    };
    for (const Case& c : cases) {
        state = PelornEffectX();
        note.synth = c.withSample ? &sample : nullptr;
        // Starts far below any target here, so the slide has to climb the whole way and stop by
        // itself.
        note.increment = 1e-6f;
        note.cell.pitch = c.pitch;
        row("GFF");
        for (int i = 0; i < 2000 && tick(); ++i) {
        }
        // A sample scales the target by its own rate over the rate it would have at its base pitch
        // in the reference tuning. The formula is repeated in double precision to keep its
        // rounding below the tolerance.
        double want = current.increment[c.semitone];
        if (c.withSample)
            want =
                want * sample.data.speed / (double(reference.increment[sample.data.pitch]) * reference.rate);
        EXPECT_NEAR(note.increment, want, want * 1e-6) << std::hex << c.pitch;
    }
    // A sample rate of 0 plays at the tuning's own increment.
    sample.data.speed = 0;
    note.synth = &sample;
    state = PelornEffectX();
    note.increment = 1e-6f;
    note.cell.pitch = 60;
    row("GFF");
    for (int i = 0; i < 2000 && tick(); ++i) {
    }
    EXPECT_FLOAT_EQ(note.increment, current.increment[60]);
    // The sample is local to this test body while the note belongs to the fixture and outlives it,
    // so the pointer is cleared first.
    note.synth = nullptr;
}

// The high digit is the speed and the low digit the depth, times 4 for H and times 1 for U: H48
// gives depth 32 and moves the position by 16 each call. An offset of 32 then means a factor of
// 2^(32/768), about 1.029, half a semitone.
TEST_F(Commands, VibratoFollowsItsWaveform)
{
    struct Case
    {
        const char* waveform; // S3x row before, or null
        const char* fx;
        int wave, depth, speed;
    };
    const Case cases[] = {
        {nullptr, "H48", 0, 32, 4}, {nullptr, "U48", 0, 8, 4}, {"S31", "H2F", 1, 60, 2},
        {"S33", "H17", 3, 28, 1},   {"S32", "H39", 2, 36, 3},
    };
    for (const Case& c : cases) {
        state = PelornEffectX();
        if (c.waveform) row(c.waveform);
        note.cell.pitch = 60; // a note restarts the position
        // A value that cannot be mistaken for a restart: the first call must read the waveform at
        // 0, so the row start has to clear it.
        state.vibratoPosition = 99;
        row(c.fx);
        uint8_t position = 0;
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(tick());
            const int s = (Wavetables[c.wave][position] * c.depth) >> 6;
            EXPECT_NEAR(state.vibratoFactor, std::exp2(s / 768.0), 1e-6) << c.fx << " call " << i;
            // Advances after the comparison because a call uses the old position first. The byte
            // wraps at 256, which H48 reaches within the 20 calls.
            position = uint8_t(position + 4 * c.speed);
        }
    }
    // Without a note the position runs on.
    note.cell.pitch = -1;
    const uint8_t before = state.vibratoPosition;
    row("H39");
    EXPECT_EQ(state.vibratoPosition, before);
}

// Both use twice the low digit as depth, but tremolo moves by four times the high digit and
// panbrello by the digit itself: R48 steps by 16 and Y48 by 4. S4x selects the tremolo waveform
// and S5x the panbrello one.
TEST_F(Commands, TremoloAndPanbrelloOffsets)
{
    struct Case
    {
        const char* waveform;
        const char* fx;
        bool tremolo;
        int wave, depth, step;
    };
    const Case cases[] = {
        {"S40", "R48", true, 0, 16, 16},
        {"S43", "R2F", true, 3, 30, 8},
        {"S50", "Y48", false, 0, 16, 4},
        {"S51", "Y3A", false, 1, 20, 3},
    };
    for (const Case& c : cases) {
        state = PelornEffectX();
        row(c.waveform);
        state.tremoloPosition = state.panbrelloPosition = 77;
        // 65535 marks an empty volume or panning column. The restart needs both the trigger and
        // the empty column.
        note.cell.volume = note.cell.panning = 65535;
        row(c.fx, kRowNoteOn); // a trigger without volume or panning restarts the position
        uint8_t position = 0;
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(tick());
            const int want = (Wavetables[c.wave][position] * c.depth) >> 6;
            EXPECT_EQ(c.tremolo ? state.tremoloOffset : state.panbrelloOffset, want) << c.fx << " " << i;
            position = uint8_t(position + c.step);
        }
    }
    // A row with a volume (or panning) keeps the position.
    note.cell.volume = 40;
    const uint8_t before = state.tremoloPosition;
    row("R48", kRowNoteOn);
    EXPECT_EQ(state.tremoloPosition, before);
}

// I32 means three calls on, two off, and a sixth that switches the sound back on and ends the
// command. A longer row therefore finishes audible instead of repeating the pattern.
TEST_F(Commands, TremorRunsOneCyclePerRow)
{
    row("I32");
    EXPECT_EQ(ticks(8, [&] { return state.tremorOff; }), (std::vector<int>{0, 0, 0, 1, 1, 0, -1, -1}));
    row("I12");
    EXPECT_EQ(state.tremorOff, 0);
    EXPECT_EQ(ticks(5, [&] { return state.tremorOff; }), (std::vector<int>{0, 1, 1, 0, -1}));
}

// The digits are semitones above the note, so J47 cycles through 1, 2^(4/12) and 2^(7/12),
// beginning with the unchanged pitch.
TEST_F(Commands, ArpeggioCyclesThroughThreeFactors)
{
    row("J47");
    std::vector<float> factors;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(tick());
        factors.push_back(state.arpeggioFactor);
    }
    const float a = float(std::exp2(4 / 12.0)), b = float(std::exp2(7 / 12.0));
    const std::vector<float> want = {1, a, b, 1, a, b, 1};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_FLOAT_EQ(factors[i], want[i]) << i;
}

TEST_F(Commands, RetriggerRestartsTheSampleAndChangesTheVolume)
{
    // Q00 and Q01 restart on every call, Q03 on every third.
    for (const auto& [fx, pattern] :
         {std::pair{"Q00", "xxxxxx"}, std::pair{"Q01", "xxxxxx"}, std::pair{"Q03", "x..x.."}}) {
        state = PelornEffectX();
        row(fx);
        std::string seen;
        for (int i = 0; i < 6; ++i) {
            // Put back before each call, together with the flags, so a restart seen afterwards
            // comes from that call alone.
            note.savedPosition = note.frame.sample.position = 500;
            note.frame.flags = kNoteOn;
            ASSERT_TRUE(tick());
            const bool restarted = note.frame.sample.position == 0 && (note.frame.flags & kNoteFresh);
            seen += restarted ? 'x' : '.';
        }
        EXPECT_EQ(seen, pattern) << fx;
    }
    struct Case
    {
        int code, from, to;
    };
    // The first digit picks the volume change and results are cut to whole numbers: code 6 takes
    // two thirds, 40 to 26, code 7 half, 41 to 20, and code 14 one and a half times, 41 to 61.
    // Codes 0 and 8 change nothing; the others stay within 0 to 64.
    const Case cases[] = {{1, 40, 39}, {3, 2, 0},    {5, 40, 24},  {6, 40, 26},  {7, 41, 20}, {8, 40, 40},
                          {9, 40, 41}, {13, 50, 64}, {14, 41, 61}, {15, 40, 64}, {0, 40, 40}};
    for (const Case& c : cases) {
        state = PelornEffectX();
        char fx[4];
        // An interval of 1 makes the very first tick call restart the sample, so one call is
        // enough to see the volume change.
        std::snprintf(fx, sizeof fx, "Q%X1", c.code);
        row(fx);
        note.volume = uint16_t(c.from);
        tick();
        EXPECT_EQ(note.volume, c.to) << fx;
        EXPECT_EQ(note.currentVolume, c.to) << fx;
    }
    // The new-note flag keeps the volume and starts the interval.
    state = PelornEffectX();
    // The new-note flag outlives the row start here. The first restart moves from call 1 to call
    // 4, and code 9, which otherwise adds 1, leaves the volume alone.
    row("Q93", kRowPitch);
    note.volume = 40;
    std::string seen;
    for (int i = 0; i < 5; ++i) {
        note.frame.sample.position = 500;
        tick();
        seen += note.frame.sample.position == 0 ? 'x' : '.';
    }
    EXPECT_EQ(seen, "...x.");
    EXPECT_EQ(note.volume, 40);
}

TEST_F(Commands, SampleOffsetGoesThroughTheSampleFile)
{
    PelornSample sample;
    ASSERT_TRUE(sample.data.create(1, 16, 44100, 1024));
    note.synth = &sample;
    // Where the voice is playing; an offset sets where the tick's frame starts again.
    note.savedPosition = 300;
    row("O00");
    EXPECT_EQ(note.frame.sample.position, 0);
    EXPECT_TRUE(note.frame.flags & kNoteFresh);
    note.frame.flags = 0;
    row("O80");
    // 0x80 of 256 is half the sample's length, and adding 0.501 before the cut to an integer
    // rounds it. `sync` then turns the playing position and this wish into the position actually
    // used.
    const uint32_t want =
        sample.data.sync({300, 0}, {uint32_t(0x80 / 256.0 * sample.data.length + 0.501), 0});
    EXPECT_EQ(uint32_t(note.frame.sample.position), want);
    EXPECT_EQ(note.frame.sample.fraction, 0.0f);
    EXPECT_EQ(note.savedPosition, 300);
    EXPECT_TRUE(note.frame.flags & kNoteFresh);
    // Without a sample the offset is 0.
    note.synth = nullptr;
    note.frame.sample.position = 300;
    row("O80");
    EXPECT_EQ(note.frame.sample.position, 0);
}

// X divides its byte by 4, so 80 gives 128 / 4 = 32 and 03 gives 0. S8x multiplies its digit by 4,
// so F gives 60. Both also store the result in the channel.
TEST_F(Commands, PanningAndSwitches)
{
    PelornInstrument instrument;
    for (PelornEnvelope& e : instrument.envelopes)
        e.enabled = 1;
    PelornSample sample;
    note.instrument = &instrument;
    note.synth = &sample;
    // 5 with the top bit set. Setting the panning has to clear that bit and keep the 5.
    note.depth = note.depthResult = 0x85;

    row("X80");
    EXPECT_EQ(note.panning, 32);
    EXPECT_EQ(note.panningResult, 32);
    EXPECT_EQ(note.depth, 5);
    EXPECT_EQ(channel.panning, 32);
    row("X03");
    EXPECT_EQ(note.panning, 0);
    row("S8F");
    EXPECT_EQ(note.panning, 60);
    EXPECT_EQ(channel.panning, 60);
    row("SA7");
    EXPECT_EQ(channel.flags, 7);
    for (const auto& [fx, loop] : {std::pair{"S62", 2u}, std::pair{"S63", 3u}, std::pair{"S65", 0u}}) {
        row(fx);
        EXPECT_EQ(sample.loop.type, loop) << fx;
    }
    // S73 to S76 map to release actions 0 to 3. The loop ends on action 3, which the check of the
    // ignored S7x commands below depends on.
    for (int action = 0; action < 4; ++action) {
        const char fx[4] = {'S', '7', char('3' + action), 0};
        row(fx);
        EXPECT_EQ(note.releaseAction, action);
    }
    const char* switches[4][2] = {{"S77", "S78"}, {"S79", "S7A"}, {"S7B", "S7C"}, {"S7D", "S7E"}};
    for (int e = 0; e < 4; ++e) {
        row(switches[e][0]);
        EXPECT_EQ(note.envelopes[e].present, 0) << e;
        row(switches[e][1]);
        EXPECT_EQ(note.envelopes[e].present, 1) << e;
    }
    // The other S7x leave things as they were.
    for (const char* fx : {"S70", "S72", "S7F"}) {
        row(fx);
        EXPECT_EQ(note.releaseAction, 3);
        EXPECT_EQ(note.envelopes[3].present, 1);
    }
    // An envelope the instrument lacks cannot be switched on.
    instrument.envelopes[1].enabled = 0;
    row("S7A");
    EXPECT_EQ(note.envelopes[1].present, 0);
}

TEST_F(Commands, NoteCutAtTheGivenTick)
{
    for (int x = 0; x < 4; ++x) {
        state = PelornEffectX();
        note.frame.flags = kNoteOn | kNoteAudio;
        note.releaseAction = 1;
        const char fx[4] = {'S', 'C', char('0' + x), 0};
        row(fx);
        int calls = 0;
        // The flag is tested before the tick, so SC0 counts no calls at all and SC2 counts three.
        while (!(note.frame.flags & kNoteReleased) && tick())
            ++calls;
        EXPECT_TRUE(note.frame.flags & kNoteReleased) << x;
        // SC0 cuts at the row start, SCx at the (x + 1)th tick call: the first tick call belongs
        // to the row's own tick 0.
        EXPECT_EQ(calls, x == 0 ? 0 : x + 1) << x;
        EXPECT_EQ(state.count, 0);
    }
}

TEST_F(Commands, FilterCommand)
{
    struct Case
    {
        const char* fx;
        int cutoff, resonance;
    };
    // Up to 7F the byte is the cutoff. 80 to 8F scale the low digit to 0 to 127 with rounding: 2 *
    // 127 / 15 = 16.9 gives 17. Higher values are ignored. One invalid digit turns the whole
    // parameter into 00, so "Z 1" sets the cutoff to 0, not 1.
    const Case cases[] = {
        {"Z40", 0x40, 99}, {"Z7F", 127, 99}, {"Z80", 99, 0},  {"Z81", 99, 8}, {"Z82", 99, 17},
        {"Z8F", 99, 127},  {"Z90", 99, 99},  {"ZFF", 99, 99}, {"ZG0", 0, 99}, {"Z 1", 0, 99},
    };
    for (const Case& c : cases) {
        note.cutoff = note.resonance = 99;
        row(c.fx);
        EXPECT_EQ(note.cutoff, c.cutoff) << c.fx;
        EXPECT_EQ(note.resonance, c.resonance) << c.fx;
        EXPECT_EQ(state.count, 0);
    }
}

// Letters are case sensitive, so d02 is no volume slide. The letter is still recorded as the
// current command, but the count stays 0 and no tick follows.
TEST_F(Commands, OtherLettersChangeNothing)
{
    for (const char* fx : {"T40", "V40", "W40", "d02", "e10", "502", "+03", "A01", "B02", "C03", "!FF"}) {
        state = PelornEffectX();
        note.volume = 30;
        note.increment = 1.0f;
        row(fx);
        EXPECT_EQ(state.count, 0) << fx;
        EXPECT_FALSE(tick());
        EXPECT_EQ(note.volume, 30) << fx;
        EXPECT_EQ(note.panning, 32) << fx;
        EXPECT_EQ(note.increment, 1.0f) << fx;
        EXPECT_EQ(channel.volume, 64) << fx;
        EXPECT_EQ(state.command, uint8_t(fx[0])) << fx;
    }
}

// `skip` is what leaves the first call of a plain slide idle. A subrow must start with 0, so that
// its slide already moves on the first call.
TEST_F(Commands, SubrowsSlideFromTheFirstCall)
{
    note.cell.pitch = 60;
    for (const char* fx : {"D02", "E10", "F10", "K02", "L02", "N02", "P02"}) {
        for (const uint16_t flags : {uint16_t(0), uint16_t(kRowSubrow)}) {
            state = PelornEffectX();
            row(fx, flags);
            EXPECT_EQ(state.skip, flags ? 0 : 1) << fx << " " << flags;
        }
    }
}

TEST_F(Commands, PanningDepthAndThetaSlides)
{
    struct Case
    {
        const char* fx;
        std::vector<int> after;
    };
    // The direction is the reverse of the volume slide: the low digit raises the panning and the
    // high digit lowers it. P0F acts from its first call: 32, 47, 62, then limited to 64.
    const Case cases[] = {
        {"P02", {32, 34, 36}}, // P0x slides right
        {"P20", {32, 30, 28}}, {"PF3", {35, -1, -1}}, {"P3F", {29, -1, -1}}, {"P0F", {47, 62, 64}},
    };
    for (const Case& c : cases) {
        state = PelornEffectX();
        row(c.fx);
        note.panning = note.panningResult = 32;
        // The slide has to strip the top bit from the depth, just as setting the panning does.
        note.depth = 0x80 | 10;
        EXPECT_EQ(ticks(3, [&] { return note.panning; }), c.after) << c.fx;
        EXPECT_EQ(note.panningResult, note.panning);
        EXPECT_EQ(note.depth, 10);
    }
    // The depth and theta slides follow the panning slide's parameter rules.
    state = PelornEffectX();
    // These slides are called directly, so the test plays both roles itself: the event flag set
    // for the row start that reads the parameter, then cleared for the tick that moves the value.
    note.rowFlags = kRowEvent;
    state.DepthSlide(note, 0x0F);
    note.rowFlags = 0;
    note.depth = 60;
    note.panning = 0x80 | 5;
    state.DepthSlide(note, 0x0F);
    // 60 + 15 is limited to 64, whereas the rotation below goes round: 254 + 3 = 257 leaves 1.
    EXPECT_EQ(note.depth, 64);
    EXPECT_EQ(note.panning, 5);
    note.rowFlags = kRowEvent;
    state.ThetaSlide(note, 0xF3);
    note.rowFlags = 0;
    note.rotation = 254;
    state.ThetaSlide(note, 0xF3);
    EXPECT_EQ(note.rotation, 1); // wraps as a byte
}

// `reset` ends the running command but keeps parameter memory and oscillator positions, so a later
// 00 or a continued vibrato still works. Only `resetEnvelopes` returns the position to 0 and the
// pitch factors to 1.
TEST_F(Commands, ResetKeepsMemoryAndOscillators)
{
    row("H48");
    tick();
    tick();
    row("D05");
    state.reset();
    EXPECT_EQ(state.command, '.');
    EXPECT_EQ(state.count, 0);
    EXPECT_EQ(state.memory[uint8_t('D')].value, 5);
    EXPECT_NE(state.vibratoPosition, 0);
    state.resetEnvelopes();
    EXPECT_EQ(state.vibratoPosition, 0);
    EXPECT_EQ(state.vibratoFactor, 1.0f);
    EXPECT_EQ(state.arpeggioFactor, 1.0f);
}

// ---- the channel runtime's calls

struct RuntimeEffects : ::testing::Test
{
    RuntimeEffects()
    {
        QxTest::sharedGlobal();
        record.clear(2);
        // Gives key 60 the effect D04 and leaves the neighbouring keys without one, so a test
        // selects it through the key alone.
        Qx::PelornRow& keyRow = instrument.keyMap.rows.cells[60];
        static_cast<PelornSubrowData&>(keyRow).type = 'D';
        keyRow.parameter[0] = '0';
        keyRow.parameter[1] = '4';
        note.effects = &runtime;
        note.volume = 40;
    }

    // A tick is a call with no flags. Unlike the first fixture, nothing here looks at the count,
    // because stopping finished commands is the runtime's own job.
    void call(uint16_t flags)
    {
        note.rowFlags = flags;
        runtime.processEffects(note);
    }

    // Must stay declared before `runtime`, which is built from it: members are constructed in the
    // order of declaration.
    Channel record;
    ChannelX runtime{record};
    PelornInstrument instrument;
    Note note;
};

TEST_F(RuntimeEffects, CellEffectRunsAtRowStartsAndWhileItCounts)
{
    std::strcpy(note.cell.parameter, "0F");
    note.cell.type = 'D';
    call(kRowEvent);
    call(0);
    EXPECT_EQ(note.volume, 25);
    // A row whose command ends at once (M) gets no tick calls: a changed cell waits for a row.
    note.cell.type = 'M';
    std::strcpy(note.cell.parameter, "40");
    call(kRowEvent);
    EXPECT_EQ(runtime.record->volume, 0x40);
    note.cell.type = 'D';
    std::strcpy(note.cell.parameter, "0F");
    // If the runtime picked up the changed cell without a row start, the volume would fall to 10.
    call(0);
    EXPECT_EQ(note.volume, 25);
}

TEST_F(RuntimeEffects, KeyEffectNeedsAnInstrumentAKeyAndATrigger)
{
    struct Case
    {
        bool instrument;
        uint8_t key;
        uint16_t flags;
        int volume; // after the row start and one tick call
    };
    const Case cases[] = {
        {true, 60, kRowEvent | kRowNoteOn, 36},  {true, 60, kRowEvent, 40}, // no trigger
        {false, 60, kRowEvent | kRowNoteOn, 40}, {true, 255, kRowEvent | kRowNoteOn, 40},
        {true, 61, kRowEvent | kRowNoteOn, 40}, // a key without an effect
        {true, 128, kRowEvent | kRowNoteOn, 40}, {true, 200, kRowEvent | kRowNoteOn, 40},
    };
    for (const Case& c : cases) {
        // Slot 1 holds the key's effect. A new state keeps a slide started by one case from
        // running on into the next.
        runtime.effects[1] = PelornEffectX();
        note.volume = 40;
        note.instrument = c.instrument ? &instrument : nullptr;
        note.key = c.key;
        call(c.flags);
        call(0);
        // The second tick is the one that acts: D04 leaves its first call idle, then takes 40 to
        // 36.
        call(0);
        EXPECT_EQ(note.volume, c.volume) << int(c.key) << " " << c.flags;
    }
}

TEST_F(RuntimeEffects, RowsAndTicksAllocateNothing)
{
    PelornSample sample;
    ASSERT_TRUE(sample.data.create(1, 16, 44100, 1024));
    note.synth = &sample;
    note.instrument = &instrument;
    note.key = 60;
    note.frame.flags = kNoteOn | kNoteAudio;
    // Opened after the sample has been created, so only the row and tick calls below are counted.
    QxTest::NoAllocScope scope("effect commands");
    // The key's D04 runs beside each cell effect, as key 60 and the trigger flag are both set. SC2
    // comes last because its third tick call releases the voice.
    for (const char* fx : {"D04", "E10", "G20", "H48", "I32", "J47", "K04", "L04", "N04", "O40", "P02", "Q13",
                           "R48", "S31", "Y48", "Z85", "SC2"}) {
        note.cell.type = fx[0];
        note.cell.parameter[0] = fx[1];
        note.cell.parameter[1] = fx[2];
        note.cell.pitch = 60;
        call(kRowEvent | kRowNoteOn);
        for (int t = 0; t < 6; ++t)
            call(0);
    }
}

} // namespace
