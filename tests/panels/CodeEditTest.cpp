// The code text box: the token at the cursor, the keyword pop-up with its completion, and the
// labels and addresses found in code.
#include "formula/FormulaHelp.h"
#include "panels/PelornCodeEdit.h"
#include "pattern/PelornEditInfo.h"
#include "tests/support/Drawing.h"
#include "tests/support/WidgetKeys.h"
#include "ui/Keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Qx::PelornCodeEdit;
namespace Keys = Qx::Keys;

// Each test drives one empty multi-line box of 400 by 200 through key events and then reads the
// box's public state. The box keeps a pointer to info, so info is declared before it: members are
// destroyed in reverse order, and the box goes first.
class CodeEditTest : public ::testing::Test
{
protected:
    CodeEditTest()
    {
        QxTest::installTestScheme();
        info.charWidth = 8;
        info.rowHeight = 12;
        // The same 8 by 12 cell is also written through the base type, so code that sees only an
        // EditInfo reads the same size as code that holds the derived one.
        static_cast<Qx::Graphics::EditInfo&>(info).charWidth = 8;
        static_cast<Qx::Graphics::EditInfo&>(info).rowHeight = 12;
        box.init(Qx::Rect{0, 0, 400, 200}, PelornCodeEdit::kMultiLine, "", false);
        box.editInfo = &info;
    }
    ~CodeEditTest() override { QxTest::clearScheme(); }

    // Sends one key event per character, so the token and the pop-up are worked out again after
    // every letter, which setText with the whole string would not exercise.
    void type(const std::string& text)
    {
        for (char c : text) {
            Qx::PelornKeyCode k = QxTest::character(c);
            box.keyboard(k);
        }
    }
    void press(uint8_t virt, uint8_t modifier = 0)
    {
        Qx::PelornKeyCode k = QxTest::virtualKey(virt, modifier);
        box.keyboard(k);
    }
    // The continuation every key starting with the token shares past it (no further dot).
    static std::string expectedCompletion(const std::string& token)
    {
        std::vector<Qx::Syntax::Match> matches;
        Qx::FormulaHelp::find(token, matches);
        std::string common;
        for (size_t k = 0; k < matches.size(); ++k) {
            // The cut needs a key at least as long as the token; find must therefore return only
            // keys that begin with it.
            const std::string rest = std::string(matches[k].row->key).substr(token.size());
            if (k == 0) {
                common = rest;
                continue;
            }
            // Case is ignored in the comparison, but the letters kept are those of the first
            // match. Remainders "itch" and "item" would agree for n = 2 and leave "it".
            size_t n = 0;
            while (n < common.size() && n < rest.size() && std::tolower(common[n]) == std::tolower(rest[n]))
                ++n;
            common.resize(n);
        }
        // When the keys share nothing further, the whole remainder of the first one is expected.
        // The test for empty matches comes first because matches[0] would not exist.
        return common.empty() && !matches.empty() ? std::string(matches[0].row->key).substr(token.size())
                                                  : common;
    }

    Qx::PelornEditInfo info;
    PelornCodeEdit box;
};

TEST_F(CodeEditTest, TokensSkipBracketedParts)
{
    struct Case
    {
        const char* text;
        bool withDot;
        const char* token;
        bool found;
    };
    // The cursor stands at the end of each text. Bracketed parts are left out of the token, so
    // "a[1:2].v" gives "a.v"; without the dot the search stops at it and gives "pit". A capital
    // ends the token too, hence "in" from "Sin".
    const Case cases[] = {
        {"a[1:2].v", true, "a.v", true},
        {"cell[3:4].pit", true, "cell.pit", true},
        {"cell[3:4].pit", false, "pit", true},
        {"x = sin", true, "sin", true},
        {"x = [", true, "[", true},
        {"a[[1]:2].v", true, "a.v", true},
        {"1 + ", true, "", false},
        {"", true, "", false},
        {"Sin", true, "in", true},
    };
    for (const Case& c : cases) {
        box.setText(c.text);
        // Starting from "stale" shows that getToken also empties the string when it returns false.
        std::string token = "stale";
        EXPECT_EQ(box.getToken(token, int(std::string(c.text).size()), c.withDot), c.found) << c.text;
        EXPECT_EQ(token, c.token) << c.text;
    }
}

