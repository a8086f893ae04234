// The pattern editor's command menus shown as tree rows: titles and first bindings from the
// live scheme, items without a command left out, shared and owned submenus.
#include "base/PelornCommandScheme.h"
#include "editor/CommandMenu.h"
#include "ui/Treeview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns the global command menus into tree views and compares the rows with the live command
// scheme. The fixture fills the scheme before a test and empties it after, and the views take
// titles and bindings from it while addCommands runs. labels reads just the direct children of a
// node, so an expected list covers one level and a submenu needs a call of its own. The last test
// works on the menu objects alone, without fixture or view, and checks what copying does to
// submenus.
std::vector<std::string> labels(const Qx::Tree* node)
{
    std::vector<std::string> out;
    for (const Qx::Tree* child : node->GetChildren())
        out.push_back(child->label);
    return out;
}

class CommandMenus : public ::testing::Test
{
protected:
    // The scheme is global, so it is filled afresh here; the Ctrl-Insert binding one test adds
    // would otherwise reach the next.
    void SetUp() override { Qx::_commands.init(); }
    void TearDown() override { Qx::_commands.children.clear(); }
};

TEST_F(CommandMenus, ShownMenusFollowTheSchemeAndLeaveOutMissingCommands)
{
    Qx::PelornTreeview pattern(Qx::Rect{0, 0, 200, 100}, nullptr);
    pattern.addCommands(Qx::PatternMenuItems);
    // Eleven items give six rows: those without a command are dropped, but separators stay, even
    // two in a row.
    EXPECT_EQ(labels(pattern.getRoot()),
              (std::vector<std::string>{"Insert rows in song", "Delete rows from song", "-",
                                        "&Pattern Settings\tF2", "-", "-"}));
    EXPECT_EQ(pattern.getRoot()->GetChildren()[3]->id.value, Qx::PatternOptions);
    EXPECT_STREQ(pattern.getRoot()->GetChildren()[3]->key, "PatternEditor");

    // A binding changed in the scheme shows at once; the go-to menu has one real command.
    Qx::_commands.getChild("PatternEditor.InsertInSong")->addKey(Qx::PelornKeyCode("Ctrl-Insert", 0));
    Qx::PelornTreeview again(Qx::Rect{0, 0, 200, 100}, nullptr);
    again.addCommands(Qx::PatternMenuItems);
    EXPECT_EQ(again.getRoot()->GetChildren()[0]->label, "Insert rows in song\tCtrl-Insert");
    Qx::PelornTreeview go(Qx::Rect{0, 0, 200, 100}, nullptr);
    go.addCommands(Qx::GotoMenuItems);
    // Nine items shrink to one command and three separators.
    EXPECT_EQ(labels(go.getRoot()), (std::vector<std::string>{"Pattern Editor\tF2", "-", "-", "-"}));

    Qx::PelornTreeview main(Qx::Rect{0, 0, 200, 100}, nullptr);
    main.addCommands(Qx::MenuItems);
    const std::vector<std::string> top = labels(main.getRoot());
    // Must stop the test on failure, since the rows are indexed up to 15 below.
    ASSERT_EQ(top.size(), 16u);
    // The keys as pressed here: the scheme's Cmd is the Ctrl key on Linux.
    EXPECT_EQ(top[0], "Context &Help\tCtrl-h");
    EXPECT_EQ(top[2], "Cu&t\tCtrl-x");
    // This row opens the paste submenu, and its label carries no key.
    EXPECT_EQ(top[4], "&Paste");
    EXPECT_EQ(top[15], "P&layback");
    const Qx::Tree* notes = main.getRoot()->GetChildren()[7];
    ASSERT_EQ(labels(notes).size(), 10u);
    EXPECT_EQ(labels(notes->GetChildren()[0]).front(), "Select &all\tCtrl-a");
    const Qx::Tree* playback = main.getRoot()->GetChildren()[15];
    EXPECT_EQ(labels(playback)[4], "Play &Pattern\tF6");
}

TEST(CommandMenu, CopiesOwnTheirSubmenusAndShareTheOthers)
{
    Qx::CommandMenu copy = Qx::NoteMenuItems;
    ASSERT_EQ(copy.items.size(), 10u);
    // An owned submenu is cloned with its menu, so the pointers differ while the contents match.
    EXPECT_NE(copy.items[0].submenu, Qx::NoteMenuItems.items[0].submenu);
    EXPECT_EQ(copy.items[0].submenu->items.size(), 7u);
    Qx::CommandMenu main = Qx::MenuItems;
    // A shared submenu keeps pointing at the one global menu, and owned is false.
    EXPECT_EQ(main.items[4].submenu, &Qx::PasteMenuItems);
    EXPECT_FALSE(main.items[4].owned);
    const size_t sizes[] = {Qx::MenuItems.items.size(),        Qx::PasteMenuItems.items.size(),
                            Qx::NoteMenuItems.items.size(),    Qx::InstrumentMenuItems.items.size(),
                            Qx::PatternMenuItems.items.size(), Qx::ChannelMenuItems.items.size(),
                            Qx::FileMenuItems.items.size(),    Qx::UndoMenuItems.items.size(),
                            Qx::OptionsMenuItems.items.size(), Qx::PlaybackMenuItems.items.size(),
                            Qx::GotoMenuItems.items.size()};
    EXPECT_EQ(std::vector<size_t>(std::begin(sizes), std::end(sizes)),
              (std::vector<size_t>{16, 4, 10, 9, 11, 16, 5, 3, 9, 11, 9}));
}

} // namespace
