#pragma once
// The context menus of the preview's views: branches of labelled items shown as one drop-down
// menu, answered by the running number of the chosen item over all branches. Main thread.
#include "base/Types.h"
#include "score/Analysis.h"

#include <string>
#include <vector>

namespace Qx {

class IFrame;
class View;

struct MenuBranch
{
    std::string title;
    std::vector<std::string> items;
};

// Shows the branches at p (view coordinates of parent) in the frame; the running number of the
// chosen item, or -1 when the menu closed without a choice.
int showBranchMenu(IFrame* frame, View* parent, Point p, const std::vector<MenuBranch>& branches);

// The items of a label table: the check mark "-X" on the row held, then the name alone, or the
// abbreviation and the name; with keys, a tab and the row's key when it has one.
enum class LabelStyle
{
    Name,
    AbbreviationAndName,
};
std::vector<std::string> labelItems(const Analysis::Label* table, int rows, int held, LabelStyle style,
                                    bool keys);

// The row of the table whose key is the character; -1 for none (the first row wins a shared key).
int labelForKey(const Analysis::Label* table, int rows, int character);

} // namespace Qx
