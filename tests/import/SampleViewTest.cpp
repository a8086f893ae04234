// The preview's instrument column: the listed instruments and their captions, annotation edits
// by key, menu and wheel, the layout of a flat view, and the Return analysis with its plot.
#include "import/SampleView.h"

#include "base/System.h"
#include "instruments/PelornInstrument.h"
#include "platform/cocoa/Menu.h"
#include "platform/coremidi/MIDIBackend.h"
#include "tests/import/ModuleBytes.h"
#include "tests/import/PreviewSupport.h"
#include "tests/score/VampSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/WidgetKeys.h"
#include "ui/Keys.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

using QxTest::colourOf;

// Sets up a song with two sounding instruments and a view that lists them. Rows of the list and
// indexes into the song differ: row 0 is index 2, captioned 03, and row 1 is index 6, captioned
// 07.
class SampleViewTest : public QxTest::PreviewTest
{
protected:
    static constexpr int kWidth = 420, kHeight = 700;

    SampleViewTest()
    {
        // The view member is already constructed when this body runs, before the song has its
        // tones, so the list has to be filled by the update at the end.
        Platform::MIDI::setBackend(&midi);
        engine->setSampleRate(48000.0f);
        // Instrument 3 is a named instrument, 7 an empty instrument whose sample sounds.
        Qx::PelornInstrument& piano = song->instruments[2];
        piano.setName("Piano");
        std::memcpy(piano.label, "Pn", 3);
        piano.colour = 0xE04040FF;
        tone(2, 0.3f);
        tone(6, 0.2f);
        // The name is a field of 25 characters padded with spaces: exactly 25 bytes are copied,
        // without the terminator.
        std::memcpy(song->instruments.samples()[6].name, "Strings                  ", 25);
        view.setSize(Qx::Rect{0, 0, kWidth, kHeight});
        view.update();
    }
    // Takes the backend away while the midi member still exists; members are destroyed after this
    // body, and the global pointer would otherwise outlive its object.
    ~SampleViewTest() override { Platform::MIDI::setBackend(nullptr); }
    // A 440 Hz tone of one second in the sample.
    void tone(int sample, float level)
    {
        Qx::PelornSampleFile& s = song->instruments.samples()[sample].data;
        // 44100 frames at 44100 Hz make the one second. The assertion leaves this helper alone,
        // not the calling test, but it does keep the loop from writing into a sample that was not
        // created.
        ASSERT_TRUE(s.create(1, 16, 44100, 44100));
        for (int i = 0; i < 44100; ++i)
            s.data.data[0][i] = level * float(std::sin(2.0 * M_PI * 440.0 * i / 44100));
    }
    // A click on the list's row.
    Qx::Value click(int row, int buttons) { return view.mouse(Qx::Point{60, 12 + 8 * row + 3}, buttons); }
    // Button 4 opens the context menu, whose choice must be fixed before the click, hence the
    // click inside the callback. The path gives the row at each menu level, counted from 0, and an
    // empty path dismisses the menu. The returned text is the menu's report, and the view's own
    // answer goes to the optional pointer.
    std::string rightClick(int row, Platform::Cocoa::MenuPath path, Qx::Value* answer = nullptr)
    {
        return answering(path, [&] {
            const Qx::Value v = click(row, 4);
            if (answer) *answer = v;
        });
    }
    // A reference into the record, so tests can both prepare an annotation and read what the view
    // wrote.
    Analysis::Song::Instrument& entry(int index) { return record.instruments[index]; }

    QxTest::TempDir dir;
    Platform::MIDI::RecordingBackend midi;
    Qx::SampleView view{engine.get(), song.get(), &analysis, Qx::Rect{0, 0, kWidth, kHeight}};
};

