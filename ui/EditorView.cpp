/*
 * Sizes the editor's root frame, docks the help pages at the right edge, and switches full screen
 * through the window or through the view itself. Help requests go to a browser made on first use;
 * its pages are web views among the subviews, and the code for layout, hiding, covering and
 * drawing finds them there by type. Changes of size, gap or width end in layoutHelp, which takes
 * its rectangle from helpFrame. The view owns its buttons and overlay surface and gives the
 * subview list plain pointers.
 */
#include "ui/EditorView.h"

#include "ui/HelpBrowser.h"

#include "platform/webkit/WebView.h"

#include "base/IPlugin.h"
#include "platform/cocoa/Application.h"
#include "platform/cocoa/Display.h"
#include "platform/cocoa/Window.h"
#include "ui/IEditor.h"
#include "ui/IFrame.h"
#include "ui/Overlay.h"
#include "ui/VSTMainFrame.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace {
std::string text(const char* s)
{
    // A std::string may not be built from a null pointer, so null becomes an empty string.
    return s ? s : "";
}
} // namespace

EditorView::EditorView(const Platform::Cocoa::NSRect& frame)
    : View(frame), overlaySurface(std::make_unique<Overlay>(Platform::Cocoa::NSRect{}))
{
    overlaySurface->setHidden(true);
    addSubview(overlaySurface.get());
    btnClose =
        std::make_unique<Platform::Cocoa::PushButton>(Platform::Cocoa::NSRect{0, 0, 20, 20}, "Restore");
    btnClose->setAction([this] { iaClose(); });
    showRestoreButton(false);
    addSubview(btnClose.get());
    btnBack = std::make_unique<Platform::Cocoa::PushButton>(Platform::Cocoa::NSRect{}, "\u25C0");
    btnBack->setAction([this] { helpBack(); });
    btnHelp = std::make_unique<Platform::Cocoa::PushButton>(Platform::Cocoa::NSRect{}, "?");
    btnHelp->setAction([this] { helpHome(); });
    for (Platform::Cocoa::PushButton* b : {btnBack.get(), btnHelp.get()}) {
        b->setHidden(true);
        addSubview(b);
    }
    // The callback keeps this plain pointer. The destructor must remove the same function and
    // pointer, or a later display change would reach a dead view.
    Platform::Cocoa::registerDisplayReconfiguration(&DisplayReconfigurationCallBack, this);
}

EditorView::~EditorView()
{
    Platform::Cocoa::removeDisplayReconfiguration(&DisplayReconfigurationCallBack, this);
}

void EditorView::setFrameSize(double width, double height)
{
    // The return also leaves the old frame, overlay size and help layout as they were.
    if (width == 0) return;
    View::setFrameSize(width, height);
    if (editor && editor->mainFrame && editor->mainFrame->root())
        editor->mainFrame->root()->setSize(Qx::Rect{0, 0, int(width), int(height)});
    // Uses the width as set, not the limited one: 400 gives a surface of 400 by 225, and 0 stays 0
    // until a width is set.
    overlaySurface->setFrameSize(helpWidth, 0.5625 * helpWidth);
    layoutHelp();
}

void EditorView::setHelpWidth(double w)
{
    helpWidth = w;
    layoutHelp();
}

int EditorView::getHelpWidth() const
{
    // With no width set this gives 0, although helpFrame then docks the panel at the default
    // width.
    return int(std::min(helpWidth, mostHelpWidth(bounds().width)));
}

Platform::Cocoa::NSRect EditorView::helpFrame() const
{
    const Platform::Cocoa::NSRect b = bounds();
    // In a view 1000 by 700 with no width set, a gap of 50 and a status bar of 20, the width is
    // min(400, 600, 1000) = 400 and the frame {600, 50, 400, 630}. The last bound matters in very
    // narrow views: at 100 wide mostHelpWidth still allows 160.
    const double w =
        std::min({helpWidth > 0 ? helpWidth : kDefaultHelpWidth, mostHelpWidth(b.width), b.width});
    // A gap beyond the view is cut to its height and the height stops at 0, so a low view gives an
    // empty panel, not a negative one.
    const double top = std::clamp(double(helpGap), 0.0, b.height);
    const double h = std::max(0.0, b.height - top - std::max(0, statusHeight));
    return {b.width - w, top, w, h};
}

void EditorView::setHelpShown(bool shown)
{
    helpVisible = shown;
    for (Platform::Cocoa::PushButton* b : {btnBack.get(), btnHelp.get()}) {
        b->setHidden(!shown);
        // Above the pop-up, which was just brought to the front.
        if (shown) {
            b->removeFromSuperview();
            addSubview(b);
        }
    }
    layoutHelp();
}

void EditorView::helpBack()
{
    // The pages the pop-up went through, links followed included; before the first, the help
    // goes, and the page lays itself out without it.
    for (Platform::Cocoa::View* sub : subviews()) {
        auto* web = dynamic_cast<Platform::WebKit::WebView*>(sub);
        // The first shown page with a history takes the step; hidden pages keep theirs.
        if (web && !web->isHidden() && web->canGoBack()) {
            web->goBack();
            web->setNeedsDisplay();
            return;
        }
    }
    if (helpPanel) helpPanel->visible = false;
    if (editor && editor->mainFrame)
        editor->mainFrame->help(nullptr, 8);
    else
        hideHelp();
}

