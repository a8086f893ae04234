// The help document's window on a compiled sample help file: tabs, sidebar, toolbar,
// navigation, find in page, text size, encodings, printing and the full-text and keyword
// search, with pictures of the window.
#include "help/CHMWindowController.h"
#include "help/ITSSProtocol.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/Menu.h"
#include "platform/cocoa/PrintOperation.h"
#include "tests/help/HelpFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestRunLoop.h"
#include "tests/support/WebViewPictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace Cocoa = Platform::Cocoa;
namespace Foundation = Platform::Foundation;

namespace {

// An empty result stands for two cases, no current URL and a URL from which no path can be taken,
// so a comparison with an expected page fails instead of dereferencing nothing.
std::string pathOf(const CHMDocument& doc)
{
    const auto url = doc.currentURL();
    return url ? doc.extractPathFromURL(*url).value_or("") : std::string();
}

// Lists the rows the outline shows now, from top to bottom, so children of a collapsed item are
// left out. An item without a name is listed as "?".
std::vector<std::string> rowNames(CHMOutlineView& outline)
{
    std::vector<std::string> names;
    for (int row = 0; row < outline.numberOfRows(); ++row)
        names.push_back(outline.itemAtRow(row)->name().value_or("?"));
    return names;
}

class HelpWindow : public ::testing::Test
{
protected:
    // The protocol class has to be registered before a document loads its first page. A stored
    // search is taken up only by the first document, and printed operations add up in one shared
    // list, so both are reset here. The fatal assertion keeps the test body from running without a
    // sample file.
    void SetUp() override
    {
        Foundation::URLProtocol::registerClass(ITSSProtocol::protocolClass());
        CHMWindowController::resetStoredSearch();
        Cocoa::clearPrintedOperations();
        file = QxTest::compileSampleHelp(tmp.file("help"));
        ASSERT_FALSE(file.empty()) << "chmcmd failed";
    }
    void TearDown() override { Cocoa::resetEventState(); }

    // The document with its window built and shown, its index complete.
    std::shared_ptr<CHMDocument> open(const std::string& path = "")
    {
        // An empty path means the sample file compiled in SetUp().
        auto doc = CHMDocument::initWithContentsOfFile(path.empty() ? file : path);
        // A null document goes back to the caller before any window call is made on it.
        if (!doc) return doc;
        doc->makeWindowControllers();
        doc->show();
        // With the index complete, searchInFile() in the tests has its result when it returns.
        // Only the slow-build test leaves this wait out.
        doc->waitForSearchIndex();
        return doc;
    }
    Foundation::UserDefaults& defaults() { return Foundation::UserDefaults::standardUserDefaults(); }

    QxTest::TempDir tmp;
    // Tests that expect work handed over to the main loop, such as the end of an index build or a
    // stored search, drain this loop themselves.
    QxTest::TestRunLoop runLoop;
    std::string file;
};

} // namespace

TEST_F(HelpWindow, OpensOnTheHomePageWithContentsThenOnTheLastPath)
{
    {
        // The inner scope destroys this document before the same file is opened again below, so
        // the second one can know the last page only from what was stored.
        auto doc = open();
        ASSERT_TRUE(doc);
        CHMWindowController& w = *doc->windowController();
        EXPECT_EQ(w.window().collectionBehavior(), Cocoa::kCollectionFullScreenPrimary);
        EXPECT_EQ(w.numberOfTabs(), 1);
        EXPECT_EQ(pathOf(*doc), "a.htm");
        EXPECT_EQ(w.outlineView().headerTitle(), "Contents");
        // Three rows only: Alpha starts collapsed, with its children Gamma and Cross not shown.
        EXPECT_EQ(rowNames(w.outlineView()), (std::vector<std::string>{"Alpha", "Beta", "Divisions"}));
        EXPECT_EQ(w.outlineView().itemAtRow(w.outlineView().selectedRow())->name(), "Alpha");
        EXPECT_EQ(w.tabLabel(0), "Alpha") << "the contents item names the tab";
        EXPECT_EQ(w.sidebarWidth(), CHMWindowController::kMinSidebarWidth);
        EXPECT_TRUE(doc->isSearchIndexDone());

        // Selecting a row is enough to load its page and rename the tab. It also makes b.htm the
        // last path, which the second document must open on.
        w.outlineView().selectRow(1);
        EXPECT_EQ(pathOf(*doc), "b.htm");
        EXPECT_EQ(w.tabLabel(0), "Beta");
    }
    auto again = open();
    EXPECT_EQ(pathOf(*again), "b.htm") << "the last path of the file";
}

