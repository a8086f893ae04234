// Formulas that reach the sound engines: mixer-channel properties, synthesiser patches and
// globals, the guitar models, modulation routing, speech and the time values of "!", evaluated
// against a real engine whose synthesiser gives channel 0 patch slot 5 and channel 2 slot 9.
#include "dsp/E2P.h"
#include "dsp/LarynthTrace.h"
#include "dsp/V2Params.h"
#include "dsp/V2Tables.h"
#include "engine/ChannelX.h"
#include "formula/PelornParser.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Measure.h"

#include <cmath>
#include <string>

namespace {

using Parser = Qx::Formula::PelornParser;
using namespace Qx::Formula::NaN;

// Tests act on the parser through c, the static context Parser::m: moving the current cell,
// attaching a playback or clearing a pointer there changes what the next eval sees. Results are
// then read straight from the synthesiser's patches, the guitar presets and the channel records,
// so a write and its read-back are checked apart.
class FormulaSound : public QxTest::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Qx::_global->attachSound(engine.get());
        parser = std::make_unique<Parser>();
        c = Parser::m;
        c->song = &engine->song;
        c->pattern = &engine->song.patterns[0];
        c->pattern->setLength(128); // element numbers up to 65 are rows of an address
        at(0, 0);
        // The records behind _global are shared by the whole program, so both copies of each of
        // the 64 channels start clean here, whatever an earlier test wrote.
        for (int i = 0; i < 64; ++i) {
            Qx::_global->channels[i].clear(i);
            engine->song.channels[i].clear(i);
        }
        V2::Synth& s = synth();
        for (V2::Patch& p : s.patches)
            p = V2::defaultPatch;
        // Program 255 leaves a channel without a synthesiser; the failure cases on channel 1 rest
        // on that. It is set on all channels first, and then two of them get a slot.
        for (auto& state : s.chanState)
            state.program = 255;
        s.chanState[0].program = 5;
        s.chanState[2].program = 9;
        // Trace lines left over from before would otherwise mix with the one the speech test
        // compares in full.
        drainTrace();
    }
    void TearDown() override
    {
        // The parser goes before the base fixture is torn down, while the engine that its context
        // points into still stands.
        parser.reset();
        drainTrace();
        EngineFixture::TearDown();
    }

    V2::Synth& synth() { return engine->midi.synth.synth; }
    // The slot is a channel's program, not its number: formulas on channel 0 change patch(5), and
    // synth[3], which is channel index 2, changes patch(9).
    V2::Patch& patch(int slot) { return synth().patches[slot]; }
    // The index counts from 0 while formulas count from 1, so chn_old(3) is live(2) and
    // chn_old(64) is live(63).
    Qx::Channel& live(int channel) { return Qx::_global->channels[channel]; }
    // Both numbers count from 0; a channel of -1 stands for a current cell without a channel,
    // which the failure cases use.
    void at(int channel, int row)
    {
        c->cell = Qx::Position{};
        c->cell.channel = int16_t(channel);
        c->cell.row = int16_t(row);
    }
    // Compiles and runs in one go. A ParserError from either step leaves this function, so a text
    // that ought to work fails its test by throwing.
    double eval(const std::string& text)
    {
        parser->Prepare(text, false);
        return parser->Eval();
    }
    // eval can return an object boxed in a double; the conversion through Variant gives the number
    // behind it. A colour stays boxed even then, so colour checks compare bits.
    double number(const std::string& text) { return Qx::Formula::Variant{eval(text)}; }
    std::string errorOf(const std::string& text)
    {
        // Compile and run failures come back alike as their text, and "" means the formula ran.
        // Other exception types are not caught and fail the test.
        try {
            eval(text);
        } catch (mu::ParserError& e) {
            return std::string(e.GetMsg());
        }
        return "";
    }
    static std::string drainTrace()
    {
        std::string out, err;
        Larynth::Trace::drainTo(out, err);
        return out;
    }
    // Reads just the first count entries, in list order, so comparing two results also checks the
    // order and that nothing was added or dropped.
    std::vector<std::array<int, 3>> modulations(int slot)
    {
        std::vector<std::array<int, 3>> out;
        for (int i = 0; i < patch(slot).count; ++i) {
            const V2::Modulation& m = patch(slot).modulations[i];
            out.push_back({m.source, m.amount, m.destination});
        }
        return out;
    }
    // A playing context whose channel runtimes are those of the engine's context 0.
    Qx::PelornPlayback& playing()
    {
        Qx::PelornPlayback& p = context(0);
        // From here on evals take row, loop counter and channel records from the playback. A test
        // that goes on without one sets c->playback back to null.
        c->playback = &p;
        return p;
    }

    std::unique_ptr<Parser> parser;
    // Borrowed from Parser::m and set in SetUp; the fixture does not own it.
    Qx::Formula::Context* c = nullptr;
};

