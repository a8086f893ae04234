#pragma once
// The choosing widgets over a tree of nodes: the tree view (indented rows with branch glyphs, a
// cursor row, keys, wheel and a scrollbar), the drop list that shows its current entry on one
// line and opens the whole tree as a native pop-up menu, the styled drop list, and the key list
// that chooses a musical key. Main thread only.
#include "base/Tree.h"
#include "model/MusicKey.h"
#include "ui/Slider.h"

#include <map>
#include <string>
#include <vector>

namespace Qx {

class CommandMenu;
class IFrame;
class Menu;
class PelornCommand;
class VSTMenu;

using Tree = TreeType<TreeNode>;

// A single-byte code point of the product font (a symbol or a tree glyph) as UTF-8 text.
std::string productGlyph(unsigned char c);

class PelornTreeview : public Control
{
public:
    // tree may be null: the tree view then makes and owns an empty root.
    PelornTreeview(const Rect& r, Tree* tree);
    ~PelornTreeview() override;

    // Shows the tree (an own root made earlier goes); the cursor is the root, the first row 0.
    void init(const Rect& r, Tree* tree);

    using Control::getSize;
    const Rect& getSize() const override { return rectangle; }
    // A height under 2 takes the pattern font's height plus two margins; equal or only moved:
    // false. Resized: caches flushed, the scrollbar laid out again, true.
    bool setSize(Rect r) override;
    // Left, Right, Up, Down, Page Up and Page Down move the cursor or fold its node; the result
    // refers to the cursor (kind 6).
    Value keyboard(PelornKeyCode& key) override;
    // The scrollbar first; a press on the cursor's row folds it, on another row moves there.
    Value mouse(Point p, int buttons) override;
    Value wheel(Point p, float delta) override;
    // True while the scrollbar is being dragged.
    bool isModal() const override { return modal || scrollbar.dragging; }
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    // Scrolls so that the cursor's row is shown; true when the first row stayed.
    virtual bool checkCursor();
    // Deletes every node under the root; the cursor is the root, the first row 0.
    void clear();

    // A node {0, id} as the last child of parent (the root when null). Under a parent other than
    // the root whose key is not empty, the key becomes "<parent key>.<key>"; keys keep at most
    // 1023 characters.
    Tree* addItem(int id, const char* key, const char* label, Tree* parent = nullptr);
    // Every item of the menu, sub-menus below their item.
    void addItems(const Menu& menu, Tree* parent = nullptr);
    // Commands labelled with their titles and the text of their first key binding.
    void addCommands(const CommandMenu& menu, Tree* parent = nullptr);
    // The command's children, '&' removed from their titles, grandchildren below them.
    void addCommands(PelornCommand& command, Tree* parent = nullptr);

    // Depth first from `from` (the root when null), parent before children. A null key or
    // label finds nothing.
    Tree* find(TreeNode::ID id, Tree* from = nullptr) const;
    Tree* find(TreeNode::ID id, const char* key, Tree* from = nullptr) const;
    Tree* find(const char* label, Tree* from = nullptr) const;

    Tree* getRoot() const { return root; }
    Tree* getCursor() const { return cursor; }
    const std::vector<Tree*>& getRows() const { return rows; }
    int getFirstRow() const { return firstRow; }
    // Moves the cursor to a node of this tree (nothing for null) or the first row shown.
    void setCursor(Tree* node)
    {
        if (node) cursor = node;
        dirty = true;
    }
    void setFirstRow(int row)
    {
        firstRow = row < 0 ? 0 : row;
        dirty = true;
    }

    static bool isExpanded(const Tree* node) { return (node->flags & 0xFF) != 0; }
    static void setExpanded(Tree* node, bool on) { node->flags = (node->flags & ~0xFF) | (on ? 1 : 0); }

protected:
    int rowHeight() const { return metrics->size > 0 ? metrics->size : 1; }
    int visibleRows() const { return (rectangle.height() - *margin) / rowHeight(); }
    void layoutScrollbar();

