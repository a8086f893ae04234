/*
 * Checks how events find their way through a tree of views, and how alerts, menus and file URLs
 * turn answers into results. The view tests send events directly with sendEvent, or queue them
 * with postEvent and postDrop until the run loop drains. Probes append what reaches them to one
 * shared log, so comparing that log checks the receiver, the order and the coordinates together.
 * The alert and menu tests install a responder that answers in place of a user. Event state, input
 * state and responders are reached through free functions, so the tests put them back themselves.
 */
#include "platform/cocoa/Alert.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/Menu.h"
#include "platform/cocoa/Pasteboard.h"
#include "platform/cocoa/View.h"
#include "platform/cocoa/Window.h"
#include "tests/support/TestRunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Platform::Cocoa;

namespace {

// A view that records what reaches it (in its own coordinates) and uses only what it is told.
class Probe : public View
{
public:
    Probe(const char* name, NSRect r, std::vector<std::string>& log) : View(r), name(name), log(log) {}
    bool mouseDown(const Event& e) override { return note("down", e); }
    bool mouseDragged(const Event& e) override { return note("drag", e); }
    bool mouseUp(const Event& e) override { return note("up", e); }
    bool keyDown(const Event& e) override { return note("key " + e.characters, e); }
    bool scrollWheel(const Event& e) override { return note("wheel", e); }
    bool performDrop(double x, double y) override
    {
        log.push_back(name + " drop " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        return uses;
    }

    bool uses = true;

private:
    bool note(const std::string& what, const Event& e)
    {
        // The casts drop the fraction, so the expected strings can be written with whole numbers.
        // Logging comes before the answer, so a view that refuses an event still shows that it was
        // offered.
        log.push_back(name + " " + what + " " + std::to_string(int(e.x)) + "," + std::to_string(int(e.y)));
        return uses;
    }
    std::string name;
    std::vector<std::string>& log;
};

// The tree in root's coordinates: left covers x 0 to 100, right covers 100 to 200, and inner, a
// child of right, covers 110 to 130 by 10 to 30. right is added after left, so it is the topmost
// child of root.
class WindowSystemTest : public ::testing::Test
{
protected:
    WindowSystemTest()
    {
        resetEventState();
        resetInputState();
        root.addSubview(&left);
        root.addSubview(&right);
        right.addSubview(&inner);
    }
    ~WindowSystemTest() override
    {
        // This body runs before the members are destroyed, so the state is reset while the probes
        // it may refer to still exist.
        resetEventState();
        resetInputState();
    }

    // Must stay declared before the probes: members are built in this order and each probe keeps a
    // reference to it. Destruction runs backwards, so inner goes first and root last.
    std::vector<std::string> log;
    Probe root{"root", {0, 0, 200, 100}, log};
    Probe left{"left", {0, 0, 100, 100}, log};
    Probe right{"right", {100, 0, 100, 100}, log};
    Probe inner{"inner", {10, 10, 20, 20}, log};
};

TEST_F(WindowSystemTest, SubviewsAreOrderedAndMoveBetweenSuperviews)
{
    EXPECT_EQ(root.subviews(), (std::vector<View*>{&left, &right}));
    // Adding a view that already has a superview moves it, so right loses inner without an
    // explicit removal.
    left.addSubview(&inner);
    EXPECT_EQ(inner.superview(), &left);
    EXPECT_TRUE(right.subviews().empty());
    root.addSubview(&left); // again: moves on top
    EXPECT_EQ(root.subviews(), (std::vector<View*>{&right, &left}));
    {
        View temporary({0, 0, 5, 5});
        root.addSubview(&temporary);
        EXPECT_EQ(root.subviews().size(), 3u);
    }
    EXPECT_EQ(root.subviews().size(), 2u) << "a destroyed view leaves its superview";
    // Neither a null view nor the view itself is accepted as a subview, so the count stays at 2.
    root.addSubview(nullptr);
    root.addSubview(&root);
    EXPECT_EQ(root.subviews().size(), 2u);
}

TEST_F(WindowSystemTest, MouseGoesToTheDeepestViewAndStaysWithItUntilTheButtonsAreUp)
{
    // The point 115,15 is 15,15 in right and 5,5 in inner. The press ties the mouse to inner, so
    // the drag to 5,50 arrives there as 5-110, 50-10, which is -105,40. The release still belongs
    // to inner; only the next event is looked up by position again and finds left.
    EXPECT_TRUE(sendEvent(&root, mouseEvent(EventType::MouseDown, 115, 15, kButtonLeft)));
    EXPECT_TRUE(sendEvent(&root, mouseEvent(EventType::MouseDragged, 5, 50, kButtonLeft)));
    EXPECT_TRUE(sendEvent(&root, mouseEvent(EventType::MouseUp, 5, 50, 0)));
    EXPECT_TRUE(sendEvent(&root, mouseEvent(EventType::MouseDragged, 5, 50, 0)));
    EXPECT_EQ(log, (std::vector<std::string>{"inner down 5,5", "inner drag -105,40", "inner up -105,40",
                                             "left drag 5,50"}));
    EXPECT_EQ(inputState().mouseX, 5);
    EXPECT_EQ(inputState().buttons, 0u);
}

TEST_F(WindowSystemTest, UnusedEventsBubbleAndHiddenViewsAreSkipped)
{
    // inner refuses the drag, so right gets it next, converted to its own coordinates: 115-100
    // gives 15. right uses it, which is why root logs nothing.
    inner.uses = false;
    sendEvent(&root, mouseEvent(EventType::MouseDragged, 115, 15, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"inner drag 5,5", "right drag 15,15"}));
    log.clear();
    inner.setHidden(true);
    sendEvent(&root, mouseEvent(EventType::MouseDragged, 115, 15, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"right drag 15,15"}));
    log.clear();
    // 500 lies beyond root's width of 200, so no view is hit and the result is false.
    EXPECT_FALSE(sendEvent(&root, mouseEvent(EventType::MouseDown, 500, 15, kButtonLeft)));
    EXPECT_TRUE(log.empty());
    sendDrop(&root, 150, 50);
    EXPECT_EQ(log, (std::vector<std::string>{"right drop 50,50"}));
}

