#pragma once
// The help file opened as a document: a file of the compiled HTML-help format read through
// chmlib, with its title, home page, encoding, contents and index, its entries by path, the
// "itss://chm/<path>" URLs by which its pages are addressed, and the reading position kept per
// file in the user defaults ("files info").
//
// Threads: content() and exist() may run on any thread (the search thread and the URL loading
// threads read while the main thread does); they take the document's lock. The full-text index
// is built on a thread of its own, joined when the document closes or is freed. Everything else
// runs on the main thread.
#include "help/CHMMetadata.h"
#include "help/CHMTableOfContent.h"
#include "platform/cocoa/PrintOperation.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLProtocol.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/searchkit/SearchIndex.h"
#include "platform/webkit/WebView.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct chmFile;
struct chmUnitInfo;

namespace Qx {
class IHelp;
}

// What the document needs of a web view: loading a request into its main frame and the URL
// that frame shows. The web view implements it.
class ICHMWebView
{
public:
    virtual ~ICHMWebView() = default;
    virtual void loadRequest(const Platform::Foundation::URLRequest& request) = 0;
    virtual std::optional<Platform::Foundation::URL> mainFrameURL() const = 0;
};

class CHMWebView;
class CHMWindowController;

// The text a search finds in an entry: its bytes decoded with the encoding (UTF-8 when empty),
// else as UTF-8, else as ISO-8859-1, then read as HTML for its text content (scripts and
// style sheets left out); empty when no decoding succeeds.
std::string CHMSearchText(std::string_view bytes, const std::string& encodingName);

// The page script object "console": its only method, "log", does nothing.
class CHMConsole
{
public:
    void log(const std::string&) {}
};

