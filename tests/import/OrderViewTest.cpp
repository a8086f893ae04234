// The overview strip: its length and bands per mode, row and cell colours, the blank stamp,
// jumping by click and page keys, and the tonic and mode labels by key and menu.
#include "import/OrderView.h"

#include "pattern/PelornEditInfo.h"
#include "platform/cocoa/Menu.h"
#include "tests/import/PreviewSupport.h"
#include "ui/Keys.h"

namespace {

using QxTest::colourOf;
using QxTest::put;

// Each test edits the song, info or timeline, builds the strip, then reads its public state or its
// pixels. Two row systems meet here: pixel takes rows of the built image, while mouse takes rows
// of the view and counts from view.scroll, so a strip row must have the scroll subtracted before
// it is clicked.
class OrderViewTest : public QxTest::PreviewTest
{
protected:
    OrderViewTest()
    {
        // The click tests halve these: a click centres the grid by going back 8 / 2 = 4 channels
        // and 20 / 2 = 10 rows.
        info.visibleX = 8;
        info.visibleY = 20;
        view.setSize(Qx::Rect{0, 0, Qx::OrderView::kWidth, 400});
    }
    Qx::ColourRGB pixel(int x, int row) { return colourOf(view.image()->getPixel(x, row)); }
    // A right click on a strip row that answers the menu with the path; what it printed.
    std::string rightClick(int row, Platform::Cocoa::MenuPath path)
    {
        return answering(path, [&] { view.mouse(Qx::Point{4, row - view.scroll}, 4); });
    }

