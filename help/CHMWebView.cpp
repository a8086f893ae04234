// One tab's views and the sidebar's outline view.
#include "help/CHMWebView.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"

#include <algorithm>

namespace Cocoa = Platform::Cocoa;

// The web view starts with the full frame because the panel starts hidden. Parents are handed raw
// pointers; ownership stays with the unique_ptr members.
CHMWebViewController::CHMWebViewController(const Cocoa::NSRect& frame)
    : root(std::make_unique<Cocoa::View>(frame)),
      panel(std::make_unique<Cocoa::View>(Cocoa::NSRect{0, 0, frame.width, kFindPanelHeight})),
      web(std::make_unique<CHMWebView>(Cocoa::NSRect{0, 0, frame.width, frame.height}))
{
    root->addSubview(web.get());
    root->addSubview(panel.get());
    panel->setHidden(true);
}

// Takes the views out of their parents while all three still exist, root last, so the tab area
// that held root lets go of it too.
CHMWebViewController::~CHMWebViewController()
{
    web->removeFromSuperview();
    panel->removeFromSuperview();
    root->removeFromSuperview();
}

void CHMWebViewController::showFindPanel()
{
    // Without this test a second call would shift the web view down and shrink it again.
    if (isFindPanelShown()) return;
    panel->setHidden(false);
    // Our views are flipped (origin top left): the web view keeps its bottom edge and gives
    // the panel the top 27 points.
    const Cocoa::NSRect r = web->frame();
    // With the default 600 by 400 frame the web view becomes {0, 27, 600, 373}.
    web->setFrame({r.x, r.y + kFindPanelHeight, r.width, r.height - kFindPanelHeight});
    Cocoa::makeFirstResponder(panel.get());
}

void CHMWebViewController::hideFindPanel()
{
    // The frame arithmetic below exactly undoes showFindPanel, so it may run only when the panel
    // is shown.
    if (!isFindPanelShown()) return;
    panel->setHidden(true);
    const Cocoa::NSRect r = web->frame();
    web->setFrame({r.x, r.y - kFindPanelHeight, r.width, r.height + kFindPanelHeight});
    Cocoa::resignFirstResponder(panel.get());
}

void CHMWebViewController::setFrame(const Cocoa::NSRect& frame)
{
    root->setFrame(frame);
    panel->setFrame({0, 0, frame.width, kFindPanelHeight});
    // The panel is sized even while hidden, but takes room from the web view only while shown. A
    // tab lower than the panel gives the web view height 0, not a negative one.
    const double top = isFindPanelShown() ? kFindPanelHeight : 0;
    web->setFrame({0, top, frame.width, std::max(0.0, frame.height - top)});
}

void CHMOutlineView::setDataSource(std::shared_ptr<const CHMTableOfContent> s)
{
    source = std::move(s);
    // Expansion, selection and scroll position belong to the old model's items. They are dropped
    // before reloadData, which then finds no item to keep; the selection observer is not told.
    expanded.clear();
    selected = -1;
    firstRow = 0;
    reloadData();
}

void CHMOutlineView::reloadData()
{
    // Rows are rebuilt from scratch, so the selection is carried over by item, not by row number.
    // An item that is no longer shown leaves -1, again without a call to the observer.
    const LinkItem* keep = itemAtRow(selected);
    rows.clear();
    if (source) addRows(nullptr, 0);
    selected = keep ? rowForItem(keep) : -1;
    firstRow = std::clamp(firstRow, 0, std::max(0, numberOfRows() - 1));
}

void CHMOutlineView::addRows(const LinkItem* parent, int level)
{
    const int count = source->outlineViewNumberOfChildrenOfItem(parent);
    for (int i = 0; i < count; ++i) {
        LinkItem* item = source->outlineViewChildOfItem(i, parent);
        if (!item) continue;
        // Depth first: an item's row comes directly before those of its expanded children, one
        // level deeper.
        rows.push_back({item, level});
        if (expanded.count(item) && source->outlineViewIsItemExpandable(item)) addRows(item, level + 1);
    }
}

LinkItem* CHMOutlineView::itemAtRow(int row) const
{
    return row >= 0 && row < numberOfRows() ? rows[size_t(row)].item : nullptr;
}

int CHMOutlineView::levelForRow(int row) const
{
    return row >= 0 && row < numberOfRows() ? rows[size_t(row)].level : -1;
}

int CHMOutlineView::rowForItem(const LinkItem* item) const
{
    for (int i = 0; i < numberOfRows(); ++i)
        if (rows[size_t(i)].item == item) return i;
    return -1;
}

int CHMOutlineView::rowAtPoint(double y) const
{
    if (y < kHeaderHeight) return -1;
    // For y = 60 and firstRow 0, (60 - 22) / 18 truncates to 2, the third row.
    const int row = firstRow + int((y - kHeaderHeight) / kRowHeight);
    return row < numberOfRows() ? row : -1;
}

void CHMOutlineView::expandItem(const LinkItem* item)
{
    if (!item || expanded.count(item)) return;
    expanded.insert(item);
    reloadData();
}

void CHMOutlineView::collapseItem(const LinkItem* item)
{
    // Only this item is forgotten: expanded descendants stay in the set and open again with it.
    if (expanded.erase(item)) reloadData();
}

void CHMOutlineView::selectRow(int row)
{
    if (row >= numberOfRows()) row = -1;
    if (row == selected) return;
    selected = row;
    if (selectionDidChange) selectionDidChange();
}

void CHMOutlineView::scrollRowToVisible(int row)
{
    if (row < 0 || row >= numberOfRows()) return;
    // Counts whole rows only, at least one. A height of 400 shows 21; scrolling to row 30 from the
    // top sets firstRow to 10, which makes it the last whole row.
    const int visible = std::max(1, int((frame().height - kHeaderHeight) / kRowHeight));
    if (row < firstRow)
        firstRow = row;
    else if (row >= firstRow + visible)
        firstRow = row - visible + 1;
}

void CHMOutlineView::rightMouseDown(double y)
{
    const int row = rowAtPoint(y);
    if (row >= 0 && row != selected) selectRow(row);
}

bool CHMOutlineView::mouseDown(const Cocoa::Event& event)
{
    if (event.buttons & Cocoa::kButtonRight) {
        rightMouseDown(event.y);
        return true;
    }
    const int row = rowAtPoint(event.y);
    if (row < 0) return false;
    LinkItem* item = itemAtRow(row);
    // The disclosure triangle folds; the rest of the row selects.
    if (source->outlineViewIsItemExpandable(item) && event.x < (levelForRow(row) + 1) * kIndent) {
        if (isItemExpanded(item))
            collapseItem(item);
        else
            expandItem(item);
        return true;
    }
    selectRow(row);
    return true;
}
