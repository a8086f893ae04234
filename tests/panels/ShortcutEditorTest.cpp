// The keyboard-shortcut editor on the panel bench with the test run loop: recording a key over
// the two-second window, confirming or discarding it, the keys that record specially, focus and
// button keys, and loading, saving and resetting the live scheme through the scripted file
// panels and prompt (bad files leave every binding as it was; saved files pass xmllint).
#include "panels/PelornKeyboardUI2.h"
#include "tests/support/PanelBench.h"
#include "ui/Keys.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace Keys = Qx::Keys;
using QxTest::PanelBench;

// Every binding of the live scheme as "path=key", depth first.
void dump(const Qx::PelornCommand& node, std::string& out)
{
    for (const Qx::PelornCommandKey& k : node.keys)
        out += node.path + "=" + k.key.getText(false, false) + "\n";
    for (const Qx::PelornCommand& child : node.children)
        dump(child, out);
}

std::string bindings()
{
    std::string out;
    dump(Qx::_commands, out);
    return out;
}

class ShortcutEditor : public ::testing::Test
{
protected:
    ShortcutEditor()
    {
        panel.setSize(Qx::Rect{0, 0, 760, 520});
        panel.setVisible(true);
        Qx::_commands.init();
        Qx::PelornCommandScheme::checkConflicts();
    }
    ~ShortcutEditor() override { Qx::_commands.init(); }

    Qx::PelornCommand& undo() { return *Qx::_commands.getChild("PatternEditor.Undo"); }
    // The tree's cursor on PatternEditor.Undo, its parent open, and the list drawn for it.
    void selectUndo()
    {
        Qx::PelornTreeview& tree = panel.getTree();
        Qx::Tree* node = tree.find(TreeNode::ID{0, Qx::Undo}, "PatternEditor.Undo");
        ASSERT_NE(node, nullptr);
        Qx::PelornTreeview::setExpanded(node->GetParent(), true);
        tree.setCursor(node);
        bench.draw(panel);
    }
    void press(Qx::PelornKeyCode k) { panel.keyboard(k); }
    void press(uint8_t virt, uint8_t modifier = 0) { press(PanelBench::virtualKey(virt, modifier)); }
    void tick(int ticks) { Platform::Cocoa::RunLoop::main().advance(uint64_t(ticks) * 50); }
    // Enter on "(new shortcut)", the key, and the window left to close.
    void record(Qx::PelornKeyCode key)
    {
        panel.getList().selection = int(undo().keys.size());
        press(Keys::Enter);
        ASSERT_EQ(panel.state, 40);
        press(key);
        tick(40);
    }
    std::string scheme(const std::string& name) { return bench.folder("projects") + name; }
    void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    PanelBench bench;
    Qx::PelornKeyboardUI2 panel{&bench.editor()};
};

// A narrower panel, as the page beside the docked help gives it, narrows the tree so that the
// key list keeps room, with the Defaults button still clear of Load and Save; a wide one keeps
// the tree's own width.
TEST_F(ShortcutEditor, ANarrowPanelKeepsRoomForTheKeyList)
{
    struct Case
    {
        int width, treeRight;
    };
    const Case cases[] = {{760, 300}, {576, 300}, {400, 219}, {352, 219}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        panel.setSize(Qx::Rect{0, 0, c.width, 520});
        const Qx::Rect tree = panel.getTree().getSize(), list = panel.getList().getSize();
        const Qx::Rect files = panel.getControls().get(2)->getSize();
        const Qx::Rect defaults = panel.getControls().get(3)->getSize();
        EXPECT_EQ(tree.right, c.treeRight);
        EXPECT_GT(list.left, tree.right);
        EXPECT_LE(list.right, c.width);
        EXPECT_GE(list.width(), 100);
        EXPECT_GE(defaults.left, files.right);
        EXPECT_LE(defaults.right, list.left);
    }
}

// The hint under the key list and the header over it fit their boxes, the long hint while a key
// is recorded too, in a panel as wide as the page beside the docked help: nothing of them lies
// right of the hint's box.
TEST_F(ShortcutEditor, TheHintStaysInsideItsBox)
{
    selectUndo();
    panel.getList().selection = int(undo().keys.size());
    press(Keys::Enter);
    ASSERT_GE(panel.state, 1) << "recording";
    for (int width : {760, 576, 352}) {
        SCOPED_TRACE(width);
        panel.setSize(Qx::Rect{0, 0, width, 520});
        Qx::VSTDrawContext& picture = bench.draw(panel);
        const Qx::Rect hint = panel.hintBox();
        const int g = Qx::Control::font.margin;
        int ink = 0;
        for (int y = hint.top; y < hint.bottom - g; ++y)
            for (int x = hint.right + 1; x < width - 2 * g; ++x)
                ink += (PanelBench::pixel(picture, x, y) >> 8) != (Qx::COLOUR_BLACK.value >> 8);
        EXPECT_EQ(ink, 0);
    }
    press(Keys::Escape);
}

