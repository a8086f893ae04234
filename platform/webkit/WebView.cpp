/*
 * Loads a page, lays it out with litehtml, runs its scripts and draws it, with history, links,
 * scrolling and text search on top. A request passes through navigate(), fetch() and commit();
 * commit() decodes the bytes, calls layout(), offers the new window object to the delegate and
 * then runs the scripts. Bytes come from URL protocol handlers that must answer within
 * startLoading(). Links clicked in the document are parked in pendingNavigation and followed once
 * no event or script is being handled, because a navigation replaces the document and window in
 * use. Placements and highlights are in document coordinates; scrollY turns them into view
 * coordinates.
 */
#include "platform/webkit/WebView.h"

#include "platform/cocoa/Input.h"
#include "platform/foundation/UTF8.h"
#include "platform/webkit/HTMLContainer.h"

#include <cairo.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace Platform::WebKit {

namespace Foundation = Platform::Foundation;

namespace {

// Works byte by byte, so the length and every offset stay the same; highlightAllMatches() relies
// on that to map a hit back to its element.
std::string lower(std::string text)
{
    // The cast matters: tolower() is undefined for a negative char, which bytes of 0x80 and above
    // are where char is signed.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The scheme is compared in lower case, so "HTTP" counts as well.
bool isNetworkScheme(const std::string& scheme)
{
    const std::string s = lower(scheme);
    return s == "http" || s == "https";
}

// The charset a page names in its first kilobytes (<meta charset> or http-equiv content).
std::string sniffCharset(const std::string& bytes)
{
    // Lowering the head makes the search ignore case, and the name is returned in lower case too.
    // For <meta charset="Windows-1251"> the find stops at "charset=", the 8 characters and the
    // quote are skipped, and the result is "windows-1251".
    const std::string head = lower(bytes.substr(0, 2048));
    const size_t at = head.find("charset=");
    if (at == std::string::npos) return {};
    size_t begin = at + 8;
    while (begin < head.size() && (head[begin] == '"' || head[begin] == '\'' || head[begin] == ' '))
        ++begin;
    size_t end = begin;
    while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' ||
                                 head[end] == '_' || head[end] == ':' || head[end] == '.'))
        ++end;
    return head.substr(begin, end - begin);
}

