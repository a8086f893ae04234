/*
 * Shows the commands of the global _commands scheme in a tree, lists the selected command's
 * shortcuts, and lets the user record, replace or remove them or load, save and reset the scheme.
 * Recording is timed: keyboard stores the pressed key in pending while timer counts state down,
 * and a later Enter writes pending to the selected list row. focus picks which of the four
 * controls receives ordinary keys. Changes to the bindings are followed by
 * PelornCommandScheme::checkConflicts, which related() reads for the clash panel, and loading or
 * resetting also rebuilds the tree. Drawing goes through a cached surface that setSize drops on a
 * resize.
 */
#include "panels/PelornKeyboardUI2.h"

#include "base/KeyConvention.h"
#include "base/PelornCommandScheme.h"
#include "base/System.h"
#include "engine/FileCommandScheme.h"
#include "engine/Global.h"
#include "base/MemoryFile.h"
#include "platform/vstgui/CNewFileSelector.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/Keys.h"
#include "ui/Slider.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace Qx {

namespace {

// kShiftKey to kAltKey is used as a range, 54 to 56, so keyboard treats 55 as a modifier key too.
constexpr uint8_t kF1 = 40, kShiftKey = 54, kAltKey = 56;

// Drops the '&' marks from a command title, so "&Undo" shows as "Undo". A null title gives an
// empty string.
std::string withoutAmpersands(const char* text)
{
    std::string out;
    for (const char* c = text ? text : ""; *c; ++c)
        if (*c != '&') out += *c;
    return out;
}

void fillRounded(IDrawContext* dc, const Rect& r, ColourRGB c, int radius)
{
    dc->setFillColour(c);
    dc->fillRect(r, Rounded{radius, 15, COLOUR_TRANSPARENT});
}

// Text from at in Arial, set smaller (to 6 points at least) where it would pass right, as in
// the narrow key list beside the docked help, and cut there when even that is too wide.
void drawFitted(IDrawContext* dc, const std::string& text, Point at, int size, int style, int right)
{
    const IDrawContext::Fitted fitted =
        dc->setFittedFont("Arial", size, style, text.c_str(), right - at.x, 6);
    // The box ends at the fitted width or at right, whichever comes first; the second case cuts
    // text that is too wide even at the smallest size.
    dc->drawString(text.c_str(), at.x, at.y, std::min(at.x + fitted.width, right), at.y + fitted.size + 1, 0);
}

} // namespace

// The 1 by 1 rectangles are placeholders until setSize lays the controls out.
PelornKeyboardUI2::PelornKeyboardUI2(IEditor* editor)
    : IShortcutEditor(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), editor, PELORN_CLASS_TYPE(22),
                      nullptr),
      tree(Rect{0, 0, 1, 1}, nullptr),
      defaults(Rect{0, 0, 1, 1}, "Defaults", COLOUR_MEDIUMGREY, COLOUR_MEDIUMDARKGREY, false),
      list(Rect{0, 0, 1, 1})
{
    pending = PelornKeyCode{};
    // pendingEmpty reads a typed code below 0x21 as no character, so 0 marks pending as unused.
    // Every place that clears pending sets this as well.
    pending.typed = 0;
    fileButtons.addButton(Rect{0, 0, 1, 1}, "Load", COLOUR_MEDIUMGREY, COLOUR_MEDIUMDARKGREY);
    fileButtons.addButton(Rect{0, 0, 1, 1}, "Save", COLOUR_MEDIUMGREY, COLOUR_MEDIUMDARKGREY);
    System::GetDocumentsPath(folder, "");
    rebuildTree();
    tree.setColour(COLOUR_DARKGREY);
    PelornCommandScheme::checkConflicts();
    // The numbers 0 to 3 match the values of focus: tree, list, file buttons, Defaults.
    controls.add(0, tree);
    controls.add(1, list);
    controls.add(2, fileButtons);
    controls.add(3, defaults);
}

