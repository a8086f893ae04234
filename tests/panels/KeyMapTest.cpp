// The key-map editor's view, write-back, history, keys and drawing.
#include "engine/Pelorn.h"
#include "tests/panels/KeyMapFixture.h"
#include "tests/support/RecordingContext.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace QxTest {
namespace {

using Qx::PelornKeyMap;

// Opening and applying an instrument without an edit must leave its map as it was. The panel shows
// a plain sample as a region over 0..64, and apply has to turn that back into a plain sample
// instead of storing a region.
TEST_F(KeyMap, AKeyPlayingASampleShowsAsOneRegionAndWritesBackUnchanged)
{
    map().setKey(40, 40, 5);
    Qx::PelornKeyMap before;
    before = map();
    panel->setInstrument(*instrument);

    const PelornKeyMap::Region shown = panel->regions[40][0];
    // The slot is compared as one 32-bit number, which pins its layout in memory: byte 0 is the
    // low velocity 0, byte 1 the high velocity 0x40 = 64, and the upper half the sample 5,
    // together 0x00054000.
    uint32_t slot = 0;
    std::memcpy(&slot, &shown, sizeof slot);
    EXPECT_EQ(slot, 5u << 16 | 0x4000u);
    EXPECT_TRUE(panel->regions[40][1].isZero());
    // The origin is the key plus one, which leaves 0 free for a row that came from no key. It
    // serves the panel's rows only and is 0 again in the map that is written back.
    EXPECT_EQ(Qx::PelornKeyMapUI::origin(panel->keyRow(40)), 41);

    ASSERT_TRUE(panel->apply(*instrument));
    EXPECT_TRUE(map() == before);
    EXPECT_EQ(map().keySample(40), 5);
    EXPECT_FALSE(map().hasRegions());
    EXPECT_EQ(Qx::PelornKeyMapUI::origin(map().row(40)), 0);
}

// The map is changed without a call to setInstrument, so the expected result also needs the
// keyboard call to work from the instrument it is given. Regions are stored beside the rows, not
// in them, and have to be moved along when the grid shifts the rows.
TEST_F(KeyMap, ARowInsertedByTheGridCarriesItsRegionsAndLeavesAnEmptyKey)
{
    map().regions[10][0] = region(0, 30, 7);
    map().regions[10][1] = region(31, 64, 8);
    map().setKey(11, 11, 9);
    map().setKey(10, 10, 0);
    inKeys(10, 0);
    press(PanelBench::key("Insert"));

    EXPECT_EQ(map().keySample(10), 0);
    EXPECT_TRUE(map().regions[10][0].isZero());
    EXPECT_EQ(map().regions[11][0], region(0, 30, 7));
    EXPECT_EQ(map().regions[11][1], region(31, 64, 8));
    // A row holds the pitch its key plays, so the moved row still says 10 although it now belongs
    // to key 11.
    EXPECT_EQ(map().row(11).pitch, 10) << "key 10's row moved down";
    EXPECT_EQ(map().keySample(12), 9) << "key 11's sample moved with its row";
}

// The sample column takes three digits, and the cursor goes to the next key only after the third.
// Had it moved earlier, a digit would have landed on key 41.
TEST_F(KeyMap, ASampleNumberTypedIntoTheSampleColumnTakesEffect)
{
    map().setKey(40, 40, 5);
    panel->setInstrument(*instrument);
    inKeys(40, Qx::PelornKeyMapUI::kSampleStop);
    type("012");
    EXPECT_EQ(map().keySample(40), 12);
    // The region shown for the old sample 5 must not come back beside the number typed.
    EXPECT_FALSE(map().hasRegions());
    EXPECT_EQ(map().keySample(41), 0) << "the cursor moved on only after the last digit";

    // Deleting the field silences the key.
    inKeys(40, Qx::PelornKeyMapUI::kSampleStop);
    press(Qx::Keys::Delete);
    EXPECT_EQ(map().keySample(40), 0);
    EXPECT_FALSE(map().hasRegions());
}

// ---- history ------------------------------------------------------------------------------------

TEST_F(KeyMap, TheHistoryKeepsThirtyTwoChangesAndUndoReachesTheFirstEdit)
{
    Qx::PelornKeyMap original;
    original = map();
    // Makes one recorded change: reload, give key 50 a sample, apply. Setting the origin to 0 cuts
    // the row's tie to its old regions, so that the new number counts. ASSERT_TRUE leaves only
    // this lambda, not the test.
    auto edit = [&](int n) {
        panel->setInstrument(*instrument);
        panel->keyRow(50).instrument.number = uint16_t(n);
        Qx::PelornKeyMapUI::setOrigin(panel->keyRow(50), 0);
        ASSERT_TRUE(panel->apply(*instrument));
    };

    edit(1);
    EXPECT_EQ(map().keySample(50), 1);
    press(PanelBench::key("Cmd-z"));
    EXPECT_TRUE(map() == original) << "the first edit is undone";

    // With 33 edits and room for 32 the oldest entry is dropped. The map then holds 33, and two
    // undo steps lead to 32 and 31.
    for (int n = 1; n <= 33; ++n)
        edit(n);
    EXPECT_EQ(panel->history.size(), 32u);
    // Were an unchanged apply recorded, the first undo below would restore 33 and seem to do
    // nothing.
    panel->setInstrument(*instrument);
    ASSERT_TRUE(panel->apply(*instrument));
    EXPECT_EQ(panel->history.size(), 32u) << "an apply that changes nothing records nothing";

    press(PanelBench::key("Cmd-z"));
    EXPECT_EQ(map().keySample(50), 32);
    press(PanelBench::key("Cmd-z"));
    EXPECT_EQ(map().keySample(50), 31);
}

// Undo writes a whole key map back, so a history that survived the change of instrument would
// overwrite instrument 2 with the map of instrument 1.
TEST_F(KeyMap, AnotherInstrumentStartsANewHistory)
{
    Qx::PelornInstrument& other = bench.makeInstrument(2, "Other", 7);
    panel->setInstrument(*instrument);
    panel->keyRow(5).instrument.number = 3;
    Qx::PelornKeyMapUI::setOrigin(panel->keyRow(5), 0);
    ASSERT_TRUE(panel->apply(*instrument));
    ASSERT_FALSE(panel->history.empty());

    panel->setInstrument(other);
    Qx::PelornKeyMap before;
    before = other.keyMap;
    Qx::PelornKeyCode undo = PanelBench::key("Cmd-z");
    // Sent directly to the panel, because the fixture's press passes instrument 1 with every key.
    panel->keyboard(undo, other);
    EXPECT_TRUE(other.keyMap == before) << "no snapshot of instrument 1 is written into instrument 2";
}

// Apply gives up and returns false when it cannot get the song's lock. The change was made only in
// the panel's copy, so the map stays as it was, and no undo step is recorded for it.
TEST_F(KeyMap, AnEditIsDroppedWhileTheSongLockIsHeldElsewhere)
{
    Qx::PelornKeyMap before;
    before = map();
    std::thread holder([&] {
        bench.song().lock(1000);
        panel->setInstrument(*instrument);
        panel->keyRow(3).instrument.number = 3;
        Qx::PelornKeyMapUI::setOrigin(panel->keyRow(3), 0);
        // Held by this thread: the panel's wait on the main thread cannot succeed meanwhile.
        std::thread editor([&] { EXPECT_FALSE(panel->apply(*instrument)); });
        // Joined before the unlock, so the whole of apply's wait falls within the time the lock is
        // held.
        editor.join();
        bench.song().unlock();
    });
    holder.join();
    EXPECT_TRUE(map() == before);
    EXPECT_TRUE(panel->history.empty());
}

// ---- keys ---------------------------------------------------------------------------------------

TEST_F(KeyMap, NewSampleTakesTheFirstEmptySlotOrReportsThatNoneIsLeft)
{
    // Samples 1 to 3 are named, which makes 4 the first empty one. The key assigns it and moves
    // the cursor on to key 61.
    useSamples(3);
    inKeys(60, Qx::PelornKeyMapUI::kSampleStop);
    type("n");
    EXPECT_EQ(map().keySample(60), 4);
    EXPECT_EQ(cursor().row, 61);
    press(PanelBench::released(PanelBench::typed('n')));
    EXPECT_EQ(map().keySample(61), 0) << "the key's release gives no second sample";

    // With every sample in use the key only reports the limit: neither the map nor the cursor may
    // change.
    useSamples(2000);
    Qx::PelornKeyMap before;
    before = map();
    type("n");
    EXPECT_TRUE(bench.log().logged("ERROR: Maximum number of samples (2000) reached."));
    EXPECT_TRUE(map() == before);
    EXPECT_EQ(cursor().row, 61);
}

// The same key starts and stops the note. The engine's entry for instrument 1 and key 60 is
// nonzero while the audition is on and 0 after the second press.
TEST_F(KeyMap, FourTogglesTheAuditionOfTheKey)
{
    map().reset(1);
    bench.makeSample(1, 1, 16, 44100, 4096, PanelBench::sine(8000.0f));
    panel->setInstrument(*instrument);
    inKeys(60, 0);
    type("4");
    Qx::Pelorn& engine = bench.pelorn();
    EXPECT_EQ(engine.auditions[1][60], 65u);
    EXPECT_EQ(panel->auditionRow.pitch, 60);
    EXPECT_EQ(panel->auditionRow.volume, 64);
    EXPECT_EQ(panel->auditionRow.instrument.number, 1);
    EXPECT_EQ(panel->auditionRow.PelornSubrow::type, 'S');
    EXPECT_EQ(std::string(panel->auditionRow.parameter), "74");
    type("4");
    EXPECT_EQ(engine.auditions[1][60], 0u);
}

TEST_F(KeyMap, GoToSampleMakesTheKeysSampleCurrent)
{
    map().setKey(30, 30, 12);
    panel->setInstrument(*instrument);
    bench.editor().sample = 1;
    // A key without a sample leaves the editor's current sample alone, so it stays at 1 instead of
    // becoming 0.
    inKeys(31, Qx::PelornKeyMapUI::kSampleStop);
    type("g");
    EXPECT_EQ(bench.editor().sample, 1) << "a key without a sample";
    inKeys(30, Qx::PelornKeyMapUI::kSampleStop);
    type("g");
    EXPECT_EQ(bench.editor().sample, 12);
}

// ---- mouse --------------------------------------------------------------------------------------

TEST_F(KeyMap, DraggingTheScrollBarScrollsTheKeysAndTheMouseNeverWritesBack)
{
    const Qx::Rect bar = panel->scrollbar.getSize();
    const int x = (bar.left + bar.right) / 2, span = bar.bottom - bar.top;
    const int page = panel->scrollbar.page;
    ASSERT_GT(page, 1);
    EXPECT_TRUE(panel->mouse({x, 100}, MouseFlags::kPress, *instrument));
    // The press gives the bar the focus, so it goes on receiving the drag when the pointer is far
    // below its end. The release must give the focus up again.
    EXPECT_EQ(Qx::Control::focus, &panel->scrollbar);
    EXPECT_TRUE(panel->mouse({x, 100 + span / 2}, MouseFlags::kHeld, *instrument));
    // The pointer's distance is scaled to the 119 steps from the first key to the last in integer
    // arithmetic: a bar 200 pixels high dragged by 100 gives 119 * 100 / 200 = 59.
    EXPECT_EQ(panel->editInfo->scroll.y, 119 * (span / 2) / span);
    EXPECT_TRUE(panel->mouse({x, 100 + 3 * span}, MouseFlags::kHeld, *instrument));
    EXPECT_EQ(panel->editInfo->scroll.y, 120 - page) << "the last page at most";
    panel->mouse({x, 100}, MouseFlags::kUp, *instrument);
    EXPECT_FALSE(panel->scrollbar.dragging);
    EXPECT_EQ(Qx::Control::focus, nullptr);

    Qx::PelornKeyMap before;
    before = map();
    // A press, drag and release over the grid may move the cursor or the selection, but leaves the
    // instrument's map untouched.
    panel->mouse({100, 60}, MouseFlags::kPress, *instrument);
    panel->mouse({100, 120}, MouseFlags::kHeld, *instrument);
    panel->mouse({100, 120}, MouseFlags::kUp, *instrument);
    EXPECT_TRUE(map() == before);
}

// ---- drawing ------------------------------------------------------------------------------------

TEST_F(KeyMap, TheDrawingShowsHeaderLabelsGridScrollBarAndBlockCursor)
{
    map().reset(1);
    panel->setInstrument(*instrument);
    inKeys(12, 0);
    panel->editInfo->scroll.y = 12;
    auto& picture = bench.draw(*panel, 0xFFFFFFFF);
    picture.clear(Qx::ColourRGB{0x00FF00FF});
    panel->draw(picture, true);
    EXPECT_TRUE(bench.save("keymap_focused"));

    // Header: 24 pixels, light red inside a black border.
    EXPECT_EQ(bench.pixel(1, 1), 0x000000FFu);
    EXPECT_EQ(bench.pixel(200, 4), 0x9E6262FFu);
    EXPECT_EQ(bench.pixel(200, 20), 0x9E6262FFu);
    EXPECT_EQ(bench.pixel(200, 22), 0x000000FFu);
    EXPECT_EQ(bench.pixel(200, 24), bench.pixel(200, 25)) << "below the header the grid begins";

    const Qx::Rect& grid = panel->grid.getSize();
    EXPECT_EQ(grid.left, 3 * 12 + 6);
    EXPECT_EQ(grid.top, 24);
    const Qx::Rect& bar = panel->scrollbar.getSize();
    EXPECT_EQ(bar.width(), 12);
    EXPECT_EQ(kPanel.right - bar.right, 3);
    // The right and bottom edges count as part of the panel: x = 230 is a hit and 231 is not.
    EXPECT_TRUE(panel->hitTest({kPanel.right, kPanel.bottom}));
    EXPECT_TRUE(panel->hitTest({0, 0}));
    EXPECT_FALSE(panel->hitTest({kPanel.right + 1, 10}));

    // Labels of keys 12 (C-1, white) and 13 (C#1, grey) on the first two rows.
    auto brightest = [&](int top) {
        // Finds the highest green value among the label pixels of a 16-pixel row. Colours are
        // stored as RRGGBBAA, so green is in bits 8 to 15. White text reaches 0xFF, and grey text
        // stays between the two bounds checked below, whatever the smoothing of its edges.
        uint32_t best = 0;
        for (int y = top; y < top + 16; ++y)
            for (int x = 3; x < grid.left; ++x)
                best = std::max(best, bench.pixel(x, y) >> 8 & 0xFF);
        return best;
    };
    EXPECT_EQ(brightest(24), 0xFFu);
    EXPECT_GT(brightest(40), 0x40u);
    EXPECT_LT(brightest(40), 0xF0u);

    // The block cursor: a white cell with dark text on the note of key 12.
    int white = 0, dark = 0;
    // The first 12 by 16 pixels of the grid hold the first character of key 12's note, as the
    // scroll position puts that key on the top row.
    for (int y = 24; y < 40; ++y)
        for (int x = grid.left; x < grid.left + 12; ++x) {
            const uint32_t p = bench.pixel(x, y);
            white += p == 0xFFFFFFFFu;
            dark += (p >> 8 & 0xFF) < 0x60;
        }
    EXPECT_GT(white, 60);
    EXPECT_GT(dark, 5);

    // The header as drawn, call by call.
    for (bool focused : {true, false}) {
        RecordingContext recorded;
        recorded.create(kPanel.right, kPanel.bottom, Qx::COLOUR_BLACK);
        panel->drawHeader(recorded, focused);
        // The border is what remains of a black fill over the full 230 by 24 after a second fill
        // inset by 3 pixels on each side. The focus changes only the colour of the title.
        const std::vector<std::string> expected{"fill colour ff",
                                                "fill 0,0,230,24",
                                                "fill colour 9e6262ff",
                                                "fill 3,3,227,21",
                                                "font Arial 13 1",
                                                focused ? "font colour ffffffff" : "font colour ff",
                                                "text Keymap in 6,5,224,19 flags 0"};
        EXPECT_EQ(recorded.calls, expected);
    }

    // Unfocused: black title, no block cursor.
    panel->draw(picture, false);
    EXPECT_TRUE(bench.save("keymap_unfocused"));
    // The picture is not cleared after the focused drawing, so the unfocused one has to paint over
    // the white cell itself.
    int whiteAfter = 0;
    for (int y = 24; y < 40; ++y)
        for (int x = grid.left; x < grid.left + 12; ++x)
            whiteAfter += bench.pixel(x, y) == 0xFFFFFFFFu;
    EXPECT_LT(whiteAfter, 10);
}

} // namespace
} // namespace QxTest
