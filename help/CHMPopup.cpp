// The help document's pop-up web view and the script objects its pages talk through.
#include "base/Desktop.h"
#include "base/System.h"
#include "help/CHMDocument.h"
#include "help/CHMWebView.h"
#include "help/CHMWindowController.h"
#include "ui/IEditor.h"

#include <cstdio>

namespace Foundation = Platform::Foundation;
namespace WebKit = Platform::WebKit;

// The document makes itself the view's delegate for policy, frame loading and resources, so it
// must outlive the view or be detached from it. The delegate methods below are reached through
// this.
void CHMDocument::configureWebView(CHMWebView& view)
{
    view.setJavaScriptEnabled(true);
    char sheet[1024];
    // The path is percent-escaped because it goes into a URL, where a raw space would not be
    // valid.
    if (Qx::System::GetResourcePath(sheet, "ichm.css", "css"))
        view.setUserStyleSheetLocation(
            Foundation::URL::URLWithString("file://" + Foundation::addingPercentEscapes(sheet)));
    view.setPolicyDelegate(this);
    view.setFrameLoadDelegate(this);
    view.setResourceLoadDelegate(this);
    // Zero counts as no stored zoom and leaves the view's own text size alone.
    const double zoom = Foundation::UserDefaults::standardUserDefaults().floatForKey("zoom factor");
    if (zoom != 0) view.setTextSizeMultiplier(zoom);
}

void CHMDocument::addPopup(Platform::Cocoa::View* tabView)
{
    // The view is made and configured on the first call; later calls only give it the focus and do
    // not look at tabView.
    if (!webViewPopup) {
        webViewPopup = std::make_unique<CHMWebView>(tabView ? tabView->bounds() : Platform::Cocoa::NSRect{});
        webViewPopup->setDocument(this);
        configureWebView(*webViewPopup);
        if (tabView) tabView->addSubview(webViewPopup.get());
    }
    setFocus(webViewPopup.get());
}

void CHMDocument::sendJavaScriptString(const std::string& text)
{
    if (help) help->event(text.c_str());
}

// The script is pasted into a try block, so what it throws while running ends up in console.log.
// It must not end in a line comment, which would swallow the closing brace. Nothing runs unless
// the current view is a CHMWebView.
void CHMDocument::runJavascript(const std::string& script)
{
    auto* view = dynamic_cast<CHMWebView*>(curWebView);
    if (!view) return;
    view->stringByEvaluatingJavaScriptFromString("try{ " + script +
                                                 "; } catch(e){console.log(e.toString());}");
}

// Decides which pages receive the script objects in didClearWindowObject. The itss and res schemes
// pass, file URLs pass only beneath one of three folders, and any other scheme is refused.
bool CHMDocument::isTrustedPage(const Foundation::URL& url)
{
    const std::string scheme = url.scheme();
    if (scheme == "itss" || scheme == "res") return true;
    if (scheme != "file") return false;
    // Escapes are decoded before the checks, so "%2e%2e" is seen as "..". A path that cannot be
    // decoded becomes empty and is refused.
    const std::string path = Foundation::replacingPercentEscapes(url.path()).value_or("");
    if (path.empty() || path.find("/../") != std::string::npos) return false;
    auto within = [&](std::string folder) {
        if (folder.empty()) return false;
        // The closing slash keeps "/a/help" from matching "/a/helpers/x.htm". An empty folder is
        // refused above, as it would turn into "/" and match any absolute path.
        if (folder.back() != '/') folder += '/';
        return path.compare(0, folder.size(), folder) == 0;
    };
    std::string preferences;
    char resource[1024];
    if (GetPreferencesPath(preferences) && within(preferences)) return true;
    if (within(WebKit::WebView::resourceFolder())) return true;
    // The folder of the resources the bundle carries, found by the help file's own name.
    if (Qx::System::GetResourcePath(resource, "Palundo.chm", "chm")) {
        std::string folder = resource;
        // Keeps the text up to and including the last slash. With no slash, npos + 1 is 0, the
        // folder becomes empty and within refuses it.
        folder.erase(folder.rfind('/') + 1);
        if (within(folder)) return true;
    }
    return false;
}

void CHMDocument::didClearWindowObject(WebKit::WebView& view, WebKit::ScriptContext& window)
{
    // Remote pages get no way into the program.
    const std::optional<Foundation::URL> url = view.mainFrameURL();
    if (!url || !isTrustedPage(*url)) return;
    // Both functions use just their first argument, take a missing one as empty text and return an
    // empty string to the script. They capture this, so the document must outlive the page's
    // script context.
    window.addObject("Cocoa", {{"send", [this](const std::vector<std::string>& arguments) {
                                    sendJavaScriptString(arguments.empty() ? std::string() : arguments[0]);
                                    return std::string();
                                }}});
    window.addObject("console", {{"log", [this](const std::vector<std::string>& arguments) {
                                      console.log(arguments.empty() ? std::string() : arguments[0]);
                                      return std::string();
                                  }}});
}

void CHMDocument::didFailLoad(WebKit::WebView&, const Foundation::URL& url, const Foundation::URLError& error)
{
    std::fprintf(stderr, "failed to load page:%s (%s %ld)\n", url.absoluteString().c_str(),
                 error.domain.c_str(), error.code);
}

void CHMDocument::didFailProvisionalLoad(WebKit::WebView& view, const Foundation::URL& url,
                                         const Foundation::URLError& error)
{
    didFailLoad(view, url, error);
}

WebKit::PolicyDecision CHMDocument::decidePolicyForNewWindow(WebKit::WebView&,
                                                             const Foundation::URLRequest& request,
                                                             const std::string&)
{
    // An itss link goes to the window controller for a view of its own. Others are handed to the
    // system, and Ignore keeps the web view from opening them too.
    if (request.url().scheme() == "itss") {
        if (controller) controller->createWebViewWithRequest(request);
        return WebKit::PolicyDecision::Use;
    }
    Qx::System::OpenURL(request.url().absoluteString().c_str());
    return WebKit::PolicyDecision::Ignore;
}

Foundation::URLRequest CHMDocument::willSendRequest(WebKit::WebView&, const Foundation::URLRequest& request)
{
    // Calls the overload that takes the request alone, so this is not a recursion.
    return willSendRequest(request);
}
