/*
 * Runs a help document's window: a sidebar outline, a row of tabs with one web view each, a
 * toolbar with a search field, and all of their drawing. Choosing an outline row asks the document
 * to load a path; when the page has finished, didFinishLoad comes back to select the matching row,
 * label the tab and remember the page. The outline shows one model at a time, contents, index or
 * search result, and the checked entry of the view menu tells which one to return to after a
 * search. Commands on a page go to the document's focused web view, which makeCurrent keeps in
 * step with the selected tab. The CHMDocument methods at the end create the controller, then start
 * it with windowControllerDidLoadNib, and replace it on close.
 */
#include "help/CHMWindowController.h"

#include "base/System.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/PrintOperation.h"
#include "platform/foundation/UTF8.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>

namespace Cocoa = Platform::Cocoa;
namespace Foundation = Platform::Foundation;

namespace {

// Label of a new tab, and the fallback when neither the contents nor the page gives a title.
constexpr char kUntitled[] = "(Untitled)";
// Zooming in multiplies by this and zooming out divides by it, so one step each way returns to the
// same size, apart from rounding.
constexpr double kTextSizeStep = 1.1;
// Shared by all windows: the search text kept in the defaults runs in the first window that loads,
// until resetStoredSearch clears the flag.
bool storedSearchRan = false;

Foundation::UserDefaults& defaults()
{
    return Foundation::UserDefaults::standardUserDefaults();
}

// The result points into menu.items, so it holds only while that vector keeps its elements in
// place. Null when no item has the tag.
Cocoa::MenuItem* itemWithTag(Cocoa::Menu& menu, int tag)
{
    for (Cocoa::MenuItem& item : menu.items)
        if (item.tag == tag) return &item;
    return nullptr;
}

// The text is drawn with its top left corner at (x, y), cut with an ellipsis at width.
void drawText(cairo_t* cr, const std::string& text, double x, double y, double width, const char* font,
              double r, double g, double b)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    // Titles and search text come from the help file and the keyboard: a broken sequence shows
    // as one replacement mark.
    const std::string shown = Platform::Foundation::repairedUTF8(text);
    pango_layout_set_text(layout, shown.c_str(), int(shown.size()));
    // A width of 0 means no limit, as used for arrows and button labels. Otherwise Pango wants the
    // width in its own units, 1024 to a pixel: 208 becomes 212992.
    if (width > 0) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    cairo_set_source_rgb(cr, r, g, b);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    // The layout keeps its own copy of the description; both objects made here are released here
    // on each call.
    pango_font_description_free(description);
    g_object_unref(layout);
}

void fillRect(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b)
{
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void strokeRect(cairo_t* cr, double x, double y, double w, double h, double grey)
{
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_set_line_width(cr, 1);
    // A line of width 1 is centred on its path, so the half unit puts it on whole pixels. For x =
    // 8 and w = 26 the edges run at 8.5 and 33.5 and fill columns 8 and 33, inside the rectangle.
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_stroke(cr);
}

const char kFont[] = "DejaVu Sans 9";
const char kBoldFont[] = "DejaVu Sans Bold 9";

} // namespace

// Builds the views and menus only. Tabs, models and the first page wait for
// windowControllerDidLoadNib, which must follow.
CHMWindowController::CHMWindowController(CHMDocument& document)
    : doc(document),
      win(std::make_unique<CocoaWindow>(Cocoa::NSRect{120, 80, 900, 600},
                                        Cocoa::kWindowTitled | Cocoa::kWindowClosable |
                                            Cocoa::kWindowMiniaturizable | Cocoa::kWindowResizable)),
      tocView(std::make_unique<CHMOutlineView>()), tabView(std::make_unique<Cocoa::View>()),
      searchFieldView(std::make_unique<Cocoa::View>())
{
    win->setTitle(doc.docTitle());
    win->contentView()->addSubview(tocView.get());
    win->contentView()->addSubview(tabView.get());
    win->contentView()->addSubview(searchFieldView.get());
    auto item = [](const char* title, int tag) {
        Cocoa::MenuItem m;
        m.title = title;
        m.tag = tag;
        // Tag 1 starts checked in both menus, so a window begins with the contents and with
        // full-text search. The tags are what the other methods look items up by.
        m.checked = tag == 1;
        return m;
    };
    viewMenu.items = {item("Contents", 1), item("Index", 2)};
    searchMenu.items = {item("Search in File", 1), item("Search in Index", 2)};
    placeholder = searchMenu.items[0].title;
    tocView->setHeaderTitle("Contents");
    // Each change of selection loads the row's page, except while locateTOC moves the selection to
    // follow a page already loaded.
    tocView->setSelectionObserver([this] {
        if (!locating) changeTopic();
    });
}

CHMWindowController::~CHMWindowController()
{
    // The document holds a plain pointer to its focused web view. If that view is in one of our
    // tabs, the focus is cleared before the tab is destroyed.
    for (const Tab& tab : tabs)
        if (doc.currentWebView() == &tab.controller->webView()) doc.setFocus(nullptr);
    Cocoa::resignFirstResponder(searchFieldView.get());
    // Destroys the tab controllers while tabView, the parent they detach from, still exists.
    tabs.clear();
}