TEST_F(ShortcutEditor, ARecordedKeyIsAssignedOnlyWhenConfirmed)
{
    selectUndo();
    const size_t before = undo().keys.size();
    record(PanelBench::key("Ctrl-k"));
    EXPECT_EQ(panel.state, 0);
    EXPECT_FALSE(Platform::Cocoa::RunLoop::main().advance(500)) << "the timer stopped with the window";
    bench.draw(panel);
    const Qx::Rect& hint = panel.hintBox();
    EXPECT_EQ(bench.pixel(hint.right - 3, hint.bottom - 3), Qx::COLOUR_RUBY.value | 0xFF);
    EXPECT_EQ(panel.hint().first, "Assign [Ctrl-k] to current command?");
    EXPECT_EQ(panel.hint().second, "Press [Enter] to confirm, [Esc] to cancel.");
    EXPECT_TRUE(bench.save("shortcut_editor_confirm"));

    // A key that clashes with another command's binding shows in the related commands.
    Qx::_commands.getChild("PatternEditor.Redo")->addKey(PanelBench::key("Ctrl-k"));
    press(Keys::Enter);
    ASSERT_EQ(undo().keys.size(), before + 1);
    // Kept in the stored form, where the Ctrl key pressed here is the scheme's Cmd; listed as pressed.
    EXPECT_EQ(undo().keys.back().key.getText(false, false), "Cmd-k");
    EXPECT_FALSE(panel.related().empty()) << "the clash list was rebuilt";
    bench.draw(panel);
    const std::vector<Qx::PelornListItem>& items = panel.getList().items;
    ASSERT_EQ(items.size(), before + 2);
    EXPECT_EQ(items[before].text, "Ctrl-k");
    EXPECT_EQ(items.back().text, "(new shortcut)");
    // The window stays closed after the assignment: modal and animated until Escape.
    EXPECT_EQ(panel.state, 0);
    EXPECT_TRUE(panel.isAnimated());
    press(Keys::Escape);
    EXPECT_FALSE(panel.isAnimated());
    EXPECT_TRUE(panel.isVisible());

    record(PanelBench::key("Ctrl-j"));
    press(Keys::Escape);
    EXPECT_TRUE(panel.pendingEmpty());
    EXPECT_EQ(panel.state, -1);
    EXPECT_EQ(undo().keys.size(), before + 1) << "Escape discards the recorded key";
    EXPECT_TRUE(panel.isVisible());
    press(Keys::Escape);
    EXPECT_FALSE(panel.isVisible()) << "Escape with nothing pending closes";
}