TEST_F(CodeEditTest, TypingOpensThePopupAndTabInsertsTheCommonContinuation)
{
    type("x = sin");
    ASSERT_FALSE(box.matches.empty());
    // rfind with position 0 tries only the start of the key, so a result of 0 means that the key
    // begins with "sin".
    for (const Qx::Syntax::Match& m : box.matches)
        EXPECT_EQ(std::string(m.row->key).rfind("sin", 0), 0u) << m.row->key;
    EXPECT_TRUE(box.isModal());
    press(Keys::Tab);
    EXPECT_EQ(box.getText(), "x = sin" + expectedCompletion("sin"));

    // Keys with a shared continuation: Tab inserts only what they share.
    box.setText("");
    // The cursor is put back by hand, so the next characters enter at the start of the emptied
    // text.
    box.setCursorIndex(0);
    type("guitar.distortion.p");
    ASSERT_GE(box.matches.size(), 2u);
    const std::string shared = expectedCompletion("guitar.distortion.p");
    EXPECT_EQ(box.completion, shared);
    EXPECT_EQ(box.getHelpText(), box.listText);
    EXPECT_NE(box.listText.find(" | "), std::string::npos);
    // Return accepts the completion just as Tab does, and adds no line break while the pop-up is
    // open.
    press(Keys::Return);
    EXPECT_EQ(box.getText(), "guitar.distortion.p" + shared);

    // No shared continuation: the first key's.
    box.setText("");
    box.setCursorIndex(0);
    type("s");
    ASSERT_GE(box.matches.size(), 2u);
    EXPECT_EQ(box.completion, expectedCompletion("s"));
}

TEST_F(CodeEditTest, EscapeClosesThePopupWithoutChangingTheText)
{
    type("guitar.distortion.p");
    ASSERT_TRUE(box.isModal());
    press(Keys::Escape);
    EXPECT_EQ(box.getText(), "guitar.distortion.p");
    EXPECT_FALSE(box.isModal());
    EXPECT_TRUE(box.matches.empty());
    EXPECT_EQ(box.syntax, nullptr) << "more than one match sets no syntax row";
}

TEST_F(CodeEditTest, EnterWithAModifierIsAPlainEnter)
{
    type("guitar.distortion.p");
    ASSERT_TRUE(box.isModal());
    press(Keys::Enter, Qx::PelornKeyCode::Ctrl);
    EXPECT_EQ(box.getText(), "guitar.distortion.p") << "Ctrl+Enter gives the text back unedited";
    // Ctrl+Enter left the text as it was, so this starts from the same string. The box is
    // multi-line: Shift+Enter adds a line break and none of the completion.
    press(Keys::Enter, Qx::PelornKeyCode::Shift);
    EXPECT_EQ(box.getText(), "guitar.distortion.p\n");
}

TEST_F(CodeEditTest, AnExactSingleMatchBecomesTheSyntaxRow)
{
    type("x = sin(");
    ASSERT_NE(box.syntax, nullptr);
    EXPECT_STREQ(box.syntax->key, "sin(");
    const std::string help = box.getHelpText();
    EXPECT_EQ(help, std::string(box.syntax->usage) + " - " + box.syntax->description);
    // A key that is no pop-up character keeps the row without opening the pop-up.
    press(Keys::Left);
    // Left and Right bring the cursor back behind "sin(", so the same token is found again, this
    // time by keys that type nothing.
    press(Keys::Right);
    EXPECT_NE(box.syntax, nullptr);
    EXPECT_FALSE(box.isModal());
}

