// The preview grid: channel headers, note-only text transposed by the analysis record, the
// preview's own zoom, muted strips, the selection and the notation box beside it.
#include "import/PatternView.h"

#include "base/Palette.h"
#include "engine/Tuning.h"
#include "pattern/GridGeometry_Y.h"
#include "tests/import/PreviewSupport.h"
#include "tests/pattern/PatternTestSupport.h"

#include <cstring>

namespace {

using QxTest::colourOf;
using QxTest::put;

// Exercises the preview grid on the fixture's song in a window of fixed size. A test edits the
// song, the analysis record or the selection, binds song, pattern and window to the view with
// show(), and then reads a result back: header strings, the characters that buildText() leaves in
// view.text, pixels of a drawn picture, or the notation box. The view is given the address of the
// analysis object, so a test can swap the record under it between two builds of the text. Pictures
// go through drawView(), which builds the text before the cells are drawn from it.
class PatternViewTest : public QxTest::PreviewTest
{
protected:
    static constexpr int kWidth = 900, kHeight = 420;

    PatternViewTest()
    {
        pattern().setLength(16);
        view.info().setFont(QxTest::gridFont(12));
    }
    Qx::PelornPattern& pattern() { return song->patterns[0]; }
    void show() { view.show(song.get(), &pattern(), Qx::Rect{0, 0, kWidth, kHeight}); }
    Qx::Rect cellArea()
    {
        Qx::Point offset;
        view.getPatternOffset(offset, 3, false);
        // The last two numbers are the window's right and bottom edges, not a width and a height,
        // so the area shrinks as the offset grows.
        return Qx::Rect{offset.x, offset.y, kWidth, kHeight};
    }
    // The page's order: text, cells with the selection and notation, headers.
    void drawView(Qx::IDrawContext& ctx)
    {
        const Qx::Rect r = cellArea();
        view.buildText();
        view.draw(ctx, r);
        view.drawHeaders(&ctx, Qx::Point{r.left, r.top}, -1);
    }
    // The three characters of a channel's note on a row, as the grid's text holds them.
    std::string noteText(int channel, int row)
    {
        // x counts character columns, not pixels: the widths of the channels to the left are
        // summed, and the 1 added below skips the first column of the channel's own cell.
        int x = 0;
        for (int c = 0; c < channel; ++c)
            x += view.info().columns[c].cellWidth;
        const Qx::Characters at = view.text->at(x + 1, row);
        return std::string(reinterpret_cast<const char*>(at.chars), 3);
    }
    static std::string name(int pitch)
    {
        char out[3];
        // The three characters fill the buffer with no room for a terminator, so the string is
        // made with an explicit length.
        Qx::Pitch{std::int16_t(pitch)}.getString(out, 1);
        return std::string(out, 3);
    }