// The order matters: the first tab gives the document a focused web view before any page is
// loaded, and the outline has its model before didFinishLoad may look for a row in it.
void CHMWindowController::windowControllerDidLoadNib()
{
    win->setCollectionBehavior(Cocoa::kCollectionFullScreenPrimary);
    addNewTab();
    tocView->setDataSource(doc.tocSource());
    const auto toc = doc.tocSource();
    setupToolbar();
    // Without contents entries there is nothing to list, so the sidebar starts closed.
    if (!toc || toc->rootChildrenCount() == 0)
        hideSidebar();
    else
        restoreSidebar();
    const Foundation::DefaultsValue last = CHMDocument::getPreference(doc.filePath(), CHMDocument::kLastPath);
    // An empty stored path counts as none and leads to the home page.
    if (last.kind() == Foundation::DefaultsValue::Kind::String && !last.string().empty())
        doc.loadPath(last.string());
    else
        goHome();
    doc.prepareSearchIndex();
    const Foundation::DefaultsValue type =
        CHMDocument::getPreference(doc.filePath(), CHMDocument::kSearchType);
    // Any other value leaves the full-text mode that the constructor set.
    if (type.kind() == Foundation::DefaultsValue::Kind::String && type.string() == "index")
        setSearchInIndex();
    if (!storedSearchRan) {
        // Set before the text is read, so later windows skip this step even when nothing was
        // stored.
        storedSearchRan = true;
        const std::string stored = CHMTrimmed(defaults().stringForKey(kSearch));
        if (!stored.empty()) {
            searchText = stored;
            searchInFile();
        }
    }
}

void CHMWindowController::resetStoredSearch()
{
    storedSearchRan = false;
}

// Tabs

CHMWebViewController* CHMWindowController::createWebViewInTab()
{
    // Adds the tab without selecting it; addNewTab does both.
    auto controller = std::make_unique<CHMWebViewController>(tabView->bounds());
    CHMWebView& web = controller->webView();
    web.setDocument(&doc);
    doc.configureWebView(web);
    tabView->addSubview(&controller->view());
    // The controller lives on the heap, so the returned pointer and the web reference stay valid
    // when the vector grows and moves its tabs.
    tabs.push_back({kUntitled, std::move(controller)});
    layout();
    return tabs.back().controller.get();
}

void CHMWindowController::addNewTab()
{
    createWebViewInTab();
    makeCurrent(numberOfTabs() - 1);
}

// The one place where the selected tab changes. It shows that tab's view, hides the others, and
// moves the document's focus with it, so that currentWebView and the history buttons follow. An
// index out of range changes nothing.
void CHMWindowController::makeCurrent(int index)
{
    if (index < 0 || index >= numberOfTabs()) return;
    selected = index;
    for (int i = 0; i < numberOfTabs(); ++i)
        tabs[size_t(i)].controller->view().setHidden(i != selected);
    doc.setFocus(&tabs[size_t(index)].controller->webView());
    updateHistoryButton();
}

void CHMWindowController::closeTab()
{
    if (tabs.size() < 2) {
        // Closing the document replaces this controller: nothing of it may be touched after.
        doc.close();
        return;
    }
    // The tab that slides into the gap is selected, or the new last one. Closing the third of
    // three tabs gives min(2, 1) = 1; closing the first keeps index 0, now the former second tab.
    tabs.erase(tabs.begin() + selected);
    makeCurrent(std::min(selected, numberOfTabs() - 1));
}

void CHMWindowController::selectTab(int index)
{
    makeCurrent(index);
}

void CHMWindowController::selectNextTabViewItem()
{
    if (numberOfTabs() > 1) makeCurrent((selected + 1) % numberOfTabs());
}

void CHMWindowController::selectPreviousTabViewItem()
{
    // Adding the count before subtracting keeps the operand from going negative: from tab 0 of 3,
    // (0 + 3 - 1) % 3 is 2, the last one.
    if (numberOfTabs() > 1) makeCurrent((selected + numberOfTabs() - 1) % numberOfTabs());
}

CHMWebViewController* CHMWindowController::selectedController() const
{
    return selected >= 0 && selected < numberOfTabs() ? tabs[size_t(selected)].controller.get() : nullptr;
}

// The document's focused view, which need not be the selected tab's: focus can also be on the
// document's popup view. Null when nothing has focus or the view is of another type.
CHMWebView* CHMWindowController::currentWebView() const
{
    return dynamic_cast<CHMWebView*>(doc.currentWebView());
}

CHMWebView* CHMWindowController::createWebViewWithRequest(const Foundation::URLRequest& request)
{
    // The new tab is made current before the request is loaded, so a load that finishes at once
    // already finds it as the current view.
    addNewTab();
    CHMWebView& web = tabs.back().controller->webView();
    web.loadRequest(request);
    return &web;
}

void CHMWindowController::webViewShow(CHMWebView* view)
{
    // A view that belongs to no tab leaves the selection as it is.
    for (int i = 0; i < numberOfTabs(); ++i)
        if (&tabs[size_t(i)].controller->webView() == view) makeCurrent(i);
}

