// Contents and index pages as help authors write them (and as they break them), read into the
// tree, the page list and search results.
#include "help/CHMTableOfContent.h"

#include <gtest/gtest.h>

namespace {

// The name and path go into the attributes as given, without escaping, so neither may hold a
// double quote. Other bytes pass through untouched, which lets the encoding test put CP1251 bytes
// into a name.
std::string item(const std::string& name, const std::string& local)
{
    return "<li><object type=\"text/sitemap\"><param name=\"Name\" value=\"" + name +
           "\"><param name=\"Local\" value=\"" + local + "\"></object>\n";
}

// Callers pass temporary strings that die at the end of the statement while the table lives on, so
// the constructor has to take what it needs from the bytes before it returns.
std::unique_ptr<CHMTableOfContent> parse(const std::string& page, const std::string& encoding = "")
{
    return std::make_unique<CHMTableOfContent>(reinterpret_cast<const uint8_t*>(page.data()), page.size(),
                                               encoding);
}

std::vector<std::string> names(const LinkItem& parent)
{
    std::vector<std::string> out;
    for (const auto& c : parent.children())
        out.push_back(c->name().value_or("<none>"));
    return out;
}

} // namespace

TEST(CHMTableOfContent, BuildsTheTreeFromTheLists)
{
    const std::string page =
        "<html><body><object type=\"text/site properties\"></object>\n" +
        item("Loose", "loose.htm") + // an item before any list
        "<ul>" + item("Chapter", "ch.htm") + "<ul>" + item("Section", "ch/s.htm") + "</ul>" +
        "<LI><OBJECT type=\"text/sitemap\"><PARAM NAME=\"name\" VALUE=\"First\">"
        "<param name=\"Keyword\" value=\"Second\"><param name=\"Local\" value=\"old.htm\">"
        "<param name=\"Local\" value=\"new.htm\"><param name=\"ImageNumber\" value=\"3\"></OBJECT>"
        "<li><li><object type=\"text/sitemap\"></object>" // empty items
        "</ul></body></html>";
    // The site properties object stands outside any list and must add no item. The upper-case tags
    // and attribute names must read like the lower-case ones.
    auto toc = parse(page);
    LinkItem* root = toc->rootItems();
    EXPECT_EQ(root->name(), "root");
    EXPECT_EQ(root->path(), "/");
    // A list opens a level under the item before it: the loose item holds the whole list.
    ASSERT_EQ(names(*root), (std::vector<std::string>{"Loose"}));
    LinkItem* loose = root->childAtIndex(0);
    EXPECT_EQ(names(*loose), (std::vector<std::string>{"Chapter", "First"}));
    // A repeated Local overwrites the one before, so "old.htm" gives way to "new.htm", while
    // Keyword leaves the name "First" alone.
    EXPECT_EQ(loose->childAtIndex(1)->path(), "new.htm");
    EXPECT_EQ(names(*loose->childAtIndex(0)), (std::vector<std::string>{"Section"}));
    // Index 2 is already past the end: the bare list item and the one with an empty object added
    // no children.
    EXPECT_EQ(loose->childAtIndex(2), nullptr);
    EXPECT_EQ(loose->childAtIndex(-1), nullptr);
    EXPECT_EQ(toc->curItem(), root);

    // The outline view's answers.
    EXPECT_EQ(toc->outlineViewNumberOfChildrenOfItem(nullptr), 1);
    EXPECT_EQ(toc->outlineViewNumberOfChildrenOfItem(loose), 2);
    EXPECT_TRUE(toc->outlineViewIsItemExpandable(loose->childAtIndex(0)));
    EXPECT_FALSE(toc->outlineViewIsItemExpandable(loose->childAtIndex(1)));
    EXPECT_EQ(toc->outlineViewObjectValueForItem(toc->outlineViewChildOfItem(0, loose->childAtIndex(0))),
              "Section");

    // Finding items: the ancestors come back from the parent up.
    std::vector<LinkItem*> stack;
    // The sitemap wrote "ch/s.htm"; the lookup finds it with a leading slash as well.
    LinkItem* found = toc->itemForPath("/ch/s.htm", &stack);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name(), "Section");
    // The found item itself is not in the stack, and the root comes last.
    EXPECT_EQ(stack, (std::vector<LinkItem*>{loose->childAtIndex(0), loose, root}));
    EXPECT_EQ(toc->itemForPath("loose.htm", nullptr), loose);
    EXPECT_EQ(toc->itemForPath("/nothing.htm", nullptr), nullptr);
}