    // Declared before view, which takes the addresses of info and timeline while it is
    // constructed.
    Qx::PelornEditInfo info;
    // The view holds the address of this pointer, so a test can supply a list after the view
    // exists.
    Qx::PelornPlaylist* timeline = nullptr;
    Qx::OrderView view{&analysis, song.get(), &info, &timeline};
};

// Strip row r falls in pattern r / 64. Row 63 answers 63 - 10 = 53; rows 64 and 453 are rows 0 and
// 5 of their patterns, where taking off 10 would go below zero, so the answer is held at 0.
TEST_F(OrderViewTest, PatternModeRunsThroughAllPatternsAndJumpsByClick)
{
    view.build();
    EXPECT_EQ(view.total, 200 * 64);
    EXPECT_EQ(view.image()->height(), 12800);

    const struct
    {
        int row, current, answer;
    } clicks[] = {
        {63, 0, 63 - 20 / 2}, // the row within the pattern, less half the visible rows
        {64, 1, 0},
        {64 * 7 + 5, 7, 0},
    };
    for (const auto& c : clicks) {
        // With the scroll at zero, c.row is both the view row and the strip row.
        view.scroll = 0;
        const Qx::Value v = view.mouse(Qx::Point{20, c.row}, 1);
        EXPECT_EQ(view.current, c.current) << "row " << c.row;
        EXPECT_EQ(v.toInt(), c.answer) << "row " << c.row;
        EXPECT_EQ(view.start, 64 * c.current);
        EXPECT_EQ(view.end, 64 * (c.current + 1));
        EXPECT_EQ(info.scroll.x, 20 - 8 / 2) << "the grid's channels follow the click";
    }
    // The strip's last row is 12799.
    EXPECT_EQ(view.mouse(Qx::Point{20, 12800}, 1).kind, Qx::Value::None.kind) << "past the song";
}

TEST_F(OrderViewTest, LongAndEmptyPatternsStayWithinTheImage)
{
    for (Qx::PelornPattern& p : song->patterns)
        p.setLength(256);
    // A note in the very last row of the strip, so building has to cope with content at the far
    // end.
    put(song->patterns[199], 1, 255, 60);
    song->patterns[3].tracks.rows = 0;
    view.build();
    EXPECT_EQ(view.total, 199 * 256);
    // The image may be shorter than the 50944 rows of the strip, so its height is only bounded
    // here.
    EXPECT_GT(view.image()->height(), 0);
    EXPECT_LE(view.image()->height(), view.total);
    // The empty pattern takes no row: pattern 4 follows pattern 2 directly.
    view.mouse(Qx::Point{0, 3 * 256}, 1);
    // Patterns 0 to 2 fill rows 0 to 767, so row 768 is the first one after the empty pattern.
    EXPECT_EQ(view.current, 4);
    EXPECT_EQ(view.start, 3 * 256);
    // Strip row 50943, the last: 198 patterns with rows come before pattern 199. The earlier click
    // may have moved the scroll, hence the subtraction.
    view.mouse(Qx::Point{0, 198 * 256 + 255 - view.scroll}, 1);
    EXPECT_EQ(view.current, 199);
    Qx::VSTDrawContext ctx(nullptr, 64, 400, Qx::COLOUR_BLACK);
    view.draw(&ctx, Qx::Value::integer(0), false);
}

// Row 0 of a pattern has its own colour, palette[4]; major rows take palette[1], minor rows
// palette[2] and the rest palette[0]. The anacrusis is taken off before the step is tested: in
// pattern 1, row 3 gives 3 - 1 = 2, a minor row, and row 4 gives 3, a plain one. A note paints its
// cell white; a note-off or a lone instrument paints it grey.
TEST_F(OrderViewTest, ColoursRowsByStepAndCellsByContent)
{
    Qx::PelornPattern& p = song->patterns[0];
    p.majorStep = 16;
    p.minorStep = 0;
    p.anacrusis = 0;
    Qx::PelornPattern& q = song->patterns[1];
    q.majorStep = 8;
    q.minorStep = 2;
    q.anacrusis = 1;
    put(p, 3, 5, 60);    // a note
    put(p, 4, 5, 127);   // a note-off
    put(p, 5, 5, -1, 2); // only an instrument
    put(p, 6, 300 % 64, 62);
    view.build();
    const Qx::ColourRGB* palette = Qx::Theme::palette;
    const struct
    {
        int x, row;
        Qx::ColourRGB colour;
    } probes[] = {
        {0, 0, palette[4]},       {0, 16, palette[1]},     {0, 4, palette[0]}, // minor step 0: no minor rows
        {3, 5, Qx::COLOUR_WHITE}, {4, 5, Qx::COLOUR_GREY}, {5, 5, Qx::COLOUR_GREY},
        {7, 5, palette[0]},       {0, 64, palette[4]},     {0, 64 + 9, palette[1]}, // (9 - 1) % 8
        {0, 64 + 3, palette[2]},  {0, 64 + 4, palette[0]},
    };
    for (const auto& pr : probes)
        EXPECT_EQ(pixel(pr.x, pr.row), pr.colour) << "x " << pr.x << " row " << pr.row;
}

// The default rule marks every 16th row as major and every 4th as minor. Pattern 2 starts at strip
// row 2 * 64 = 128.
TEST_F(OrderViewTest, StampsTheBlankPatternWithTheDefaultRule)
{
    view.buildBlank();
    ASSERT_EQ(view.blankRows, 64);
    const Qx::ColourRGB* palette = Qx::Theme::palette;
    view.build();
    // Pattern 2 is empty: its rows are the stamp's.
    const struct
    {
        int row;
        Qx::ColourRGB colour;
    } rows[] = {{0, palette[4]},  {16, palette[1]}, {48, palette[1]}, {4, palette[2]},
                {12, palette[2]}, {1, palette[0]},  {15, palette[0]}, {63, palette[0]}};
    // Columns 0 and 63 are the strip's two edges, so the row colour must span its width.
    for (const auto& r : rows)
        for (int x : {0, 63})
            EXPECT_EQ(pixel(x, 128 + r.row), r.colour) << "row " << r.row;
}

TEST_F(OrderViewTest, PageKeysStepWithinTheOrderList)
{
    song->order.length = 3;
    view.build();
    // Three orders give positions 0 to 2, so the third press stays on 2.
    for (int expected : {1, 2, 2}) {
        Qx::PelornKeyCode k = QxTest::virtualKey(Qx::Keys::PageDown);
        EXPECT_EQ(view.keyboard(k).toInt(), 0);
        EXPECT_EQ(view.current, expected);
    }
    EXPECT_EQ(view.start, 128);
    for (int expected : {1, 0, 0}) {
        Qx::PelornKeyCode k = QxTest::virtualKey(Qx::Keys::PageUp);
        view.keyboard(k);
        EXPECT_EQ(view.current, expected);
    }
    Qx::PelornKeyCode up = QxTest::virtualKey(Qx::Keys::PageDown);
    // A release of PageDown, not a press of PageUp: it must answer None and leave the position
    // alone.
    up.release = 1;
    EXPECT_EQ(view.keyboard(up).kind, Qx::Value::None.kind);
    EXPECT_EQ(view.current, 0);
}

TEST_F(OrderViewTest, KeysAndMenuLabelTheCurrentPattern)
{
    view.build();
    view.mouse(Qx::Point{0, 64 * 5}, 1);
    ASSERT_EQ(view.current, 5);
    Qx::PelornKeyCode q = QxTest::character('q'), L = QxTest::character('L'), p = QxTest::character('p');
    // A key that sets a label answers None, whereas the unassigned z below answers 0.
    EXPECT_EQ(view.keyboard(q).kind, Qx::Value::None.kind);
    EXPECT_EQ(view.keyboard(L).kind, Qx::Value::None.kind);
    EXPECT_EQ(record.patterns[5].tonic, 1);
    EXPECT_EQ(record.patterns[5].mode, 7);
    view.keyboard(p);
    EXPECT_EQ(record.patterns[5].mode, 3) << "p is Phrygian's; Minor Pentatonic has no key of its own";
    Qx::PelornKeyCode back = QxTest::virtualKey(Qx::Keys::Back);
    // Back clears both labels at once.
    view.keyboard(back);
    EXPECT_EQ(record.patterns[5].tonic, 0);
    EXPECT_EQ(record.patterns[5].mode, 0);
    Qx::PelornKeyCode other = QxTest::character('z');
    EXPECT_EQ(view.keyboard(other).toInt(), 0);

    // Item 20 of the menu is the Mode branch's third row.
    EXPECT_EQ(rightClick(64 * 5, {1, 2}), "Menu = 20\n");
    // The Tonic branch has 18 rows with ids 0 to 17, so the Mode ids start at 18 and id 20 stores
    // 20 - 18 = 2.
    EXPECT_EQ(record.patterns[5].mode, 2);
    ASSERT_EQ(Platform::Cocoa::shownMenus().size(), 1u);
    const Platform::Cocoa::Menu& menu = Platform::Cocoa::shownMenus()[0];
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].title, "Tonic");
    EXPECT_EQ(menu.items[0].submenu.size(), 18u);
    EXPECT_EQ(menu.items[1].submenu.size(), 19u);
    EXPECT_EQ(rightClick(64 * 5, {0, 3}), "Menu = 3\n");
    EXPECT_EQ(record.patterns[5].tonic, 3);
    // The second right click added a menu of its own, so the newest one is read.
    const Platform::Cocoa::Menu& again = Platform::Cocoa::shownMenus().back();
    EXPECT_TRUE(again.items[1].submenu[2].checked) << "the mode held is marked";

    // A dismissed menu writes nothing.
    const Analysis::Song before = record;
    EXPECT_EQ(rightClick(64 * 5, {}), "Menu = -1\n");
    EXPECT_EQ(record.patterns[5].tonic, before.patterns[5].tonic);
    EXPECT_EQ(record.patterns[5].mode, before.patterns[5].mode);

    // Without a frame no menu is shown.
    analysis.frame = nullptr;
    // The same path chose item 20 earlier; now it must print -1.
    EXPECT_EQ(rightClick(64 * 5, {1, 2}), "Menu = -1\n");
}

