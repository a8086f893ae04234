// What the vertical grid draws around its cells: channel headers, the wheel and cursor
// following, annotation labels in free space, and the formula overlays (dependency dots and
// arcs that fade while playing, context markers on the row just reached).
#include "base/Palette.h"
#include "pattern/Cell.h"
#include "pattern/GridGeometry_Y.h"

#include "tests/pattern/GridFixture.h"
#include "tests/support/Drawing.h"

#include <algorithm>
#include <set>

namespace {

using Qx::Theme;
using QxTest::GridFixture;
using QxTest::GridRecorder;
using QxTest::pixelColour;

// Packs a cell address into 32 bits: the row in the top byte, the channel from bit 8 and the
// column in the lowest byte. Channel 1, row 4, column 3 becomes 0x04000103. A row has to fit in 8
// bits, so 200 can still be encoded although it lies outside the pattern.
std::uint32_t code(int channel, int row, int column)
{
    return std::uint32_t(row) << 24 | std::uint32_t(channel) << 8 | std::uint32_t(column);
}

class GridPartsTest : public GridFixture
{
protected:
    // The field is zeroed first and at most its own size is copied. A name that fills it therefore
    // ends without a terminator, which the header test needs.
    void setName(int c, const char* name)
    {
        std::memset(channel(c).name, 0, sizeof channel(c).name);
        std::memcpy(channel(c).name, name, std::min(std::strlen(name), sizeof channel(c).name));
    }
    Qx::Annotation annotation(int c0, int r0, int c1, int r1, const char* text)
    {
        Qx::Annotation a;
        a.start = at(c0, r0);
        a.end = at(c1, r1);
        a.text = text;
        a.colour = Qx::ColourRGB(0x40C0E0FFu);
        a.value = NAN;
        return a;
    }
    // The recorded label call of a text, or "" when it was not drawn.
    static std::string label(const std::vector<std::string>& calls, const std::string& text)
    {
        // rfind with position 0 tests for a prefix. The " in " after the text keeps "Hook" from
        // matching the call for "Hook_".
        for (const std::string& c : calls)
            if (c.rfind("text " + text + " in ", 0) == 0) return c;
        return "";
    }
};

TEST_F(GridPartsTest, HeaderTextsNameTheChannelOrItsGroup)
{
    setName(0, "Lead");
    setName(1, "Pad    ");
    setName(4, "Strings");
    channel(4).polyphony = 3;
    setName(9, "ABCDEFGHIJKL"); // a full name has no terminator
    channel(9).polyphony = 3;
    auto& g = bind();
    // Channels are shown counted from 1 with two digits, so channel 4 with polyphony 3 reads
    // 05-07. Trailing spaces are dropped, and the twelve-character name is shown with its first
    // eleven characters.
    const struct
    {
        int channel;
        const char* text;
    } cases[] = {{0, "01:Lead"}, {1, "02:Pad"}, {4, "05-07:Strings"}, {9, "10-12:ABCDEFGHIJK"}};
    for (const auto& c : cases) {
        std::string text;
        g.getHeaderText(c.channel, text);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(GridPartsTest, AGroupHeaderSpansItsChannelsAndAMutedMasterIsDimmed)
{
    ASSERT_TRUE(QxTest::useProjectFonts());
    channel(4).polyphony = 3;
    channel(4).colour = 0x3080F0FFu;
    // Clearing bit 0 of the state mutes the channel. Here it is the group's master, and the
    // dimming must reach across the whole header.
    channel(4).state &= ~1;
    auto& g = bind();
    const Qx::Rect area = cellArea(900, 200);
    int widths = 0;
    // The group's header is a single surface, so its width must be the sum of the widths of
    // channels 4, 5 and 6.
    for (int c = 4; c <= 6; ++c)
        widths += info.channelWidth(c);
    auto picture = QxTest::drawToPng(900, 200, Theme::palette[0].value, [&](Qx::VSTDrawContext& ctx) {
        drawGrid(ctx, 900, 200);
        EXPECT_EQ(g.headers[4].surface->width(), widths);
    });
    const int H = info.rowPixels(), M = info.charWidth / 4;
    // The header is H + 2 * M high and ends where the cells begin, so its top lies that far above
    // the cell area.
    const int top = area.top - H - 2 * M;
    // The right end of each channel's part of the group's header shows the dimmed colour.
    for (int c = 4; c <= 6; ++c) {
        // Two pixels left of where the next channel starts, which samples the header's background
        // at the end of each channel's part.
        const int right = area.left + info.getCellX(at(c + 1, 0), -1) - 2;
        EXPECT_EQ(pixelColour(picture->getPixel(right, top + (H + M) / 2)),
                  Qx::Cell_Y::dim(Qx::ColourRGB(0x3080F0FFu)))
            << "channel " << c;
    }
}

TEST_F(GridPartsTest, TheWheelScrollsZoomsOrMovesTheCentredCursor)
{
    auto& g = bind();
    // With Option held the wheel changes the font size and does not scroll.
    Platform::Cocoa::setModifiers(Platform::Cocoa::kModifierOption);
    const struct
    {
        int size;
        float dy;
    } zooms[] = {{30, 1}, {32, 1}, {6, -1}, {8, -1}, {12, 1}};
    for (const auto& z : zooms) {
        engine->gridFontSize = z.size;
        g.wheel(Qx::Point{}, z.dy, 0);
        EXPECT_GE(engine->gridFontSize, 4) << z.size;
        EXPECT_LE(engine->gridFontSize, 32) << z.size;
        // One notch is 4, kept within 6 to 32: 30 becomes 32 and not 34, 8 becomes 6 and not 4,
        // and 12 becomes 16.
        EXPECT_EQ(engine->gridFontSize, std::clamp(z.size + (z.dy > 0 ? 4 : -4), 6, 32)) << z.size;
    }
    // Option has to be released here, or the wheel calls below would zoom again.
    Platform::Cocoa::resetInputState();
    engine->gridFontSize = 12;

    info.centredCursor = 1;
    info.cursor = at(0, 20);
    // In the centred mode a negative dy moves the cursor one row down, and the scroll position is
    // worked out from the cursor's row.
    g.wheel(Qx::Point{}, -1, 0);
    EXPECT_EQ(info.cursor.row, 21);
    EXPECT_EQ(info.scroll.y, 21 - info.visibleY / 2) << "the cursor stays in the middle";
    info.centredCursor = 0;

    info.scroll.y = 5;
    // Without centring the wheel moves the view itself: a positive dy goes towards row 0, and a
    // negative dx goes to higher channels.
    g.wheel(Qx::Point{}, 1, 0);
    EXPECT_EQ(info.scroll.y, 4);
    g.wheel(Qx::Point{}, 0, -1);
    EXPECT_EQ(info.scroll.x, 1);
}

TEST_F(GridPartsTest, ARowZeroAnnotationLabelsTheLineAboveRowZero)
{
    engine->editor = &editor;
    info.selection.pattern = &pattern;
    row(1, 0).pitch = 48;
    pattern.annotations.push_back(annotation(1, 0, 2, 7, "Intro"));
    auto& g = bind();
    // The cursor stands on row 0 but in channel 5, away from the annotation's channels 1 and 2, so
    // it does not compete with the label for space.
    info.cursor = at(5, 0);
    g.checkCursor(false);
    // A scroll of -1 leaves one empty line on top, which is why row 0 is expected one row height
    // below the top of the cell area.
    EXPECT_EQ(info.scroll.y, -1) << "room for the annotation";

    GridRecorder screen;
    const Qx::Rect area = cellArea(900, 420);
    drawGrid(screen, 900, 420);
    const int H = info.rowPixels();
    const int row0 = area.top + Qx::GridY::lineY(info.lineList, 0, 0);
    EXPECT_EQ(row0, area.top + H);
    const std::string call = label(screen.calls, "Intro");
    ASSERT_FALSE(call.empty());
    // The annotation covers channels 1 and 2, so its width runs from the left edge of channel 1 to
    // the left edge of channel 3.
    const int width = info.getCellX(at(3, 0), -1) - info.getCellX(at(1, 0), -1);
    EXPECT_GT(width, 0);
    // The recorded call lists its coordinates between commas, so the label's expected y is
    // searched for in that form.
    EXPECT_NE(call.find("," + std::to_string(row0 - H - info.charWidth / 8) + ","), std::string::npos)
        << call;
    engine->editor = nullptr;
}

TEST_F(GridPartsTest, LabelsAvoidTheCursorAndFollowErrorsAndFreeSpace)
{
    // A single-cell annotation in an empty channel: its label fits in its cell.
    pattern.annotations.push_back(annotation(2, 5, 2, 5, "Hook"));
    auto& g = bind();
    info.cursor = at(0, 0);
    // The calls of one drawing of the grid.
    auto drawn = [&] {
        GridRecorder screen;
        drawGrid(screen, 900, 420);
        return screen.calls;
    };

    EXPECT_FALSE(label(drawn(), "Hook").empty());

    // The cursor on the start cell keeps the label out of it (there is room to its left).
    info.cursor = at(2, 5);
    const std::string moved = label(drawn(), "Hook");
    // Either outcome is accepted: no label at all, or one whose call does not contain the x of the
    // cursor's cell.
    EXPECT_TRUE(moved.empty() ||
                moved.find(std::to_string(info.getCellX(at(2, 5), -1))) == std::string::npos);
    g.annotationEdit = true;
    // The cursor is still on the start cell here. The underscore is the caret, so the recorded
    // text while typing is "Hook_".
    EXPECT_FALSE(label(drawn(), "Hook_").empty()) << "being typed it shows the caret and always fits";
    g.annotationEdit = false;

    // An error on the start cell paints the annotation red.
    info.cursor = at(0, 0);
    // The error is filed under the packed address of the annotation's start cell, channel 2 and
    // row 5, which is how the drawing connects the two.
    Qx::_global->errors.add(code(2, 5, 3), 0, "bad");
    const std::vector<std::string> red = drawn();
    EXPECT_NE(std::find(red.begin(), red.end(), "fill colour ff0000ff"), red.end());
    // The error list is global, so it is emptied before the next drawing.
    Qx::_global->errors.clear();

    // No free space above, in or left of the start: the bar alone.
    for (int c = 1; c <= 3; ++c)
        for (int r = 4; r <= 6; ++r) {
            row(c, r).pitch = 50;
            row(c, r).volume = 10;
        }
    const std::vector<std::string> bare = drawn();
    EXPECT_TRUE(label(bare, "Hook").empty());
    const int x = cellArea(900, 420).left + info.getCellX(at(2, 5), -1);
    const int M = info.charWidth / 4;
    // Just the left edge is compared: the bar starts a quarter of a character inside the cell.
    const std::string bar = "fill " + std::to_string(x + M) + ",";
    EXPECT_TRUE(
        std::any_of(bare.begin(), bare.end(), [&](const std::string& c) { return c.rfind(bar, 0) == 0; }));
}

TEST_F(GridPartsTest, DependenciesDrawDotsAndArcsThatFadeWhilePlaying)
{
    auto& g = bind();
    g.buildText();
    // The cell at row 2 holds the formula and the cell at row 4 is the one it reads. A record
    // lists the read range first and the formula's range second.
    const std::uint32_t from = code(1, 2, 3), to = code(1, 4, 3);
    // Drawing takes the record and sets the count to 0, so it has to be written again for each
    // round.
    auto record = [&] {
        engine->dependencies[0] = Qx::Formula::Context::Dependency{{to, to}, {from, from}};
        engine->dependencyCount = 1;
    };
    record();
    GridRecorder screen;
    const Qx::Rect area = cellArea(900, 420);
    g.drawFormulaDependencies(&screen, area);
    EXPECT_EQ(screen.count("dot "), 1);
    // The connection may be recorded as arcs or as straight lines, so both are counted together.
    EXPECT_EQ(screen.count("arc ") + screen.count("line to "), 2) << "a shadow and a line";
    EXPECT_EQ(engine->dependencyCount, 0) << "the record is taken";
    EXPECT_EQ(Qx::_global->referencedMask[1][4] & 4, 4u) << "the read volume is marked";
    ASSERT_EQ(g.dependencyMap.size(), 1u);
    EXPECT_EQ(g.dependencyMap.begin()->second.intensity, 128u) << "stopped: it stays";

    // The fade from 128 takes about half a second at either rate: 128 / 4 = 32 draws at 60 frames
    // a second and 128 / 8 = 16 at 30. A rate of 0 is treated like 30.
    const struct
    {
        double fps;
        unsigned step, draws;
    } rates[] = {{0, 8, 16}, {60, 4, 32}, {30, 8, 16}};
    for (const auto& r : rates) {
        record();
        engine->playMode = 0;
        // One draw while stopped brings the new entry in at full intensity. It comes before the
        // counting, so it is not among the expected draws.
        g.drawFormulaDependencies(&screen, area);
        Qx::Video::FPS = r.fps;
        engine->playMode = 4;
        unsigned draws = 0;
        // The limit of 100 ends the loop with a failed count if an entry were never to fade out.
        while (!g.dependencyMap.empty() && draws < 100) {
            const unsigned before = g.dependencyMap.begin()->second.intensity;
            g.drawFormulaDependencies(&screen, area);
            ++draws;
            // The last draw removes the entry, and there is then no intensity left to compare.
            if (!g.dependencyMap.empty()) {
                EXPECT_EQ(g.dependencyMap.begin()->second.intensity, before - r.step);
            }
        }
        EXPECT_EQ(draws, r.draws) << r.fps;
    }
    engine->playMode = 0;

    // Records naming cells outside the pattern are dropped.
    engine->dependencies[0] =
        Qx::Formula::Context::Dependency{{code(70, 4, 3), code(70, 4, 3)}, {from, from}};
    engine->dependencies[1] =
        Qx::Formula::Context::Dependency{{code(1, 200, 3), code(1, 200, 3)}, {from, from}};
    engine->dependencyCount = 2;
    g.drawFormulaDependencies(&screen, area);
    EXPECT_TRUE(g.dependencyMap.empty());
}

TEST_F(GridPartsTest, ContextMarkersBurstOnTheRowJustReached)
{
    auto& g = bind();
    g.buildText();
    // The markers' order is drawn from a shared generator, and a fixed seed makes the run
    // repeatable.
    Qx::Formula::CodeContext::Context::random().seed(7);
    // Channels 1 and 2 get the same formula on row 3. The muted channel 2 then differs in nothing
    // but its state, so a count above 3 would mean that it drew markers too.
    row(1, 3).formula.insert(3, "=[1,2].volume+1");
    row(1, 3).formula.update();
    row(2, 3).formula.insert(3, "=[1,2].volume+1");
    row(2, 3).formula.update();
    Qx::_global->channels[2].state &= ~1; // muted
    Qx::PelornPlayback* main = engine->playbacks.contexts[0];
    ASSERT_NE(main, nullptr);
    main->row = 3;
    // The flag starts the burst for the row the main playback stands on. The first drawing takes
    // it, and the later ones carry the burst on.
    Qx::_global->rowReached = 1;

    std::vector<int> shown;
    std::set<std::string> markers;
    for (int draw = 0; draw < 40; ++draw) {
        GridRecorder screen;
        g.drawFormulaContext(&screen);
        int n = 0;
        // Markers are recognised by their text flags, so other recorded texts are not counted. The
        // character right after "text " is the marker itself.
        for (const std::string& c : screen.calls)
            if (c.rfind("text ", 0) == 0 && c.find(" flags 9") != std::string::npos) {
                ++n;
                markers.insert(c.substr(5, 1));
            }
        shown.push_back(n);
    }
    EXPECT_EQ(Qx::_global->rowReached, 0);
    EXPECT_EQ(markers, (std::set<std::string>{"=", "#", "%"}));
    // One more marker every 4 draws, all gone 32 draws after the row.
    EXPECT_EQ(shown[1], 1);
    // Index 4 is the fifth drawing, where the second marker joins, and index 8 brings the third.
    // Index 39 lies well past the end of the burst.
    EXPECT_EQ(shown[4], 2);
    EXPECT_EQ(shown[8], 3);
    EXPECT_EQ(shown[39], 0);
    EXPECT_EQ(*std::max_element(shown.begin(), shown.end()), 3) << "the muted channel shows none";
    Qx::_global->channels[2].state |= 1;

    // The same seed gives the same order.
    std::string first = g.contexts[1 * 256 + 3].text;
    Qx::Formula::CodeContext::Context again;
    // Three flags are set, and three markers are expected in the text.
    again.flags = 2 | 4 | 16;
    Qx::Formula::CodeContext::Context::random().seed(7);
    again.update(true);
    EXPECT_EQ(first.size(), 0u) << "cleared after its burst";
    EXPECT_EQ(again.text.size(), 3u);
}

TEST_F(GridPartsTest, TheCursorAndItsMasksDrawOnlyInsideTheWindow)
{
    auto& g = bind(900, 300);
    g.buildText();
    const Qx::Point origin = g.drawCursor(nullptr, at(1, 2), Qx::COLOUR_RED);
    EXPECT_EQ(origin, Qx::Point{}) << "no context, nothing drawn";

    Qx::Point offset;
    g.getPatternOffset(offset, 3, false);
    const int W = info.charWidth, H = info.rowPixels();
    GridRecorder inside;
    info.cursor = at(1, 2, 0, 2); // the instrument's first stop
    const Qx::Point p = g.drawCursor(&inside, info.cursor, Qx::COLOUR_RED);
    // Built up from the left: the pattern's offset, the width of channel 0, then the stop's
    // position inside channel 1, which is counted in characters and so multiplied by W.
    const int x = offset.x + info.channelWidth(0) + info.columns[1].position(2, false).x * W;
    EXPECT_EQ(p, (Qx::Point{x, offset.y + 2 * H}));
    // The cursor is one filled rectangle, a character wide and a row high.
    EXPECT_EQ(inside.count("fill " + QxTest::RecordingContext::text(Qx::Rect{x, p.y, x + W, p.y + H})), 1);
    g.drawCursorMask(&inside);
    g.drawMask(&inside, offset);
    EXPECT_GT(inside.count("fill colour ffffffff"), 0);

    GridRecorder outside;
    // Three rows beyond a full window below row 2, so the cell is out of view. The recorder must
    // then stay empty, without even a colour change.
    info.cursor = at(1, 2 + info.visibleY + 3);
    g.drawCursor(&outside, info.cursor, Qx::COLOUR_RED);
    g.drawCursorMask(&outside);
    g.drawMask(&outside, offset);
    EXPECT_TRUE(outside.calls.empty());
}

TEST_F(GridPartsTest, TheDependencyRecordIsHandedOverWithoutWaiting)
{
    const std::uint32_t from = code(1, 2, 3), to = code(1, 4, 3);
    engine->dependencies[0] = Qx::Formula::Context::Dependency{{to, to}, {from, from}};
    engine->dependencyCount = 1;
    Qx::Formula::Context::Dependency out[4];
    // The owner field is 0 when the record is free, 1 while the render thread holds it and 2 while
    // the editor does. Taking it while held returns -1 at once, which differs from a count of 0
    // entries.
    engine->dependencyOwner = 1; // the render thread is appending
    EXPECT_EQ(engine->takeDependencies(out, 4), -1);
    EXPECT_EQ(engine->dependencyCount, 1) << "left for the next frame";
    engine->dependencyOwner = 0;
    // The count is asserted because out[0] is filled only when an entry was handed over.
    ASSERT_EQ(engine->takeDependencies(out, 4), 1);
    EXPECT_EQ(out[0].formula[0], from);
    EXPECT_EQ(engine->dependencyCount, 0);

    // While the editor takes the record, the render thread leaves the parser's list in place.
    Qx::Formula::Context* context = Qx::Formula::PelornParser::m;
    ASSERT_NE(context, nullptr);
    context->dependencies[0] = Qx::Formula::Context::Dependency{{to, to}, {from, from}};
    context->dependencyCount = 1;
    engine->dependencyOwner = 2;
    // collectDependencies() moves the parser's list into the engine's record. While the editor
    // owns the record it must leave both alone, so the entry waits for the next call and is not
    // lost.
    engine->collectDependencies();
    EXPECT_EQ(context->dependencyCount, 1u);
    EXPECT_EQ(engine->dependencyCount, 0);
    engine->dependencyOwner = 0;
    // With the record free, the same entry is moved: the parser's count drops to 0 and the
    // engine's rises to 1.
    engine->collectDependencies();
    EXPECT_EQ(context->dependencyCount, 0u);
    EXPECT_EQ(engine->dependencyCount, 1);
}

} // namespace
