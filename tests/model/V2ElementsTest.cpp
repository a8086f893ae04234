// The synthesiser's patch groups as instrument elements, and the code panel's listing.
#include "dsp/V2.h"
#include "model/XMLTag.h"
#include "tests/support/ElementText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds a voice from the leading parameters of the default patch, converting each to float. Tests
// change single fields of the result, so every other field stays at a known value.
V2::VoiceParams defaultVoice()
{
    V2::VoiceParams v;
    for (int i = 0; i < V2::kVoiceParams; ++i)
        v[i] = float(V2::defaultPatch.params[i]);
    return v;
}

// The voice's elements, one trimmed line each.
std::vector<std::string> elements(const V2::VoiceParams& v)
{
    // The order of these calls fixes the order of the lines that the tests compare. Numbered
    // groups receive their index, while the single distortion takes none.
    const std::string text = QxTest::written([&](FILE* f) {
        for (int k = 0; k < 3; ++k)
            v.osc(k).save(f, k);
        for (int k = 0; k < 2; ++k)
            v.filter(k).save(f, k);
        v.distortion().save(f);
        for (int k = 0; k < 2; ++k)
            v.env(k).save(f, k);
        for (int k = 0; k < 2; ++k)
            v.lfo(k).save(f, k);
    });
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Indentation is stripped and blank lines are dropped, so comparisons depend only on the
        // elements themselves.
        const size_t at = line.find_first_not_of(" \t");
        if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
}

V2::DistortionParams readDistortion(const std::string& element)
{
    QxTest::Document doc(element);
    // The fields start at 9, a value no test case expects, so a field that load() left untouched
    // would show up. Missing attributes must therefore be given their defaults by load() itself.
    V2::DistortionParams d{9, 9, 9, 9};
    d.load(*doc.first());
    return d;
}

} // namespace

TEST(V2Elements, TheDefaultPatchWritesItsElements)
{
    // Ten groups are saved but only seven lines appear, because the two oscillators and the
    // distortion that are off write nothing. Attributes at the writer's own defaults are left out,
    // which is why the second envelope shows only its index.
    const std::vector<std::string> expected = {
        R"(<osc index="0" type="SAW"/>)",
        R"(<filter index="0" type="LPF" cutoff="128"/>)",
        R"(<filter index="1" type="BYPASS" cutoff="64"/>)",
        R"(<envelope index="0" release="1" gain="0"/>)",
        R"(<envelope index="1"/>)",
        R"(<lfo index="0" type="TRIANGLE" sync="1" rate="64" polarity="2"/>)",
        R"(<lfo index="1" type="TRIANGLE" sync="1" rate="64" polarity="2"/>)",
    };
    EXPECT_EQ(elements(defaultVoice()), expected);
}

TEST(V2Elements, EveryValueThatDiffersIsWritten)
{
    V2::VoiceParams v = defaultVoice();
    v.osc(1) = {5, 1, 70, 60, 12, 100};
    // Elements carry whole numbers: the gain of 40.7 is cut to 40, not rounded to 41.
    v.distortion() = {2, 40.7f, 3, 4};
    v.env(1) = {1, 2, 3, 4, 5, 6};
    v.lfo(0).oneshot = 1;
    v.lfo(0).phase = 9;
    v.lfo(0).gain = -3;
    const std::vector<std::string> lines = elements(v);
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(R"(<osc index="1" type="FM" ring="1" pitch="70" detune="60" width="12" gain="100"/>)"));
    EXPECT_TRUE(has(R"(<distortion type="HARDCLIP" gain="40" param1="3" param2="4"/>)"));
    EXPECT_TRUE(has(
        R"(<envelope index="1" attack="1" decay="2" sustain="3" sustainrate="4" release="5" gain="6"/>)"));
    EXPECT_TRUE(has(
        R"(<lfo index="0" type="TRIANGLE" sync="1" oneshot="1" rate="64" phase="9" polarity="2" gain="-3"/>)"));
    // Modes outside the name tables write nothing.
    V2::VoiceParams odd = defaultVoice();
    odd.osc(0).mode = 8;
    odd.filter(0).mode = -1;
    odd.lfo(0).mode = 5;
    odd.distortion().mode = 12;
    // The default voice gives seven elements. The first oscillator, filter and LFO now drop out,
    // and the distortion was not written before either, which leaves the second filter, both
    // envelopes and the second LFO.
    EXPECT_EQ(elements(odd).size(), 4u);
}

