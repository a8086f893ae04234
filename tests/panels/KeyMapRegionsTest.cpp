// The key-map editor's velocity map: typed entry, region rectangles, cursor, deletion, the wheel,
// drawing, and edits made while another thread renders the song.
#include "base/RenderThread.h"
#include "engine/Pelorn.h"
#include "tests/panels/KeyMapFixture.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Drawing.h"
#include "ui/VSTDrawContext.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace QxTest {
namespace {

using Qx::PelornKeyMap;
using Region = PelornKeyMap::Region;

const std::string kNoRoom = "ERROR: Could not insert region - more than 4 regions per key.";
const std::string kOutOfBounds = "ERROR: Sample out of bounds.";

// Copies a key's slots in order and stops at the first zero one, so a used slot behind an empty
// one is left out. Comparing the result checks the order of the regions as well as their contents.
std::vector<Region> slotsOf(const PelornKeyMap& map, int key)
{
    std::vector<Region> out;
    for (const Region& r : map.regions[key]) {
        if (r.isZero()) break;
        out.push_back(r);
    }
    return out;
}

// Each case starts from key 50 playing sample 5 over 0..64 and selects velocities 20..40. Applying
// "7" cuts that stretch out of the region, leaving 0..19 and 41..64, and puts 20..40 with sample 7
// between them. The two remainders already take two of the key's four slots, so "7+9" fills the
// key exactly and a third sample number finds no room.
TEST_F(KeyMap, TypedSampleNumbersFillTheSelectedVelocities)
{
    // What is left of the region 0..64 once 20..40 is cut out. The cases whose text inserts no
    // sample still expect the selection to be cleared, and so end with exactly these two.
    const std::vector<Region> around{region(0, 19, 5), region(41, 64, 5)};
    struct Case
    {
        const char* text;
        bool typed; // typed key by key, else placed in the entry as it stands
        std::vector<Region> slots;
        std::string message;
    } cases[] = {
        {"7", true, {region(0, 19, 5), region(20, 40, 7), region(41, 64, 5)}, ""},
        {"7+9", true, {region(0, 19, 5), region(20, 40, 7), region(20, 40, 9), region(41, 64, 5)}, ""},
        {"7+9+11",
         true,
         {region(0, 19, 5), region(20, 40, 7), region(20, 40, 9), region(41, 64, 5)},
         kNoRoom},
        {"0", true, around, kOutOfBounds},
        {"99999", true, around, kOutOfBounds},
        {"+", true, around, ""},
        {"-1", false, around, ""},
        {"99999999999999999999", false, around, kOutOfBounds},
        {"1+2+3+4+5+6+7+8+9+10",
         true,
         {region(0, 19, 5), region(20, 40, 1), region(20, 40, 2), region(41, 64, 5)},
         kNoRoom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        map().reset(0);
        map().setKey(50, 50, 5);
        // The panel edits its own copy of the regions, so a change made directly to the map has to
        // be loaded before any key is sent. Loading is also what turns the plain sample 5 of key
        // 50 into a region over 0..64.
        panel->setInstrument(*instrument);
        inMap(50, 40);
        // The anchor lies below the cursor here: 20 against 40. Both ends belong to the selection,
        // which is why the remainders end at 19 and begin at 41.
        panel->anchorVelocity = 20;
        bench.clearLog();
        // Text written straight into the entry bypasses the keyboard handling, so Enter has to
        // cope with a sign or with a number too long for an integer type.
        if (c.typed)
            type(c.text);
        else
            panel->entry.text = c.text;
        EXPECT_TRUE(panel->isModal()) << "the entry is open";
        press(Qx::Keys::Enter);
        EXPECT_FALSE(panel->isModal());
        EXPECT_EQ(slotsOf(map(), 50), c.slots);
        // The plain sample has been replaced by regions, even where the text was refused: its
        // sound now lives only in the two remainders.
        EXPECT_EQ(map().keySample(50), 0);
        if (c.message.empty())
            EXPECT_TRUE(bench.log().messages.empty());
        else
            EXPECT_TRUE(bench.log().logged(c.message));
    }
}

// Enter with nothing typed grows the selection to the whole rectangle around the cursor. Keys
// 10..20 each show sample 3 over 0..64, so from key 15 and velocity 30 it spreads to all eleven
// keys and the full velocity range, with the cursor at the low corner and the anchor at the high
// one.
TEST_F(KeyMap, AdjacentKeysOfOneSampleFormOneRectangle)
{
    for (int k = 10; k <= 20; ++k)
        map().setKey(k, k, 3);
    panel->setInstrument(*instrument);
    inMap(15, 30);
    press(Qx::Keys::Enter);
    EXPECT_EQ(panel->velocity, 0);
    EXPECT_EQ(panel->anchorVelocity, 64);
    EXPECT_EQ(cursor().row, 10);
    EXPECT_EQ(panel->anchorKey, 20);

    type("8");
    press(Qx::Keys::Enter);
    for (int k = 10; k <= 20; ++k) {
        // A region covering all of 0..64 is written back as the key's plain sample, with no slot
        // used. Keys 9 and 21 show that the rectangle ended where sample 3 did.
        EXPECT_EQ(map().keySample(k), 8) << "key " << k;
        EXPECT_TRUE(slotsOf(map(), k).empty()) << "key " << k;
    }
    EXPECT_EQ(map().keySample(9), 0);
    EXPECT_EQ(map().keySample(21), 0);
}

// Velocity 10 lies in both 0..30 and 0..64, so both samples are listed in slot order, joined by
// the same plus sign that typed entry accepts.
TEST_F(KeyMap, EqualsFillsTheEntryFromTheRegionsAtTheLowVelocity)
{
    map().regions[60][0] = region(0, 30, 12);
    map().regions[60][1] = region(0, 64, 40);
    panel->setInstrument(*instrument);
    inMap(60, 10);
    type("=");
    EXPECT_EQ(panel->entry.text, "12+40");
    EXPECT_EQ(panel->entry.cursor, 5u);
    press(Qx::Keys::Escape);
    EXPECT_TRUE(panel->entry.text.empty()) << "Escape empties the entry without applying";
    EXPECT_EQ(slotsOf(map(), 60).size(), 2u);
}

// An active block selection of the grid takes precedence over the velocity map's own selection.
// The latter is collapsed at key 35 and velocity 0, yet keys 30 to 40 inclusive get sample 4 over
// the full range and therefore end as plain samples without regions.
TEST_F(KeyMap, ABlockSelectionOfTheGridGivesItsKeysOneSample)
{
    panel->setInstrument(*instrument);
    inMap(35, 0);
    Qx::PelornSelection& block = panel->editInfo->selection;
    block.active = 1;
    block.start.row = 30;
    block.end.row = 40;
    type("4");
    press(Qx::Keys::Enter);
    for (int k = 30; k <= 40; ++k) {
        EXPECT_EQ(map().keySample(k), 4) << "key " << k;
        EXPECT_TRUE(slotsOf(map(), k).empty());
    }
    EXPECT_EQ(map().keySample(29), 0);
    EXPECT_EQ(map().keySample(41), 0);
}

// The starting velocity decides whether Left leaves the map. With Alt, 15 goes out to the key
// columns while 10 stops at velocity 0 inside the map; without Alt, 0 goes out and 5 becomes 4.
// Channel 1 means the cursor is in the map, channel 0 that it is in the key columns.
TEST_F(KeyMap, TheVelocityCursorLeavesTheMapOnlyPastVelocityZero)
{
    struct Case
    {
        int from;
        uint8_t modifier;
        int channel, velocity, stop;
    } cases[] = {
        {15, Qx::PelornKeyCode::Alt, 0, 0, 8},
        {10, Qx::PelornKeyCode::Alt, 1, 0, -1},
        {0, 0, 0, 0, 8},
        {5, 0, 1, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // An earlier case may have left the cursor in the map, so it is first put back into the
        // key columns and then entered afresh.
        inKeys(20, 0);
        inMap(20, c.from);
        press(Qx::Keys::Left, c.modifier);
        EXPECT_EQ(cursor().channel, c.channel);
        EXPECT_EQ(panel->velocity, c.velocity);
        // A stop of -1 marks the cases that stay in the map, where the column is not checked.
        if (c.stop >= 0) {
            EXPECT_EQ(cursor().column, c.stop);
        }
    }
    inMap(20, 60);
    press(Qx::Keys::Right, Qx::PelornKeyCode::Alt);
    EXPECT_EQ(panel->velocity, 64) << "kept within 0..64";

    // In from the last cursor stop of the key columns, out again with Escape.
    inKeys(20, 9);
    press(Qx::Keys::Right);
    EXPECT_EQ(cursor().channel, 1);
    EXPECT_EQ(panel->velocity, 0);
    press(Qx::Keys::Escape);
    EXPECT_EQ(cursor().channel, 0);
    EXPECT_EQ(cursor().column, Qx::PelornKeyMapUI::kSampleStop);
    EXPECT_EQ(panel->velocityMapShown, 0);
}

// With the selection collapsed, Delete removes the whole region under the cursor and not just one
// velocity: at 40 the region 31..64 of key 81 goes and 0..30 stays.
TEST_F(KeyMap, DeleteRemovesTheRegionUnderTheCursorAndSilencesAPlainKey)
{
    map().setKey(80, 80, 6);
    map().regions[81][0] = region(0, 30, 5);
    map().regions[81][1] = region(31, 64, 6);
    panel->setInstrument(*instrument);

    inMap(81, 40);
    press(Qx::Keys::Delete);
    EXPECT_EQ(slotsOf(map(), 81), (std::vector<Region>{region(0, 30, 5)}));

    inMap(80, 10);
    press(Qx::Keys::Delete);
    EXPECT_EQ(map().keySample(80), 0) << "the key no longer sounds";
    EXPECT_TRUE(slotsOf(map(), 80).empty());
    panel->setInstrument(*instrument);
    // The panel builds its regions from the map, so an empty slot after a reload proves that the
    // sample itself is gone from the map and not merely hidden in the panel's copy.
    EXPECT_TRUE(panel->regions[80][0].isZero()) << "nor shows its region again";

    // With extent the selected velocities are cleared.
    map().setKey(82, 82, 7);
    panel->setInstrument(*instrument);
    inMap(82, 10);
    // Velocities 10..50 inclusive are selected within the region 0..64, so clearing them leaves
    // 0..9 and 51..64, both still with sample 7.
    panel->anchorVelocity = 50;
    press(Qx::Keys::Delete);
    EXPECT_EQ(slotsOf(map(), 82), (std::vector<Region>{region(0, 9, 7), region(51, 64, 7)}));
}

// The position of the wheel decides what it does: right of the panel's edge it steps the sample of
// the region under the cursor, inside the panel it scrolls. Samples stop at 1 and 2000. A delta of
// 0 counts as a step down, which is why 5 becomes 4.
TEST_F(KeyMap, TheWheelStepsTheRegionUnderTheCursorWithinTheSampleRange)
{
    const Qx::Point outside{kPanel.right + 100, 100};
    struct Case
    {
        int sample;
        float delta;
        int expected;
    } cases[] = {{2000, 1.0f, 2000}, {1, -1.0f, 1}, {5, 1.0f, 6}, {5, 0.0f, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        map().reset(0);
        map().regions[70][0] = region(0, 40, int16_t(c.sample));
        // A second region on the same key shows that only the one containing velocity 20 is
        // stepped.
        map().regions[70][1] = region(41, 64, 9);
        panel->setInstrument(*instrument);
        inMap(70, 20);
        panel->wheel(outside, c.delta, *instrument);
        EXPECT_EQ(slotsOf(map(), 70), (std::vector<Region>{region(0, 40, c.expected), region(41, 64, 9)}));
    }

    // Without a region under the cursor nothing changes.
    map().reset(0);
    map().regions[70][0] = region(30, 64, 9);
    panel->setInstrument(*instrument);
    inMap(70, 10);
    // The size of the history is compared too, since a wheel step that changes nothing must not
    // use up an undo step.
    const size_t snapshots = panel->history.size();
    panel->wheel(outside, 1.0f, *instrument);
    EXPECT_EQ(slotsOf(map(), 70), (std::vector<Region>{region(30, 64, 9)}));
    EXPECT_EQ(panel->history.size(), snapshots);

    // Inside the panel the wheel scrolls the grid.
    panel->editInfo->scroll.y = 10;
    panel->wheel(Qx::Point{100, 100}, -1.0f, *instrument);
    EXPECT_EQ(panel->editInfo->scroll.y, 11);
    EXPECT_EQ(cursor().channel, 1);
}

TEST_F(KeyMap, BadRegionsLoadedFromAnInstrumentAreShownAndEditedWithoutHarm)
{
    map().regions[5][0] = region(50, 10, 3);   // low above high
    map().regions[6][0] = region(0, 64, 2500); // sample past the last
    map().regions[7][2] = region(0, 64, 4);    // used slot after an empty one
    map().rows.setRows(60);                    // fewer rows than keys
    panel->setInstrument(*instrument);
    // Nothing is asserted about the resulting slots: the loop only has to get through each kind of
    // bad data with entry, deletion and the wheel. Key 90 lies beyond the 60 rows the map was cut
    // down to.
    for (int key : {5, 6, 7, 90}) {
        inMap(key, 30);
        type("3");
        press(Qx::Keys::Enter);
        press(Qx::Keys::Delete);
        panel->wheel(Qx::Point{kPanel.right + 50, 50}, 1.0f, *instrument);
    }
    EXPECT_EQ(map().rows.rows(), 120);
}

// ---- drawing ------------------------------------------------------------------------------------

TEST_F(KeyMap, TheVelocityMapDrawsRegionsCursorSelectionAndEntry)
{
    map().regions[50][0] = region(0, 19, 5);
    map().regions[50][1] = region(20, 40, 7);
    map().regions[50][2] = region(41, 64, 5);
    for (int k = 52; k <= 55; ++k)
        map().setKey(k, k, 3);
    panel->setInstrument(*instrument);
    panel->editInfo->scroll.y = 40;
    inMap(50, 30);

    Qx::VSTDrawContext picture;
    // The velocity map is drawn to the right of the panel's own rectangle, so the picture is wider
    // than the panel by the width of the map.
    picture.create(kPanel.right + Qx::PelornKeyMapUI::kMapWidth, kPanel.bottom, Qx::ColourRGB{0x00FF00FF});
    panel->draw(picture, true);
    EXPECT_TRUE(writePng(picture, "keymap_velocity_map"));

    // The map begins at 230 - 3 - 12 = 215, where the scroll bar stands while the map is hidden. A
    // velocity is 4 pixels wide and a key 16 high, with key 40 on the first row because of the
    // scroll position. Velocity 15 of key 50 is thus probed at x = 215 + 60 + 2 = 277 and y = 24 +
    // 160 + 13 = 197.
    const int left = kPanel.right - 3 - 12, top = 24, H = 16;
    auto x = [&](int velocity) { return left + 4 * velocity + 2; };
    auto y = [&](int key) { return top + (key - 40) * H + 13; };
    const uint32_t five = PanelBench::pixel(picture, x(15), y(50));
    const uint32_t seven = PanelBench::pixel(picture, x(25), y(50));
    EXPECT_EQ(PanelBench::pixel(picture, x(45), y(50)), five) << "one sample, one colour";
    EXPECT_NE(five, seven);
    EXPECT_EQ(PanelBench::pixel(picture, x(39), y(50)), seven);
    EXPECT_EQ(PanelBench::pixel(picture, x(30), y(50)), 0xFFFFFFFFu) << "the cursor's column";
    EXPECT_EQ(PanelBench::pixel(picture, x(30), y(51)), PanelBench::pixel(picture, x(60), y(51)))
        << "an empty key shows the map's background";
    EXPECT_NE(PanelBench::pixel(picture, x(30), y(53)), PanelBench::pixel(picture, x(30), y(51)));
    // While the map is shown the scroll bar moves right by the map's width, to stand beyond it.
    const Qx::Rect& bar = panel->scrollbar.getSize();
    EXPECT_EQ(bar.left, kPanel.right - 3 - 12 + Qx::PelornKeyMapUI::kMapWidth);

    // A selection over keys 52..55 is outlined; the typed entry shows beside the cursor.
    inMap(53, 30);
    panel->anchorKey = 52;
    panel->anchorVelocity = 10;
    type("12");
    panel->draw(picture, true);
    EXPECT_TRUE(writePng(picture, "keymap_velocity_entry"));
    // The anchor at key 52 and velocity 10 is the selection's upper left corner, at x = 215 + 40 =
    // 255 and y = 24 + 192 = 216.
    EXPECT_EQ(PanelBench::pixel(picture, left + 4 * 10, top + (52 - 40) * H), 0xFFD040FFu);
    // The entry's text in the widgets' small font: dark character cells beside the cursor.
    int cells = 0;
    for (int px = x(31); px < x(31) + 20; ++px)
        for (int py = y(53) - 10; py < y(53) + 2; ++py)
            cells += PanelBench::pixel(picture, px, py) == 0x000000FFu;
    EXPECT_GT(cells, 20) << "the entry's text";
}

// ---- render thread ------------------------------------------------------------------------------

TEST_F(KeyMap, EditsWhileAnotherThreadRendersTheSongAreSafe)
{
    bench.makeSample(1, 1, 16, 44100, 4096, PanelBench::sine(8000.0f));
    bench.makeSample(2, 1, 16, 44100, 4096, PanelBench::sine(4000.0f));
    // The keys that are played get two regions each and no plain sample, so a note reads the very
    // slots that the edits below rewrite.
    map().reset(1);
    for (int k = 40; k < 80; ++k) {
        map().setKey(k, k, 0);
        map().regions[k][0] = region(0, 30, 1);
        map().regions[k][1] = region(31, 64, 2);
    }
    Qx::PelornPattern& pattern = bench.song().patterns[0];
    pattern.clear(16);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 16; r += 2) {
            Qx::PelornRow& cell = pattern.tracks[c].cells[r];
            // The remainder keeps the pitches within 40..79, the keys given regions above: channel
            // 7 at row 14 gives 40 + 49 % 40 = 49.
            cell.pitch = int16_t(40 + (c * 5 + r) % 40);
            cell.instrument.number = 1;
        }
    Qx::Pelorn& engine = bench.pelorn();
    engine.playPattern(0, 0);
    panel->setInstrument(*instrument);

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread render([&] {
        Qx::RenderThread::Scope rendering;
        // The first block fills the pools and buses, outside the count.
        engine.prepare(512);
        engine.outputBus.ready = false;
        QxTest::NoAllocScope scope("blocks rendered while the key map is edited");
        while (!done) {
            engine.prepare(512);
            engine.outputBus.ready = false;
            ++blocks;
        }
    });
    // The deadline bounds the test where edits have to wait for the rendering thread: it then does
    // fewer than 40 rounds instead of hanging on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 40 && std::chrono::steady_clock::now() < until; ++i) {
        panel->setInstrument(*instrument);
        // The sample alternates between 1 and 2 and the key advances with each round. The steps
        // that follow cover the panel's different ways of writing: apply, undo, the new sample key
        // and the wheel.
        panel->keyRow(40 + i % 40).instrument.number = uint16_t(1 + i % 2);
        Qx::PelornKeyMapUI::setOrigin(panel->keyRow(40 + i % 40), 0);
        panel->apply(*instrument);
        press(PanelBench::key("Cmd-z"));
        inKeys(60, Qx::PelornKeyMapUI::kSampleStop);
        type("n");
        inMap(50, 10);
        panel->wheel(Qx::Point{kPanel.right + 50, 50}, i % 2 ? 1.0f : -1.0f, *instrument);
    }
    // The rendering thread is joined before the engine is stopped, so that the two do not overlap.
    // The count then proves that blocks were really rendered beside the edits.
    done = true;
    render.join();
    engine.stopNow();
    EXPECT_GT(blocks.load(), 0);
}

} // namespace
} // namespace QxTest
