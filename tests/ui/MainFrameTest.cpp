/*
 * Drives the main frame against a host view, a help browser double and scripted answers to alerts
 * and menus. The fixture wires editor, page, help panel and frame together; a test then calls the
 * frame and reads the outcome from the root frame, the host, the doubles or the lists of shown
 * alerts and menus. A responder has to be set before the call that opens the alert or menu,
 * because that same call returns the answer. The tests at the end cover menu numbering, entry
 * flags and a bounded string copy.
 */
#include "base/System.h"
#include "editor/PelornEditor.h"
#include "editor/PelornHelpUI.h"
#include "platform/cocoa/Alert.h"
#include "platform/cocoa/Menu.h"
#include "platform/cocoa/RunLoop.h"
#include "tests/support/DrawMarks.h"
#include "tests/support/HelpBrowserDouble.h"
#include "tests/support/Panels.h"
#include "tests/support/TempDir.h"
#include "ui/EditorView.h"
#include "ui/Overlay.h"
#include "ui/VSTFrame.h"
#include "ui/VSTMainFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Platform::Cocoa;
using Qx::Rect;
using Strings = std::vector<std::string>;

namespace {

// The main frame is declared last and so destroyed first, while the host, editor, page and help
// panel it was wired to still exist. Keep that order when adding members.
class MainFrameTest : public ::testing::Test
{
protected:
    // The editor's page, help panel and frame pointers are filled in before create receives the
    // editor, so the root frame is built over a complete editor.
    MainFrameTest()
    {
        editor.page = &page;
        editor.help = &helpPanel;
        editor.mainFrame = &main;
        main.create(&host, &editor);
    }
    // Responders and shown lists are global to the platform layer and outlive a test. Some
    // responders capture locals of a test body by reference, so one left in place would read dead
    // variables when the next alert or menu opens.
    ~MainFrameTest() override
    {
        setAlertResponder(nullptr);
        clearShownAlerts();
        setMenuResponder(nullptr);
        clearShownMenus();
    }
    // Gives null both without a root frame and when the root is another kind of frame, hence the
    // assertion in the first test before the result is used.
    Qx::VSTFrame* root() { return dynamic_cast<Qx::VSTFrame*>(main.root()); }

