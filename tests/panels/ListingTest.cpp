// The code listing over the pattern editor page: the addresses of a formula's cells folded into
// row lists, the song's code blocks, the statistics (with nothing played and nothing stored),
// the synthesiser state, the keys and the wheel, activity highlights carried across rebuilds,
// and pictures of both views.
#include "dsp/synth.h"
#include "formula/FormulaContext.h"
#include "model/Annotation.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "panels/PelornListingUI.h"
#include "tests/panels/CodePanelFixture.h"
#include "ui/Keys.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace Keys = Qx::Keys;
using Blocks = std::vector<std::pair<std::string, std::string>>;

class ListingTest : public QxTest::CodePanelFixture
{
protected:
    // The activity count is global and outlasts a test, so it is set to zero lest activity
    // recorded earlier light up blocks here.
    ListingTest()
    {
        listing = dynamic_cast<Qx::PelornListingUI*>(page->listing.get());
        if (Qx::_global) Qx::_global->activityCount = 0;
    }
    // Puts back the play mode and the global counters that the tests set by hand.
    ~ListingTest() override
    {
        engine->playMode = 0;
        if (Qx::_global) {
            Qx::_global->activityCount = 0;
            Qx::_global->statistics = {};
        }
    }
    // Stores code in one column of a cell. The column decides how the address is printed: 0 gives
    // the bare cell, 1 adds .pitch and 8 adds .param.
    void put(int channel, int row, const char* text, int column = 0)
    {
        Qx::PelornRow& cell = cellAt(channel, row);
        cell.formula.insert(column, text);
        cell.formula.update();
    }
    // Address and code of every block, in order.
    Blocks blocks()
    {
        Blocks out;
        for (const auto& [start, block] : listing->getListing().blocks)
            out.emplace_back(block.address.text, block.code.text);
        return out;
    }
    Qx::Value press(uint8_t virt, uint8_t modifier = 0)
    {
        Qx::PelornKeyCode k = QxTest::virtualKey(virt, modifier);
        return listing->keyboard(k);
    }
    // Reads the first block without a check, so the listing must not be empty. Tests that may have
    // built nothing have to assert the size first.
    const Qx::PelornListingUI::Block& only() { return listing->getListing().blocks.begin()->second; }

    Qx::PelornListingUI* listing = nullptr;
};

// Cells with the same code share one block, with an address line for each channel. Neighbouring
// rows become a range such as 3-7. Five or more evenly spaced rows keep the first two and last two
// around an ellipsis, so 9,20,31,42,53 prints as 9,20...42,53, while four are written out.
// Channels are printed from 1, rows from 0.
TEST_F(ListingTest, AFormulasCellsFoldIntoOneAddressLinePerChain)
{
    ASSERT_NE(listing, nullptr);
    struct Case
    {
        std::vector<std::pair<int, int>> cells; // channel, row
        int column;
        const char* address;
    } cases[] = {
        {{{0, 0}, {0, 4}, {0, 8}, {0, 12}, {0, 16}}, 0, "[1:0,4...12,16] =\n"},
        {{{0, 0}, {0, 4}, {0, 8}, {0, 12}}, 0, "[1:0,4,8,12] =\n"},
        {{{0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}}, 0, "[1:3-7] =\n"},
        {{{0, 1}, {0, 2}, {0, 9}, {0, 20}, {0, 31}, {0, 42}, {0, 53}}, 0, "[1:1-2,9,20...42,53] =\n"},
        {{{0, 2}, {1, 2}}, 0, "[1:2] =\n[2:2] =\n"},
        {{{3, 5}}, 1, "[4:5].pitch =\n"},
        {{{3, 5}, {3, 6}}, 8, "[4:5-6].param =\n"},
        {{{3, 5}}, 9, "[4:5]\n"},
    };
    for (const Case& c : cases) {
        // Without the clearing, cells of the case before would join the same block, since the code
        // text is the same in all of them.
        engine->song.patterns[0].clear(64);
        for (auto [channel, row] : c.cells)
            put(channel, row, "x + 1", c.column);
        listing->buildListing();
        ASSERT_EQ(listing->getListing().size(), 1) << c.address;
        EXPECT_EQ(only().address.text, c.address);
        EXPECT_EQ(only().code.text, "x + 1");
    }
}

