#pragma once
// The help viewer's views: the web view that the help document loads its pages into, the
// controller of one tab (a find panel above the web view), and the sidebar's outline view.
#include "help/CHMDocument.h"
#include "platform/cocoa/View.h"
#include "platform/webkit/WebView.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CHMWebView : public Platform::WebKit::WebView, public ICHMWebView
{
public:
    using WebView::WebView;
    void loadRequest(const Platform::Foundation::URLRequest& request) override
    {
        WebView::loadRequest(request);
    }
    std::optional<Platform::Foundation::URL> mainFrameURL() const override { return WebView::mainFrameURL(); }

    // The document the view belongs to (not owned).
    void setDocument(CHMDocument* d) { doc = d; }
    CHMDocument* document() const { return doc; }

private:
    CHMDocument* doc = nullptr;
};

// One tab: a find panel (hidden at start) above the web view, both filling the tab's view.
class CHMWebViewController
{
public:
    static constexpr double kFindPanelHeight = 27;

    explicit CHMWebViewController(const Platform::Cocoa::NSRect& frame = {0, 0, 600, 400});
    ~CHMWebViewController();
    CHMWebViewController(const CHMWebViewController&) = delete;
    CHMWebViewController& operator=(const CHMWebViewController&) = delete;

    Platform::Cocoa::View& view() { return *root; }
    CHMWebView& webView() { return *web; }
    Platform::Cocoa::View& findPanel() { return *panel; }
    // The find panel's text field.
    std::string& searchField() { return findText; }

    // Shows a hidden panel: the web view gives it 27 points at the top and the find field
    // takes the keys. Shown twice, it shrinks the web view once.
    void showFindPanel();
    // Hides a shown panel and gives the web view its 27 points back.
    void hideFindPanel();
    bool isFindPanelShown() const { return !panel->isHidden(); }
    // Sizes the tab's view; the panel and web view follow.
    void setFrame(const Platform::Cocoa::NSRect& frame);

private:
    std::unique_ptr<Platform::Cocoa::View> root, panel;
    std::unique_ptr<CHMWebView> web;
    std::string findText;
};

// The sidebar's outline: rows of a contents, index or search model, expandable, with one
// selected row. Coordinates are the view's own; the first row lies under the column header.
class CHMOutlineView : public Platform::Cocoa::View
{
public:
    static constexpr double kHeaderHeight = 22;
    static constexpr double kRowHeight = 18;
    static constexpr double kIndent = 14;

    using Platform::Cocoa::View::View;

    void setDataSource(std::shared_ptr<const CHMTableOfContent> source);
    const std::shared_ptr<const CHMTableOfContent>& dataSource() const { return source; }
    void setHeaderTitle(const std::string& title) { header = title; }
    const std::string& headerTitle() const { return header; }
    void reloadData();

    int numberOfRows() const { return int(rows.size()); }
    LinkItem* itemAtRow(int row) const;
    int levelForRow(int row) const;
    // -1 when the item is not shown.
    int rowForItem(const LinkItem* item) const;
    int rowAtPoint(double y) const;
    bool isItemExpanded(const LinkItem* item) const { return expanded.count(item) != 0; }
    void expandItem(const LinkItem* item);
    void collapseItem(const LinkItem* item);

    int selectedRow() const { return selected; }
    // Selects the row alone (-1 for none) and tells the selection observer when it changed.
    void selectRow(int row);
    void deselectAll() { selectRow(-1); }
    void scrollRowToVisible(int row);
    int firstVisibleRow() const { return firstRow; }
    void setSelectionObserver(std::function<void()> observer) { selectionDidChange = std::move(observer); }

    // A right click first selects the row under the pointer unless it is the selected one,
    // then shows the context menu.
    void rightMouseDown(double y);
    bool mouseDown(const Platform::Cocoa::Event& event) override;

    void draw(cairo_t* cr, double x, double y) const;

private:
    struct Row
    {
        LinkItem* item;
        int level;
    };
    std::shared_ptr<const CHMTableOfContent> source;
    std::string header;
    std::vector<Row> rows;
    std::set<const LinkItem*> expanded;
    int selected = -1;
    int firstRow = 0;
    std::function<void()> selectionDidChange;

    void addRows(const LinkItem* parent, int level);
};
