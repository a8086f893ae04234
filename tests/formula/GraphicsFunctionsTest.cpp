// The drawing functions: what each call appends to the pending list, the pen and the current
// font and text animation, and the failures that append nothing.
#include "tests/formula/FormulaFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "formula/Graphics.h"
#include "formula/GraphicsArgs.h"
#include "model/Annotation.h"

using namespace Qx::Formula;
namespace G = Qx::Graphics;

namespace {

// Isolates the drawing tests from each other. The pen and the current font are statics, so they
// would carry over from one test to the next without the resets here. Tests queue objects through
// eval, then take them out of the context and check them.
class GraphicsFunctionsTest : public QxTest::FormulaTest
{
protected:
    void SetUp() override
    {
        FormulaTest::SetUp();
        context->graphics.reset();
        // The pen starts at cell (0, 0) with zero offsets. The test of failing calls relies on
        // this when it checks that the pen has not moved.
        G::Position::last = G::Position{Qx::Position{}, 0, 0};
        G::Font::font = G::Font::initialFont();
    }
    void TearDown() override
    {
        // Done before the base TearDown, while the parser that goes with this context still
        // exists.
        context->graphics.reset();
        G::Font::font = G::Font::initialFont();
        FormulaTest::TearDown();
    }
    // Takes everything pending, oldest first; the caller owns the objects.
    std::vector<std::unique_ptr<G::Object>> taken()
    {
        std::vector<std::unique_ptr<G::Object>> out;
        // Pops until the list gives null, which leaves it empty, so the next call to taken sees
        // only what was queued since.
        while (G::Object* o = context->graphics.pop())
            out.emplace_back(o);
        return out;
    }
    // The pointer returned still belongs to the vector and dies with it or when it is reassigned.
    // It is null when the vector is empty or the first object has another type, so callers assert
    // it before use. A wrong count is reported but does not stop the test.
    template <class T> T* only(std::vector<std::unique_ptr<G::Object>>& objects)
    {
        EXPECT_EQ(objects.size(), 1u);
        return objects.empty() ? nullptr : dynamic_cast<T*>(objects[0].get());
    }
    std::unique_ptr<G::Shape> shapeOf(const std::string& call)
    {
        eval(call);
        auto objects = taken();
        EXPECT_EQ(objects.size(), 1u) << call;
        if (objects.size() != 1) return nullptr;
        // release hands the object over from the vector, which is destroyed on return, to the
        // caller's pointer.
        return std::unique_ptr<G::Shape>(dynamic_cast<G::Shape*>(objects[0].release()));
    }
};

struct Corner
{
    int channel, row, x, y;
};

// Compares the channel, row and offsets only; the other fields of the cell position are not looked
// at.
void expectAt(const G::Position& p, Corner c, const std::string& what)
{
    EXPECT_EQ(p.cell.channel, c.channel) << what;
    EXPECT_EQ(p.cell.row, c.row) << what;
    EXPECT_EQ(p.x, c.x) << what;
    EXPECT_EQ(p.y, c.y) << what;
}

// In the text, channels count from 1 and rows from 0, so [3:4] is channel 2, row 4. Without
// offsets the second corner lies one past the last cell: [3:4] to [4:7] ends at channel 4, row 8.
// With offsets it stays on the last cell, channel 3, row 7, and the offsets place it. The case
// with -1 expects the offsets to be dropped and the corner to go one past the cell again. Plain
// coordinates are relative to cell (0, 0).
TEST_F(GraphicsFunctionsTest, CornersOfBoxesAndFills)
{
    struct Case
    {
        const char* call;
        Corner first, second;
    } cases[] = {
        {"gfx_box([3:4])", {2, 4, 0, 0}, {3, 5, 0, 0}},
        {"gfx_box([3:4] to [4:7])", {2, 4, 0, 0}, {4, 8, 0, 0}},
        {"gfx_fill([3:4], [4:7])", {2, 4, 0, 0}, {4, 8, 0, 0}},
        {"gfx_box([3:4], 6, 8)", {2, 4, 6, 8}, {2, 4, 6, 8}},
        {"gfx_box([3:4], -1, 5)", {2, 4, 0, 0}, {3, 5, 0, 0}},
        {"gfx_box([3:4] to [4:7], 2, 3)", {2, 4, 2, 3}, {3, 7, 2, 3}},
        {"gfx_box(0, 0, 24, 32)", {0, 0, 0, 0}, {0, 0, 24, 32}},
        {"gfx_box(2.5, -2.5, 1e300, 2.49)",
         {
             0,
             0,
             3,
             -2,
         },
         {0, 0, 2147483647, 2}},
    };
    // The last case fixes the rounding: halves go up, so 2.5 gives 3 and -2.5 gives -2, while 2.49
    // gives 2, and 1e300 is held at the largest int.
    for (const Case& c : cases) {
        auto shape = shapeOf(c.call);
        ASSERT_TRUE(shape) << c.call;
        expectAt(shape->position, c.first, c.call);
        expectAt(shape->second, c.second, c.call);
    }
}

TEST_F(GraphicsFunctionsTest, ThePenMovesAndJoinsLines)
{
    // A move cuts the fraction off, 2.9 to 2, where a box would round it to 3. It only sets the
    // pen and queues nothing.
    eval("gfx_move(2.9, 3)");
    EXPECT_EQ(context->graphics.size(), 0);
    expectAt(G::Position::last, {0, 0, 2, 3}, "move");

    // Both draws run in one text, so the second must start where the first left the pen. Unlike
    // the corner of a box, the end of a line is the cell itself: [3:4] gives (2, 4), not (3, 5).
    eval("gfx_draw([3:4]); gfx_draw([4:6], 5, 7)");
    auto lines = taken();
    ASSERT_EQ(lines.size(), 2u);
    auto* first = dynamic_cast<G::Line*>(lines[0].get());
    auto* second = dynamic_cast<G::Line*>(lines[1].get());
    ASSERT_TRUE(first && second);
    expectAt(first->position, {0, 0, 2, 3}, "first from the pen");
    expectAt(first->second, {2, 4, 0, 0}, "first to the cell");
    expectAt(second->position, {2, 4, 0, 0}, "second from where the first ended");
    expectAt(second->second, {3, 6, 5, 7}, "second to the cell and offsets");
    expectAt(G::Position::last, {3, 6, 5, 7}, "pen");
}

// Each message is compared in full. It spells the function with a dot although the call is written
// with an underscore.
TEST_F(GraphicsFunctionsTest, FailuresNameTheCallAndAppendNothing)
{
    const std::string move = "Invalid arguments for gfx.move() - must be cell and/or coordinates.";
    const std::string draw = "Invalid arguments for gfx.draw() - must be cell and/or coordinates.";
    const std::string box = "Invalid arguments for gfx.box() - must be cells and/or coordinates.";
    const std::string fill = "Invalid arguments for gfx.fill() - must be cells and/or coordinates.";
    const std::string colourCount =
        "Invalid arguments for colour - expected 1 (e.g. hex value), 3 (R,G,B), or 4 (R,G,B,A).";
    const std::string colourKind =
        "Invalid arguments for gfx.colour() - arguments must be numeric - e.g. (R,G,B) or (R,G,B,A).";
    const std::string fadeCount =
        "Invalid arguments for gfx.fade() - expected 1 (duration of global fade), or 2 (colour, in hex), 6 "
        "(R,G,B), or 4 (R,G,B,A) plus optional duration (s).";
    const std::string fadeKind =
        "Invalid arguments for gfx.fade() - arguments must be numeric - e.g. (R,G,B) or (R,G,B,A).";
    const std::string textCount =
        "Insufficient arguments for gfx.text() - requires text plus cells/coordinates.";
    const std::string textKind = "Invalid arguments for gfx.text() - first argument should be text.";
    const std::string textCorners =
        "Invalid arguments for gfx.text() - must include cells and/or coordinates.";
    const std::string textNone = "Invalid arguments for gfx.text() - no text at specified address.";
    const std::string textAnim = "Invalid arguments for gfx.text() - unrecognised animation.";
    const std::string font = "Invalid arguments for gfx.font() - first argument should be font name.";
    // Twenty arguments are more than twice the nine of the longest fade that is accepted below, to
    // show that an overlong list gets the ordinary message.
    const std::string twenty = "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20";
    const struct
    {
        std::string call, message;
    } cases[] = {
        {"gfx_move()", move},
        {"gfx_move([3:4], 1)", move},
        {"gfx_move(1, \"a\")", move},
        {"gfx_draw(1/0, 2)", draw},
        {"gfx_draw(" + twenty + ")", draw},
        {"gfx_box()", box},
        {"gfx_box(1, 2)", box},
        {"gfx_box(1, 2, 3, 1/0)", box},
        {"gfx_box(1, 2, 3, 4, 5)", box},
        {"gfx_fill([3:4], 2)", fill},
        {"gfx_box(5, 1, 2)", "Invalid graphics address."},
        {"gfx_box([3:4], 1, 0/0)", "Invalid graphics offsets."},
        {"gfx_box([3:4], none, 2)", "Invalid graphics offsets."},
        {"gfx_colour(1, 2)", colourCount},
        {"gfx_colour()", colourCount},
        {"gfx_colour(1, 2, 3, 4, 5)", colourCount},
        {"gfx_colour(255, \"a\", 0)", colourKind},
        {"gfx_colour(0/0)", colourKind},
        {"gfx_fade(1, 2, 3, 4)", fadeCount},
        {"gfx_fade(1, 2, 3, 4, 5)", fadeCount},
        {"gfx_fade(" + twenty + ")", fadeCount},
        {"gfx_fade(1, none)", fadeKind},
        {"gfx_text(\"a\")", textCount},
        {"gfx_text(5, [3:4])", textKind},
        {"gfx_text([3:4], [3:4])", textNone},
        {"gfx_text(\"a\", 1, 2, 3)", "Invalid graphics address."},
        {"gfx_text(\"a\", [3:4], 7)", textCorners},
        {"gfx_text(\"a\", [3:4], next)", textAnim},
        {"gfx_text(\"a\", [3:4], off, 2)", textAnim},
        {"gfx_font(5)", font},
        {"gfx_font()", font},
    };
    // The cases with 1/0 and 0/0 expect the drawing function's own message, so the division must
    // not raise an error first. A call that fails while it runs is run by errorOf both by throwing
    // and with a status open, so the size check covers both routes.
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(c.call), c.message) << c.call;
        EXPECT_EQ(context->graphics.size(), 0) << c.call;
    }
    expectAt(G::Position::last, {0, 0, 0, 0}, "a failed draw leaves the pen");
}