// Navigation

void CHMWindowController::changeTopic()
{
    // Row -1 yields no item, so clearing the selection loads nothing. Items without a path, such
    // as pure headings, are passed over as well.
    const LinkItem* item = tocView->itemAtRow(tocView->selectedRow());
    if (item && item->path()) doc.loadPath(*item->path());
}

void CHMWindowController::goBack()
{
    // The buttons are refreshed even without a web view, which turns both off.
    if (CHMWebView* web = currentWebView()) web->goBack();
    updateHistoryButton();
}

void CHMWindowController::goForward()
{
    if (CHMWebView* web = currentWebView()) web->goForward();
    updateHistoryButton();
}

void CHMWindowController::goHistory(int segment)
{
    // Segment 0 is the left arrow of the toolbar's history control, 1 the right one.
    if (segment == 0)
        goBack();
    else if (segment == 1)
        goForward();
}

void CHMWindowController::goHome()
{
    if (!doc.homePath().empty()) doc.loadPath(doc.homePath());
}

namespace {
// The contents item whose page the step starts from: the selected one while the outline shows
// the contents, else that of the page shown.
const LinkItem* pageItem(CHMDocument& doc, const CHMOutlineView& outline)
{
    const auto toc = doc.tocSource();
    if (!toc) return nullptr;
    // A selected row counts only while the outline shows this very contents object; rows of the
    // index or of a search result have no place in its page order.
    if (outline.dataSource() == toc) {
        if (const LinkItem* item = outline.itemAtRow(outline.selectedRow())) return item;
    }
    // Otherwise the page on show decides, provided its URL yields a path that the contents list.
    const auto url = doc.currentURL();
    const auto path = url ? doc.extractPathFromURL(*url) : std::nullopt;
    return path ? toc->itemForPath(*path, nullptr) : nullptr;
}
} // namespace

void CHMWindowController::gotoNextPage()
{
    const auto toc = doc.tocSource();
    const LinkItem* next = toc ? toc->getNextPage(pageItem(doc, *tocView)) : nullptr;
    // At the last page there is no next item and the current page stays.
    if (next && next->path()) doc.loadPath(*next->path());
}

void CHMWindowController::gotoPrevPage()
{
    const auto toc = doc.tocSource();
    const LinkItem* prev = toc ? toc->getPrevPage(pageItem(doc, *tocView)) : nullptr;
    if (prev && prev->path()) doc.loadPath(*prev->path());
}

void CHMWindowController::locateTOC()
{
    // Works on whichever model the outline shows, so a page is also located among index entries or
    // search results.
    const auto source = tocView->dataSource();
    const auto url = doc.currentURL();
    if (!source || !url) return;
    const std::string path = doc.extractPathFromURL(*url).value_or("");
    std::vector<LinkItem*> stack;
    // The full path, anchor included, goes first because an entry may point at an anchor. For
    // "/a.htm#sec" the second try is "/a.htm".
    LinkItem* item = source->itemForPath(path, &stack);
    if (!item) {
        // A page addressed at an anchor belongs to its page's item.
        const size_t hash = path.find('#');
        if (hash == std::string::npos) return;
        // The failed lookup may have left ancestors behind; they must not be expanded for the
        // second one.
        stack.clear();
        item = source->itemForPath(path.substr(0, hash), &stack);
        if (!item) return;
    }
    // The stack runs from the parent up; the root item is never a row.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (*it != source->rootItems()) tocView->expandItem(*it);
    // The row is asked for only after the ancestors are open, as each expansion rebuilds the rows
    // and shifts their numbers.
    const int row = tocView->rowForItem(item);
    if (row < 0) return;
    // Selecting here follows the page; it must not load it again.
    locating = true;
    tocView->selectRow(row);
    locating = false;
    tocView->scrollRowToVisible(row);
}

void CHMWindowController::updateHistoryButton()
{
    // Read by draw, which greys an arrow whose direction has no history.
    const CHMWebView* web = currentWebView();
    historyEnabled[0] = web && web->canGoBack();
    historyEnabled[1] = web && web->canGoForward();
}

void CHMWindowController::didFinishLoad(CHMWebView& view)
{
    // While the document is hidden nothing is updated; CHMDocument::show calls this again for the
    // page that is loaded by then.
    if (!doc.isVisible()) return;
    updateHistoryButton();
    locateTOC();
    const auto url = view.mainFrameURL();
    const std::string path = url ? doc.extractPathFromURL(*url).value_or("") : std::string();
    std::string label;
    // The tab label is the name in the contents if the page is listed there, with or without its
    // anchor, then the page's own title, then the untitled text.
    if (const auto toc = doc.tocSource()) {
        const LinkItem* item = toc->itemForPath(path, nullptr);
        if (!item && path.find('#') != std::string::npos)
            item = toc->itemForPath(path.substr(0, path.find('#')), nullptr);
        if (item && item->name()) label = *item->name();
    }
    if (label.empty()) label = view.mainFrameTitle();
    if (label.empty()) label = kUntitled;
    // Matched by address, since the page may have loaded in a background tab. A view outside the
    // tabs changes no label.
    for (Tab& tab : tabs)
        if (&tab.controller->webView() == &view) tab.label = label;
    // A search stays in force across pages: each page loaded in the current view gets its matches
    // marked and is scrolled to one.
    if (!searchText.empty() && &view == currentWebView()) {
        highlightString(searchText);
        view.scrollToHighlight(1);
    }
    // Only pages from inside the help file are remembered, so a web page opened from it does not
    // become the start page.
    if (url && url->scheme() == "itss") {
        // Leading slashes are dropped: "/html/a.htm" is stored as "html/a.htm". A path of slashes
        // alone is stored empty, which the next start takes as no stored page.
        const size_t start = path.find_first_not_of('/');
        CHMDocument::setPreference(Foundation::DefaultsValue::fromString(
                                       start == std::string::npos ? std::string() : path.substr(start)),
                                   doc.filePath(), CHMDocument::kLastPath);
    }
}