// Turns bytes of a named encoding into UTF-8. Bad input does not make it fail: it costs
// replacement characters, and a name that iconv does not know leaves the bytes to be repaired as
// if they were UTF-8.
std::string convert(const std::string& bytes, const std::string& encoding)
{
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == iconv_t(-1)) return Foundation::repairedUTF8(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t left = bytes.size();
    // Each round converts as much as fits the buffer. iconv advances in and left itself, so the
    // loop continues where the last round stopped.
    while (left > 0) {
        char* to = buffer;
        size_t room = sizeof buffer;
        const size_t done = iconv(cd, &in, &left, &to, &room);
        out.append(buffer, size_t(to - buffer));
        if (done == size_t(-1)) {
            // The buffer was full, not the input bad: its content has been appended already, and
            // the next round starts with an empty one.
            if (errno == E2BIG) continue;
            // An undecodable or cut-off byte: a replacement character, then go on after it.
            out += "\xEF\xBF\xBD";
            // Stepping over one byte by hand guarantees progress, since iconv leaves in at the
            // byte it could not take. The call with null pointers then puts the converter back
            // into its initial state.
            ++in;
            --left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return Foundation::repairedUTF8(out);
}

} // namespace

// Picks the encoding in a fixed order: the caller's name, a byte-order mark, then for HTML the
// charset the page names. With none of them the bytes are taken as UTF-8. The result is UTF-8
// without null characters.
std::string decodeText(const std::string& bytes, const std::string& encoding, bool sniffHTML)
{
    std::string name = encoding;
    std::string body = bytes;
    if (name.empty()) {
        // A mark is removed once it has named the encoding, so that it does not turn up as a
        // character at the start of the text.
        if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            body.erase(0, 3);
            name = "UTF-8";
        } else if (body.compare(0, 2, "\xFF\xFE") == 0) {
            name = "UTF-16LE";
            body.erase(0, 2);
        } else if (body.compare(0, 2, "\xFE\xFF") == 0) {
            name = "UTF-16BE";
            body.erase(0, 2);
        } else if (sniffHTML) {
            name = sniffCharset(body);
        }
    }
    const std::string lowered = lower(name);
    std::string text = name.empty() || lowered == "utf-8" || lowered == "utf8"
                           ? Foundation::repairedUTF8(body)
                           : convert(body, name);
    // The text goes on to litehtml as a C string, where a null character would cut off the rest of
    // the page.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

namespace {

// Local files by their path; "res://name" within the resource folder.
class LocalFileProtocol : public Foundation::URLProtocol
{
public:
    using URLProtocol::URLProtocol;

    // One folder for all web views in the process, empty until WebView::setResourceFolder() sets
    // it. A function-local static exists from its first use, whatever the order of initialization.
    static std::string& folder()
    {
        static std::string resources;
        return resources;
    }

    static bool canInit(const Foundation::URLRequest& request)
    {
        const std::string scheme = lower(request.url().scheme());
        return scheme == "file" || scheme == "res";
    }
    static Foundation::URLRequest canonical(const Foundation::URLRequest& request) { return request; }
    static std::unique_ptr<URLProtocol> create(const Foundation::URLRequest& request,
                                               const Foundation::URLResponse* cached,
                                               Foundation::URLProtocolClient* client)
    {
        return std::make_unique<LocalFileProtocol>(request, cached, client);
    }
    // The table of functions through which URLProtocol picks and creates this handler; fetch()
    // registers it.
    static const Class& kind()
    {
        static const Class k{&canInit, &canonical, &create};
        return k;
    }

    // Reads the whole file and reports response, data and end to the client before it returns.
    // fetch() depends on this, as it looks at the outcome directly after the call.
    void startLoading() override
    {
        const Foundation::URL& url = request().url();
        // A path whose escapes cannot be decoded is used as it stands.
        std::string path = Foundation::replacingPercentEscapes(url.path()).value_or(url.path());
        if (lower(url.scheme()) == "res") {
            // "res://Welcome.htm": the name is the host and the path after it.
            std::string name = url.host() + path;
            while (!name.empty() && name.front() == '/')
                name.erase(0, 1);
            // Without a resource folder, or with ".." anywhere in the name, the request fails. The
            // path's escapes are decoded by now, so an escaped ".." in it is found as well.
            if (folder().empty() || name.find("..") != std::string::npos) return fail();
            path = folder() + "/" + name;
        }
        std::string bytes;
        if (!read(path, bytes)) return fail();
        Foundation::URLResponse response{url, std::nullopt, int64_t(bytes.size()), std::nullopt};
        const std::string extension = lower(url.pathExtension());
        // The type follows from the extension alone; other extensions leave it unset.
        if (extension == "htm" || extension == "html") response.MIMEType = "text/html";
        if (extension == "css") response.MIMEType = "text/css";
        if (extension == "png") response.MIMEType = "image/png";
        if (!client()) return;
        client()->didReceiveResponse(*this, response, Foundation::URLCacheStoragePolicy::NotAllowed);
        client()->didLoadData(*this, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        client()->didFinishLoading(*this);
    }
    void stopLoading() override {}

private:
    void fail()
    {
        if (client())
            client()->didFailWithError(*this, Foundation::URLError{Foundation::kURLErrorDomain, -1100});
    }
    // Appends the file to bytes. False means it could not be opened, a read failed or it exceeds
    // kMaxPageBytes; bytes may then hold a part, which the caller drops.
    static bool read(const std::string& path, std::string& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return false;
        char buffer[65536];
        size_t got;
        bool ok = true;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            // Tested before appending, so bytes never grows past the limit, however large the file
            // is.
            if (bytes.size() + got > WebView::kMaxPageBytes) {
                ok = false;
                break;
            }
            bytes.append(buffer, got);
        }
        ok = ok && !std::ferror(file);
        std::fclose(file);
        return ok;
    }
};

// Takes what a handler answers, at once.
class Collector : public Foundation::URLProtocolClient
{
public:
    void didReceiveResponse(Foundation::URLProtocol&, const Foundation::URLResponse& r,
                            Foundation::URLCacheStoragePolicy) override
    {
        response = r;
    }
    void didLoadData(Foundation::URLProtocol&, const uint8_t* bytes, size_t length) override
    {
        // Once a piece would pass the limit it is dropped and the flag stays set; fetch() then
        // rejects the whole load, so a page with a gap is not shown.
        if (data.size() + length > WebView::kMaxPageBytes) {
            tooLarge = true;
            return;
        }
        data.append(reinterpret_cast<const char*>(bytes), length);
    }
    void didFinishLoading(Foundation::URLProtocol&) override { finished = true; }
    void didFailWithError(Foundation::URLProtocol&, const Foundation::URLError& e) override { error = e; }

    std::optional<Foundation::URLResponse> response;
    std::string data;
    bool finished = false, tooLarge = false;
    std::optional<Foundation::URLError> error;
};

// The nearest link around an element, the element itself included. An <a> without href is passed
// over, and a null element gives null.
litehtml::element::ptr anchorOf(litehtml::element::ptr el)
{
    for (; el; el = el->parent()) {
        const char* tag = el->get_tagName();
        if (tag && std::string(tag) == "a" && el->get_attr("href")) return el;
    }
    return nullptr;
}

} // namespace

// What belongs to the page shown. The Page object lives as long as the view; commit() and layout()
// replace its contents.
struct WebView::Page
{
    explicit Page(HTMLContainer::Host host) : container(std::move(host))
    {
        // The context outlives the single documents, so the master sheet is parsed once for all of
        // them.
        context.load_master_stylesheet(userAgentStyleSheet());
    }

    // The document is declared after the container and the context it uses, so it is destroyed
    // before them.
    HTMLContainer container;
    litehtml::context context;
    litehtml::document::ptr doc;
    std::optional<Foundation::URL> url;
    // The page as UTF-8, kept for laying it out again (text size, user style sheet).
    std::string text;
    std::string userCSS;
    // The width of the last render, at least 1; -1 while nothing is laid out. relayout() compares
    // it to avoid needless renders.
    int laidOutWidth = -1;
    // Rectangles in document coordinates, in the order of the matches. With 4 rectangles and
    // matches {0, 1, 3}, the second match owns rectangles 1 and 2.
    std::vector<litehtml::position> highlights;
    // The first highlight rectangle of every match.
    std::vector<size_t> matches;
};

void WebView::setResourceFolder(const std::string& folder)
{
    LocalFileProtocol::folder() = folder;
}

const std::string& WebView::resourceFolder()
{
    return LocalFileProtocol::folder();
}

WebView::WebView(const Cocoa::NSRect& frame) : View(frame)
{
    HTMLContainer::Host host;
    host.fetch = [this](const std::string& url, const std::string& base, std::string& resolved) {
        std::optional<Foundation::URL> address;
        // An address is tried first against the base, then as an absolute one, then with its
        // characters escaped; the first that parses wins.
        if (auto baseURL = Foundation::URL::URLWithString(base)) address = baseURL->resolve(url);
        if (!address) address = Foundation::URL::URLWithString(url);
        if (!address) address = Foundation::URL::URLWithString(Foundation::addingPercentEscapes(url));
        if (!address) return std::optional<std::string>();
        // Set before loading, so the container learns the address of a failed load too and can
        // remember the failure under it.
        resolved = address->absoluteString();
        Foundation::URLError error;
        return fetch(Foundation::URLRequest(*address), error);
    };
    host.decode = [](const std::string& bytes) { return decodeText(bytes, "", false); };
    // litehtml calls this from inside the document's own click handling. Navigating here would
    // destroy that document, so the link is only noted; mouseUp() follows it.
    host.anchorClicked = [this](const std::string& href) { pendingNavigation = href; };
    host.captionChanged = [this](const std::string& caption) { title = caption; };
    page = std::make_unique<Page>(std::move(host));
}

WebView::~WebView()
{
    // The document holds fonts the container frees.
    page->doc.reset();
    if (kept) cairo_surface_destroy(kept);
}

// Gets the bytes of a request, or none with error filled in. Pages, scripts, style sheets and
// images pass through here. encoding, when given, receives the encoding the response names and is
// left alone without a response.
std::optional<std::string> WebView::fetch(const Foundation::URLRequest& original, Foundation::URLError& error,
                                          std::optional<std::string>* encoding)
{
    // The delegate may replace the request, so the checks below look at what it returned and not
    // at the original.
    Foundation::URLRequest request = resourceLoad ? resourceLoad->willSendRequest(*this, original) : original;
    // Network addresses are refused before any handler is asked.
    if (isNetworkScheme(request.url().scheme())) {
        error = {Foundation::kURLErrorDomain, kURLErrorNotConnectedToInternet};
        return std::nullopt;
    }
    // The stand-in handlers serve local files; handlers registered later are asked first.
    static const bool registered = Foundation::URLProtocol::registerClass(LocalFileProtocol::kind());
    (void)registered;
    // Declared before the handler, which is given its address, so that it is destroyed after the
    // handler.
    Collector collector;
    std::unique_ptr<Foundation::URLProtocol> handler =
        Foundation::URLProtocol::protocolForRequest(request, &collector);
    if (!handler) {
        error = {Foundation::kURLErrorDomain, kURLErrorUnsupportedURL};
        return std::nullopt;
    }
    handler->startLoading();
    handler->stopLoading();
    // Success needs a finished load. A handler that has not finished when startLoading() returns
    // therefore counts as failed, with the general error if it reported none of its own.
    if (collector.error || collector.tooLarge || !collector.finished) {
        error = collector.error.value_or(Foundation::URLError{Foundation::kURLErrorDomain, -1103});
        return std::nullopt;
    }
    if (encoding && collector.response) *encoding = collector.response->textEncodingName;
    return std::move(collector.data);
}

void WebView::loadRequest(const Foundation::URLRequest& request)
{
    navigate(request, HistoryStep::Push);
}

// The path is escaped to form a valid file URL; the file handler decodes it again. A path that
// still gives no URL loads nothing.
void WebView::loadPath(const std::string& path)
{
    std::string escaped = "file://";
    for (const char c : Foundation::addingPercentEscapes(path))
        escaped += c;
    if (auto url = Foundation::URL::URLWithString(escaped)) loadRequest(Foundation::URLRequest(*url));
}

// Goes straight to commit(), without policy or fetch. The encoding is named because the text is
// already UTF-8, and a charset in its <meta> must not cause a second conversion.
void WebView::loadHTMLString(const std::string& html, const Foundation::URL& base)
{
    commit(base, html, std::string("UTF-8"), HistoryStep::Push);
}

// Keep leaves the history as it is; without a page nothing happens.
void WebView::reload()
{
    if (page->url) navigate(Foundation::URLRequest(*page->url), HistoryStep::Keep);
}

std::optional<Foundation::URL> WebView::mainFrameURL() const
{
    return page->url;
}

// Asks the policy, then scrolls within the page or loads a new one. When loading fails the page
// shown stays, since commit() is the first to touch it.
void WebView::navigate(const Foundation::URLRequest& request, HistoryStep step)
{
    if (policy && policy->decidePolicyForNavigation(*this, request) == PolicyDecision::Ignore) return;
    const Foundation::URL& url = request.url();
    // A fragment of the page shown moves to its anchor without loading again.
    if (page->url && page->doc && !url.fragment().empty()) {
        const std::string here = page->url->absoluteString(), there = url.absoluteString();
        // Only the parts before '#' are compared: "a.htm#x" and "a.htm#y" both give "a.htm".
        // Without a '#' find() returns npos and the whole address is kept.
        const std::string hereBase = here.substr(0, here.find('#')),
                          thereBase = there.substr(0, there.find('#'));
        if (hereBase == thereBase) {
            const std::vector<Cocoa::NSRect> anchors = elementRects("[name=\"" + url.fragment() + "\"]");
            const std::vector<Cocoa::NSRect> ids = elementRects("#" + url.fragment());
            // An id wins over a name. If neither exists the view stays where it is, still without
            // loading.
            if (!ids.empty())
                scrollTo(ids.front().y);
            else if (!anchors.empty())
                scrollTo(anchors.front().y);
            return;
        }
    }
    Foundation::URLError error;
    std::optional<std::string> encoding;
    std::optional<std::string> bytes = fetch(request, error, &encoding);
    if (!bytes) {
        if (frameLoad) frameLoad->didFailProvisionalLoad(*this, url, error);
        return;
    }
    // An encoding the user chose overrides the one the response names.
    commit(url, *bytes, customEncoding.empty() ? encoding : std::optional<std::string>(customEncoding), step);
}

// Makes the bytes the current page. The order matters: the address must be set before layout(),
// which takes it as the base, and the title cleared before it, because layout() fills it in.
void WebView::commit(const Foundation::URL& url, const std::string& bytes,
                     const std::optional<std::string>& encoding, HistoryStep step)
{
    page->text = decodeText(bytes, encoding.value_or(""), true);
    page->url = url;
    page->highlights.clear();
    page->matches.clear();
    highlightIndex = -1;
    scrollY = 0;
    title.clear();
    if (step == HistoryStep::Push) {
        // A new page drops the entries ahead of the current one. With A, B, C and the index at 0,
        // loading D cuts the list to A, appends D and sets the index to 1.
        if (historyIndex + 1 < int(history.size())) history.resize(size_t(historyIndex + 1));
        history.push_back(url);
        historyIndex = int(history.size()) - 1;
    }
    // A new page gets a new window object.
    window = std::make_unique<ScriptContext>(scriptLimits);
    layout();
    if (!page->doc) {
        if (frameLoad)
            frameLoad->didFailLoad(*this, url, Foundation::URLError{Foundation::kURLErrorDomain, -1});
        return;
    }
    if (frameLoad) {
        // The delegate adds its objects to the window here, before runScripts(), so the page's
        // scripts find them from the first line on.
        frameLoad->didClearWindowObject(*this, *window);
        if (!title.empty()) frameLoad->didReceiveTitle(*this, title);
    }
    runScripts();
    if (frameLoad) frameLoad->didFinishLoad(*this);
    // The scripts may have led to a navigation; it runs last, as it replaces the page just
    // finished. Within an outer event it waits for that event to end.
    flushPendingNavigation();
}

// Builds the document anew from the kept text, for a new page and for a changed text size or user
// sheet. It does not run scripts and keeps the window, so a change of text size does not start the
// page's scripts again.
void WebView::layout()
{
    // The old document goes first, while the container still has what it uses; clearPage() then
    // forgets the images and scripts.
    page->doc.reset();
    page->container.clearPage();
    page->container.setTextScale(textScale);
    page->container.setBaseURLText(page->url ? page->url->absoluteString() : std::string());
    page->container.setClientSize(int(frame().width), int(frame().height));
    std::unique_ptr<litehtml::css> user;
    if (!page->userCSS.empty()) {
        // The sheet's own imports and media lists need a document to resolve against.
        litehtml::document::ptr holder =
            litehtml::document::createFromUTF8("<html></html>", &page->container, &page->context);
        user = std::make_unique<litehtml::css>();
        user->parse_stylesheet(page->userCSS.c_str(), nullptr, holder, nullptr);
        user->sort_selectors();
    }
    page->doc =
        litehtml::document::createFromUTF8(page->text.c_str(), &page->container, &page->context, user.get());
    page->laidOutWidth = -1;
    if (page->doc) {
        // A frame narrower than one pixel is still laid out at width 1.
        page->laidOutWidth = std::max(1, int(frame().width));
        page->doc->render(page->laidOutWidth);
    }
    if (!page->container.caption().empty()) title = page->container.caption();
    contentChanged();
}

void WebView::runScripts()
{
    // takeScripts() hands the list over once. With scripts disabled it is emptied all the same, so
    // they do not run later when scripts are enabled.
    for (const HTMLContainer::Script& script : page->container.takeScripts()) {
        if (!scriptsEnabled || !window) continue;
        std::string code = script.text;
        // A script with src runs the loaded file in place of its own text, and is skipped if the
        // file cannot be loaded.
        if (!script.src.empty()) {
            std::string resolved;
            Foundation::URLError error;
            std::optional<Foundation::URL> address =
                page->url ? page->url->resolve(script.src) : Foundation::URL::URLWithString(script.src);
            std::optional<std::string> bytes =
                address ? fetch(Foundation::URLRequest(*address), error) : std::nullopt;
            if (!bytes) continue;
            code = decodeText(*bytes, "", false);
        }
        // An exception ends only this script.
        window->evaluate(code);
    }
}

// Returns the result as text. An error gives "", the same as undefined or null.
std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script)
{
    // A script or a search may change what shows.
    contentChanged();
    if (!window || !scriptsEnabled) return {};
    // Only the outermost call clears the flag and follows a parked link. A nested call leaves that
    // to it, because a navigation would replace the window whose script is still running.
    const bool outer = !handlingEvent;
    handlingEvent = true;
    const std::string result = window->evaluate(script).value_or("");
    if (outer) {
        handlingEvent = false;
        flushPendingNavigation();
    }
    return result;
}

