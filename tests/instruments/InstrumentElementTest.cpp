// The `instrument` element: its writer and reader, the synthesiser patch it carries, and the
// patch group elements.
#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "dsp/V2Params.h"
#include "tests/instruments/InstrumentSupport.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using namespace QxTest;

namespace {

// Slot 5 of the song, a "$" instrument: written in full in every mode.
PelornInstrument single(const char* label = "$S")
{
    // The index has to be set before clear(), which keeps it and points every key at sample index
    // + 1, here sample 6.
    PelornInstrument in;
    in.index = 5;
    in.clear();
    // The label holds two characters and the terminator, so anything passed in must be no longer
    // than "$S".
    std::strcpy(in.label, label);
    return in;
}

// Sets what the writer looks at before it adds a synth section. The program is also the
// synthesiser slot whose patch gets written, and the caller fills that patch itself.
void playsSynth(PelornInstrument& in, int program)
{
    in.midiOut = 1;
    in.midiPortName = "(Internal Synth)";
    in.midiProgram = program;
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// ---- round trips --------------------------------------------------------------------------------

struct RoundTrip : ::testing::Test
{
    AttachedSynth synth;
    // At 1.8 a colour attribute is read as a number. At an older version such as 1.002 it would be
    // taken as a palette entry, and the colours would not survive the round trip.
    XMLTag::DocumentVersion version{1.8};

    // Writes in mode 2, clears the patch slot and reads back into a fresh instrument.
    void check(const PelornInstrument& in, int slot, const std::string& what)
    {
        SCOPED_TRACE(what);
        // Decides by the exact port name whether a patch travels with the instrument. Only the
        // lower end of the program is tested here, so a caller must keep it within the
        // synthesiser's slots.
        const bool synthSlot = in.midiOut && in.midiProgram >= 0 && in.midiPortName == "(Internal Synth)";
        // The patch is copied before its slot is wiped further down. After the wipe the text is
        // the only place the reader can get the patch from, so a match with this copy proves that
        // it was written and read.
        const V2::Patch patch = synthSlot ? synth[in.midiProgram] : V2::Patch();
        const std::string text = elementText(in, slot, SAVE_BUNDLE);
        if (synthSlot) synth[in.midiProgram] = V2::Patch();
        PelornInstrument back;
        // 77 is a marker that the reader must replace with the index in the text. That index is
        // the slot handed to the writer, which may differ from in.index.
        back.index = 77;
        // A failed ASSERT leaves only this helper, so the caller's loop goes on with its next
        // instrument and the unreadable text is not added to the collected documents.
        ASSERT_TRUE(readElement(text, back)) << text;
        EXPECT_EQ(back.index, slot);
        expectSameInstrument(in, back);
        if (synthSlot) expectSamePatch(patch, synth[in.midiProgram]);
        // The second text is built from what was read, including the patch now back in its slot.
        // It shows up differences that a field by field comparison may not look at.
        EXPECT_EQ(elementText(back, slot, SAVE_BUNDLE), text) << "written again, the same text";
        documents += text;
    }

    // Collects the text of each instrument that could be read. Every test gets a fresh fixture, so
    // it starts empty and holds the elements of one test only.
    std::string documents;
};

TEST_F(RoundTrip, HandMadeInstrumentsReadBackEqual)
{
    struct Case
    {
        const char* what;
        // Changes a fresh single() instrument. It is a std::function because the patch case
        // captures the fixture to reach its synthesiser.
        std::function<void(PelornInstrument&)> make;
    };
    const Case cases[] = {
        {"all defaults", [](PelornInstrument&) {}},
        {"key rows and regions",
         [](PelornInstrument& in) {
             in.keyMap.setKey(10, 22, 7);
             // Key 11 has no sample of its own, just the two regions below, which share out 0 to
             // 64 without a gap: sample 3 up to 30 and sample 4 from 31.
             in.keyMap.setKey(11, 11, 0);
             in.keyMap.regions[11][0] = {0, 30, 3};
             in.keyMap.regions[11][1] = {31, 64, 4};
         }},
        {"envelopes with loops",
         [](PelornInstrument& in) {
             for (int i = 0; i < 4; i++)
                 loopedEnvelope(in.envelopes[i], i);
         }},
        {"MIDI settings",
         [](PelornInstrument& in) {
             in.midiIn = in.midiOut = in.midiThru = in.midiPitchBendHiRes = in.disableTranspose = 1;
             // Quotes, an ampersand and angle brackets have a meaning in XML, so this name comes
             // back equal only if the writer escapes them and the reader undoes it.
             in.midiPortName = "Outboard \"A\" & <B>";
             in.midiChannel = 10;
             // Program 0 is a real setting, not an absent one. The port is not the internal
             // synthesiser, so no patch is involved.
             in.midiProgram = 0;
             in.midiBankMSB = 3;
             in.midiBankLSB = 0;
             in.setPitchBendRange(2);
             in.midiDefaultVelocity = 100;
             // The default of each effect entry is its own number, and entries at their default
             // are not written. Both values here differ from it: 4 in entry 3, and 0 in entry 9.
             in.midiEffects[3] = 4;
             in.midiEffects[9] = 0;
         }},
        {"filter and volume",
         [](PelornInstrument& in) {
             in.cutoff = 0;
             in.resonance = 127;
             in.range = 0;
             in.filterVelocity = 12;
             in.filterDynamics = -3;
             // The reader starts from a volume of 64, so 0 has to appear in the text. A writer
             // that left out zeros would bring back 64.
             in.globalVolume = 0;
             in.fadeOut = 512;
             in.volumeSwing = 9;
             in.defaultPanning = 0;
             in.pitchCentre = 0;
             in.pitchSeparation = -5;
             in.panningSwing = 3;
             in.newNoteAction = 3;
             in.duplicateCheck = 2;
             in.duplicateAction = 1;
             // The low byte must be 0xFF because the reader forces it to that value. With any
             // other low byte the colour would not come back equal.
             in.colour = 0x12345600u | 0xFF;
         }},
        {"layers: samples that play with settings of their own",
         [](PelornInstrument& in) {
             in.keyMap.regions[11][0] = {0, 30, 3};
             in.keyMap.regions[11][1] = {31, 64, 4};
             loopedEnvelope(in.envelopes[0], 0);
             in.globalVolume = 100;
             // Sample 4 goes in before sample 3, so the layers are not in numerical order and
             // their order has to survive as well. The layer of sample 4 gets fade-out 40 and -12
             // cents, that of sample 3 gets 30 and 0.
             for (int sample : {4, 3}) {
                 PelornInstrument::Layer l;
                 l.sample = sample;
                 loopedEnvelope(l.envelopes[0], sample);
                 loopedEnvelope(l.envelopes[3], 3);
                 l.globalVolume = 128;
                 l.fadeOut = sample * 10;
                 l.newNoteAction = 3;
                 l.cutoff = sample;
                 l.resonance = 15;
                 l.cents = sample == 4 ? -12 : 0;
                 in.layers.push_back(l);
             }
             // back() is the layer of sample 3, the last one added. It ends with volume 64 while
             // the other keeps 128, so layers that got mixed up would show.
             in.layers.back().globalVolume = 64;
         }},
        {"regions beside the four of a key",
         [](PelornInstrument& in) {
             // Fills every region slot of key 30 with the full range and samples 1, 2, 3 and so
             // on, so further regions for that key have to live in extraRegions.
             for (int i = 0; i < PelornKeyMap::kRegions; i++)
                 in.keyMap.regions[30][i] = {0, 64, int16_t(i + 1)};
             in.extraRegions.push_back({30, 30, 0, 64, 5});
             // This one spans keys 0 to 119 and values 10 to 20, so it belongs to no single key
             // row and must be written apart from them.
             in.extraRegions.push_back({0, 119, 10, 20, 6});
         }},
        {"synthesiser patch",
         [this](PelornInstrument& in) {
             playsSynth(in, 9);
             // The fixed seed gives the same patch on every run, so a failure can be repeated.
             std::mt19937 rng(9);
             fillPatch(synth[9], rng);
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from a new instrument, so no setting leaks from one case into the next.
        PelornInstrument in = single();
        c.make(in);
        check(in, 5, c.what);
    }
}

TEST_F(RoundTrip, RandomInstrumentsReadBackEqualAndTheTextIsWellFormed)
{
    std::mt19937 rng(2026);
    for (int i = 0; i < 40; i++) {
        PelornInstrument in;
        in.index = i;
        in.clear();
        fillInstrument(in, rng);
        // fillInstrument may or may not choose the internal synthesiser, so this can be decided
        // only after it has run. The slot must hold its patch before check() copies it.
        if (in.midiOut && in.midiPortName == "(Internal Synth)" && in.midiProgram >= 0)
            fillPatch(synth[in.midiProgram], rng);
        // The slot is drawn apart from in.index, so an element that carried the instrument's own
        // index instead of the slot would fail in check().
        check(in, pick(rng, 0, 261), "random " + std::to_string(i));
    }
    // Asked for only after the loop, so the round trips have run whether or not xmllint is
    // installed.
    QX_REQUIRE_TOOL("xmllint");
    TempDir dir;
    // An XML document may have one root element only, so the collected elements are wrapped in one
    // before the check.
    ASSERT_TRUE(writeFile(dir.file("all.xml"), "<root>\n" + documents + "</root>\n"));
    EXPECT_TRUE(sh("xmllint --noout '" + dir.file("all.xml") + "'"));
}

// ---- reader -------------------------------------------------------------------------------------

TEST(InstrumentReader, FieldsAsTheElementGivesThem)
{
    struct Case
    {
        const char* text;
        // The result expected from readElement: false when the text ends before the instrument is
        // closed. What was read up to that point still counts, so check runs either way.
        bool whole;
        std::function<void(const PelornInstrument&)> check;
    };
    const Case cases[] = {
        {"<instrument index=\"2\"><panning pitchSeperation=\"5\"/></instrument>", true,
         [](const PelornInstrument& in) { EXPECT_EQ(in.pitchSeparation, 5); }},
        {"<instrument index=\"2\"><panning pitchSeparation=\"5\"/></instrument>", true,
         [](const PelornInstrument& in) { EXPECT_EQ(in.pitchSeparation, 5); }},
        {"<instrument><general newNoteAction=\"2\"/><volume global=\"10\"/></instrument>", true,
         [](const PelornInstrument& in) {
             EXPECT_EQ(in.newNoteAction, 2);
             EXPECT_EQ(in.globalVolume, 10);
         }},
        {"<instrument label=\"ABC\"></instrument>", true,
         [](const PelornInstrument& in) { EXPECT_STREQ(in.label, "AB"); }},
        {"<instrument index=\"4\" name=\"Bell\" label=\"$B\" colour=\"-16776961\"/>"
         "<volume global=\"3\"/>",
         true,
         [](const PelornInstrument& in) {
             // The element closes itself, so the volume that follows is outside it and its 3 must
             // not arrive. The colour -16776961 is 0xFF0000FF as an unsigned 32-bit number.
             EXPECT_EQ(in.index, 4);
             EXPECT_EQ(in.trimmedName(), "Bell");
             EXPECT_STREQ(in.label, "$B");
             EXPECT_EQ(in.colour, 0xFF0000FFu);
             EXPECT_EQ(in.globalVolume, 64) << "an empty element has no children";
         }},
        {"<instrument><volume global=\"10\"/><panning default=\"5\"><envelope enabled=\"1\">", false,
         [](const PelornInstrument& in) {
             // The text stops inside an open envelope. The values read before that point stay in
             // the instrument although the reader reports failure.
             EXPECT_EQ(in.globalVolume, 10);
             EXPECT_EQ(in.defaultPanning, 5);
         }},
        {"<instrument><volume><Envelope enabled=\"1\"/></volume>"
         "<pitch><envelope enabled=\"2\"/></pitch></instrument>",
         true,
         [](const PelornInstrument& in) {
             // The capital E makes the first child an unknown element, so the volume envelope
             // stays off. The pitch envelope, entry 2, is spelt exactly and is read.
             EXPECT_EQ(in.envelopes[0].enabled, 0);
             EXPECT_EQ(in.envelopes[2].enabled, 2);
         }},
        {"<instrument><volume GLOBAL=\"9\" fadeout=\"3\"/><pitch midichannel=\"4\" "
         "MIDIOUT=\"7\"/></instrument>",
         true,
         [](const PelornInstrument& in) {
             // Attribute names match in any case, unlike element names. MIDIOut is a switch, so 7
             // is stored as 1.
             EXPECT_EQ(in.globalVolume, 9);
             EXPECT_EQ(in.fadeOut, 3);
             EXPECT_EQ(in.midiChannel, 4);
             EXPECT_EQ(in.midiOut, 1);
         }},
        {"<instrument><pitch MIDIPitchBend=\"12\" MIDIProgram=\"abc\" MIDIEffect5=\"-2\"/>"
         "<filter range=\"300\" cutoff=\"20\"/><Volume global=\"1\"/></instrument>",
         true,
         [](const PelornInstrument& in) {
             EXPECT_EQ(in.midiPitchBend, 12);
             // Reading the bend range also sets the factor derived from it. For 12 that is 8192 /
             // ln 2, about 11818.56.
             EXPECT_NEAR(in.pitchBendFactor, 8192.0 * 12 / (12 * std::log(2.0)), 1e-9);
             EXPECT_EQ(in.midiProgram, 0) << "text that is no number reads as 0";
             EXPECT_EQ(in.midiEffects[5], -2);
             // The value is cut to its low byte, not limited to the largest allowed: 300 is 256 +
             // 44, so 44 remains.
             EXPECT_EQ(in.range, int8_t(300 & 0xFF));
             EXPECT_EQ(in.cutoff, 20);
             EXPECT_EQ(in.globalVolume, 64) << "element names compare exactly";
         }},
        {"<instrument index=\"3\"><general><keymap><row index=\"5\" pitch=\"9\" instrument=\"2\"></row>"
         "</keymap></general></instrument>",
         true,
         [](const PelornInstrument& in) {
             // Only key 5 has a row in the text. Every other key keeps the map made from the index
             // that was read: index 3 gives sample 4.
             EXPECT_EQ(in.keyMap.keySample(5), 2);
             EXPECT_EQ(in.keyMap.row(5).pitch, 9);
             EXPECT_EQ(in.keyMap.keySample(6), 4) << "other keys play sample index + 1";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PelornInstrument in;
        // A value other than the default 64, to show that the reader resets the instrument first.
        // Cases without a usable volume expect 64, not this 1.
        in.globalVolume = 1;
        EXPECT_EQ(readElement(c.text, in), c.whole);
        c.check(in);
    }
}

TEST(InstrumentReader, OldSongsNameColoursFromThePalette)
{
    struct Case
    {
        double version;
        const char* colour;
        uint32_t expected;
    };
    // The same text means different things by version. "2" is a palette entry at 1.002, but a
    // number at 1.8. A number keeps its upper three bytes and gets 0xFF as the lowest: 287454020
    // is 0x11223344 and becomes 0x112233FF, and 2 becomes 0x000000FF.
    const Case cases[] = {
        {1.002, "2", 0x80FF80FFu},
        {1.8, "2", 0x000000FFu},
        {0.0, "4", 0x91A5FFFFu}, // no song at all
        {1.8, "287454020", 0x112233FFu},
    };
    for (const Case& c : cases) {
        // Must be in place before the element is read, as the colour is interpreted during
        // reading. The object lives for one pass of the loop, so each case has its own version.
        XMLTag::DocumentVersion scope(c.version);
        PelornInstrument in;
        ASSERT_TRUE(readElement("<instrument colour=\"" + std::string(c.colour) + "\"/>", in));
        EXPECT_EQ(in.colour, c.expected) << c.version << " " << c.colour;
    }
}

// ---- the synth child ----------------------------------------------------------------------------

struct SynthChild : ::testing::Test
{
    AttachedSynth synth;

    // Reads an instrument element holding `body` after every parameter of slot 3 was set to 99.
    V2::Patch& read(const std::string& body, int slot = 3)
    {
        // 99 marks a parameter as untouched. A section that resets its parameters replaces it with
        // defaults, and whatever still reads 99 afterwards was left alone.
        for (float& p : synth[slot].params)
            p = 99;
        PelornInstrument in;
        // An ASSERT cannot be used here, because it returns without a value and this method has to
        // return a patch.
        EXPECT_TRUE(readElement("<instrument>" + body + "<volume global=\"7\"/></instrument>", in)) << body;
        EXPECT_EQ(in.globalVolume, 7) << "reading goes on after the synth element";
        // This is the live slot, not a copy. A second read() of the same slot changes what an
        // earlier reference shows, so finish checking one result before asking for the next.
        return synth[slot];
    }

    static void expectRange(const V2::Patch& patch, int first, std::initializer_list<float> values)
    {
        // Compares as many parameters as values are listed, starting at first. Exact comparison of
        // floats is fine because the values used are whole numbers or halves, which a float holds
        // without rounding.
        int i = first;
        for (float v : values) {
            EXPECT_EQ(patch.params[i], v) << "parameter " << i;
            i++;
        }
    }
};

TEST_F(SynthChild, VoiceResetsItsParametersAndReadsItsGroups)
{
    const V2::Patch& p = read("<synth index=\"3\"><voice><osc index=\"1\" type=\"PULSE\"/>"
                              "<osc index=\"3\" type=\"SAW\"/><lfo index=\"-1\" type=\"SAW\"/>"
                              "<filter type=\"LPF\"/></voice></synth>");
    expectRange(p, 0, {64, 64});
    // Three oscillators of six parameters each, at 2, 8 and 14. Index 1 therefore puts PULSE, mode
    // 2, into parameter 8, while index 3 has no group and changes nothing.
    expectRange(p, 2, {0, 0, 64, 64, 0, 128, 2, 0, 64, 64, 0, 128, 0, 0, 64, 64, 0, 128});
    // The filters start at 20 and 23, three parameters each. Both stay at mode 0, because the
    // filter element gave a type but no index to say which one it meant.
    expectRange(p, 20, {0, 64, 0, 0, 64, 0, 0, 64, 0, 32, 0, 0});
    expectRange(p, 32, {0, 0, 128, 64, 0, 128, 0, 0, 128, 64, 0, 128});
    // Two LFOs of seven parameters each, at 44 and 51, followed by the last voice parameter at 58.
    // Index -1 selects neither, so both keep mode 3.
    expectRange(p, 44, {3, 0, 0, 64, 0, 0, 128, 3, 0, 0, 64, 0, 0, 128, 0});
    EXPECT_EQ(p.params[59], 99) << "the channel's parameters stay";

    const V2::Patch& q =
        read("<synth index=\"3\"><voice panning=\"10\" Transpose=\"1.5\" sync=\"2\">"
             "<envelope index=\"1\" sustain=\"5\"/><lfo index=\"0\" type=\"SAMPLE\" rate=\"7\"/>"
             "<distortion gain=\"40\"/><filter index=\"1\" type=\"MOOGHPF\" cutoff=\"3\"/>"
             "<osc index=\"2\" type=\"saw\" gain=\"1\"/></voice></synth>");
    // The slot was set to 99 again, so these values come from this text alone. Transpose keeps its
    // fraction, and its capital letter does not matter.
    expectRange(q, 0, {10, 1.5f});
    expectRange(q, 14, {0, 0, 64, 64, 0, 1}); // an unknown type name is mode 0
    expectRange(q, 23, {7, 3, 0});
    expectRange(q, 28, {0, 40, 0, 0});
    expectRange(q, 38, {0, 0, 5, 64, 0, 128});
    expectRange(q, 44, {4, 0, 0, 7, 0, 0, 128});
    EXPECT_EQ(q.params[58], 2);
}

TEST_F(SynthChild, ChannelResetsItsParametersAndReadsItsEffects)
{
    const V2::Patch& p = read("<synth index=\"3\"><channel/></synth>");
    // Even an empty channel element writes the defaults. The list covers parameters 59 to 87, with
    // distortion from 68, delay from 72 and compressor from 79.
    expectRange(p, 59, {32, 0, 0, 0, 0,  0, 0, 0, 0, 0,  32, 0, 0, 64, 64,
                        0,  0, 0, 0, 64, 0, 0, 0, 0, 64, 1,  0, 0, 64});
    EXPECT_EQ(p.params[58], 99) << "the voice's parameters stay";

    const V2::Patch& q = read("<synth index=\"3\"><channel volume=\"100\" aux2=\"5\">"
                              "<distortion type=\"overdrive\" param1=\"8\"/><delay feedback=\"1\"/>"
                              "<compressor ratio=\"9\" gain=\"2\"/></channel></synth>");
    expectRange(q, 59, {100, 0, 0, 0, 0, 0, 5});
    // The type name is not known, so the mode is 0, but param1 is still read. The gain was not
    // given and keeps its default 32.
    expectRange(q, 68, {0, 32, 8, 0});
    expectRange(q, 72, {64, 1, 0, 0, 0, 0, 64});
    expectRange(q, 79, {0, 0, 0, 0, 64, 9, 0, 0, 2});
}

TEST_F(SynthChild, ModsAddEntriesByName)
{
    std::string mods = "<synth index=\"3\"><mods>"
                       "<mod source=\"Pitch\" destination=\"gain\" amount=\"1\"/>"
                       "<mod source=\"LFO2\" destination=\"FILTER1.CUTOFF\" amount=\"300\"/>"
                       "<mod source=\"Note\" destination=\"nothing\" amount=\"-1\"/>"
                       "<mod source=\"Velocity\" amount=\"5\"/>"
                       "<mod source=\"Velocity\" destination=\"pan\"/>";
    for (int i = 0; i < 20; i++)
        mods += "<mod source=\"Breath\" destination=\"polyphony\" amount=\"" + std::to_string(i) + "\"/>";
    mods += "</mods></synth>";
    // Old entries that must not survive. Reading starts the list again, so the first entry read
    // lands at 0 and not after these five.
    synth[3].count = 5;
    const V2::Patch& p = read(mods);
    ASSERT_EQ(p.count, 16);
    // The first element is dropped because "Pitch" names no source, so entry 0 is the LFO2 one.
    // Its amount is cut to a byte: 300 - 256 = 44.
    EXPECT_EQ(p.modulations[0].source, 11);
    EXPECT_EQ(p.modulations[0].destination, 21);
    EXPECT_EQ(p.modulations[0].amount, 44);
    EXPECT_EQ(p.modulations[1].source, 12);
    // An unknown destination does not drop the entry but becomes 0, and -1 becomes 255. The two
    // Velocity elements that follow lack an amount or a destination and add nothing.
    EXPECT_EQ(p.modulations[1].destination, 0);
    EXPECT_EQ(p.modulations[1].amount, 255);
    EXPECT_EQ(p.modulations[15].source, 2);
    EXPECT_EQ(p.modulations[15].destination, 88);
    // Entries 0 and 1 are taken, so the Breath elements start at 2 and the one with amount 13
    // fills entry 15. The six after it find no room.
    EXPECT_EQ(p.modulations[15].amount, 13) << "entries beyond 16 are ignored";
}

TEST_F(SynthChild, SkippedWithItsChildrenWithoutAUsableSlot)
{
    const std::string body = "<voice panning=\"1\"><osc index=\"0\" type=\"SAW\"/></voice><channel/>"
                             "<mods><mod source=\"Velocity\" destination=\"pan\" amount=\"1\"/></mods>";
    // The usable slots are 0 to 127. An index that is absent, misnamed, negative or too large
    // selects none, and must not fall back to some slot.
    for (const char* head : {"<synth>", "<synth index=\"128\">", "<synth index=\"500\">", "<synth x=\"3\">",
                             "<synth index=\"-1\">"}) {
        SCOPED_TRACE(head);
        synth[3].count = 7;
        const V2::Patch& p = read(std::string(head) + body + "</synth>");
        for (float v : p.params)
            EXPECT_EQ(v, 99);
        EXPECT_EQ(p.count, 7);
    }
    // It also ends at a closing "preset".
    const V2::Patch& p = read("<synth index=\"3\"><voice panning=\"1\"/></preset>");
    EXPECT_EQ(p.params[0], 1);
}

TEST(SynthChildAlone, SkippedWithNoSynthesiserAttached)
{
    // This test has no fixture and so attaches no synthesiser. Index 3 would be usable otherwise,
    // yet the section is passed over and the volume after it is still read.
    PelornInstrument in;
    ASSERT_TRUE(readElement("<instrument><synth index=\"3\"><voice><osc index=\"0\"/></voice></synth>"
                            "<volume global=\"7\"/></instrument>",
                            in));
    EXPECT_EQ(in.globalVolume, 7);
}

// ---- writer -------------------------------------------------------------------------------------

TEST(InstrumentWriter, ReferencesAndFullElements)
{
    PelornInstrument drums;
    // The index is 129 but the writer is given 130, which shows that the element carries the slot
    // it is written for, not the instrument's own index.
    drums.index = 129;
    drums.clear();
    drums.setName("Drums");
    std::strcpy(drums.label, "DR");
    drums.globalVolume = 20;
    EXPECT_EQ(elementText(drums, 130, SAVE_NORMAL),
              "<instrument index=\"130\" name=\"Drums\" label=\"DR\"/>\n");
    EXPECT_EQ(elementText(drums, 130, SAVE_EMBEDDED), elementText(drums, 130, SAVE_NORMAL));
    EXPECT_NE(elementText(drums, 130, SAVE_BUNDLE).find("<volume global=\"20\">"), std::string::npos);

    PelornInstrument own = single("$A");
    // A "$" label gets the full element even in normal mode. Settings at their default are left
    // out, but the five sections are written even when empty.
    EXPECT_EQ(elementText(own, 5, SAVE_NORMAL),
              "<instrument index=\"5\" name=\"\" label=\"$A\" colour=\"-1\">\n"
              " <general>\n </general>\n"
              " <volume>\n </volume>\n"
              " <panning>\n </panning>\n"
              " <filter>\n </filter>\n"
              " <pitch>\n </pitch>\n"
              "</instrument>\n");
    // A single "<" means one self-closing tag, so at this slot the instrument is a mere reference
    // in spite of its "$" label.
    EXPECT_EQ(occurrences(elementText(own, 99, SAVE_NORMAL), "<"), 1u)
        << "a \"$\" instrument past the song's own";
}

TEST(InstrumentWriter, AttributesUnderTheirConditions)
{
    PelornInstrument in = single();
    // Entry 3 holds its default, its own number, and is left out. Entry 4 holds the same value but
    // there it is a change, so it is written.
    in.midiEffects[3] = 3;
    in.midiEffects[4] = 3;
    in.midiPortName = "(Internal Synth)";
    const std::string text = elementText(in, 5, SAVE_NORMAL);
    EXPECT_EQ(text.find("MIDIEffect3"), std::string::npos);
    EXPECT_NE(text.find("MIDIEffect4=\"3\""), std::string::npos);
    EXPECT_NE(text.find("MIDIOutPort=\"(Internal Synth)\""), std::string::npos) << "by name, unresolved";
    // Writing the port by name must not look it up as a side effect, so the index in the
    // instrument is still 0.
    EXPECT_EQ(in.midiPortIndex, 0);
}

TEST(InstrumentWriter, SynthSectionFromTheWorkingPatch)
{
    AttachedSynth synth;
    V2::Patch& patch = synth[4];
    const float delayAndCompressor[] = {64, 64, 0, 0, 0, 0, 64, 0, 0, 0, 0, 64, 1, 0, 0, 64};
    // These are the defaults of the delay and compressor, which start at parameter 72. With them
    // in place only the attributes written regardless of defaults appear in the text.
    std::copy(std::begin(delayAndCompressor), std::end(delayAndCompressor), patch.params + 72);
    patch.count = 4;
    // The fields are source, amount and destination. Source 13 and destination 89 have no name, so
    // the first two entries are left out and only the last two are written.
    patch.modulations[0] = {13, 1, 2};
    patch.modulations[1] = {0, 70, 89};
    patch.modulations[2] = {7, 64, 59};
    patch.modulations[3] = {12, 0, 88};

    PelornInstrument in = single();
    // The values just outside the slots 0 to 127. Neither may bring a synth section into the text.
    for (int program : {-1, 128}) {
        playsSynth(in, program);
        EXPECT_EQ(elementText(in, 5, SAVE_NORMAL).find("synth"), std::string::npos) << program;
    }
    playsSynth(in, 4);
    // The port name matches in any case, so the section is written for this spelling too.
    in.midiPortName = "(internal synth)";
    std::string text = elementText(in, 5, SAVE_NORMAL);
    EXPECT_NE(text.find("\n\n <synth index=\"4\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<delay amount=\"64\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<compressor type=\"0\" threshold=\"64\" ratio=\"1\"/>"), std::string::npos) << text;
    EXPECT_EQ(occurrences(text, "<mod "), 2u) << "entries naming nothing are left out";
    EXPECT_NE(text.find("<mod source=\"Volume\" destination=\"gain\" amount=\"64\"/>"), std::string::npos);
    EXPECT_NE(text.find("<mod source=\"Note\" destination=\"polyphony\" amount=\"0\"/>"), std::string::npos);

    in.midiPortName = "Outboard";
    // Index 1 stands for the internal synthesiser even though the name says otherwise, and index 2
    // does not. isSynth() and the writer have to agree on this.
    in.midiPortIndex = 1;
    EXPECT_NE(elementText(in, 5, SAVE_NORMAL).find("<synth"), std::string::npos) << "a resolved port index";
    EXPECT_TRUE(in.isSynth());
    in.midiPortIndex = 2;
    EXPECT_EQ(elementText(in, 5, SAVE_NORMAL).find("<synth"), std::string::npos);
    EXPECT_FALSE(in.isSynth());
}

TEST(PatchElements, GroupsWrittenUnderTheirConditions)
{
    // An oscillator in its default mode writes nothing. The envelope, filter and LFO below are
    // written even with every value at its default.
    EXPECT_EQ(written([](FILE* f) { V2::OscillatorParams().save(f, 0); }), "");
    V2::OscillatorParams osc;
    osc.mode = 5;
    osc.transpose = 60;
    EXPECT_EQ(written([&](FILE* f) { osc.save(f, 2); }), "<osc index=\"2\" type=\"FM\" pitch=\"60\"/>\n");
    EXPECT_EQ(written([](FILE* f) { V2::EnvelopeParams().save(f, 1); }), "<envelope index=\"1\"/>\n");
    EXPECT_EQ(written([](FILE* f) { V2::FilterParams().save(f, 0); }),
              "<filter index=\"0\" type=\"BYPASS\" cutoff=\"64\"/>\n");
    EXPECT_EQ(written([](FILE* f) { V2::LFOParams().save(f, 1); }),
              "<lfo index=\"1\" type=\"SIN\" rate=\"64\"/>\n");
    EXPECT_EQ(written([](FILE* f) { V2::DistortionParams().save(f); }), "");
    V2::DistortionParams d;
    d.mode = 11;
    // Written as a whole number by cutting off the fraction, not by rounding: 3.9 becomes 3.
    d.param2 = 3.9f;
    EXPECT_EQ(written([&](FILE* f) { d.save(f); }), "<distortion type=\"MOOGHPF\" param2=\"3\"/>\n");
    V2::LFOParams lfo;
    lfo.mode = 5;
    EXPECT_EQ(written([&](FILE* f) { lfo.save(f, 0); }), "") << "a mode without a name";

    Document doc("<distortion gain=\"12\" param1=\"2.5\"/>");
    // d still holds mode 11 and param2 3.9 from above. Loading resets what the element does not
    // mention, so both are 0 afterwards, while param1 keeps its fraction.
    d.load(*doc.first());
    EXPECT_EQ(d.mode, 0);
    EXPECT_EQ(d.gain, 12);
    EXPECT_EQ(d.param1, 2.5f);
    EXPECT_EQ(d.param2, 0);
}

} // namespace