// Text size, encoding, printing

void CHMWindowController::setTextSize(double multiplier)
{
    // The size applies to every tab, not just the current one, and is stored in the defaults.
    for (Tab& tab : tabs)
        tab.controller->webView().setTextSizeMultiplier(multiplier);
    defaults().setFloat(multiplier, kZoomFactor);
}

void CHMWindowController::zoomIn()
{
    // The step starts from the current view's size, and the result is given to all tabs.
    if (CHMWebView* web = currentWebView()) setTextSize(web->textSizeMultiplier() * kTextSizeStep);
}

void CHMWindowController::zoomOut()
{
    if (CHMWebView* web = currentWebView()) setTextSize(web->textSizeMultiplier() / kTextSizeStep);
}

// Pairs of the tag that changeEncoding takes and the encoding name it stands for. The table is
// built once, so the returned reference stays valid.
const std::vector<std::pair<int, std::string>>& CHMWindowController::textEncodings()
{
    static const std::vector<std::pair<int, std::string>> table = {
        {1, "UTF-8"},  {2, "CP1252"}, {3, "ISO-8859-1"}, {4, "CP1250"}, {5, "CP1251"},
        {6, "CP1253"}, {7, "CP1254"}, {8, "CP1255"},     {9, "CP1256"}, {10, "CP1257"},
        {11, "CP874"}, {12, "CP932"}, {13, "CP936"},     {14, "CP949"}, {15, "CP950"},
    };
    return table;
}

void CHMWindowController::changeEncoding(int tag)
{
    const auto& table = textEncodings();
    const auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == tag; });
    // An unknown tag changes nothing.
    if (it == table.end()) return;
    encoding = tag;
    doc.setEncodingName(it->second);
    // Views get the name the document reports after the change, so it has to be set there first.
    for (Tab& tab : tabs)
        tab.controller->webView().setCustomTextEncodingName(doc.currentEncodingName());
    // The contents are built again because their names are decoded with the encoding too. The
    // outline must then be given the new tree; that clears its expansion and selection, so the
    // current page is located afresh.
    doc.setupTOCSource();
    tocView->setDataSource(doc.tocSource());
    locateTOC();
}

void CHMWindowController::printDocument()
{
    CHMWebView* web = currentWebView();
    if (!web) return;
    Cocoa::PrintOperation operation(web, doc.printInfo());
    operation.setShowsPrintPanel(true);
    // Without a window, focused view or selected tab the document has no title, and the job gets
    // the untitled text.
    operation.setJobTitle(doc.currentTitle().value_or(kUntitled));
    operation.runOperationModalForWindow(win.get());
}

// Toolbar

void CHMWindowController::setupToolbar()
{
    toolbarItems = toolbarDefaultItemIdentifiers();
    layout();
}

// The order is the drawing order from left to right. Home is left out here but is among the
// allowed items.
std::vector<std::string> CHMWindowController::toolbarDefaultItemIdentifiers()
{
    return {kHistoryItem, kTextSizeItem,      kSeparatorItem, kPrintItem,
            kSpaceItem,   kFlexibleSpaceItem, kSidebarItem,   kSearchItem};
}

std::vector<std::string> CHMWindowController::toolbarAllowedItemIdentifiers()
{
    return {kHistoryItem, kHomeItem,          kTextSizeItem, kPrintItem, kSeparatorItem,
            kSpaceItem,   kFlexibleSpaceItem, kSidebarItem,  kSearchItem};
}

std::optional<CHMToolbarItem> CHMWindowController::itemForItemIdentifier(const std::string& identifier)
{
    // Only these four have a label and tooltip record; every other identifier, such as the print
    // or separator item, gives nullopt.
    static const CHMToolbarItem items[] = {
        {kHistoryItem, "History", "History", "Navigate in History"},
        {kHomeItem, "Home", "Home", "Back to Home"},
        {kSidebarItem, "Sidebar", "Sidebar", "Toggle Sidebar"},
        {kSearchItem, "Search", "Search", "Search"},
    };
    for (const CHMToolbarItem& item : items)
        if (item.identifier == identifier) return item;
    return std::nullopt;
}

// Sidebar