PelornKeyboardUI2::~PelornKeyboardUI2()
{
    // The timer must not call back into a panel that is being destroyed.
    stop();
}

void PelornKeyboardUI2::reset()
{
    setVisible(false);
    stop();
    // -1 is the idle state. Together with an empty pending it means that Escape closes the panel.
    state = -1;
    pending = PelornKeyCode{};
    pending.typed = 0;
}

void PelornKeyboardUI2::post(const std::string& text, int type, float value) const
{
    if (_global) _global->notify(text, Listener::Type(type), value);
}

void PelornKeyboardUI2::rebuildTree()
{
    tree.clear();
    Tree* root = tree.getRoot();
    if (!root) return;
    root->label = _commands.name;
    PelornTreeview::setExpanded(root, true);
    // The old nodes went with clear, so cursor and scroll position have to start again at the
    // root.
    tree.setCursor(root);
    tree.setFirstRow(0);
    tree.addCommands(_commands, nullptr);
    tree.setDirty(true);
}

// ---- the current command -------------------------------------------------------------------

PelornCommand* PelornKeyboardUI2::currentCommand() const
{
    Tree* node = tree.getCursor();
    const std::vector<Tree*>& rows = tree.getRows();
    // If the cursor's node is not among the tree's current rows, the first row stands in for it.
    // currentPath applies the same rule, so the title and the path in the header name the same
    // node.
    if (!rows.empty() && std::find(rows.begin(), rows.end(), node) == rows.end()) node = rows.front();
    return _commands.getChild(node ? node->key : "");
}

std::string PelornKeyboardUI2::currentPath() const
{
    Tree* node = tree.getCursor();
    const std::vector<Tree*>& rows = tree.getRows();
    if (!rows.empty() && std::find(rows.begin(), rows.end(), node) == rows.end()) node = rows.front();
    // A node with an empty key, or no node, shows as "scheme".
    return node && node->key[0] ? node->key : "scheme";
}

bool PelornKeyboardUI2::pendingEmpty() const
{
    // A modifier alone already counts as input. Typed codes count from 0x21 to 0xFE, so a typed
    // space does not count by itself.
    return pending.character == 0 && pending.virt == 0 && pending.modifier == 0 &&
           (pending.typed < 0x21 || pending.typed > 0xFE);
}

std::string PelornKeyboardUI2::pendingText() const
{
    if (pending.isTypedCharacter())
        return std::string("'") + char(pending.typed) + "' (" + pending.getText(true, false) + ")";
    return pending.getText(false, false);
}

PelornKeyboardUI2::Hint PelornKeyboardUI2::hint() const
{
    // Three cases in order: recording, with a bar for the time left; a captured key that waits for
    // confirmation; and otherwise the idle help. The timer leaves state at 0 when it runs out,
    // which is why recording is tested as state >= 1.
    Hint h;
    const int g = Control::font.margin;
    if (state >= 1) {
        h.ruby = true;
        h.first = pendingEmpty() ? "Please enter a shortcut using the keyboard..." : pendingText();
        // The product is taken before the division, since state / kWindowTicks in integers would
        // be 0 until the window is full. With 400 pixels and half the ticks left, the bar is 200
        // wide.
        h.bar = (hintRect.width() - 4 * g) * state / kWindowTicks;
    } else if (!pendingEmpty()) {
        h.ruby = true;
        h.first = pending.isTypedCharacter() ? "Assign " + pendingText() + " to current command?"
                                             : "Assign [" + pendingText() + "] to current command?";
        h.second = "Press [Enter] to confirm, [Esc] to cancel.";
    } else {
        h.first = "[Enter] Record shortcut";
        h.second = "[Backspace] Remove shortcut";
    }
    return h;
}

std::vector<std::string> PelornKeyboardUI2::related() const
{
    std::vector<std::string> out;
    const PelornCommand* command = currentCommand();
    if (!command) return out;
    for (const PelornCommandConflict& c : PelornCommandScheme::Conflicts)
        if (c.path == command->path)
            out.push_back(c.other + " (" + pressedText(c.path, c.key, false, true) + ")");
    return out;
}

