// The song object: clearing, emptiness, usage, addresses and labels, the order list.
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/IPlugin.h"
#include "engine/Global.h"
#include "model/ISubrowCount.h"
#include "model/PelornModule.h"
#include "tests/support/AllocCounter.h"

using namespace Qx;

namespace {

// googletest builds a new fixture object for each test, so every test starts from its own
// untouched song and need not undo its edits. Defaults that are process-wide, such as DEFAULT_ROWS
// and the subrow counts, are not isolated this way.
struct ModuleTest : ::testing::Test
{
    std::unique_ptr<PelornModule> song = std::make_unique<PelornModule>();

    // Start and end share one row, so the annotation spans channels only. A negative endChannel
    // means a single-channel annotation that ends where it starts.
    static void annotate(PelornPattern& p, int channel, int row, const char* text, int endChannel = -1)
    {
        Annotation a;
        a.start.channel = int16_t(channel);
        a.start.row = int16_t(row);
        a.end.channel = int16_t(endChannel < 0 ? channel : endChannel);
        a.end.row = int16_t(row);
        a.text = text;
        p.annotations.add(a);
    }
};

TEST_F(ModuleTest, NewSongHoldsTheDefaults)
{
    EXPECT_EQ(song->tempo, 120.0);
    EXPECT_EQ(song->speed, 6.0);
    EXPECT_EQ(song->rowsPerQuarter, 4);
    EXPECT_EQ(song->level, 96);
    EXPECT_EQ(song->gain, 1.0f);
    EXPECT_STREQ(song->bus.name, "Output Bus 1");
    EXPECT_EQ(song->bus.type, 2);
    EXPECT_EQ(song->midiIn, 1);
    EXPECT_EQ(song->order.length, 0);
    EXPECT_STREQ(song->getLockName(), "Module");
    for (int i = 0; i < PelornModule::kPatterns; i++) {
        EXPECT_EQ(song->patterns[i].index, i);
        EXPECT_EQ(song->patterns[i].length(), 64);
    }
    for (int i = 0; i < PelornModule::kChannels; i++) {
        EXPECT_EQ(song->channels[i].index, i);
        // Indices count from 0 while the displayed names count from 1, so channel 0 is "Channel
        // 1".
        EXPECT_EQ("Channel " + std::to_string(i + 1), song->channels[i].name);
    }
    EXPECT_EQ(song->order.entries[255].index, 255);
    EXPECT_EQ(song->order.pitches[119].index, 119);
    EXPECT_TRUE(song->isEmpty());
}

TEST_F(ModuleTest, ClearFollowsRowsPerQuarter)
{
    // A note and an order entry go in before the clear, so the later isEmpty() check shows that
    // old content was removed and not just that the settings changed.
    song->patterns[7].tracks[3].cells[0].pitch = 48;
    song->order.entries[4].layer[0] = 2;
    song->clear(100.0, 3.0, 8);
    for (const PelornPattern& p : song->patterns) {
        // A pattern gets 16 quarters of rows, here 8 * 16 = 128. The major step is 4 quarters (32
        // rows) and the minor step is one quarter (8 rows).
        EXPECT_EQ(p.length(), 128);
        EXPECT_EQ(p.majorStep, 32);
        EXPECT_EQ(p.minorStep, 8);
    }
    EXPECT_EQ(song->tempo, 100.0);
    EXPECT_EQ(song->speed, 3.0);
    EXPECT_TRUE(song->isEmpty());
    // Subrow-mode edits without a grid count the slots of a row from the song's speed.
    EXPECT_EQ(subrowCounts().subrowsAt(0), 3);
    // Past 16 rows per quarter the length stops at 256 while the steps still follow the quarter.
    song->clear(120.0, 6.0, 24);
    // 24 * 16 would be 384 rows, which the limit cuts to 256; the steps stay uncut at 24 * 4 = 96
    // and 24.
    EXPECT_EQ(song->patterns[5].length(), 256);
    EXPECT_EQ(song->patterns[5].majorStep, 96);
    EXPECT_EQ(song->patterns[5].minorStep, 24);
    EXPECT_TRUE(song->isEmpty());
    // Another song cleared since changes the process-wide defaults, not what this song holds.
    auto other = std::make_unique<PelornModule>();
    EXPECT_TRUE(song->isEmpty());
    // This song was cleared with 24 rows per quarter, so its untouched major step is 96. A value
    // of 64 therefore counts as an edit.
    song->patterns[0].majorStep = 64;
    EXPECT_FALSE(song->isEmpty());
    // Clearing with a new song's values brings the shared row count back to 4 * 16 = 64 and the
    // subrow count back to 6.
    song->clear(120.0, 6.0, 4);
    EXPECT_EQ(DEFAULT_ROWS, 64);
    EXPECT_EQ(subrowCounts().subrowsAt(0), 6);
}

TEST_F(ModuleTest, OrderInitArrangesTheFirst32Patterns)
{
    // Stale pitch data and a non-zero mode are planted first, because init() has to reset the
    // pitch side as well as fill the entries.
    song->order.pitches[3].layer[0] = 9;
    song->order.pitchMode = 1;
    song->order.init();
    EXPECT_EQ(song->order.length, 32);
    EXPECT_EQ(song->order.pitchMode, 0);
    EXPECT_EQ(song->order.pitches[3].layer[0], -1);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(song->order.entries[i].layer[0], i);
        EXPECT_EQ(song->order.entries[i].layers(), 1);
    }
    // Entry 32 is the first one past the arranged length and must hold no pattern at all.
    EXPECT_EQ(song->order.entries[32].layers(), 0);
    // The order alone makes the song count as used, although no pattern was touched.
    EXPECT_FALSE(song->isEmpty());
}