TEST_F(SampleViewTest, ListsTheAudibleInstrumentsWithTheirCaptions)
{
    // Two rows, although the song has more instrument slots: those without sound are not listed.
    ASSERT_EQ(view.list.count(), 2);
    EXPECT_EQ(view.list.items[0].text, "03: Piano") << "by name, not by its label";
    EXPECT_EQ(view.list.items[1].text, "07: Strings") << "its name without the padding";

    // An imported module's instruments, whose labels are only their numbers, go by name too.
    Qx::PelornModule module(engine.get());
    const QxTest::Bytes bytes = QxTest::threeSines();
    Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(Qx::ImpulseTracker::load(file, module), 2);
    Qx::SampleView imported(engine.get(), &module, &analysis, Qx::Rect{0, 0, kWidth, kHeight});
    imported.update();
    ASSERT_EQ(imported.list.count(), 3);
    EXPECT_EQ(imported.list.items[0].text, "01: One");
    EXPECT_EQ(imported.list.items[2].text, "03: Three");
    // getCaption counts from 0, so index 1 is the second instrument of the module.
    std::memset(module.instruments[1].name, ' ', 25);
    EXPECT_STREQ(imported.getCaption(1), "01") << "a blank name leaves the label";

    // A sample without a name is captioned by its file name, else by the stand-in text.
    Qx::PelornSample& unnamed = song->instruments.samples()[6];
    std::memset(unnamed.name, ' ', 25);
    unnamed.data.filename = "strings.wav";
    EXPECT_STREQ(view.getCaption(6), "strings.wav");
    unnamed.data.filename.clear();
    EXPECT_STREQ(view.getCaption(6), "(no sample name)         ");
    EXPECT_STREQ(view.getCaption(40), "(no sample name)         ");

    // Index 6 has a sounding sample under an empty instrument, so the two questions differ there.
    // The index -1 must be answered too, since the view itself gives -1 when its list is empty.
    const struct
    {
        int index;
        bool instrument, sample;
    } cases[] = {
        {2, true, true}, {6, false, true}, {10, false, false}, {150, false, false}, {-1, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(view.isInstrument(c.index), c.instrument) << c.index;
        EXPECT_EQ(view.isSample(c.index), c.sample) << c.index;
    }
}

TEST_F(SampleViewTest, KeysSetTheTimbreOrGoToTheList)
{
    // Selects the second row; the keys that follow act on the selected instrument, index 6.
    EXPECT_EQ(click(1, 1).toInt(), 6);
    // Upper and lower case are separate commands: M sets 7 and m sets 6. The answer None means
    // that the selection has not changed.
    Qx::PelornKeyCode M = QxTest::character('M'), m = QxTest::character('m');
    EXPECT_EQ(view.keyboard(M).kind, Qx::Value::None.kind);
    EXPECT_EQ(entry(6).timbre, 7) << "Multisample";
    view.keyboard(m);
    EXPECT_EQ(entry(6).timbre, 6) << "Drum Map";

    // Up is the list's: the selection moves and the answer names the instrument.
    Qx::PelornKeyCode up = QxTest::virtualKey(Qx::Keys::Up);
    EXPECT_EQ(view.keyboard(up).toInt(), 2);
    EXPECT_EQ(view.selectedInstrument(), 2);
    EXPECT_EQ(entry(6).timbre, 6);

    // All three parts of the annotation start away from their defaults, so that Back is seen to
    // reset each. The default pitch is octave 5 with note and detune 0, not a pitch of zeros.
    entry(2) = {2, Analysis::Pitch{9, 4, 12}, 3};
    Qx::PelornKeyCode back = QxTest::virtualKey(Qx::Keys::Back);
    EXPECT_EQ(view.keyboard(back).kind, Qx::Value::None.kind);
    EXPECT_EQ(entry(2).timbre, 0);
    EXPECT_EQ(entry(2).chord, 0);
    EXPECT_EQ(entry(2).pitch, (Analysis::Pitch{0, 5, 0}));
}

TEST_F(SampleViewTest, MenuSetsTimbreAndChord)
{
    // Menu numbers run on through both branches: the ten timbres take 0 to 9 and the chords start
    // at 10, so row 3 of the chords is 10 + 3 = 13.
    Qx::Value answer;
    // "Major 7th" is the Chord branch's fourth row.
    EXPECT_EQ(rightClick(1, {1, 3}, &answer), "Menu = 13\n");
    // A right click answers with the negated index, -6 for index 6, which tells it from a left
    // click's plain 6.
    EXPECT_EQ(answer.toInt(), -6);
    EXPECT_EQ(entry(6).chord, 3);
    // Choosing a chord also moves the timbre to class 2, which nobody picked here.
    EXPECT_EQ(entry(6).timbre, 2);
    const Platform::Cocoa::Menu& menu = Platform::Cocoa::shownMenus().back();
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].title, "Timbre");
    EXPECT_EQ(menu.items[0].submenu.size(), 10u);
    EXPECT_EQ(menu.items[1].submenu.size(), 13u);

    // A timbre other than 2, so that a chord row which wrongly set the class would show.
    entry(6).timbre = 5;
    EXPECT_EQ(rightClick(1, {1, 0}), "Menu = 10\n");
    EXPECT_EQ(entry(6).chord, 0);
    EXPECT_EQ(entry(6).timbre, 5) << "\"(not set)\" leaves the class";
    EXPECT_EQ(rightClick(1, {0, 4}), "Menu = 4\n");
    EXPECT_EQ(entry(6).timbre, 4);
    EXPECT_EQ(rightClick(1, {}), "Menu = -1\n");
    EXPECT_EQ(entry(6).timbre, 4);
    // Without a current record there is nothing to annotate: the menu yields no choice even though
    // a path is given, while a left click still selects and answers the index.
    analysis.current = nullptr;
    EXPECT_EQ(rightClick(0, {0, 1}), "Menu = -1\n");
    EXPECT_EQ(click(0, 1).toInt(), 2);
}