// Red is the top byte and alpha the lowest; three components get alpha 255. Components are rounded
// and then keep their low eight bits, so (255.4, 1.5, 256) becomes FF, 02, 00 and alpha FF. Fades
// are told apart by their argument count: seven is two RGB colours and a duration, nine is two
// RGBA colours and a duration, three is two packed colours and a duration. A negative duration
// becomes 0.
TEST_F(GraphicsFunctionsTest, ColoursAndFades)
{
    const struct
    {
        const char* call;
        uint32_t from, to;
        double seconds;
    } cases[] = {
        {"gfx_colour(FF0000FFh)", 0xFF0000FF, 0xFF0000FF, 0},
        {"gfx_colour(255, 0, 0)", 0xFF0000FF, 0xFF0000FF, 0},
        {"gfx_colour(255, 0, 0, 128)", 0xFF000080, 0xFF000080, 0},
        {"gfx_colour(255.4, 1.5, 256)", 0xFF0200FF, 0xFF0200FF, 0},
        {"gfx_fade(FF0000FFh, 0000FFFFh)", 0xFF0000FF, 0x0000FFFF, 0},
        {"gfx_fade(255, 0, 0, 0, 0, 255, 0.5)", 0xFF0000FF, 0x0000FFFF, 0.5},
        {"gfx_fade(255, 0, 0, 255, 0, 0, 255, 0, 2)", 0xFF0000FF, 0x0000FF00, 2},
        {"gfx_fade(1, 2, -3)", 1, 2, 0},
    };
    for (const auto& c : cases) {
        eval(c.call);
        auto objects = taken();
        auto* colour = only<G::Colour>(objects);
        ASSERT_TRUE(colour) << c.call;
        // A plain colour is the same object as a fade, with both ends equal and no duration.
        EXPECT_EQ(colour->from.value, c.from) << c.call;
        EXPECT_EQ(colour->to.value, c.to) << c.call;
        EXPECT_EQ(colour->seconds, c.seconds) << c.call;
    }

    // A single argument to gfx_fade is a duration and not a colour, so it queues a Command instead
    // of a Colour.
    eval("gfx_fade(2); gfx_clear()");
    auto commands = taken();
    ASSERT_EQ(commands.size(), 2u);
    auto* fade = dynamic_cast<G::Command*>(commands[0].get());
    auto* clear = dynamic_cast<G::Command*>(commands[1].get());
    ASSERT_TRUE(fade && clear);
    EXPECT_EQ(fade->kind, G::Command::FadeAll);
    EXPECT_EQ(fade->duration, 2.0);
    EXPECT_EQ(clear->kind, G::Command::Clear);
}

