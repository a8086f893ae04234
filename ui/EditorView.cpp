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

#include <algorithm>
#include <cstring>

namespace {
const char* yesNo(bool b)
{
    return b ? "YES" : "NO";
}
std::string text(const char* s)
{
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
    Platform::Cocoa::registerDisplayReconfiguration(&DisplayReconfigurationCallBack, this);
}

EditorView::~EditorView()
{
    Platform::Cocoa::removeDisplayReconfiguration(&DisplayReconfigurationCallBack, this);
}

void EditorView::setFrameSize(double width, double height)
{
    if (width == 0) return;
    View::setFrameSize(width, height);
    if (editor && editor->mainFrame && editor->mainFrame->root())
        editor->mainFrame->root()->setSize(Qx::Rect{0, 0, int(width), int(height)});
    overlaySurface->setFrameSize(helpWidth, 0.5625 * helpWidth);
    layoutHelp();
}

void EditorView::setHelpWidth(double w)
{
    helpWidth = w;
    layoutHelp();
}

Platform::Cocoa::NSRect EditorView::helpFrame() const
{
    const Platform::Cocoa::NSRect b = bounds();
    const double w = std::min(helpWidth > 0 ? helpWidth : kDefaultHelpWidth, b.width);
    const double top = std::clamp(double(helpGap), 0.0, b.height);
    const double h = std::max(0.0, b.height - top - std::max(0, statusHeight));
    return {b.width - w, top, w, h};
}

void EditorView::layoutHelp()
{
    const Platform::Cocoa::NSRect at = helpFrame();
    for (Platform::Cocoa::View* sub : subviews()) {
        auto* web = dynamic_cast<Platform::WebKit::WebView*>(sub);
        if (!web || web->frame() == at) continue;
        // Where it was and where it goes are drawn anew.
        if (!web->isHidden()) setNeedsDisplayInRect(web->frame());
        web->setFrame(at);
        if (!web->isHidden()) setNeedsDisplayInRect(at);
    }
}

void EditorView::iaFullscreen()
{
    record("iaFullscreen:");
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
    helpPanel = help;
    record("setHelp:");
}

void EditorView::showHelp(const char* page, bool keyboard, bool visible)
{
    record("showHelp:withKeyboard:isVisible: " + text(page) + " " + yesNo(keyboard) + " " + yesNo(visible));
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
    record("hideHelp");
}

void EditorView::say(const char* s)
{
    record("say: " + text(s));
    if (speech.isSpeaking())
        speech.stopSpeaking();
    else
        speech.startSpeaking(text(s));
}

void EditorView::showHelpPopup(const char* page, int)
{
    record("showHelpPopup:position: " + text(page));
}

void EditorView::showOverlay(bool on)
{
    overlayVisible = on;
    overlaySurface->show(on);
    overlaySurface->setHidden(!on);
    record(std::string("showOverlay: ") + yesNo(on));
}

void EditorView::setOverlay(Qx::IOverlay* o)
{
    overlay = o;
    overlaySurface->attach(o);
    record(o ? "setOverlay: overlay" : "setOverlay: nil");
}

void EditorView::setHelpOffset(int gap, int bottom)
{
    helpGap = gap;
    statusHeight = bottom;
    layoutHelp();
    record("setHelpOffset:withBottom: " + std::to_string(gap) + " " + std::to_string(bottom));
}

void EditorView::helpFunction(const char* name, char* result, int size)
{
    record("helpFunction:withResult:andSize: " + text(name) + " " + std::to_string(size));
    if (browser) return browser->helpFunction(name, result, size);
    if (!result || size <= 0) return;
    const size_t n = std::min(functionAnswer.size(), size_t(size - 1));
    std::memcpy(result, functionAnswer.data(), n);
    result[n] = 0;
}

bool EditorView::isHelpVisible()
{
    record("isHelpVisible");
    return helpVisible;
}

bool EditorView::isCollaborating()
{
    record("isCollaborating");
    return browser ? browser->isCollaborating() : collaborating;
}

void EditorView::redrawOverlay()
{
    record("redrawOverlay");
    overlaySurface->redraw();
}

void EditorView::drawHelp(cairo_t* cr, double x, double y) const
{
    for (Platform::Cocoa::View* sub : subviews()) {
        auto* web = dynamic_cast<Platform::WebKit::WebView*>(sub);
        if (web && !web->isHidden()) web->draw(cr, x + web->frame().x, y + web->frame().y);
    }
}

namespace Qx {
namespace {
HelpBrowserMaker gHelpBrowserMaker = nullptr;
}

void installHelpBrowser(HelpBrowserMaker maker)
{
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
    if (!view || !(flags & (0x8 | 0x20 | 0x200))) return;
    auto* v = static_cast<EditorView*>(view);
    v->iaFullscreen();
    v->iaFullscreen();
}