TEST_F(FormulaSound, MuteWritesTheLiveAndTheSongRecordOnlyWhenItChanges)
{
    // Bit 0 of state is set while a channel is not muted: muting 3 (binary 11) leaves 2 (binary
    // 10), and mute then reads 1.
    live(2).state = 3;
    engine->song.channels[2].state = 3;
    eval("chn_old(3).mute = 1");
    EXPECT_EQ(live(2).state, 2);
    EXPECT_EQ(engine->song.channels[2].state, 2);
    EXPECT_EQ(number("chn_old(3).mute"), 1);
    live(2).state = 0; // muted with other bits: a second mute changes nothing
    engine->song.channels[2].state = 0;
    eval("chn_old(3).mute = 1");
    EXPECT_EQ(live(2).state, 0);
    EXPECT_EQ(engine->song.channels[2].state, 0);
    // Unmuting sets both low bits, not bit 0 alone: state 0 becomes 3, not 1.
    eval("chn_old(3).mute = 0");
    EXPECT_EQ(live(2).state, 3);
    EXPECT_EQ(engine->song.channels[2].state, 3);
}

TEST_F(FormulaSound, ChannelPropertiesClampAndReadBack)
{
    // Each row writes a value and reads it back, so a value out of range shows the bound that
    // stopped it: volume 300 ends at 255, pan 100 at 64, reverb -5 at -1 and voicing -3 at 0.
    // Fractions such as 20.5 and 7.25 are kept.
    struct Case
    {
        const char* assignment;
        const char* read;
        double expected;
    } cases[] = {
        {"chn_old(3).volume = 300", "chn_old(3).volume", 255},
        {"chn_old(3).pan = 100", "chn_old(3).pan", 64},
        {"chn_old(3).eq.low = 200", "chn_old(3).eq.low", 128.0},
        {"chn_old(3).reverb = -5", "chn_old(3).reverb", -1},
        {"chn_old(3).voice.tone = 20.5", "chn_old(3).voice.tone", 20.5},
        {"chn_old(3).voice.dry = 1e9", "chn_old(3).voice.dry", 16},
        {"chn_old(3).voice.voicing = -3", "chn_old(3).voice.voicing", 0},
        {"chn_old(3).voice.noise = 2.5", "chn_old(3).voice.noise", 2.5},
        {"chn_old(3).compressor.attack = 7.25", "chn_old(3).compressor.attack", 7.25},
        {"channel.theta = 300", "chn_old(1).theta", 255}, // the current cell's channel
        {"chn_old(64).depth = 9", "chn_old(64).depth", 9},
    };
    for (const Case& k : cases) {
        eval(k.assignment);
        EXPECT_DOUBLE_EQ(number(k.read), k.expected) << k.assignment;
    }
    // Looks at the records themselves, so a clamp applied on reading alone would not pass.
    EXPECT_EQ(live(2).volume, 255);
    EXPECT_EQ(live(63).depth, 9);

    live(4).colour = 0x11223344u;
    // A boxed colour is a NaN, and a NaN is not equal even to itself under ==, so the bit patterns
    // are compared.
    EXPECT_EQ(bits(number("chn_old(5).colour")), bits(box(kColour, 0x11223344u)));
    // midi() takes a channel's colour as its pad colour.
    Parser::midi.reset();
    eval("midi(144, chn_old(5).colour, 1)");
    std::vector<int> sent;
    for (const Qx::MIDIMessage& m : *Parser::midi.outQueue)
        sent.push_back(m.data1());
    EXPECT_EQ(sent, std::vector<int>{Qx::ColourRGB(0x11223344u).toMIDI()});
    Parser::midi.reset();
    EXPECT_EQ(errorOf("chn_old(5).colour = 1"), "Channel colour is read-only.");
    EXPECT_EQ(errorOf("chn_old(5).level = 1"), "Channel colour is read-only.");
    // eq names a group whose values lie one level down, as in eq.low. Adding 0 asks for its
    // number, which it does not have.
    EXPECT_EQ(errorOf("x = chn_old(5).eq + 0"), "Property not supported for channel.");
}