    QxTest::TempDir temp;
    QxTest::HelpBrowserDouble browser;
    // Origin, width and height, unlike Rect, which holds edges: as a Rect the same area is {10,
    // 20, 810, 620}, since 10 + 800 = 810 and 20 + 600 = 620.
    EditorView host{{10, 20, 800, 600}};
    Qx::PelornEditor editor{nullptr};
    QxTest::RecordingPage page{&editor};
    Qx::PelornHelpUI helpPanel;
    Qx::VSTMainFrame main;
};

TEST_F(MainFrameTest, SizeLaysTheHelpAreaOutOnceAndHelpSizeMovesIt)
{
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(root()->getSize(), (Rect{0, 0, 800, 600}));
    EXPECT_EQ(host.helpGap, 33);
    EXPECT_EQ(host.statusHeight, 21);
    // Creation has already laid the help area out with a gap of 33. Zeroing it by hand plants a
    // mark that another layout would overwrite, so a gap still at 0 after setSize shows that the
    // unchanged rectangle was dropped.
    host.setHelpOffset(0, 0);
    main.setSize(Rect{0, 0, 800, 600});
    EXPECT_EQ(host.helpGap, 0) << "the same rectangle again sends nothing";
    // The width of 5000 is cut to 4096, while the height of 700 is below any limit met here and
    // passes unchanged.
    main.setSize(Rect{0, 0, 5000, 700});
    EXPECT_EQ(root()->getSize(), (Rect{0, 0, 4096, 700}));
    // The gap is taken from the rectangle's top edge, 40; its width and height do not show up in
    // the host's offsets.
    main.setHelpSize(Rect{0, 40, 300, 500});
    EXPECT_EQ(host.helpGap, 40);
    EXPECT_EQ(host.statusHeight, 21);

    Rect position;
    EXPECT_TRUE(main.getPosition(position));
    EXPECT_EQ(position, (Rect{10, 20, 810, 620}));
    EXPECT_EQ(main.window(), &host);

    // After destroy the frame object stays usable: redraw and help find no root and return without
    // reaching the browser or the host.
    main.destroy();
    EXPECT_EQ(main.root(), nullptr);
    main.redraw();
    main.help("a.htm", 0);
    EXPECT_TRUE(browser.shown.empty()) << "no root frame, no help";
    EXPECT_FALSE(host.isHelpVisible());
}

TEST_F(MainFrameTest, OnlyTheEditorsPageIsShownButAnOverlayPageAlwaysLeavesTheList)
{
    // One object in two roles, so that the root can hold it as its current view and in its overlay
    // list at the same time.
    struct OverlayPanel : QxTest::RecordingPanel, Qx::IOverlay
    {
        void drawOverlay(Qx::IDrawContext*, Rect) override {}
    } overlayPage;
    root()->setView(&overlayPage);
    root()->addOverlay(&overlayPage);
    QxTest::RecordingPanel other;
    // This panel is not the editor's page, so the request is refused and the view stays. The
    // current view is still taken off the overlay list, which shows that this step does not depend
    // on the new page being accepted.
    main.setPage(&other);
    EXPECT_EQ(root()->getView(), &overlayPage);
    EXPECT_TRUE(root()->getOverlays()->list().empty());

    QxTest::RecordingPanel dialog;
    root()->setForeground(&dialog);
    // Accepting the editor's page also drops the foreground panel and gives the page the root's
    // full size. It leaves the root with no pointer to the panels local to this test, which are
    // destroyed before the fixture's frame.
    main.setPage(&page);
    EXPECT_EQ(root()->getView(), &page);
    EXPECT_EQ(root()->getForeground(), nullptr);
    EXPECT_EQ(page.getSize(), (Rect{0, 0, 800, 600}));

    // The result is thrown away on purpose: taking the marks left by the steps above means that
    // the mark checked below can only come from redraw.
    QxTest::takeDrawMarks(&host);
    main.redraw();
    EXPECT_TRUE(QxTest::takeDrawMarks(&host));
}

// Uses no fixture, because the fixture always supplies a host. Without one, create makes no root
// frame; the calls that follow must then return false or leave the help panel's flags as they
// were, even when asked to turn the overlay on.
TEST(MainFrame, WithoutAHostViewNothingHappens)
{
    Qx::PelornEditor editor(nullptr);
    Qx::PelornHelpUI help;
    editor.help = &help;
    Qx::VSTMainFrame main;
    main.create(nullptr, &editor);
    EXPECT_EQ(main.root(), nullptr);
    main.setSize(Rect{0, 0, 100, 100});
    main.help(nullptr, 0);
    main.setHelpOverlay(true);
    EXPECT_FALSE(help.visible);
    EXPECT_FALSE(help.overlay);
    char result[8] = "x";
    EXPECT_FALSE(main.helpFunction("f", result, 8));
    EXPECT_FALSE(main.isHelpVisible());
    Rect r;
    EXPECT_FALSE(main.getPosition(r));
    main.redraw();
}

TEST_F(MainFrameTest, PromptButtonSetsAndCodes)
{
    struct Case
    {
        int set;
        Strings buttons;
        std::vector<int> codes;
    };
    // Codes run parallel to the labels: pressing buttons[i] must return codes[i]. A label keeps
    // its code across sets, so Cancel is 2 in the first three rows and No is 7 in the last two,
    // although their positions differ.
    const Case cases[] = {
        {1, {"OK", "Cancel"}, {1, 2}},
        {2, {"Retry", "Cancel", "Ignore"}, {4, 2, 5}},
        {3, {"No", "Yes", "Cancel"}, {7, 6, 2}},
        {4, {"No", "Yes"}, {7, 6}},
    };
    for (const Case& c : cases)
        for (size_t pressed = 0; pressed < c.codes.size(); ++pressed) {
            SCOPED_TRACE(std::to_string(c.set) + " " + std::to_string(pressed));
            // The capture by reference is sound because prompt calls the responder before it
            // returns, while the loop variable is alive. The responder is replaced right after the
            // loop for the same reason.
            setAlertResponder([&](const Alert&) { return AlertAnswer{int(pressed), ""}; });
            // The arguments are text first, then title. The title becomes the alert's prominent
            // message text and the text its smaller informative line, so swapping them would fail
            // both checks below.
            EXPECT_EQ(main.prompt("Save the song?", "Quorvalen", c.set), c.codes[pressed]);
            const Alert& shown = shownAlerts().back();
            EXPECT_EQ(shown.buttons, c.buttons);
            EXPECT_EQ(shown.messageText, "Quorvalen");
            EXPECT_EQ(shown.informativeText, "Save the song?");
            EXPECT_EQ(shown.iconName, "Quorvalen");
            EXPECT_EQ(shown.iconType, "icns");
            EXPECT_EQ(shown.style, kAlertStyleCritical);
        }
    setAlertResponder(nullptr);
    // Set 0 names no buttons at all, and the answer is still 1, the code OK has in set 1.
    EXPECT_EQ(main.prompt("Done.", "Export", 0), 1);
    EXPECT_TRUE(shownAlerts().back().buttons.empty());
    // An answer outside the buttons is Escape.
    setAlertResponder([](const Alert&) { return AlertAnswer{9, ""}; });
    // Set 3 has a Cancel button, so Escape gives its code 2. Set 4 has only No and Yes, and there
    // Escape counts as No, 7. The null text and title in the last call must not disturb this.
    EXPECT_EQ(main.prompt("?", "t", 3), 2);
    EXPECT_EQ(main.prompt("?", "t", 4), 7);
    EXPECT_EQ(main.prompt(nullptr, nullptr, 1), 2);
}

TEST_F(MainFrameTest, InputCopiesTheTypedTextUpToTheCapacity)
{
    char out[8] = "keep";
    // Answer 1 is the second button, Cancel. The typed text is then discarded and the caller's
    // buffer keeps its old content.
    setAlertResponder([](const Alert&) { return AlertAnswer{1, "typed"}; });
    EXPECT_EQ(main.input("Name:", "Rename", out, sizeof out), 2);
    EXPECT_STREQ(out, "keep");
    const Alert& shown = shownAlerts().back();
    EXPECT_EQ(shown.buttons, (Strings{"OK", "Cancel"}));
    ASSERT_TRUE(shown.hasTextField);
    EXPECT_EQ(shown.textField.width, 200);
    EXPECT_EQ(shown.textField.height, 24);

    setAlertResponder([](const Alert&) { return AlertAnswer{0, "song"}; });
    EXPECT_EQ(main.input("Name:", "Rename", out, sizeof out), 1);
    EXPECT_STREQ(out, "song");
    setAlertResponder([](const Alert&) { return AlertAnswer{0, "a much longer name"}; });
    // Eight bytes hold seven characters and the terminator, so the text is cut after "a much ",
    // whose final space is the seventh.
    EXPECT_EQ(main.input("Name:", "Rename", out, sizeof out), 1);
    EXPECT_STREQ(out, "a much ");
    // "abcdé" would end inside the two bytes of é: the whole character goes.
    setAlertResponder([](const Alert&) { return AlertAnswer{0, "abcdef\xC3\xA9"}; });
    // The typed text is 6 + 2 = 8 bytes and needs 9 with its terminator. A plain cut at 7 would
    // keep the first byte of the last character alone, so the copy stops at 6.
    EXPECT_EQ(main.input("Name:", "Rename", out, sizeof out), 1);
    EXPECT_STREQ(out, "abcdef");
}

using Shown = QxTest::HelpBrowserDouble::Shown;

// One row of the help mode table: the mode passed in and the state expected afterwards, given the
// starting state that the loop sets.
struct HelpCase
{
    int mode;
    std::vector<Shown> shown; // what the help browser is asked to show
    bool hides;
    bool visible;
    bool overlay;
};

TEST_F(MainFrameTest, HelpModesShowTheirPagesAndSetTheFlags)
{
    const std::string P = "Page.htm";
    std::string reference;
    // Mode 12 ignores the page it is given and shows this file from the preferences folder, so the
    // expected path is built by the same function.
    ASSERT_TRUE(Qx::System::GetPreferencesPath(reference, "~zelkref.htm"));
    const HelpCase cases[] = {
        {0, {{P, false, true}}, false, true, false},
        {1, {{P, false, true}}, false, true, false},
        {3, {{P, false, true}}, false, true, false},
        {6, {{P, false, true}}, false, true, true},
        {11, {{P, false, true}}, false, true, true},
        {7, {{P, true, true}}, false, true, false},
        {9, {{P, false, false}}, false, false, false},
        {8, {}, true, false, false},
        {10, {}, false, false, true},
        {4, {{P, false, true}}, false, false, true},
        {12, {{reference, false, true}}, false, true, true},
        {2, {}, false, false, true},
        {5, {}, false, false, true},
        {-1, {}, false, false, true},
        {99, {}, false, false, true},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.mode);
        // The starting flags are chosen so that a mode that does nothing leaves visible false,
        // overlay true and the help view shown. Modes 2, 5, 10, -1 and 99 expect exactly that
        // state.
        helpPanel.visible = false;
        helpPanel.overlay = true;
        browser.shown.clear();
        host.setHelpShown(true);
        main.help(P.c_str(), c.mode);
        EXPECT_EQ(browser.shown, c.shown);
        EXPECT_EQ(host.isHelpVisible(), !c.hides);
        EXPECT_EQ(helpPanel.visible, c.visible);
        EXPECT_EQ(helpPanel.overlay, c.overlay);
        // The host follows the panel's flag in each mode, even one that changes nothing. Mode 8
        // leaves it false, and the row after it, mode 10, expects true although only the panel's
        // flag was set back.
        EXPECT_EQ(host.overlayVisible, c.overlay);
        EXPECT_EQ(host.isOverlayVisible(), c.overlay);
        EXPECT_EQ(host.helpPanel, &helpPanel);
    }
}