TEST_F(SampleViewTest, WheelKeepsPitchAndDetuneInRange)
{
    EXPECT_EQ(view.wheel(Qx::Point{}, 1.0f, 0.0f).toInt(), 2) << "row 0 is selected";
    // Plain turns move the note: they stop at octaves 0 and 10 as tested here, and from note 11
    // carry into the next octave, {11, 4} to {0, 5}. With Shift they move the detune by one, held
    // to -99..99 without carrying into the note.
    const struct
    {
        Analysis::Pitch from;
        float delta;
        bool shift;
        Analysis::Pitch to;
    } cases[] = {
        {{0, 10, 0}, 1.0f, false, {0, 10, 0}},   {{0, 0, 0}, -1.0f, false, {0, 0, 0}},
        {{11, 4, 0}, 1.0f, false, {0, 5, 0}},    {{0, 5, 99}, 1.0f, true, {0, 5, 99}},
        {{0, 5, -99}, -1.0f, true, {0, 5, -99}}, {{0, 5, 10}, -1.0f, true, {0, 5, 9}},
    };
    for (const auto& c : cases) {
        entry(2).pitch = c.from;
        // Set in both directions for each case, so that Shift from one case does not leak into the
        // next.
        Platform::Cocoa::setModifiers(c.shift ? std::uint32_t(Platform::Cocoa::kModifierShift) : 0u);
        view.wheel(Qx::Point{}, c.delta, 0.0f);
        EXPECT_EQ(entry(2).pitch, c.to) << c.from.text();
    }
    // A turn of zero is no edit and gives no index, unlike a turn against the end of the range,
    // which still answers.
    EXPECT_EQ(view.wheel(Qx::Point{}, 0.0f, 0.0f).kind, Qx::Value::None.kind);
    view.list.items.clear();
    EXPECT_EQ(view.wheel(Qx::Point{}, 1.0f, 0.0f).toInt(), -1);
}