    Qx::PatternView view{&editor, &analysis};
};

TEST_F(PatternViewTest, HeadsChannelsWithTheirInstrumentOrNumber)
{
    std::strcpy(song->instruments[1].name, "Bass");
    // Instrument numbers start at 1, so 2 means instruments[1], named above. Channel headers count
    // from 1 as well, which gives "01" for channel 0.
    song->channels[3].instrument = 2;
    song->channels[5].instrument = 250; // past the instrument chain
    show();
    const struct
    {
        int channel;
        const char* header;
    } cases[] = {{0, "01"}, {9, "10"}, {3, "Bass"}, {5, ""}};
    for (const auto& c : cases) {
        // Starting from "unset" proves that the empty header of channel 5 is written by the call
        // and not just left over.
        std::string text = "unset";
        view.getHeaderText(c.channel, text);
        EXPECT_EQ(text, c.header) << "channel " << c.channel;
    }
}

TEST_F(PatternViewTest, ShowsOnlyNotesTransposedByTheRecordPitch)
{
    // The shift is class + 12 * octave - 60, here 9 + 48 - 60 = -3, so 60 shows as 57 and 64 as
    // 61. The pitch on the next line shifts by -60, which takes note 2 to -58.
    record.instruments[0].pitch = Analysis::Pitch{9, 4, 0}; // instrument 1's note 60 sounds as A4
    record.instruments[1].pitch = Analysis::Pitch{0, 0, 0};
    put(pattern(), 0, 0, 60, 1);
    put(pattern(), 0, 1, 64);      // no instrument: the last one above it
    put(pattern(), 1, 0, 60, 150); // no record entry: left alone
    put(pattern(), 2, 0, 2, 2);    // below 0 after transposing: no note
    put(pattern(), 3, 0, 127, 1);  // note-off: not a note
    put(pattern(), 4, 0, 60);      // no instrument at all
    show();
    view.buildText();
    const struct
    {
        int channel, row;
        std::string text;
    } shown[] = {{0, 0, name(57)}, {0, 1, name(61)},  {1, 0, name(60)},
                 {2, 0, "..."},    {3, 0, name(127)}, {4, 0, name(60)}};
    for (const auto& s : shown)
        EXPECT_EQ(noteText(s.channel, s.row), s.text) << "channel " << s.channel << " row " << s.row;

    // Without a record the notes are the song's.
    analysis.current = nullptr;
    // The record was taken away behind the view's back, so the grid is marked by hand before text
    // that was already built is built again.
    view.markAll(Qx::PelornPatternUI::kAllBits);
    view.buildText();
    EXPECT_EQ(noteText(0, 0), name(60));
    EXPECT_EQ(noteText(0, 1), name(64));
}

TEST_F(PatternViewTest, OptionWheelZoomsThePreviewOnly)
{
    show();
    view.info().fontSize = Qx::Anim<float>();
    view.info().fontSize.add(12.0f, 0, &Qx::Anim<float>::linear);
    int rows = -1;
    Platform::Cocoa::setModifiers(Platform::Cocoa::kModifierOption);
    // From the editor's own size (12) to the largest and smallest and back through it: every
    // step moves by 4 points until an end.
    const struct
    {
        float dy;
        int size;
    } steps[] = {{1, 16},  {1, 20}, {-1, 16}, {-1, 12}, {-1, 8},  {1, 12},  {1, 16},  {1, 20},
                 {1, 24},  {1, 28}, {1, 32},  {1, 32},  {-1, 28}, {-1, 24}, {-1, 20}, {-1, 16},
                 {-1, 12}, {-1, 8}, {-1, 4},  {-1, 4},  {1, 8},   {1, 12}};
    for (const auto& step : steps) {
        view.wheel(Qx::Point{10, 10}, step.dy, 0.0f);
        EXPECT_EQ(int(view.info().fontSize.get()), step.size);
        EXPECT_EQ(view.info().fontInfo.size, step.size);
        // The row count is taken at the first return to 12 points, the fourth step. The last step
        // ends at 12 too, after both ends were reached, so the comparison below catches a grid
        // that does not follow the font back.
        if (step.size == 12 && rows < 0) rows = view.info().visibleY;
    }
    EXPECT_EQ(view.info().visibleY, rows) << "back at 12 points the grid shows as many rows";
    EXPECT_EQ(engine->gridFontSize, 12) << "the editor's setting stays";

    // Without Option the wheel scrolls.
    Platform::Cocoa::setModifiers(0);
    view.info().scroll.y = 5;
    view.wheel(Qx::Point{10, 10}, -1.0f, 0.0f);
    EXPECT_EQ(view.info().scroll.y, 6);
    EXPECT_EQ(int(view.info().fontSize.get()), 12);
}

TEST_F(PatternViewTest, DimsMutedStripsAndPrintsTheSelectionBeside)
{
    for (int r = 0; r < 16; r += 2)
        put(pattern(), r % 4 ? 1 : 0, r, 60 + r, 1);
    song->channels[0].colour = 0xC06020FF;
    song->channels[1].colour = 0x40A0E0FF;
    song->channels[1].state &= ~1; // muted
    show();
    Qx::PelornSelection& s = view.info().selection;
    s.active = 1;
    s.start = QxTest::cell(0, 0);
    s.end = QxTest::cell(1, 15);

    auto picture =
        QxTest::drawToPng(kWidth, kHeight, 0x000000FF, [&](Qx::VSTDrawContext& ctx) { drawView(ctx); });
    const Qx::Rect r = cellArea();
    const Qx::GridY::Metrics m(view.info());
    // Below the 16 rows the strips show alone.
    const int y = r.top + 16 * m.H + 20;
    const int c1 = r.left + view.info().channelWidth(0);
    EXPECT_EQ(colourOf(picture->getPixel(r.left + m.W / 2, y)), Qx::ColourRGB(0xC06020FF));
    EXPECT_EQ(colourOf(picture->getPixel(c1 + m.W / 2, y)),
              Qx::GridY::scale(Qx::ColourRGB(0x40A0E0FF), 0.43));

    // Sixteen rows are not 200 pixels: the box is 400 wide, at least twice the block's width high.
    const Qx::Rect box = view.notationBox();
    const int x1 = c1 + view.info().channelWidth(1);
    // The sizes below hold only up to this height, since a taller selection gets a box sized by
    // its height. A font with higher rows should stop the test here rather than fail in the
    // numbers.
    ASSERT_LE(16 * m.H, Qx::PatternView::kTallSelection);
    EXPECT_EQ(box.left, x1 + 1);
    EXPECT_EQ(box.top, r.top + 1);
    EXPECT_EQ(box.right, std::min(x1 + Qx::PatternView::kBoxWidth, kWidth));
    EXPECT_EQ(box.bottom, std::min(std::max(r.top + 16 * m.H - 1, r.top + 2 * (x1 - r.left)), kHeight));
}

TEST_F(PatternViewTest, TallSelectionGetsABoxTwiceItsHeightWithNotation)
{
    pattern().setLength(64);
    for (int r = 0; r < 64; r += 2)
        put(pattern(), r % 4 ? 1 : 0, r, r % 4 ? 60 + r % 12 : 48, 1);
    show();
    const Qx::GridY::Metrics m(view.info());
    Qx::PelornSelection& s = view.info().selection;
    s.active = 1;
    s.start = QxTest::cell(0, 0);
    // The division drops its fraction, so one extra row already passes 200 and the second is
    // margin: rows of 15 pixels would give 13 + 2 = 15 rows, 225 pixels.
    const int rows = 200 / m.H + 2; // just past 200 pixels
    s.end = QxTest::cell(1, rows - 1);
    // The window is this wide so that its right edge does not cut the box, as it may at kWidth.
    const int tall = 1600;
    std::unique_ptr<Qx::VSTDrawContext> plain;
    auto picture = QxTest::drawToPng(tall, kHeight, 0x000000FF, [&](Qx::VSTDrawContext& ctx) {
        view.show(song.get(), &pattern(), Qx::Rect{0, 0, tall, kHeight});
        // Set again after the second show(), so that the selection is on whatever show() does to
        // the flag.
        s.active = 1;
        drawView(ctx);
    });
    const Qx::Rect r{cellArea().left, cellArea().top, tall, kHeight};
    const int height = rows * m.H;
    ASSERT_GT(height, Qx::PatternView::kTallSelection);
    const Qx::Rect box = view.notationBox();
    EXPECT_EQ(box.top, r.top + 1);
    EXPECT_EQ(box.right - (box.left - 1), 2 * height) << "twice the selection's height wide";

    // The same picture without the selection: the box's pixels are the notation.
    s.active = 0;
    // There is no show() here, so the wide window of the first picture stays and the two differ
    // only by the selection. The box was copied earlier and still names the area of the first
    // drawing.
    auto without = QxTest::drawToPng(
        tall, kHeight, 0x000000FF, [&](Qx::VSTDrawContext& ctx) { drawView(ctx); }, "unselected");
    int ink = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const std::uint32_t v = colourOf(picture->getPixel(x, y)).value >> 8;
            const int light = int(v >> 16 & 0xFF) + int(v >> 8 & 0xFF) + int(v & 0xFF);
            // The shift above dropped the alpha byte. A pixel is ink when the selection changed it
            // and its three channels sum to less than 288, an average below 96; lighter changes
            // are not counted.
            ink += picture->getPixel(x, y) != without->getPixel(x, y) && light < 3 * 96;
        }
    EXPECT_GT(ink, 200) << "dark notation ink in the box";
}