TEST_F(ModuleTest, OrderEntriesCountLeadingLayersAndCopyOnlyLayers)
{
    PelornOrderEntry a(3), b(9);
    a.layer[0] = 1;
    a.layer[1] = 2;
    a.layer[3] = 4;
    // Counting stops at the first unset layer: 0 and 1 are set and 2 is not, so the result is 2
    // even though layer 3 holds a pattern.
    EXPECT_EQ(a.layers(), 2);
    b = a;
    // Assignment leaves the target's own index at 9, since an entry's index tells its place in the
    // list. Layer 3 is still copied although it lies behind the gap.
    EXPECT_EQ(b.index, 9);
    EXPECT_EQ(b.layer[3], 4);
    PelornOrderPitch pitch(5);
    EXPECT_EQ(pitch.layers(), 1);
    for (int& l : a.layer)
        l = 0;
    // Pattern 0 is a valid value, so a layer holding 0 counts as filled and all 64 are counted.
    EXPECT_EQ(a.layers(), 64);
}

TEST_F(ModuleTest, EmptinessLooksAtOrderAndChannelSettingsNotNames)
{
    struct Case
    {
        const char* what;
        void (*change)(PelornModule&);
        bool empty;
    };
    // The first case sets a layer that layers() would not count, in an entry beyond the order's
    // length of 0, yet the song is no longer empty. The last two cases differ only in the pattern:
    // a label matters on pattern 0 and is ignored on pattern 1.
    const Case cases[] = {
        {"layer 5 of entry 200", [](PelornModule& s) { s.order.entries[200].layer[5] = 1; }, false},
        {"pitch entry", [](PelornModule& s) { s.order.pitches[119].layer[0] = 0; }, false},
        {"channel volume 65", [](PelornModule& s) { s.channels[10].volume = 65; }, false},
        {"channel renamed", [](PelornModule& s) { std::strcpy(s.channels[10].name, "Drums"); }, true},
        {"channel master", [](PelornModule& s) { s.channels[10].master = 3; }, true},
        {"channel flags", [](PelornModule& s) { s.channels[0].flags = 1; }, false},
        {"song gain", [](PelornModule& s) { s.gain = 0.5f; }, false},
        {"title", [](PelornModule& s) { std::strcpy(s.title, "x"); }, false},
        {"pattern 0 label", [](PelornModule& s) { s.patterns[0].label = "Intro"; }, false},
        {"pattern 1 label", [](PelornModule& s) { s.patterns[1].label = "Intro"; }, true},
    };
    for (const Case& c : cases) {
        // A new song per case keeps one change from hiding the effect of the next.
        auto s = std::make_unique<PelornModule>();
        c.change(*s);
        EXPECT_EQ(s->isEmpty(), c.empty) << c.what;
    }
}