TEST_F(HelpWindow, NavigatesThroughHistoryAndPages)
{
    auto doc = open();
    CHMWindowController& w = *doc->windowController();
    // Segment 0 goes back and segment 1 goes forward. A fresh document has nothing to go back to.
    EXPECT_FALSE(w.historySegmentEnabled(0));
    // The next page after a.htm is sub/c.htm and not b.htm, because reading order goes down into
    // Alpha's children before it reaches Beta.
    w.gotoNextPage();
    EXPECT_EQ(pathOf(*doc), "sub/c.htm");
    EXPECT_TRUE(w.historySegmentEnabled(0));
    EXPECT_FALSE(w.historySegmentEnabled(1));
    w.goHistory(0);
    EXPECT_EQ(pathOf(*doc), "a.htm");
    EXPECT_TRUE(w.historySegmentEnabled(1));
    w.goHistory(1);
    EXPECT_EQ(pathOf(*doc), "sub/c.htm");

    // Reading order: a, sub/c, x, b, div2; the last page has no next one.
    for (const char* expected : {"x.htm", "b.htm", "div2.htm", "div2.htm"}) {
        w.gotoNextPage();
        EXPECT_EQ(pathOf(*doc), expected);
    }
    w.gotoPrevPage();
    EXPECT_EQ(pathOf(*doc), "b.htm");
    w.goHome();
    EXPECT_EQ(pathOf(*doc), "a.htm");
    // The page visited before this one was b.htm, so staying on a.htm shows that gotoPrevPage()
    // follows the reading order and not the history.
    w.gotoPrevPage();
    EXPECT_EQ(pathOf(*doc), "a.htm") << "nothing before the first page";
}

TEST_F(HelpWindow, LocatesTheContentsItemOfAnAnchoredPage)
{
    auto doc = open();
    CHMWindowController& w = *doc->windowController();
    CHMOutlineView& outline = w.outlineView();
    // Collapsing Alpha first hides both Gamma and Cross, so finding them has to open their parent.
    outline.collapseItem(outline.itemAtRow(0));
    ASSERT_EQ(outline.numberOfRows(), 3);
    // Gamma and Cross lie under Alpha: locating them expands it again.
    for (const auto& [page, item] : std::vector<std::pair<std::string, std::string>>{
             {"x.htm#a", "Cross"}, {"x.htm#b", "Cross"}, {"sub/c.htm", "Gamma"}, {"b.htm", "Beta"}}) {
        doc->loadPath(page);
        // Both anchors of x.htm must lead to Cross, so the lookup may not depend on one particular
        // anchor. The last case, b.htm, checks a top-level item after nested ones.
        w.locateTOC();
        const LinkItem* selected = outline.itemAtRow(outline.selectedRow());
        // Stops here when no item is selected, before name() is called on a null pointer.
        ASSERT_TRUE(selected) << page;
        EXPECT_EQ(selected->name(), item) << page;
    }
}

