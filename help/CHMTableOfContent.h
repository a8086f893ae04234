#pragma once
// The help file's contents or keyword index, read from its sitemap page (nested lists whose
// items carry "Name"/"Keyword" and "Local" parameters): a tree of LinkItem under a root named
// "root" with the path "/", and the pages in reading order. It answers the sidebar's outline
// view. Search results are a flat model of scored items.
#include "help/LinkItem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CHMTableOfContent
{
public:
    using Predicate = std::function<bool(const LinkItem&)>;

    CHMTableOfContent();
    // The sitemap bytes parsed as HTML in the encoding (empty: "iso_8859_1").
    CHMTableOfContent(const uint8_t* data, size_t length, const std::string& encodingName);
    // The top-level items of toc that match, shared with it; an empty model without toc.
    CHMTableOfContent(const CHMTableOfContent* toc, const Predicate& predicate);
    virtual ~CHMTableOfContent() = default;
    CHMTableOfContent(const CHMTableOfContent&) = delete;
    CHMTableOfContent& operator=(const CHMTableOfContent&) = delete;

    // Keyword items whose name begins with prefix, ignoring case (the index search's filter).
    static Predicate nameBeginsWith(const std::string& prefix);

    // One leading "/" dropped; then the path as it is, else percent-escaped. Ancestors as
    // LinkItem::find_by_path leaves them.
    LinkItem* itemForPath(const std::string& path, std::vector<LinkItem*>* stack) const;

    int rootChildrenCount() const { return root->numberOfChildren(); }
    LinkItem* rootItems() const { return root.get(); }
    // Items of the tree, which owns them.
    const std::vector<LinkItem*>& pageList() const { return pages; }
    LinkItem* curItem() const { return current; }
    // The root's children (by name, or by score in a search result).
    void sort() { root->sort(); }

    // The first item of the page after (before) the item's page; null at the last (first) page.
    LinkItem* getNextPage(const LinkItem* item) const;
    LinkItem* getPrevPage(const LinkItem* item) const;

    // The outline view's questions; a null item means the root.
    int outlineViewNumberOfChildrenOfItem(const LinkItem* item) const;
    bool outlineViewIsItemExpandable(const LinkItem* item) const;
    LinkItem* outlineViewChildOfItem(int index, const LinkItem* item) const;
    std::string outlineViewObjectValueForItem(const LinkItem* item) const;

protected:
    explicit CHMTableOfContent(std::shared_ptr<LinkItem> rootItem);
    std::shared_ptr<LinkItem> root;

private:
    std::vector<LinkItem*> itemStack;
    std::vector<LinkItem*> pages;
    LinkItem* current = nullptr;
    // "ul" levels past the deepest kept, counted so that their ends match.
    int ignoredLevels = 0;

    void parse(const uint8_t* data, size_t length, const std::string& encodingName);
    void startElement(const char* name, const char** attributes);
    void endElement(const char* name);
    void addToPageList(LinkItem& item);
    friend struct SitemapSAX;
};

// Full-text hits kept only for pages the contents or the index list.
class CHMSearchResult : public CHMTableOfContent
{
public:
    CHMSearchResult();
    CHMSearchResult(std::shared_ptr<const CHMTableOfContent> toc,
                    std::shared_ptr<const CHMTableOfContent> index);

    // Looks the path up in the contents, then the index; a page found in neither is dropped.
    void addPath(const std::string& path, float score);

private:
    std::shared_ptr<const CHMTableOfContent> tableOfContent, indexContent;
};