    Tree* root = nullptr;
    Tree* cursor = nullptr;
    PelornScrollbar scrollbar;
    std::vector<Tree*> rows;
    int32_t firstRow = 0;
    bool ownsRoot = false;

private:
    void rebuildRows();
    void drawRows(IDrawContext* dc, Tree* node, int depth, int& y, bool focused);
};

class PelornDropList : public PelornTreeview
{
public:
    // The root has the ID {0, -1}; the value is -1 until an entry is chosen.
    PelornDropList(IFrame* frame, const Rect& r, View* parent, Tree* tree = nullptr);
    ~PelornDropList() override;

    // An entry numbered by the root's child count at the time, whatever the parent.
    Tree* addEntry(const char* text, Tree* parent = nullptr);
    void setEntry(int id, const char* text);
    Tree* getEntry(int id) const;
    // False when there is no entry {0, id}.
    bool setCurrent(int id);
    // The cursor's id; of a menu path only its low 8 bits.
    int getCurrent() const;
    // The root's children, or with all every node below the root.
    int getChildren(bool all, bool flag) const;
    const std::string& getCurrentPath() const { return currentPath; }
    // Drops the check-mark prefix "-X" from the labels of node's children (the root's when null).
    void clearChecks(Tree* node = nullptr, bool recursive = false);

    void showBorder(bool b) override;
    virtual void buildBackground() {}
    // Space or Right: next top-level entry; Left: previous; Enter opens the menu.
    Value keyboard(PelornKeyCode& key) override;
    // A press opens the menu.
    Value mouse(Point p, int buttons) override;
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    // Shows the tree as a modal pop-up in the frame, at the pointer or, given a point of the
    // frame (a menu opened by key), with its corner there; the chosen entry's index within its
    // sub-menu, or -1 (also without a frame). The chosen node becomes the cursor (the root
    // when none was chosen). Without room below p the menu opens upward from the top of the
    // item of height itemHeight that p lies below.
    virtual int showMenu(IFrame* frame, const Point* p, int itemHeight = 0);

    // The menu of node's children under the menu path id; the caller deletes it.
    VSTMenu* buildMenu(Tree* node, TreeNode::ID id);
    // Maps every node below node (the whole tree, afresh, when null) by its menu path.
    void buildMap(Tree* node, TreeNode::ID id);
    Tree* mapped(TreeNode::ID path) const;

    // The menu path id extended by index at the next free level; false when all four levels are
    // taken or the index has no byte.
    static bool extend(TreeNode::ID& id, int index);
    // A menu path's bytes in big-endian order: the id a menu carries.
    static uint32_t menuID(TreeNode::ID id);
    static TreeNode::ID pathOf(uint32_t menuId);

    TreeNode::ID getLastChosen() const { return lastChosen; }
    IFrame* getFrame() const { return frame; }
    uint32_t menuFlags = 0xFFFF;
    // A column break every that many entries; none at 0.
    int32_t entriesPerColumn = 0;

protected:
    IFrame* frame;
    // The face behind the entry's text; none here.
    IBitmapPtr face;
    std::map<uint32_t, Tree*> entries;
    TreeNode::ID lastChosen{1, int32_t(0xFFFFFFFF)};
    std::string currentPath;
    bool drawnFocus = false;
    int32_t drawnValue = INT32_MIN;

    // Cursor and value to the entry {0, id} when it exists.
    bool select(int id);
};

// The styled drop list: a rounded black face and the entry in the product font.
class DropList : public PelornDropList
{
public:
    using PelornDropList::PelornDropList;
    ~DropList() override = default;

    // A text value replaces the text shown; an integer selects that entry.
    void draw(IDrawContext* ctx, Value v, bool focused) override;

protected:
    std::string drawnText;
};

// A styled drop list choosing a tonic and a mode.
class KeyList : public DropList
{
public:
    KeyList(IFrame* frame, const Rect& r, View* parent);
    ~KeyList() override = default;

    // The chosen path's first two levels give tonic and mode; the top "(not set)" gives
    // Music::Key::None; a cancelled menu keeps the key.
    int showMenu(IFrame* frame, const Point* p, int itemHeight = 0) override;
    void draw(IDrawContext* ctx, Value v, bool focused) override;

    Music::Key key;
};

} // namespace Qx