void EditorView::helpHome()
{
    if (editor && editor->mainFrame)
        editor->mainFrame->help("res://Welcome.htm", 6);
    else
        showHelp("res://Welcome.htm", false, true);
}

void EditorView::layoutHelp()
{
    const Platform::Cocoa::NSRect at = helpFrame();
    constexpr double kButton = 22, kGap = 4;
    // Both buttons sit inside the panel's top right corner. For a panel at {600, 50, 400, 630}
    // help lands at x 974 and back at x 948, both at y 54.
    btnHelp->setFrame({at.x + at.width - kGap - kButton, at.y + kGap, kButton, kButton});
    btnBack->setFrame({at.x + at.width - 2 * (kGap + kButton), at.y + kGap, kButton, kButton});
    for (Platform::Cocoa::View* sub : subviews()) {
        auto* web = dynamic_cast<Platform::WebKit::WebView*>(sub);
        // A page already in place is skipped, so repeated layouts cause no repaint. Hidden pages
        // are moved too and are in place when they are shown.
        if (!web || web->frame() == at) continue;
        // Where it was and where it goes are drawn anew.
        if (!web->isHidden()) setNeedsDisplayInRect(web->frame());
        web->setFrame(at);
        if (!web->isHidden()) setNeedsDisplayInRect(at);
    }
}

void EditorView::iaFullscreen()
{
    setFullscreen(!isFullscreen());
}

Platform::Cocoa::View* EditorView::hitTest(double x, double y)
{
    return helpDisabled ? nullptr : View::hitTest(x, y);
}

bool EditorView::isOverlayVisible() const
{
    return overlaySurface->isVisible();
}

bool EditorView::standAlone() const
{
    // A missing editor or plug-in counts as not stand-alone, which selects the view's own
    // full-screen mode.
    return editor && editor->plugin && editor->plugin->isHostProduct("Quorvalen");
}

bool EditorView::isFullscreen() const
{
    if (!standAlone()) return isInFullScreenMode();
    const Platform::Cocoa::Window* window = Platform::Cocoa::Window::forView(this);
    return window && window->isFullScreen();
}

void EditorView::enterFullScreen()
{
    using namespace Platform::Cocoa;
    enterFullScreenMode(&Screen::main(), {true, kPresentationFullScreen});
    Application::shared().setPresentationOptions(kPresentationAutoHideDock | kPresentationAutoHideMenuBar);
}

void EditorView::leaveFullScreen()
{
    exitFullScreenMode({true, Platform::Cocoa::kPresentationDefault});
}

void EditorView::setFullscreen(bool on)
{
    if (standAlone()) {
        // Without a window nothing happens. In either case the return below keeps the view's own
        // full-screen mode out of it.
        if (Platform::Cocoa::Window* window = Platform::Cocoa::Window::forView(this)) {
            window->setCollectionBehavior(Platform::Cocoa::kCollectionFullScreenPrimary);
            window->toggleFullScreen();
        }
        return;
    }
    if (on)
        enterFullScreen();
    else
        leaveFullScreen();
}

void EditorView::toggleFullscreen()
{
    // Read before the switch, which changes the answer. This is the view's own mode, even inside
    // the stand-alone application.
    const bool entering = !isInFullScreenMode();
    if (entering)
        enterFullScreen();
    else
        leaveFullScreen();
    showRestoreButton(entering);
}

void EditorView::iaClose()
{
    leaveFullScreen();
    showRestoreButton(false);
}

void EditorView::showRestoreButton(bool show)
{
    using namespace Platform::Cocoa;
    PushButton* b = btnClose.get();
    b->setEnabled(show);
    b->setHidden(!show);
    if (!show) return;
    // Taken out and added again: on top, and without the constraints of an earlier showing.
    b->removeFromSuperview();
    addSubview(b);
    addConstraint({b, LayoutAttribute::Right, this, LayoutAttribute::Right, -1});
    addConstraint({b, LayoutAttribute::Top, this, LayoutAttribute::Top, 2});
}

void EditorView::setHelp(Qx::IHelp* help)
{
    // Only the pointer is kept; the view does not delete the panel.
    helpPanel = help;
}

void EditorView::showHelp(const char* page, bool keyboard, bool visible)
{
    // The browser is made once and then kept. If no maker is installed the next request tries
    // again, and until then only the wanted visibility is recorded.
    if (!browser)
        if (Qx::HelpBrowserMaker make = Qx::helpBrowserMaker()) browser = make(*this);
    if (browser)
        browser->showHelp(page, keyboard, visible);
    else
        helpVisible = visible;
}

