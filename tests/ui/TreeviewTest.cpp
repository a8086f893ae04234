// Tree views, drop lists and the key list: tree building, keys, pointer, the pop-up menus as
// the menu runner receives them and the menu paths read back from its answers.
#include "editor/CommandMenu.h"
#include "editor/Menu.h"
#include "editor/PelornEditor.h"
#include "platform/cocoa/Menu.h"
#include "tests/support/Drawing.h"
#include "tests/ui/MenuFrame.h"
#include "tests/support/WidgetKeys.h"
#include "ui/EditorView.h"
#include "ui/Keys.h"
#include "ui/Treeview.h"
#include "ui/VSTMainFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Platform::Cocoa;
using Qx::PelornDropList;
using Qx::PelornTreeview;
using Qx::Rect;
using Qx::Tree;

using Qx::Value;
using QxTest::press;

namespace {

constexpr int kDown = 1 | 256;

// A tree view over root -> A (a1, a2 -> x), B, everything expanded.
struct SmallTree
{
    // The view has to stay the first member: members are initialised in declaration order, and the
    // nodes below it are made by calling addItem on the view, some of them with an earlier node as
    // the parent.
    PelornTreeview view{Rect{0, 0, 200, 120}, nullptr};
    Tree* A = view.addItem(1, "A", "A");
    Tree* a1 = view.addItem(2, "a1", "a1", A);
    Tree* a2 = view.addItem(3, "a2", "a2", A);
    Tree* x = view.addItem(4, "x", "x", a2);
    Tree* B = view.addItem(5, "B", "B");