TEST_F(ListingTest, AnAnnotatedCellShowsItsLabelAndTheSongsBlocksFollowThePattern)
{
    put(2, 8, "a");
    put(2, 9, "b", 3);
    Qx::Annotation note;
    // An annotation that starts and ends on a cell replaces its bracketed address with the label.
    note.start = note.end = QxTest::cell(2, 8);
    note.text = "intro";
    engine->song.patterns[0].annotations.add(note);
    Qx::Annotation volume = note;
    volume.start = volume.end = QxTest::cell(2, 9);
    volume.text = "swell";
    engine->song.patterns[0].annotations.add(volume);
    // The song's own formulas are listed after the pattern's cells, headed by their slot: 3 prints
    // as 3xy, and slots 10, 11 and 12 carry the names of the MIDI events.
    engine->song.formula.insert(3, "m3");
    engine->song.formula.insert(10, "on");
    engine->song.formula.insert(11, "off");
    engine->song.formula.insert(12, "cc");
    engine->song.formula.update();
    listing->buildListing();
    EXPECT_EQ(blocks(), (Blocks{{"@intro =\n", "a"},
                                {"@swell\n", "b"},
                                {"3xy", "m3"},
                                {"Note On", "on"},
                                {"Note Off", "off"},
                                {"MIDI CC", "cc"}}));

    // A selection lists only its own cells and none of the song's blocks.
    put(5, 30, "outside");
    Qx::PelornSelection& sel = info().selection;
    sel.active = 1;
    sel.pattern = &engine->song.patterns[0];
    // Rows 9 to 40 of channel 2 leave out the annotated cell at row 8 by its row and the cell at
    // row 30 by its channel.
    sel.start = QxTest::cell(2, 9);
    sel.end = QxTest::cell(2, 40);
    listing->buildListing();
    EXPECT_EQ(blocks(), (Blocks{{"@swell\n", "b"}}));
    sel.active = 0;
}

TEST_F(ListingTest, StatisticsPrintZeroWhereTheirDivisorsAreZero)
{
    Qx::Global& g = *Qx::_global;
    // These counters lie outside the statistics structure and are not cleared with it, so the
    // expected line has to be built from their present values. Macros are included in the column
    // formulas and are subtracted from them.
    const uint32_t macros = g.macroFormulasRun, blocksRun = g.codeFormulasRun;
    const int formulas = int(g.columnFormulasRun - macros);
    g.statistics = {};
    engine->song.patterns[0].clear(64);
    listing->buildListing();
    // The zero divisors the test is about depend on this: a pattern with any data left would give
    // a nonzero entropy.
    ASSERT_EQ(grid().getEntropy(false), 0);
    const std::vector<std::string> empty = listing->statistics();
    EXPECT_EQ(empty,
              (std::vector<std::string>{
                  "Pattern Data: 0 > 0 bytes (0% generated)",
                  "Played Data: 0 > 0 bytes (0% generated)",
                  "Pattern Code: 0 > 0 bytes / 0 > 0 lines (0% repeated)",
                  "Executed Code: " + std::to_string(formulas) + " formulas / " + std::to_string(blocksRun) +
                      " code blocks / " + std::to_string(macros) + " macros",
                  "Code vs. Data = 0 / 0 = 0.00%",
                  "(w/o repeats) = 0 / 0 = 0.00%",
                  "Compression Ratio = (0 + 0) / 0 = 0.00",
                  "(w/o repeats)     = (0 + 0) / 0 = 0.00",
              }));

    // Three tokens ("ab" counts once) in three cells; 200 bytes played, 50 of them generated.
    for (int row : {0, 1, 5})
        put(0, row, "ab+1");
    // A plain note with no formula gives the pattern some data, so that the ratios below have
    // something to divide by.
    cellAt(0, 7).pitch = 60;
    g.statistics.fields = 200;
    g.statistics.formulaFields = 50;
    listing->buildListing();
    // Both sizes are taken from the grid rather than written down, so the test checks the
    // arithmetic and formatting of the lines and not the entropy measure.
    const int e0 = int(grid().getEntropy(false)), e1 = int(grid().getEntropy(true));
    ASSERT_GT(e0, 0);
    const std::vector<std::string> lines = listing->statistics();
    char expected[3][128];
    std::snprintf(expected[0], 128, "Pattern Data: %d > %d bytes (%.0f%% generated)", e1, e0,
                  100.0 - 100.0 * e1 / e0);
    // Three cells of three tokens make 9 bytes of code, and their share is taken of data and code
    // together. With 91 bytes of data it would be 9 / 100 = 9.00%.
    std::snprintf(expected[1], 128, "Code vs. Data = 9 / %d = %.2f%%", e1, 100.0 * 9 / (e1 + 9));
    std::snprintf(expected[2], 128, "(w/o repeats)     = (%d + 3) / 200 = %.2f", e1,
                  double(float(e1 + 3) / 200.0f));
    EXPECT_EQ(lines[0], expected[0]);
    EXPECT_EQ(lines[1], "Played Data: 150 > 200 bytes (25% generated)");
    // Repeats counted once leave 3 of 9 tokens and 1 of 3 lines, and 1 - 3/9 rounds to 67%.
    EXPECT_EQ(lines[2], "Pattern Code: 3 > 9 bytes / 1 > 3 lines (67% repeated)");
    EXPECT_EQ(lines[4], expected[1]);
    EXPECT_EQ(lines[7], expected[2]);
}