TEST_F(HelpWindow, TabsOpenSelectAndCloseTheDocumentWithTheLast)
{
    auto doc = open();
    // This is a pointer to the first window controller only. Closing the last tab gives the
    // document a new controller, so after that the test asks the document again and no longer uses
    // w.
    CHMWindowController* w = doc->windowController();
    w->addNewTab();
    ASSERT_EQ(w->numberOfTabs(), 2);
    EXPECT_EQ(w->selectedTab(), 1);
    EXPECT_EQ(doc->currentWebView(), &w->tabController(1)->webView());
    // The document loads into its current tab. Tab 1 now shows b.htm while tab 0 keeps a.htm,
    // which lets the path tell the tabs apart below.
    doc->loadPath("b.htm");
    // Selection wraps around at both ends: with two tabs, next goes from 1 to 0, and previous then
    // goes from 0 to 1.
    w->selectNextTabViewItem();
    EXPECT_EQ(w->selectedTab(), 0);
    EXPECT_EQ(pathOf(*doc), "a.htm");
    w->selectPreviousTabViewItem();
    EXPECT_EQ(pathOf(*doc), "b.htm");

    w->closeTab();
    EXPECT_EQ(w->numberOfTabs(), 1);
    EXPECT_EQ(doc->currentWebView(), &w->tabController(0)->webView()) << "the other tab is current";
    EXPECT_EQ(pathOf(*doc), "a.htm");

    w->closeTab();
    EXPECT_FALSE(doc->isVisible()) << "closing the only tab closes the document";
    ASSERT_NE(doc->windowController(), nullptr) << "with a new window, so it stays usable";
    EXPECT_EQ(doc->windowController()->numberOfTabs(), 1);

    // A page asking for a new window: itss opens a tab, anything else stays out.
    CHMWindowController& fresh = *doc->windowController();
    Platform::WebKit::WebView& view = *fresh.currentWebView();
    // The test calls the delegate method directly, in place of a web view. The tab is opened
    // within this call, so the count is already 2 and x.htm is current when it returns.
    EXPECT_EQ(
        doc->decidePolicyForNewWindow(view, Foundation::URLRequest(*doc->composeURL("x.htm")), "_blank"),
        Platform::WebKit::PolicyDecision::Use);
    EXPECT_EQ(fresh.numberOfTabs(), 2);
    EXPECT_EQ(pathOf(*doc), "x.htm");
}

TEST_F(HelpWindow, SidebarWidthIsRestoredAtLeast160AndStoredOnlyAbove)
{
    // Stored widths below 160 are raised to it, 160 itself passes unchanged, and 240 is kept as it
    // is.
    const struct
    {
        double stored, restored;
    } cases[] = {{0, 160}, {120, 160}, {160, 160}, {240, 240}};
    for (const auto& c : cases) {
        // The width has to be stored before open(), since the window takes it up while it is being
        // built and shown.
        defaults().setFloat(c.stored, CHMWindowController::kSidebarWidth);
        auto doc = open();
        EXPECT_EQ(doc->windowController()->sidebarWidth(), c.restored) << c.stored;
    }
    // The last case of the loop left 240 in the defaults. That is the value that must survive the
    // attempt to set 150.
    auto doc = open();
    CHMWindowController& w = *doc->windowController();
    w.setSidebarWidth(150);
    EXPECT_EQ(defaults().floatForKey(CHMWindowController::kSidebarWidth), 240)
        << "narrower than 161: not stored";
    // 161 is the smallest whole width that gets stored.
    w.setSidebarWidth(161);
    EXPECT_EQ(defaults().floatForKey(CHMWindowController::kSidebarWidth), 161);
    // Hiding the sidebar must not overwrite the stored width, because showing it again has to
    // bring back 161.
    w.toggleSidebar();
    EXPECT_TRUE(w.outlineView().isHidden());
    EXPECT_EQ(defaults().floatForKey(CHMWindowController::kSidebarWidth), 161);
    w.toggleSidebar();
    EXPECT_EQ(w.sidebarWidth(), 161);
}