TEST_F(MainFrameTest, HelpWithoutAPageShowsTheTemporaryPageOrTheWelcome)
{
    // Has to run before the temporary file is written: with no page given and no such file, the
    // welcome resource is shown. The same call after writeFile picks the file.
    main.help(nullptr, 0);
    std::string temporary;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(temporary, "~zelktmp.htm"));
    ASSERT_TRUE(QxTest::writeFile(temporary, "<html></html>"));
    main.help(nullptr, 0);
    // Long paths are kept whole.
    const std::string longPage = "/" + std::string(1022, 'p');
    main.help(longPage.c_str(), 0);
    EXPECT_EQ(browser.shown,
              (std::vector<Shown>{
                  {"res://Welcome.htm", false, true}, {temporary, false, true}, {longPage, false, true}}));
}

TEST_F(MainFrameTest, HelpQueriesOverlayAndFunctions)
{
    // The call succeeds before any page is open but overwrites the "x" with an empty string. Later
    // the ten-character answer is cut to five characters plus the terminator.
    char result[6] = "x";
    EXPECT_TRUE(main.helpFunction("version", result, sizeof result));
    EXPECT_STREQ(result, "") << "no help page yet, no answer";
    EXPECT_FALSE(main.isCollaborating());
    main.help("a.htm", 0);
    browser.answer = "0123456789";
    EXPECT_TRUE(main.helpFunction("version", result, sizeof result));
    EXPECT_STREQ(result, "01234");
    browser.collaborating = true;
    EXPECT_TRUE(main.isCollaborating());
    EXPECT_FALSE(main.isHelpFocused());
    main.help("a.htm", 0);
    EXPECT_TRUE(main.isHelpVisible());
    main.help("a.htm", 8);
    EXPECT_FALSE(main.isHelpVisible());

    // Taking the panel away from the host first shows that setHelpOverlay hands it over again by
    // itself, along with the overlay pointer.
    host.setHelp(nullptr);
    main.setHelpOverlay(true);
    EXPECT_EQ(host.overlay, static_cast<Qx::IOverlay*>(&helpPanel));
    EXPECT_EQ(host.getOverlay()->getOverlay(), static_cast<Qx::IOverlay*>(&helpPanel));
    EXPECT_EQ(host.helpPanel, &helpPanel);
    EXPECT_TRUE(helpPanel.overlay);
    // Runs the display already queued, so the overlay is no longer marked and the mark tested
    // below must come from redrawHelpOverlay.
    Platform::Cocoa::RunLoop::main().drain();
    ASSERT_FALSE(host.getOverlay()->needsRedraw());
    main.redrawHelpOverlay();
    EXPECT_TRUE(host.getOverlay()->needsRedraw());
    EXPECT_EQ(main.help(), &helpPanel);
}

