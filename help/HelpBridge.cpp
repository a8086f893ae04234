#include "help/HelpBridge.h"

#include "base/System.h"
#include "help/CHMWebView.h"
#include "help/ITSSProtocol.h"
#include "platform/cocoa/Event.h"
#include "ui/EditorView.h"
#include "ui/Overlay.h"

#include <cstring>
#include <filesystem>

namespace Foundation = Platform::Foundation;

HelpBridge::HelpBridge(EditorView& v) : view(v) {}

HelpBridge::~HelpBridge()
{
    if (holdsFocus()) Platform::Cocoa::makeFirstResponder(&view);
    if (CHMWebView* web = popup()) web->removeFromSuperview();
}

bool HelpBridge::holdsFocus() const
{
    const CHMWebView* web = popup();
    if (!web) return false;
    for (const Platform::Cocoa::View* v = Platform::Cocoa::firstResponder(&view); v; v = v->superview())
        if (v == web) return true;
    return false;
}

std::vector<std::string>& HelpBridge::history()
{
    static std::vector<std::string> pages;
    return pages;
}

CHMWebView* HelpBridge::popup() const
{
    return page ? page->getPopupView() : nullptr;
}

void HelpBridge::open()
{
    Foundation::URLProtocol::registerClass(ITSSProtocol::protocolClass());
    char path[1024];
    if (Qx::System::GetResourcePath(path, kHelpFile, "chm"))
        page = CHMDocument::initWithContentsOfFile(path, "CHM");
    // Without the help file the pop-up still shows resource and local pages.
    if (!page) page = std::make_shared<CHMDocument>();
    // The document's window stays hidden; it is built, and its search index started, all the same.
    page->makeWindowControllers();
    page->addPopup(&view);
    if (view.helpPanel) page->attach(view.helpPanel);
    if (Overlay* overlay = view.getOverlay()) {
        overlay->setFrame({0, 0, 100, 100});
        overlay->setAspect(0.5625f);
    }
    view.setHelpShown(false);
}

void HelpBridge::place(bool front, bool keyboard)
{
    CHMWebView* web = popup();
    if (!web) return;
    // Docked beside the editor's page, never over its toolbar or status bar.
    if (view.getHelpWidth() <= 0) view.setHelpWidth(EditorView::kDefaultHelpWidth);
    const Platform::Cocoa::NSRect was = web->frame();
    const bool wasShown = !web->isHidden();
    web->setFrame(view.helpFrame());
    // In front: last among the editor view's subviews, the overlay in front inside it. Behind:
    // hidden under the editor's own drawing.
    web->setHidden(!front);
    if (front) {
        view.addSubview(web);
        if (Overlay* overlay = view.getOverlay()) web->addSubview(overlay);
        if (keyboard) Platform::Cocoa::makeFirstResponder(web);
    } else if (Platform::Cocoa::firstResponder(web) == web) {
        Platform::Cocoa::makeFirstResponder(&view);
    }
    if (wasShown) view.setNeedsDisplayInRect(was);
    if (front) web->setNeedsDisplay();
    view.setHelpShown(front);
}

void HelpBridge::showHelp(const char* pageText, bool keyboard, bool visible)
{
    if (!page) open();
    std::optional<std::string> shown = pageText ? std::optional<std::string>(pageText) : std::nullopt;
    std::vector<std::string>& pages = history();
    if (visible) {
        if (shown) {
            pages.push_back(*shown);
        } else if (pages.size() < 2 || pages.back() == kTemporaryPage) {
            shown.reset();
        } else {
            pages.pop_back();
            shown = pages.back();
        }
    }
    const bool takesKeys = keyboard || (shown && shown->find("quorvalen.asp") != std::string::npos);
    // A page that does not take the keys hands them back to the editor now, once; nothing
    // moves the keyboard focus behind the person's back afterwards.
    if (!takesKeys && holdsFocus()) Platform::Cocoa::makeFirstResponder(&view);
    if (!shown) {
        place(false, false);
        return;
    }
    const std::string& text = *shown;
    if (text.compare(0, 4, "http") == 0) {
        page->loadURL(Foundation::URL::URLWithString(text));
    } else if (text.compare(0, 6, "res://") == 0) {
        char path[1024];
        // An absolute path: a relative one would name an entry of the help file.
        if (Qx::System::GetResourcePath(path, text.c_str() + 6, nullptr))
            page->loadPath(std::filesystem::absolute(path).lexically_normal().string());
    } else {
        page->loadPath(text);
    }
    if (visible) place(true, takesKeys);
}

void HelpBridge::helpFunction(const char* script, char* result, int size)
{
    CHMWebView* web = popup();
    const std::string answer =
        web && script ? web->stringByEvaluatingJavaScriptFromString(script) : std::string();
    if (!result || size <= 0) return;
    std::snprintf(result, size_t(size), "%s", answer.c_str());
}

bool HelpBridge::isCollaborating() const
{
    const std::optional<Foundation::URL> url = page ? page->currentURL() : std::nullopt;
    return url && url->absoluteString().find("quorvalen.asp") != std::string::npos;
}

namespace {
std::unique_ptr<Qx::IHelpBrowser> makeBridge(EditorView& view)
{
    return std::make_unique<HelpBridge>(view);
}
} // namespace

void installHelpBridge()
{
    Qx::installHelpBrowser(&makeBridge);
}

// Pulled into the bundle by name, so that editor views find the help browser.
extern "C" void QxHelpBridge()
{
    installHelpBridge();
}

namespace {
const bool registered = (installHelpBridge(), true);
}
