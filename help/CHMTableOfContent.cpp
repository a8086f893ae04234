/*
 * Turns the nested lists of a sitemap page into a tree of link items and a flat page list for
 * stepping forward and back. libxml calls startElement and endElement as it parses; they share
 * itemStack, the owners of the open lists, and current, the item that param elements fill. The
 * page list is built last, after the purge, because it holds bare pointers into the finished tree.
 * CHMSearchResult uses the same tree type for scored hits, which it looks up by path in a contents
 * tree and then an index tree.
 */
#include "help/CHMTableOfContent.h"
#include "platform/foundation/URL.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <strings.h>

namespace {

// Nesting deeper than this is no real contents page; deeper lists hang at this level.
constexpr size_t kMaxLevels = 256;

// Pages compare by their URL path against one fixed base, so "x.htm#a", "x.htm#b" and "./x.htm"
// are one page.
std::string pageKey(const std::string& path)
{
    static const std::optional<Platform::Foundation::URL> base =
        Platform::Foundation::URL::URLWithString("http://help.invalid/");
    if (auto resolved = base->resolve(path)) return resolved->path();
    // Not a valid URL (a raw space, say): the text before any fragment or query.
    return path.substr(0, path.find_first_of("#?"));
}

void silent(void*, const char*, ...) {}

} // namespace

// Adapts libxml's C callbacks to the class. The context is the userData that parse sets to the
// table being filled.
struct SitemapSAX
{
    static void start(void* context, const xmlChar* name, const xmlChar** attributes)
    {
        static_cast<CHMTableOfContent*>(context)->startElement(reinterpret_cast<const char*>(name),
                                                               reinterpret_cast<const char**>(attributes));
    }
    static void end(void* context, const xmlChar* name)
    {
        static_cast<CHMTableOfContent*>(context)->endElement(reinterpret_cast<const char*>(name));
    }
};

CHMTableOfContent::CHMTableOfContent() : CHMTableOfContent(std::make_shared<LinkItem>("root", "/")) {}

CHMTableOfContent::CHMTableOfContent(std::shared_ptr<LinkItem> rootItem) : root(std::move(rootItem))
{
    // Starting at the root gives startElement a valid item to write to even before the first li.
    current = root.get();
}

CHMTableOfContent::CHMTableOfContent(const uint8_t* data, size_t length, const std::string& encodingName)
    : CHMTableOfContent()
{
    // An empty name means iso_8859_1 here, in which any byte is a character.
    parse(data, length, encodingName.empty() ? std::string("iso_8859_1") : encodingName);
    // The stack holds bare pointers that matter only during the parse, so it goes before the
    // purge.
    itemStack.clear();
    itemStack.shrink_to_fit();
    root->purge();
    current = root.get();
    root->enumerateItems([this](LinkItem& item) { addToPageList(item); });
}

// Tests top-level items only; their children come along unchanged. The items are shared with toc,
// not cloned, and the page list stays empty, so getNextPage and getPrevPage return null on this
// table. A null toc gives an empty table, and no predicate takes all.
CHMTableOfContent::CHMTableOfContent(const CHMTableOfContent* toc, const Predicate& predicate)
    : CHMTableOfContent()
{
    if (!toc) return;
    for (const auto& item : toc->root->children())
        if (!predicate || predicate(*item)) root->appendChild(item);
}

CHMTableOfContent::Predicate CHMTableOfContent::nameBeginsWith(const std::string& prefix)
{
    // The prefix goes through a LinkItem so that both sides are upper-cased by the same code. An
    // empty prefix matches any item that has a name.
    const std::string upperPrefix = LinkItem(prefix, std::nullopt).uppercaseName();
    return [upperPrefix](const LinkItem& item) {
        return item.name() && item.uppercaseName().compare(0, upperPrefix.size(), upperPrefix) == 0;
    };
}

void CHMTableOfContent::parse(const uint8_t* data, size_t length, const std::string& encodingName)
{
    // libxml takes the length as an int, so anything larger must be turned away before the cast.
    if (!data || length == 0 || length > 0x7fffffff) return;
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(reinterpret_cast<const char*>(data), int(length));
    if (!ctxt) return;
    // Element starts and ends only: no tree is built, nothing is reported.
    std::memset(ctxt->sax, 0, sizeof(*ctxt->sax));
    ctxt->sax->startElement = &SitemapSAX::start;
    ctxt->sax->endElement = &SitemapSAX::end;
    ctxt->sax->error = &silent;
    ctxt->sax->warning = &silent;
    ctxt->sax->fatalError = &silent;
    ctxt->userData = this;
    htmlCtxtUseOptions(ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    // Names the encoding outright instead of leaving libxml to detect it; an unknown name leaves
    // the choice to libxml. The callbacks receive UTF-8 either way.
    if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encodingName.c_str()))
        xmlSwitchToEncoding(ctxt, handler);
    htmlParseDocument(ctxt);
    // Freeing the parser context does not free a document attached to it, so that is done first.
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(ctxt);
}

