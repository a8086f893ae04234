/*
 * A tree of named links whose nodes share ownership of their children, with a variant that carries
 * a score. Lookup, enumeration, purging and description recurse from the node they are called on,
 * while filtering and sorting touch its direct children only. Sorting by name compares keys made
 * by upper(), which works in a UTF-8 locale of its own; the scored variant orders by score
 * instead.
 */
#include "help/LinkItem.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace {

// Capitals of any script need a UTF-8 character type; the C locale knows ASCII only.
// Freed when the library holding it is unloaded, as a plug-in's editor bundle is.
locale_t utf8Locale()
{
    static const struct Held
    {
        locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        Held()
        {
            // newlocale() returns a null handle where C.UTF-8 is not installed; with the C locale
            // in its place, only ASCII letters change case.
            if (!loc) loc = newlocale(LC_CTYPE_MASK, "C", locale_t(0));
        }
        ~Held()
        {
            if (loc) freelocale(loc);
        }
    } held;
    return held.loc;
}

std::string upper(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    mbstate_t in{}, outState{};
    const locale_t loc = utf8Locale();
    // mbrtowc() and wcrtomb() take no locale argument, so this thread's locale is switched for the
    // loop and must be put back before returning.
    const locale_t previous = uselocale(loc);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        wchar_t wc;
        const size_t n = mbrtowc(&wc, p, left, &in);
        // A result of 0 means a NUL character; copying it as one raw byte keeps the loop
        // advancing.
        if (n == size_t(-1) || n == size_t(-2) || n == 0) {
            // Not a character of the encoding: the byte stays as it is.
            out += *p;
            p++;
            left--;
            in = mbstate_t{};
            continue;
        }
        char buffer[MB_LEN_MAX];
        const size_t m = wcrtomb(buffer, wint_t(towupper_l(wint_t(wc), loc)), &outState);
        if (m == size_t(-1))
            out.append(p, n);
        else
            out.append(buffer, m);
        p += n;
        left -= n;
    }
    uselocale(previous);
    return out;
}

} // namespace

LinkItem::LinkItem(std::optional<std::string> name, std::optional<std::string> path)
    : itemName(std::move(name)), itemPath(std::move(path))
{
}

std::string LinkItem::uppercaseName() const
{
    return itemName ? upper(*itemName) : std::string();
}

LinkItem* LinkItem::childAtIndex(int index) const
{
    return index >= 0 && index < int(items.size()) ? items[size_t(index)].get() : nullptr;
}

void LinkItem::appendChild(std::shared_ptr<LinkItem> child)
{
    if (child) items.push_back(std::move(child));
}

void LinkItem::filterChildren(const std::function<bool(const LinkItem&)>& keep)
{
    items.erase(std::remove_if(items.begin(), items.end(), [&](const auto& c) { return !keep(*c); }),
                items.end());
}

// The stack receives the ancestors only, nearest first, as the recursion unwinds: with B under A
// under the root, finding B pushes A, then the root. The first match in depth-first order wins,
// and a failed search pushes nothing.
LinkItem* LinkItem::find_by_path(const std::string& path, std::vector<LinkItem*>* stack)
{
    if (itemPath && *itemPath == path) return this;
    for (const auto& child : items) {
        if (LinkItem* found = child->find_by_path(path, stack)) {
            if (stack) stack->push_back(this);
            return found;
        }
    }
    return nullptr;
}

void LinkItem::enumerateItems(const std::function<void(LinkItem&)>& visit)
{
    // A node with path "/" is passed over, but its children are still visited.
    if (!itemPath || *itemPath != "/") visit(*this);
    for (const auto& child : items)
        child->enumerateItems(visit);
}

void LinkItem::sort()
{
    // Each key is computed once, not at every comparison; the stable sort leaves "Abc" and "ABC"
    // in their earlier order.
    std::vector<std::pair<std::string, std::shared_ptr<LinkItem>>> keyed;
    keyed.reserve(items.size());
    for (auto& child : items)
        keyed.emplace_back(child->uppercaseName(), std::move(child));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); i++)
        items[i] = std::move(keyed[i].second);
}

void LinkItem::purge()
{
    // An unnamed node without a path stays if it has children, since erasing it would drop its
    // whole branch.
    items.erase(
        std::remove_if(items.begin(), items.end(),
                       [](const auto& c) { return !c->itemName && !c->itemPath && c->items.empty(); }),
        items.end());
    for (const auto& child : items)
        child->purge();
}

std::string LinkItem::description() const
{
    std::string children = "(";
    for (size_t i = 0; i < items.size(); i++)
        children += (i ? ",\n" : "\n") + items[i]->description();
    children += items.empty() ? ")" : "\n)";
    return "{\n\tname:" + itemName.value_or("(null)") + "\n\tpath:" + itemPath.value_or("(null)") +
           "\n\tchildren:" + children + "\n}";
}

ScoredLinkItem::ScoredLinkItem(std::optional<std::string> name, std::optional<std::string> path,
                               float relScore)
    : LinkItem(std::move(name), std::move(path)), score(relScore)
{
}

// Highest score first, ties in their earlier order; a child that is not a ScoredLinkItem counts as
// 0.
void ScoredLinkItem::sort()
{
    auto scoreOf = [](const std::shared_ptr<LinkItem>& item) {
        const auto* scored = dynamic_cast<const ScoredLinkItem*>(item.get());
        return scored ? scored->relScore() : 0.0f;
    };
    std::stable_sort(items.begin(), items.end(),
                     [&](const auto& a, const auto& b) { return scoreOf(a) > scoreOf(b); });
}
