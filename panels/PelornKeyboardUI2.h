#pragma once
// The keyboard-shortcut editor: the live key scheme's command tree on the left; for the selected
// command its title and path, its shortcuts with "(new shortcut)", a hint box that also carries
// the recording prompt and the confirmation question, and the commands whose keys clash. Enter
// records: each key pressed replaces the one before and restarts a two-second window (40 ticks
// of a 50 ms run-loop timer); when it closes, Enter assigns the last key. Load, Save and Defaults
// read a scheme file, write one and restore the built-in bindings. Main thread only.
#include "base/PelornKeyCode.h"
#include "ui/Button.h"
#include "ui/ListBox.h"
#include "pattern/PageParts.h"
#include "ui/PelornUI.h"
#include "ui/Timer.h"
#include "ui/Treeview.h"

#include <string>

namespace Qx {

class PelornCommand;

class PelornKeyboardUI2 : public IShortcutEditor, public Timer
{
public:
    static constexpr int kWindowTicks = 40;
    static constexpr uint32_t kTickMs = 50;

    explicit PelornKeyboardUI2(IEditor* editor);
    ~PelornKeyboardUI2() override;

    // True when the size changed.
    bool setSize(Rect r) override;
    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    bool isAnimated() const override { return state >= 0; }
    // Always the integer 0.
    Value keyboard(PelornKeyCode& key) override;
    // p relative to the panel; always the integer 0.
    Value mouse(Point p, int buttons) override;
    using PelornUI::wheel;
    Value wheel(Point p, float delta) override;
    bool isModal() const override { return isVisible() || state >= 0; }
    // One tick of the recording window.
    void timer() override;

    void loadScheme();
    void saveScheme();
    void loadDefaults();

    void reset() override;
    bool isRecording() const override { return state >= 0; }
    void setEditor(IEditor* e) override { editor = e; }
    void setFocusIndex(int f) override { focus = f; }
    int getFocusIndex() const { return focus; }

    // The command of the tree's current node (the first shown when the current one is not).
    PelornCommand* currentCommand() const;
    // The tree node's key the header shows: its dotted path, "scheme" for the root.
    std::string currentPath() const;
    // What the hint box shows: its lines and whether it is ruby.
    struct Hint
    {
        bool ruby = false;
        std::string first, second;
        // Width of the time bar while recording, else -1.
        int bar = -1;
    };
    Hint hint() const;
    // The related commands' lines, in clash-list order.
    std::vector<std::string> related() const;
    // The pending key's text as the hint box shows it.
    std::string pendingText() const;
    bool pendingEmpty() const;

    PelornTreeview& getTree() { return tree; }
    PelornListBox2& getList() { return list; }
    int getFileSelected() const { return fileSelected; }
    int getFilePressed() const { return filePressed; }
    const std::string& getFolder() const { return folder; }
    const Rect& hintBox() const { return hintRect; }

    // Negative idle (-1; a cancelled recording's last tick leaves -2), 40..1 recording, 0 the
    // window closed with a key that may wait for confirmation.
    int32_t state = -1;
    PelornKeyCode pending;

private:
    void rebuildTree();
    void fillList();
    void startRecording();
    // The folder of the chosen file becomes the starting folder.
    void rememberFolder(const std::string& path);
    std::string choose(bool save);
    void post(const std::string& text, int type, float value) const;

    PelornTreeview tree;
    ButtonGroup fileButtons;
    Button defaults;
    PelornListBox2 list;
    std::string folder;
    int32_t fileSelected = 0;
    int32_t filePressed = -1;
    Rect hintRect{0, 0, 0, 0};
    Rect relatedRect{0, 0, 0, 0};
    Rect headerRect{0, 0, 0, 0};
};

} // namespace Qx
