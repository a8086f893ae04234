#pragma once
// The view inside the host view that carries the editor: its frames draw into it, and it shows
// the help panel and the overlay. It keeps the help panel's state; the help browser that shows
// the pages belongs to the help viewer.
#include "platform/cocoa/PushButton.h"
#include "platform/cocoa/Speech.h"
#include "platform/cocoa/View.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qx {
class IEditor;
class IHelp;
class IHelpBrowser;
class IOverlay;
} // namespace Qx

class Overlay;
typedef struct _cairo cairo_t;

class EditorView : public Platform::Cocoa::View
{
public:
    // The help panel's width until the nib or the person sets one: the grid keeps 60 % of a
    // view 1024 wide.
    static constexpr double kDefaultHelpWidth = 400;
    static constexpr double kLeastHelpWidth = 160;
    // The widest the docked help may be in a view of that width: three fifths of it, so that the
    // page keeps room, and at least kLeastHelpWidth.
    static double mostHelpWidth(double viewWidth) { return std::max(kLeastHelpWidth, viewWidth * 3 / 5); }

    // Registers for display changes and makes the overlay surface, hidden.
    explicit EditorView(const Platform::Cocoa::NSRect& frame = {});
    ~EditorView() override;

    void setEditor(Qx::IEditor* e) { editor = e; }
    Qx::IEditor* getEditor() const { return editor; }

    // Inside the stand-alone application the window's full-screen state, else this view's.
    bool isFullscreen() const;
    // Inside the stand-alone application: toggles the window's full screen (as primary), on or
    // not. Else this view enters full screen on the main screen, hiding Dock and menu bar, or
    // leaves it.
    void setFullscreen(bool on);
    // Toggles full screen.
    void iaFullscreen();
    // The host view's switch: toggles this view's full-screen mode and shows the restore button
    // only in full screen.
    void toggleFullscreen();
    // The restore button's action: leaves full screen and hides the button.
    void iaClose();
    // Shown: enabled, on top, pinned 1 point from the right and 2 from the top.
    void showRestoreButton(bool show);
    Platform::Cocoa::PushButton* restoreButton() const { return btnClose.get(); }

    bool isOpaque() const { return true; }
    bool wantsLayer() const { return true; }
    // Nothing for width 0; else the root frame of the editor's main frame gets {0, 0, w, h} and
    // the overlay surface the help panel's width by 9/16 of it.
    void setFrameSize(double width, double height) override;
    // The help panel's width: the width set, but at most mostHelpWidth of the view's; setting it
    // lays the shown panel out anew. A larger view gives the set width back.
    int getHelpWidth() const;
    void setHelpWidth(double w);
    // Where the help panel sits: docked at the right edge, the help gap below the top and the
    // status bar's height above the bottom, its width (the default one while none is set).
    Platform::Cocoa::NSRect helpFrame() const;
    // Places the shown help panel (the web views among the subviews) at helpFrame.
    void layoutHelp();
    // With help disabled the view takes no mouse events.
    void enableHelp(bool on) { helpDisabled = !on; }
    Platform::Cocoa::View* hitTest(double x, double y);

    Overlay* getOverlay() const { return overlaySurface.get(); }
    bool isOverlayVisible() const;

    // Whether a shown help page lies over all of the rectangle (this view's coordinates): what
    // is under it need not be drawn there.
    bool helpCovers(const Platform::Cocoa::NSRect& r) const;
    void setHelp(Qx::IHelp* help);
    void showHelp(const char* page, bool keyboard, bool visible);
    void hideHelp();
    void say(const char* text);
    void showHelpPopup(const char* page, int position);
    void showOverlay(bool on);
    void setOverlay(Qx::IOverlay* overlay);
    void setHelpOffset(int gap, int bottom);
    // Runs a function of the current help page into result (at most size bytes, terminated;
    // empty without a help browser).
    void helpFunction(const char* name, char* result, int size);
    bool isHelpVisible();
    bool isCollaborating();
    void redrawOverlay();
    // The help browser's record of whether its pop-up is shown in front; the pop-up's back and
    // help buttons come and go with it, on top of it.
    void setHelpShown(bool shown);
    // The pop-up's buttons: back goes to the page before (hiding the help when there is none),
    // help to the welcome page.
    Platform::Cocoa::PushButton* backButton() const { return btnBack.get(); }
    Platform::Cocoa::PushButton* helpButton() const { return btnHelp.get(); }
    // Draws the shown web views among the subviews (the help pop-up) and its buttons, with this
    // view's top left corner at (x, y) of the context.
    void drawHelp(cairo_t* cr, double x, double y) const;
    // The help browser, once the first help request made it; null without one.
    Qx::IHelpBrowser* helpBrowser() const { return browser.get(); }

    int helpGap = 0;
    int statusHeight = 0;
    Qx::IHelp* helpPanel = nullptr;
    Qx::IOverlay* overlay = nullptr;
    bool overlayVisible = false;
    Platform::Cocoa::SpeechSynthesizer speech;

private:
    // The editor's plug-in runs inside the system's own stand-alone application.
    bool standAlone() const;
    void enterFullScreen();
    void leaveFullScreen();
    void helpBack();
    void helpHome();

    Qx::IEditor* editor = nullptr;
    std::unique_ptr<Overlay> overlaySurface;
    std::unique_ptr<Platform::Cocoa::PushButton> btnClose;
    std::unique_ptr<Platform::Cocoa::PushButton> btnBack;
    std::unique_ptr<Platform::Cocoa::PushButton> btnHelp;
    std::unique_ptr<Qx::IHelpBrowser> browser;
    double helpWidth = 0;
    bool helpDisabled = false;
    bool helpVisible = false;
};

// Entry points for code that only holds the view.
bool EditorView_isFullscreen(EditorView* view);
void EditorView_setFullscreen(EditorView* view, bool on);
// A display change: on a mode set (0x8), a removed (0x20) or a disabled (0x200) display the view
// leaves and enters full screen again, so that it fills the changed display.
void DisplayReconfigurationCallBack(uint32_t display, uint32_t flags, void* view);