TEST_F(ShortcutEditor, EachKeyPressedWhileRecordingReplacesTheLastAndRestartsTheWindow)
{
    selectUndo();
    panel.getList().selection = int(undo().keys.size());
    press(Keys::Enter);
    EXPECT_EQ(panel.hint().first, "Please enter a shortcut using the keyboard...");
    tick(10);
    EXPECT_EQ(panel.state, 30);
    EXPECT_EQ(panel.hint().bar, (panel.hintBox().width() - 4 * Qx::Control::font.margin) * 30 / 40);

    struct Case
    {
        Qx::PelornKeyCode key;
        uint8_t virt, modifier;
        int repeat;
        const char* question;
    } cases[] = {
        {PanelBench::virtualKey(Keys::Enter, 0, 3), Keys::Enter, 0, 2, nullptr},
        {PanelBench::virtualKey(54, Qx::PelornKeyCode::Shift), 0, Qx::PelornKeyCode::Shift, 0, nullptr},
        {PanelBench::typed('x'), 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        press(c.key);
        EXPECT_EQ(panel.state, 40);
        EXPECT_EQ(panel.pending.virt, c.virt);
        EXPECT_EQ(panel.pending.modifier, c.modifier);
        EXPECT_EQ(panel.pending.repeat, c.repeat);
        tick(5);
    }
    // A printable key: its character in quotes, then its own text; the question has no brackets.
    Qx::PelornKeyCode x = PanelBench::key("x");
    x.typed = 'X';
    press(x);
    tick(40);
    EXPECT_EQ(panel.pendingText(), "'X' (" + x.getText(true, false) + ")");
    EXPECT_EQ(panel.hint().first, "Assign " + panel.pendingText() + " to current command?");
}

TEST_F(ShortcutEditor, FocusAndTheFileButtonsFollowTheirKeys)
{
    const int order[] = {1, 2, 3, 0};
    for (int next : order) {
        press(Keys::Tab);
        EXPECT_EQ(panel.getFocusIndex(), next);
    }
    press(Keys::Tab, Qx::PelornKeyCode::Shift);
    EXPECT_EQ(panel.getFocusIndex(), 3);
    panel.setFocusIndex(2);
    press(Keys::End);
    EXPECT_EQ(panel.getFileSelected(), 1);
    press(Keys::Right);
    EXPECT_EQ(panel.getFileSelected(), 0) << "Right on Save wraps to Load";

    // Return runs the selected button's action without pressing it; Enter presses it.
    bench.choose({""});
    press(Keys::Return);
    EXPECT_EQ(panel.getFilePressed(), -1);
    ASSERT_EQ(bench.filePanels.size(), 1u);
    EXPECT_EQ(bench.filePanels[0].title, "Load Keyboard Scheme...");
    bench.choose({""});
    press(Keys::Enter);
    EXPECT_EQ(panel.getFilePressed(), 0);

    // The root selected: the scheme's name and "(scheme)".
    bench.draw(panel);
    EXPECT_EQ(panel.currentPath(), "scheme");
    EXPECT_EQ(panel.currentCommand(), &static_cast<Qx::PelornCommand&>(Qx::_commands));
}

TEST_F(ShortcutEditor, SchemesRoundTripThroughFilesAndPassXmllint)
{
    selectUndo();
    undo().addKey(PanelBench::key("Ctrl-Alt-u"));
    const std::string saved = bindings();
    const std::string path = scheme("keys.xml");

    bench.choose({""});
    panel.saveScheme();
    EXPECT_EQ(bench.log().status, "Saving keyboard scheme... cancelled.");
    EXPECT_EQ(bench.log().value, -1.0f);
    bench.choose({""});
    panel.loadScheme();
    EXPECT_EQ(bench.log().status, "Loading keyboard scheme... cancelled.");

    bench.choose({path});
    panel.saveScheme();
    EXPECT_EQ(bench.log().status, "Saving keyboard scheme... complete.");
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    EXPECT_EQ(panel.getFolder(), bench.folder("projects"));

    Qx::_commands.init();
    ASSERT_NE(bindings(), saved);
    bench.choose({path});
    panel.loadScheme();
    EXPECT_EQ(bench.log().status, "Loading keyboard scheme... complete.");
    EXPECT_EQ(bindings(), saved) << "every binding came back";
    ASSERT_GE(bench.filePanels.size(), 4u);
    EXPECT_EQ(bench.filePanels.back().initialFolder, bench.folder("projects"));
    EXPECT_EQ(panel.getTree().getCursor(), panel.getTree().getRoot());
}

TEST_F(ShortcutEditor, ABadSchemeFileChangesNoBinding)
{
    // A valid file to cut short.
    const std::string good = scheme("good.xml");
    bench.choose({good});
    panel.saveScheme();
    std::ifstream in(good);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    ASSERT_GT(text.size(), 200u);

    undo().addKey(PanelBench::key("Ctrl-Alt-y"));
    const std::string before = bindings();
    struct Case
    {
        const char* name;
        std::string content; // none: no file at all
        bool exists;
    } cases[] = {
        {"missing.xml", "", false},
        {"notxml.xml", "this is not a scheme at all", true},
        {"other.xml", "<prefs><key command=\"PatternEditor.Undo\" shortcut=\"F2\"/></prefs>", true},
        {"truncated.xml", text.substr(0, text.size() / 2), true},
        {"empty.xml", "", true},
    };
    for (const Case& c : cases) {
        const std::string path = scheme(c.name);
        if (c.exists) write(path, c.content);
        bench.clearLog();
        panel.getList().selection = 3;
        bench.choose({path});
        panel.loadScheme();
        EXPECT_TRUE(bench.log().logged("ERROR: Loading keyboard scheme... failed.")) << c.name;
        EXPECT_EQ(bindings(), before) << c.name;
        EXPECT_EQ(panel.getList().selection, 0) << c.name;
    }

    bench.clearLog();
    bench.choose({bench.folder("no such folder") + "keys.xml"});
    panel.saveScheme();
    EXPECT_TRUE(bench.log().logged("ERROR: Saving keyboard scheme... failed."));
}

TEST_F(ShortcutEditor, DefaultsComeBackOnlyOnYes)
{
    undo().addKey(PanelBench::key("Ctrl-Alt-q"));
    const std::string changed = bindings();
    bench.answer({"No"});
    panel.loadDefaults();
    EXPECT_EQ(bindings(), changed);
    ASSERT_EQ(bench.alerts().size(), 1u);
    const QxTest::AskedAlert asked = bench.alerts()[0];
    EXPECT_NE((asked.text + asked.title).find("Reset keyboard shortcuts to default settings?"),
              std::string::npos);
    EXPECT_NE((asked.text + asked.title).find("Load Defaults"), std::string::npos);
    bench.answer({"Yes"});
    panel.loadDefaults();
    Qx::_commands.init();
    const std::string defaults = bindings();
    EXPECT_NE(changed, defaults);
    undo().addKey(PanelBench::key("Ctrl-Alt-q"));
    bench.answer({"Yes"});
    panel.loadDefaults();
    EXPECT_EQ(bindings(), defaults);
}

} // namespace
