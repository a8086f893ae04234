/*
 * Builds the preview's context menus from label tables and turns a menu choice or a key press into
 * a number. labelItems makes one text per table row, in table order, and showBranchMenu numbers
 * such items across its branches, so a caller with several branches must subtract the sizes of the
 * earlier ones.
 */
#include "import/PreviewMenu.h"

#include "ui/Treeview.h"

#include <cstdio>

namespace Qx {

int showBranchMenu(IFrame* frame, View* parent, Point p, const std::vector<MenuBranch>& branches)
{
    if (!frame) return -1;
    PelornDropList list(frame, Rect{p.x, p.y, p.x + 1, p.y + 1}, parent);
    int items = 0;
    for (const MenuBranch& b : branches)
        items += int(b.items.size());
    // Branch nodes take ids past the items, so that only an item answers a number.
    int number = 0, branchId = items;
    // Branches of 3 and 2 items give item ids 0 to 4 and branch ids 5 and 6, which the range test
    // at the end rejects.
    for (const MenuBranch& b : branches) {
        Tree* node = list.addItem(branchId++, b.title.c_str(), b.title.c_str());
        for (const std::string& item : b.items)
            list.addItem(number++, item.c_str(), item.c_str(), node);
    }
    list.showMenu(frame, nullptr);
    const Tree* chosen = list.getCursor();
    if (!chosen || chosen == list.getRoot() || chosen->id.kind != 0) return -1;
    const int id = chosen->id.value;
    return id >= 0 && id < items ? id : -1;
}

std::vector<std::string> labelItems(const Analysis::Label* table, int rows, int held, LabelStyle style,
                                    bool keys)
{
    std::vector<std::string> out;
    out.reserve(size_t(rows));
    char text[128];
    for (int i = 0; i < rows; ++i) {
        const Analysis::Label& row = table[i];
        const char* mark = row.id == held ? "-X" : "";
        if (style == LabelStyle::Name)
            std::snprintf(text, sizeof text, "%s%s", mark, row.name);
        else
            std::snprintf(text, sizeof text, "%s%s : %s", mark, row.abbreviation, row.name);
        // The key is added after the label was cut to 127 characters, so a long name cannot push
        // it out.
        std::string item = text;
        if (keys && row.key) {
            std::snprintf(text, sizeof text, "\t%c", row.key);
            item += text;
        }
        out.push_back(std::move(item));
    }
    return out;
}

int labelForKey(const Analysis::Label* table, int rows, int character)
{
    if (character <= 0) return -1;
    for (int i = 0; i < rows; ++i)
        if (table[i].key && (unsigned char)table[i].key == character) return table[i].id;
    return -1;
}

} // namespace Qx