void CHMWindowController::setSidebarWidth(double width)
{
    // Leaves at least 100 units for the tabs: a content width of 900 allows 0 to 800. The inner
    // max keeps the upper bound from falling below 0, as std::clamp requires lower <= upper.
    dividerPosition = std::clamp(width, 0.0, std::max(0.0, win->contentRect().width - 100));
    layout();
    splitViewDidResizeSubviews();
}

void CHMWindowController::splitViewDidResizeSubviews()
{
    // Stores only a width above the minimum, so hiding the sidebar does not overwrite the width
    // that restoreSidebar will bring back.
    if (sidebarRestored && dividerPosition > kMinSidebarWidth)
        defaults().setFloat(dividerPosition, kSidebarWidth);
}

void CHMWindowController::restoreSidebar()
{
    // A stored width under the minimum is raised to it. The flag is set after the width, so the
    // first restore does not write its own value back.
    setSidebarWidth(std::max(double(defaults().floatForKey(kSidebarWidth)), kMinSidebarWidth));
    sidebarRestored = true;
}

void CHMWindowController::hideSidebar()
{
    setSidebarWidth(0);
}

void CHMWindowController::toggleSidebar()
{
    // Goes by the width actually laid out, so a sidebar dragged almost shut counts as hidden and
    // is opened again.
    if (tocView->frame().width > 30)
        hideSidebar();
    else
        restoreSidebar();
}

void CHMWindowController::popViewMenu()
{
    // The state is refreshed at each opening, since the index may come or go with the document.
    if (Cocoa::MenuItem* index = itemWithTag(viewMenu, 2)) index->enabled = doc.indexSource() != nullptr;
    const Cocoa::MenuPath path = Cocoa::popUpMenu(viewMenu);
    // The menu is flat, so a choice is a path of exactly one index; anything else means no choice.
    if (path.size() != 1 || path[0] < 0 || size_t(path[0]) >= viewMenu.items.size()) return;
    const Cocoa::MenuItem& item = viewMenu.items[size_t(path[0])];
    if (!item.enabled) return;
    if (item.tag == 2)
        changeToIndexView();
    else
        changeToContentsView();
}

void CHMWindowController::resetViewMenuState(int tag)
{
    // Keeps exactly the entry with this tag checked. Both view changes call it, and
    // resetSidebarView relies on the mark.
    for (Cocoa::MenuItem& item : viewMenu.items)
        item.checked = item.tag == tag;
}

void CHMWindowController::changeToContentsView()
{
    tocView->setDataSource(doc.tocSource());
    tocView->setHeaderTitle("Contents");
    resetViewMenuState(1);
    // Giving the outline a model clears its selection, so the page on show is looked up again.
    locateTOC();
}

void CHMWindowController::changeToIndexView()
{
    // Without an index the current view and its mark stay.
    if (!doc.indexSource()) return;
    tocView->setDataSource(doc.indexSource());
    tocView->setHeaderTitle("Index");
    resetViewMenuState(2);
}

void CHMWindowController::resetSidebarView()
{
    for (const Cocoa::MenuItem& item : viewMenu.items)
        if (item.checked) {
            if (item.tag == 2)
                changeToIndexView();
            else
                changeToContentsView();
            // The methods called above rewrite the checked marks, so the loop must not go on
            // reading them.
            return;
        }
}

// Find in page

void CHMWindowController::showFindPanel()
{
    if (CHMWebViewController* c = selectedController()) c->showFindPanel();
}

void CHMWindowController::doneFind()
{
    // Closing the panel also clears the marks, including those left by a search from the toolbar.
    if (CHMWebViewController* c = selectedController()) c->hideFindPanel();
    removeHighlight();
}

void CHMWindowController::beginFind()
{
    CHMWebViewController* c = selectedController();
    if (!c) return;
    // An empty field clears the old marks instead of searching for nothing.
    if (c->searchField().empty()) {
        removeHighlight();
        return;
    }
    highlightString(c->searchField());
    findNext();
}

void CHMWindowController::findNext()
{
    if (CHMWebView* web = currentWebView()) web->scrollToHighlight(1);
}

void CHMWindowController::findPrev()
{
    if (CHMWebView* web = currentWebView()) web->scrollToHighlight(-1);
}

void CHMWindowController::findInFile(int segment)
{
    // Segment 0 is the left arrow, which steps back; any other segment steps forward.
    if (segment != 0)
        findNext();
    else
        findPrev();
}

// Returns what the web view reports for the text, or 0 when no web view has the focus.
int CHMWindowController::highlightString(const std::string& text)
{
    CHMWebView* web = currentWebView();
    return web ? web->highlightAllMatches(text) : 0;
}

void CHMWindowController::removeHighlight()
{
    if (CHMWebView* web = currentWebView()) web->removeHighlights();
}

// Search

void CHMWindowController::clearSearch()
{
    // Showing a result never touches the view menu, so its mark still names the view that was open
    // before the search.
    resetSidebarView();
    searchSource.reset();
    removeHighlight();
}

void CHMWindowController::showSearchResult(std::shared_ptr<CHMTableOfContent> result)
{
    searchSource = std::move(result);
    // If a row was selected this calls the observer, but with no row selected changeTopic loads
    // nothing. The page on show therefore stays until a result is chosen.
    tocView->deselectAll();
    tocView->setDataSource(searchSource);
    tocView->setHeaderTitle("Search");
    tocView->reloadData();
}