TEST_F(WindowSystemTest, KeysGoToTheFirstResponderElseTheTopmostViewAndSetTheModifiers)
{
    QxTest::TestRunLoop loop;
    // Posting only queues the event: the log stays empty until the drain. No first responder is
    // set, so the key goes down the topmost views, from root through right to inner.
    postEvent(&root, keyEvent(true, "k", 40, kModifierShift | kModifierCapsLock));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(loop.loop.drain(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"inner key k 0,0"}));
    EXPECT_EQ(inputState().modifiers, kModifierShift | kModifierCapsLock);
    log.clear();
    makeFirstResponder(&left);
    sendEvent(&root, keyEvent(true, "j", 38, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"left key j 0,0"}));

    // Keys typed in another window are its own, whatever holds the keys in this one.
    log.clear();
    // other has no superview, so it counts as a window of its own, and left remaining the first
    // responder under root has no say in it.
    Probe other{"other", {0, 0, 50, 50}, log};
    Probe field{"field", {0, 0, 20, 20}, log};
    other.addSubview(&field);
    sendEvent(&other, keyEvent(true, "m", 46, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"field key m 0,0"}));

    // A window closed before the queue drains gets nothing.
    auto* closed = new Probe("closed", {0, 0, 10, 10}, log);
    postEvent(closed, mouseEvent(EventType::MouseDown, 1, 1, kButtonLeft));
    postDrop(closed, 1, 1);
    // Both queued entries still run and are counted by the drain, but the view they were meant for
    // is gone, so they deliver nothing.
    delete closed;
    log.clear();
    EXPECT_EQ(loop.loop.drain(), 2);
    EXPECT_TRUE(log.empty());
}

