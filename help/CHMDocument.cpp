/*
 * Opens a compiled HTML-help file through chmlib and serves its entries as bytes and as URLs that
 * a web view can load. Opening swaps in the new handle, then reads the metadata, then builds the
 * contents and index from the paths the metadata names, so that order matters. Entry reads go
 * through one handle under one recursive lock. Page loads run from a path to a URL to the current
 * web view, and willSendRequest() tags the resulting requests with the document they belong to.
 * The per-file preferences use no document state, only the user defaults.
 */
#include "help/CHMDocument.h"
#include "help/CHMWebView.h"
#include "help/CHMWindowController.h"
#include "help/ITSSProtocol.h"

#include <filesystem>
#include <chm_lib.h>

#include <cinttypes>
#include <cstdio>
#include <string_view>

namespace Foundation = Platform::Foundation;

namespace {

constexpr char kURLPrefix[] = "itss://chm/";
// An entry claiming more than this is a damaged directory, not a page.
constexpr uint64_t kMaxEntryLength = uint64_t(1) << 28;

// The view borrows the vector's memory, so the bytes must outlive it; loadMetadata() keeps them in
// named locals for that reason.
std::optional<std::string_view> view(const std::optional<std::vector<uint8_t>>& bytes)
{
    if (!bytes) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Carries the C++ visitor through chmlib's untyped context pointer. It borrows the visitor, which
// has to live until chm_enumerate() returns.
struct Enumeration
{
    const std::function<bool(const std::string&, uint64_t)>* visit;
    size_t count = 0;
};

int enumerated(chmFile*, chmUnitInfo* ui, void* context)
{
    auto* e = static_cast<Enumeration*>(context);
    // Counted before the visit, so the entry on which the visitor stops is included in the total.
    e->count++;
    const bool more = (*e->visit)(std::string(ui->path), ui->length);
    return more ? CHM_ENUMERATOR_CONTINUE : CHM_ENUMERATOR_SUCCESS;
}

} // namespace

std::shared_ptr<CHMDocument> CHMDocument::initWithContentsOfFile(const std::string& file,
                                                                 const std::string& type)
{
    // The document must be owned by a shared_ptr, or willSendRequest() has no owner to put in its
    // tags.
    auto document = std::make_shared<CHMDocument>();
    if (!document->readFromFile(file, type)) return nullptr;
    return document;
}

CHMDocument::CHMDocument() = default;

CHMDocument::~CHMDocument()
{
    // The index builder reads entries through the handle, so it has to be finished before the
    // handle is closed.
    stopSearchIndex();
    controller.reset();
    if (chmFileHandle) chm_close(chmFileHandle);
}

bool CHMDocument::readFromFile(const std::string& file, const std::string& /*type*/)
{
    // Opened before anything is replaced: when this fails, the file already open stays in use.
    chmFile* handle = chm_open(file.c_str());
    if (!handle) return false;
    {
        // Readers on other threads take the same lock, so none of them can be using the old handle
        // while it is closed.
        std::lock_guard<std::recursive_mutex> g(lock);
        if (chmFileHandle) chm_close(chmFileHandle);
        chmFileHandle = handle;
        path = file;
        metadata = CHMMetadata();
    }
    loadMetadata();
    setupTOCSource();
    return true;
}

void CHMDocument::loadMetadata()
{
    const auto windows = content("/#WINDOWS");
    const auto strings = content("/#STRINGS");
    metadata.readWindows(view(windows), view(strings));
    const auto system = content("/#SYSTEM");
    // When the system entry cannot be read, no home page is guessed either.
    if (!metadata.readSystem(view(system), [this](const std::string& entry) { return exist(entry); })) return;
    if (metadata.homePath.empty()) {
        metadata.homePath = findHomeForPath("/");
        std::fprintf(stderr, "Implicit home: %s\n", metadata.homePath.c_str());
    }
}

bool CHMDocument::exist(const std::string& entry)
{
    // The path goes to chmlib as given, without the leading-slash repair that content() does.
    std::lock_guard<std::recursive_mutex> g(lock);
    chmUnitInfo ui;
    return chmFileHandle && chm_resolve_object(chmFileHandle, entry.c_str(), &ui) == CHM_RESOLVE_SUCCESS;
}

std::optional<std::vector<uint8_t>> CHMDocument::content(const std::string& entry)
{
    // "a.htm" becomes "/a.htm" and "///a.htm" becomes "/a.htm", while "//a.htm" stays as it is.
    std::string resolved = entry;
    if (resolved.empty() || resolved[0] != '/')
        resolved = "/" + resolved;
    else if (resolved.compare(0, 3, "///") == 0)
        resolved = resolved.substr(2);
    std::lock_guard<std::recursive_mutex> g(lock);
    return contentLocked(resolved);
}

// The caller holds the lock, which keeps the handle open between resolving the entry and
// retrieving it.
std::optional<std::vector<uint8_t>> CHMDocument::contentLocked(const std::string& entry)
{
    chmUnitInfo ui;
    if (!chmFileHandle || chm_resolve_object(chmFileHandle, entry.c_str(), &ui) != CHM_RESOLVE_SUCCESS)
        return std::nullopt;
    const uint64_t length = ui.length;
    std::vector<uint8_t> bytes;
    // An entry of no bytes is an empty page, not a missing one.
    if (length == 0) return bytes;
    LONGINT64 got = 0;
    // A length over the limit skips the allocation and leaves got at 0, so it ends in the failure
    // branch below.
    if (length > 0 && length <= kMaxEntryLength) {
        bytes.resize(size_t(length));
        got = chm_retrieve_object(chmFileHandle, &ui, bytes.data(), 0, LONGINT64(length));
    }
    if (got <= 0) {
        std::fprintf(stderr, "Failed to load %" PRIu64 " bytes for %s\n", length, entry.c_str());
        return std::nullopt;
    }
    // A short read keeps just the bytes that arrived, without the zero filling behind them.
    bytes.resize(size_t(got));
    return bytes;
}

size_t CHMDocument::enumerate(int what, const std::function<bool(const std::string&, uint64_t)>& visit)
{
    // Held for the whole enumeration. The visitor may still call content() or exist(), as the lock
    // is recursive, but other threads wait until it ends.
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!chmFileHandle) return 0;
    Enumeration e{&visit};
    chm_enumerate(chmFileHandle, what, &enumerated, &e);
    return e.count;
}