// Menus -----------------------------------------------------------------------------------------

TEST_F(MainFrameTest, ChoosingInASubMenuGivesTheRunningNumberAndTheSubMenusId)
{
    Qx::VSTMenu menu(Rect{0, 0, 100, 20});
    auto* sub = new Qx::VSTMenu(Rect{0, 0, 100, 20});
    menu.SetID(10);
    sub->SetID(20);
    menu.AddEntry(0, 0, "a");
    sub->AddEntry(0, 0, "b");
    sub->AddEntry(0, 0, "c");
    menu.AddEntry(sub, "sub");
    menu.AddEntry(0, 0, "d");
    delete sub; // the entry keeps its menu

    // The path goes to entry 1, the submenu, then to its entry 1, "c". Show returns the position
    // within the menu chosen from, 1. GetCurrent counts through all choosable entries in order, a
    // 0, b 1, c 2, d 3; the submenu's own entry takes no number.
    setMenuResponder([](const Menu&) { return MenuPath{1, 1}; });
    EXPECT_EQ(menu.Show(main.root()), 1);
    EXPECT_EQ(menu.GetCurrent(), 2);
    EXPECT_EQ(menu.GetMenuID(), 20u);
    EXPECT_TRUE(root()->isChild(menu.menu()));
    EXPECT_EQ(root()->getFocusView(), menu.menu());
    const Menu& shown = shownMenus().back();
    ASSERT_EQ(shown.items.size(), 3u);
    EXPECT_TRUE(shown.items[1].hasSubmenu);
    EXPECT_EQ(shown.items[1].submenu[1].title, "c");

    setMenuResponder([](const Menu&) { return MenuPath{2}; });
    EXPECT_EQ(menu.Show(main.root()), 2);
    EXPECT_EQ(menu.GetCurrent(), 3);
    EXPECT_EQ(menu.GetMenuID(), 10u);

    // Four ways to choose nothing: an empty path, a position past the three entries, a path that
    // stops on the submenu entry, and a negative position. The id returns to the menu's own 10, so
    // an earlier choice in the submenu does not linger.
    for (const MenuPath& closed : {MenuPath{}, MenuPath{7}, MenuPath{1}, MenuPath{-1, 0}}) {
        setMenuResponder([closed](const Menu&) { return closed; });
        EXPECT_EQ(menu.Show(main.root()), -1);
        EXPECT_EQ(menu.GetCurrent(), -1);
        EXPECT_EQ(menu.GetMenuID(), 10u);
    }
    EXPECT_EQ(menu.GetEntryID(menu.menu(), 9), 0xFFFFFFFFu);
}

