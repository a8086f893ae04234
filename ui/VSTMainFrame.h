#pragma once
// The editor's window-level object: the root frame inside the host view, kept at the view's
// size; the pages it shows; modal prompts with fixed button sets and a text input, answered
// through the platform's alerts; and control of the help panel beside the editor. Also the
// native pop-up menu over the kit's option menu. Main thread only; prompts, input and menus
// block in a modal loop on a real desktop.
#include "base/Types.h"
#include "platform/coremidi/CoreMIDI.h"
#include "platform/vstgui/COptionMenu.h"

#include <cstddef>

namespace Platform::Cocoa {
class View;
}
class EditorView;

namespace Qx {

class IEditor;
class IFrame;
class IHelp;
class PelornUI;

class VSTMainFrame
{
public:
    VSTMainFrame() = default;
    VSTMainFrame(const VSTMainFrame&) = delete;
    VSTMainFrame& operator=(const VSTMainFrame&) = delete;
    virtual ~VSTMainFrame();
    virtual Platform::Cocoa::View* window() const { return hostView; }

    // Makes the root frame inside the host view (when there is one) at the view's size.
    void create(Platform::Cocoa::View* hostView, IEditor* editor);
    // Nothing without a root frame or when r is the stored size; else sizes the frames and
    // lays the help area out again.
    void setSize(const Rect& r);
    // Shows p when it is the editor's page; the previous page leaves the overlay list in any case.
    void setPage(PelornUI* p);
    void redraw();
    void destroy();
    // The host view's frame; false without a host view.
    bool getPosition(Rect& r) const;

    // Button sets 1 OK/Cancel, 2 Retry/Cancel/Ignore, 3 No/Yes/Cancel, 4 No/Yes, others one
    // button; answers 1 OK, 2 Cancel, 4 Retry, 5 Ignore, 6 Yes, 7 No.
    int prompt(const char* text, const char* title, int buttons) const;
    // The answer when no prompt can be shown: the set's cancelling button.
    static int declined(int buttons);
    // OK: the typed text into out, cut to capacity - 1 bytes (whole characters), and 1;
    // Cancel: 2 with out unchanged.
    int input(const char* text, const char* title, char* out, size_t capacity) const;

    IHelp* help() const;
    // Shows, hides or speaks help pages (mode table); nothing without a host view.
    void help(const char* page, int mode) const;
    bool helpFunction(const char* name, char* result, int size) const;
    bool isHelpVisible() const;
    bool isCollaborating() const;
    bool isHelpFocused() const { return false; }
    void setHelpOverlay(bool on);
    void setHelpSize(const Rect& r);
    void redrawHelpOverlay();

    IFrame* root() const { return rootFrame; }
    IFrame* secondary() const { return secondaryFrame; }
    void setSecondary(IFrame* f) { secondaryFrame = f; }
    const Rect& getStoredSize() const { return size; }

private:
    // The host view as the editor view; null without a root frame or host view.
    EditorView* view() const;

    IEditor* editor = nullptr;
    IFrame* secondaryFrame = nullptr;
    IFrame* rootFrame = nullptr;
    Rect size;
    Platform::Cocoa::View* hostView = nullptr;
};

// A native pop-up menu. Entries are identified by position; flags 1 title, 2 disabled,
// 8 checked, 0x40, 0x100 hidden and 0x800 separator are kept, others dropped.
class VSTMenu : public VSTGUI::IControlListener
{
public:
    explicit VSTMenu(Rect r);
    ~VSTMenu() override;
    VSTMenu(const VSTMenu&) = delete;
    VSTMenu& operator=(const VSTMenu&) = delete;

    void valueChanged(VSTGUI::CControl* c) override;

    void AddEntry(int flags, int id, const char* text);
    void AddEntry(VSTMenu* sub, const char* text);
    void SetID(unsigned int id);
    // Pops the menu up over f's kit frame, at the pointer or, given a point of the frame, with its
    // corner there (or, without room below, upward from the top of the item of that height the
    // point lies below); the chosen entry's position, or -1.
    int Show(IFrame* f, const Point* at = nullptr, int itemHeight = 0);
    // The running number of entry index of menu among the leaf entries of the whole tree,
    // depth first (in: where the walk starts, null for this menu); 0xFFFFFFFF when not found.
    unsigned int GetEntryID(VSTGUI::COptionMenu* menu, int index, VSTGUI::COptionMenu* in = nullptr) const;
    // The running number of the last choice; -1 without one.
    int GetCurrent() const;
    // The identifier of the menu the last choice was made in, else this menu's.
    unsigned int GetMenuID() const;
    void SetCurrent(int i);
    unsigned int GetID() const;

    VSTGUI::COptionMenu* menu() const { return options; }

private:
    int result = -1;
    VSTGUI::COptionMenu* options;
};

// Copies s as UTF-8 with a terminating zero into out; false for null or when its largest UTF-8
// size is size or more.
bool CFStringCopyUTF8(CFStringRef s, char* out, int size);

} // namespace Qx
