#pragma once
// The help document's window: web views in tabs, a sidebar outline showing the contents, the
// keyword index or search results, a toolbar (history, home, sidebar, search field), history
// and page-by-page navigation, a find panel per tab, text size, printing and text encodings,
// and the full-text and keyword search. Inside the editor the window stays hidden; its objects
// still exist. Main thread only.
#include "help/CHMWebView.h"
#include "platform/cocoa/Menu.h"
#include "ui/Window.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct CHMToolbarItem
{
    std::string identifier, label, paletteLabel, toolTip;
};

class CHMWindowController
{
public:
    static constexpr char kToolbarIdentifier[] = "ICHM Toolbar Identifier";
    static constexpr char kHistoryItem[] = "History Item Identifier";
    static constexpr char kHomeItem[] = "Home Item Identifier";
    static constexpr char kTextSizeItem[] = "Text Size Item Identifier";
    static constexpr char kSidebarItem[] = "Sidebar Item Identifier";
    static constexpr char kSearchItem[] = "Search Item Identifier";
    static constexpr char kSeparatorItem[] = "NSToolbarSeparatorItem";
    static constexpr char kPrintItem[] = "NSToolbarPrintItem";
    static constexpr char kSpaceItem[] = "NSToolbarSpaceItem";
    static constexpr char kFlexibleSpaceItem[] = "NSToolbarFlexibleSpaceItem";
    static constexpr char kSidebarWidth[] = "Sidebar Width";
    static constexpr char kZoomFactor[] = "zoom factor";
    static constexpr char kSearch[] = "search";
    static constexpr double kMinSidebarWidth = 160;
    static constexpr double kToolbarHeight = 36;
    static constexpr double kTabBarHeight = 24;

    explicit CHMWindowController(CHMDocument& document);
    ~CHMWindowController();
    CHMWindowController(const CHMWindowController&) = delete;
    CHMWindowController& operator=(const CHMWindowController&) = delete;

    // The window set-up: full-screen primary, first tab, contents in the outline (sidebar
    // hidden when they are empty), toolbar, sidebar width, the "last path" or the home page,
    // the search index, the file's search type and the stored search of the first document.
    void windowControllerDidLoadNib();
    CocoaWindow& window() { return *win; }

    // Tabs.
    CHMWebViewController* createWebViewInTab();
    void addNewTab();
    void closeTab();
    void selectTab(int index);
    void selectNextTabViewItem();
    void selectPreviousTabViewItem();
    int numberOfTabs() const { return int(tabs.size()); }
    int selectedTab() const { return selected; }
    const std::string& tabLabel(int index) const { return tabs[size_t(index)].label; }
    CHMWebViewController* tabController(int index) const { return tabs[size_t(index)].controller.get(); }
    CHMWebViewController* selectedController() const;
    CHMWebView* currentWebView() const;
    // A page asked for a new window: a tab loading the request; its web view.
    CHMWebView* createWebViewWithRequest(const Platform::Foundation::URLRequest& request);
    // Selects the tab of the web view and makes it current.
    void webViewShow(CHMWebView* view);

    // Navigation.
    void changeTopic();
    void goBack();
    void goForward();
    void goHistory(int segment);
    void goHome();
    void gotoNextPage();
    void gotoPrevPage();
    void locateTOC();
    void updateHistoryButton();
    bool historySegmentEnabled(int segment) const { return historyEnabled[segment & 1]; }
    // The page-load handling of the current web view's main frame, while the document is shown.
    void didFinishLoad(CHMWebView& view);

    // Text size: every web view's multiplier, stored as "zoom factor".
    void zoomIn();
    void zoomOut();
    void setTextSize(double multiplier);
    // The text encoding menu: item tags and their encoding names; 0 the file's own.
    static const std::vector<std::pair<int, std::string>>& textEncodings();
    void changeEncoding(int tag);
    int encodingTag() const { return encoding; }
    void printDocument();

    // Toolbar.
    const std::vector<std::string>& toolbarItemIdentifiers() const { return toolbarItems; }
    static std::vector<std::string> toolbarDefaultItemIdentifiers();
    static std::vector<std::string> toolbarAllowedItemIdentifiers();
    // None for an identifier the delegate does not make (the text size one included).
    static std::optional<CHMToolbarItem> itemForItemIdentifier(const std::string& identifier);

    // Sidebar.
    CHMOutlineView& outlineView() { return *tocView; }
    double sidebarWidth() const { return dividerPosition; }
    // Moves the divider as a drag would; the stored width follows once restored.
    void setSidebarWidth(double width);
    void restoreSidebar();
    void hideSidebar();
    void toggleSidebar();
    void popViewMenu();
    void changeToContentsView();
    void changeToIndexView();
    void resetSidebarView();
    const Platform::Cocoa::Menu& sidebarViewMenu() const { return viewMenu; }

    // Find in page.
    void showFindPanel();
    void doneFind();
    void beginFind();
    void findNext();
    void findPrev();
    void findInFile(int segment);
    int highlightString(const std::string& text);
    void removeHighlight();

    // Search.
    std::string& searchFieldText() { return searchText; }
    const std::string& searchFieldPlaceholder() const { return placeholder; }
    const Platform::Cocoa::Menu& searchFieldMenu() const { return searchMenu; }
    bool searchesInIndex() const { return inIndex; }
    // While the full-text index builds, a search shows a searching state and runs once the
    // build ends (from the main run loop).
    bool isSearching() const { return searching; }
    void searchInFile();
    void searchInIndex();
    void setSearchInFile();
    void setSearchInIndex();
    void focusOnSearch();
    bool searchFieldHasFocus() const;
    const std::shared_ptr<CHMTableOfContent>& searchResult() const { return searchSource; }
    // Forgets that a document ran the stored search (tests).
    static void resetStoredSearch();

    // Lays the window out for its content size.
    void layout();
    // The window drawn with its top left corner at (x, y).
    void draw(cairo_t* cr, double x = 0, double y = 0) const;

private:
    struct Tab
    {
        std::string label;
        std::unique_ptr<CHMWebViewController> controller;
    };

    CHMDocument& doc;
    std::unique_ptr<CocoaWindow> win;
    std::unique_ptr<CHMOutlineView> tocView;
    std::unique_ptr<Platform::Cocoa::View> tabView;
    std::vector<Tab> tabs;
    int selected = -1;
    std::vector<std::string> toolbarItems;
    bool historyEnabled[2] = {false, false};
    double dividerPosition = kMinSidebarWidth;
    bool sidebarRestored = false;
    Platform::Cocoa::Menu viewMenu, searchMenu;
    std::string searchText, placeholder;
    bool inIndex = false;
    bool searching = false;
    std::shared_ptr<CHMTableOfContent> searchSource;
    std::unique_ptr<Platform::Cocoa::View> searchFieldView;
    bool locating = false;
    int encoding = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    void setupToolbar();
    void splitViewDidResizeSubviews();
    void resetViewMenuState(int tag);
    void showSearchResult(std::shared_ptr<CHMTableOfContent> result);
    void clearSearch();
    void makeCurrent(int index);
};
