// Text menus, the help menu and what its entries do; the version text and the update check.
#include "editor/HelpMenu.h"
#include "editor/PelornHelpUI.h"
#include "platform/cocoa/Workspace.h"
#include "tests/editor/EditorShellSupport.h"
#include "ui/Treeview.h"
#include "ui/VSTMainFrame.h"
#include "tests/support/HelpBrowserDouble.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Qx::HelpMenu;
using Qx::Menu;

namespace {

// The entries of a submenu found by its heading, searched depth first.
const Menu* submenu(const Menu& menu, const char* heading)
{
    // An item's own label is compared before its submenu is searched, and that submenu before the
    // next item, so the first match in menu order wins if a heading occurs twice. A heading that
    // is not found gives nullptr, which callers check before use.
    for (const Menu::Item& item : menu.items) {
        if (item.submenu && std::strcmp(item.label, heading) == 0) return item.submenu;
        if (item.submenu)
            if (const Menu* found = submenu(*item.submenu, heading)) return found;
    }
    return nullptr;
}

// Collects the keys of every entry with this id in menu order, a submenu's keys at the place of
// its heading. The tests below cut this list by position, so moving a group of entries in the menu
// shifts what they compare.
std::vector<std::string> keys(const Menu& menu, int id)
{
    std::vector<std::string> out;
    for (const Menu::Item& item : menu.items) {
        if (item.id == id) out.push_back(item.key);
        if (item.submenu)
            for (const std::string& k : keys(*item.submenu, id))
                out.push_back(k);
    }
    return out;
}

} // namespace

TEST(TextMenu, OwnedSubmenusAreCopiedDeeplyAndDestroyedOnceSharedOnesAreShared)
{
    Menu shared{{1, "shared entry"}};
    Menu* copyOfOwned = nullptr;
    {
        // One branch is owned and nested two deep; the other points at shared, with the final
        // false marking it as not owned. shared is declared outside the block because it has to
        // outlive every menu that points to it.
        Menu menu{{"Owned", {{2, "inner"}, {"Deeper", {{3, "deepest", "key"}}}}},
                  {-1, "Shared", "", &shared, false}};
        Menu copy = menu;
        ASSERT_NE(copy.items[0].submenu, menu.items[0].submenu) << "a copy owns copies";
        EXPECT_EQ(copy.items[1].submenu, &shared);
        // find() descends into submenus and needs both id and key to match: the right id with
        // another key finds nothing.
        ASSERT_NE(copy.find(3, "key"), nullptr);
        EXPECT_EQ(copy.find(3, "other"), nullptr);
        std::vector<Menu> moved;
        moved.push_back(std::move(copy));
        moved.emplace_back(menu); // copies and moves inside a growing vector
        // Points into the vector's second menu and is valid only until the block ends, so it is
        // read here and not afterwards.
        copyOfOwned = moved[1].items[0].submenu;
        EXPECT_EQ(copyOfOwned->items.size(), 2u);
    }
    // Every owned submenu went exactly once (the sanitizers watch); the shared one stays.
    EXPECT_EQ(shared.items.size(), 1u);
}