TEST_F(ModuleTest, FindAddressReadsBothBracketForms)
{
    struct Case
    {
        const char* text;
        bool found;
        int channel, row, pattern;
    };
    // The forms are [channel:row] and [pattern#channel:row]. Channels count from 1 in the text,
    // rows and patterns from 0, so "[2#3:10]" gives pattern 2, channel index 2, row 10. Without a
    // pattern part the result is pattern 0. Row 64 is refused because a default pattern has rows 0
    // to 63.
    const Case cases[] = {
        {"[1:0]", true, 0, 0, 0},       {"[2#3:10]", true, 2, 10, 2}, {"[64:63]", true, 63, 63, 0},
        {"[65:0]", false, 0, 0, 0},     {"[1:64]", false, 0, 0, 0},   {"[200#1:0]", false, 0, 0, 0},
        {"[-1#1:0]", false, 0, 0, 0},   {"[1:2", false, 0, 0, 0},     {"", false, 0, 0, 0},
        {"[199#1:0]", true, 0, 0, 199},
    };
    for (const Case& c : cases) {
        const PelornModule::Address* a = song->findAddress(c.text);
        ASSERT_EQ(a != nullptr, c.found) << c.text;
        // For refused texts the expected numbers are only fillers and are not compared.
        if (!a) continue;
        EXPECT_EQ(a->column, 0);
        EXPECT_EQ(a->subrow, 0);
        EXPECT_EQ(a->channel, c.channel) << c.text;
        EXPECT_EQ(a->row, c.row) << c.text;
        EXPECT_EQ(a->pattern, c.pattern) << c.text;
    }
    EXPECT_EQ(song->findAddress(nullptr), nullptr);
}

TEST_F(ModuleTest, BracketTextsThatAreNoAddressAreLabels)
{
    // Channel 0 and row -1 are outside the address ranges, so these texts fall through to the
    // annotations. The result is then the annotation's own start position, not the numbers in its
    // text.
    annotate(song->patterns[4], 6, 12, "[0:5]");
    annotate(song->patterns[5], 7, 3, "[1:-1]");
    const PelornModule::Address* a = song->findAddress("[0:5]");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pattern, 4);
    EXPECT_EQ(a->channel, 6);
    EXPECT_EQ(a->row, 12);
    a = song->findAddress("[1:-1]");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pattern, 5);
    EXPECT_EQ(a->channel, 7);
    EXPECT_EQ(song->findAddress("chorus"), nullptr);
}

TEST_F(ModuleTest, FindLabelPrefersThePatternOfThePreviousHit)
{
    annotate(song->patterns[3], 2, 8, "Verse", 4);
    annotate(song->patterns[1], 0, 0, "bridge");
    annotate(song->patterns[3], 9, 16, "bridge");
    // This look-up does two jobs: it matches "Verse" regardless of case, and it makes pattern 3
    // the previous hit that the next look-up depends on.
    const PelornModule::Label* l = song->findLabel("verse");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->pattern, 3);
    EXPECT_EQ(l->startChannel, 2);
    EXPECT_EQ(l->startRow, 8);
    EXPECT_EQ(l->endChannel, 4);
    EXPECT_EQ(l->zero, 0);
    // Both patterns 1 and 3 have a "bridge". Pattern 3 wins because the previous hit was there; a
    // plain scan from the front would give pattern 1.
    l = song->findLabel("bridge");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->pattern, 3);
    EXPECT_EQ(l->startChannel, 9);
}