// In mode 1 the strip follows the order list, and labels are filed under the position, not under
// the pattern played there. Position 210 has no slot in the record, so neither the key nor the
// menu may change anything.
TEST_F(OrderViewTest, OrderPositionsPastTheRecordWriteNothing)
{
    // Mode 1: positions 0..255 each hold pattern 0 of 4 rows.
    song->patterns[0].setLength(4);
    // Sharing one pattern between the positions shows that a label's slot comes from the position
    // alone.
    for (auto& e : song->order.entries)
        e.layer[0] = 0;
    song->order.length = 256;
    view.mode = 1;
    view.build();
    EXPECT_EQ(view.total, 256 * 4);
    const Analysis::Song before = record;
    view.mouse(Qx::Point{0, 4 * 210 + 1}, 1);
    ASSERT_EQ(view.current, 210);
    Qx::PelornKeyCode q = QxTest::character('q');
    view.keyboard(q);
    // The menu still opens and prints the choice; only the write is dropped.
    EXPECT_EQ(rightClick(4 * 210 + 1, {0, 1}), "Menu = 1\n");
    for (int i = 0; i < Analysis::Song::kPatterns; ++i) {
        EXPECT_EQ(record.patterns[i].tonic, before.patterns[i].tonic);
        EXPECT_EQ(record.patterns[i].mode, before.patterns[i].mode);
    }
    // Within the record, the position's own slot.
    view.mouse(Qx::Point{0, 4 * 7}, 1);
    view.keyboard(q);
    // Position 7 plays pattern 0, yet the label lands in slot 7.
    EXPECT_EQ(record.patterns[7].tonic, 1);
}