TEST_F(HelpWindow, ViewMenuAndRightClickChooseWhatTheSidebarShows)
{
    auto doc = open();
    CHMWindowController& w = *doc->windowController();
    CHMOutlineView& outline = w.outlineView();
    // The responder answers the pop-up menu in place of a user. The path {1} picks the second
    // item, Index, and it must be set before popViewMenu() asks for a choice.
    Cocoa::setMenuResponder([](const Cocoa::Menu&) { return Cocoa::MenuPath{1}; });
    w.popViewMenu();
    // The responder is shared by all menus, so it is taken away as soon as the choice is made, and
    // the record of shown menus is emptied with it.
    Cocoa::setMenuResponder(nullptr);
    Cocoa::clearShownMenus();
    EXPECT_EQ(outline.headerTitle(), "Index");
    EXPECT_TRUE(w.sidebarViewMenu().items[1].checked);
    EXPECT_FALSE(w.sidebarViewMenu().items[0].checked);
    EXPECT_EQ(outline.dataSource(), doc->indexSource());

    w.changeToContentsView();
    // With Alpha collapsed, row 0 is Alpha and row 1 is Beta, which the positions below rely on.
    outline.collapseItem(outline.itemAtRow(0));
    // One and a half row heights below the header is the middle of row 1, well away from its
    // edges.
    const double rowY = CHMOutlineView::kHeaderHeight + 1.5 * CHMOutlineView::kRowHeight; // row 1
    Cocoa::Event click = Cocoa::mouseEvent(Cocoa::EventType::MouseDown, 40, rowY, Cocoa::kButtonRight);
    outline.mouseDown(click);
    EXPECT_EQ(outline.selectedRow(), 1) << "a right click selects the row under the pointer";
    EXPECT_EQ(pathOf(*doc), "b.htm");
    // One unit below the header lies in row 0. The second identical call checks that a right click
    // on the selected row does not deselect it.
    outline.rightMouseDown(CHMOutlineView::kHeaderHeight + 1);
    EXPECT_EQ(outline.selectedRow(), 0);
    outline.rightMouseDown(CHMOutlineView::kHeaderHeight + 1);
    EXPECT_EQ(outline.selectedRow(), 0) << "the selected row stays selected";
}

TEST_F(HelpWindow, SidebarIsHiddenWithoutContents)
{
    // The false argument compiles the sample without a contents file but leaves its keyword index
    // in.
    const std::string bare = QxTest::compileSampleHelp(tmp.file("bare"), false);
    ASSERT_FALSE(bare.empty());
    auto doc = open(bare);
    CHMWindowController& w = *doc->windowController();
    EXPECT_TRUE(w.outlineView().isHidden());
    EXPECT_EQ(w.sidebarWidth(), 0);
    // No responder is set in this test, so only the recorded menu is looked at. Item 1 is Index
    // and must stay available although the sidebar starts hidden.
    w.popViewMenu();
    ASSERT_FALSE(Cocoa::shownMenus().empty());
    EXPECT_TRUE(Cocoa::shownMenus().back().items[1].enabled) << "the index exists";
    Cocoa::clearShownMenus();
}

TEST_F(HelpWindow, FindPanelShrinksTheWebViewOnceAndHighlights)
{
    auto doc = open();
    CHMWindowController& w = *doc->windowController();
    CHMWebViewController& tab = *w.selectedController();
    const Cocoa::NSRect before = tab.webView().frame();
    w.showFindPanel();
    // The second call must not take the panel's height off the web view again.
    w.showFindPanel();
    const Cocoa::NSRect shown = tab.webView().frame();
    // The panel takes 27 from the top: a view at y 0 with height 400 would move to y 27 with
    // height 373, and its bottom edge would still be at 400.
    EXPECT_EQ(shown.height, before.height - 27);
    EXPECT_EQ(shown.y + shown.height, before.y + before.height) << "the bottom edge stays";
    EXPECT_EQ(Cocoa::firstResponder(&tab.findPanel()), &tab.findPanel());

    tab.searchField() = "row";
    w.beginFind();
    EXPECT_TRUE(tab.webView().currentHighlight());
    w.doneFind();
    // Closing twice mirrors opening twice. A second enlargement would make the frame differ from
    // the one saved before the panel was shown.
    w.doneFind();
    EXPECT_EQ(tab.webView().frame(), before);
    EXPECT_FALSE(tab.webView().currentHighlight());
}