TEST(V2Elements, DistortionElementsReadBack)
{
    struct Case
    {
        const char* element;
        float mode, gain, param1, param2;
    };
    // A missing, empty, lower-case or overlong type gives mode 0, and the other attributes are
    // still read. A missing gain becomes 32 and a missing parameter 0. The same defaults replace
    // numbers that cannot be used, such as "nan" or 1e40, which is beyond the range of a float. A
    // fraction like 40.5 is kept on reading.
    const Case cases[] = {
        {R"(<distortion gain="10" param1="5"/>)", 0, 10, 5, 0},
        {R"(<distortion type="overdrive"/>)", 0, 32, 0, 0},
        {R"(<distortion type="HARDCLIP" gain="40.5"/>)", 2, 40.5f, 0, 0},
        {R"(<distortion type="MOOGHPF" param2="-7"/>)", 11, 32, 0, -7},
        {R"(<distortion type=""/>)", 0, 32, 0, 0},
        {R"(<distortion type="OVERDRIVEOVERDRIVEOVERDRIVEOVERDRIVEOVERDRIVEOVERDRIVE"/>)", 0, 32, 0, 0},
        {R"(<distortion type="LPF" gain="nan" param1="1e40"/>)", 5, 32, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const V2::DistortionParams d = readDistortion(c.element);
        EXPECT_EQ(d.mode, c.mode);
        EXPECT_EQ(d.gain, c.gain);
        EXPECT_EQ(d.param1, c.param1);
        EXPECT_EQ(d.param2, c.param2);
    }
    // Written and read back.
    const V2::DistortionParams written = {7, 100, 20, 30};
    const std::string text = QxTest::written([&](FILE* f) { written.save(f); });
    const V2::DistortionParams back = readDistortion(text);
    EXPECT_EQ(back.mode, 7);
    EXPECT_EQ(back.gain, 100);
    EXPECT_EQ(back.param1, 20);
    EXPECT_EQ(back.param2, 30);
}

TEST(V2Listing, TheDefaultPatchListsItsGroups)
{
    // Unlike the elements, the listing also shows oscillators that are off, and it writes values
    // that equal the defaults.
    const std::string oscOff = "mode = OFF\nring = 0\npitch = 64\ndetune = 64\ncolor = 0\ngain = 128\n\n";
    // Puts the group name in front of each line but leaves the blank line that separates groups
    // bare, as the listing does.
    auto prefixed = [](const std::string& prefix, const std::string& lines) {
        std::string out;
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);)
            out += line.empty() ? "\n" : prefix + line + "\n";
        return out;
    };
    const std::string voice =
        "panning = 64.0\ntranspose = 64.0\n\n" +
        prefixed("osc1.", "mode = SAW\nring = 0\npitch = 64\ndetune = 64\ncolor = 0\ngain = 128\n\n") +
        prefixed("osc2.", oscOff) + prefixed("osc3.", oscOff) +
        prefixed("filter1.", "mode = LPF\ncutoff = 128\nresonance = 0\n\n") +
        prefixed("filter2.", "mode = BYPASS\ncutoff = 64\nresonance = 0\n\n") +
        "filter.routing = single\nfilter.balance = 64.0\n\n";
    const std::string lfo = "mode = TRIANGLE\nsync = key\noneshot = continous\nrate = 64\nphase = "
                            "0\npolarity = 2\ngain = 128\n\n";
    const std::string envs = prefixed("env1.", "attack = 0.0\ndecay = 0.0\nsustain = 128.0\nsustaindelta = "
                                               "64.0\nrelease = 1.0\ngain = 0.0\n\n") +
                             prefixed("env2.", "attack = 0.0\ndecay = 0.0\nsustain = 128.0\nsustaindelta = "
                                               "64.0\nrelease = 0.0\ngain = 128.0\n\n") +
                             prefixed("lfo1.", lfo) + prefixed("lfo2.", lfo);
    struct Case
    {
        int flags;
        std::string text;
    };
    // The flags are bits: 2 selects the voice part, 4 the envelopes and LFOs, and 6 both, with the
    // voice part first. With 0 nothing is appended.
    const Case cases[] = {{2, voice}, {4, envs}, {6, voice + envs}, {0, ""}};
    for (const Case& c : cases) {
        std::string out;
        defaultVoice().text(out, c.flags);
        EXPECT_EQ(out, c.text) << c.flags;
    }

    // Modes outside the name tables are listed as <invalid>, whereas saving leaves such groups
    // out. A routing of 7 reads as parallel instead of being marked invalid. Group numbers in the
    // listing start at 1, so lfo(1) appears as lfo2.
    V2::VoiceParams odd = defaultVoice();
    odd.osc(0).mode = 8;
    odd.lfo(1).mode = 5;
    odd[V2::VoiceParams::Routing] = 7;
    odd.lfo(0).sync = 0;
    odd.lfo(0).oneshot = 1;
    std::string out;
    odd.text(out, 6);
    // Only the lines affected by the changes are looked up, since the full text is already
    // compared above.
    for (const char* line : {"osc1.mode = <invalid>\n", "lfo2.mode = <invalid>\n",
                             "filter.routing = parallel\n", "lfo1.sync = free\n", "lfo1.oneshot = oneshot\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
}