TEST_F(CodeEditTest, ThePopupListsTheKeywordsUnderTheToken)
{
    type("x = guitar.distortion.p");
    auto ctx = QxTest::drawToPng(420, 220, 0x000000FF, [&](Qx::VSTDrawContext& dc) {
        box.drawOverlay(&dc, Qx::Point{10, 10});
    });
    // The list's background starts under the first character of the token's last part (the
    // token without the dot), on the next line.
    const int left = 10 + int(std::string("x = guitar.distortion.").size()) * 8;
    // The 22 characters up to the last dot put left at 10 + 22 * 8 = 186. The samples are at x 188
    // and 166 on the line below, and at 188 on the typed line; black means that nothing was drawn
    // there.
    EXPECT_NE(QxTest::rgb(*ctx, left + 2, 10 + 12 + 2), 0x000000u);
    EXPECT_EQ(QxTest::rgb(*ctx, left - 20, 10 + 12 + 2), 0x000000u);
    EXPECT_EQ(QxTest::rgb(*ctx, left + 2, 10 + 2), 0x000000u) << "nothing over the typed line";
}

TEST(CodeText, LabelsAreFoundOnlyInsideThem)
{
    using Qx::Code::labelAt;
    struct Case
    {
        const char* text;
        int pos;
        int length;
        int start;
    };
    // The position must be on a character of the label: "@intro" at 4 covers 4 to 9, so 10 already
    // misses. Capitals do not belong to a label, which leaves only the "@" of "@Intro", while
    // digits and underscores do.
    const Case cases[] = {
        {"@intro[2:16]", 3, 6, 0}, {"x = @intro + 1", 6, 6, 4}, {"x = @intro + 1", 10, 0, 0},
        {"x = @intro", 10, 0, 0},  {"@Intro", 0, 1, 0},         {"@Intro", 1, 0, 0},
        {"no label", 3, 0, 0},     {"a@b_9 c", 2, 4, 1},
    };
    for (const Case& c : cases) {
        int start = -1;
        EXPECT_EQ(labelAt(c.text, c.pos, &start), c.length) << c.text << " at " << c.pos;
        if (c.length) {
            EXPECT_EQ(start, c.start) << c.text;
        }
    }
}

TEST(CodeText, AddressesAreTheInnermostBracketsAroundTheCursor)
{
    using Qx::Code::addressAt;
    struct Case
    {
        const char* text;
        int pos;
        int length;
        int start;
    };
    // Both brackets count as inside: "[2:16]" at 1 covers 1 to 6, and 7 misses. In "[[1]:2]"
    // position 4 is past the inner pair, so the outer one is returned. A bracket without its
    // partner gives 0, and on a label the label itself is the address.
    const Case cases[] = {
        {"x[2:16].pitch", 3, 6, 1}, {"x[2:16].pitch", 2, 6, 1}, {"x[2:16].pitch", 6, 6, 1},
        {"x[2:16].pitch", 7, 0, 0}, {"[[1]:2]", 4, 7, 0},       {"[[1]:2]", 2, 3, 1},
        {"[2:16", 2, 0, 0},         {"2:16]", 2, 0, 0},         {"@intro[2:16]", 2, 6, 0},
    };
    for (const Case& c : cases) {
        int start = -1;
        EXPECT_EQ(addressAt(c.text, c.pos, &start), c.length) << c.text << " at " << c.pos;
        if (c.length) {
            EXPECT_EQ(start, c.start) << c.text << " at " << c.pos;
        }
    }
}

TEST(CodeText, AddressTextsNameOnlyWhatDiffersFromThePanelsCell)
{
    const Qx::Position panel{3, 0, 0, 10, 0};
    struct Case
    {
        Qx::Position cell;
        bool withChannel;
        const char* text;
    };
    // Channels are written counting from 1 and rows from 0, so channel 5, row 16 reads "[6:16]".
    // The last field appears after a dot when it is not 0, and withChannel writes the channel even
    // where it equals the panel's.
    const Case cases[] = {
        {{3, 0, 0, 16, 0}, false, "[16]"},   {{5, 0, 0, 16, 0}, false, "[6:16]"},
        {{3, 0, 0, 16, 2}, false, "[16.2]"}, {{3, 0, 0, 16, 0}, true, "[4:16]"},
        {{0, 0, 0, 0, 1}, true, "[1:0.1]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qx::Code::addressText(c.cell, panel, c.withChannel), c.text);
}

} // namespace