TEST_F(HelpWindow, ToolbarItemsAreAsTabled)
{
    // The vectors are compared element by element, so the order of the items counts as well as the
    // set. Home is allowed in the toolbar but is not among the default items.
    EXPECT_EQ(CHMWindowController::toolbarDefaultItemIdentifiers(),
              (std::vector<std::string>{"History Item Identifier", "Text Size Item Identifier",
                                        "NSToolbarSeparatorItem", "NSToolbarPrintItem", "NSToolbarSpaceItem",
                                        "NSToolbarFlexibleSpaceItem", "Sidebar Item Identifier",
                                        "Search Item Identifier"}));
    EXPECT_EQ(CHMWindowController::toolbarAllowedItemIdentifiers(),
              (std::vector<std::string>{
                  "History Item Identifier", "Home Item Identifier", "Text Size Item Identifier",
                  "NSToolbarPrintItem", "NSToolbarSeparatorItem", "NSToolbarSpaceItem",
                  "NSToolbarFlexibleSpaceItem", "Sidebar Item Identifier", "Search Item Identifier"}));
    const struct
    {
        const char* identifier;
        const char* label;
        const char* toolTip;
    } cases[] = {
        {"History Item Identifier", "History", "Navigate in History"},
        {"Home Item Identifier", "Home", "Back to Home"},
        {"Sidebar Item Identifier", "Sidebar", "Toggle Sidebar"},
        {"Search Item Identifier", "Search", "Search"},
    };
    for (const auto& c : cases) {
        const auto item = CHMWindowController::itemForItemIdentifier(c.identifier);
        ASSERT_TRUE(item) << c.identifier;
        EXPECT_EQ(item->label, c.label);
        EXPECT_EQ(item->paletteLabel, c.label);
        EXPECT_EQ(item->toolTip, c.toolTip);
    }
    // The text size identifier stands in both lists above, yet this function returns no item for
    // it, just as for an unknown identifier.
    EXPECT_FALSE(CHMWindowController::itemForItemIdentifier("Text Size Item Identifier"));
    EXPECT_FALSE(CHMWindowController::itemForItemIdentifier("Other"));
}

TEST_F(HelpWindow, TextSizeEncodingAndPrinting)
{
    // Stored before the window is built, so that the first tab and the one added later both start
    // from 1.2.
    defaults().setFloat(1.2, CHMWindowController::kZoomFactor);
    auto doc = open();
    CHMWindowController& w = *doc->windowController();
    w.addNewTab();
    EXPECT_DOUBLE_EQ(w.currentWebView()->textSizeMultiplier(), 1.2) << "a new tab takes the zoom factor";
    // One step multiplies by 1.1, so 1.2 becomes 1.32. The new factor is stored and also reaches
    // tab 0, which is not the selected one. The tolerance allows for floating-point rounding.
    w.zoomIn();
    EXPECT_NEAR(defaults().floatForKey(CHMWindowController::kZoomFactor), 1.32, 1e-9);
    EXPECT_NEAR(w.tabController(0)->webView().textSizeMultiplier(), 1.32, 1e-9);

    // The argument is the tag of an encoding item, and 5 gives CP1251. Like the zoom, the encoding
    // reaches the tab that is not selected.
    w.changeEncoding(5);
    EXPECT_EQ(doc->currentEncodingName(), "CP1251");
    EXPECT_EQ(w.tabController(0)->webView().customTextEncodingName(), "CP1251");
    // Compared with the source the document holds after the change, so an outline left on an
    // earlier contents source would be noticed.
    EXPECT_EQ(w.outlineView().dataSource(), doc->tocSource());
    w.changeEncoding(999);
    EXPECT_EQ(w.encodingTag(), 5) << "an unknown item changes nothing";

    w.printDocument();
    // The list was emptied in SetUp(), so exactly one entry means that one call printed once.
    ASSERT_EQ(Cocoa::printedOperations().size(), 1u);
    EXPECT_EQ(Cocoa::printedOperations()[0].view, w.currentWebView());
    EXPECT_TRUE(Cocoa::printedOperations()[0].showsPrintPanel);
    EXPECT_EQ(Cocoa::printedOperations()[0].modalFor, &w.window());
}