    // The root, A and a2 are the nodes with children, so unfolding these three shows all six rows,
    // in the order root, A, a1, a2, x, B.
    SmallTree()
    {
        for (Tree* n : {view.getRoot(), A, a2})
            PelornTreeview::setExpanded(n, true);
    }
    // The walk goes only downwards, and Down on the last row leaves the cursor where it is. The
    // loop therefore never ends when the node lies above the cursor or inside a folded branch.
    void cursorTo(Tree* n)
    {
        // Walk with Down from the root until the node is reached.
        while (view.getCursor() != n)
            press(view, Qx::Keys::Down);
    }
};

TEST(Treeview, AddItemJoinsKeysBelowChildrenAndFindSearchesDepthFirst)
{
    PelornTreeview view(Rect{0, 0, 100, 60}, nullptr);
    Tree* a = view.addItem(1, "a", "Alpha");
    Tree* b = view.addItem(2, "b", "Beta", a);
    Tree* top = view.addItem(2, "b", "Top");
    EXPECT_STREQ(b->key, "a.b");
    EXPECT_STREQ(top->key, "b");
    EXPECT_STREQ(view.addItem(3, "c", "", view.getRoot())->key, "c") << "the root adds no prefix";

    EXPECT_EQ(view.find(TreeNode::ID{0, 2}), b) << "depth first: a's child before the later sibling";
    // The whole joined key is compared, so "b" passes over the nested node, whose key is "a.b",
    // although the search meets that one first.
    EXPECT_EQ(view.find(TreeNode::ID{0, 2}, "b"), top);
    EXPECT_EQ(view.find(TreeNode::ID{0, 2}, "a.b"), b);
    EXPECT_EQ(view.find("Top"), top);
    // The cast picks the overload that takes a key, because a bare nullptr would fit the Tree*
    // parameter just as well. A null key matches nothing, even though two nodes have the number 2.
    EXPECT_EQ(view.find(TreeNode::ID{0, 2}, static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(view.find(nullptr), nullptr);
    EXPECT_EQ(view.find(TreeNode::ID{0, 9}), nullptr);
    EXPECT_EQ(view.find(TreeNode::ID{0, 2}, top), top) << "the search starts at from";

    // The limit of 1023 characters holds for the joined key, not for the part passed in: "a."
    // takes two of them, which leaves room for 1021 k's.
    const std::string longKey(2000, 'k');
    Tree* cut = view.addItem(4, longKey.c_str(), std::string(2000, 'L').c_str(), a);
    EXPECT_EQ(std::strlen(cut->key), 1023u);
    EXPECT_EQ(std::string(cut->key).rfind("a.kkk", 0), 0u);
}

TEST(Treeview, KeysFoldAndWalkTheTree)
{
    SmallTree t;
    t.cursorTo(t.x);
    struct Step
    {
        uint8_t key;
        Tree* SmallTree::*cursor;
        bool a2Expanded;
    } steps[] = {
        {Qx::Keys::Left, &SmallTree::a2, true},  // a leaf goes to its expanded parent
        {Qx::Keys::Left, &SmallTree::a2, false}, // which then folds
        {Qx::Keys::Left, &SmallTree::A, false},  // and then the grandparent
        {Qx::Keys::Right, &SmallTree::A, false}, // expanded already: to the first child
    };
    for (const Step& s : steps) {
        const Value v = press(t.view, s.key);
        // Right leads from A to a1, which the row's cursor column does not name, so the loop ends
        // here and the check after it looks at the result.
        if (s.key == Qx::Keys::Right) break;
        EXPECT_EQ(t.view.getCursor(), t.*s.cursor);
        EXPECT_EQ(PelornTreeview::isExpanded(t.a2), s.a2Expanded);
        EXPECT_EQ(v, Value::node(t.view.getCursor()));
    }
    EXPECT_EQ(t.view.getCursor(), t.a1);

    // The second Left folded a2. Until it is unfolded x has no row, and cursorTo would go on
    // pressing Down for ever.
    PelornTreeview::setExpanded(t.a2, true);
    t.cursorTo(t.x);
    // x has no next sibling and neither has a2, so Down climbs two levels to A before it finds
    // one, B.
    press(t.view, Qx::Keys::Down);
    EXPECT_EQ(t.view.getCursor(), t.B) << "from the last row of a last child's subtree to the next sibling";
    press(t.view, Qx::Keys::Up);
    EXPECT_EQ(t.view.getCursor(), t.x) << "up onto an expanded sibling: its last visible row";
    press(t.view, Qx::Keys::Down);
    press(t.view, Qx::Keys::Down);
    EXPECT_EQ(t.view.getCursor(), t.B) << "nothing after the last row";
    press(t.view, Qx::Keys::PageUp);
    EXPECT_EQ(t.view.getCursor(), t.view.getRoot());
    press(t.view, Qx::Keys::Up);
    EXPECT_EQ(t.view.getCursor(), t.view.getRoot());
}

TEST(Treeview, APressFoldsTheCursorRowMovesToAnotherAndIgnoresTheRestBelow)
{
    SmallTree t;
    QxTest::useProjectFonts();
    auto ctx = QxTest::drawToPng(200, 120, 0x000000FF,
                                 [&](Qx::VSTDrawContext& c) { t.view.draw(&c, Value::None, true); });
    ASSERT_EQ(t.view.getRows().size(), 6u);
    const int h = t.view.getMetrics().size, m = t.view.getMetrics().margin;
    // Gives a y one pixel below a row's top edge. With a margin of 3 and a height of 15, row 1 is
    // hit at 3 + 15 + 1 = 19, and row 6, one past the last, at 94, still inside the view's 120
    // pixels.
    auto rowY = [&](int row) { return m + row * h + 1; };

    t.view.mouse(Qx::Point{10, rowY(1)}, kDown);
    EXPECT_EQ(t.view.getCursor(), t.A);
    t.view.mouse(Qx::Point{10, rowY(1)}, kDown);
    EXPECT_FALSE(PelornTreeview::isExpanded(t.A));
    t.view.mouse(Qx::Point{10, rowY(1)}, kDown);
    EXPECT_TRUE(PelornTreeview::isExpanded(t.A));
    t.view.mouse(Qx::Point{10, rowY(1)}, 1);
    EXPECT_TRUE(PelornTreeview::isExpanded(t.A)) << "only the button going down counts";
    t.view.mouse(Qx::Point{10, rowY(6)}, kDown);
    EXPECT_EQ(t.view.getCursor(), t.A);
    EXPECT_TRUE(PelornTreeview::isExpanded(t.A));

    // The focused cursor row is white across; another row is not.
    EXPECT_EQ(QxTest::rgb(*ctx, 150, 1), 0xFFFFFFu);
    // The picture was taken before the presses, with the cursor still on the root. The white row
    // is therefore the top one, and A's row keeps the black ground.
    EXPECT_EQ(QxTest::rgb(*ctx, 150, h + 1), 0u);
}

TEST(Treeview, TheCursorRowStaysInViewAndTheWheelScrolls)
{
    // Five rows fit: (78 - margin 3) / row height 15.
    PelornTreeview view(Rect{0, 0, 100, 78}, nullptr);
    for (int i = 0; i < 19; ++i)
        view.addItem(i, "k", std::to_string(i).c_str());
    PelornTreeview::setExpanded(view.getRoot(), true);
    auto draw = [&] {
        QxTest::drawToPng(100, 78, 0x000000FF,
                          [&](Qx::VSTDrawContext& c) { view.draw(&c, Value::None, false); });
    };
    draw();
    ASSERT_EQ(view.getRows().size(), 20u);
    for (int i = 0; i < 7; ++i)
        press(view, Qx::Keys::Down);
    // Seven steps from row 0 put the cursor on row 7, and the window follows only as far as
    // needed: 7 - 5 + 1 = 3.
    EXPECT_EQ(view.getFirstRow(), 3) << "row 7 is the last of five shown";
    press(view, Qx::Keys::PageDown);
    press(view, Qx::Keys::PageDown);
    EXPECT_EQ(view.getFirstRow(), 15) << "never past the last full window";
    press(view, Qx::Keys::PageUp);
    EXPECT_EQ(view.getFirstRow(), 9);
    draw();

    // A negative amount scrolls towards the end, one row for each 1.0. From row 10 ten more steps
    // would reach 20 but stop at 20 - 5 = 15, and twenty steps back stop at 0.
    EXPECT_EQ(view.wheel(Qx::Point{}, -1.0f), Value::None);
    EXPECT_EQ(view.getFirstRow(), 10);
    for (int i = 0; i < 10; ++i)
        view.wheel(Qx::Point{}, -1.0f);
    EXPECT_EQ(view.getFirstRow(), 15);
    for (int i = 0; i < 20; ++i)
        view.wheel(Qx::Point{}, 1.0f);
    EXPECT_EQ(view.getFirstRow(), 0);
}

TEST(Treeview, MenusBecomeRowsWithCommandTitlesAndShortcuts)
{
    // The key changes below go into the global Qx::_commands, which outlives this test, hence the
    // clearScheme call at the end. They have to come before addCommands, since the shortcut
    // becomes part of the row's label, after a tab.
    QxTest::installTestScheme();
    Qx::_commands.getChild("PatternEditor.Undo")->keys.clear();
    Qx::_commands.getChild("PatternEditor.Undo")->addKey(QxTest::named("F8"));
    Qx::_commands.getChild("Paste")->keys.clear();

    Qx::CommandMenu edit{{Qx::Undo, "PatternEditor"}};
    Qx::CommandMenu menu{{Qx::Copy, ""}, {Qx::Paste, ""}, {-1, "-"}, {0, "Edit", &edit}};
    PelornTreeview view(Rect{0, 0, 100, 60}, nullptr);
    view.addCommands(menu);
    const auto& rows = view.getRoot()->GetChildren();
    ASSERT_EQ(rows.size(), 4u);
    // Shown as pressed here: the stored Cmd-c is Ctrl-c on Linux.
    EXPECT_EQ(rows[0]->label, "&Copy\tCtrl-c");
    EXPECT_EQ(rows[1]->label, "&Paste");
    EXPECT_EQ(rows[2]->label, "-");
    EXPECT_EQ(rows[3]->label, "Edit");
    ASSERT_EQ(rows[3]->GetChildren().size(), 1u);
    EXPECT_EQ(rows[3]->GetChildren()[0]->label, "Undo\tF8");
    EXPECT_STREQ(rows[3]->GetChildren()[0]->key, "PatternEditor");

    PelornTreeview fromScheme(Rect{0, 0, 100, 60}, nullptr);
    fromScheme.addCommands(Qx::_commands);
    ASSERT_EQ(fromScheme.getRoot()->GetChildren().size(), 4u);
    EXPECT_EQ(fromScheme.getRoot()->GetChildren()[3]->label, "Pattern Editor");
    EXPECT_STREQ(fromScheme.getRoot()->GetChildren()[3]->GetChildren()[0]->key, "PatternEditor.Undo");

    Qx::Menu sub;
    sub.add(7, "Seven", "s");
    Qx::Menu plain;
    plain.add(1, "One", "o", new Qx::Menu(sub));
    PelornTreeview fromMenu(Rect{0, 0, 100, 60}, nullptr);
    fromMenu.addItems(plain);
    EXPECT_STREQ(fromMenu.find("Seven")->key, "o.s");
    QxTest::clearScheme();
}

TEST(KeyText, TypedCharactersModifiersNamesAndRepeats)
{
    struct Case
    {
        Qx::PelornKeyCode key;
        // Asks for the key with its modifiers even when the layout typed another character: the
        // same press reads "$" without it and "Shift-4" with it.
        bool raw;
        bool noRepeat;
        const char* text;
    };
    Qx::PelornKeyCode bang = QxTest::character('!');
    bang.modifier = 1;
    // Shift+4 that the layout typed as "$".
    Qx::PelornKeyCode shiftedFour = QxTest::character('4');
    shiftedFour.modifier = 1;
    shiftedFour.typed = '$';
    Qx::PelornKeyCode f8 = QxTest::named("F8");
    // Counts the presses after the first, so 1 gives "x 2".
    f8.repeat = 1;
    const Case cases[] = {
        {QxTest::named("Cmd-c"), false, false, "Cmd-c"},
        {bang, false, false, "Shift-!"},
        {shiftedFour, false, false, "$"},
        {shiftedFour, true, false, "Shift-4"},
        {QxTest::named("Ctrl-F5"), false, false, "Ctrl-F5"},
        {f8, false, false, "F8 x 2"},
        {f8, false, true, "F8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key.getText(c.raw, c.noRepeat), c.text);
}

// ---- drop lists and menus -------------------------------------------------------------------

class DropListTest : public QxTest::MenuFrameTest
{
protected:
    // Answers every menu with path and records whether the editor showed it as open.
    void answer(MenuPath path)
    {
        // The path is copied into the lambda because answer returns before a menu is shown; the
        // responder then serves later menus until the next answer call. menuOpen is read in here,
        // while the menu is up, as the flag is false again once showMenu returns.
        setMenuResponder([this, path](const Menu&) {
            openWhileShown = editor.menuOpen;
            return path;
        });
    }
    const Menu& shown() { return shownMenus().back(); }

    bool openWhileShown = false;
};

TEST_F(DropListTest, SpaceAndArrowsStepThroughTopEntriesAndAnEmptyListIgnoresKeys)
{
    PelornDropList list(frame(), Rect{0, 0, 100, 20}, nullptr);
    for (const char* s : {"zero", "one", "two"})
        list.addEntry(s);
    struct Case
    {
        uint8_t virt;
        int expected;
    } cases[] = {{Qx::Keys::Space, 0}, {Qx::Keys::Right, 0}, {Qx::Keys::Left, 1}};
    for (const Case& c : cases) {
        // Each key starts from entry 2, the last of three, so a step forward has to wrap round to
        // 0 and a step back gives 1.
        ASSERT_TRUE(list.setCurrent(2));
        EXPECT_EQ(press(list, c.virt), Value::integer(c.expected));
        EXPECT_EQ(list.getCurrent(), c.expected);
    }
    EXPECT_FALSE(list.setCurrent(5));

    PelornDropList empty(frame(), Rect{0, 0, 100, 20}, nullptr);
    for (uint8_t virt : {Qx::Keys::Space, Qx::Keys::Left, Qx::Keys::Return})
        EXPECT_EQ(press(empty, virt), Value::integer(-1));
    EXPECT_TRUE(shownMenus().empty());
}

TEST_F(DropListTest, MarkedLabelsColumnBreaksAndTheCheckedCurrentEntryReachTheRunner)
{
    PelornDropList list(frame(), Rect{0, 0, 100, 20}, nullptr);
    // A dash and a capital letter mark an entry: X checks it, G makes a heading, T greys it and H
    // hides it. A dash by itself is a separator. Z is no known mark, so "-Zplain" stays whole, and
    // the "&" of "&Save" is dropped from the title.
    for (const char* s : {"-Xword", "-GHeading", "-TGrey", "-", "-Hhidden", "-Zplain", "&Save"})
        list.addEntry(s);
    list.setCurrent(6);
    answer({});
    EXPECT_EQ(list.showMenu(frame(), nullptr), -1);
    const auto& items = shown().items;
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].title, "word");
    EXPECT_TRUE(items[0].checked);
    EXPECT_EQ(items[1].title, "Heading");
    EXPECT_EQ(items[1].kitFlags, VSTGUI::CMenuItem::kTitle);
    EXPECT_EQ(items[2].title, "Grey");
    EXPECT_EQ(items[2].kitFlags, VSTGUI::CMenuItem::kDisabled);
    EXPECT_TRUE(items[3].separator);
    EXPECT_TRUE(items[4].hidden);
    EXPECT_EQ(items[5].title, "-Zplain");
    EXPECT_EQ(items[6].title, "Save");
    EXPECT_TRUE(items[6].checked) << "menu flags hold 8: the current entry is checked";

    // The check is kept in the label as its "-X" prefix, so clearing the checks rewrites the label
    // itself.
    list.clearChecks();
    EXPECT_EQ(list.getEntry(0)->label, "word");

    PelornDropList columns(frame(), Rect{0, 0, 100, 20}, nullptr);
    for (int i = 0; i < 90; ++i)
        columns.addEntry(std::to_string(i).c_str());
    columns.entriesPerColumn = 27;
    // All sixteen bits but 8, the one that checks the current entry.
    columns.menuFlags = 0xFFF7;
    columns.showMenu(frame(), nullptr);
    std::vector<int> breaks;
    for (size_t i = 0; i < shown().items.size(); ++i) {
        if (shown().items[i].kitFlags & VSTGUI::CMenuItem::kUnused) breaks.push_back(int(i));
        EXPECT_FALSE(shown().items[i].checked);
    }
    EXPECT_EQ(breaks, (std::vector<int>{27, 54, 81}));
}

TEST_F(DropListTest, MenuPathsNameTheChosenNodeLevelByLevel)
{
    PelornDropList list(frame(), Rect{0, 0, 100, 20}, nullptr);
    Tree* a = list.addEntry("a");
    Tree* b = list.addEntry("b");
    list.addItem(10, "x", "x", b);
    Tree* y = list.addItem(11, "y", "y", b);
    (void)a;
    // Takes the packed choice apart: the first menu level is in the lowest byte, and 0xFF fills
    // the levels not used. Path {1, 1} is thus stored as 0xFFFF0101.
    auto bytes = [&] {
        const uint32_t v = uint32_t(list.getLastChosen().value);
        return std::vector<uint32_t>{v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24};
    };

    answer({1, 1});
    const int before = editor.redraws;
    EXPECT_EQ(list.showMenu(frame(), nullptr), 1);
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(editor.menuOpen);
    EXPECT_EQ(editor.redraws, before + 2) << "before the menu opens and after it closes";
    EXPECT_EQ(list.getLastChosen().kind, 1);
    EXPECT_EQ(bytes(), (std::vector<uint32_t>{1, 1, 0xFF, 0xFF}));
    EXPECT_EQ(PelornDropList::menuID(list.getLastChosen()), 0x0101FFFFu);
    EXPECT_EQ(list.getCursor(), y);
    EXPECT_EQ(list.getCurrentPath(), "b.y");
    EXPECT_EQ(shown().items[1].submenu[1].title, "y");

    answer({0});
    EXPECT_EQ(list.showMenu(frame(), nullptr), 0);
    EXPECT_EQ(bytes(), (std::vector<uint32_t>{0, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(list.getCursor(), a);

    // Cancelled, past the two top entries, and past b's two children: a path that names no node
    // puts the cursor back on the root, so the earlier choice does not linger.
    for (const MenuPath& none : {MenuPath{}, MenuPath{5}, MenuPath{1, 7}}) {
        answer(none);
        EXPECT_EQ(list.showMenu(frame(), nullptr), -1);
        EXPECT_EQ(list.getCursor(), list.getRoot());
    }
    EXPECT_EQ(list.showMenu(nullptr, nullptr), -1);

    // Enter and a press take the chosen index as the entry.
    answer({0});
    EXPECT_EQ(press(list, Qx::Keys::Return), Value::integer(0));
    answer({});
    EXPECT_EQ(press(list, Qx::Keys::Return), Value::integer(0)) << "cancelled: unchanged";
    answer({1});
    EXPECT_EQ(list.mouse(Qx::Point{5, 5}, kDown), Value::integer(0)) << "a sub-menu's own entry is no choice";
    // 1 is y's place inside b and also b's own place at the top level; the packed choice keeps the
    // whole path, the index does not.
    answer({1, 1});
    EXPECT_EQ(list.mouse(Qx::Point{5, 5}, kDown), Value::integer(1)) << "the index within the sub-menu";
}

TEST_F(DropListTest, AFifthMenuLevelHasNoPathByteAndStaysAPlainEntry)
{
    PelornDropList list(frame(), Rect{0, 0, 100, 20}, nullptr);
    Tree* node = nullptr;
    for (int level = 0; level < 6; ++level)
        node = list.addItem(level, "n", "n", node);
    answer({0, 0, 0, 0});
    EXPECT_EQ(list.showMenu(frame(), nullptr), 0);
    const MenuItem* item = &shown().items[0];
    for (int level = 1; level < 4; ++level) {
        ASSERT_TRUE(item->hasSubmenu) << level;
        item = &item->submenu[0];
    }
    EXPECT_FALSE(item->hasSubmenu) << "the fourth level's node has no byte for its children";
    EXPECT_EQ(uint32_t(list.getLastChosen().value), 0u);
    EXPECT_EQ(list.getCursor()->GetChildren().size(), 1u) << "the chosen node is the fourth level's";

    // Value 0 has all four bytes taken by index 0, so no level can be added. The all-ones value
    // below has four free bytes, but 255 cannot be stored in one, because it would read as unused.
    TreeNode::ID full{1, 0};
    EXPECT_FALSE(PelornDropList::extend(full, 1));
    TreeNode::ID top{1, int32_t(0xFFFFFFFF)};
    EXPECT_FALSE(PelornDropList::extend(top, 255)) << "an index needs a byte below 0xFF";
}

// The cases run on one KeyList in order, and the cancelled one expects the key set by the case
// before it. The first level gives the key's first number, with entry 0 for no key, and the
// sub-menu position gives the second.
TEST_F(DropListTest, KeyListTurnsTheChosenPathIntoAKey)
{
    Qx::KeyList keys(frame(), Rect{0, 0, 120, 20}, nullptr);
    struct Case
    {
        MenuPath path;
        Music::Key key;
    } cases[] = {
        {{7, 2}, Music::Key{7, 2}},
        {{0}, Music::Key::None},
        {{3, 0}, Music::Key{3, 0}},
        {{}, Music::Key{3, 0}}, // cancelled: the key stays
    };
    for (const Case& c : cases) {
        answer(c.path);
        keys.showMenu(frame(), nullptr);
        EXPECT_EQ(keys.key, c.key);
        for (const MenuItem& item : shown().items)
            EXPECT_FALSE(item.checked) << "the key list checks nothing";
    }
    ASSERT_EQ(shown().items.size(), 13u);
    EXPECT_EQ(shown().items[7].title, "F#/Gb");
    ASSERT_EQ(shown().items[7].submenu.size(), 3u);
    EXPECT_EQ(shown().items[7].submenu[2].title, "Minor");

    // Drawn as the key's text: the same picture as a styled drop list showing that text.
    QxTest::useProjectFonts();
    for (const Music::Key& key : {Music::Key{7, 2}, Music::Key::None}) {
        keys.key = key;
        Qx::DropList plain(frame(), Rect{0, 0, 120, 20}, nullptr);
        auto a = QxTest::drawToPng(120, 20, 0x000000FF,
                                   [&](Qx::VSTDrawContext& c) { keys.draw(&c, Value::None, false); });
        auto b = QxTest::drawToPng(120, 20, 0x000000FF, [&](Qx::VSTDrawContext& c) {
            plain.draw(&c, Value::text(key.text()), false);
        });
        EXPECT_TRUE(QxTest::sameArea(*a, *b, Rect{0, 0, 120, 20})) << key.text();
    }
}

TEST_F(DropListTest, DrawingSurvivesWrongValuesAndLongLabels)
{
    QxTest::useProjectFonts();
    PelornDropList list(frame(), Rect{0, 0, 100, 12}, nullptr);
    list.addEntry(std::string(2000, 'w').c_str());
    list.addEntry("short");
    Qx::DropList styled(frame(), Rect{0, 0, 100, 20}, nullptr);
    styled.addEntry("Entry");
    auto ctx = QxTest::drawToPng(100, 40, 0x000000FF, [&](Qx::VSTDrawContext& c) {
        list.draw(&c, Value::text("not an integer"), false);
        list.draw(&c, Value::integer(0), true);
        list.draw(&c, Value::integer(42), false);
        styled.setSize(Rect{0, 20, 100, 40});
        styled.draw(&c, Value::integer(0), false);
    });
    EXPECT_EQ(list.getCurrent(), 0) << "a missing entry leaves the current one";
    bool text = false;
    for (int y = 20; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            text = text || QxTest::rgb(*ctx, x, y) != 0;
    EXPECT_TRUE(text) << "the styled face shows its entry";
}

} // namespace

namespace {

// A name of the song's in the drop list's face: read as UTF-8, a character a cell, so the
// accented name ends where its plain letters would.
TEST_F(DropListTest, ANameWithAccentsTakesACellACharacter)
{
    QxTest::useProjectFonts();
    // Each accented letter takes two bytes, so the first name has 9 bytes for 7 characters, and a
    // cell per byte would end it two cells further right. A hex escape swallows the hex digits
    // after it; v and r are none, so the literals need no split.
    const std::string names[2] = {"Kl\xc3\xa4vi\xc3\xabr", "Klavier"}; // "Kläviër"
    int ends[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        PelornDropList list(frame(), Rect{0, 0, 160, 12}, nullptr);
        list.addEntry(names[i].c_str());
        auto ctx = QxTest::drawToPng(160, 12, 0x000000FF,
                                     [&](Qx::VSTDrawContext& c) { list.draw(&c, Value::integer(0), false); });
        // The background is sampled at x = 150, right of the names. The scan runs from x = 139 to
        // the left and stops at the first column with another colour, which is the name's right
        // end.
        const uint32_t paper = QxTest::rgb(*ctx, 150, 6);
        for (int x = 0; x < 140 && ends[i] < 0; ++x)
            for (int y = 2; y < 10; ++y)
                if (QxTest::rgb(*ctx, 139 - x, y) != paper) ends[i] = 139 - x;
    }
    // Two blank pictures would both leave -1 and pass the equality below, so an end must have been
    // found first.
    EXPECT_GT(ends[1], 0);
    EXPECT_EQ(ends[0], ends[1]);
}

} // namespace