// ---- layout ----------------------------------------------------------------------------------

bool PelornKeyboardUI2::setSize(Rect r)
{
    const int g = *margin, lh = metrics->size > 0 ? metrics->size : 15;
    if (r.height() < 2) r.bottom = r.top + 16 + 2 * g;
    // The result is true only when the size changed. A mere move keeps the layout, because the
    // children are placed relative to the panel's own corner.
    if (r == rectangle) return false;
    const bool resized = r.width() != rectangle.width() || r.height() != rectangle.height();
    rectangle = r;
    if (!resized) return false;
    // The next draw then makes a surface of the new size and repaints the background.
    offscreen.reset(nullptr);
    const int w = r.width(), h = r.height();
    const int buttonTop = h - 3 * g - (lh + 4 * g);
    // A narrow panel, as beside the docked help, narrows the tree so that the key list keeps
    // room to show its keys, but not so far that the Defaults button meets Save.
    const int treeRight = std::clamp(w - 67 * g, 73 * g, 100 * g);
    // With g = 4, a panel 600 wide gives 600 - 268 = 332 for treeRight, within its limits of 292
    // and 400; one 1000 wide gives 732 and is held at 400.
    tree.setSize(Rect{4 * g, 11 * g, treeRight, h - 6 * g - (lh + 4 * g)});
    const Rect t = tree.getSize();
    // The list keeps at least one pixel of width, however narrow the panel gets.
    Rect l{t.right + 4 * g, t.top + 13 * g, std::max(t.right + 4 * g + 1, w - 3 * g), h - 18 * g};
    if (l.height() < 2) l.bottom = l.top + 16 + 2 * g;
    if (list.setSize(l)) list.flush();
    Rect group{0, 0, 0, 0};
    for (int k = 0; k < 2; ++k) {
        PelornButton* b = fileButtons.getButton(k);
        // The buttons are 24 * g wide but only 23 * g apart, so they overlap by one margin. With g
        // = 4, Load spans 12 to 108 and Save 104 to 200.
        const Rect br{3 * g + 23 * g * k, buttonTop, 27 * g + 23 * g * k, h - 3 * g};
        b->setSize(br);
        b->flush();
        // Grows to enclose both buttons, so that the group's hit test covers them.
        group = k ? Rect{group.left, group.top, br.right, br.bottom} : br;
    }
    fileButtons.setSize(group);
    // Save ends at 50 * g, and at the narrowest tree, 73 * g, this button starts at 73 * g - 23 *
    // g = 50 * g. Changing either width means changing the lower limit of treeRight.
    if (defaults.setSize(Rect{t.right - 23 * g, buttonTop, t.right + g, h - 3 * g})) defaults.flush();
    const Rect& lr = list.getSize();
    hintRect = Rect{lr.left, lr.bottom + g, w - 3 * g, h - 4 * g};
    headerRect = Rect{lr.left, t.top, w - 3 * g, lr.top - g};
    // Covers the lower half of the list, which is why draw paints it after the list.
    relatedRect = Rect{lr.left, (lr.top + lr.bottom + 1) / 2, w - 3 * g, lr.bottom};
    return true;
}

// ---- drawing ---------------------------------------------------------------------------------

void PelornKeyboardUI2::fillList()
{
    // Refilled on every draw, so the rows follow the tree's cursor and any change to the bindings.
    list.items.clear();
    if (PelornCommand* command = currentCommand())
        for (const PelornCommandKey& binding : command->keys)
            list.addEntry(pressedText(binding.path, binding.key, false, false).c_str(), 0, COLOUR_WHITE,
                          nullptr);
    // This extra row has index keys.size(). keyboard relies on that to tell adding a shortcut from
    // replacing one, so it has to stay last.
    list.addEntry("(new shortcut)", 0, COLOUR_WHITE, nullptr);
    // Another command may have fewer shortcuts, so the old selection is brought back into range.
    // The extra row guarantees at least one entry.
    list.selection = std::clamp(list.selection, 0, list.count() - 1);
    list.updateScrollbar();
    list.setDirty(true);
}

