// The developers' overlays over a real engine: the layer lists, host time and time map,
// statistics and the profile's bars and terminal print, the note pool and the synthesiser's
// voices, and their composition over the pattern editor page.
#include "engine/Pelorn.h"
#include "engine/PelornV2.h"
#include "pattern/DebugOverlays.h"
#include "pattern/PelornPatternEditorUI.h"
#include "tests/support/PanelBench.h"
#include "tests/support/RecordingContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using QxTest::PanelBench;
using QxTest::RecordingContext;

// Some overlays read Qx::_global as well as the bench's engine, so a test that writes notes,
// voices, profile sums or time map segments there takes them out again before it ends.
class DebugOverlays : public ::testing::Test
{
protected:
    Qx::Pelorn& engine() { return bench.pelorn(); }
    // The texts drawn, in order, without their rectangles.
    static std::vector<std::string> texts(const RecordingContext& r)
    {
        std::vector<std::string> out;
        // rfind with start 0 can only match at index 0, which makes it a prefix test; other
        // recorded calls such as fills and font colours are passed over.
        for (const std::string& c : r.calls)
            if (c.rfind("text ", 0) == 0) {
                // "text T in l,t,r,b flags f" or "text T at x,y".
                size_t end = c.rfind(" in ");
                // The last " in " is taken, so a text that contains those letters stays whole. A
                // match at index 4 would lie inside the "text " prefix, and then the " at " form
                // is tried instead.
                if (end == std::string::npos || end < 5) end = c.rfind(" at ");
                // The prefix is five characters long: in "text 00 in 10,52,110,152 flags 0" the
                // separator is at 7, and substr(5, 2) gives "00".
                out.push_back(c.substr(5, end - 5));
            }
        return out;
    }
    // Compares whole strings, so the trailing space in a line such as "01 0 " is part of what is
    // checked.
    static bool has(const std::vector<std::string>& list, const std::string& s)
    {
        return std::find(list.begin(), list.end(), s) != list.end();
    }
    // The font colour in force when a text was drawn.
    static std::string colourOf(const RecordingContext& r, const std::string& text)
    {
        // Replays the calls in order, remembering the last font colour, and stops at the first
        // drawing of the text. "none" therefore means drawn before a colour was set, and "not
        // drawn" that the text never came. Only texts drawn into a rectangle are found, not those
        // drawn at a point.
        std::string colour = "none";
        for (const std::string& c : r.calls) {
            if (c.rfind("font colour ", 0) == 0) colour = c.substr(12);
            if (c.rfind("text " + text + " in ", 0) == 0) return colour;
        }
        return "not drawn";
    }
    static uint32_t pixel(Qx::VSTDrawContext& ctx, int x, int y) { return PanelBench::pixel(ctx, x, y); }

    PanelBench bench;
};

