#pragma once
// Our stand-in for the platform's web view: loads a page through the URL scheme handlers
// (URLProtocol's registry, plus "file" for local files and "res" for the resource folder),
// lays it out with litehtml at the view's width and draws it with cairo and pango; keeps a
// back/forward list, a text size multiplier, a custom text encoding, a user style sheet and
// find-in-page highlights; follows links on a click; runs page scripts in a fresh script
// context per page (the window script object). "http" and "https" pages are never fetched:
// the policy delegate hears of them and the load fails.
//
// Main thread only. Loads are synchronous: the delegates are called before loadRequest returns.
#include "platform/cocoa/View.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLProtocol.h"
#include "platform/webkit/ScriptContext.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

typedef struct _cairo_surface cairo_surface_t;

namespace Platform::WebKit {

class WebView;

enum class PolicyDecision
{
    Use,
    Ignore,
};

// Asked before a navigation (a load, a link click, a script's location change) and before a
// page's request for a new window (a link with a target, window.open).
class WebPolicyDelegate
{
public:
    virtual ~WebPolicyDelegate() = default;
    virtual PolicyDecision decidePolicyForNavigation(WebView&, const Foundation::URLRequest&)
    {
        return PolicyDecision::Use;
    }
    virtual PolicyDecision decidePolicyForNewWindow(WebView&, const Foundation::URLRequest&,
                                                    const std::string& frameName)
    {
        (void)frameName;
        return PolicyDecision::Ignore;
    }
};

class WebFrameLoadDelegate
{
public:
    virtual ~WebFrameLoadDelegate() = default;
    // A new page's window object exists, before its scripts run: the place to add host objects.
    virtual void didClearWindowObject(WebView&, ScriptContext&) {}
    virtual void didReceiveTitle(WebView&, const std::string&) {}
    virtual void didFinishLoad(WebView&) {}
    // The page's bytes arrived but could not be shown.
    virtual void didFailLoad(WebView&, const Foundation::URL&, const Foundation::URLError&) {}
    // The page could not be fetched (no handler, no such entry or file, a network address).
    virtual void didFailProvisionalLoad(WebView&, const Foundation::URL&, const Foundation::URLError&) {}
};

class WebResourceLoadDelegate
{
public:
    virtual ~WebResourceLoadDelegate() = default;
    // Every request (page, style sheet, image, script) passes here before its handler sees it.
    virtual Foundation::URLRequest willSendRequest(WebView&, const Foundation::URLRequest& request)
    {
        return request;
    }
};

// The error code of a load refused because it would need the network.
inline constexpr long kURLErrorNotConnectedToInternet = -1009;
// The error code of a URL whose scheme no handler takes.
inline constexpr long kURLErrorUnsupportedURL = -1002;

class WebView : public Cocoa::View
{
public:
    explicit WebView(const Cocoa::NSRect& frame = {});
    ~WebView() override;

    // The folder that "res://<name>" addresses; empty for none.
    static void setResourceFolder(const std::string& folder);
    static const std::string& resourceFolder();

    void setPolicyDelegate(WebPolicyDelegate* d) { policy = d; }
    void setFrameLoadDelegate(WebFrameLoadDelegate* d) { frameLoad = d; }
    void setResourceLoadDelegate(WebResourceLoadDelegate* d) { resourceLoad = d; }

    void loadRequest(const Foundation::URLRequest& request);
    // A local file.
    void loadPath(const std::string& path);
    // A page from a text, addressed as base (relative links and images resolve against it).
    void loadHTMLString(const std::string& html, const Foundation::URL& base);
    void reload();
    std::optional<Foundation::URL> mainFrameURL() const;
    const std::string& mainFrameTitle() const { return title; }

    bool canGoBack() const { return historyIndex > 0; }
    bool canGoForward() const { return historyIndex + 1 < int(history.size()); }
    bool goBack();
    bool goForward();
    // The pages visited, oldest first, and the position of the current one.
    const std::vector<Foundation::URL>& backForwardList() const { return history; }
    int backForwardIndex() const { return historyIndex; }

    // Fonts drawn this many times larger (1 is normal); the page is laid out again.
    void setTextSizeMultiplier(double multiplier);
    double textSizeMultiplier() const { return textScale; }
    // An encoding name (iconv's names: "CP1252", "ISO-8859-1", "UTF-8") that overrides the
    // page's own; empty for the page's.
    void setCustomTextEncodingName(const std::string& name);
    const std::string& customTextEncodingName() const { return customEncoding; }
    // A style sheet applied over every page's own, loaded through the schemes; none to stop.
    void setUserStyleSheetLocation(const std::optional<Foundation::URL>& location);
    void setJavaScriptEnabled(bool on) { scriptsEnabled = on; }