TEST_F(GraphicsFunctionsTest, TextsKeepTheirAnimationUntilTheContextIsReset)
{
    eval("gfx_text(\"hi\", [3:4], wipe, 2)");
    auto objects = taken();
    auto* wiped = only<G::TextAnim>(objects);
    ASSERT_TRUE(wiped);
    EXPECT_EQ(wiped->effect, &Qx::AnimText::FadeIn);
    EXPECT_EQ(wiped->seconds, 2.0);
    EXPECT_STREQ(wiped->source, "hi");
    expectAt(wiped->second, {3, 5, 0, 0}, "text corners are adjusted");

    eval("gfx_text(\"again\", [3:4])");
    // Reassigning the vector destroys the first text, so wiped must not be used from here on.
    objects = taken();
    auto* again = only<G::TextAnim>(objects);
    ASSERT_TRUE(again);
    // The effect carries over to the next text but its duration does not: the 2 seconds given
    // before fall back to 1.
    EXPECT_EQ(again->seconds, 1.0);

    // none ends the effect, though the text itself fails on its corners.
    EXPECT_EQ(errorOf("gfx_text(\"a\", [3:4], none)"),
              "Invalid arguments for gfx.text() - must include cells and/or coordinates.");
    eval("gfx_text(\"plain\", [3:4])");
    objects = taken();
    EXPECT_TRUE(only<G::Text>(objects));

    eval("gfx_text(\"hi\", [3:4], wipe)");
    // One object is expected afterwards, so init has to drop the text queued just before it as
    // well as the effect. The song, pattern and cell are then set again, as in SetUp.
    context->init();
    context->song = song;
    context->pattern = pattern;
    setCell(0, 0);
    eval("gfx_text(\"after reset\", [3:4])");
    objects = taken();
    auto* plain = only<G::Text>(objects);
    ASSERT_TRUE(plain);
    EXPECT_STREQ(plain->text, "after reset");
}