void CHMWindowController::searchInFile()
{
    // One pending search is enough: the callback reads searchText when it runs, so text typed
    // during the wait is what gets searched.
    if (searching) return;
    searching = true;
    // The index may still be building: the search runs once it is complete, from the main run
    // loop, so the window never waits for the build.
    std::weak_ptr<bool> token = alive;
    doc.whenSearchIndexDone([this, token] {
        // The callback may run after this controller is gone. The expired token tells so, and no
        // member may be touched before this test.
        if (!token.lock()) return;
        // Cleared ahead of the early returns below, otherwise an empty text would block every
        // later search.
        searching = false;
        if (searchText.empty()) {
            clearSearch();
            return;
        }
        const auto toc = doc.tocSource();
        const auto index = doc.indexSource();
        if (!toc && !index) return;
        auto result = std::make_shared<CHMSearchResult>(toc, index);
        for (const auto& match : doc.searchIndex(searchText)) {
            const auto url = Foundation::URL::URLWithString(match.url);
            // Matches whose URL does not parse or yields no path in the help file are skipped;
            // addPath then drops pages that neither model lists.
            if (const auto path = url ? doc.extractPathFromURL(*url) : std::nullopt)
                result->addPath(*path, match.score);
        }
        // Sorted before it is shown, because the outline copies the order into its rows when it
        // gets the model.
        result->sort();
        showSearchResult(std::move(result));
    });
    // If the index was ready the callback may already have run and set the result's header, which
    // must not be overwritten.
    if (searching) tocView->setHeaderTitle("Searching…");
}

void CHMWindowController::searchInIndex()
{
    if (searchText.empty()) {
        clearSearch();
        return;
    }
    searchSource.reset();
    const auto index = doc.indexSource();
    if (!index) return;
    // Needs no waiting: the filter runs over the keyword index in memory, and the new model shares
    // the matching items with it.
    showSearchResult(
        std::make_shared<CHMTableOfContent>(index.get(), CHMTableOfContent::nameBeginsWith(searchText)));
}

void CHMWindowController::setSearchInFile()
{
    inIndex = false;
    // The lookups are used without a null test because the constructor gives searchMenu the tags 1
    // and 2. Both must stay there.
    itemWithTag(searchMenu, 1)->checked = true;
    itemWithTag(searchMenu, 2)->checked = false;
    placeholder = itemWithTag(searchMenu, 1)->title;
    // Switching the mode repeats the current search in the new mode at once.
    if (!searchText.empty()) searchInFile();
    CHMDocument::setPreference(Foundation::DefaultsValue::fromString("file"), doc.filePath(),
                               CHMDocument::kSearchType);
}

void CHMWindowController::setSearchInIndex()
{
    inIndex = true;
    itemWithTag(searchMenu, 1)->checked = false;
    itemWithTag(searchMenu, 2)->checked = true;
    placeholder = itemWithTag(searchMenu, 2)->title;
    if (!searchText.empty()) searchInIndex();
    // Kept per help file; windowControllerDidLoadNib compares it with this exact word.
    CHMDocument::setPreference(Foundation::DefaultsValue::fromString("index"), doc.filePath(),
                               CHMDocument::kSearchType);
}

void CHMWindowController::focusOnSearch()
{
    Cocoa::makeFirstResponder(searchFieldView.get());
}

bool CHMWindowController::searchFieldHasFocus() const
{
    return Cocoa::firstResponder(searchFieldView.get()) == searchFieldView.get();
}

// Layout and drawing

void CHMWindowController::layout()
{
    const Cocoa::NSRect content = win->contentRect();
    const double top = kToolbarHeight;
    const double height = std::max(0.0, content.height - top);
    // The divider position is kept as chosen, while a narrower window limits only the width in
    // use.
    const double sidebar = std::min(dividerPosition, content.width);
    tocView->setFrame({0, top, sidebar, height});
    tocView->setHidden(sidebar < 1);
    // An open sidebar is followed by one unit for the divider line. With a content width of 900
    // and a divider at 200, the tabs start at 201 and are 699 wide; with the sidebar closed they
    // start at 0.
    const double left = sidebar < 1 ? 0 : sidebar + 1;
    tabView->setFrame({left, top, std::max(0.0, content.width - left), height});
    // The field is 200 wide with 12 to its right: it starts at 688 in a width of 900. The toolbar
    // drawing uses the same 212.
    searchFieldView->setFrame({std::max(0.0, content.width - 212), 6, 200, 24});
    // In tabView's own coordinates, hence x = 0: the area below the tab bar. Each tab gets it,
    // hidden or not, so switching needs no new layout.
    const Cocoa::NSRect tabArea{0, kTabBarHeight, tabView->frame().width,
                                std::max(0.0, height - kTabBarHeight)};
    for (Tab& tab : tabs)
        tab.controller->setFrame(tabArea);
}