TEST_F(FormulaSound, AnAddressReadsItsOwnChannelsMembers)
{
    // A bare channel member after a cell address is that member of the address's channel, the
    // same as through chn_old, whatever channel the current cell is on.
    at(1, 0);
    live(4).colour = 0x11223344u;
    live(4).state = 2; // muted
    live(4).theta = 17;
    live(4).eqlow = 9.5f;
    const char* members[] = {"mute", "colour", "theta", "eq.low", "compressor.gain", "reverb"};
    // The list mixes a state bit, a colour, plain fields and members of groups; comparing bits
    // works for all of them, the boxed colour included.
    for (const char* m : members) {
        const std::string address = std::string("[5:0].") + m, named = std::string("chn_old(5).") + m;
        EXPECT_EQ(bits(number(address)), bits(number(named))) << m;
    }
    EXPECT_EQ(bits(eval("[5:0].channel")), bits(eval("chn_old(5)")));
    EXPECT_EQ(number("[5:0].mute"), 1);
    EXPECT_EQ(number("[2:0].mute"), 0);

    eval("[5:0].mute = 0");
    EXPECT_EQ(live(4).state & 1, 1);
    eval("[5:0].theta = 40");
    EXPECT_EQ(live(4).theta, 40);
    // The current cell is on channel index 1, so a write that had followed the cell instead of the
    // address would show up here.
    EXPECT_EQ(live(1).theta, 0);

    // Every form of a channel or its colour makes a MIDI byte.
    live(4).state = 2;
    // A byte of 0 stands for the byte that chn_old(5) gives while muted, measured below as dimmed.
    // The three forms that name the whole channel must agree with it, while the colour forms give
    // the plain colour's byte.
    struct Case
    {
        const char* form;
        int byte;
    } cases[] = {
        {"chn_old(5)", 0},
        {"channel(5)", 0},
        {"[5:0].channel", 0},
        {"chn_old(5).colour", Qx::ColourRGB(0x11223344u).toMIDI()},
        {"[5:0].colour", Qx::ColourRGB(0x11223344u).toMIDI()},
        {"[5:0].mute", 1},
    };
    Parser::midi.reset();
    // Measured while state is still 2. The queue was reset just before, so entry 0 is the message
    // of this formula.
    const int dimmed = [&] {
        eval("midi(144, chn_old(5), 1)");
        return (*Parser::midi.outQueue)[0].data1();
    }();
    // Taken by non-const reference because the loop fills in the bytes that stand as 0.
    for (Case& k : cases) {
        if (k.byte == 0) k.byte = dimmed;
        Parser::midi.reset();
        EXPECT_EQ(errorOf(std::string("midi(144, ") + k.form + ", 1)"), "") << k.form;
        // Stops the test before the next line would index an empty queue.
        ASSERT_EQ(Parser::midi.outQueue->size(), 1u) << k.form;
        EXPECT_EQ((*Parser::midi.outQueue)[0].data1(), k.byte) << k.form;
    }
    Parser::midi.reset();
}

TEST_F(FormulaSound, LevelFollowsTheEnginesMeter)
{
    // The scale runs from 0 to 64 but is not linear: a level of 0.5 reads as 54.758, not 32.
    const double cases[][2] = {{1.0, 64}, {0.5, 54.7580}, {0.0, 0}};
    for (const auto& k : cases) {
        engine->playbacks.buffers.levels[1] = Qx::Level{float(k[0]), 0.0f, 2};
        EXPECT_NEAR(number("chn_old(2).level"), k[1], 0.0001) << k[0];
    }
    // Without an engine there is no meter to read, and the level is 0 instead of an error.
    c->engine = nullptr;
    EXPECT_EQ(number("chn_old(2).level"), 0);
}

TEST_F(FormulaSound, ReferencesAndRangesReachChannelProperties)
{
    // The box holds the property number 48 in its low byte and the channel index in the byte
    // above: [2:0] is index 1, so 48 | 1 << 8 is 304. In the literal, \xB7 takes in all hex digits
    // that follow it, so an attribute beginning with a to f would need the string split after the
    // escape.
    const double value = eval("[2:0]\xB7row");
    EXPECT_EQ(bits(value), bits(box(kObjectParam, 48 | 1 << 8))) << "compressor.gain of channel 1";

    // A numeric range spread over three channels of one row.
    eval("([1:0] to [3:0]).channel.volume = 0 to 64");
    // The values are spread evenly with both ends included: three channels from 0 to 64 make steps
    // of 32.
    EXPECT_EQ((std::array{live(0).volume, live(1).volume, live(2).volume}), (std::array{0, 32, 64}));

    // With a playback the channels' own records take the write.
    Qx::PelornPlayback& p = playing();
    Qx::Channel own[3];
    for (int i = 0; i < 3; ++i) {
        own[i].clear(i);
        ASSERT_NE(p.notes[i].runtime, nullptr);
        p.notes[i].runtime->record = &own[i];
    }
    // The range runs the other way round from the first, so a write that still went to the live
    // records would turn live(0) from 0 to 64.
    eval("([1:0] to [3:0]).channel.volume = 64 to 0");
    EXPECT_EQ((std::array{own[0].volume, own[1].volume, own[2].volume}), (std::array{64, 32, 0}));
    EXPECT_EQ(live(0).volume, 0);
    // own lives on this test's stack while the runtimes belong to the engine, so their record
    // pointers must be put back before the function returns.
    for (int i = 0; i < 3; ++i)
        p.notes[i].runtime->record = &live(i);
}

TEST_F(FormulaSound, RepeatReadsTheLoopCounterOfThePlayback)
{
    EXPECT_EQ(number("[3:0].repeat"), 0);
    Qx::PelornPlayback& p = playing();
    p.notes[2].runtime->loops = 3;
    EXPECT_EQ(number("[3:0].repeat"), 3);
    // The runtime is the engine's own, so its counter is put back to 0.
    p.notes[2].runtime->loops = 0;
}