// In mode 2 a strip row is a playlist slot, and each slot names an order and a row. Slots 0 to 31
// show pattern 3, slots 32 to 63 an order whose pattern number does not exist, and slots 64 to 95
// pattern 4.
TEST_F(OrderViewTest, TimelineModeStripsTheSlotsAndOutlinesTheGrid)
{
    Qx::PelornPlaylist list(300, 120.0, 6.0);
    song->order.entries[0].layer[0] = 3;
    song->order.entries[1].layer[0] = 250; // no pattern
    song->order.entries[2].layer[0] = 4;
    put(song->patterns[3], 2, 1, 60);
    put(song->patterns[4], 5, 0, 127);
    int s = 0;
    // s runs on across the orders, so it ends at 3 * 32 = 96, the list's length.
    for (int order : {0, 1, 2})
        for (int row = 0; row < 32; ++row, ++s)
            list.slots[s] = {std::uint16_t(order), std::uint16_t(row), 6.0};
    list.length = s;
    timeline = &list;
    view.mode = 2;
    // Chosen before build, which then sets start and end to the band of order 2.
    view.current = 2;
    view.build();
    EXPECT_EQ(view.total, 96);
    EXPECT_EQ(view.start, 64);
    EXPECT_EQ(view.end, 96);
    EXPECT_EQ(pixel(2, 1), Qx::COLOUR_WHITE);
    // Slot 64 is row 0 of pattern 4, where the note-off sits in channel 5.
    EXPECT_EQ(pixel(5, 64), Qx::COLOUR_GREY);
    EXPECT_EQ(view.mouse(Qx::Point{0, 40}, 1).kind, Qx::Value::None.kind) << "a slot without a pattern";
    // Slot 5 is row 5 of order 0; less half the 20 visible rows it would be negative, so the
    // answer is 0.
    const Qx::Value v = view.mouse(Qx::Point{0, 5}, 1);
    EXPECT_EQ(view.current, 0);
    EXPECT_EQ(v.toInt(), 0);

    // Set after the clicks, since a click moves the grid's scroll itself.
    info.scroll.x = 10;
    info.scroll.y = 2;
    view.scroll = 0;
    auto picture = QxTest::drawToPng(
        64, 120, 0x000000FF, [&](Qx::VSTDrawContext& ctx) { view.draw(&ctx, Qx::Value::integer(0), false); });
    // The outline runs round channels 10..18 from the band's row 2.
    EXPECT_EQ(colourOf(picture->getPixel(10, 10)), Qx::COLOUR_WHITE);
    // The right side stands at 10 + 8 visible channels + 1 = 19.
    EXPECT_EQ(colourOf(picture->getPixel(10 + 8 + 1, 10)), Qx::COLOUR_WHITE);
    // Column 14 lies between the two sides, so this pixel belongs to the top edge, at band start 0
    // + 2.
    EXPECT_EQ(colourOf(picture->getPixel(14, 2)), Qx::COLOUR_WHITE);
}

TEST_F(OrderViewTest, DrawsARealModule)
{
    if (!QxTest::loadPingus(*song)) GTEST_SKIP() << "pingus-data is not installed";
    info.visibleX = 12;
    info.visibleY = 30;
    view.build();
    view.mouse(Qx::Point{0, 64 * 3 + 10}, 1);
    // Pattern 3 starts at strip row 192, so scrolling to 128 puts it 64 rows down the picture,
    // well inside the 400 drawn.
    view.scroll = 64 * 2;
    QxTest::drawToPng(64, 400, 0x000000FF,
                      [&](Qx::VSTDrawContext& ctx) { view.draw(&ctx, Qx::Value::integer(0), false); });
    // The drawn picture itself is not examined; the count reads the strip's image, where white
    // marks a note.
    int white = 0;
    for (int y = 0; y < view.total; ++y)
        for (int x = 0; x < 64; ++x)
            white += pixel(x, y) == Qx::COLOUR_WHITE;
    EXPECT_GT(white, 100) << "the module's notes";
}

} // namespace
