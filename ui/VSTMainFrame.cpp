/*
 * Ties the editor to its host view: create builds a root frame there, and sizing, page changes and
 * redraws pass through that frame until destroy deletes it. Help calls look the editor view up
 * through the root frame every time, so they have no effect before create or after destroy.
 * Prompts and text input run platform alerts and turn the pressed button into a numeric answer.
 * The menu class wraps a kit option menu, listens to it for the choice and maps nested entries to
 * running numbers.
 */
#include "ui/VSTMainFrame.h"

#include "base/System.h"
#include "platform/cocoa/Alert.h"
#include "ui/Control.h"
#include "ui/EditorView.h"
#include "ui/IEditor.h"
#include "ui/PelornUI.h"
#include "ui/VSTFrame.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Qx {

namespace {
// The small bias lifts a value just below a whole number: 99.99995 gives 100, while 99.5 still
// gives 99.
int truncated(double v)
{
    return int(v + 0.0001);
}

// The help area's bottom: two paddings and a line of the control font.
int helpBottom()
{
    return 2 * Control::font.margin + Control::font.size;
}

// Opening the file is the test, so one that exists but may not be read counts as missing.
bool readable(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}
} // namespace

VSTMainFrame::~VSTMainFrame()
{
    destroy();
}

void VSTMainFrame::create(Platform::Cocoa::View* host, IEditor* e)
{
    // Stored even without a host view, so help() still finds the editor's help object when there
    // is no frame.
    editor = e;
    if (!host) return;
    hostView = host;
    const Platform::Cocoa::NSRect f = host->frame();
    const int x = truncated(f.x), y = truncated(f.y);
    rootFrame = new VSTFrame("Quorvalen", Rect{x, y, x + int(f.width), y + int(f.height)}, host, e);
    setSize(Rect{0, 0, int(f.width), int(f.height)});
}

void VSTMainFrame::setSize(const Rect& r)
{
    if (!rootFrame || r == size) return;
    // Stored before the frames are sized, so a nested call with the same rectangle returns at the
    // test above.
    size = r;
    if (secondaryFrame) secondaryFrame->setSize(Rect{0, 0, 0, r.height()});
    // Only the extent of r counts: 10, 20, 110, 70 gives the root frame 0, 0, 100, 50.
    rootFrame->setSize(Rect{0, 0, r.width(), r.height()});
    if (EditorView* v = view()) v->setHelpOffset(6 * Control::font.margin + Control::font.size, helpBottom());
}

void VSTMainFrame::setPage(PelornUI* p)
{
    auto* root = dynamic_cast<VSTFrame*>(rootFrame);
    if (!root) return;
    // Done before p is checked, so a refused or null p still takes the shown page off the overlay
    // list, though it stays the frame's view.
    if (auto* overlay = dynamic_cast<IOverlay*>(root->getView())) root->removeOverlay(overlay);
    // Only the editor's current page is accepted, so editor->page must be set before this call.
    if (!editor || !p || p != static_cast<PelornUI*>(editor->page)) return;
    root->setView(p);
    root->setForeground(nullptr);
}

void VSTMainFrame::redraw()
{
    setSize(size);
    if (rootFrame) rootFrame->redraw();
    if (secondaryFrame) secondaryFrame->redraw();
}

// Deletes both frames, so one handed to setSecondary must come from new and have no other owner.
// Clearing the pointers lets the destructor run after an explicit destroy without deleting twice.
// The host view is not deleted.
void VSTMainFrame::destroy()
{
    delete secondaryFrame;
    secondaryFrame = nullptr;
    delete rootFrame;
    rootFrame = nullptr;
}

bool VSTMainFrame::getPosition(Rect& r) const
{
    if (!hostView) return false;
    const Platform::Cocoa::NSRect f = hostView->frame();
    // The far edges are truncated after the size is added, so fractions join: x 10.6 with width
    // 20.6 gives 10 and 31.
    r = {truncated(f.x), truncated(f.y), truncated(f.x + f.width), truncated(f.y + f.height)};
    return true;
}

// Prompts ---------------------------------------------------------------------------------------