TEST_F(GraphicsFunctionsTest, TextsFromAnnotationsAndLongTexts)
{
    // The annotation covers the single cell [3:4]. A cell as the first argument of gfx_text means
    // the text noted there, so [3:5], one row further down, has none.
    Qx::Annotation note;
    note.start.channel = 2;
    note.start.row = 4;
    note.end = note.start;
    note.text = "noted";
    pattern->annotations.push_back(note);

    eval("gfx_text([3:4], 0, 0, 10, 10)");
    auto objects = taken();
    auto* text = only<G::Text>(objects);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text->text, "noted");
    EXPECT_EQ(errorOf("gfx_text([3:5], [3:5])"),
              "Invalid arguments for gfx.text() - no text at specified address.");

    // Text longer than 255 characters is cut without an error.
    eval("gfx_text(\"" + std::string(300, 'x') + "\", [3:4])");
    objects = taken();
    text = only<G::Text>(objects);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::strlen(text->text), 255u);
}

// The font change is queued between the two texts, and each text also carries the font that was
// current when it was made, so the earlier one keeps the initial font.
TEST_F(GraphicsFunctionsTest, FontsApplyToLaterTexts)
{
    eval("gfx_text(\"before\", [3:4])");
    eval("gfx_font(\"" + std::string(40, 'F') + "\", 0, 0)");
    eval("gfx_text(\"after\", [3:4])");
    auto objects = taken();
    ASSERT_EQ(objects.size(), 3u);
    auto* before = dynamic_cast<G::Text*>(objects[0].get());
    auto* marker = dynamic_cast<G::Font*>(objects[1].get());
    auto* after = dynamic_cast<G::Text*>(objects[2].get());
    ASSERT_TRUE(before && marker && after);
    EXPECT_STREQ(before->font.name, "Quorvalen-Regular");
    EXPECT_EQ(before->font.size, 12);
    // The name is cut from 40 characters to 31, while a size of 0 is kept as given.
    EXPECT_EQ(std::string(after->font.name), std::string(31, 'F'));
    EXPECT_EQ(after->font.size, 0);
    EXPECT_EQ(after->font.dpi, 96);

    // The optional effect and duration of gfx_font go to the context, where they become the
    // setting for text animation.
    eval("gfx_font(\"Arial\", 1, 20, wipe, 3)");
    EXPECT_EQ(G::Font::font.style, 1);
    EXPECT_EQ(G::Font::font.size, 20);
    EXPECT_EQ(context->textEffect, &Qx::AnimText::FadeIn);
    EXPECT_EQ(context->textSeconds, 3.0);
    taken();
}