// Each window has its own first responder: a dialog's text field and the editor's grid behind it
// keep theirs, whatever the other window does, and closing one leaves the other's.
TEST_F(WindowSystemTest, EachWindowsKeysGoToItsOwnFirstResponder)
{
    Window editor({0, 0, 200, 100}, kWindowTitled);
    auto dialog = std::make_unique<Window>(NSRect{0, 0, 100, 40}, kWindowTitled);
    Probe grid("grid", {0, 20, 200, 80}, log), toolbar("toolbar", {0, 0, 200, 20}, log);
    Probe field("field", {0, 0, 100, 20}, log), button("button", {0, 20, 100, 20}, log);
    // toolbar and button are added last and so are topmost. Keys reaching grid and field instead
    // can only come from the first responder, not from the fallback.
    editor.contentView()->addSubview(&grid);
    editor.contentView()->addSubview(&toolbar);
    dialog->contentView()->addSubview(&field);
    dialog->contentView()->addSubview(&button);
    makeFirstResponder(&grid);
    makeFirstResponder(&field);
    // The responder can be asked for through any view of the window: here the content view, then a
    // sibling of the responder.
    EXPECT_EQ(firstResponder(editor.contentView()), &grid);
    EXPECT_EQ(firstResponder(&button), &field);

    // A click elsewhere moves no focus; each window's keys reach its own responder.
    sendEvent(editor.contentView(), mouseEvent(EventType::MouseDown, 5, 5, kButtonLeft));
    // The release ends the hold the press gave toolbar on the mouse.
    sendEvent(editor.contentView(), mouseEvent(EventType::MouseUp, 5, 5, 0));
    log.clear();
    sendEvent(dialog->contentView(), keyEvent(true, "p", 0, 0));
    sendEvent(editor.contentView(), keyEvent(true, "q", 0, 0));
    sendEvent(dialog->contentView(), keyEvent(true, "r", 0, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"field key p 0,0", "grid key q 0,0", "field key r 0,0"}));

    // A window that gives up its responder falls back to its topmost view, alone.
    resignFirstResponder(&toolbar); // not the responder: nothing changes
    EXPECT_EQ(firstResponder(&toolbar), &grid);
    resignFirstResponder(&field);
    EXPECT_EQ(firstResponder(&button), nullptr);
    EXPECT_EQ(firstResponder(&toolbar), &grid);
    makeFirstResponder(&field);

    // The dialog closes: the editor's keys still reach the grid.
    dialog->close();
    // field and button are locals that outlive the dialog, so they are taken out of its content
    // view before reset() destroys it.
    field.removeFromSuperview();
    button.removeFromSuperview();
    dialog.reset();
    log.clear();
    sendEvent(editor.contentView(), keyEvent(true, "s", 0, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"grid key s 0,0"}));
    EXPECT_EQ(firstResponder(editor.contentView()), &grid);
}

TEST(Alert, ResponderAnswersAndOutOfRangeMeansCancel)
{
    clearShownAlerts();
    Alert alert;
    alert.addButton("Retry");
    alert.addButton("Cancel");
    alert.setTextField(200, 24);
    EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn) << "no responder: the default button";
    setAlertResponder([](const Alert&) { return AlertAnswer{1, "typed"}; });
    EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn + 1);
    EXPECT_EQ(alert.textField.text, "typed");
    // An index of -3 is not added to the first button's code; the result is that of Cancel, the
    // button at index 1.
    setAlertResponder([](const Alert&) { return AlertAnswer{-3, ""}; });
    EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn + 1);
    EXPECT_EQ(shownAlerts().size(), 3u);
    setAlertResponder(nullptr);
    clearShownAlerts();
}

TEST(Menu, OnlySelectableLeavesAreChosen)
{
    Menu menu;
    menu.items.resize(4);
    menu.items[1].separator = true;
    menu.items[2].enabled = false;
    menu.items[3].hasSubmenu = true;
    menu.items[3].submenu.resize(2);
    menu.items[3].submenu[1].hidden = true;
    struct Case
    {
        MenuPath answer;
        MenuPath chosen;
    };
    // A path is returned only if each step exists and the last is a visible, enabled item without
    // a submenu. So {3} alone is refused while {3, 0} passes, {0, 0} fails because item 0 has
    // nothing below it, and {9} and {3, 5} run past the end.
    const Case cases[] = {
        {{0}, {0}},   {{1}, {}},    {{2}, {}},    {{3}, {}}, {{3, 0}, {3, 0}},
        {{3, 1}, {}}, {{3, 5}, {}}, {{0, 0}, {}}, {{9}, {}}, {{}, {}},
    };
    for (const Case& c : cases) {
        setMenuResponder([&](const Menu&) { return c.answer; });
        EXPECT_EQ(popUpMenu(menu), c.chosen);
    }
    // The last responder holds a reference to the loop's c, which is gone by now, so it must be
    // replaced before the next popUpMenu.
    setMenuResponder(nullptr);
    EXPECT_EQ(popUpMenu(menu), MenuPath{});
    clearShownMenus();
}

TEST(Pasteboard, FileURLsDecodeBack)
{
    // The space, the non-ASCII letter and the percent sign all need care in a URL; a bare percent
    // would read as the start of an escape.
    const std::string path = "/tmp/a b/ü%.kv";
    EXPECT_EQ(pathFromFileURL(fileURL(path)), path);
    EXPECT_EQ(pathFromFileURL("http://x/y"), "");
    // An escape cut short is kept as it stands instead of making the whole path fail, whereas
    // another scheme gives an empty path.
    EXPECT_EQ(pathFromFileURL("file:///broken%2"), "/broken%2");
}

} // namespace