TEST_F(MainFrameTest, EntryFlagsBecomeKitFlagsAndTagsArePositions)
{
    Qx::VSTMenu menu(Rect{0, 0, 100, 20});
    // Each value is paired with the one at the same place in kit. The last combines three bits
    // that have no counterpart, so it gives 0. All entries get the id 99, which shows that tags
    // come from positions and not from ids.
    const int given[] = {1, 2, 8, 0x800, 0x40, 0x100, 0x1000 | 0x4 | 0x10};
    const int kit[] = {2, 1, 4, 8, 16, 32, 0};
    for (int flags : given)
        menu.AddEntry(flags, 99, flags == 0x800 ? nullptr : "entry");
    menu.Show(nullptr);
    const Menu& shown = shownMenus().back();
    ASSERT_EQ(shown.items.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(shown.items[i].kitFlags, kit[i]) << i;
        EXPECT_EQ(shown.items[i].tag, int(i));
    }
    EXPECT_FALSE(shown.items[0].enabled) << "a title is not selectable";
    EXPECT_TRUE(shown.items[2].checked) << "check style";
    EXPECT_TRUE(shown.items[3].separator);
    EXPECT_TRUE(shown.items[5].hidden);
    EXPECT_EQ(menu.menu()->getStyle(), 1025);
}