void PelornKeyboardUI2::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    const int w = rectangle.width(), h = rectangle.height();
    if (w < 2 || h < 2) return;
    const int g = *margin, lh = metrics->size > 0 ? metrics->size : 15, b = 2;
    // Font and background are set once per surface. The areas that change are filled again below,
    // which clears what the last draw left in them.
    if (!offscreen.get() || offscreen->width() != w || offscreen->height() != h) {
        offscreen.reset(widgetSurface(ctx, w, h, COLOUR_TRANSPARENT));
        offscreen->setFont("Quorvalen-Regular", 12, 0);
        drawBackground(offscreen.get(), Rect{0, 0, w, h}, "Keyboard Shortcuts");
    }
    // Cleared before painting, so a request made while the controls draw is not lost.
    dirty = false;
    IDrawContext* dc = offscreen.get();
    const Rect t = tree.getSize(), l = list.getSize();
    fillRounded(dc, Rect{t.left - g, t.top - g, t.right + g, t.bottom + g}, COLOUR_BLACK, g);
    tree.draw(dc, Value::integer(0), focus == 0);
    const Rect& buttons = fileButtons.getSize();
    fillRounded(dc, Rect{l.left - g, t.top - g, w - 2 * g, buttons.bottom}, COLOUR_BLACK, g);

    fillRounded(dc, headerRect, COLOUR_GREY, b);
    PelornCommand* command = currentCommand();
    dc->setFontColour(COLOUR_WHITE);
    const int textRight = headerRect.right - g;
    drawFitted(dc, withoutAmpersands(command ? command->info.title : ""),
               Point{headerRect.left + 2 * g, headerRect.top + g}, lh, 1, textRight);
    std::string path = "(";
    path += currentPath();
    path += ')';
    drawFitted(dc, path, Point{headerRect.left + 2 * g, headerRect.top + g + lh}, 14 * lh / 16, 0, textRight);

    // Must come before list.draw, which shows the rows and the selection that this call settles.
    fillList();
    list.draw(dc, Value::integer(list.selection), focus == 1);

    const Hint now = hint();
    fillRounded(dc, hintRect, now.ruby ? COLOUR_RUBY : COLOUR_DARKGREY, 0);
    const int hintRight = hintRect.right - g;
    if (!now.ruby) {
        dc->setFontColour(COLOUR_LIGHTGREY);
        drawFitted(dc, now.first, Point{l.left + 2 * g, l.bottom + 2 * g}, 14 * lh / 16, 0, hintRight);
        drawFitted(dc, now.second, Point{l.left + 2 * g, l.bottom + 3 * g + lh}, 14 * lh / 16, 0, hintRight);
    } else {
        dc->setFontColour(COLOUR_WHITE);
        drawFitted(dc, now.first, Point{hintRect.left + 2 * g, hintRect.top + g}, lh, 1, hintRight);
        // A bar that is not negative means recording; otherwise the second line of text takes its
        // place.
        if (now.bar >= 0) {
            dc->setFillColour(COLOUR_WHITE);
            const int top = hintRect.top + 2 * g + lh;
            dc->fillRect(Rect{hintRect.left + 2 * g, top, hintRect.left + 2 * g + now.bar, top + lh - g});
        } else {
            drawFitted(dc, now.second, Point{hintRect.left + 2 * g, hintRect.top + 2 * g + lh}, lh, 0,
                       hintRight);
        }
    }
    fileButtons.draw(dc, Value::integer(filePressed), focus == 2);
    defaults.draw(dc, Value::integer(0), focus == 3);

    const std::vector<std::string> clashes = related();
    if (!clashes.empty()) {
        fillRounded(dc, relatedRect, COLOUR_DARKRED, 0);
        dc->setFontColour(COLOUR_LIGHTERRED);
        dc->setFont("Arial", lh, 1);
        dc->drawString("Related commands / possible conflicts:",
                       Point{relatedRect.left + 2 * g, relatedRect.top + g}, 0, 0);
        dc->setFontColour(COLOUR_LIGHTRED);
        dc->setFont("Arial", lh, 0);
        for (size_t i = 0; i < clashes.size(); ++i)
            dc->drawString(clashes[i].c_str(),
                           Point{relatedRect.left + 2 * g, relatedRect.top + int(i + 1) * lh + g}, 0, 0);
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// ---- keys ------------------------------------------------------------------------------------

void PelornKeyboardUI2::startRecording()
{
    // The countdown starts full and pending empty, so that a key from an earlier attempt cannot be
    // confirmed by mistake. stop before start gives the first tick its full length.
    state = kWindowTicks;
    pending = PelornKeyCode{};
    pending.typed = 0;
    stop();
    start(kTickMs);
}

// The order of the tests sets the priority. Escape works everywhere, recording then takes any
// other key, even Tab and F1, and only after that do help, focus changes and the focused control
// get their turn.
Value PelornKeyboardUI2::keyboard(PelornKeyCode& key)
{
    const Value handled = Value::integer(0);
    if (key.release) return handled;
    PelornCommand* command = currentCommand();
    const int bindings = command ? int(command->keys.size()) : 0;
    if (key.virt == Keys::Escape) {
        // Escape closes the panel when it is idle with nothing pending; otherwise it just drops
        // the recording or the captured key.
        if (state < 0 && pendingEmpty()) setVisible(false);
        pending = PelornKeyCode{};
        pending.typed = 0;
        state = -1;
    } else if (state > 0) {
        // Each key restarts the full window and replaces the last one, so the user can correct a
        // shortcut until the time runs out.
        state = kWindowTicks;
        pending = key;
        if (key.virt == Keys::Enter) pending.repeat = int16_t(key.repeat - 1);
        // For a modifier key pressed alone the key code is dropped and only the modifier flag
        // stays, so that pending does not name the modifier as the main key.
        if (key.virt >= kShiftKey && key.virt <= kAltKey) pending.virt = 0;
    } else if (key.virt == kF1 && !key.modifier) {
        auto* view =
            editor && editor->mainFrame ? dynamic_cast<EditorView*>(editor->mainFrame->window()) : nullptr;
        if (view) {
            if (editor->help) {
                editor->help->overlay = false;
                editor->help->visible = true;
            }
            view->setHelp(editor->help);
            view->showHelp("PR_Keyboard.htm", false, true);
            view->showOverlay(false);
        }
    } else if (key.virt == Keys::Tab) {
        // Adding 3 modulo 4 steps back by one without going negative: from 0, Shift+Tab gives 3.
        focus = (key.modifier & PelornKeyCode::Shift) ? (focus + 3) % 4 : (focus + 1) % 4;
    } else if (focus == 3) {
        if (key.virt == Keys::Enter) loadDefaults();
    } else if (focus == 2) {
        if (key.virt == Keys::Space || key.virt == Keys::Enter) {
            filePressed = fileSelected;
            fileButtons.setDirty(true);
        }
        if (key.virt == Keys::Return || key.virt == Keys::Space || key.virt == Keys::Enter) {
            if (fileSelected == 0)
                loadScheme();
            else
                saveScheme();
        } else if (key.virt == Keys::End) {
            fileSelected = 1;
        } else if (key.virt == Keys::Home) {
            fileSelected = 0;
        } else if (key.virt == Keys::Left || key.virt == Keys::Right) {
            // With two buttons, Left and Right both amount to switching to the other one.
            fileSelected = (fileSelected + 1) % 2;
        }
    } else if (key.virt == Keys::Delete || key.virt == Keys::Back) {
        // The "(new shortcut)" row has index bindings and fails this test, so Delete does nothing
        // on it.
        if (command && list.selection >= 0 && list.selection < bindings) {
            command->keys.erase(command->keys.begin() + list.selection);
            PelornCommandScheme::checkConflicts();
        }
    } else if (key.virt == Keys::Enter) {
        // Enter has two meanings in the tree and the list: with nothing pending it starts a
        // recording, and with a captured key it stores that key.
        if (pendingEmpty()) {
            startRecording();
        } else if (command) {
            // Kept in the scheme's stored form, which reads the same on every desktop.
            if (list.selection >= bindings)
                command->addKey(storedKey(pending));
            else
                command->keys[size_t(list.selection)].key = storedKey(pending);
            // The bindings have changed, so the clashes are worked out again. Clearing pending
            // afterwards lets the next Enter record a new key.
            PelornCommandScheme::checkConflicts();
            pending = PelornKeyCode{};
            pending.typed = 0;
        }
    } else if (focus == 1) {
        list.keyboard(key);
    } else {
        tree.keyboard(key);
    }
    setDirty(true);
    return handled;
}

// ---- mouse and wheel ---------------------------------------------------------------------------

Value PelornKeyboardUI2::mouse(Point p, int buttons)
{
    const Value handled = Value::integer(0);
    const Rect& t = tree.getSize();
    // A modal tree gets every mouse event, including those outside its rectangle and those that
    // the button test below would drop.
    if (tree.isModal()) {
        tree.mouse(Point{p.x - t.left, p.y - t.top}, buttons);
        setDirty(true);
        return handled;
    }
    if (!(buttons & 0x100)) return handled;
    const int w = rectangle.width();
    // The top right corner, 12 pixels wide and 15 high, closes the panel. It is tested before the
    // controls.
    if (p.x >= w - 12 && p.x <= w && p.y >= 0 && p.y <= 15) {
        setVisible(false);
        state = -1;
    } else if (list.mouseTest(p, 0)) {
        focus = 1;
        const Rect& l = list.getSize();
        // Hit tests use panel coordinates, while list and tree expect points relative to their own
        // corner.
        list.mouse(Point{p.x - l.left, p.y - l.top}, buttons);
    } else if (tree.mouseTest(p, 0)) {
        focus = 0;
        tree.mouse(Point{p.x - t.left, p.y - t.top}, buttons);
    } else if (fileButtons.mouseTest(p, 0)) {
        focus = 2;
        for (int k = 0; k < 2; ++k)
            if (fileButtons.getButton(k)->mouseTest(p, 0)) {
                // The click also moves the keyboard's choice, so a later Enter repeats the same
                // button.
                fileSelected = filePressed = k;
                if (k == 0)
                    loadScheme();
                else
                    saveScheme();
                break;
            }
    } else if (defaults.mouseTest(p, 0)) {
        focus = 3;
        loadDefaults();
    } else {
        // A click that hits nothing changes nothing, so no redraw is requested.
        return handled;
    }
    setDirty(true);
    return handled;
}

Value PelornKeyboardUI2::wheel(Point p, float delta)
{
    if (!tree.mouseTest(p, 0)) return Value::None;
    const int g = *margin, lh = tree.getMetrics().size > 0 ? tree.getMetrics().size : 15;
    // Whole rows that fit in the tree. Scrolling stops with the last row in view: with 40 rows and
    // 12 shown, the first row goes no further than 28.
    const int shown = (tree.getSize().height() - g) / lh;
    const int first = tree.getFirstRow();
    if (delta > 0) {
        if (first > 0) tree.setFirstRow(first - 1);
    } else if (first < int(tree.getRows().size()) - shown) {
        tree.setFirstRow(first + 1);
    }
    setDirty(true);
    return Value::None;
}

void PelornKeyboardUI2::timer()
{
    // before holds the count ahead of the decrement, so the tick that finds 1 leaves 0 and stops
    // the timer. From then on hint asks for confirmation, or shows the idle help if no key came.
    const int before = state--;
    if (before < 2) stop();
    setDirty(true);
}

// ---- scheme files ------------------------------------------------------------------------------

void PelornKeyboardUI2::rememberFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // The slash is kept: "keys/my.xml" gives "keys/". A path without a slash leaves the folder as
    // it was.
    if (slash != std::string::npos) folder = path.substr(0, slash + 1);
}