// The dump follows the cursor's channel to its program number and from there to the patch. Until a
// program is set, all four columns carry the same message.
TEST_F(ListingTest, TheSynthStateDumpsThePatchOfTheCursorsChannel)
{
    std::string columns[4];
    info().cursor.channel = 2;
    listing->synthState(columns);
    for (const std::string& c : columns)
        EXPECT_EQ(c, "No patch loaded.\n");

    V2::Synth& synth = engine->midi.synth.synth;
    synth.chanState[2].program = 7;
    V2::Patch& patch = synth.patches[7];
    // The channel's parameters come after those of the voice in one array, so the indices used
    // below count from this offset.
    float* channel = patch.params + V2::kVoiceParams;
    using C = V2::ChannelParams;
    channel[C::Routing] = 0;
    // A mode beyond the table of names has to print as invalid instead of being used as an index.
    channel[C::Distortion] = 12;
    channel[C::Compressor] = 1;
    channel[C::Compressor + 4] = 77; // the threshold, never shown
    patch.count = 2;
    // A modulation gives source, amount and target. Amounts are stored from 0 with 64 as the
    // neutral point: 96 prints as 96 - 64 = 32, and 0 as -64.
    patch.modulations[0] = {1, 96, 3};
    patch.modulations[1] = {2, 0, 4};
    listing->synthState(columns);
    EXPECT_NE(columns[2].find("mixer.routing = distortion>delay\n"), std::string::npos);
    EXPECT_NE(columns[2].find("distortion.mode = <invalid>\n"), std::string::npos);
    EXPECT_NE(columns[2].find("compressor.mode = peak\n"), std::string::npos);
    EXPECT_EQ(columns[2].find("threshold"), std::string::npos);
    const std::string first = std::string(V2::params[3].name) + " << " + V2::szModSource[1] + " * 32\n";
    const std::string second = std::string(V2::params[4].name) + " << " + V2::szModSource[2] + " * -64\n";
    EXPECT_EQ(columns[3], first + second) << "amounts count from 64";
    channel[C::Routing] = 1;
    channel[C::Distortion] = 0;
    listing->synthState(columns);
    EXPECT_NE(columns[2].find("mixer.routing = delay>distortion\n"), std::string::npos);
    EXPECT_NE(columns[2].find(std::string("distortion.mode = ") + V2::szDistortionMode[0] + "\n"),
              std::string::npos);
    synth.chanState[2].program = 255;
}