TEST(VSTMenu, SetCurrentChecksOneEntryAndSkipsSeparators)
{
    Qx::VSTMenu menu(Rect{0, 0, 100, 20});
    menu.AddEntry(8, 0, "x");
    menu.AddEntry(0, 1, "y");
    menu.AddEntry(0x800, 2, nullptr);
    menu.AddEntry(0, 3, "z");
    // Lists the checked positions and leaves separators out, whatever their own check flag says.
    auto checked = [&] {
        std::vector<int> on;
        for (int i = 0; i < menu.menu()->getNbEntries(); ++i)
            if (menu.menu()->getEntry(i)->isChecked() && !menu.menu()->getEntry(i)->isSeparator())
                on.push_back(i);
        return on;
    };
    menu.SetCurrent(1);
    EXPECT_EQ(menu.menu()->getCurrentIndex(), 1);
    EXPECT_EQ(checked(), std::vector<int>{1});
    menu.SetCurrent(3);
    EXPECT_EQ(checked(), std::vector<int>{3});
    // Choosing a separator still clears the check on entry 3, though the current index stays
    // there: the two states are separate. An index past the end, as with 40, also leaves the
    // current index alone.
    menu.SetCurrent(2);
    EXPECT_EQ(menu.menu()->getCurrentIndex(), 3) << "a separator keeps the current index";
    EXPECT_TRUE(checked().empty());
    menu.SetCurrent(40);
    EXPECT_EQ(menu.menu()->getCurrentIndex(), 3);
    EXPECT_EQ(menu.GetEntryID(menu.menu(), 3), 3u);
}

TEST(CFStringCopyUTF8, RefusesWhatMightNotFit)
{
    char out[32];
    EXPECT_FALSE(Qx::CFStringCopyUTF8(nullptr, out, 32));
    CFStringRef hello = CFStringCreateWithCString(kCFAllocatorDefault, "hello", kCFStringEncodingUTF8);
    // The room demanded is the worst case of three bytes for each UTF-16 unit plus the terminator,
    // 5 × 3 + 1 = 16. So 15 is refused although "hello" needs only 6 bytes.
    EXPECT_FALSE(Qx::CFStringCopyUTF8(hello, out, 15));
    ASSERT_TRUE(Qx::CFStringCopyUTF8(hello, out, 16));
    EXPECT_STREQ(out, "hello");
    CFRelease(hello);
}

} // namespace