TEST_F(FormulaSound, PatchParametersAreReadAndWritten)
{
    eval("synth.osc1.gain = 100");
    EXPECT_EQ(patch(5).params[7], 100.0f);
    EXPECT_EQ(number("synth.osc1.gain"), 100);
    eval("synth.osc1.gain = 127");
    EXPECT_EQ(patch(5).params[7], 0.0f);

    // Assigning one parameter to another copies the value, not the name: 42 placed in params[13],
    // the gain of osc2, lands in params[7], the gain of osc1.
    patch(5).params[13] = 42;
    eval("synth.osc1.gain = synth.osc2.gain");
    EXPECT_EQ(patch(5).params[7], 42.0f);
    eval("synth.osc1.gain = synth.osc1.mode");
    EXPECT_EQ(patch(5).params[7], patch(5).params[2]);

    // The number in brackets is a channel counted from 1. synth[3] is channel index 2, whose
    // program is 9, so slot 9 changes and slot 3 does not.
    eval("synth[3].filter1.cutoff = 90");
    EXPECT_EQ(patch(9).params[21], 90.0f);

    synth().chanState[63].program = 7;
    eval("synth[64].osc1.gain = 33");
    EXPECT_EQ(patch(7).params[7], 33.0f) << "the last channel's synthesiser";

    // synths, in the plural, reaches the globals shared by the whole synthesiser instead of one
    // channel's patch.
    eval("synths.reverb.time = 50");
    EXPECT_EQ(synth().globals[0], 50.0f);
    eval("guitar.gain = 90");
    EXPECT_EQ(engine->midi.guitars[0].preset.values[0], 90.0f);
    // Without an element number the write goes to all seven string blocks. They are 8 values
    // apart, so the filter is found at 1, 9, 17 and so on up to 49.
    eval("guitar2.string.filter = 40");
    for (int block = 0; block < 7; ++block)
        EXPECT_EQ(engine->midi.guitars[1].preset.values[1 + 8 * block], 40.0f) << block;
    EXPECT_NE(engine->midi.guitars[0].preset.values[1], 40.0f);
    // With an element number one string changes. Strings count from 1, so string[2] starts 8
    // values after FirstString, and material is value 1 within its block.
    eval("guitar.string[2].material = 11");
    EXPECT_EQ(engine->midi.guitars[0].preset.values[Qx::Guitar::FirstString + 8 + 1], 11.0f);
}

TEST_F(FormulaSound, TheLastChannelsSynthesiserIsReachableFromAnyPatternLength)
{
    // The element is a channel (1 to 64), whatever the rows of the pattern.
    c->pattern->setLength(64);
    synth().chanState[63].program = 7;
    eval("synth[64].osc1.gain = 33");
    EXPECT_EQ(patch(7).params[7], 33.0f);
    c->pattern->setLength(16);
    eval("synth[3].filter1.cutoff = 90");
    EXPECT_EQ(patch(9).params[21], 90.0f);
    // 65 and 0 are the nearest numbers outside on either side. The bound stays 64 although the
    // pattern now has 16 rows.
    EXPECT_EQ(errorOf("synth[65].osc1.gain = 1"), "Synth out of range - one per channel (1 to 64).");
    EXPECT_EQ(errorOf("synth[0].osc1.gain = 1"), "Synth out of range - one per channel (1 to 64).");
}

TEST_F(FormulaSound, NumbersBeyondARangeAreHeldToIt)
{
    // Finite numbers beyond a float or beyond the parameter's table range never reach the
    // engines as infinity: they stop at the table's bounds.
    for (const char* name : {"osc1.gain", "osc2.detune", "osc3.transpose", "filter1.cutoff"}) {
        // The same index serves the patch's values and the table of bounds. A negative one would
        // mean an unknown name, so it must not reach the array accesses below.
        const int i = V2::findParam(name);
        ASSERT_GE(i, 0) << name;
        // 1e300 is far beyond the largest float, about 3.4e38, and must still end at the table's
        // maximum, with its negative at the minimum. 1e40 and -1e39 further down lie beyond that
        // limit too.
        eval(std::string("synth.") + name + " = 1e300");
        EXPECT_EQ(patch(5).params[i], float(V2::params[i].max)) << name;
        eval(std::string("synth.") + name + " = -1e300");
        EXPECT_EQ(patch(5).params[i], float(V2::params[i].min)) << name;
    }
    eval("synths.reverb.time = 1e40");
    EXPECT_EQ(synth().globals[0], float(V2::globalParams[0].max));
    eval("guitar.gain = -1e39");
    EXPECT_EQ(engine->midi.guitars[0].preset.values[0], Qx::Guitar::params[0].min);
}