TEST_F(SampleViewTest, AFlatViewGivesTheListOneRow)
{
    // Starts at one pixel so that the first setSize is a real change of size.
    Qx::SampleView flat(engine.get(), song.get(), &analysis, Qx::Rect{0, 0, 1, 1});
    EXPECT_TRUE(flat.setSize(Qx::Rect{10, 20, 300, 30}));
    const Qx::Rect& list = flat.list.getSize();
    // The view is 10 pixels high, less than the 12 the list is set down by, so the list would have
    // no height. It gets one text row plus its margins instead and reaches below the view's bottom
    // at 30.
    EXPECT_EQ(list,
              (Qx::Rect{16, 32, 301,
                        32 + Qx::Control::pattern_font_size.height + 2 * flat.list.getMetrics().width}));
    // setSize reports a change of width or height: the same rectangle gives false, and so does one
    // shifted by 10 that is still 290 by 10.
    EXPECT_FALSE(flat.setSize(Qx::Rect{10, 20, 300, 30}));
    EXPECT_FALSE(flat.setSize(Qx::Rect{20, 20, 310, 30})) << "a move";
}

TEST_F(SampleViewTest, ReturnAnalysesAndPlotsInsideTheView)
{
    QxTest::useVampPlugins();
    // This view is never updated, so its list is empty although the song has sounds; Return must
    // then leave prepared null.
    Qx::SampleView empty(engine.get(), song.get(), &analysis, Qx::Rect{0, 0, kWidth, kHeight});
    Qx::PelornKeyCode enter = QxTest::virtualKey(Qx::Keys::Return);
    EXPECT_EQ(empty.keyboard(enter).kind, Qx::Value::None.kind) << "nothing listed, nothing selected";
    EXPECT_EQ(empty.prepared, nullptr);

    click(0, 1);
    entry(2) = {2, Analysis::Pitch{9, 4, 0}, 3};
    // Whatever the analysis writes to stderr is collected and dropped to keep it out of the test's
    // output.
    testing::internal::CaptureStderr();
    const Qx::Value v = view.keyboard(enter);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(v.toInt(), 2);
    // prepared points at the song's own instrument, not at a copy, and marks what the plot belongs
    // to.
    EXPECT_EQ(view.prepared, &song->instruments[2]);
    std::string wav;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(wav, "sample.wav"));
    EXPECT_TRUE(std::filesystem::exists(wav)) << "the debug copy";

    // The view ends at 380 in a picture 420 wide, which leaves a strip of background on the right
    // where drawing outside the view would show.
    const int right = kWidth - 40;
    view.setSize(Qx::Rect{20, 10, right, kHeight - 10});
    auto picture = QxTest::drawToPng(kWidth, kHeight, 0x203040FF, [&](Qx::VSTDrawContext& ctx) {
        view.draw(&ctx, Qx::Value::integer(0), true);
    });
    const Qx::Rect plot = view.plotArea();
    EXPECT_EQ(plot.left, 20 + 11);
    EXPECT_EQ(plot.right, right);
    EXPECT_GT(plot.height(), 100);
    // A steady tone's variance is one level all along the sound: the whole plot shows it.
    int lit = 0;
    for (int y = plot.top; y < plot.bottom; ++y)
        for (int x = plot.left; x < plot.right; ++x)
            lit += (colourOf(picture->getPixel(x, y)).value >> 8 & 0xFF) > 16;
    EXPECT_GT(lit, plot.width() * plot.height() * 9 / 10) << "the variance shows";
    // Past the view's frame the picture is untouched.
    for (int y = 0; y < kHeight; ++y)
        for (int x = right + 2; x < kWidth; ++x)
            ASSERT_EQ(colourOf(picture->getPixel(x, y)), Qx::ColourRGB(0x203040FF)) << x << "," << y;
}