namespace {
// One row of the prompt table: the first count titles, in the order the buttons are added, with
// the answer for each at the same index.
struct ButtonSet
{
    const char* titles[3];
    int codes[3];
    int count;
};
// Row n serves button set n + 1. The first code of a row is also the fallback answer, so the order
// within a row matters.
constexpr ButtonSet kButtonSets[] = {
    {{"OK", "Cancel"}, {1, 2}, 2},
    {{"Retry", "Cancel", "Ignore"}, {4, 2, 5}, 3},
    {{"No", "Yes", "Cancel"}, {7, 6, 2}, 3},
    {{"No", "Yes"}, {7, 6}, 2},
};

Platform::Cocoa::Alert makeAlert(const char* text, const char* title)
{
    Platform::Cocoa::Alert alert;
    alert.style = Platform::Cocoa::kAlertStyleCritical;
    alert.messageText = title ? title : "";
    alert.informativeText = text ? text : "";
    alert.iconName = "Quorvalen";
    alert.iconType = "icns";
    return alert;
}
} // namespace

int VSTMainFrame::prompt(const char* text, const char* title, int buttons) const
{
    Platform::Cocoa::Alert alert = makeAlert(text, title);
    const bool known = buttons >= 1 && buttons <= 4;
    if (known)
        for (int i = 0; i < kButtonSets[buttons - 1].count; ++i)
            alert.addButton(kButtonSets[buttons - 1].titles[i]);
    // The alert answers with the first button's constant plus the button's position, so the
    // difference indexes the row. In set 2 the second button gives 1 and so the answer 2, Cancel.
    const int pressed = alert.runModal() - Platform::Cocoa::kAlertFirstButtonReturn;
    if (!known) return 1;
    const ButtonSet& set = kButtonSets[buttons - 1];
    // A result outside the row takes the first button's answer, for example 7 for set 4.
    return pressed >= 0 && pressed < set.count ? set.codes[pressed] : set.codes[0];
}

// Sets 1 to 3 contain Cancel and give 2. Set 4 has no Cancel, so No is the answer, and other
// values give the same 1 as prompt.
int VSTMainFrame::declined(int buttons)
{
    switch (buttons) {
    case 1:
    case 2:
    case 3:
        return 2;
    case 4:
        return 7;
    default:
        return 1;
    }
}

int VSTMainFrame::input(const char* text, const char* title, char* out, size_t capacity) const
{
    Platform::Cocoa::Alert alert = makeAlert(text, title);
    alert.addButton("OK");
    alert.addButton("Cancel");
    alert.setTextField(200, 24);
    if (alert.runModal() != Platform::Cocoa::kAlertFirstButtonReturn) return 2;
    // Without a buffer the text is dropped but the answer is still 1. The test also keeps capacity
    // - 1 from wrapping round at 0.
    if (out && capacity > 0) {
        const std::string& typed = alert.textField.text;
        // typed[n] is the first byte left out, and the cut moves back while that is a continuation
        // byte. With capacity 3 and the bytes 61 E2 82 AC, n goes from 2 to 1 and only 61 is
        // copied.
        size_t n = std::min(typed.size(), capacity - 1);
        // Never end inside a UTF-8 sequence.
        if (n < typed.size())
            while (n > 0 && (uint8_t(typed[n]) & 0xC0) == 0x80)
                --n;
        std::memcpy(out, typed.data(), n);
        out[n] = 0;
    }
    return 1;
}

// Help ------------------------------------------------------------------------------------------

EditorView* VSTMainFrame::view() const
{
    // Looked up at each call instead of being stored, so callers get null after destroy and not a
    // stale pointer. A window of another type gives null too.
    return rootFrame ? dynamic_cast<EditorView*>(rootFrame->window()) : nullptr;
}

IHelp* VSTMainFrame::help() const
{
    return editor ? editor->help : nullptr;
}