std::optional<Foundation::URL> CHMDocument::composeURL(const std::string& entry) const
{
    // The plain text is tried first so that an entry already escaped, such as "a%20b.htm", does
    // not have its percent sign escaped again.
    if (auto url = Foundation::URL::URLWithString(kURLPrefix + entry)) return url;
    return Foundation::URL::URLWithString(kURLPrefix + Foundation::addingPercentEscapes(entry));
}

std::optional<std::string> CHMDocument::extractPathFromURL(const Foundation::URL& url) const
{
    const std::string& text = url.absoluteString();
    const size_t prefix = sizeof kURLPrefix - 1;
    return Foundation::replacingPercentEscapes(text.size() > prefix ? text.substr(prefix) : std::string());
}

void CHMDocument::loadPath(const std::string& file)
{
    if (!file.empty() && file[0] == '/') {
        std::string escaped;
        for (const char c : file)
            escaped += c == ' ' ? std::string("%20") : std::string(1, c);
        loadURL(Foundation::URL::URLWithString("file://" + escaped));
    } else {
        loadURL(composeURL(file));
    }
}

void CHMDocument::loadURL(const std::optional<Foundation::URL>& url)
{
    // A path that composed to no valid URL ends here without a load.
    if (!url || !curWebView) return;
    curWebView->loadRequest(Foundation::URLRequest(*url));
}

std::string CHMDocument::findHomeForPath(const std::string& folder)
{
    // "/docs" and "/docs/" both give "/docs/", and an empty folder gives the root.
    const std::string base = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    for (const char* name : {"index.htm", "default.html", "default.htm"})
        if (exist(base + name)) return base + name;
    return base + "index.html";
}

void CHMDocument::setupTOCSource()
{
    if (!metadata.tocPath.empty()) {
        // A new model is made instead of refilling the old one, so whoever holds the pointer from
        // tocSource() keeps an unchanged model.
        if (const auto bytes = content(metadata.tocPath))
            toc = std::make_shared<CHMTableOfContent>(bytes->data(), bytes->size(), metadata.encodingName);
    }
    if (!metadata.indexPath.empty()) {
        if (const auto bytes = content(metadata.indexPath)) {
            index = std::make_shared<CHMTableOfContent>(bytes->data(), bytes->size(), metadata.encodingName);
            index->sort();
        }
    }
}