TEST_F(DebugOverlays, LayersListThePlaybacksOfEachChannel)
{
    Qx::PelornPlaybacks& playbacks = engine().playbacks;
    // With playback 0 idle no colour is set ahead of its number, which is what the "none" below
    // relies on.
    playbacks.contexts[0]->state = Qx::PelornPlaybackInfo::Idle;
    {
        RecordingContext r;
        Qx::drawDebugLayers(&r, Qx::Rect{10, 20, 400, 1200}, playbacks);
        const auto t = texts(r);
        EXPECT_EQ(t.front(), "Layers");
        EXPECT_TRUE(has(t, "00"));
        // One present playback and 63 dashes make 64 entries, so absent playbacks are still
        // listed.
        EXPECT_EQ(std::count(t.begin(), t.end(), "--"), 63) << "only playback 0 is present";
        EXPECT_EQ(colourOf(r, "00"), "none") << "an idle playback 0 keeps the context's colour";
        EXPECT_TRUE(has(t, "01 0 "));
        EXPECT_TRUE(has(t, "64 0 "));
        EXPECT_EQ(colourOf(r, "04 0 "), "ffffffff");
        // The area starts at (10, 20): the first entry sits 32 pixels below its top, and the
        // channel list 50 pixels to the right of the playback list.
        EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "text 00 in 10,52,110,152 flags 0"),
                  r.calls.end());
        EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "text 01 0  in 60,52,310,152 flags 0"),
                  r.calls.end());
    }
    Qx::PelornPlayback& layer = *playbacks.contexts[5];
    layer.state = Qx::PelornPlaybackInfo::Stopping;
    // Channels count from 0 here and the range includes both ends, while the overlay prints them
    // from 1: 3 to 5 become "04" to "06". "03" and "07" are the neighbours just outside and must
    // list playback 0 alone.
    layer.range.firstChannel = 3;
    layer.range.lastChannel = 5;
    playbacks.contexts[0]->state = Qx::PelornPlaybackInfo::Playing;
    RecordingContext r;
    Qx::drawDebugLayers(&r, Qx::Rect{0, 0, 400, 1200}, playbacks);
    const auto t = texts(r);
    for (const char* line : {"04 0 5 ", "05 0 5 ", "06 0 5 ", "03 0 ", "07 0 "})
        EXPECT_TRUE(has(t, line)) << line;
    EXPECT_EQ(colourOf(r, "05"), "808080ff") << "a stopping playback is grey";
    EXPECT_EQ(colourOf(r, "00"), "ffffffff") << "a playing one white";
    layer.state = Qx::PelornPlaybackInfo::Idle;

    // The picture is only written out to be looked at; the checks of this test are on the recorded
    // calls above.
    Qx::VSTDrawContext picture;
    picture.create(420, 1100, Qx::COLOUR_BLACK);
    picture.setFont("Quorvalen", 16, 0);
    layer.state = Qx::PelornPlaybackInfo::Playing;
    Qx::drawDebugLayers(&picture, Qx::Rect{10, 10, 420, 1100}, playbacks);
    layer.state = Qx::PelornPlaybackInfo::Idle;
    QxTest::writePng(picture, "debug_layers");
}

TEST_F(DebugOverlays, TimeListsTheBlocksSamples)
{
    // For a block of three frames the sample position counts up from 1000 and the samples to the
    // next clock count down from 7, while the musical position stays at 2.5 on each line.
    engine().time.samplePosition = 1000;
    engine().time.position = 2.5;
    engine().time.samplesToNextClock = 7;
    engine().time.bar = 0;
    const struct
    {
        int frames;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {"Time"}},
        {3, {"Time", "  1000 2.50000      7", "  1001 2.50000      6", "  1002 2.50000      5"}},
        {-4, {"Time"}},
    };
    for (const auto& c : cases) {
        // Zero and negative frame counts must leave just the title, so the count may not be used
        // as an unsigned loop limit.
        engine().blockFrames = int16_t(c.frames);
        RecordingContext r;
        Qx::drawDebugTime(&r, Qx::Rect{0, 0, 300, 300}, engine());
        EXPECT_EQ(texts(r), c.lines) << c.frames;
        if (c.frames == 3) {
            EXPECT_EQ(colourOf(r, c.lines[1]), "808080ff") << "bar 0 is grey";
        }
    }
}

TEST_F(DebugOverlays, TimeMapShowsThePositionAndMarksItsSegment)
{
    Qx::Time::Map& map = Qx::_global->timeMap;
    // Segments left in the shared map would show up as extra lines, so it is emptied before the
    // title-only check.
    map.clear();
    RecordingContext empty;
    Qx::drawDebugTimeMap(&empty, Qx::Rect{0, 0, 600, 400}, engine());
    EXPECT_EQ(texts(empty), std::vector<std::string>{"Time"});

    Qx::Time host;
    host.sampleRate = 44100;
    host.numerator = 1;
    host.denominator = 4;
    host.tempo = 120;
    map.update(host);
    // The second segment begins where the first one leads: at 120 beats a minute one beat lasts
    // 0.5 s, which is 22050 samples at 44100 Hz. With bars of 1/4, position 1.0 is also the start
    // of bar 2.
    host.barStart = 1.0;
    host.tempo = 90;
    host.samplePosition = 22050;
    map.update(host);
    ASSERT_EQ(map.size(), 2);
    engine().sampleRate = 44100.0f;
    engine().time.samplePosition = 22050;
    // Both positions print as 1.0 with one decimal, so the first line is the same. Only the star
    // tells them apart: 0.0000004 past the segment's start still counts as being on it, 0.01 does
    // not.
    const struct
    {
        double position;
        const char* current;
        const char* second;
    } cases[] = {
        {1.0000004, "0.500 1.0 > 2:1 1/4 @ 90.00", "1.0 > Bar 2 (0.500 1.0-) [1/4 @ 90.00] *"},
        {1.01, "0.500 1.0 > 2:1 1/4 @ 90.00", "1.0 > Bar 2 (0.500 1.0-) [1/4 @ 90.00]"},
    };
    for (const auto& c : cases) {
        engine().time.position = c.position;
        RecordingContext r;
        Qx::drawDebugTimeMap(&r, Qx::Rect{0, 0, 600, 400}, engine());
        const auto t = texts(r);
        // The title, the current position and one line for each of the two segments; the assertion
        // guards the indexing below.
        ASSERT_EQ(t.size(), 4u) << c.position;
        EXPECT_EQ(t[1], c.current);
        EXPECT_EQ(t[2], "0.0 > Bar 1 (0.000 0.0-) [1/4 @ 120.00]");
        EXPECT_EQ(t[3], c.second);
    }
    map.clear();
}

