// The help document's full-text index: built on a thread of its own from every entry of the
// help file, read by the window's search once complete.
#include "help/CHMDocument.h"
#include "platform/cocoa/RunLoop.h"

#include <chm_lib.h>
#include <gumbo.h>

#include <cstring>

namespace SearchKit = Platform::SearchKit;

namespace {

// Larger entries are not pages; they are indexed without text.
constexpr size_t kMaxTextBytes = size_t(16) << 20;

// Tags whose edges do not break a word: "<b>he</b>llo" must be indexed as "hello". Tags not listed
// count as blocks, so a br puts a space into the text.
bool isInline(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_ABBR:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_VAR:
        return true;
    default:
        return false;
    }
}

// The text a reader sees; block boundaries separate words, inline ones do not.
void collectText(const GumboNode* root, std::string& out)
{
    // An explicit stack instead of recursion, so deeply nested markup cannot exhaust the thread's
    // call stack. A null entry marks the end of a block and becomes a space.
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (!node) {
            out += ' ';
            continue;
        }
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            out += node->v.text.text;
            break;
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            // The node's data is a union: a document keeps its children in another member than
            // elements and templates do.
            const GumboVector& children =
                node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
            if (node->type != GUMBO_NODE_DOCUMENT) {
                const GumboTag tag = node->v.element.tag;
                if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE) break;
                // Pushed before the children and so popped after them: "<p>one</p><p>two</p>"
                // gives "one " and then "two ".
                if (!isInline(tag)) stack.push_back(nullptr);
            }
            // Pushed last to first so that the first child is popped first and the text keeps its
            // reading order.
            for (unsigned i = children.length; i-- > 0;)
                stack.push_back(static_cast<const GumboNode*>(children.data[i]));
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

// Tries the given encoding, then UTF-8, then ISO-8859-1, which accepts any byte, so a page with a
// wrong encoding name is still indexed.
std::string CHMSearchText(std::string_view bytes, const std::string& encodingName)
{
    if (bytes.empty() || bytes.size() > kMaxTextBytes) return {};
    std::optional<std::string> text = CHMDecodeText(bytes, encodingName);
    if (!text) text = CHMDecodeText(bytes, "UTF-8");
    if (!text) text = CHMDecodeText(bytes, "ISO-8859-1");
    if (!text) return {};
    // Gumbo's tree keeps pointers into the parsed buffer, so text must stay alive and unchanged
    // until the output is destroyed.
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, text->data(), text->size());
    std::string out;
    if (output) {
        collectText(output->document, out);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
    return out;
}

void CHMDocument::prepareSearchIndex()
{
    // The old thread must be joined first: assigning to a std::thread that is still joinable ends
    // the program, and the old build may still be using skIndex.
    stopSearchIndex();
    {
        std::lock_guard<std::mutex> g(searchIndexLock);
        skIndex = std::make_unique<SearchKit::SearchIndex>();
        isIndexDone = false;
        // Set before the thread starts, so that a waitForSearchIndex called straight afterwards
        // really waits.
        indexBuilding = true;
    }
    // Cleared only after the old thread has ended; earlier, that thread could miss its stop
    // request.
    stopIndexing = false;
    searchIndexThread = std::thread([this] { buildSearchIndex(); });
}