// The expected alphas fit 255 times (2t - i/4), held between 0 and 1 and rounded, for character i
// of four. At t = 0.5 this gives 1, 0.75, 0.5 and 0.25, hence 255, 191, 128 and 64.
TEST(AnimText, FadeInShowsCharactersFromTheFirst)
{
    const struct
    {
        float t;
        int alphas[4];
    } cases[] = {{0.25f, {128, 64, 0, 0}}, {0.5f, {255, 191, 128, 64}}, {1.0f, {255, 255, 255, 255}}};
    for (const auto& c : cases) {
        Qx::Rich::Text text("abcd", 12, Qx::ColourRGB(0xFFFFFF00u));
        Qx::AnimText::FadeIn(text, c.t);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(text[i].colour.alpha(), c.alphas[i]) << c.t << " " << i;
            // The text starts white with alpha 0, so this shows that the fade changes the alpha
            // and leaves the colour alone.
            EXPECT_EQ(text[i].colour.value >> 8, 0xFFFFFFu);
        }
        // Runs on the text that FadeIn has just changed. At t = 0.25 the last character goes from
        // 0 to 255, so FadeOut must set the alpha from t and not scale the one it finds.
        Qx::AnimText::FadeOut(text, c.t);
        EXPECT_EQ(text[3].colour.alpha(), c.t == 0.25f ? 255 : c.t == 0.5f ? 191 : 0) << c.t;
    }
    // Flicker stays within 64 below white and keeps the alpha.
    Qx::Rich::Text text("abcdefgh", 12, Qx::ColourRGB(0xFFFFFF80u));
    // The rounds reuse one text, so changes that added up from round to round would soon fall
    // below 191, which is 255 - 64.
    for (int round = 0; round < 50; ++round) {
        Qx::AnimText::Flicker(text, 0.5f);
        for (const Qx::Rich::Character& c : text) {
            EXPECT_GE(c.colour.red(), 191);
            EXPECT_GE(c.colour.blue(), 191);
            EXPECT_EQ(c.colour.alpha(), 0x80);
        }
    }
}

} // namespace