// Paints the header and the rows from firstRow down, with the same row height and header height
// that rowAtPoint uses, so clicks land on what is drawn.
void CHMOutlineView::draw(cairo_t* cr, double x, double y) const
{
    const double w = frame().width, h = frame().height;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    fillRect(cr, x, y, w, h, 0.93, 0.94, 0.96);
    fillRect(cr, x, y, w, kHeaderHeight, 0.86, 0.87, 0.90);
    drawText(cr, header, x + 6, y + 4, w - 12, kBoldFont, 0.1, 0.1, 0.1);
    double rowY = y + kHeaderHeight;
    // Stops at the lower edge; a last row that fits only in part is still drawn and cut by the
    // clip.
    for (int row = firstRow; row < numberOfRows() && rowY < y + h; ++row, rowY += kRowHeight) {
        const LinkItem* item = itemAtRow(row);
        // Level 2 puts the triangle at 4 + 2 * 14 = 32, within the first 42 units where mouseDown
        // folds instead of selecting.
        const double indent = x + 4 + levelForRow(row) * kIndent;
        const bool isSelected = row == selected;
        if (isSelected) fillRect(cr, x, rowY, w, kRowHeight, 0.22, 0.45, 0.85);
        const double ink = isSelected ? 1.0 : 0.1;
        // Rows exist only when reloadData had a model, so source is not null inside the loop.
        if (source->outlineViewIsItemExpandable(item))
            drawText(cr, isItemExpanded(item) ? "▾" : "▸", indent, rowY + 1, 0, kFont, ink, ink, ink);
        // The name gets what is left of its row: at level 2 in a width of 200, 200 - 32 - 14 - 4 =
        // 150.
        drawText(cr, source->outlineViewObjectValueForItem(item), indent + kIndent, rowY + 1,
                 w - (indent - x) - kIndent - 4, kFont, ink, ink, ink);
    }
    cairo_restore(cr);
}