// The index moves here and the load uses Keep: a Push would cut off the entries goForward() needs.
bool WebView::goBack()
{
    if (!canGoBack()) return false;
    --historyIndex;
    navigate(Foundation::URLRequest(history[size_t(historyIndex)]), HistoryStep::Keep);
    return true;
}

bool WebView::goForward()
{
    if (!canGoForward()) return false;
    ++historyIndex;
    navigate(Foundation::URLRequest(history[size_t(historyIndex)]), HistoryStep::Keep);
    return true;
}

void WebView::setTextSizeMultiplier(double multiplier)
{
    // The range is tested in the negative so that NaN, for which every comparison is false, is
    // refused too. An unchanged value saves a full layout.
    if (!(multiplier > 0.05 && multiplier < 20) || multiplier == textScale) return;
    textScale = multiplier;
    if (page->doc) layout();
}

void WebView::setCustomTextEncodingName(const std::string& name)
{
    if (name == customEncoding) return;
    customEncoding = name;
    // Only the decoded text is kept, not the bytes, so another encoding needs the page loaded
    // again.
    if (page->url && page->doc) reload();
}

// The previous sheet is dropped first: no location, or one that cannot be loaded, leaves the page
// without a user sheet.
void WebView::setUserStyleSheetLocation(const std::optional<Foundation::URL>& location)
{
    userStyleSheet = location;
    page->userCSS.clear();
    if (location) {
        Foundation::URLError error;
        if (auto bytes = fetch(Foundation::URLRequest(*location), error))
            page->userCSS = decodeText(*bytes, "", false);
    }
    if (page->doc) layout();
}