TEST_F(FormulaSound, SettingKeywordsSetWholeGroups)
{
    eval("synth.osc1 = saw");
    // The helper carries six values, which fill params 2 to 7: the keyword sets the whole
    // oscillator and not just its mode.
    const V2::Helper& saw = *V2::helper(162);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(patch(5).params[2 + k], saw.values[k]) << k;
    eval("synth.filter1 = lpf");
    EXPECT_EQ(patch(5).params[20], 1.0f);
    // filter without a number addresses both filters, whose modes are params 20 and 23.
    eval("synth.filter = moogbrf");
    EXPECT_EQ(patch(5).params[20], 9.0f);
    EXPECT_EQ(patch(5).params[23], 9.0f);
    eval("synth.lfo1 = sine"); // sine is the LFO's mode 3
    EXPECT_EQ(patch(5).params[44], 3.0f);
    eval("synth.env2 = asr");
    EXPECT_EQ(patch(5).params[38 + 2], 127.0f);
    eval("synth.distortion = cubic");
    EXPECT_EQ(patch(5).params[28], 12.0f);

    // "off" switches a group off; the LFO's sample and hold has its keywords; every stored
    // mode lies in its table's range.
    struct Case
    {
        const char* assignment;
        int parameter;
        float expected;
    };
    const Case keywords[] = {
        {"synth.osc1 = off", 2, 0.0f},         {"synth.filter1 = off", 20, 0.0f},
        {"synth.distortion = off", 28, 0.0f},  {"synth.lfo1 = random", 44, 4.0f},
        {"synth.lfo2 = noise", 51, 4.0f},      {"synth.lfo1 = square", 44, 2.0f},
        {"synth.filter2 = moogbpf", 23, 8.0f}, {"synth.distortion = cubic", 28, 12.0f},
    };
    for (const Case& k : keywords) {
        // None of the expected values is 1, so an assignment that wrote nothing would be noticed.
        patch(5).params[k.parameter] = 1;
        eval(k.assignment);
        EXPECT_EQ(patch(5).params[k.parameter], k.expected) << k.assignment;
        EXPECT_LE(patch(5).params[k.parameter], float(V2::params[k.parameter].max)) << k.assignment;
    }

    patch(5).params[21] = 3; // not the default cutoff
    eval("synth = am");
    EXPECT_EQ(patch(5).params[21], float(V2::defaultPatch.params[21])) << "reset to the default first";
    EXPECT_EQ(patch(5).params[2], 3.0f);
    EXPECT_EQ(patch(5).params[9], 1.0f) << "the second oscillator is ring-modulated";

    // The mixer mode is not among the patch's params; it is read back from the synthesiser's
    // instance.
    eval("synth.mixer.mode = 1");
    EXPECT_EQ(synth().instance().mode, 1);
    eval("synth.mixer.mode = 0");
    EXPECT_EQ(synth().instance().mode, 0);

    Qx::Guitar& g = engine->midi.guitars[0];
    eval("guitar = banjo");
    EXPECT_EQ(g.preset.values[0], Qx::Guitar::presets[9].values[0]);
    eval("guitar.distortion = softclip");
    EXPECT_EQ(g.preset.values[Qx::Guitar::Distortion], 1.0f);
    eval("guitar.distortion = 0");
    EXPECT_EQ(g.preset.values[Qx::Guitar::Distortion], 0.0f);
}

TEST_F(FormulaSound, ObjectFunctionsLoadResetAndRefuse)
{
    eval("synth.load(14)");
    const V2::PatchBinary& stored = engine->midi.synth.presets.patch(14);
    EXPECT_EQ(patch(5).params[0], float(stored.params[0]));
    // Fixed numbers beside the comparison with the stored preset: if the presets themselves were
    // read wrongly, load and bank could agree with each other and still fail here.
    EXPECT_EQ(
        (std::array{patch(5).params[21], patch(5).params[22], patch(5).params[47], patch(5).params[50]}),
        (std::array{98.0f, 90.0f, 14.0f, 70.0f}));
    eval("synth.init()");
    EXPECT_EQ(patch(5).params[21], float(V2::defaultPatch.params[21]));
    EXPECT_EQ(patch(5).count, 3);

    Qx::Guitar& g = engine->midi.guitars[0];
    // The 1 is a marker. guitar.load(19) raises no error and leaves it in place, unlike
    // synth.load, which refuses a number out of range with a text.
    g.preset.values[0] = 1;
    eval("guitar.load(19)");
    EXPECT_EQ(g.preset.values[0], 1.0f);
    eval("guitar.load(3)");
    EXPECT_EQ(g.preset.values[0], Qx::Guitar::presets[3].values[0]);
    eval("guitar.init()");
    EXPECT_EQ(g.preset.values[0], Qx::Guitar::presets[0].values[0]);
}

TEST_F(FormulaSound, ModulationRouting)
{
    eval("synth.init()");
    const auto defaults = modulations(5);
    // The later steps edit this list by position, so its size is pinned first.
    ASSERT_EQ(defaults.size(), 3u);
    eval("synth.osc1.gain << cc1");
    auto expected = defaults;
    // An entry is source, amount, destination: cc1 is source 1, an unscaled route has amount 128,
    // and 7 is the index of osc1.gain in params.
    expected.push_back({1, 128, 7});
    EXPECT_EQ(modulations(5), expected);
    // Routing the same source to the same destination again replaces the entry instead of adding
    // one. The amounts fit 64 + 64 * factor: a factor of 1 gives 128 and 0.5 gives 96.
    eval("synth.osc1.gain << cc1 * 0.5");
    expected.back() = {1, 96, 7};
    EXPECT_EQ(modulations(5), expected);
    // A factor of 0 removes the route. The one that goes is a default entry, cc1 to params[50],
    // while the osc1.gain route just added stays.
    eval("synth.lfo1.gain << cc1 * 0");
    expected.erase(expected.begin() + 1); // {1, 128, 50}
    EXPECT_EQ(modulations(5), expected);
    eval("synth.osc1.gain << pitch");
    // none takes away all routes to that destination, both the cc1 and the pitch one, whereas
    // "synth << none" below empties the whole list.
    eval("synth.osc1.gain << none");
    for (const auto& m : modulations(5))
        EXPECT_NE(m[2], 7);
    eval("synth << none");
    EXPECT_TRUE(modulations(5).empty());

    // A full list refuses a seventeenth entry and stays as it was.
    const char* sources[] = {"velocity", "cc1", "cc2", "cc3", "cc4", "cc5", "cc6", "cc7"};
    // Eight sources to two destinations give 8 * 2 = 16 different pairs, so no entry replaces
    // another and the list is exactly full.
    for (const char* s : sources) {
        eval(std::string("synth.osc1.gain << ") + s);
        eval(std::string("synth.osc2.gain << ") + s);
    }
    ASSERT_EQ(patch(5).count, 16);
    const auto full = modulations(5);
    EXPECT_EQ(errorOf("synth.osc3.gain << cc1"), "Too many modulations (16 maximum).");
    EXPECT_EQ(modulations(5), full);
}