TEST(CHMTableOfContent, PagesInReadingOrder)
{
    auto toc =
        parse("<ul>" + item("Intro", "x.htm") + item("Part a", "x.htm#a") + item("Part b", "./x.htm#b") +
              item("Folder", "") + "<li><object><param name=\"Name\" value=\"No page\"></object>" +
              item("Next", "y.htm") + item("Space", "a%20b.htm") + "</ul>");
    const auto& pages = toc->pageList();
    // Seven items make four pages: x.htm, the empty path, y.htm and "a b.htm". "No page" has no
    // Local at all and adds none.
    ASSERT_EQ(pages.size(), 4u);
    const LinkItem* root = toc->rootItems();
    // The anchor and the leading "./" do not count when paths are compared, so these three items
    // share page 0.
    for (int i : {0, 1, 2})
        EXPECT_EQ(root->childAtIndex(i)->pageID(), 0);
    EXPECT_EQ(pages[1]->name(), "Folder"); // an empty path is a page of its own
    // "No page" keeps its place in the tree as child 4, so "Next" is child 5, but it takes no page
    // number, so "Next" is page 2.
    EXPECT_EQ(root->childAtIndex(5)->pageID(), 2);

    // The next page is looked for by page, not by item: "Part b" follows "Part a" but lies on the
    // same page, so the answer is "Folder".
    EXPECT_EQ(toc->getNextPage(root->childAtIndex(1)), pages[1]);
    EXPECT_EQ(toc->getNextPage(root->childAtIndex(5)), pages[3]);
    EXPECT_EQ(toc->getNextPage(pages[3]), nullptr);
    // Two items stand before "Part b", both on its own page, so there is no previous page.
    EXPECT_EQ(toc->getPrevPage(root->childAtIndex(2)), nullptr);
    EXPECT_EQ(toc->getPrevPage(pages[3]), pages[2]);

    // A path written with "%20" is found by its unescaped form.
    EXPECT_EQ(toc->itemForPath("/a b.htm", nullptr), pages[3]);
}

TEST(CHMTableOfContent, EveryPageIsFoundByItsOwnPath)
{
    // Sitemaps write paths with a leading "/" as well as without one.
    const char* locals[] = {"grids/a.htm", "/grids/a.htm", "/Pagrids/b.htm",
                            "//c.htm",     "d e.htm",      "/f%20g.htm"};
    std::string page = "<ul>";
    for (const char* local : locals)
        page += item(local, local);
    auto toc = parse(page + "</ul>");
    const auto& pages = toc->pageList();
    // An empty page list would let the loop below pass without checking anything.
    ASSERT_FALSE(pages.empty());
    for (const LinkItem* p : pages) {
        const LinkItem* found = toc->itemForPath(*p->path(), nullptr);
        ASSERT_TRUE(found) << *p->path();
        // The first two paths differ only in the leading slash, so looking up "/grids/a.htm" may
        // answer the item written "grids/a.htm". One slash is dropped for that comparison, and
        // "//c.htm" becomes "/c.htm". Calling front() needs a non-empty path, which each entry of
        // the list above has.
        const std::string bare = p->path()->front() == '/' ? p->path()->substr(1) : *p->path();
        EXPECT_TRUE(*found->path() == *p->path() || *found->path() == bare) << *p->path();
    }
}

