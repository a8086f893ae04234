/*
 * Keeps a list of menu entries, shows it as a platform popup and maps the choice back to a menu
 * and an index. takeFocus() does the whole run: it copies the entries and their submenus into
 * native items, pops them up, records the result and tells the listener. popup() wraps that call
 * with an anchor position. Afterwards getLastItemMenu() reports which menu was chosen from, which
 * may be a submenu.
 */
#include "platform/vstgui/COptionMenu.h"

#include "platform/cocoa/Menu.h"
#include "platform/cocoa/View.h"
#include "platform/vstgui/CFrame.h"

namespace VSTGUI {

CMenuItem::CMenuItem(const char* title, int32_t flags, COptionMenu* submenu)
    : title(title ? title : ""), flags(flags), submenu(submenu)
{
    // The item holds a reference to its submenu until its destructor, so the creator may release
    // its own.
    if (submenu) submenu->remember();
}

CMenuItem::~CMenuItem()
{
    if (submenu) submenu->forget();
}

COptionMenu::COptionMenu(const CRect& size, IControlListener* listener, int32_t tag, CBitmap*, CBitmap*,
                         int32_t style)
    : CControl(size, listener, tag), style(style)
{
}

COptionMenu::~COptionMenu()
{
    for (CMenuItem* e : entries)
        delete e;
}

CMenuItem* COptionMenu::addEntry(const char* title, int32_t flags)
{
    entries.push_back(new CMenuItem(title, flags));
    // The tag is the entry's position at the time it is added: the third entry gets 3 - 1 = 2.
    entries.back()->setTag(int32_t(entries.size()) - 1);
    return entries.back();
}

CMenuItem* COptionMenu::addEntry(COptionMenu* submenu, const char* title)
{
    entries.push_back(new CMenuItem(title, CMenuItem::kNoFlags, submenu));
    entries.back()->setTag(int32_t(entries.size()) - 1);
    return entries.back();
}

CMenuItem* COptionMenu::getEntry(int32_t index) const
{
    return index >= 0 && index < int32_t(entries.size()) ? entries[size_t(index)] : nullptr;
}

bool COptionMenu::setCurrent(int32_t index)
{
    CMenuItem* e = getEntry(index);
    if (!e || e->isSeparator()) return false;
    currentIndex = index;
    // In the check style choosing an entry toggles its mark, so choosing it twice clears it again.
    // The other entries keep theirs.
    if (style & kCheckStyle) e->setChecked(!e->isChecked());
    setDirty();
    return true;
}

bool COptionMenu::checkEntry(int32_t index, bool on)
{
    CMenuItem* e = getEntry(index);
    if (!e || e->isSeparator()) return false;
    e->setChecked(on);
    return true;
}

// An index that matches no entry, such as -1, clears every mark.
void COptionMenu::checkEntryAlone(int32_t index)
{
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i]->setChecked(int32_t(i) == index);
}

// Gives null and -1 before the first popup and after one that ended without a choice. Otherwise
// the index counts within the returned menu.
COptionMenu* COptionMenu::getLastItemMenu(int32_t& index) const
{
    index = lastMenu ? lastResult : -1;
    return lastMenu;
}

namespace {
// Emits one item for each entry, separators and hidden ones included, because takeFocus() uses the
// positions in the returned path as entry indexes. Leaving one out would shift the later ones.
// Submenus are built by recursion.
void build(const COptionMenu& menu, std::vector<Platform::Cocoa::MenuItem>& out)
{
    for (int32_t i = 0; i < menu.getNbEntries(); ++i) {
        const CMenuItem* e = menu.getEntry(i);
        const int32_t flags = e->getFlags();
        Platform::Cocoa::MenuItem item;
        item.title = e->getTitle();
        item.tag = e->getTag();
        item.kitFlags = flags;
        item.separator = flags & CMenuItem::kSeparator;
        item.hidden = flags & CMenuItem::kHidden;
        // A title entry is disabled even without the kDisabled flag.
        item.enabled = !(flags & (CMenuItem::kDisabled | CMenuItem::kTitle));
        item.indentation = (flags & CMenuItem::kTitle) ? 1 : 0;
        // The checked flag shows only when the menu itself has the check style.
        item.checked = (flags & CMenuItem::kChecked) && (menu.getStyle() & COptionMenu::kCheckStyle);
        if (COptionMenu* sub = e->getSubmenu()) {
            item.hasSubmenu = true;
            build(*sub, item.submenu);
        }
        out.push_back(std::move(item));
    }
}
} // namespace

bool COptionMenu::takeFocus()
{
    Platform::Cocoa::Menu native;
    build(*this, native.items);
    if (anchored) {
        double x = anchor.x, y = anchor.y;
        CFrame* f = anchorFrame ? anchorFrame : getFrame();
        // The anchor is in the frame's coordinates and the popup takes root ones. Without a frame
        // or an opened platform view it is passed on unconverted.
        if (Platform::Cocoa::View* v = f ? f->getPlatformView() : nullptr) v->convertToRoot(x, y);
        native.anchored = true;
        native.x = x;
        native.y = y;
        native.itemHeight = anchorItemHeight;
    }
    const Platform::Cocoa::MenuPath path = Platform::Cocoa::popUpMenu(native);
    // Cleared before the test for an empty path, so a dismissed menu does not leave the previous
    // choice behind. Dismissal still returns true; the -1 tells it apart.
    lastMenu = nullptr;
    lastResult = -1;
    if (path.empty()) return true;
    COptionMenu* menu = this;
    // Every step but the last names an entry whose submenu is entered. Path {2, 0} goes into the
    // submenu of entry 2 and takes its entry 0; path {3} skips the loop and stays in this menu.
    for (size_t level = 0; level + 1 < path.size(); ++level)
        menu = menu->getEntry(path[level])->getSubmenu();
    const int32_t index = path.back();
    lastMenu = menu;
    lastResult = index;
    // The value goes to the menu that holds the entry, so a choice in a submenu leaves this menu's
    // index alone. The listener called is this menu's, with the chosen menu as argument.
    menu->currentIndex = index;
    menu->setValue(float(index));
    if (listener) listener->valueChanged(menu);
    return true;
}

bool COptionMenu::popup(CFrame* frame, const CPoint& where, double itemHeight)
{
    anchored = true;
    anchor = where;
    anchorFrame = frame;
    anchorItemHeight = itemHeight;
    const bool shown = takeFocus();
    // The anchor holds for one run only, so a later plain takeFocus() is not anchored and no frame
    // pointer is kept.
    anchored = false;
    anchorFrame = nullptr;
    return shown;
}

} // namespace VSTGUI