TEST_F(SampleViewTest, PlotShowsLevelsAsGrey)
{
    // 523 wide: 512 pixels right of the list's margin, so six steps take 85 or 86 columns each.
    view.setSize(Qx::Rect{0, 0, 11 + 512, kHeight});
    // Set by hand in place of an analysis, so that draw shows the values written into timbres
    // below.
    view.prepared = &song->instruments[2];
    // The greys fit 60 + 20 * log10(value), held to 0..255: 10 gives 80, and 1e10 would give 260
    // and stops at 255. Zero, whose logarithm is minus infinity, is black; NaN and negative
    // values, which have no logarithm, come out white.
    const struct
    {
        float value;
        std::uint32_t grey;
    } levels[] = {{std::nanf(""), 255}, {0.0f, 0}, {1.0f, 60}, {10.0f, 80}, {1e10f, 255}, {-1.0f, 255}};
    // Draws afresh and reads a pixel from the middle of the step's column, away from its rounded
    // edges: step 0 is read 42 pixels into the plot, step 5 at 469.
    const auto drawn = [&](int r, int y) {
        Qx::VSTDrawContext ctx(nullptr, 11 + 512, kHeight, Qx::COLOUR_BLACK);
        view.draw(&ctx, Qx::Value::integer(0), false);
        const Qx::Rect plot = view.plotArea();
        EXPECT_EQ(plot.width(), 512);
        return colourOf(ctx.getPixel(plot.left + (2 * r + 1) * 512 / 12, plot.top + y));
    };
    const auto grey = [](std::uint32_t g) { return Qx::ColourRGB(g << 24 | g << 16 | g << 8 | 0xFF); };

    // Two values a step: value 255 at the top of each step's column, value 0 at its bottom.
    view.timbres->reset();
    // The number of steps divides the plot's width, 512 / 6 being a little over 85 columns.
    view.timbres->step = 6;
    for (int r = 0; r < 6; ++r) {
        view.timbres->data[r][255] = levels[r].value;
        view.timbres->data[r][0] = 1.0f;
    }
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(drawn(r, 0), grey(levels[r].grey)) << levels[r].value;
        EXPECT_EQ(drawn(r, 511), grey(60)) << "value 0 at the bottom";
    }
    // One value a step: the step's whole column.
    view.timbres->reset();
    // The values at 255 are gone after the reset, which leaves slot 0 as the single value of its
    // step; it must then fill the height, tested at the top, the middle and the bottom.
    view.timbres->step = 6;
    for (int r = 0; r < 6; ++r)
        view.timbres->data[r][0] = levels[r].value;
    for (int r = 0; r < 6; ++r)
        for (int y : {0, 255, 511})
            EXPECT_EQ(drawn(r, y), grey(levels[r].grey)) << levels[r].value << " at " << y;
}

// Each row's annotation is written on that row of the list, the selected row's too.
TEST_F(SampleViewTest, AnnotationsSitOnTheirRows)
{
    entry(2) = {1, Analysis::Pitch{9, 4, 0}, 0};
    entry(6) = {2, Analysis::Pitch{0, 5, 0}, 3};
    // Draws the same view with or without a current record. Everything else stays equal, so the
    // pixels that differ between the two pictures are the annotations.
    const auto draw = [&](bool annotated) {
        analysis.current = annotated ? &record : nullptr;
        auto ctx = std::make_unique<Qx::VSTDrawContext>(nullptr, kWidth, 60, Qx::COLOUR_BLACK);
        view.setSize(Qx::Rect{0, 0, kWidth, 60});
        view.draw(ctx.get(), Qx::Value::integer(0), true);
        return ctx;
    };
    auto bare = draw(false);
    auto annotated = draw(true);
    QxTest::writePng(*annotated, "SampleViewTest.AnnotationsSitOnTheirRows");
    // The pixels the annotations change, by the list row whose text cell (as the list writes its
    // own text) holds them.
    int ink[2] = {0, 0}, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 170; x < kWidth - 20; ++x) {
            if (bare->getPixel(x, y) == annotated->getPixel(x, y)) continue;
            // Stays -1 when the changed pixel lies in neither row's text cell, and is then counted
            // as outside.
            int row = -1;
            for (int k = 0; k < 2; ++k)
                if (y >= view.rowTextTop(k) && y < view.rowTextTop(k) + view.list.getRowHeight()) row = k;
            (row < 0 ? outside : ink[row]) += 1;
        }
    EXPECT_GT(ink[0], 20) << "the selected row shows its annotation";
    EXPECT_GT(ink[1], 20);
    EXPECT_EQ(outside, 0) << "no annotation reaches into another row";
}