TEST(CHMTableOfContent, EncodingsAndBrokenPages)
{
    // "Привет" in CP1251, and "é" in ISO 8859-1 (the encoding when none is given).
    auto cyrillic = parse("<ul>" + item("\xCF\xF0\xE8\xE2\xE5\xF2", "a.htm") + "</ul>", "CP1251");
    EXPECT_EQ(names(*cyrillic->rootItems()), (std::vector<std::string>{"Привет"}));
    auto latin = parse("<ul>" + item("Caf\xE9", "a.htm") + "</ul>");
    EXPECT_EQ(names(*latin->rootItems()), (std::vector<std::string>{"Café"}));
    // An encoding name nobody knows must not lose the page; plain ASCII still reads as written.
    auto unknown = parse("<ul>" + item("Plain", "a.htm") + "</ul>", "X-NO-SUCH-ENCODING");
    EXPECT_EQ(names(*unknown->rootItems()), (std::vector<std::string>{"Plain"}));

    // Unclosed tags, parameters without values, stray list ends and a missing end.
    auto broken =
        parse("</ul></ul><ul><li><object><param name=\"Name\"><param name=\"Local\" value>"
              "<param value=\"orphan\"><param name=Name value=Kept><param name=Local value=k.htm>"
              "<li><object><param name=\"Name\" value=\"Tail\"><param name=\"Local\" value=\"t.htm\"");
    // The stray list ends leave the reader at the root. The valueless Name and the nameless
    // "orphan" do not stop the later unquoted Name from giving "Kept". "Tail" counts although the
    // text ends inside its last tag.
    EXPECT_EQ(names(*broken->rootItems()), (std::vector<std::string>{"Kept", "Tail"}));
    EXPECT_EQ(broken->rootItems()->childAtIndex(0)->path(), "k.htm");

    auto empty = parse("");
    EXPECT_EQ(empty->rootChildrenCount(), 0);
    EXPECT_TRUE(empty->pageList().empty());

    // Lists nested far deeper than any contents page: read, not overflowed.
    std::string deep;
    // No list is closed, so each round goes one level deeper, to 3000.
    for (int i = 0; i < 3000; i++)
        deep += "<ul>" + item("Level", "l" + std::to_string(i) + ".htm");
    auto nested = parse(deep);
    // The bound is far below 3000 on purpose: a reader may stop going deeper at some level, as
    // long as it keeps what it read.
    EXPECT_GE(nested->pageList().size(), 100u);
}

TEST(CHMTableOfContent, FilteredIndexAndSearchResults)
{
    auto index = parse("<ul>" + item("tempo", "tempo.htm") + "<ul>" + item("Tempo map", "map.htm") + "</ul>" +
                       item("Timing", "timing.htm") + item("TEMPERAMENT", "tuning.htm") + "</ul>");
    index->sort();
    // Sorted without regard to case: "tempe" comes before "tempo". By byte value "Timing" would
    // stand before "tempo", since 'T' is 0x54 and 't' is 0x74.
    EXPECT_EQ(names(*index->rootItems()), (std::vector<std::string>{"TEMPERAMENT", "tempo", "Timing"}));

    CHMTableOfContent filtered(index.get(), CHMTableOfContent::nameBeginsWith("TeM"));
    // "Tempo map" has the prefix too, but it lies under "tempo" and is not lifted to the top
    // level.
    EXPECT_EQ(names(*filtered.rootItems()), (std::vector<std::string>{"TEMPERAMENT", "tempo"}));
    EXPECT_EQ(filtered.rootItems()->childAtIndex(1), index->rootItems()->childAtIndex(1)); // shared items
    CHMTableOfContent none(nullptr, CHMTableOfContent::nameBeginsWith("t"));
    EXPECT_EQ(none.rootChildrenCount(), 0);

    std::shared_ptr<const CHMTableOfContent> toc =
        parse("<ul>" + item("Intro", "intro.htm") + item("Mixer", "mix.htm") + "</ul>");
    // The index is handed over here; the pointer must not be used after this line.
    CHMSearchResult result(toc, std::move(index));
    result.addPath("/intro.htm", 1.5f);
    // The best score of all, but neither table lists the page, so it must not appear in the
    // results.
    result.addPath("/unlisted.htm", 9.0f);
    result.addPath("/map.htm", 4.0f); // found in the index only
    result.addPath("mix.htm", 2.0f);
    result.sort();
    // Highest score first: 4.0, 2.0, 1.5, which is not the order they were added in.
    EXPECT_EQ(names(*result.rootItems()), (std::vector<std::string>{"Tempo map", "Mixer", "Intro"}));
    const auto* best = dynamic_cast<const ScoredLinkItem*>(result.rootItems()->childAtIndex(0));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->relScore(), 4.0f);
    // The path is the listed item's own, not the "/map.htm" that was passed in.
    EXPECT_EQ(best->path(), "map.htm");

    // Without tables there is nothing to look a path up in, so adding one leaves the result empty.
    CHMSearchResult empty;
    empty.addPath("/intro.htm", 1.0f);
    EXPECT_EQ(empty.rootChildrenCount(), 0);
}