void CHMWindowController::draw(cairo_t* cr, double x, double y) const
{
    const Cocoa::NSRect content = win->contentRect();
    cairo_save(cr);
    // From here on coordinates are the window's own, matching the frames that layout sets.
    cairo_translate(cr, x, y);
    fillRect(cr, 0, 0, content.width, content.height, 1, 1, 1);

    // Toolbar: the items in order, flexible space taking what is left.
    fillRect(cr, 0, 0, content.width, kToolbarHeight, 0.90, 0.90, 0.91);
    fillRect(cr, 0, kToolbarHeight - 1, content.width, 1, 0.70, 0.70, 0.72);
    // Left edge of the next item; each branch moves it on by its own width plus a gap.
    double tx = 8;
    for (const std::string& id : toolbarItems) {
        if (id == kHistoryItem) {
            for (int s = 0; s < 2; ++s) {
                strokeRect(cr, tx + s * 26, 7, 26, 22, 0.55);
                const double ink = historyEnabled[s] ? 0.1 : 0.7;
                drawText(cr, s == 0 ? "◀" : "▶", tx + s * 26 + 7, 10, 0, kFont, ink, ink, ink);
            }
            // Two boxes of 26 and a gap of 8.
            tx += 60;
        } else if (id == kTextSizeItem) {
            strokeRect(cr, tx, 7, 44, 22, 0.55);
            drawText(cr, "A  A", tx + 8, 10, 0, kFont, 0.1, 0.1, 0.1);
            tx += 50;
        } else if (id == kSeparatorItem) {
            fillRect(cr, tx + 3, 6, 1, 24, 0.6, 0.6, 0.6);
            tx += 10;
        } else if (id == kPrintItem) {
            strokeRect(cr, tx, 7, 40, 22, 0.55);
            drawText(cr, "Print", tx + 6, 10, 0, kFont, 0.1, 0.1, 0.1);
            tx += 46;
        } else if (id == kHomeItem) {
            strokeRect(cr, tx, 7, 44, 22, 0.55);
            drawText(cr, "Home", tx + 6, 10, 0, kFont, 0.1, 0.1, 0.1);
            tx += 50;
        } else if (id == kSpaceItem) {
            tx += 16;
        } else if (id == kSidebarItem) {
            // Placed from the right, next to the search field, which is why flexible space needs
            // no branch of its own. In a width of 900 the box runs from 624 to 682, with the field
            // at 688; in a narrow window it stays right of the items before it.
            const double sx = std::max(tx, content.width - 212 - 64);
            strokeRect(cr, sx, 7, 58, 22, 0.55);
            drawText(cr, "Sidebar", sx + 4, 10, 0, kFont, 0.1, 0.1, 0.1);
        } else if (id == kSearchItem) {
            const Cocoa::NSRect f = searchFieldView->frame();
            fillRect(cr, f.x, f.y, f.width, f.height, 1, 1, 1);
            strokeRect(cr, f.x, f.y, f.width, f.height, 0.55);
            const bool empty = searchText.empty();
            const double ink = empty ? 0.6 : 0.1;
            // An empty field shows the name of the search mode in grey in place of text.
            drawText(cr, empty ? placeholder : searchText, f.x + 8, f.y + 4, f.width - 16, kFont, ink, ink,
                     ink);
        }
    }

    if (!tocView->isHidden()) {
        tocView->draw(cr, tocView->frame().x, tocView->frame().y);
        // Fills the one unit that layout leaves between the outline and the tabs.
        fillRect(cr, tocView->frame().width, kToolbarHeight, 1, content.height - kToolbarHeight, 0.70, 0.70,
                 0.72);
    }

    // Tab bar and the selected tab.
    const Cocoa::NSRect area = tabView->frame();
    fillRect(cr, area.x, area.y, area.width, kTabBarHeight, 0.84, 0.84, 0.86);
    // Tabs share the bar evenly up to 180 each: in 699 units three tabs are 180 wide, five are
    // 139.8.
    const double tabWidth = tabs.empty() ? 0 : std::min(180.0, area.width / double(tabs.size()));
    for (int i = 0; i < numberOfTabs(); ++i) {
        const double tabX = area.x + i * tabWidth;
        if (i == selected) fillRect(cr, tabX, area.y, tabWidth, kTabBarHeight, 0.97, 0.97, 0.98);
        strokeRect(cr, tabX, area.y, tabWidth, kTabBarHeight, 0.65);
        drawText(cr, tabs[size_t(i)].label, tabX + 8, area.y + 5, tabWidth - 16, kFont, 0.1, 0.1, 0.1);
    }
    if (const CHMWebViewController* c = selectedController()) {
        // The controller hands out its views through non-const accessors only, while this method
        // is const.
        auto& controller = const_cast<CHMWebViewController&>(*c);
        const Cocoa::NSRect view = controller.view().frame();
        // The tab's frame is relative to tabView, so that view's origin is added; the web view's
        // frame is in turn relative to the tab.
        const double px = area.x + view.x, py = area.y + view.y;
        CHMWebView& web = controller.webView();
        cairo_save(cr);
        cairo_rectangle(cr, px, py, view.width, view.height);
        cairo_clip(cr);
        web.draw(cr, px + web.frame().x, py + web.frame().y);
        // The panel is painted here by hand over the strip that showFindPanel freed by moving the
        // web view down.
        if (controller.isFindPanelShown()) {
            fillRect(cr, px, py, view.width, CHMWebViewController::kFindPanelHeight, 0.92, 0.92, 0.93);
            fillRect(cr, px, py + CHMWebViewController::kFindPanelHeight - 1, view.width, 1, 0.7, 0.7, 0.72);
            drawText(cr, "Find:", px + 8, py + 6, 0, kFont, 0.1, 0.1, 0.1);
            fillRect(cr, px + 48, py + 3, 220, 21, 1, 1, 1);
            strokeRect(cr, px + 48, py + 3, 220, 21, 0.55);
            // The box spans 48 to 268, and text of 208 from 54 leaves 6 units at either side.
            drawText(cr, controller.searchField(), px + 54, py + 6, 208, kFont, 0.1, 0.1, 0.1);
            strokeRect(cr, px + 274, py + 3, 44, 21, 0.55);
            drawText(cr, "◀ ▶", px + 282, py + 6, 0, kFont, 0.1, 0.1, 0.1);
            drawText(cr, "Done", px + view.width - 50, py + 6, 0, kFont, 0.1, 0.1, 0.1);
        }
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

// The document's window and its part in the window's life.

void CHMDocument::makeWindowControllers()
{
    // The controller is stored before it starts up, so that a page finishing during startup
    // already reaches it through didFinishLoad.
    controller = std::make_unique<CHMWindowController>(*this);
    controller->windowControllerDidLoadNib();
}

void CHMDocument::show()
{
    // Must be set before didFinishLoad is called below, which does nothing for a hidden document.
    visible = true;
    if (!controller) return;
    controller->window().makeKeyAndOrderFront();
    // Our loads finish before they return: a page that finished while the window was hidden
    // is handled now, as a load finishing after the window came up would be.
    if (CHMWebView* web = controller->currentWebView(); web && web->mainFrameURL())
        controller->didFinishLoad(*web);
}

void CHMDocument::hide()
{
    if (controller) controller->window().orderOut();
    // The controller and its tabs are kept, so show brings the same window back.
    visible = false;
}

void CHMDocument::close()
{
    visible = false;
    stopSearchIndex();
    // Noted first, because building the new controller moves the focus to its first tab; the popup
    // gets it back at the end.
    const bool popupCurrent = webViewPopup && curWebView == webViewPopup.get();
    if (controller) controller->window().close();
    // The old controller is destroyed before a new one is built. Any caller inside it, such as
    // closeTab, has to return straight away.
    controller.reset();
    // The document stays usable after closing: a fresh, hidden window is ready for the next show.
    makeWindowControllers();
    if (popupCurrent) setFocus(webViewPopup.get());
}

std::optional<std::string> CHMDocument::currentTitle() const
{
    // The title is the selected tab's label, even when the focus is on the popup view.
    if (!controller || !curWebView || controller->selectedTab() < 0) return std::nullopt;
    return controller->tabLabel(controller->selectedTab());
}

void CHMDocument::didFinishLoad(Platform::WebKit::WebView& view)
{
    // Loads in views of another type, or before a controller exists, are ignored.
    auto* web = dynamic_cast<CHMWebView*>(&view);
    if (controller && web) controller->didFinishLoad(*web);
}