// Shows the file dialog, starting in the remembered folder. An empty result stands for a cancelled
// dialog, no selected file or no selector, so callers need a single test.
std::string PelornKeyboardUI2::choose(bool save)
{
    IFrame* root = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    std::unique_ptr<VSTGUI::CNewFileSelector> selector(VSTGUI::CNewFileSelector::create(
        root, save ? VSTGUI::CNewFileSelector::kSelectSaveFile : VSTGUI::CNewFileSelector::kSelectFile));
    if (!selector) return {};
    selector->setTitle(save ? "Save Keyboard Scheme..." : "Load Keyboard Scheme...");
    selector->setDefaultExtension(VSTGUI::CFileExtension("Keyboard XML Description", "xml"));
    selector->setInitialDirectory(folder.c_str());
    if (!selector->runModal() || selector->getNumSelectedFiles() < 1 || !selector->getSelectedFile(0))
        return {};
    return selector->getSelectedFile(0);
}

void PelornKeyboardUI2::loadScheme()
{
    const std::string path = choose(false);
    setDirty(true);
    if (path.empty()) {
        post("Loading keyboard scheme... cancelled.", Listener::Status, -1.0f);
        return;
    }
    rememberFolder(path);
    post("Loading keyboard scheme...", Listener::Status, 0.0f);
    CMemoryFile file;
    // The file is parsed only if it could be opened.
    const bool loaded = file.open(path.c_str()) && loadSchemeFile(file, _commands);
    // The old selection indexed the shortcuts of the previous scheme, so it goes back to the first
    // row.
    list.selection = 0;
    if (!loaded) {
        post("ERROR: Loading keyboard scheme... failed.", Listener::Message, 1.0f);
        return;
    }
    post("Loading keyboard scheme... complete.", Listener::Status, -1.0f);
    // Conflicts and tree both derive from _commands and have to follow its new contents.
    PelornCommandScheme::checkConflicts();
    rebuildTree();
}