TEST_F(HelpWindow, FullTextSearchShowsListedPagesByScore)
{
    auto doc = open();
    CHMWindowController& w = *doc->windowController();
    // Index is chosen first so that the end of the test can tell a return to the chosen view from
    // a return to Contents.
    w.changeToIndexView();
    w.searchFieldText() = "pattern";
    w.searchInFile();
    EXPECT_FALSE(w.isSearching());
    CHMOutlineView& outline = w.outlineView();
    EXPECT_EQ(outline.headerTitle(), "Search");
    // "unlisted.htm" says "pattern" too, but neither the contents nor the index lists it.
    EXPECT_EQ(rowNames(outline), (std::vector<std::string>{"Alpha", "Beta"}));
    // The outline hands out plain link items, while the rows of a search result are scored ones.
    // The cast is needed to read the score and gives null for any other kind of row.
    const auto* first = dynamic_cast<const ScoredLinkItem*>(outline.itemAtRow(0));
    const auto* second = dynamic_cast<const ScoredLinkItem*>(outline.itemAtRow(1));
    ASSERT_TRUE(first && second);
    EXPECT_GT(first->relScore(), second->relScore());
    EXPECT_EQ(outline.selectedRow(), -1);

    // The inputs are an expression that ends in an operator, a single word of 10000 letters, and
    // two bytes that cannot occur in UTF-8. Each must give an empty list, even the first, whose
    // word alone would match two pages.
    for (const std::string& odd :
         {std::string("\"pattern\" OR"), std::string(10000, 'z'), std::string("\xff\xfe")}) {
        w.searchFieldText() = odd;
        w.searchInFile();
        EXPECT_EQ(outline.numberOfRows(), 0) << odd.substr(0, 20);
    }

    // Searching for empty text ends the search: the result is dropped and the sidebar goes back to
    // the view chosen before.
    w.searchFieldText().clear();
    w.searchInFile();
    EXPECT_EQ(outline.headerTitle(), "Index") << "the chosen view comes back";
    EXPECT_FALSE(w.searchResult());
}

TEST_F(HelpWindow, KeywordSearchFiltersTopLevelKeywordsByPrefix)
{
    auto doc = open();
    CHMWindowController& w = *doc->windowController();
    // Changes the placeholder and the checked menu item, and stores the choice under the help
    // file's own preferences, which is why it is read back by file path.
    w.setSearchInIndex();
    EXPECT_EQ(w.searchFieldPlaceholder(), "Search in Index");
    EXPECT_TRUE(w.searchFieldMenu().items[1].checked);
    EXPECT_EQ(CHMDocument::getPreference(file, CHMDocument::kSearchType).string(), "index");
    w.searchFieldText() = "na";
    // The prefix is compared without regard to case: "na" finds NASA and Name as well as navigate.
    // A match inside a word or below the top level does not count.
    w.searchInIndex();
    EXPECT_EQ(w.outlineView().headerTitle(), "Search");
    std::vector<std::string> names;
    // Reads the text the data source supplies for each row, where rowNames() would read the item's
    // own name.
    for (int row = 0; row < w.outlineView().numberOfRows(); ++row)
        names.push_back(
            w.outlineView().dataSource()->outlineViewObjectValueForItem(w.outlineView().itemAtRow(row)));
    // Sorted so that the test does not depend on the order of the rows. Capitals sort before small
    // letters, which puts NASA before Name and navigate last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NASA", "Name", "navigate"}))
        << "not banana, not the nested nail";

    w.searchFieldText().clear();
    w.searchInIndex();
    EXPECT_EQ(w.outlineView().headerTitle(), "Contents");

    // The file's search type comes back with the file.
    auto again = open();
    // The first document is still open here, so the setting must have been stored when it was made
    // and not when the document closed.
    EXPECT_TRUE(again->windowController()->searchesInIndex());
}