TEST(HelpMenuData, TheTutorialExerciseExampleAndEtudeEntriesCarryTheirKeys)
{
    const Menu& menu = HelpMenu::menu();
    const Menu* tutorials = submenu(menu, "Tutorials");
    ASSERT_NE(tutorials, nullptr);
    EXPECT_EQ(tutorials->items.size(), 19u);
    std::vector<std::string> tutorialKeys;
    for (const Menu::Item& item : tutorials->items)
        if (item.id == HelpMenu::Tutorial) tutorialKeys.push_back(item.key);
    ASSERT_EQ(tutorialKeys.size(), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(tutorialKeys[size_t(i)], "Tutorial" + std::to_string(i + 1) + ".zip");
    const Menu::Item* fifteen = menu.find(HelpMenu::Tutorial, "Tutorial15.zip");
    ASSERT_NE(fifteen, nullptr);
    EXPECT_STREQ(fifteen->label, "-T15. Crowd-driven Music");
    EXPECT_TRUE(fifteen->isTitle()) << "cannot be chosen";
    EXPECT_FALSE(menu.find(HelpMenu::Tutorial, "Tutorial14.zip")->isTitle());
    EXPECT_EQ(tutorials->items.back().id, HelpMenu::VideoTutorials);

    const std::vector<std::string> all = keys(menu, HelpMenu::Tutorial);
    // The list starts with the 15 tutorials, so the 8 exercises are at 15 to 22; the Velk
    // exercises are the last 4 of the 31.
    const std::vector<std::string> exercises(all.begin() + 15, all.begin() + 23);
    EXPECT_EQ(exercises,
              (std::vector<std::string>{"Introduction.kv", "Overture.kv", "Harmony.kv", "Layering.kv",
                                        "Rhythm.kv", "Chords.kv", "Dynamics.kv", "Counterpoint.kv"}));
    const std::vector<std::string> velk(all.end() - 4, all.end());
    EXPECT_EQ(velk, (std::vector<std::string>{"ExerciseVelk1.1.zip", "ExerciseVelk1.2.zip",
                                              "ExerciseVelk1.3.zip", "ExerciseVelk1.4.zip"}));
    EXPECT_EQ(all.size(), 31u);

    // The first five headings hold the examples, 6 + 4 + 6 + 6 + 3 = 25, and the last four the
    // etudes, 13 + 16 + 10 + 5 = 44, which are the totals checked after the loop.
    struct Category
    {
        const char* heading;
        size_t entries;
    } categories[] = {{"Classical", 6},
                      {"Film / TV", 4},
                      {"Rock / Pop", 6},
                      {"Generative", 6},
                      {"Other", 3},
                      {"Classical / Soundtrack", 13},
                      {"Rock / Pop / Metal", 16},
                      {"Synth / Electronic", 10},
                      {"Jazz / Funk / Soul", 5}};
    for (const Category& c : categories) {
        const Menu* m = submenu(menu, c.heading);
        ASSERT_NE(m, nullptr) << c.heading;
        EXPECT_EQ(m->items.size(), c.entries) << c.heading;
    }
    EXPECT_EQ(menu.count(HelpMenu::Example), 25);
    EXPECT_EQ(menu.count(HelpMenu::Etude), 44);
    const Menu* generative = submenu(menu, "Generative");
    EXPECT_STREQ(generative->items[0].key, "Jazz.zip");
    EXPECT_STREQ(generative->items[2].key, "Corvane.zip");
    EXPECT_STREQ(generative->items[4].key, "Fractal.zip");
}

TEST(VersionText, NumbersReadAsDottedVersionsAndTheLastBetasAsTheirNumber)
{
    // The second and third decimals form the last part: 1.709 gives 9, 1.71 gives 10, 1.75 gives
    // 50, and zeros there drop it. From 1.99 on the next two digits are the beta number, so 1.9912
    // is beta 12. Most of these values have no exact binary form, so cutting digits off without
    // rounding could show one too few.
    struct Case
    {
        double version;
        const char* text;
    } cases[] = {{1.709, "1.7.9"},
                 {1.71, "1.7.10"},
                 {1.75, "1.7.50"},
                 {2.0, "2.0"},
                 {1.9912, "2.0 Beta 12 (Intel)"},
                 {1.0, "1.0"},
                 {1.7, "1.7"},
                 {1.99, "2.0 Beta 0 (Intel)"}};
    for (const Case& c : cases) {
        char out[32] = {};
        Qx::VersionString(out, c.version);
        EXPECT_STREQ(out, c.text) << c.version;
    }
}

namespace {

// The list of opened URLs is shared by the whole process, so it is emptied for each test;
// otherwise links from an earlier test would spoil the exact comparison.
class HelpMenuShell : public QxTest::Shell
{
protected:
    HelpMenuShell()
    {
        make();
        Platform::Cocoa::clearOpenedURLs();
    }
};

} // namespace

TEST_F(HelpMenuShell, BuildPoursTheMenuAndPrepareLabelsAndChecksTheEntries)
{
    HelpMenu button(editor->mainFrame->root(), Qx::Rect{0, 0, 60, 20}, "Help", Qx::COLOUR_WHITE,
                    Qx::COLOUR_WHITE, nullptr);
    button.build();
    Qx::PelornDropList& list = button.getDropList();
    // Both nodes are looked up once and kept across the prepare() calls, which relabel them in
    // place. They are not used after the second build(), which fills the list afresh.
    Qx::Tree* first = list.find(TreeNode::ID{0, HelpMenu::ShowHelp});
    ASSERT_NE(first, nullptr);
    Qx::Tree* tutorial = list.find(TreeNode::ID{0, HelpMenu::Tutorial}, "Tutorial3.zip");
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(tutorial->label, "3. Data and Addresses*");

    button.prepare(true, "Tutorial3.zip");
    EXPECT_EQ(first->label, "Hide Help");
    EXPECT_EQ(tutorial->label, "-X3. Data and Addresses*");
    // An empty key has to take the "-X" mark off the entry again, not merely leave other entries
    // unmarked.
    button.prepare(false, "");
    EXPECT_EQ(first->label, "Show Help");
    EXPECT_EQ(tutorial->label, "3. Data and Addresses*");
    button.build();
    EXPECT_EQ(list.getChildren(false, false), int(HelpMenu::menu().items.size())) << "built again, not added";
}

TEST_F(HelpMenuShell, EntriesOpenTheirPagesAndTheVideoLinkAndAnEntryWithoutIdDoesNothing)
{
    editor->helpMenu(HelpMenu::VideoTutorials, "");
    EXPECT_EQ(Platform::Cocoa::openedURLs(), std::vector<std::string>{HelpMenu::videoLink});

    // Records the pages shown from here on. Exactly two are expected after four calls, so neither
    // -1 nor the unused id 7 may open one.
    QxTest::HelpBrowserDouble browser;
    editor->helpMenu(HelpMenu::GettingStarted, "");
    editor->helpMenu(HelpMenu::EtudesIntroduction, "");
    editor->helpMenu(-1, "");
    editor->helpMenu(7, "");
    using Shown = QxTest::HelpBrowserDouble::Shown;
    EXPECT_EQ(browser.shown,
              (std::vector<Shown>{{"res://Welcome.htm", false, true}, {"res://Etudes.htm", false, true}}));

    // The code reference is generated into the preferences folder and shown from there.
    editor->helpMenu(HelpMenu::CodeReference, "");
    const std::string reference = prefs("~zelkref.htm");
    ASSERT_TRUE(fs::exists(reference));
    EXPECT_NE(QxTest::readFile(reference).find("<html"), std::string::npos);
    EXPECT_TRUE(editor->help->visible);
    editor->helpMenu(HelpMenu::ShowHelp, "");
    EXPECT_FALSE(editor->help->visible) << "the first entry toggles";
}

TEST_F(HelpMenuShell, TheUpdateCheckSetsTheFlagForANewerVersionAndFetchesNothingWithoutAFetcher)
{
    plugin.version = 1.709;
    engine->setPlugin(&plugin);
    ASSERT_EQ(Qx::IPlugin::getVersion(), 1.709);
    // Static so that the lambda can reach them without a capture; served is the reply for the
    // current case and asked gathers the addresses requested.
    static std::string served;
    static std::vector<std::string> asked;
    Qx::PelornEditor::fetch = [](const char* url, std::string& reply) {
        asked.push_back(url);
        reply = served;
        return true;
    };
    // The third field of the reply is the version in thousandths. The plugin's 1.709 counts as
    // 1709, so 1710 is newer and 1709 is not; a reply that cannot be read leaves the flag alone.
    struct Case
    {
        const char* reply;
        bool newer;
    } cases[] = {{"s,1,1710,p,0,0", true}, {"s,1,1709,p,0,0", false}, {"garbage", false}, {"", false}};
    for (const Case& c : cases) {
        // The flag is static and would otherwise stay true from the first case.
        Qx::PelornEditor::bUpdate = false;
        served = c.reply;
        Qx::CheckUpdate(nullptr);
        EXPECT_EQ(Qx::PelornEditor::bUpdate, c.newer) << c.reply;
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], std::string(Qx::updateServer) + "/version.txt");
    // fetch is static too, so clearing it both sets up the last check and keeps this lambda from
    // serving later tests.
    Qx::PelornEditor::fetch = nullptr;
    Qx::PelornEditor::bUpdate = false;
    Qx::CheckUpdate(nullptr);
    EXPECT_FALSE(Qx::PelornEditor::bUpdate);
}