TEST_F(DebugOverlays, StatisticsOfNoMeasurementHaveAMeanOfZero)
{
    // With nothing added the count is zero, so a plain sum over count would print a NaN here.
    IProfiler::Statistics s;
    RecordingContext r;
    Qx::drawDebugStatistics(&r, s, Qx::Point{10, 20}, "Audio");
    // The title takes the given point and each further line sits 15 pixels lower: 20, 35, 50, 65.
    const std::vector<std::string> expected = {"text Audio at 10,20", "text mean: 0.000000 at 10,35",
                                               "text min: 0.000000 at 10,50", "text max: 0.000000 at 10,65"};
    std::vector<std::string> drawn;
    for (const std::string& c : r.calls)
        if (c.rfind("text ", 0) == 0) drawn.push_back(c);
    EXPECT_EQ(drawn, expected);
    s.add(0.5);
    s.add(1.5);
    RecordingContext untitled;
    Qx::drawDebugStatistics(&untitled, s, Qx::Point{0, 0}, nullptr);
    // Without a title the mean moves up to the given point itself, as (0.5 + 1.5) / 2. Index 1 is
    // used because another call is recorded ahead of the first text.
    EXPECT_EQ(untitled.calls[1], "text mean: 1.000000 at 0,0");
}

TEST_F(DebugOverlays, ProfileBarsByLoadAndThePrintForATerminal)
{
    Profile::Data data;
    // Each value becomes the bar of the column with its index: two above a colour threshold, one
    // plain, two that must give no bar, and one far too large for an int, whose column is drawn
    // but not checked.
    const double values[] = {200, 60, 20, NAN, -5, 1e300};
    std::copy(std::begin(values), std::end(values), data.history.get());
    data.historyIndex = 10;
    // The mean 3 / 2 times the scale of 1.0 gives the printed 1.50%.
    data.sum = 3;
    data.count = 2;
    Qx::VSTDrawContext picture;
    picture.create(Profile::kHistory, 120, Qx::COLOUR_WHITE);
    const Qx::ColourRGB green(0x008000FF);
    // The capture has to start before the drawing call, since the last argument makes it write to
    // standard output as well as to the picture.
    testing::internal::CaptureStdout();
    Qx::drawDebugProfile(&picture, Qx::Point{0, 110}, data, 1.0, green, "Audio", true);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The escape codes save the cursor, go up a line for the title, come down and restore the
    // cursor, so the title stands above the percentage. The tab leaves room for a next profile
    // beside it.
    EXPECT_EQ(printed, "\x1b[s\x1b[AAudio\x1b[B\x1b[u1.50%\t");
    QxTest::writePng(picture, "debug_profile");

    // Bars grow upwards from the base at y 110, one pixel per unit. Row 105 thus crosses every bar
    // taller than a few pixels, while the bar of 20 ends near y 90 and leaves row 80 free.
    EXPECT_EQ(pixel(picture, 0, 105), 0xFF0000FFu) << "above 100: red";
    EXPECT_EQ(pixel(picture, 1, 105), 0x00C000FFu) << "above 50: bright";
    EXPECT_EQ(pixel(picture, 2, 105), 0x008000FFu);
    EXPECT_NE(pixel(picture, 2, 80), 0x008000FFu) << "20 pixels high";
    // Column 20 is away from the values set above and from the history position, so it shows the
    // bare background.
    const uint32_t ground = pixel(picture, 20, 105);
    EXPECT_EQ(pixel(picture, 3, 105), ground) << "not a number: no bar";
    EXPECT_EQ(pixel(picture, 4, 105), ground) << "negative: no bar";
    EXPECT_EQ(pixel(picture, 10, 50), 0xFFFFFFFFu) << "the history position";
    EXPECT_EQ(pixel(picture, 100, 5), 0xFFFFFFFFu) << "above the graph nothing is drawn";

    testing::internal::CaptureStdout();
    Qx::drawDebugProfile(&picture, Qx::Point{0, 110}, data, 1.0, green, "Audio", false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(DebugOverlays, ProfilesScaleByTheBlocksDuration)
{
    // These sums are shared by the whole process, hence the reset at the end. 441 frames at 44100
    // Hz last 10 ms, against a mean of 1.0 / 1.
    Profile::Data& block = Qx::_global->profile.block;
    block.sum = 1.0;
    block.count = 1;
    engine().sampleRate = 44100.0f;
    for (int frames : {441, 0}) {
        engine().blockFrames = int16_t(frames);
        RecordingContext r;
        r.create(3840, 500, Qx::COLOUR_BLACK);
        Qx::drawDebugProfiles(&r, Qx::Rect{0, 0, 3840, 500}, engine());
        // 1 ms of a 10 ms block is 10 %; a block of no frames has no share.
        EXPECT_TRUE(has(texts(r), "Audio (" + std::string(frames ? "10.00" : "0.00") + "%)")) << frames;
    }
    block.sum = 0;
    block.count = 0;
}

TEST_F(DebugOverlays, PoolCellsInSlotOrderNeverPastTheArea)
{
    auto& pool = Qx::_global->notePool;
    // Notes may already be in use, so note j is looked for in cell before + j. This relies on the
    // pool handing out slots in rising order right after those in use.
    const int before = pool.getUsed();
    // Either 1 or 32 makes a cell green, and 4 beside one of them makes it orange. 4 alone stays
    // black, like no flags.
    const uint8_t flags[] = {1 | 4, 32 | 4, 1, 32, 4, 0};
    std::vector<Qx::Note*> notes;
    for (uint8_t f : flags) {
        Qx::Note* n = pool.allocate();
        ASSERT_NE(n, nullptr);
        n->frame.flags = f;
        notes.push_back(n);
    }
    Qx::VSTDrawContext picture;
    picture.create(620, 320, Qx::COLOUR_WHITE);
    const Qx::Rect area{10, 10, 610, 310};
    Qx::drawDebugPools(&picture, area);
    QxTest::writePng(picture, "debug_pools");
    // Cells are 2 pixels wide and start every 3, and the last needs no gap after it: 598 / 3 + 1 =
    // 200 columns for a width of 600.
    const int columns = (area.width() - 2) / 3 + 1;
    const uint32_t expected[] = {0xFF8000FF, 0xFF8000FF, 0x00FF00FF, 0x00FF00FF, 0x000000FF, 0x000000FF};
    for (int j = 0; j < 6; ++j) {
        const int i = before + j;
        EXPECT_EQ(pixel(picture, area.left + 3 * (i % columns) + 1, area.top + 3 * (i / columns) + 1),
                  expected[j])
            << "flags " << int(flags[j]);
    }

    // An area of 10 × 5 cells takes 50 notes and no more, all inside.
    RecordingContext r;
    // By the same sum 30 pixels hold 28 / 3 + 1 = 10 columns and 15 pixels hold 13 / 3 + 1 = 5
    // rows.
    const Qx::Rect small{10, 10, 40, 25};
    Qx::drawDebugPools(&r, small);
    int cells = 0;
    for (const std::string& c : r.calls) {
        int left, top, right, bottom;
        if (std::sscanf(c.c_str(), "fill %d,%d,%d,%d", &left, &top, &right, &bottom) != 4) continue;
        // The width picks out the cells; a fill of another width, such as a background, is not
        // counted.
        if (right - left != 2) continue;
        ++cells;
        EXPECT_TRUE(left >= small.left && top >= small.top && right <= small.right && bottom <= small.bottom)
            << c;
    }
    // Each note in use has one cell until the area is full, so below 50 notes the count follows
    // the pool.
    EXPECT_EQ(cells, std::min(pool.getUsed(), 50));
    for (Qx::Note* n : notes)
        pool.release(n);
}

TEST_F(DebugOverlays, SynthCellsPerVoiceAndNoneWithoutASynthesiser)
{
    Qx::PelornV2* synth = Qx::_global->formula.synth;
    ASSERT_NE(synth, nullptr);
    V2::VoiceMapEntry* map = synth->synth.voicemap;
    // The second member decides the colour: 0 gives red and 2 green, while an entry left at its
    // default is black.
    map[1] = {3, 0, 0.0f};
    map[2] = {3, 2, 0.0f};
    Qx::VSTDrawContext picture;
    picture.create(100, 100, Qx::COLOUR_WHITE);
    Qx::drawDebugSynth(&picture, Qx::Rect{0, 0, 100, 100});
    QxTest::writePng(picture, "debug_synth");
    // Cells of 6 on a grid of 8 from (2, 2).
    EXPECT_EQ(pixel(picture, 4, 4), 0x000000FFu) << "a free voice";
    // Cell n starts at 2 + 8n and covers six pixels: cell 1 spans 10 to 15 and cell 2 spans 18 to
    // 23, which leaves 9 in a gap.
    EXPECT_EQ(pixel(picture, 12, 4), 0xFF0000FFu) << "no note-on left";
    EXPECT_EQ(pixel(picture, 20, 4), 0x00FF00FFu);
    EXPECT_EQ(pixel(picture, 9, 4), 0x404040FFu) << "between cells";
    EXPECT_EQ(pixel(picture, 97, 97), 0x404040FFu) << "no cell starts past the shrunk area";
    EXPECT_EQ(pixel(picture, 95, 95), 0x000000FFu) << "the last cell starts inside it";
    map[1] = map[2] = V2::VoiceMapEntry{};

    // The pointer goes back before the expectation, so the bench is torn down with its synthesiser
    // in place whatever the outcome. Without one only the background is filled.
    Qx::_global->formula.synth = nullptr;
    RecordingContext r;
    Qx::drawDebugSynth(&r, Qx::Rect{0, 0, 100, 100});
    Qx::_global->formula.synth = synth;
    EXPECT_EQ(r.calls, (std::vector<std::string>{"fill colour 404040ff", "fill 0,0,100,100"}));
}

TEST_F(DebugOverlays, CompositionSitsAThousandPixelsFromTheRightEdge)
{
    auto* page = dynamic_cast<Qx::PelornPatternEditorUI*>(bench.editor().patternEditor);
    ASSERT_NE(page, nullptr);
    // A green first cell can be told from the black of the surface, which an empty voice could
    // not.
    Qx::_global->formula.synth->synth.voicemap[0] = {1, 1, 0.0f};
    Qx::VSTDrawContext target;
    target.create(1200, 2100, Qx::COLOUR_WHITE);
    // The pixels are read after a second pass, so the checks also cover drawing over an earlier
    // composition.
    for (int i = 0; i < 2; ++i)
        page->drawDebug(&target, Qx::Rect{0, 0, 1200, 2000});
    Qx::_global->formula.synth->synth.voicemap[0] = V2::VoiceMapEntry{};
    QxTest::writePng(target, "debug_composition");
    // The surface's left edge is 1200 - 1000 = 200 and its top is 100; surface coordinates below
    // are offset by these.
    EXPECT_EQ(pixel(target, 199, 500), 0xFFFFFFFFu) << "left of the surface";
    EXPECT_EQ(pixel(target, 200, 99), 0xFFFFFFFFu) << "above it";
    EXPECT_EQ(pixel(target, 205, 105), 0x000000FFu) << "the surface's black";
    // The synthesiser's area at (16, 1472) of the surface, its first cell at (18, 1474).
    EXPECT_EQ(pixel(target, 200 + 17, 100 + 1473), 0x404040FFu);
    EXPECT_EQ(pixel(target, 200 + 20, 100 + 1476), 0x00FF00FFu);
    bool text = false;
    // Which pixels a glyph covers depends on the font, so a small region from (200 + 850, 100 +
    // 16) is searched for one pixel that is not black.
    for (int y = 116; y < 140 && !text; ++y)
        for (int x = 1050; x < 1120 && !text; ++x)
            text = pixel(target, x, y) != 0x000000FFu;
    EXPECT_TRUE(text) << "the layers' title at (850, 16) of the surface";
}

} // namespace