TEST_F(HelpWindow, SearchDuringASlowBuildRunsWhenTheBuildEnds)
{
    // The hook captures these by reference. They are declared before the document and so outlive
    // it.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> waiting{false};
    // Built step by step and not with open(), which would wait for the index that this test holds
    // back. The hook has to be set before the window is made and shown.
    auto doc = CHMDocument::initWithContentsOfFile(file);
    doc->setSearchIndexHook([&](const std::string&) {
        waiting = true;
        std::unique_lock<std::mutex> g(m);
        // The predicate covers both a release that comes before the wait and a spurious wake-up.
        // Once release is true, further calls pass straight through. The time limit lets the build
        // go on if the test never gets as far as releasing it.
        cv.wait_for(g, std::chrono::seconds(20), [&] { return release; });
    });
    doc->makeWindowControllers();
    doc->show();
    CHMWindowController& w = *doc->windowController();
    // Goes on only when the build is known to be held in the hook. Otherwise the search might meet
    // an index that is already finished.
    while (!waiting)
        std::this_thread::yield();

    w.searchFieldText() = "formulas";
    // The hook holds the build for up to 20 seconds, so a search that waited for it would go well
    // past the limit of 5.
    const auto start = std::chrono::steady_clock::now();
    w.searchInFile();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "the window does not wait";
    EXPECT_TRUE(w.isSearching());
    EXPECT_EQ(w.outlineView().headerTitle(), "Searching…");
    w.gotoNextPage();
    EXPECT_EQ(pathOf(*doc), "sub/c.htm") << "the window answers meanwhile";

    {
        std::lock_guard<std::mutex> g(m);
        // Set under the mutex, so the change cannot fall between the hook's check of the predicate
        // and its going to sleep, where the notification would be lost.
        release = true;
    }
    cv.notify_all();
    // The order matters: first the build ends, then the loop is drained, and only after that is
    // the result expected in the sidebar.
    doc->waitForSearchIndex();
    runLoop.loop.drain();
    EXPECT_FALSE(w.isSearching());
    EXPECT_EQ(w.outlineView().headerTitle(), "Search");
    EXPECT_EQ(rowNames(w.outlineView()).size(), 2u) << "Gamma and Cross, the complete result";
}

TEST_F(HelpWindow, StoredSearchRunsForTheFirstDocumentOnly)
{
    // The blanks and the line break around the word must be gone when it appears in the search
    // field.
    defaults().setString("  mixer \n", CHMWindowController::kSearch);
    auto first = open();
    EXPECT_EQ(first->windowController()->searchFieldText(), "mixer");
    // The result is looked at only after the loop has run what was queued while the window opened.
    runLoop.loop.drain();
    EXPECT_EQ(rowNames(first->windowController()->outlineView()), std::vector<std::string>{"Beta"});
    // The first document is still open and the default is still set, yet the second one starts
    // with an empty search field.
    auto second = open();
    EXPECT_TRUE(second->windowController()->searchFieldText().empty());
}

TEST_F(HelpWindow, NoContentsNoIndexSearchShowsNothing)
{
    // This project names neither a contents file nor an index file. The page contains "words", but
    // since nothing lists it, the full-text search has no row to show for it.
    const std::string plain =
        QxTest::compileHelp(tmp.file("plain"), "plain",
                            "[OPTIONS]\nCompiled file=plain.chm\nDefault topic=a.htm\n\n[FILES]\na.htm\n",
                            {{"a.htm", QxTest::helpPage("A", "words here")}});
    ASSERT_FALSE(plain.empty());
    auto doc = open(plain);
    CHMWindowController& w = *doc->windowController();
    w.searchFieldText() = "words";
    w.searchInFile();
    EXPECT_EQ(w.outlineView().numberOfRows(), 0);
    w.searchInIndex();
    EXPECT_EQ(w.outlineView().numberOfRows(), 0);
    w.focusOnSearch();
    EXPECT_TRUE(w.searchFieldHasFocus());
}