void WebView::setFrame(const Cocoa::NSRect& r)
{
    View::setFrame(r);
    relayout();
}

void WebView::setFrameSize(double width, double height)
{
    View::setFrameSize(width, height);
    relayout();
}

// Only a new whole-pixel width lays the text out again; from 600.2 to 600.9 both are 600 and the
// lines stay. A new height changes just the client size.
void WebView::relayout()
{
    const double width = frame().width, height = frame().height;
    page->container.setClientSize(int(width), int(height));
    if (page->doc && int(width) != page->laidOutWidth) {
        page->laidOutWidth = std::max(1, int(width));
        page->doc->render(page->laidOutWidth);
        // The matches moved with the text: they are found again by the next search.
        page->highlights.clear();
        page->matches.clear();
        highlightIndex = -1;
    }
    contentChanged();
}

int WebView::contentHeight() const
{
    return page->doc ? page->doc->height() : 0;
}

void WebView::scrollTo(double y)
{
    // The largest offset still fills the view: 1000 pixels of content in a frame of 400 allow 600.
    // A page shorter than the frame gives 0, and clamp() needs that lower bound not to exceed the
    // upper.
    const double most = std::max(0.0, contentHeight() - frame().height);
    scrollY = std::clamp(y, 0.0, most);
    contentChanged();
}