void PelornKeyboardUI2::saveScheme()
{
    const std::string path = choose(true);
    setDirty(true);
    if (path.empty()) {
        post("Saving keyboard scheme... cancelled.", Listener::Status, -1.0f);
        return;
    }
    rememberFolder(path);
    post("Saving keyboard scheme...", Listener::Status, 0.0f);
    FILE* out = std::fopen(path.c_str(), "wt");
    if (!out) {
        post("ERROR: Saving keyboard scheme... failed.", Listener::Message, 1.0f);
        return;
    }
    _commands.save(out);
    // Read before fclose, because the stream may not be used afterwards.
    const bool written = std::ferror(out) == 0;
    // fclose comes first in the test so that the file is closed even after a write error. Its own
    // result counts too, since buffered data may only reach the disk at this point.
    if (std::fclose(out) != 0 || !written) {
        post("ERROR: Saving keyboard scheme... failed.", Listener::Message, 1.0f);
        return;
    }
    post("Saving keyboard scheme... complete.", Listener::Status, -1.0f);
}

void PelornKeyboardUI2::loadDefaults()
{
    // Any answer other than 6 leaves the scheme untouched.
    if (prompt("Reset keyboard shortcuts to default settings?", "Load Defaults", 4) != 6) return;
    // Replaces the bindings in place, so the selection, the conflicts and the tree are renewed
    // just as after a load.
    _commands.init();
    list.selection = 0;
    PelornCommandScheme::checkConflicts();
    rebuildTree();
    setDirty(true);
}

} // namespace Qx