void CHMTableOfContent::startElement(const char* name, const char** attributes)
{
    // A list belongs to the item open at its start. In "ul, li A, ul, li B, end ul, li C" the
    // stack holds root, then A, so B lands under A; the end tag pops A, and C lands under root.
    if (strcasecmp(name, "ul") == 0) {
        if (itemStack.size() >= kMaxLevels)
            ignoredLevels++;
        else
            itemStack.push_back(current);
    } else if (strcasecmp(name, "li") == 0) {
        // An item before any list hangs under the root.
        if (itemStack.empty()) itemStack.push_back(current);
        auto item = std::make_shared<LinkItem>();
        // The bare pointer is taken before the move; from then on the tree owns the item.
        current = item.get();
        itemStack.back()->appendChild(std::move(item));
    } else if (strcasecmp(name, "param") == 0 && attributes) {
        const char* paramName = nullptr;
        const char* value = nullptr;
        // Attributes come as name and value pairs ended by a null name. An attribute written
        // without a value has a null one, hence the check after the loop.
        for (const char** a = attributes; a[0]; a += 2) {
            if (strcasecmp(a[0], "name") == 0) paramName = a[1];
            if (strcasecmp(a[0], "value") == 0) value = a[1];
        }
        if (!paramName || !value) return;
        if (strcasecmp(paramName, "Name") == 0 || strcasecmp(paramName, "Keyword") == 0) {
            // The first name stays, while a later Local replaces an earlier one.
            if (!current->name()) current->setName(std::string(value));
        } else if (strcasecmp(paramName, "Local") == 0) {
            current->setPath(std::string(value));
        }
    }
}

void CHMTableOfContent::endElement(const char* name)
{
    // The end of an li is ignored on purpose: a nested list may follow it and still has to find
    // its item in current.
    if (strcasecmp(name, "ul") != 0) return;
    // Levels past the limit are the innermost, so their end tags come first and must not pop the
    // stack. A stray end tag with an empty stack does nothing.
    if (ignoredLevels > 0) {
        ignoredLevels--;
    } else if (!itemStack.empty()) {
        current = itemStack.back();
        itemStack.pop_back();
    }
}

// Neighbouring items on one page share an entry: "a.htm", "a.htm#x", "b.htm" get the IDs 0, 0, 1.
// Only the last entry is compared, so a page that returns later gets a new one. Items without a
// path are left out.
void CHMTableOfContent::addToPageList(LinkItem& item)
{
    if (!item.path()) return;
    if (pages.empty() || pageKey(*item.path()) != pageKey(pages.back()->path().value_or("")))
        pages.push_back(&item);
    item.setPageID(int(pages.size()) - 1);
}

// Up to three lookups: for "/my page.htm" they are "my page.htm", "/my page.htm" and
// "my%20page.htm", the last for sitemaps that store escaped paths.
LinkItem* CHMTableOfContent::itemForPath(const std::string& path, std::vector<LinkItem*>* stack) const
{
    const std::string relative = !path.empty() && path[0] == '/' ? path.substr(1) : path;
    if (LinkItem* found = root->find_by_path(relative, stack)) return found;
    // A page the sitemap itself wrote with a leading "/" is found by that path too.
    if (relative.size() != path.size())
        if (LinkItem* found = root->find_by_path(path, stack)) return found;
    return root->find_by_path(Platform::Foundation::addingPercentEscapes(relative), stack);
}

LinkItem* CHMTableOfContent::getNextPage(const LinkItem* item) const
{
    if (!item) return nullptr;
    const long next = long(item->pageID()) + 1;
    // With five pages, page 4 leads to 5, which is past the end and gives null; getPrevPage does
    // the same below page 0.
    return next >= 0 && next < long(pages.size()) ? pages[size_t(next)] : nullptr;
}

LinkItem* CHMTableOfContent::getPrevPage(const LinkItem* item) const
{
    if (!item) return nullptr;
    const long previous = long(item->pageID()) - 1;
    return previous >= 0 && previous < long(pages.size()) ? pages[size_t(previous)] : nullptr;
}

int CHMTableOfContent::outlineViewNumberOfChildrenOfItem(const LinkItem* item) const
{
    // A null item stands for the root, which is how the outline view asks for the top level.
    return (item ? item : root.get())->numberOfChildren();
}

bool CHMTableOfContent::outlineViewIsItemExpandable(const LinkItem* item) const
{
    return outlineViewNumberOfChildrenOfItem(item) > 0;
}

LinkItem* CHMTableOfContent::outlineViewChildOfItem(int index, const LinkItem* item) const
{
    return (item ? item : root.get())->childAtIndex(index);
}

std::string CHMTableOfContent::outlineViewObjectValueForItem(const LinkItem* item) const
{
    return item && item->name() ? *item->name() : std::string();
}

CHMSearchResult::CHMSearchResult() : CHMTableOfContent(std::make_shared<ScoredLinkItem>("root", "/", 0.0f)) {}

CHMSearchResult::CHMSearchResult(std::shared_ptr<const CHMTableOfContent> toc,
                                 std::shared_ptr<const CHMTableOfContent> index)
    : CHMSearchResult()
{
    // Shared ownership keeps both trees alive for as long as addPath may search them.
    tableOfContent = std::move(toc);
    indexContent = std::move(index);
}

// The contents tree is asked first, so its name for a page wins over the index's. A path in
// neither is dropped, and the same path added twice appears twice.
void CHMSearchResult::addPath(const std::string& path, float score)
{
    LinkItem* item = tableOfContent ? tableOfContent->itemForPath(path, nullptr) : nullptr;
    if (!item && indexContent) item = indexContent->itemForPath(path, nullptr);
    if (!item) return;
    // A new item carries the score, so the found one stays as it is in its own tree; its children
    // are not taken over.
    root->appendChild(std::make_shared<ScoredLinkItem>(item->name(), item->path(), score));
}