// Settles the path first: the given page, else the preferences file when it opens, else the
// welcome page. The mode then sets flags on the help object and calls the view. Without a help
// object the flag changes are skipped, but the view is still called.
void VSTMainFrame::help(const char* page, int mode) const
{
    EditorView* v = view();
    if (!v) return;
    std::string path;
    if (page) {
        path = page;
    } else if (!(System::GetPreferencesPath(path, "~zelktmp.htm") && readable(path))) {
        path = "res://Welcome.htm";
    }
    IHelp* h = help();
    auto setVisible = [h](bool on) {
        if (h) h->visible = on;
    };
    auto setOverlay = [h](bool on) {
        if (h) h->overlay = on;
    };
    v->setHelp(h);
    switch (mode) {
    case 0:
    case 1:
    case 3:
        setOverlay(false);
        setVisible(true);
        v->showHelp(path.c_str(), false, true);
        break;
    // Unlike the modes above, this one leaves the overlay flag as it was.
    case 6:
        setVisible(true);
        v->showHelp(path.c_str(), false, true);
        break;
    case 11:
        setVisible(true);
        v->showHelp(path.c_str(), false, true);
        setOverlay(true);
        break;
    case 7:
        setOverlay(false);
        setVisible(true);
        v->showHelp(path.c_str(), true, true);
        break;
    case 9:
        setOverlay(false);
        setVisible(false);
        v->showHelp(path.c_str(), false, false);
        break;
    case 8:
        setOverlay(false);
        setVisible(false);
        v->hideHelp();
        break;
    case 10:
        v->say(path.c_str());
        break;
    case 4:
        v->showHelpPopup(path.c_str(), 0);
        break;
    case 12: {
        std::string target;
        // A failed lookup may leave something in target, so it is emptied before use.
        if (!System::GetPreferencesPath(target, "~zelkref.htm")) target.clear();
        if (h) h->generate(target.c_str(), path.c_str());
        setVisible(true);
        v->showHelp(target.c_str(), false, true);
        break;
    }
    default:
        break;
    }
    // Reached by every mode, unknown ones included, so the view's overlay follows the flag as the
    // mode left it.
    v->showOverlay(h && h->overlay);
}

bool VSTMainFrame::helpFunction(const char* name, char* result, int size) const
{
    EditorView* v = view();
    if (!v) return false;
    v->helpFunction(name, result, size);
    // True tells only that a view took the call, not that the function succeeded.
    return true;
}

bool VSTMainFrame::isHelpVisible() const
{
    EditorView* v = view();
    return v && v->isHelpVisible();
}

bool VSTMainFrame::isCollaborating() const
{
    EditorView* v = view();
    return v && v->isCollaborating();
}

void VSTMainFrame::setHelpOverlay(bool on)
{
    EditorView* v = view();
    if (!v) return;
    IHelp* h = help();
    v->setOverlay(h ? h->overlayPart() : nullptr);
    v->setHelp(h);
    // Only the flag changes here; the next help call passes it to the view through showOverlay.
    if (h) h->overlay = on;
}

void VSTMainFrame::setHelpSize(const Rect& r)
{
    // Only r.top is used. A later setSize with a new size puts the default offset back.
    if (EditorView* v = view()) v->setHelpOffset(r.top, helpBottom());
}

void VSTMainFrame::redrawHelpOverlay()
{
    if (EditorView* v = view()) v->redrawOverlay();
}

// Menus -----------------------------------------------------------------------------------------

VSTMenu::VSTMenu(Rect r)
    : options(new VSTGUI::COptionMenu(VSTGUI::CRect(r.left, r.top, r.right, r.bottom), nullptr, 0))
{
    options->setStyle(VSTGUI::COptionMenu::kPopupStyle | VSTGUI::COptionMenu::kCheckStyle);
    options->setListener(this);
}

VSTMenu::~VSTMenu()
{
    // The listener goes first, so that nothing the menu does while leaving its frame can call back
    // into an object being destroyed.
    options->setListener(nullptr);
    if (VSTGUI::CFrame* frame = options->getFrame()) frame->removeView(options);
    options->forget();
}

