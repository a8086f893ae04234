/*
 * Shows a tree as scrollable rows, shows the same kind of tree as a one-line box that opens a
 * popup menu, and builds a chooser of musical keys on that box. In the tree view, drawing rebuilds
 * the list of visible rows from the expanded nodes; the mouse, the wheel and the cursor check read
 * that list, so they work on the state last drawn. In the drop lists, the popup and a lookup map
 * are numbered by the same byte path, which lets the menu's answer be turned back into a node.
 * There the selection is held twice, as a node in cursor and as an id in value, and select() sets
 * both together.
 */
#include "ui/Treeview.h"

#include "base/PelornCommandScheme.h"
#include "base/Theme.h"
#include "ui/BitmapFonts.h"
#include "ui/IEditor.h"
#include "ui/IFrame.h"
#include "ui/Keys.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qx {

namespace {

// Bit of the buttons argument that must be set before a click selects a row or opens a menu; the
// scrollbar is offered the pointer without it.
constexpr int kWentDown = 256;
constexpr unsigned char kCollapsed = 0xF0, kExpanded = 0xF5, kBranch = 0xD0, kLastBranch = 0xB8,
                        kConnector = 0xFB;
// A path holds one child index per byte, lowest byte first, and 0xFF marks a byte still free. All
// four are free here, so this path stands for the root itself.
constexpr TreeNode::ID kRootPath{1, int32_t(0xFFFFFFFF)};

// Gives -1 for a node without a parent, so the root never passes the i > 0 test of the Up key.
int indexIn(const Tree* node)
{
    const Tree* parent = node->GetParent();
    if (!parent) return -1;
    const auto& siblings = parent->GetChildren();
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i] == node) return int(i);
    return -1;
}

bool hasChildren(const Tree* node)
{
    return !node->GetChildren().empty();
}

std::string withoutAmpersands(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != '&') out += c;
    return out;
}

// Tests a node before its children and the children in order, so among several matches the one
// nearest the top of the fully expanded tree wins.
template <class Match> Tree* findFirst(Tree* node, const Match& match)
{
    if (!node) return nullptr;
    if (match(node)) return node;
    for (Tree* child : node->GetChildren())
        if (Tree* found = findFirst(child, match)) return found;
    return nullptr;
}

} // namespace