void EditorView::hideHelp()
{
    // Below the editor's drawing: nothing of it is painted, and the editor has the mouse.
    for (Platform::Cocoa::View* sub : subviews()) {
        auto* web = dynamic_cast<Platform::WebKit::WebView*>(sub);
        if (!web || web->isHidden()) continue;
        setNeedsDisplayInRect(web->frame());
        web->setHidden(true);
    }
    helpVisible = false;
    // The buttons are not web views, so the loop above does not reach them.
    for (Platform::Cocoa::PushButton* b : {btnBack.get(), btnHelp.get()})
        b->setHidden(true);
}

void EditorView::say(const char* s)
{
    // A call during speech only stops it; the new text is not spoken.
    if (speech.isSpeaking())
        speech.stopSpeaking();
    else
        speech.startSpeaking(text(s));
}

void EditorView::showHelpPopup(const char* page, int)
{
    // Shown as a page of the help: the position is not used.
    showHelp(page, false, true);
}

void EditorView::showOverlay(bool on)
{
    overlayVisible = on;
    overlaySurface->show(on);
    overlaySurface->setHidden(!on);
}

void EditorView::setOverlay(Qx::IOverlay* o)
{
    overlay = o;
    overlaySurface->attach(o);
}

void EditorView::setHelpOffset(int gap, int bottom)
{
    // Both values must be set before the layout, since helpFrame reads them.
    helpGap = gap;
    statusHeight = bottom;
    layoutHelp();
}

void EditorView::helpFunction(const char* name, char* result, int size)
{
    if (browser) return browser->helpFunction(name, result, size);
    // No help page, no answer.
    if (result && size > 0) result[0] = 0;
}

bool EditorView::isHelpVisible()
{
    return helpVisible;
}

bool EditorView::isCollaborating()
{
    return browser && browser->isCollaborating();
}

void EditorView::redrawOverlay()
{
    overlaySurface->redraw();
}

bool EditorView::helpCovers(const Platform::Cocoa::NSRect& r) const
{
    for (Platform::Cocoa::View* sub : subviews()) {
        auto* web = dynamic_cast<Platform::WebKit::WebView*>(sub);
        if (!web || web->isHidden()) continue;
        const Platform::Cocoa::NSRect f = web->frame();
        // One page has to hold the whole rectangle, shared edges included. Under a page at {600,
        // 50, 400, 630}, {600, 50, 100, 20} is covered and {590, 50, 100, 20} is not, even though
        // most of it is hidden.
        if (r.x >= f.x && r.y >= f.y && r.x + r.width <= f.x + f.width && r.y + r.height <= f.y + f.height)
            return true;
    }
    return false;
}

void EditorView::drawHelp(cairo_t* cr, double x, double y) const
{
    for (Platform::Cocoa::View* sub : subviews()) {
        auto* web = dynamic_cast<Platform::WebKit::WebView*>(sub);
        // Page frames are relative to this view, so its place in the context is added: with x 10,
        // a page at 600 is drawn at 610.
        if (web && !web->isHidden()) web->draw(cr, x + web->frame().x, y + web->frame().y);
    }
    for (const Platform::Cocoa::PushButton* b : {btnBack.get(), btnHelp.get()}) {
        if (b->isHidden()) continue;
        const Platform::Cocoa::NSRect r = b->frame();
        cairo_save(cr);
        // The half-unit inset puts the one-unit border on pixel centres when the position is
        // whole, which keeps it sharp.
        cairo_rectangle(cr, x + r.x + 0.5, y + r.y + 0.5, r.width - 1, r.height - 1);
        cairo_set_source_rgb(cr, 0.86, 0.87, 0.9);
        // The path is preserved because the stroke below draws the border along it.
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.45, 0.47, 0.52);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 12);
        cairo_text_extents_t e;
        cairo_text_extents(cr, b->title.c_str(), &e);
        cairo_set_source_rgb(cr, 0.2, 0.22, 0.3);
        // The bearings give the offset from the text origin to the ink, so taking them off centres
        // the visible glyph and not its origin.
        cairo_move_to(cr, x + r.x + (r.width - e.width) / 2 - e.x_bearing,
                      y + r.y + (r.height - e.height) / 2 - e.y_bearing);
        cairo_show_text(cr, b->title.c_str());
        cairo_restore(cr);
    }
}

namespace Qx {
namespace {
// Shared by all views and null until a maker is installed.
HelpBrowserMaker gHelpBrowserMaker = nullptr;
}

void installHelpBrowser(HelpBrowserMaker maker)
{
    // Views that already have a browser keep it; the new maker serves those that still need one.
    gHelpBrowserMaker = maker;
}

HelpBrowserMaker helpBrowserMaker()
{
    return gHelpBrowserMaker;
}
} // namespace Qx

bool EditorView_isFullscreen(EditorView* view)
{
    return view && view->isFullscreen();
}

void EditorView_setFullscreen(EditorView* view, bool on)
{
    if (view) view->setFullscreen(on);
}

void DisplayReconfigurationCallBack(uint32_t, uint32_t flags, void* view)
{
    // One of the three bits is enough: 0x28 goes on, 0x10 is ignored.
    if (!view || !(flags & (0x8 | 0x20 | 0x200))) return;
    auto* v = static_cast<EditorView*>(view);
    v->iaFullscreen();
    v->iaFullscreen();
}