TEST_F(FormulaSound, SpeechGoesToTheSynthesiserOrTheChannelsVoices)
{
    Larynth::Voice& voice = engine->midi.synth.speech[0].voice;
    voice.init();
    // Starting from Paused makes the change of state visible: it is the 4 in the expected trace
    // line, and Speaking is the 3.
    voice.state = Larynth::Voice::Paused;
    std::string expected;
    // The expected phonemes come from the same converter, so the test checks where the phrase goes
    // and does not depend on pronunciation rules.
    ASSERT_TRUE(E2P::process("hello", expected));
    // The engine's trace writer stands aside so that the line stays to be read here.
    Larynth::Trace::releaseWriter();
    drainTrace();
    eval("synth.say(\"hello\")");
    // The line must be taken before the writer is acquired again, since from then on the writer
    // could drain it.
    const std::string printed = drainTrace();
    Larynth::Trace::acquireWriter();
    EXPECT_STREQ(voice.phrase, expected.c_str());
    EXPECT_EQ(voice.state, Larynth::Voice::Speaking);
    EXPECT_EQ(printed, "Voice::setPhrase(\"" + expected + "\") [4 -> 3]\n");

    // Channel 1 has no synthesiser: its runtime's two voices speak, and only during playback.
    eval("chn_old(2).say(\"hi\")");
    Qx::PelornPlayback& p = playing();
    ASSERT_NE(p.notes[1].runtime, nullptr);
    // The first call was made before the playback was attached, so both phrases must still be
    // empty.
    for (Larynth::Voice& v : p.notes[1].runtime->speechVoices)
        EXPECT_EQ(v.phrase[0], 0);
    eval("chn_old(2).say(\"hi\")");
    ASSERT_TRUE(E2P::process("hi", expected));
    for (Larynth::Voice& v : p.notes[1].runtime->speechVoices)
        EXPECT_STREQ(v.phrase, expected.c_str());
    // And the channel's stage renders them: its audio carries the phrase.
    Qx::ChannelX& runtime = *p.notes[1].runtime;
    EXPECT_TRUE(runtime.speech);
    Qx::Buffer channel[2];
    double spoken = 0.0;
    // A single block may be silent, for instance at the start of a phrase, so the level is summed
    // over 40 blocks of 512 frames, 20480 in all.
    for (int b = 0; b < 40; ++b) {
        // Cleared for each block so that the measured level is that block's own sound.
        channel[0].clear();
        channel[1].clear();
        Qx::Buffers view{512, 2, channel};
        runtime.processAudio(view, nullptr, nullptr);
        spoken += QxTest::rmsOf(channel[0].data, 512);
    }
    EXPECT_GT(spoken, 1e-3);

    // An annotation's text is spoken; a cell without one has no text.
    Qx::Annotation intro;
    intro.text = "Intro";
    // Channel index 4 and row 2 are written [5:2] in a formula: channels count from 1 there, rows
    // from 0.
    intro.start.channel = 4;
    intro.start.row = 2;
    intro.end = intro.start;
    c->pattern->annotations.push_back(intro);
    c->playback = nullptr;
    eval("synth.say([5:2])");
    ASSERT_TRUE(E2P::process("Intro", expected));
    EXPECT_STREQ(voice.phrase, expected.c_str());
    EXPECT_EQ(errorOf("synth.say([5:3])"), "Cannot convert to text.");

    // A long text is cut to the phrase's size.
    std::string longText; // numbers say many more phonemes than they have characters
    for (int i = 0; i < 25; ++i)
        longText += "99999999 ";
    eval("synth.say(\"" + longText + "\")");
    // The phrase is a C string, so the last of its kPhraseSize bytes is kept for the terminating
    // zero.
    EXPECT_EQ(std::strlen(voice.phrase), size_t(Larynth::Voice::kPhraseSize - 1));
}