TEST_F(ModuleTest, FindLabelTakesTheEarlierPatternEvenForACaseInsensitiveMatch)
{
    annotate(song->patterns[0], 0, 0, "Start");
    annotate(song->patterns[2], 1, 0, "Coda");
    annotate(song->patterns[6], 5, 0, "coda");
    ASSERT_NE(song->findLabel("Start"), nullptr); // the previous hit is pattern 0
    // Pattern 0 has no such label, so the search goes on through the others. "Coda" in pattern 2
    // is taken before the exact spelling in pattern 6: pattern order outranks matching case.
    const PelornModule::Label* l = song->findLabel("coda");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->pattern, 2);
}

TEST_F(ModuleTest, LookUpsFromFormulasDoNotAllocate)
{
    annotate(song->patterns[9], 3, 3, "Drop");
    song->findLabel("x"); // first use of this thread's records
    // The scope opens only after the warm-up call, and it covers three paths: a parsed address, a
    // label reached through findAddress(), and a miss.
    QxTest::NoAllocScope scope("address look-up");
    EXPECT_NE(song->findAddress("[2#3:10]"), nullptr);
    EXPECT_NE(song->findAddress("drop"), nullptr);
    EXPECT_EQ(song->findLabel("nothing"), nullptr);
}

TEST_F(ModuleTest, AddressRecordsBelongToTheirThread)
{
    const PelornModule::Address* mine = song->findAddress("[3:4]");
    ASSERT_NE(mine, nullptr);
    // The second thread resolves to pattern 9, channel 9, row 20. If both threads shared one
    // record, the values read through mine below would change to these.
    std::thread other([&] { song->findAddress("[9#10:20]"); });
    other.join();
    EXPECT_EQ(mine->channel, 2);
    EXPECT_EQ(mine->row, 4);
    EXPECT_EQ(mine->pattern, 0);
}

TEST_F(ModuleTest, UsageMarksInstrumentsOfExtraSubrowsAndTheirSamples)
{
    PelornPattern& p = song->patterns[2];
    PelornRow& row = p.tracks[1].cells[5];
    row.pitch = 60;
    row.instrument.number = 3;
    row.getSubrow(1).instrument.number = 7; // only the extra subrow names instrument 7
    row.getSubrow(2).volume = 30;
    // Instrument and sample numbers count from 1 while the usage flags count from 0: instrument 7
    // is instruments[6], and its sample 42 is flag 41.
    song->instruments[6].keyMap.setKey(0, 0, 42);
    song->instruments[6].keyMap.setKey(1, 1, 0);
    song->instruments[6].keyMap.regions[1][0] = {0, 64, 77};
    // A channel's own instrument setting counts as usage even though no cell names instrument 9.
    song->channels[4].instrument = 9;
    // An empty pattern's settings name nothing, however they are set.
    song->patterns[8].tracks[0].cells[0].instrument.number = 11;
    song->patterns[8].tracks[0].cells.erase(0);
    song->patterns[8].label = "unused";

    auto usage = std::make_unique<PelornModule::Usage>();
    // All flags start at zero, so any flag set afterwards was set by getUsage().
    std::memset(usage.get(), 0, sizeof(PelornModule::Usage));
    song->getUsage(*usage, false);
    EXPECT_TRUE(usage->instruments[2]);
    EXPECT_TRUE(usage->instruments[6]);
    EXPECT_TRUE(usage->instruments[8]);
    EXPECT_FALSE(usage->instruments[10]);
    EXPECT_TRUE(usage->samples[41]);
    EXPECT_TRUE(usage->samples[76]);
    EXPECT_TRUE(usage->samples[2]) << "instrument 3 plays its default sample";
    EXPECT_FALSE(usage->samples[10]);
}