TEST_F(PatternViewTest, SelectionOutsideTheWindowDrawsNoBox)
{
    pattern().setLength(64);
    show();
    // The selected rows 0 to 10 all lie above row 40, where the window now starts.
    view.info().scroll.y = 40;
    Qx::PelornSelection& s = view.info().selection;
    s.active = 1;
    s.start = QxTest::cell(0, 0);
    s.end = QxTest::cell(1, 10);
    Qx::VSTDrawContext ctx(nullptr, kWidth, kHeight, Qx::COLOUR_BLACK);
    drawView(ctx);
    // The outer parentheses keep the commas of the braces from splitting the macro's arguments.
    EXPECT_EQ(view.notationBox(), (Qx::Rect{0, 0, 0, 0}));
}

TEST_F(PatternViewTest, DrawsARealModule)
{
    if (!QxTest::loadPingus(*song)) GTEST_SKIP() << "pingus-data is not installed";
    view.show(song.get(), &song->patterns[1], Qx::Rect{0, 0, kWidth, kHeight});
    Qx::PelornSelection& s = view.info().selection;
    s.active = 1;
    s.start = QxTest::cell(0, 0);
    s.end = QxTest::cell(3, 15);
    auto picture =
        QxTest::drawToPng(kWidth, kHeight, 0x000000FF, [&](Qx::VSTDrawContext& ctx) { drawView(ctx); });
    EXPECT_GT(view.notationBox().width(), 0);
}

} // namespace