TEST_F(FormulaSound, NowWithAndTheSmallOperators)
{
    // On a plain number "!" is logical not; in front of a position name it gives the current value
    // of that position.
    EXPECT_EQ(eval("!0"), 1);
    EXPECT_EQ(eval("!5"), 0);
    at(3, 7);
    EXPECT_EQ(eval("!row"), 7);
    EXPECT_EQ(eval("!track"), 4);
    EXPECT_EQ(errorOf("!beats"), "Property name not recognised.");

    Qx::PelornPlayback& p = playing();
    // With a playback attached, row comes from the playback, 12, and no longer from the current
    // cell, which is still on row 7.
    p.row = 12;
    EXPECT_EQ(eval("!row"), 12);
    // position counts quarter notes and beats count in the signature's denominator. In 4/4, 10
    // quarters are two full bars and 2 beats, so bar 3, beat 3. In 6/8, 3 quarters are 3 * 8 / 4 =
    // 6 eighths, one full bar, so bar 2, beat 1.
    struct Case
    {
        double position;
        int numerator, denominator;
        double beats, bar, beat;
    } cases[] = {{10, 4, 4, 10, 3, 3}, {3, 6, 8, 6, 2, 1}};
    Qx::_global->timeMap.clear();
    for (const Case& k : cases) {
        engine->time.position = k.position;
        engine->time.numerator = k.numerator;
        engine->time.denominator = k.denominator;
        EXPECT_EQ((std::array{eval("!beats"), eval("!bar"), eval("!beat")}),
                  (std::array{k.beats, k.bar, k.beat}))
            << k.position;
    }
    // A signature with a zero in it has no bar length to divide by, so the answer is none instead
    // of a number.
    for (auto signature : {std::array{0, 0}, std::array{3, 0}}) {
        engine->time.numerator = signature[0];
        engine->time.denominator = signature[1];
        EXPECT_TRUE(isNone(eval("!bar"))) << signature[0] << "/" << signature[1];
    }
    // 88200 samples at 44100 per second are 2 seconds; with a sample rate of 0 below, the result
    // is none.
    engine->time.samplePosition = 88200;
    engine->sampleRate = 44100;
    EXPECT_EQ(eval("!seconds"), 2);
    engine->sampleRate = 0;
    EXPECT_TRUE(isNone(eval("!seconds")));
    c->playback = nullptr;

    at(0, 0);
    eval("with(synth.osc1)");
    // The object set by with() stays in the context between evals, so this separate formula still
    // resolves to synth.osc1.gain.
    eval(".gain = 50");
    EXPECT_EQ(patch(5).params[7], 50.0f);
    eval("with(none)");
    EXPECT_EQ(c->withObject, 0.0);
    EXPECT_EQ(errorOf("with(5)"), "Object name not recognised.");
    EXPECT_EQ(eval(".width"), 64) << "no with object";

    // fold reflects a value back and forth between 0 and the limit, with a period of twice the
    // limit: 5 becomes 6 - 5 = 1 and 7 becomes 7 - 6 = 1. -1 stays as it is.
    EXPECT_EQ(eval("7 fold 3"), 1);
    EXPECT_EQ(eval("5 fold 3"), 1);
    EXPECT_EQ(eval("-1 fold 3"), -1);
}

TEST_F(FormulaSound, FailuresNameTheirCause)
{
    // Preset numbers are judged before they are cut to integers: 127.9 is refused and does not
    // become 127, and 0/0, a NaN, is refused as well. A current channel of -1 is reported as 0
    // because messages count channels from 1.
    struct Case
    {
        int channel; // the current cell's channel (-1: none)
        const char* text;
        const char* error;
    } cases[] = {
        {1, "x = synth.osc1.gain + 0", "Channel has no active synthesiser."},
        {1, "synth.osc1.gain = 3", "Channel has no active synthesiser."},
        {0, "x = synth[0]", "Synth out of range - one per channel (1 to 64)."},
        {0, "x = synth[65]", "Synth out of range - one per channel (1 to 64)."},
        {0, "x = string[65]", "String out of range - one per channel (1 to 64)."},
        {0, "x = osc1 plus [2]", "Object is not an array."},
        {0, "synth.osc1.gain = channel.mute", "Incompatible types."},
        {0, "synth.osc1 = lpf", "Cannot convert to oscillator."},
        {0, "synth.osc1 = 5", "Invalid value for object."},
        {0, "synth.env1 = saw", "Cannot convert to envelope."},
        {0, "synth.filter2 = saw", "Cannot convert to filter."},
        {0, "synth.distortion = lpf", "Cannot convert to distortion."},
        {0, "synth.lfo2 = adsr", "Cannot convert to LFO."},
        {0, "synth = lpf", "Cannot convert to synth."},
        {0, "synth.delay = saw", "Operation not supported for this object."},
        {-1, "synth = saw", "Object is not synth."},
        {0, "guitar.distortion = lpf", "Cannot convert to distortion."},
        {0, "guitar = lpf", "Preset not recognised."},
        {0, "guitar = 5", "Invalid value for object."},
        {0, "guitar.wah = saw", "Operation not supported for this object."},
        {0, "guitar.store(1)", "Error: Function not supported."},
        {0, "synth.load(128)", "Invalid preset. Must be 0 to 127 (7Fh)."},
        {0, "synth.load(-1)", "Invalid preset. Must be 0 to 127 (7Fh)."},
        {0, "synth.load(127.9)", "Invalid preset. Must be 0 to 127 (7Fh)."},
        {0, "synth.load(0/0)", "Invalid preset. Must be 0 to 127 (7Fh)."},
        {0, "synth.load(\"x\")", "Invalid preset. Must be 0 to 127 (7Fh)."},
        {0, "synth.store(1)", "Error: synth.store() not yet supported."},
        {1, "synth.init()", "Channel has no active synthesiser."},
        {0, "chn_old(1).init()", "Error: Function not supported."},
        {0, "osc1.init()", "Object does not support functions."},
        {0, "synth.say(5)", "Cannot convert to text."},
        {0, "synth.(5)", "Invalid object attribute."},
        {0, "x = (5).osc1", "Object not recognised."},
        {0, "x = synth\xB7type", "Object attribute not recognised."},
        {0, "x = ([1:0] to [2:0])\xB7osc1", "Object does not support ranges."},
        {0, "synth.osc1.mode << cc1", "Invalid modulation destination."},
        {0, "channel.mute << cc1", "Destination is not a synth."},
        {0, "5 << cc1", "Destination parameter not recognised."},
        {0, "synth.osc1.gain << 5", "Invalid modulation source."},
        {1, "synth.osc1.gain << cc1", "Channel has no active synthesiser."},
        {0, "with(5)", "Object name not recognised."},
        {0, "x = chn_old(2).osc1 + 1", "Channel property not recongised (65536)."},
        {0, "chn_old(2).osc1 = 1", "Channel property not supported (65536)."},
        {-1, "channel.volume = 3", "Channel out of range (0)."},
        {-1, "x = channel.volume + 1", "Channel out of range (0)."},
    };
    for (const Case& k : cases) {
        // The cell is set before each text because the same formula can fail differently, or not
        // at all, on another channel.
        at(k.channel, 0);
        EXPECT_EQ(errorOf(k.text), k.error) << k.text;
    }
}