std::optional<Foundation::URL> CHMDocument::currentURL() const
{
    return curWebView ? curWebView->mainFrameURL() : std::nullopt;
}

Foundation::URLRequest CHMDocument::willSendRequest(const Foundation::URLRequest& original)
{
    Foundation::URLRequest request = original;
    // The welcome page lies beside the help file, the pages it links to inside it: a link to a
    // local page that is not there opens the help file's entry of that name.
    if (request.url().scheme() == "file") {
        const std::string path =
            Foundation::replacingPercentEscapes(request.url().path()).value_or(request.url().path());
        // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole path is the
        // name. With no file at "/res/a%20b.htm" but an entry "/a b.htm", the request goes to that
        // entry instead.
        const std::string name = path.substr(path.rfind('/') + 1);
        std::error_code ec;
        // The error_code overload does not throw; a path that cannot be checked counts as not
        // there.
        if (!name.empty() && !std::filesystem::exists(path, ec) && exist("/" + name))
            if (std::optional<Foundation::URL> entry = composeURL(name))
                request = Foundation::URLRequest(*entry);
    }
    // Tested after the redirection above, so a file link turned into an itss one is tagged too.
    if (request.url().scheme() != "itss") return request;
    Foundation::URLRequest tagged = request;
    // lock() gives null for a document that no shared_ptr owns, where shared_from_this() would
    // throw.
    SpecialProtocol::setChmDoc(tagged, weak_from_this().lock());
    SpecialProtocol::setEncodingName(tagged, currentEncodingName());
    return tagged;
}

void CHMDocument::setPreference(const Foundation::DefaultsValue& value, const std::string& file,
                                const std::string& key)
{
    // The dictionary of all files is read, changed and stored back whole.
    Foundation::UserDefaults& defaults = Foundation::UserDefaults::standardUserDefaults();
    Foundation::DefaultsDictionary files =
        defaults.dictionaryForKey(kFilesInfo).value_or(Foundation::DefaultsDictionary());
    Foundation::DefaultsDictionary own;
    // A stored value that is not a dictionary is dropped and replaced by a new one.
    if (const auto it = files.find(file); it != files.end() && it->second.dictionary())
        own = *it->second.dictionary();
    own[key] = value;
    own[kUpdatedAt] = Foundation::DefaultsValue::fromDate(Foundation::now());
    files[file] = Foundation::DefaultsValue::fromDictionary(std::move(own));
    // One call adds at most one file, so erasing one entry brings 21 back to 20.
    if (files.size() > size_t(kMaxFilesInfo)) {
        // A file without a date counts as the oldest.
        auto updated = [](const Foundation::DefaultsValue& v) -> int64_t {
            const Foundation::DefaultsDictionary* d = v.dictionary();
            if (!d) return INT64_MIN;
            const auto at = d->find(kUpdatedAt);
            return at != d->end() && at->second.date() ? at->second.date()->microseconds : INT64_MIN;
        };
        auto oldest = files.begin();
        // The strict comparison keeps the first of several equally old files, in the dictionary's
        // order.
        for (auto it = files.begin(); it != files.end(); ++it)
            if (updated(it->second) < updated(oldest->second)) oldest = it;
        files.erase(oldest);
    }
    defaults.setObject(Foundation::DefaultsValue::fromDictionary(std::move(files)), kFilesInfo);
}

// An unknown file, a malformed entry and an unset key all give the same empty value, so callers
// cannot tell them apart.
Foundation::DefaultsValue CHMDocument::getPreference(const std::string& file, const std::string& key)
{
    const auto files = Foundation::UserDefaults::standardUserDefaults().dictionaryForKey(kFilesInfo);
    if (!files) return {};
    const auto it = files->find(file);
    if (it == files->end() || !it->second.dictionary()) return {};
    const auto& own = *it->second.dictionary();
    const auto value = own.find(key);
    return value == own.end() ? Foundation::DefaultsValue() : value->second;
}