void CHMDocument::buildSearchIndex()
{
    // The enumeration holds the document's lock throughout: the entries are listed first and
    // read one by one after, so page loads on other threads are not held up by the build.
    std::vector<std::string> entries;
    enumerate(CHM_ENUMERATE_NORMAL, [&](const std::string& entry, uint64_t) {
        if (isSearchableEntry(entry)) entries.push_back(entry);
        return !stopIndexing;
    });
    for (const std::string& entry : entries) {
        if (stopIndexing) break;
        // Runs on the indexing thread, so the hook must not call stopSearchIndex, which would make
        // the thread join itself. The flag is read again afterwards because a stop may have come
        // in meanwhile.
        if (indexHook) indexHook(entry);
        if (stopIndexing) break;
        addToSearchIndex(entry);
    }
    // Read once, so the flush, isIndexDone and the posted blocks agree even if a stop is requested
    // from here on.
    const bool complete = !stopIndexing;
    if (complete) skIndex->flush();
    std::lock_guard<std::mutex> g(searchIndexLock);
    isIndexDone = complete;
    indexBuilding = false;
    searchIndexCondition.notify_all();
    if (complete && !indexDoneBlocks.empty()) {
        // The document may be gone by the time the main loop runs this, so the posted function
        // holds a weak token and does nothing if it has expired.
        std::weak_ptr<CHMDocument*> token = alive;
        Platform::Cocoa::RunLoop::main().post([token] {
            if (const auto document = token.lock()) (*document)->runSearchIndexDoneBlocks();
        });
    }
}

// Takes "/a/b.htm" but not the folder "/a/", nor names that lack the leading slash.
bool CHMDocument::isSearchableEntry(const std::string& entry)
{
    return !entry.empty() && entry[0] == '/' && entry.back() != '/' &&
           entry.find("/../") == std::string::npos;
}

void CHMDocument::addToSearchIndex(const std::string& entryPath)
{
    // Entry paths come from chmlib as UTF-8 whatever the file's encoding.
    std::string entry = entryPath;
    if (!entry.empty() && entry[0] == '/') entry.erase(0, 1);
    const auto bytes = content(entry);
    const auto url = composeURL(entry);
    if (!url || !skIndex) return;
    // An entry without readable content is still added under its URL, with empty text.
    const std::string_view view =
        bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
              : std::string_view();
    skIndex->addDocument(url->absoluteString(), CHMSearchText(view, currentEncodingName()));
}

bool CHMDocument::isSearchIndexDone() const
{
    std::lock_guard<std::mutex> g(searchIndexLock);
    return isIndexDone;
}

void CHMDocument::waitForSearchIndex()
{
    std::unique_lock<std::mutex> g(searchIndexLock);
    // Also returns when a build was stopped or none was begun, so the caller must still ask
    // isSearchIndexDone.
    searchIndexCondition.wait(g, [this] { return isIndexDone || !indexBuilding; });
}

// During a build the block is queued for the main loop, and a stop drops it without running it.
// Otherwise it runs at once on the calling thread, even if no index was completed.
void CHMDocument::whenSearchIndexDone(std::function<void()> block)
{
    {
        std::lock_guard<std::mutex> g(searchIndexLock);
        if (indexBuilding) {
            indexDoneBlocks.push_back(std::move(block));
            return;
        }
    }
    // Called after the lock is released, since the block may use methods that take this
    // non-recursive mutex.
    block();
}

void CHMDocument::runSearchIndexDoneBlocks()
{
    std::vector<std::function<void()>> blocks;
    {
        std::lock_guard<std::mutex> g(searchIndexLock);
        // Swapping the list out runs each block once and lets a block queue new ones without
        // disturbing the loop.
        blocks.swap(indexDoneBlocks);
    }
    for (auto& block : blocks)
        block();
}

std::vector<SearchKit::SearchMatch> CHMDocument::searchIndex(const std::string& text)
{
    std::vector<SearchKit::SearchMatch> matches;
    if (!isSearchIndexDone() || !skIndex) return matches;
    skIndex->flush();
    SearchKit::Search search(*skIndex, text);
    // The work is done in the condition, which adds to matches until findMatches returns false.
    while (search.findMatches(10, matches, 1.0)) {
    }
    return matches;
}

void CHMDocument::stopSearchIndex()
{
    stopIndexing = true;
    // Joined before the lock is taken: the indexing thread needs that lock to finish, so holding
    // it here would deadlock.
    if (searchIndexThread.joinable()) searchIndexThread.join();
    std::lock_guard<std::mutex> g(searchIndexLock);
    indexDoneBlocks.clear();
    // A stopped build leaves a partial index that no search may read.
    if (!isIndexDone) skIndex.reset();
}