TEST_F(HelpWindow, Pictures)
{
    auto doc = open();
    CHMWindowController& w = *doc->windowController();
    // The fixed size gives the pixel positions below their meaning: 900 is the right edge and 560
    // the bottom. The layout is then brought up to date before anything is drawn.
    w.window().setContentSize(900, 560);
    w.layout();
    w.showFindPanel();
    w.selectedController()->searchField() = "pattern";
    w.beginFind();

    // Draws the whole window into an image of its content size and saves it as a PNG named after
    // the suite, the test and the given name. The same pixels are returned for the checks.
    auto draw = [&](const std::string& name) {
        const Cocoa::NSRect r = w.window().contentRect();
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(r.width), int(r.height));
        cairo_t* cr = cairo_create(surface);
        w.draw(cr);
        cairo_destroy(cr);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        cairo_surface_write_to_png(surface, (QxTest::outputFolder() + "/" + info->test_suite_name() + "." +
                                             info->name() + "-" + name + ".png")
                                                .c_str());
        return QxTest::Picture(surface);
    };

    const QxTest::Picture contents = draw("contents");
    const double sidebar = w.sidebarWidth();
    // The first row begins below the toolbar and the outline's header.
    const double rowsTop = CHMWindowController::kToolbarHeight + CHMOutlineView::kHeaderHeight;
    // Each contents row holds text; the page area holds the page's text below the find panel.
    for (int row = 0; row < w.outlineView().numberOfRows(); ++row) {
        const int y = int(rowsTop + row * CHMOutlineView::kRowHeight);
        EXPECT_TRUE(contents.hasColour(4, y, int(sidebar) - 4, y + int(CHMOutlineView::kRowHeight),
                                       [](uint8_t r, uint8_t g, uint8_t b) {
                                           return (r + g + b < 3 * 150) || (r > 240 && g > 240 && b > 240);
                                       }))
            << "row " << row;
    }
    const int pageLeft = int(sidebar) + 1;
    // The page begins below the toolbar, the tab bar and the 27 pixels of the open find panel.
    const int pageTop = int(CHMWindowController::kToolbarHeight + CHMWindowController::kTabBarHeight + 27);
    EXPECT_TRUE(contents.hasInk(pageLeft, pageTop, 900, pageTop + 120));
    EXPECT_FALSE(contents.hasInk(pageLeft + 400, pageTop + 300, 900, 560))
        << "below the page's text, nothing";
    const auto found = w.currentWebView()->currentHighlight();
    ASSERT_TRUE(found);
    // The highlight is given in page coordinates, so the page's origin is added and the scroll
    // offset taken off: a match at y 80 on a page scrolled by 50 is drawn 30 below pageTop.
    const int hx = int(pageLeft + found->x),
              hy = int(pageTop + found->y - w.currentWebView()->scrollPosition());
    // Strong red, fair green and little blue make a yellow or orange. The limit on blue keeps a
    // white background from passing.
    EXPECT_TRUE(
        contents.hasColour(hx, hy, hx + int(found->width), hy + int(found->height),
                           [](uint8_t r, uint8_t g, uint8_t b) { return r > 200 && g > 120 && b < 150; }))
        << "the found word is highlighted";

    w.searchFieldText() = "formulas";
    w.searchInFile();
    const QxTest::Picture results = draw("search");
    EXPECT_TRUE(
        results.hasInk(4, int(rowsTop), int(sidebar) - 4, int(rowsTop + 2 * CHMOutlineView::kRowHeight)));
    // The empty area begins where a fourth row would be, a full row height below the end of the
    // two results.
    EXPECT_FALSE(results.hasInk(4, int(rowsTop + 3 * CHMOutlineView::kRowHeight), int(sidebar) - 4, 540))
        << "two results, then nothing";
}