TEST_F(ListingTest, TabSwitchesViewsAndRebuildsOnlyOnReturningToTheListing)
{
    put(0, 0, "first");
    page->dispatcher(Qx::ShowFormula);
    ASSERT_EQ(listing->getView(), 1);
    EXPECT_TRUE(page->isModal());
    // Added after the listing was built, so the block count tells whether a rebuild has taken
    // place: it stays 1 in the synthesiser view and becomes 2 on the way back.
    put(0, 1, "second");
    press(Keys::Tab);
    EXPECT_EQ(listing->getView(), 2);
    EXPECT_EQ(listing->getListing().size(), 1) << "the synth state does not rebuild";
    press(Keys::Tab);
    EXPECT_EQ(listing->getView(), 1);
    EXPECT_EQ(listing->getListing().size(), 2);

    Qx::PelornKeyCode equals = QxTest::character('=');
    equals.modifier = Qx::PelornKeyCode::Shift;
    for (Qx::PelornKeyCode close : {QxTest::virtualKey(Keys::Escape), equals}) {
        // Shown again for each key, since the key before has closed it.
        listing->show(1);
        EXPECT_EQ(listing->keyboard(close).payload, 1u) << "every key is taken";
        EXPECT_FALSE(listing->isVisible());
    }
}

// Scrolling counts blocks, not lines. With none, every movement has to stay at 0, where a limit of
// count minus one would be -1.
TEST_F(ListingTest, ScrollingStaysWithinTheBlocksAndAtZeroWithoutAny)
{
    engine->song.patterns[0].clear(64);
    listing->show(1);
    ASSERT_EQ(listing->getListing().size(), 0);
    press(Keys::Down);
    press(Keys::Up, Qx::PelornKeyCode::Alt);
    listing->wheel(Qx::Point{10, 10}, -1.0f);
    listing->wheel(Qx::Point{10, 10}, 1.0f);
    EXPECT_EQ(listing->getScroll(), 0);

    // Each row gets different code, so nothing is folded together and there are twelve blocks. The
    // last scroll position is therefore 11, which puts the final block at the top.
    for (int row = 0; row < 12; ++row)
        put(0, 2 * row, ("f" + std::to_string(row)).c_str());
    listing->buildListing();
    for (int k = 0; k < 5; ++k)
        press(Keys::Down);
    EXPECT_EQ(listing->getScroll(), 5);
    press(Keys::Up, Qx::PelornKeyCode::Alt);
    EXPECT_EQ(listing->getScroll(), 0);
    // Two long steps down reach past the end and are held at 11. One wheel step further down
    // changes nothing, and one up gives 10.
    press(Keys::Down, Qx::PelornKeyCode::Alt);
    press(Keys::Down, Qx::PelornKeyCode::Alt);
    EXPECT_EQ(listing->getScroll(), 11);
    listing->wheel(Qx::Point{10, 10}, -1.0f);
    EXPECT_EQ(listing->getScroll(), 11);
    listing->wheel(Qx::Point{10, 10}, 1.0f);
    EXPECT_EQ(listing->getScroll(), 10);
    press(Keys::Home);
    EXPECT_EQ(listing->getScroll(), 0);
}

TEST_F(ListingTest, SpaceAndTheFunctionKeysSendTheEditorsPlayCommands)
{
    // A reference to the editor's own record, so it shows the commands sent after this point.
    const std::vector<Qx::PELORN_COMMAND>& sent = editor.commands;
    editor.commands.clear();
    listing->show(1);
    for (uint8_t fKey : {43, 44, 45, 46})
        press(uint8_t(fKey + 1));
    // Space depends on the play mode: at 0 it plays from the cursor, at any other value, such as
    // 5, it stops.
    engine->playMode = 0;
    press(Keys::Space);
    engine->playMode = 5;
    press(Keys::Space);
    engine->playMode = 0;
    EXPECT_EQ(sent, (std::vector<Qx::PELORN_COMMAND>{Qx::PlaySong, Qx::PlayPattern, Qx::PlayFromCursor,
                                                     Qx::Stop, Qx::PlayFromCursor, Qx::Stop}));
    // The play keys leave the listing open.
    EXPECT_TRUE(listing->isVisible());
}