class CHMDocument : public std::enable_shared_from_this<CHMDocument>,
                    public Platform::WebKit::WebPolicyDelegate,
                    public Platform::WebKit::WebFrameLoadDelegate,
                    public Platform::WebKit::WebResourceLoadDelegate
{
public:
    // The user default that holds every help file's own values, and the keys in use there.
    static constexpr char kFilesInfo[] = "files info";
    static constexpr char kUpdatedAt[] = "updated at";
    static constexpr char kLastPath[] = "last path";
    static constexpr char kSearchType[] = "search type";
    static constexpr int kMaxFilesInfo = 20;

    // The document of a help file; null when chmlib cannot open it.
    static std::shared_ptr<CHMDocument> initWithContentsOfFile(const std::string& path,
                                                               const std::string& type = "CHM");

    CHMDocument();
    // Stops the search index builder and waits for it.
    ~CHMDocument() override;
    CHMDocument(const CHMDocument&) = delete;
    CHMDocument& operator=(const CHMDocument&) = delete;

    // Opens the file, reads its metadata and builds the contents and index. False when chmlib
    // cannot open it.
    bool readFromFile(const std::string& path, const std::string& type);

    // Whether the entry of exactly that path exists.
    bool exist(const std::string& path);
    // The entry's bytes; none when it is missing or cannot be read. A path without a leading
    // "/" gets one; one beginning with "///" loses two of them.
    std::optional<std::vector<uint8_t>> content(const std::string& path);
    // Calls visit for every entry of the kinds (chmlib's enumeration flags) while it answers
    // true; the number of entries visited.
    size_t enumerate(int what, const std::function<bool(const std::string& path, uint64_t length)>& visit);

    // "itss://chm/<path>", the path percent-escaped when the text is not a valid URL as it is.
    std::optional<Platform::Foundation::URL> composeURL(const std::string& path) const;
    // The entry path of such a URL, escapes replaced.
    std::optional<std::string> extractPathFromURL(const Platform::Foundation::URL& url) const;
    // A path beginning with "/" is a local file ("file://" URL, spaces written %20); any
    // other is an entry of the help file. Loads it into the current web view.
    void loadPath(const std::string& path);
    // Nothing for none.
    void loadURL(const std::optional<Platform::Foundation::URL>& url);
    // The first of "index.htm", "default.html", "default.htm" in the folder that exists, else
    // "index.html" there unchecked.
    std::string findHomeForPath(const std::string& folder);
    // Reads the contents and index files again into their models (the index sorted by name).
    void setupTOCSource();

    // The web view that page loads act on (not owned); null for none.
    void setFocus(ICHMWebView* webView) { curWebView = webView; }
    ICHMWebView* currentWebView() const { return curWebView; }
    std::optional<Platform::Foundation::URL> currentURL() const;
    // The resource-load delegate's step: an itss request leaves tagged with this document and
    // its encoding; any other goes on unchanged.
    Platform::Foundation::URLRequest willSendRequest(const Platform::Foundation::URLRequest& request);

    // A web view of the document's: scripts on, the bundle's "ichm" style sheet, the document
    // as its policy, frame-load and resource-load delegate, and the stored "zoom factor".
    void configureWebView(CHMWebView& view);
    // The pop-up web view, made once inside the tab view (its subview) and made current.
    void addPopup(Platform::Cocoa::View* tabView);
    CHMWebView* getPopupView() const { return webViewPopup.get(); }
    CHMWebView* getWebView() const { return webViewPopup.get(); }
    // The receiver of page messages (not owned); null for none.
    void attach(Qx::IHelp* object) { help = object; }
    // The script method "send" of the page object "Cocoa": the text goes to the attached help
    // object as a text command; nothing without one.
    void sendJavaScriptString(const std::string& text);
    // Runs the script in the current page, its errors caught and logged to the page console.
    void runJavascript(const std::string& script);
    // Whether a page at the address may talk to the program: pages of the help file, the
    // resources and local files of the resource or preferences folder.
    static bool isTrustedPage(const Platform::Foundation::URL& url);

    // The pop-up's delegates: the page objects on trusted pages, tagged itss requests, and
    // new windows for anything but itss refused (the user's browser takes them).
    void didClearWindowObject(Platform::WebKit::WebView& view,
                              Platform::WebKit::ScriptContext& window) override;
    // The window's page-load handling, while the document is shown.
    void didFinishLoad(Platform::WebKit::WebView& view) override;
    void didFailLoad(Platform::WebKit::WebView& view, const Platform::Foundation::URL& url,
                     const Platform::Foundation::URLError& error) override;
    void didFailProvisionalLoad(Platform::WebKit::WebView& view, const Platform::Foundation::URL& url,
                                const Platform::Foundation::URLError& error) override;
    Platform::WebKit::PolicyDecision decidePolicyForNewWindow(Platform::WebKit::WebView& view,
                                                              const Platform::Foundation::URLRequest& request,
                                                              const std::string& frameName) override;
    Platform::Foundation::URLRequest
    willSendRequest(Platform::WebKit::WebView& view,
                    const Platform::Foundation::URLRequest& request) override;

    // A value of the help file's own in "files info"; the least recently updated of more
    // than 20 files is forgotten.
    static void setPreference(const Platform::Foundation::DefaultsValue& value, const std::string& file,
                              const std::string& key);
    static Platform::Foundation::DefaultsValue getPreference(const std::string& file, const std::string& key);

    // The window: built hidden (its first tab on the stored "last path" or the home page) and
    // the search index started. close() marks the help hidden, stops the index builder, drops
    // the window and builds a new one, so that the document stays usable.
    void makeWindowControllers();
    CHMWindowController* windowController() const { return controller.get(); }
    void show();
    void hide();
    bool isVisible() const { return visible; }
    void close();
    // The selected tab's label; none without a current web view.
    std::optional<std::string> currentTitle() const;

    // The full-text index: a fresh one, built by a thread of its own from every entry of the
    // help file; the previous builder is stopped and joined first.
    void prepareSearchIndex();
    // One entry's text added under its "itss://chm/<path>" URL (any thread).
    void addToSearchIndex(const std::string& entryPath);
    // Whether the builder indexes an entry: not the root, no folder, nothing with "/../".
    static bool isSearchableEntry(const std::string& entryPath);
    bool isSearchIndexDone() const;
    // Blocks until the index is complete (tests, benchmarks and the builder's joiners).
    void waitForSearchIndex();
    // Runs block on the main thread once the index is complete: at once when it is, else from
    // the main run loop after the build. Dropped when the document closes.
    void whenSearchIndexDone(std::function<void()> block);
    // The index's matches for the text, highest score first, fetched 10 at a time; empty
    // while the index builds.
    std::vector<Platform::SearchKit::SearchMatch> searchIndex(const std::string& text);
    // Called by the builder before each entry it indexes (tests slow the build down with it).
    void setSearchIndexHook(std::function<void(const std::string& path)> hook)
    {
        indexHook = std::move(hook);
    }

    const std::string& filePath() const { return path; }
    // Empty texts are absent ones.
    const std::string& docTitle() const { return metadata.title; }
    const std::string& homePath() const { return metadata.homePath; }
    const std::string& tocPath() const { return metadata.tocPath; }
    const std::string& indexPath() const { return metadata.indexPath; }
    const std::string& currentEncodingName() const { return metadata.encodingName; }
    // The text encoding menu's choice: later pages, contents and index read in it.
    void setEncodingName(const std::string& name) { metadata.encodingName = name; }
    const Platform::Cocoa::PrintInfo& printInfo() const { return printSettings; }
    std::shared_ptr<const CHMTableOfContent> tocSource() const { return toc; }
    std::shared_ptr<const CHMTableOfContent> indexSource() const { return index; }

private:
    std::recursive_mutex lock;
    chmFile* chmFileHandle = nullptr;
    std::string path;
    CHMMetadata metadata;
    std::shared_ptr<CHMTableOfContent> toc, index;
    ICHMWebView* curWebView = nullptr;
    std::unique_ptr<CHMWebView> webViewPopup;
    Qx::IHelp* help = nullptr;
    CHMConsole console;

    std::unique_ptr<CHMWindowController> controller;
    Platform::Cocoa::PrintInfo printSettings;
    bool visible = false;

    // The search index: written by the builder until isIndexDone, read after it.
    std::unique_ptr<Platform::SearchKit::SearchIndex> skIndex;
    mutable std::mutex searchIndexLock;
    std::condition_variable searchIndexCondition;
    bool isIndexDone = false;
    bool indexBuilding = false;
    std::thread searchIndexThread;
    std::atomic<bool> stopIndexing{false};
    std::function<void(const std::string&)> indexHook;
    std::vector<std::function<void()>> indexDoneBlocks;
    // Blocks posted to the main run loop hold this weakly, so a freed document is never touched.
    std::shared_ptr<CHMDocument*> alive = std::make_shared<CHMDocument*>(this);

    void loadMetadata();
    std::optional<std::vector<uint8_t>> contentLocked(const std::string& path);
    void buildSearchIndex();
    void stopSearchIndex();
    void runSearchIndexDoneBlocks();
};