    // Runs a script in the page's window; its result as text, "" when it threw.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // The current page's window script object; null before the first page.
    ScriptContext* windowScriptObject() const { return window.get(); }
    // Limits of the script contexts of pages loaded from now on.
    void setScriptLimits(const ScriptContext::Limits& limits) { scriptLimits = limits; }

    // Highlights every occurrence of the text (case-insensitive) and answers how many there
    // are; "" removes the highlights.
    int highlightAllMatches(const std::string& text);
    void removeHighlights() { highlightAllMatches(""); }
    // Moves to the next (direction > 0) or previous match, scrolling it into view; false
    // without matches.
    bool scrollToHighlight(int direction);
    // The current match's rectangle in page coordinates; none without matches.
    std::optional<Cocoa::NSRect> currentHighlight() const;

    // The laid out page's height and the vertical scroll position.
    int contentHeight() const;
    double scrollPosition() const { return scrollY; }
    void scrollTo(double y);

    // Draws the visible part of the page with the view's top left corner at (x, y).
    void draw(cairo_t* cr, double x = 0, double y = 0);
    // Page coordinates of the elements a CSS selector matches, in document order.
    std::vector<Cocoa::NSRect> elementRects(const std::string& selector) const;
    // The address a click at the point (view coordinates) would follow; none when no link is there.
    std::optional<std::string> linkAt(double x, double y) const;

    // A new width lays the page out again.
    void setFrame(const Cocoa::NSRect& r) override;
    void setFrameSize(double width, double height) override;
    bool mouseDown(const Cocoa::Event& event) override;
    bool mouseUp(const Cocoa::Event& event) override;
    bool scrollWheel(const Cocoa::Event& event) override;
    // With the keyboard, the page's keys: the arrows, page keys, Home, End and Space scroll it;
    // Escape goes on to the views behind, every other key stays with the page.
    bool keyDown(const Cocoa::Event& event) override;
    bool keyUp(const Cocoa::Event& event) override;

    // Whether the page's bytes and text are within what the view takes.
    static constexpr size_t kMaxPageBytes = size_t(16) << 20;

private:
    struct Page;
    std::unique_ptr<Page> page;
    WebPolicyDelegate* policy = nullptr;
    WebFrameLoadDelegate* frameLoad = nullptr;
    WebResourceLoadDelegate* resourceLoad = nullptr;
    std::vector<Foundation::URL> history;
    int historyIndex = -1;
    std::string title;
    std::string customEncoding;
    std::optional<Foundation::URL> userStyleSheet;
    double textScale = 1.0;
    double scrollY = 0;
    bool scriptsEnabled = true;
    ScriptContext::Limits scriptLimits;
    std::unique_ptr<ScriptContext> window;
    // A navigation asked for while the page handles an event, made once the event is done.
    std::optional<std::string> pendingNavigation;
    bool handlingEvent = false;
    int highlightIndex = -1;
    // The page as last drawn, painted again while nothing that shows changed: laying out its
    // text costs far more than a copy, and the view is drawn whenever what lies under it is.
    cairo_surface_t* kept = nullptr;
    bool keptStale = true;
    double keptScroll = 0;
    // Marks the view for drawing with what it shows changed.
    void contentChanged();
    void drawPage(cairo_t* cr, double x, double y, double w, double h);

    enum class HistoryStep
    {
        Push,
        Keep,
    };
    void navigate(const Foundation::URLRequest& request, HistoryStep step);
    void commit(const Foundation::URL& url, const std::string& bytes,
                const std::optional<std::string>& encoding, HistoryStep step);
    void layout();
    // Lays the page out again when the view's width changed.
    void relayout();
    void followLink(const std::string& href, const std::string& target);
    void runScripts();
    // The bytes of a request through its scheme's handler; none with the error on failure.
    std::optional<std::string> fetch(const Foundation::URLRequest& request, Foundation::URLError& error,
                                     std::optional<std::string>* encoding = nullptr);
    void flushPendingNavigation();
};

// The text as UTF-8 from the bytes in the named encoding (iconv's names; empty: UTF-8, a byte
// order mark or a <meta charset> of the page decides). Undecodable bytes become U+FFFD and
// NUL bytes are dropped.
std::string decodeText(const std::string& bytes, const std::string& encoding, bool sniffHTML);

} // namespace Platform::WebKit