// The message a direct call raises, or "" when it raises none.
template <class F> std::string failureOf(F f)
{
    // Works like errorOf but takes a callable, for objects that are built from raw bits and passed
    // directly to the parser's functions.
    try {
        f();
    } catch (mu::ParserError& e) {
        return std::string(e.GetMsg());
    }
    return "";
}

TEST_F(FormulaSound, ForgedObjectsFailWithAText)
{
    // Channel objects with index bytes past the last channel.
    for (uint64_t index : {65u, 128u, 255u}) {
        // The channel index sits from bit 32 upwards. The loop variable has to be a 64-bit type,
        // since shifting a 32-bit value by 32 is undefined.
        const double forged = object(0x9091u | index << 32);
        EXPECT_EQ(failureOf([&] { Parser::GetObjectValue(payload(forged), nullptr); }),
                  "Channel out of range (" + std::to_string(index) + ").");
        EXPECT_EQ(failureOf([&] { Parser::fun_set(forged, 1); }), "Channel out of range.");
    }
    // Paths of one to four unknown keywords in every family.
    for (uint64_t path :
         {0xFAull, 0xFAFBull, 0x40FAFBull, 0x90FAFBull, 0xF0FAFBFCull, 0x3FFAFBFCull, 0x7FFAull}) {
        // The message does not matter here. These calls may succeed or raise a ParserError, but
        // another exception type or a crash fails the test.
        EXPECT_NO_FATAL_FAILURE(failureOf([&] { Parser::fun_set(object(path), 1); })) << path;
        EXPECT_NO_FATAL_FAILURE(failureOf([&] { Parser::GetObjectValue(path, nullptr); })) << path;
        EXPECT_NO_FATAL_FAILURE(failureOf([&] { Parser::fun_map(object(path), object(225)); })) << path;
    }
    EXPECT_EQ(errorOf("synth.osc1.gain = 0/0"), "Invalid value for object.");
    EXPECT_EQ(errorOf("synth.osc1.gain << cc1 * (0/0)"), "Type mismatch.");
    // Cleared last, because the formulas above need the synthesiser to get as far as their own
    // errors.
    c->synth = nullptr;
    EXPECT_EQ(errorOf("synth.osc1.gain = 1"), "Synth not initialised.");
}

TEST_F(FormulaSound, RenderThreadFormsDoNotAllocate)
{
    const char* forms[] = {
        "synth.osc1.gain = 64",     "x = synth.osc1.gain + 1",
        "synth.osc1 = saw",         "synth.osc1.gain << cc1 * 0.5",
        "guitar.string.filter = 3", "chn_old(3).volume = 20",
        "x = chn_old(3).level",     "([1:0] to [3:0]).channel.pan = 0 to 64",
        "x = !beats + !row",        "with(synth.osc1)",
        "guitar.load(3)",           "synth.load(3)",
    };
    playing();
    for (const char* form : forms) {
        parser->Prepare(form, false);
        // Compiling and the first run stay outside the scope, so whatever they set up once is not
        // counted against the 1000 runs that follow. The modulation form can repeat that often
        // because it replaces its own entry and does not fill the list.
        ASSERT_NO_THROW(parser->Eval()) << form;
        QxTest::NoAllocScope scope(form);
        for (int i = 0; i < 1000; ++i)
            parser->Eval();
    }
    // Speech converts into the voice's own phrase (a few times: each one prints a trace line).
    parser->Prepare("synth.say(\"hello\")", false);
    parser->Eval();
    {
        QxTest::NoAllocScope scope("say");
        for (int i = 0; i < 8; ++i)
            parser->Eval();
    }
    // The context is static and outlives this test, so the playback is detached from it.
    c->playback = nullptr;
}

} // namespace
