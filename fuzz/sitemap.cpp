// The contents and index reader on any bytes: the first byte picks the encoding, the rest is
// the sitemap page. The page list must name items of the tree in order, each findable by its
// path, and navigation must stay inside the list.
#include <cstdint>
#include <string>

#include "help/CHMTableOfContent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1u << 20) return 0;
    static const char* const encodings[] = {"", "CP1251", "UTF-8", "CP932", "X-UNKNOWN"};
    const std::string encoding = encodings[data[0] % 5];
    auto toc = std::make_shared<CHMTableOfContent>(data + 1, size - 1, encoding);
    const auto& pages = toc->pageList();
    for (size_t i = 0; i < pages.size(); i++) {
        const LinkItem* page = pages[i];
        if (!page->path() || page->pageID() != int(i)) __builtin_trap();
        if (!toc->itemForPath(*page->path(), nullptr)) __builtin_trap();
        const LinkItem* next = toc->getNextPage(page);
        if ((next == nullptr) != (i + 1 == pages.size())) __builtin_trap();
        toc->getPrevPage(page);
    }
    toc->rootItems()->enumerateItems([&](LinkItem& item) {
        if (item.path() && (item.pageID() < 0 || size_t(item.pageID()) >= pages.size())) __builtin_trap();
    });
    CHMTableOfContent filtered(toc.get(), CHMTableOfContent::nameBeginsWith("a"));
    CHMSearchResult result(toc, toc);
    if (!pages.empty()) result.addPath(*pages.back()->path(), 1.0f);
    result.sort();
    toc->sort();
    return 0;
}