TEST_F(ModuleTest, InstrumentsPastTheSetPlayNoSample)
{
    // Without a chained set, numbers past the song's own instruments name the shared empty one.
    song->instruments.chain = nullptr;
    song->patterns[0].tracks[0].cells[0].instrument.number = 150;
    song->patterns[0].tracks[0].cells[0].pitch = 60;
    auto usage = std::make_unique<PelornModule::Usage>();
    std::memset(usage.get(), 0, sizeof(PelornModule::Usage));
    song->getUsage(*usage, false);
    // The instrument number is still marked as used; only the samples stay unmarked.
    EXPECT_TRUE(usage->instruments[149]);
    for (int s = 0; s < PelornModule::kSamples; ++s)
        EXPECT_FALSE(usage->samples[s]) << "sample " << s + 1;
}

TEST_F(ModuleTest, UsageWithAllScansEveryKeyMapAndLeavesInstrumentFlags)
{
    // No pattern or channel uses this instrument, so sample 1500 can be reached only by scanning
    // the key maps directly.
    song->instruments[0].keyMap.setKey(10, 10, 1500);
    auto usage = std::make_unique<PelornModule::Usage>();
    std::memset(usage.get(), 0, sizeof(PelornModule::Usage));
    song->getUsage(*usage, true);
    EXPECT_TRUE(usage->samples[1499]);
    for (uint8_t flag : usage->instruments)
        EXPECT_FALSE(flag);
}

TEST_F(ModuleTest, FindSampleAsksTheOwnInstruments)
{
    PelornInstrument& in = song->instruments[4];
    in.setName("kick");
    std::strcpy(in.label, "$A");
    // The key map now names sample 12, which is samples()[11], so the look-up goes from the
    // instrument's name through its key map to that sample.
    in.keyMap.reset(12);
    song->instruments.samples()[11].data.create(1, 16, 44100, 8);
    EXPECT_EQ(song->findSample("kick"), &song->instruments.samples()[11]);
    EXPECT_EQ(song->findSample("snare"), nullptr);
}

TEST(ModuleVersion, ComesFromTheAttachedPluginAndSong)
{
    // With nothing attached, the static getters must fall back to 0 and null. These checks
    // therefore come before the bind.
    EXPECT_EQ(IPlugin::getVersion(), 0.0);
    EXPECT_EQ(IPlugin::getPath(), nullptr);
    EXPECT_EQ(IPlugin::getFilename(), nullptr);
    EXPECT_EQ(PelornModule::version(), 0.0);

    Global* global = nullptr;
    global = Global::bind(&global, true);
    ASSERT_NE(global, nullptr);
    IPlugin plugin(1.75, "Quorvalen.component", "/plugins");
    auto song = std::make_unique<PelornModule>();
    global->attach(&plugin, song.get(), nullptr);
    EXPECT_EQ(IPlugin::getVersion(), 1.75);
    EXPECT_STREQ(IPlugin::getPath(), "/plugins");
    EXPECT_STREQ(IPlugin::getFilename(), "Quorvalen.component");
    // Clearing stamps the song with the version of the attached plugin, so attach() has to come
    // first.
    song->clear(120.0, 6.0, 4);
    EXPECT_EQ(song->songVersion, 1.75);
    song->songVersion = 1.5;
    // Once a song is attached, its own version is reported, not the plugin's 1.75.
    EXPECT_EQ(PelornModule::version(), 1.5);
    // The plugin and song are locals of this test, so they are detached before the global is
    // released and before they go out of scope.
    global->attach(nullptr, nullptr, nullptr);
    Global::release(&global);
    EXPECT_EQ(_global, nullptr);
}

} // namespace
