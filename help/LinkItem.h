#pragma once
// One node of the help file's contents or index: a title, the entry path of its page and its
// children, with the index of its page in the reading order. Items are shared between the
// models that show them (a filtered index holds the items of the full one).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LinkItem
{
public:
    LinkItem() = default;
    LinkItem(std::optional<std::string> name, std::optional<std::string> path);
    virtual ~LinkItem() = default;

    const std::optional<std::string>& name() const { return itemName; }
    const std::optional<std::string>& path() const { return itemPath; }
    int pageID() const { return page; }
    void setName(std::optional<std::string> name) { itemName = std::move(name); }
    void setPath(std::optional<std::string> path) { itemPath = std::move(path); }
    void setPageID(int id) { page = id; }
    const std::vector<std::shared_ptr<LinkItem>>& children() const { return items; }
    // The name in capitals (the sort key); empty without a name.
    std::string uppercaseName() const;

    int numberOfChildren() const { return int(items.size()); }
    // Null past the end.
    LinkItem* childAtIndex(int index) const;
    void appendChild(std::shared_ptr<LinkItem> child);
    // Keeps the children whose answer is true, in order.
    void filterChildren(const std::function<bool(const LinkItem&)>& keep);

    // Depth first in child order, this item first: the first item whose path is exactly path.
    // With a stack, an item found inside a child leaves its ancestors there, from its parent
    // up to this item. Null when none matches.
    LinkItem* find_by_path(const std::string& path, std::vector<LinkItem*>* stack);
    // Every item of the subtree in pre-order, except those whose path is "/".
    void enumerateItems(const std::function<void(LinkItem&)>& visit);
    // The direct children by uppercaseName, ascending.
    virtual void sort();
    // Removes every direct child without name, path and children; purges the others.
    void purge();
    std::string description() const;

protected:
    std::vector<std::shared_ptr<LinkItem>> items;

private:
    std::optional<std::string> itemName, itemPath;
    int page = 0;
};

// A search hit: an item with the relevance the search gave it.
class ScoredLinkItem : public LinkItem
{
public:
    ScoredLinkItem(std::optional<std::string> name, std::optional<std::string> path, float score);

    float relScore() const { return score; }
    void setRelScore(float value) { score = value; }
    // The direct children by relevance, highest first.
    void sort() override;

private:
    float score = 0;
};