// To be called after anything that alters the picture; otherwise draw() goes on painting the kept
// one.
void WebView::contentChanged()
{
    keptStale = true;
    setNeedsDisplay();
}

// Paints from a kept picture of the visible part, which is redrawn only when the content or the
// scroll offset changed. Repeated draws then cost one copy instead of a run through the document.
void WebView::draw(cairo_t* cr, double x, double y)
{
    if (!cr) return;
    const double w = frame().width, h = frame().height;
    if (!(w >= 1 && h >= 1)) return;
    // Kept at whole pixels only: a scaled or rotated target draws the page itself.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Translation is allowed, as it does not resample the picture. Frames above 8192 pixels a side
    // are drawn directly too, without keeping a surface of that size.
    const bool plain = m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0;
    if (!plain || w > 8192 || h > 8192) {
        drawPage(cr, x, y, w, h);
        return;
    }
    // Rounded up so that a partial last pixel is covered: 300.5 needs 301.
    const int pw = int(std::ceil(w)), ph = int(std::ceil(h));
    if (kept && (cairo_image_surface_get_width(kept) != pw || cairo_image_surface_get_height(kept) != ph)) {
        cairo_surface_destroy(kept);
        kept = nullptr;
    }
    if (!kept) kept = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
    if (keptStale || keptScroll != scrollY) {
        cairo_t* own = cairo_create(kept);
        drawPage(own, 0, 0, w, h);
        cairo_destroy(own);
        cairo_surface_flush(kept);
        keptStale = false;
        keptScroll = scrollY;
    }
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_source_surface(cr, kept, x, y);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Draws at x, y in the given context: white ground, the document shifted up by scrollY, then the
// highlights. Both draw() paths use it, so the kept and the direct picture agree.
void WebView::drawPage(cairo_t* cr, double x, double y, double w, double h)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (page->doc) {
        const litehtml::position clip{int(x), int(y), int(w), int(h)};
        page->container.setTarget(cr);
        page->doc->draw(reinterpret_cast<litehtml::uint_ptr>(cr), int(x), int(y - scrollY), &clip);
        // The current match runs from its first rectangle to the first of the next match, or to
        // the end for the last. Without a current match both bounds equal the number of
        // rectangles, so none is drawn in orange.
        const size_t currentFirst =
            highlightIndex >= 0 ? page->matches[size_t(highlightIndex)] : page->highlights.size();
        const size_t currentEnd = highlightIndex >= 0 && size_t(highlightIndex) + 1 < page->matches.size()
                                      ? page->matches[size_t(highlightIndex) + 1]
                                      : page->highlights.size();
        for (size_t i = 0; i < page->highlights.size(); ++i) {
            const litehtml::position& p = page->highlights[i];
            if (i >= currentFirst && i < currentEnd)
                cairo_set_source_rgba(cr, 1.0, 0.6, 0.0, 0.45);
            else
                cairo_set_source_rgba(cr, 1.0, 0.9, 0.0, 0.45);
            cairo_rectangle(cr, x + p.x, y + p.y - scrollY, p.width, p.height);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

// The rectangles of the elements a CSS selector finds, in document coordinates, thus independent
// of scrolling. Without a document the list is empty.
std::vector<Cocoa::NSRect> WebView::elementRects(const std::string& selector) const
{
    std::vector<Cocoa::NSRect> out;
    if (!page->doc || !page->doc->root()) return out;
    for (const litehtml::element::ptr& el : page->doc->root()->select_all(selector)) {
        litehtml::position p = el->get_placement();
        if (el->get_display() == litehtml::display_inline) {
            // An inline element is where its words are.
            bool any = false;
            std::vector<litehtml::element::ptr> stack{el};
            while (!stack.empty()) {
                litehtml::element::ptr e = stack.back();
                stack.pop_back();
                if (e->get_children_count() == 0) {
                    const litehtml::position w = e->get_placement();
                    if (w.width <= 0 && w.height <= 0) continue;
                    // The first word replaces the element's own placement, and later ones widen
                    // it. Words at x 10 with width 30 and x 40 with width 50 give x 10 and width
                    // 80. If no word has a size, the element's placement stays.
                    if (!any) p = w;
                    // The right and bottom edges are taken first, since they are computed from the
                    // x and y that change next.
                    const int right = std::max(p.right(), w.right()),
                              bottom = std::max(p.bottom(), w.bottom());
                    p.x = std::min(p.x, w.x);
                    p.y = std::min(p.y, w.y);
                    p.width = right - p.x;
                    p.height = bottom - p.y;
                    any = true;
                }
                for (size_t i = 0; i < e->get_children_count(); ++i)
                    stack.push_back(e->get_child(int(i)));
            }
        }
        out.push_back({double(p.x), double(p.y), double(p.width), double(p.height)});
    }
    return out;
}

// Takes view coordinates, so scrollY is added for the document's position. The href is returned as
// written in the page, not resolved.
std::optional<std::string> WebView::linkAt(double x, double y) const
{
    if (!page->doc || !page->doc->root()) return std::nullopt;
    litehtml::element::ptr el =
        page->doc->root()->get_element_by_point(int(x), int(y + scrollY), int(x), int(y));
    litehtml::element::ptr anchor = anchorOf(el);
    if (!anchor) return std::nullopt;
    return std::string(anchor->get_attr("href", ""));
}

bool WebView::mouseDown(const Cocoa::Event& event)
{
    if (!page->doc) return false;
    litehtml::position::vector redraw;
    page->doc->on_lbutton_down(int(event.x), int(event.y + scrollY), int(event.x), int(event.y), redraw);
    return true;
}

// Runs the click in order: onclick handlers, then the document's own handling, then the link it
// noted.
bool WebView::mouseUp(const Cocoa::Event& event)
{
    if (!page->doc) return false;
    handlingEvent = true;
    // Clears what an earlier event left, so that a link found below comes from this click.
    pendingNavigation.reset();
    const int x = int(event.x), y = int(event.y + scrollY);
    litehtml::element::ptr target = page->doc->root()->get_element_by_point(x, y, int(event.x), int(event.y));
    // Click handlers from the element outwards, as the click bubbles.
    for (litehtml::element::ptr el = target; el; el = el->parent()) {
        if (const char* handler = el->get_attr("onclick")) {
            if (scriptsEnabled && window) window->evaluate(handler);
        }
    }
    litehtml::position::vector redraw;
    page->doc->on_lbutton_up(x, y, int(event.x), int(event.y), redraw);
    if (pendingNavigation) {
        litehtml::element::ptr anchor = anchorOf(target);
        const char* frameTarget = anchor ? anchor->get_attr("target") : nullptr;
        const std::string href = *pendingNavigation;
        // Both are reset before following: a javascript: link evaluates code, and that call
        // follows parked links only if it finds no event being handled.
        pendingNavigation.reset();
        handlingEvent = false;
        followLink(href, frameTarget ? frameTarget : "");
        return true;
    }
    handlingEvent = false;
    flushPendingNavigation();
    return true;
}

// Takes only events of axis 0. One unit of delta is 40 pixels and a positive one moves up: from
// 200, a delta of 1 leads to 160.
bool WebView::scrollWheel(const Cocoa::Event& event)
{
    if (event.axis != 0) return false;
    scrollTo(scrollY - event.delta * 40.0);
    return true;
}

namespace {
constexpr uint16_t kEscapeKey = 53;
} // namespace

bool WebView::keyDown(const Cocoa::Event& event)
{
    // A page step keeps one line of the old view visible: 360 for a height of 400. It never falls
    // below one line, even in a very low frame.
    const double line = 40.0, pageStep = std::max(line, frame().height - line);
    switch (event.keyCode) {
    case kEscapeKey:
        // Escape is left to others; other keys count as handled even if they do nothing here.
        // keyUp() answers by the same rule.
        return false;
    case 126: // Up
        scrollTo(scrollY - line);
        break;
    case 125: // Down
        scrollTo(scrollY + line);
        break;
    case 116: // Page Up
        scrollTo(scrollY - pageStep);
        break;
    case 121: // Page Down
        scrollTo(scrollY + pageStep);
        break;
    case 115: // Home
        scrollTo(0);
        break;
    case 119: // End
        // Beyond the largest offset on purpose; scrollTo() limits it.
        scrollTo(contentHeight());
        break;
    default:
        if (event.charactersIgnoringModifiers == " ") scrollTo(scrollY + pageStep);
        break;
    }
    return true;
}

bool WebView::keyUp(const Cocoa::Event& event)
{
    return event.keyCode != kEscapeKey;
}

void WebView::flushPendingNavigation()
{
    if (handlingEvent || !pendingNavigation) return;
    const std::string href = *pendingNavigation;
    // Cleared before following, because followLink() can come back here through a javascript: link
    // and would find the same address again.
    pendingNavigation.reset();
    followLink(href, "");
}

void WebView::followLink(const std::string& href, const std::string& target)
{
    // The prefix has 11 characters and is matched in any case. The code after it is
    // percent-decoded, or used as it stands if that fails.
    if (lower(href.substr(0, 11)) == "javascript:") {
        const std::string code = href.substr(11);
        stringByEvaluatingJavaScriptFromString(Foundation::replacingPercentEscapes(code).value_or(code));
        return;
    }
    std::optional<Foundation::URL> url =
        page->url ? page->url->resolve(href) : Foundation::URL::URLWithString(href);
    if (!url) url = Foundation::URL::URLWithString(Foundation::addingPercentEscapes(href));
    if (!url) return;
    const Foundation::URLRequest request(*url);
    // Any other target name means a new window: the policy is told and this view keeps its page.
    // Without a policy nothing happens.
    if (!target.empty() && target != "_self" && target != "_top" && target != "_parent") {
        if (policy) policy->decidePolicyForNewWindow(*this, request, target);
        return;
    }
    navigate(request, HistoryStep::Push);
}

// Finds text without regard to case and returns the number of matches. Earlier highlights are
// always dropped, so an empty text clears them. Whole elements are marked, not just the letters
// found.
int WebView::highlightAllMatches(const std::string& text)
{
    contentChanged();
    page->highlights.clear();
    page->matches.clear();
    highlightIndex = -1;
    if (text.empty() || !page->doc || !page->doc->root()) return 0;
    // The page's words and spaces in order, with the element each character came from.
    struct Piece
    {
        litehtml::element::ptr element;
        size_t begin, end;
    };
    std::vector<Piece> pieces;
    std::string all;
    std::vector<litehtml::element::ptr> stack{page->doc->root()};
    while (!stack.empty()) {
        litehtml::element::ptr el = stack.back();
        stack.pop_back();
        const size_t children = el->get_children_count();
        if (children == 0) {
            if (el->get_display() == litehtml::display_none) continue;
            std::string word;
            el->get_text(word);
            if (word.empty()) continue;
            pieces.push_back({el, all.size(), all.size() + word.size()});
            all += word;
            continue;
        }
        if (el->get_display() == litehtml::display_none) continue;
        // Pushed last to first, so that the stack gives them back in document order, which the
        // joined text needs.
        for (size_t i = children; i-- > 0;)
            stack.push_back(el->get_child(int(i)));
    }
    const std::string haystack = lower(all), needle = lower(text);
    size_t at = 0;
    size_t first = 0;
    while ((at = haystack.find(needle, at)) != std::string::npos) {
        const size_t end = at + needle.size();
        // Hits come in rising order, so pieces that end before this one are passed for good.
        while (first < pieces.size() && pieces[first].end <= at)
            ++first;
        page->matches.push_back(page->highlights.size());
        // A match can span pieces. With "foo", a space and "bar" at 0-3, 3-4 and 4-7, searching "o
        // b" hits 2 to 5 and marks all three, provided they have a size.
        for (size_t i = first; i < pieces.size() && pieces[i].begin < end; ++i) {
            const litehtml::position p = pieces[i].element->get_placement();
            if (p.width > 0 && p.height > 0) page->highlights.push_back(p);
        }
        // Going on after the hit keeps matches from overlapping: "aa" is found once in "aaa".
        at = end;
    }
    return int(page->matches.size());
}

// Moves to the next match, or the previous one for a negative direction, and wraps at the ends.
// False means there is no match or none with a rectangle.
bool WebView::scrollToHighlight(int direction)
{
    contentChanged();
    const int count = int(page->matches.size());
    if (count == 0 || page->matches[0] >= page->highlights.size()) return false;
    if (highlightIndex < 0)
        highlightIndex = direction >= 0 ? 0 : count - 1;
    else
        highlightIndex = ((highlightIndex + (direction >= 0 ? 1 : -1)) % count + count) % count;
    // Matches at the end without rectangles start at highlights.size(), one past the last; they
    // use the last rectangle instead.
    const size_t rect = std::min(page->matches[size_t(highlightIndex)], page->highlights.size() - 1);
    const litehtml::position& p = page->highlights[rect];
    // Scrolls only if the rectangle is not fully visible, and then places it a third of the way
    // down: y 1000 in a frame of 600 scrolls to 800.
    if (p.y < scrollY || p.y + p.height > scrollY + frame().height) scrollTo(p.y - frame().height / 3);
    return true;
}

// The first rectangle of the current match in document coordinates; none before
// scrollToHighlight() has chosen a match, or if no rectangle starts at it.
std::optional<Cocoa::NSRect> WebView::currentHighlight() const
{
    if (highlightIndex < 0 || highlightIndex >= int(page->matches.size())) return std::nullopt;
    const size_t rect = page->matches[size_t(highlightIndex)];
    if (rect >= page->highlights.size()) return std::nullopt;
    const litehtml::position& p = page->highlights[rect];
    return Cocoa::NSRect{double(p.x), double(p.y), double(p.width), double(p.height)};
}

} // namespace Platform::WebKit