// Flags are translated bit by bit: 0x9 becomes kTitle and kChecked, while 0x4 adds nothing. The id
// is ignored, since entries are known by position.
void VSTMenu::AddEntry(int flags, int, const char* text)
{
    using VSTGUI::CMenuItem;
    static constexpr struct
    {
        int given;
        int32_t kit;
    } kFlags[] = {
        {0x1, CMenuItem::kTitle},       {0x2, CMenuItem::kDisabled}, {0x8, CMenuItem::kChecked},
        {0x800, CMenuItem::kSeparator}, {0x40, CMenuItem::kUnused},  {0x100, CMenuItem::kHidden},
    };
    int32_t kit = 0;
    for (const auto& f : kFlags)
        if (flags & f.given) kit |= f.kit;
    options->addEntry(text, kit);
}

void VSTMenu::AddEntry(VSTMenu* sub, const char* text)
{
    if (!sub) return;
    options->addEntry(sub->options, text);
}

void VSTMenu::SetID(unsigned int id)
{
    // The tag is signed, so an id above 0x7FFFFFFF is held as a negative number; the cast in GetID
    // restores it.
    options->setTag(int32_t(id));
}

int VSTMenu::Show(IFrame* f, const Point* at, int itemHeight)
{
    // Reset first, so that a showing without a choice does not return the previous answer.
    // valueChanged has to set it before the return below.
    result = -1;
    VSTGUI::CFrame* frame = f ? f->ptr() : nullptr;
    // The menu is added to a frame once and stays there for later calls, until the destructor
    // removes it.
    if (frame && !options->getFrame()) frame->addView(options);
    options->beginEdit();
    if (frame) frame->setFocusView(options);
    if (at)
        options->popup(frame, VSTGUI::CPoint(at->x, at->y), itemHeight);
    else
        options->takeFocus();
    options->endEdit();
    return result;
}

void VSTMenu::valueChanged(VSTGUI::CControl* c)
{
    if (c == options)
        result = int(options->getValue() + 0.0001f);
    else
        result = options->getLastResult();
}

namespace {
// Walks the tree depth first, counting leaf entries, until entry index of target.
bool findEntry(VSTGUI::COptionMenu* current, VSTGUI::COptionMenu* target, int index, unsigned int& count)
{
    for (int32_t i = 0; i < current->getNbEntries(); ++i) {
        // Tested before counting, so count holds the leaves ahead of the entry. With A, B holding
        // B1 and B2, then C, entry C at index 2 gets 3. An entry that opens a submenu gets the
        // number of that submenu's first leaf.
        if (current == target && i == index) return true;
        if (VSTGUI::COptionMenu* sub = current->getEntry(i)->getSubmenu()) {
            if (findEntry(sub, target, index, count)) return true;
        } else {
            // Titles and separators without a submenu count as leaves too.
            ++count;
        }
    }
    return false;
}
} // namespace

unsigned int VSTMenu::GetEntryID(VSTGUI::COptionMenu* menu, int index, VSTGUI::COptionMenu* in) const
{
    unsigned int count = 0;
    return findEntry(in ? in : options, menu, index, count) ? count : 0xFFFFFFFFu;
}

int VSTMenu::GetCurrent() const
{
    int32_t index = -1;
    VSTGUI::COptionMenu* last = options->getLastItemMenu(index);
    if (!last) return -1;
    // A failed search gives 0xFFFFFFFF, which becomes -1 here, the same as no choice.
    return int(GetEntryID(last, int(last->getValue() + 0.0001f)));
}

unsigned int VSTMenu::GetMenuID() const
{
    int32_t index = -1;
    VSTGUI::COptionMenu* last = options->getLastItemMenu(index);
    return unsigned(last ? last->getTag() : options->getTag());
}

void VSTMenu::SetCurrent(int i)
{
    options->setCurrent(i);
    options->checkEntryAlone(i);
}

unsigned int VSTMenu::GetID() const
{
    return unsigned(options->getTag());
}

bool CFStringCopyUTF8(CFStringRef s, char* out, int size)
{
    if (!s || !out) return false;
    // Tests the worst case, not the real length, so text that would fit can be refused: ten ASCII
    // letters at 3 bytes each need a size of at least 31. Equality fails because the terminating
    // zero needs a byte.
    if (CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) >= size) return false;
    return CFStringGetCString(s, out, size, kCFStringEncodingUTF8);
}

} // namespace Qx