// A name too long for its column ends with "…" a cell before the Timbre column, cut on a whole
// character; the list draws it as it draws a name that fits its cells.
TEST_F(SampleViewTest, ALongNameEndsBeforeTheTimbreColumn)
{
    // 21 characters in 25 bytes: Ü, ï, ø and é take two bytes each.
    std::memcpy(song->instruments[2].name,
                "\xC3\x9Cn\xC3\xAF"
                "c\xC3\xB8"
                "d\xC3\xA9 grand piano xy",
                25);
    view.update();
    // The name's literal has 26 bytes and 25 are copied, so its final y is dropped. The list item
    // keeps the full text; shortening is left to the drawing. The literals are split because a hex
    // escape would otherwise take the following c or d as another digit.
    ASSERT_EQ(view.list.items[0].text, "03: \xC3\x9Cn\xC3\xAF"
                                       "c\xC3\xB8"
                                       "d\xC3\xA9 grand piano x");
    const Qx::Rect area{0, 0, kWidth, 40};
    Qx::VSTDrawContext drawn(nullptr, kWidth, 40, Qx::COLOUR_BLACK);
    view.setSize(area);
    view.draw(&drawn, Qx::Value::integer(0), false);
    QxTest::writePng(drawn, "SampleViewTest.ALongNameEndsBeforeTheTimbreColumn");

    // The reference picture: a plain list box of the same size, given the text already shortened
    // by hand. The second entry fits its column and must look the same in both pictures.
    Qx::PelornListBox shortened(view.list.getSize());
    shortened.addEntry("03: \xC3\x9Cn\xC3\xAF"
                       "c\xC3\xB8"
                       "d\xC3\xA9 grand\xE2\x80\xA6",
                       0, Qx::COLOUR_WHITE, nullptr);
    shortened.addEntry("07: Strings", 0, Qx::COLOUR_WHITE, nullptr);
    shortened.buildBackground();
    Qx::VSTDrawContext expected(nullptr, kWidth, 40, Qx::COLOUR_BLACK);
    shortened.draw(&expected, Qx::Value::integer(0), false);
    const Qx::Rect& list = view.list.getSize();
    // Compares the caption cells of both rows, 16 pixels high, and stops at x 173, before the
    // annotation columns that the plain list box does not draw.
    EXPECT_TRUE(QxTest::sameArea(drawn, expected, Qx::Rect{list.left + 10, list.top, 173, list.top + 16}));
}

TEST_F(SampleViewTest, DrawsARealModule)
{
    if (!QxTest::loadPingus(*song)) GTEST_SKIP() << "pingus-data is not installed";
    // The list still shows the fixture's two instruments until it is rebuilt from the loaded song.
    view.update();
    EXPECT_GT(view.list.count(), 3);
    click(1, 1);
    Qx::PelornKeyCode c = QxTest::character('c');
    view.keyboard(c);
    // No pixels are compared here: the picture is for looking at, and the test shows that a full
    // module can be listed, edited and drawn.
    QxTest::drawToPng(kWidth, 300, 0x000000FF, [&](Qx::VSTDrawContext& ctx) {
        view.setSize(Qx::Rect{0, 0, kWidth, 300});
        view.draw(&ctx, Qx::Value::integer(0), true);
    });
}

} // namespace