// Encodes one character code below 256 as UTF-8, because the result is joined to labels and drawn
// as text. Codes from 0x80 take two bytes: 0xF0 becomes 0xC3 0xB0.
std::string productGlyph(unsigned char c)
{
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

// ---- tree view ----------------------------------------------------------------------------

PelornTreeview::PelornTreeview(const Rect& r, Tree* tree) : Control(PELORN_CLASS_TREEVIEW)
{
    init(r, tree);
}

PelornTreeview::~PelornTreeview()
{
    if (ownsRoot) delete root;
}

// With a null tree the view creates an empty root and deletes it later; a tree passed in is never
// deleted here. Cursor and rows are reset because they point into the previous tree.
void PelornTreeview::init(const Rect& r, Tree* tree)
{
    if (ownsRoot) delete root;
    ownsRoot = tree == nullptr;
    root = tree ? tree : new Tree(TreeNode{}, nullptr);
    rectangle = r;
    scrollbar.setColour(COLOUR_LIGHTGREY);
    scrollbar.drawnInto(this);
    layoutScrollbar();
    cursor = root;
    rows.clear();
    firstRow = 0;
    border = true;
}

void PelornTreeview::clear()
{
    // Each deletion has to take the node out of its parent's list, since the loop ends only when
    // that list is empty. The root itself stays.
    while (root && !root->GetChildren().empty())
        delete root->GetChildren().back();
    cursor = root;
    rows.clear();
    firstRow = 0;
    dirty = true;
}

// The bar is one character wide at the right edge, in coordinates relative to the view, which is
// why mouse() subtracts the view's origin before passing the point on. The total of 1 holds only
// until draw() sets the real row count.
void PelornTreeview::layoutScrollbar()
{
    const int w = rectangle.width(), h = rectangle.height();
    scrollbar.page = h / rowHeight();
    scrollbar.total = 1;
    scrollbar.position = 0;
    scrollbar.View::setSize(Rect{w - metrics->width, 0, w, h});
}

bool PelornTreeview::setSize(Rect r)
{
    // A height below 2 asks for the height of one text row plus both margins. It is replaced
    // before the comparison, so repeating such a request counts as no change.
    if (r.height() < 2) r.bottom = r.top + pattern_font_size.height + 2 * *margin;
    if (r == rectangle) return false;
    if (!View::setSize(r)) return false;
    flush();
    layoutScrollbar();
    return true;
}

Value PelornTreeview::keyboard(PelornKeyCode& key)
{
    // The row above is the parent for a first child, otherwise the last visible descendant of the
    // previous sibling: the loop goes down through last children while they are expanded. On the
    // root nothing happens.
    auto up = [this] {
        const int i = indexIn(cursor);
        if (i > 0) {
            Tree* node = cursor->GetParent()->GetChildren()[size_t(i - 1)];
            while (isExpanded(node) && hasChildren(node))
                node = node->GetChildren().back();
            cursor = node;
        } else if (cursor->GetParent()) {
            cursor = cursor->GetParent();
        }
    };
    // The row below is the first child of an expanded node. Otherwise the loop climbs until the
    // node or an ancestor has a next sibling; on the last row it finds none and the cursor stays.
    auto down = [this] {
        if (isExpanded(cursor) && hasChildren(cursor)) {
            cursor = cursor->GetChildren().front();
            return;
        }
        for (Tree* node = cursor; node && node->GetParent(); node = node->GetParent()) {
            const auto& siblings = node->GetParent()->GetChildren();
            const size_t i = size_t(indexIn(node));
            if (i + 1 < siblings.size()) {
                cursor = siblings[i + 1];
                return;
            }
        }
    };
    if (cursor) {
        switch (key.virt) {
        // The first press collapses an open node and the next one moves to its parent. Right
        // mirrors this: it expands first, then enters the first child.
        case Keys::Left:
            if (isExpanded(cursor) && hasChildren(cursor))
                setExpanded(cursor, false);
            else if (cursor->GetParent())
                cursor = cursor->GetParent();
            break;
        case Keys::Right:
            if (!hasChildren(cursor)) break;
            if (!isExpanded(cursor))
                setExpanded(cursor, true);
            else
                cursor = cursor->GetChildren().front();
            break;
        case Keys::Up:
            up();
            break;
        case Keys::Down:
            down();
            break;
        case Keys::PageUp:
            for (int i = 0; i < 10; ++i)
                up();
            break;
        case Keys::PageDown:
            for (int i = 0; i < 10; ++i)
                down();
            break;
        default:
            break;
        }
        // Marked even when the cursor did not move, because Left and Right may have changed only
        // the expansion.
        setDirty(true);
    }
    checkCursor();
    return Value::node(cursor);
}

// Scrolls just far enough to show the cursor and returns true if no scrolling was needed. With 20
// rows, 5 visible and firstRow 0, a cursor on row 7 gives firstRow 7 - 5 + 1 = 3. A cursor missing
// from the rows counts as row 0. The last step avoids empty space below the final row when the
// list has shrunk.
bool PelornTreeview::checkCursor()
{
    const int count = int(rows.size());
    int i = 0;
    for (int k = 0; k < count; ++k)
        if (rows[size_t(k)] == cursor) i = k;
    const int V = std::max(visibleRows(), 1);
    const int before = firstRow;
    if (i < firstRow)
        firstRow = i;
    else if (i >= firstRow + V)
        firstRow = i - V + 1;
    if (firstRow + V > count) firstRow = std::max(count - V, 0);
    return firstRow == before;
}

Value PelornTreeview::mouse(Point p, int buttons)
{
    p.x -= rectangle.left;
    p.y -= rectangle.top;
    // The scrollbar comes first because it lies over the right end of the rows; any answer but
    // None means it used the pointer, and the cursor then stays where it is.
    if (scrollbar.mouse(p, buttons) != Value::None) {
        firstRow = scrollbar.position;
        setDirty(true);
        return Value::node(cursor);
    }
    if (!(buttons & kWentDown)) return Value::node(cursor);
    const int y = p.y - *margin;
    // Division rounds towards zero, so without this test a point in the top margin would count as
    // the first row.
    if (y < 0) return Value::node(cursor);
    const size_t row = size_t(y / rowHeight() + firstRow);
    if (row >= rows.size()) return Value::node(cursor);
    // Clicking the row that already holds the cursor toggles its expansion; clicking another row
    // only moves the cursor there.
    if (rows[row] == cursor)
        setExpanded(cursor, !isExpanded(cursor));
    else
        cursor = rows[row];
    setDirty(true);
    return Value::node(cursor);
}

Value PelornTreeview::wheel(Point, float delta)
{
    const int V = visibleRows();
    // The size of delta is ignored: each event moves one row, and zero counts as downwards.
    // Neither direction moves past the ends of the list.
    if (delta <= 0) {
        if (firstRow < int(rows.size()) - V) ++firstRow;
    } else if (firstRow > 0) {
        --firstRow;
    }
    setDirty(true);
    return Value::None;
}

// Lists the nodes in the order drawRows() paints them, parent before children and collapsed
// subtrees left out. The two walks must stay in step, or clicks would hit other nodes than those
// shown.
void PelornTreeview::rebuildRows()
{
    rows.clear();
    rows.push_back(root);
    struct Walk
    {
        std::vector<Tree*>& rows;
        void operator()(Tree* node)
        {
            for (Tree* child : node->GetChildren()) {
                rows.push_back(child);
                if (isExpanded(child)) (*this)(child);
            }
        }
    } walk{rows};
    if (isExpanded(root)) walk(root);
}

// y is shared by the whole recursion and moves down one row per node, so on return it stands just
// below the subtree.
void PelornTreeview::drawRows(IDrawContext* dc, Tree* node, int depth, int& y, bool focused)
{
    const int h = rowHeight(), w = metrics->width;
    const auto& children = node->GetChildren();
    for (size_t i = 0; i < children.size(); ++i) {
        Tree* child = children[i];
        const bool last = i + 1 == children.size();
        unsigned char mark = last ? kLastBranch : kBranch;
        if (hasChildren(child)) mark = isExpanded(child) ? kExpanded : kCollapsed;
        if (child == cursor && focused) {
            dc->setFillColour(COLOUR_WHITE);
            dc->fillRect(Rect{0, y, rectangle.width(), y + h});
        }
        dc->setFontColour(child != cursor ? COLOUR_GREY : focused ? COLOUR_BLACK : COLOUR_WHITE);
        dc->drawString((productGlyph(mark) + child->label).c_str(), depth * w, y, 0);
        y += h;
        if (!isExpanded(child) || !hasChildren(child)) continue;
        // Descendants start one column further right, which leaves this column empty beside them.
        // Unless the child is the last, a connector goes into each of those rows to link it with
        // its next sibling: three visible descendants get three connectors.
        const int top = y;
        drawRows(dc, child, depth + 1, y, focused);
        if (last) continue;
        dc->setFontColour(COLOUR_GREY);
        const std::string connector = productGlyph(kConnector);
        for (int row = top; row < y; row += h)
            dc->drawString(connector.c_str(), depth * w, row, 0);
    }
}

void PelornTreeview::draw(IDrawContext* ctx, Value, bool focused)
{
    if (!ctx) return;
    focusShown = focused;
    setDirty(false);
    const int W = rectangle.width(), H = rectangle.height();
    if (W <= 0 || H <= 0) return;
    if (!offscreen.get() || offscreen->width() != W || offscreen->height() != H) {
        offscreen = widgetSurface(ctx, W, H, COLOUR_TRANSPARENT);
        offscreen->setFont("Quorvalen-Regular", 12, 0);
    }
    IDrawContext* dc = offscreen.get();
    dc->clear(COLOUR_BLACK);
    dc->setFont("Quorvalen", rowHeight(), 0);
    rebuildRows();
    // Scrolling is done by starting above the surface: with firstRow 3 and rows 14 high, the root
    // is drawn at -42 and the fourth row at 0.
    int y = -firstRow * rowHeight();
    if (root == cursor && focused) {
        dc->setFillColour(COLOUR_WHITE);
        dc->fillRect(Rect{0, y, W, y + rowHeight()});
    }
    dc->setFontColour(root != cursor ? COLOUR_GREY : focused ? COLOUR_BLACK : COLOUR_WHITE);
    dc->drawString((productGlyph(isExpanded(root) ? kExpanded : kCollapsed) + root->label).c_str(), 0, y, 0);
    y += rowHeight();
    if (isExpanded(root)) drawRows(dc, root, 1, y, focused);
    // Set after rebuildRows(), so the bar reflects nodes expanded or collapsed since the last
    // drawing.
    scrollbar.total = int32_t(rows.size());
    scrollbar.draw(dc, Value::integer(firstRow), false);
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

Tree* PelornTreeview::addItem(int id, const char* key, const char* label, Tree* parent)
{
    TreeNode data;
    data.id = {0, id};
    data.label = label ? label : "";
    if (!key) key = "";
    // The parent's key, a dot and the own key, cut to the field (a key of 1023 characters and
    // its child's share the field).
    size_t n = 0;
    auto append = [&](const char* text) {
        // Stops one short of the field's size to leave room for the terminating zero.
        while (*text && n + 1 < sizeof data.key)
            data.key[n++] = *text++;
    };
    // Children of the root get no prefix. A node "b" added under "a" gets the key "a.b".
    if (parent && parent != root && parent->key[0]) {
        append(parent->key);
        append(".");
    }
    append(key);
    data.key[n] = 0;
    return new Tree(data, parent ? parent : root);
}

// Each command's node is added before its children, because their keys take its key as prefix.
void PelornTreeview::addCommands(PelornCommand& command, Tree* parent)
{
    for (PelornCommand& child : command.children) {
        Tree* node =
            addItem(child.info.id, child.info.name, withoutAmpersands(child.info.title).c_str(), parent);
        addCommands(child, node);
    }
}

Tree* PelornTreeview::find(TreeNode::ID id, Tree* from) const
{
    return findFirst(from ? from : root, [&](const Tree* n) { return n->id == id; });
}

Tree* PelornTreeview::find(TreeNode::ID id, const char* key, Tree* from) const
{
    if (!key) return nullptr;
    return findFirst(from ? from : root,
                     [&](const Tree* n) { return n->id == id && std::strcmp(n->key, key) == 0; });
}

Tree* PelornTreeview::find(const char* label, Tree* from) const
{
    if (!label) return nullptr;
    return findFirst(from ? from : root, [&](const Tree* n) { return n->label == label; });
}

// ---- drop list ----------------------------------------------------------------------------

PelornDropList::PelornDropList(IFrame* f, const Rect& r, View* parentView, Tree* tree)
    : PelornTreeview(r, tree), frame(f)
{
    setParent(parentView);
    // Makes -1 mean "nothing selected": selecting -1 finds the root, which is searched first,
    // getCurrent() returns -1 for it, and drawing leaves its label out.
    root->id = {0, -1};
    value = -1;
    buildBackground();
}

PelornDropList::~PelornDropList() = default;

Tree* PelornDropList::addEntry(const char* text, Tree* parent)
{
    // Without a parent the new id equals the entry's position, 0 for the first and 1 for the
    // second; keyboard() relies on this when it steps through ids modulo the number of entries.
    return addItem(int(root->GetChildren().size()), text, text, parent);
}

void PelornDropList::setEntry(int id, const char* text)
{
    if (Tree* node = getEntry(id)) {
        node->label = text ? text : "";
        setDirty(true);
    }
}

Tree* PelornDropList::getEntry(int id) const
{
    return find(TreeNode::ID{0, id});
}

// An unknown id leaves cursor and value as they were. No redraw is requested, since draw() calls
// this itself; setCurrent() adds the request.
bool PelornDropList::select(int id)
{
    Tree* node = getEntry(id);
    if (!node) return false;
    cursor = node;
    value = id;
    return true;
}

bool PelornDropList::setCurrent(int id)
{
    if (!select(id)) return false;
    setDirty(true);
    return true;
}

int PelornDropList::getCurrent() const
{
    if (!cursor) return -1;
    // Ids of another kind are paths, whose lowest byte is the top-level index: 0xFFFF0102 gives 2.
    return cursor->id.kind == 0 ? cursor->id.value : cursor->id.value & 0xFF;
}

int PelornDropList::getChildren(bool all, bool flag) const
{
    return all ? root->GetDescendents(!flag) : int(root->GetChildren().size());
}

// Strips the leading "-X" that buildMenu() turns into a menu flag, so "-XGrid" becomes "Grid". A
// null node means the root.
void PelornDropList::clearChecks(Tree* node, bool recursive)
{
    for (Tree* child : (node ? node : root)->GetChildren()) {
        if (child->label.rfind("-X", 0) == 0) child->label.erase(0, 2);
        if (recursive) clearChecks(child, true);
    }
}

void PelornDropList::showBorder(bool b)
{
    border = b;
    buildBackground();
}

Value PelornDropList::keyboard(PelornKeyCode& key)
{
    const int N = int(root->GetChildren().size());
    // Also keeps the modulo below from dividing by zero.
    if (N == 0) return Value::integer(value);
    const int c = getCurrent();
    int chosen = INT32_MIN;
    if (Keys::isSpace(key) || key.virt == Keys::Right) {
        // Steps wrap round: with three entries, Right on entry 2 gives 6 % 3 = 0. Adding N keeps
        // Left on entry 0 from going negative: (0 + 3 - 1) % 3 = 2.
        chosen = (c + N + 1) % N;
    } else if (key.virt == Keys::Left) {
        chosen = (c + N - 1) % N;
    } else if (Keys::isEnter(key)) {
        const int index = showMenu(frame, nullptr);
        if (index >= 0) chosen = index;
    }
    if (chosen != INT32_MIN) select(chosen);
    setDirty(true);
    return Value::integer(value);
}

Value PelornDropList::mouse(Point, int buttons)
{
    if (buttons & kWentDown) {
        const int index = showMenu(frame, nullptr);
        if (index >= 0) select(index);
        // Needed after a cancelled menu too: showMenu() has then left the cursor on the root, and
        // the redraw selects the value it is given again.
        setDirty(true);
    }
    return Value::integer(value);
}

// Writes the index into the lowest free byte: index 2 turns 0xFFFFFFFF into 0xFFFFFF02, then index
// 1 gives 0xFFFF0102. An index of 0xFF or more is refused, as it would look like a free byte or
// not fit. On failure the id is unchanged.
bool PelornDropList::extend(TreeNode::ID& id, int index)
{
    if (index < 0 || index >= 0xFF) return false;
    uint32_t v = uint32_t(id.value);
    for (int level = 0; level < 4; ++level) {
        const int shift = 8 * level;
        if (((v >> shift) & 0xFF) != 0xFF) continue;
        v = (v & ~(0xFFu << shift)) | uint32_t(index) << shift;
        id.value = int32_t(v);
        return true;
    }
    return false;
}

uint32_t PelornDropList::menuID(TreeNode::ID id)
{
    const uint32_t v = uint32_t(id.value);
    if (id.kind != 1) return v;
    // Reverses the bytes, so the top-level index becomes the highest byte: 0xFFFF0102 becomes
    // 0x0201FFFF.
    return (v & 0xFF) << 24 | (v >> 8 & 0xFF) << 16 | (v >> 16 & 0xFF) << 8 | v >> 24;
}

TreeNode::ID PelornDropList::pathOf(uint32_t menuId)
{
    // Reversing the bytes twice restores them, so menuID() serves as its own inverse.
    return TreeNode::ID{1, int32_t(menuID(TreeNode::ID{1, int32_t(menuId)}))};
}

// Builds the popup for one node and recurses for submenus; the caller deletes the result. Entry
// numbers are positions among the children, which buildMap() must number in the same way.
VSTMenu* PelornDropList::buildMenu(Tree* node, TreeNode::ID id)
{
    Rect r = rectangle;
    getPosition(r);
    auto* menu = new VSTMenu(r);
    menu->SetID(menuID(id));
    const auto& children = node->GetChildren();
    for (size_t k = 0; k < children.size(); ++k) {
        const int i = int(k);
        Tree* child = children[k];
        int flags = 0;
        // Flags the first entry of each column after the first: with 10 per column, entries 10 and
        // 20.
        if (entriesPerColumn > 0 && i != 0 && i % entriesPerColumn == 0) flags |= 0x40;
        if ((menuFlags & 8) && i == value) flags |= 8;
        const std::string text = withoutAmpersands(child->label);
        // A lone dash still uses up its index, so the entries after it keep matching their nodes.
        if (text == "-") {
            menu->AddEntry(flags | 0x800, i, "");
            continue;
        }
        // A dash and a known letter set a flag and are cut off, so "-GCut" shows "Cut" with flag
        // 1. Other texts that begin with a dash, such as "-5", are shown whole. A marked entry
        // gets no submenu.
        if (text.size() >= 2 && text[0] == '-') {
            static constexpr struct
            {
                char mark;
                int flag;
            } kMarks[] = {{'G', 1}, {'T', 2}, {'X', 8}, {'H', 0x100}};
            const auto* found = std::find_if(std::begin(kMarks), std::end(kMarks),
                                             [&](const auto& m) { return m.mark == text[1]; });
            if (found != std::end(kMarks)) {
                menu->AddEntry(flags | found->flag, i, text.c_str() + 2);
                continue;
            }
        }
        TreeNode::ID sub = id;
        // The entries of a fifth menu level would have no byte in the path: their node stays a
        // plain entry.
        TreeNode::ID probe = sub;
        // An index of 255 or more cannot be put in a path either, so such a child also becomes a
        // plain entry.
        if (hasChildren(child) && extend(sub, i) && extend(probe = sub, 0)) {
            VSTMenu* submenu = buildMenu(child, sub);
            menu->AddEntry(submenu, text.c_str());
            delete submenu; // the entry keeps the kit menu
        } else {
            menu->AddEntry(flags, i, text.c_str());
        }
    }
    return menu;
}

// A null node starts a new map from the root; the recursive calls pass a node and add to it.
// Children that fit no path are left out along with their subtrees.
void PelornDropList::buildMap(Tree* node, TreeNode::ID id)
{
    if (!node) {
        entries.clear();
        node = root;
        id = kRootPath;
    }
    const auto& children = node->GetChildren();
    for (size_t i = 0; i < children.size(); ++i) {
        TreeNode::ID path = id;
        if (!extend(path, int(i))) continue;
        entries[menuID(path)] = children[i];
        if (hasChildren(children[i])) buildMap(children[i], path);
    }
}

Tree* PelornDropList::mapped(TreeNode::ID path) const
{
    const auto it = entries.find(menuID(path));
    return it == entries.end() ? nullptr : it->second;
}

int PelornDropList::showMenu(IFrame* f, const Point* at, int itemHeight)
{
    if (!f) return -1;
    IEditor* editor = f->getEditor();
    if (editor) {
        editor->menuOpen = true;
        if (editor->mainFrame) editor->redraw();
    }
    // Menu and map are rebuilt from the tree on each opening, so both match its present entries.
    VSTMenu* menu = buildMenu(root, kRootPath);
    buildMap(nullptr, kRootPath);
    const int index = menu->Show(f, at, itemHeight);
    cursor = root;
    if (index >= 0) {
        // The menu's id names the menu in which the choice was made, and the index completes the
        // path. Entry 1 in the submenu of top-level entry 2: id 0x02FFFFFF gives path 0xFFFFFF02,
        // extended to 0xFFFF0102.
        TreeNode::ID path = pathOf(menu->GetMenuID());
        if (extend(path, index)) {
            lastChosen = path;
            if (Tree* node = mapped(path)) cursor = node;
        }
        currentPath = cursor->key;
    }
    delete menu;
    if (editor) {
        editor->menuOpen = false;
        if (editor->mainFrame) editor->redraw();
    }
    return index;
}

void PelornDropList::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (!ctx || v.kind > Value::Packed) return;
    const int W = rectangle.width();
    if (W <= 0) return;
    // Testing drawnFocus as well repaints the box once after it loses the focus; otherwise the
    // inverted text would stay.
    if (v.toInt() != value || focused || drawnFocus || isDirty() || !offscreen.get() ||
        offscreen->width() != W) {
        select(v.toInt());
        drawnFocus = focused;
        setDirty(false);
        offscreen = widgetSurface(ctx, W, 11, COLOUR_TRANSPARENT);
        IDrawContext* dc = offscreen.get();
        if (face.get()) face->draw(dc, Point{0, 0});
        BitmapFonts& fonts = widgetFonts();
        BitmapFont& font = focused ? (compact ? fonts.fontSmallXor() : fonts.fontXor())
                                   : (compact ? fonts.fontSmall() : fonts.font());
        // The cells that fit whole, so a longer name ends with "…" where it shows.
        const unsigned visible = unsigned(std::max(1, (W - 2) / std::max(font.glyphWidth, 1)));
        const std::string& label = cursor && cursor != root ? cursor->label : std::string();
        // A name as UTF-8; the inverted sheet lets the control's colour show through.
        if (focused)
            drawCellText(dc, label.c_str(), 2, 2, font, colour.alpha() == 255 ? colour : COLOUR_BLACK,
                         int(visible), colour);
        else
            drawCellText(dc, label.c_str(), 2, 2, font, COLOUR_WHITE, int(visible));
    }
    // Without a border, the outer 2 pixels at the left, top and right and 1 at the bottom are not
    // copied. The source point moves by the same inset, so the picture does not shift.
    const int d = border ? 0 : 2, b = border ? 0 : 1;
    const Rect& r = rectangle;
    offscreen->copyFrom(ctx, Rect{r.left + d, r.top + d, r.right - d, std::min(r.bottom, r.top + 11) - b},
                        Point{d, d});
}

// ---- styled drop list ---------------------------------------------------------------------

void DropList::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (!ctx) return;
    const int W = rectangle.width(), H = rectangle.height();
    if (W <= 0 || H <= 0) return;
    updateRounding(ctx, 0);
    const std::string& label = cursor && cursor != root ? cursor->label : std::string();
    // A text value is compared with the text last drawn; a number must match both the selected id
    // and that entry's label, so a renamed entry is drawn anew.
    const bool same =
        v.kind == Value::Text ? drawnText == v.toText() : v.toInt() == value && drawnText == label;
    if (!isDirty() && same && focused == drawnFocus && offscreen.get() && offscreen->width() == W &&
        offscreen->height() == H) {
        offscreen->copyFrom(ctx, rectangle, Point{0, 0});
        return;
    }
    if (v.kind == Value::Text) {
        drawnText = v.toText();
    } else if (v.kind <= Value::Packed) {
        if (select(v.toInt())) setDirty(true);
        drawnText = cursor && cursor != root ? cursor->label : std::string();
    } else {
        // Leaves before the focus and dirty state are updated, so a pending repaint is not lost.
        return;
    }
    drawnFocus = focused;
    setDirty(false);
    offscreen = widgetSurface(ctx, W, H, rounding.colour);
    IDrawContext* dc = offscreen.get();
    dc->setFillColour(COLOUR_BLACK);
    dc->fillRect(Rect{0, 0, W, H}, Rounded{std::abs(rounding.radius), rounding.corners, rounding.colour});
    dc->setFont("Quorvalen-Regular", metrics->size, compact ? 1 : 0);
    const Rect inner{*margin, 0, W - *margin, H};
    if (focused) {
        dc->setFillColour(Theme::palette[18]);
        dc->fillRect(inner);
        dc->setFontColour(Theme::palette[9]);
    } else {
        dc->setFontColour(Theme::palette[18]);
    }
    dc->drawString(drawnText.c_str(), inner, false, 4 | 8);
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// ---- key list -----------------------------------------------------------------------------

KeyList::KeyList(IFrame* f, const Rect& r, View* parentView) : DropList(f, r, parentView, nullptr)
{
    // Takes position 0, which makes each tonic's position in the menu equal its table index t from
    // 1 to 12; showMenu() relies on that.
    addItem(0, "", "(not set)");
    for (int t = 1; t <= 12; ++t) {
        Tree* tonic = addItem(-1, "", Music::Key::tonics[t].name);
        for (const Music::Key::Name& mode : Music::Key::modes)
            addItem(mode.index, "", mode.name, tonic);
    }
    // All of the low 16 bits except 8, the one that makes buildMenu() flag the current entry.
    menuFlags = 0xFFF7;
}

int KeyList::showMenu(IFrame* f, const Point* p, int itemHeight)
{
    const int index = DropList::showMenu(f, p, itemHeight);
    if (index < 0) return index;
    const uint32_t path = uint32_t(lastChosen.value);
    // The lowest byte is the tonic's position and the next one the mode's: 0xFFFF0203 gives t = 3,
    // m = 2. "(not set)" has no second level, so its path 0xFFFFFF00 gives m = 255 and clears the
    // key.
    const int t = int(path & 0xFF), m = int(path >> 8 & 0xFF);
    if (t < 255 && m < 255)
        key = Music::Key{t, m};
    else if (m == 255)
        key = Music::Key::None;
    setDirty(true);
    return index;
}

void KeyList::draw(IDrawContext* ctx, Value, bool focused)
{
    // The value passed in is ignored. Handing over text makes the base class draw it as it is,
    // without selecting an entry.
    DropList::draw(ctx, Value::text(key.text()), focused);
}

} // namespace Qx