TEST_F(ListingTest, CodeThatRanLightsUpAndKeepsItsColourAcrossRebuilds)
{
    put(1, 4, "x * 2");
    put(1, 9, "y");
    listing->show(1);
    engine->playMode = 5;
    Qx::Global& g = *Qx::_global;
    // Imitates the engine reporting that the formula at channel 1, row 4 has just run. The entry
    // is filled in before the count makes it visible.
    g.activities[0].cell = Qx::Formula::cellKey(QxTest::cell(1, 4));
    g.activities[0].state = 0;
    g.activityCount = 1;
    auto lit = [&] {
        // Halves each colour channel of the palette entry and drops the alpha, leaving 24 bits: a
        // red of 0xC8 becomes 0x64. Shifting by 25 instead of 24 does both the move and the
        // halving.
        const Qx::ColourRGB c = Qx::Theme::palette[13];
        const uint32_t v = c.value;
        return ((v >> 25 & 0x7F) << 16) | ((v >> 17 & 0x7F) << 8) | (v >> 9 & 0x7F);
    };
    // Text edges blend into the background: a pixel within a few steps of the colour counts.
    auto near = [](uint32_t a, uint32_t b) {
        // Each channel may differ by at most 6 of 255.
        for (int shift : {0, 8, 16})
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 6) return false;
        return true;
    };
    // Drawing is what applies the recorded activity to the blocks, so the colours are read only
    // afterwards.
    auto ctx = QxTest::drawToPng(1280, 800, 0x000000FF, [&](Qx::VSTDrawContext& dc) {
        page->draw(&dc);
        listing->draw(&dc);
    });
    const auto& first = listing->getListing().blocks.begin()->second;
    EXPECT_EQ(first.address.colour.get().value >> 8, lit());
    EXPECT_EQ(std::next(listing->getListing().blocks.begin())->second.address.colour.get().value,
              Qx::COLOUR_DARKGREY.value)
        << "a block that did not run keeps its colour";
    int probes = 0;
    const Qx::Rect r = listing->getSize();
    for (int y = r.top; y < r.top + 120; ++y)
        for (int x = r.left; x < r.left + 300; ++x)
            probes += near(QxTest::rgb(*ctx, x, y), lit());
    EXPECT_GT(probes, 0) << "the address line is drawn in the highlight";

    // A rebuild creates the blocks anew, so the highlight has to be carried over from the old
    // ones. Only resetColours brings back the dark grey address and grey code.
    listing->buildListing();
    EXPECT_EQ(listing->getListing().blocks.begin()->second.address.colour.get().value >> 8, lit());
    listing->resetColours();
    EXPECT_EQ(listing->getListing().blocks.begin()->second.address.colour.get().value,
              Qx::COLOUR_DARKGREY.value);
    EXPECT_EQ(listing->getListing().blocks.begin()->second.code.colour.get().value, Qx::COLOUR_GREY.value);
}

// The pattern mixes evenly spaced rows, a run of neighbours, code of several lines and a song
// formula, so that one picture shows each kind of block.
TEST_F(ListingTest, PicturesOfTheListingAndTheSynthState)
{
    for (int row : {0, 4, 8, 12, 16})
        put(0, row, "note(C4 + row)");
    for (int row = 20; row < 26; ++row)
        put(2, row, "vol = 64 * sin(row / 4)", 3);
    put(3, 2, "x = rand(12)\ny = x * 2\n", 9);
    engine->song.formula.insert(1, "delay.amount = x");
    engine->song.formula.update();
    // Gives the cursor's channel a patch, as the second picture would otherwise hold nothing but
    // the message that none is loaded.
    engine->midi.synth.synth.chanState[0].program = 0;
    listing->show(1);
    auto listed = QxTest::drawToPng(
        1280, 800, 0x000000FF,
        [&](Qx::VSTDrawContext& dc) {
            page->draw(&dc);
            listing->draw(&dc);
        },
        "listing");
    const Qx::Rect r = listing->getSize();
    // A pixel near the lower left corner that differs from the black background shows that the
    // listing paints its area down to the bottom, even below the last block.
    EXPECT_NE(QxTest::rgb(*listed, r.left + 1, r.bottom - 2), 0u);
    press(Keys::Tab);
    QxTest::drawToPng(
        1280, 800, 0x000000FF,
        [&](Qx::VSTDrawContext& dc) {
            page->draw(&dc);
            listing->draw(&dc);
        },
        "synth");
    engine->midi.synth.synth.chanState[0].program = 255;
}

} // namespace
