#pragma once
// The kit's option menu: entries with flags, sub-menus, a current index, the value of the last
// choice, and the (sub)menu and index of the last result. takeFocus shows the menu as a native
// pop-up (the platform's menu runner) and reports a choice to the listener.
#include "platform/vstgui/CControl.h"

#include <string>
#include <vector>

namespace VSTGUI {

class CBitmap;
class COptionMenu;

class CMenuItem
{
public:
    enum Flags : int32_t
    {
        kNoFlags = 0,
        kDisabled = 1 << 0,
        kTitle = 1 << 1,
        kChecked = 1 << 2,
        kSeparator = 1 << 3,
        kUnused = 1 << 4, // carried, never shown
        kHidden = 1 << 5,
    };

    CMenuItem(const char* title, int32_t flags, COptionMenu* submenu = nullptr);
    ~CMenuItem();
    CMenuItem(const CMenuItem&) = delete;
    CMenuItem& operator=(const CMenuItem&) = delete;

    const std::string& getTitle() const { return title; }
    int32_t getFlags() const { return flags; }
    bool isSeparator() const { return flags & kSeparator; }
    bool isChecked() const { return flags & kChecked; }
    void setChecked(bool on) { flags = on ? flags | kChecked : flags & ~kChecked; }
    COptionMenu* getSubmenu() const { return submenu; }
    int32_t getTag() const { return tag; }
    void setTag(int32_t t) { tag = t; }

private:
    std::string title;
    int32_t flags;
    COptionMenu* submenu; // one reference held
    int32_t tag = -1;
};

class COptionMenu : public CControl
{
public:
    enum Style : int32_t
    {
        kCheckStyle = 1 << 0,
        kPopupStyle = 1 << 10,
    };

    COptionMenu(const CRect& size, IControlListener* listener, int32_t tag, CBitmap* background = nullptr,
                CBitmap* backgroundWhenClick = nullptr, int32_t style = 0);
    ~COptionMenu() override;

    // Appends an entry (a null title is an empty one); returns it.
    CMenuItem* addEntry(const char* title, int32_t flags = CMenuItem::kNoFlags);
    // Appends an entry that opens submenu (a reference is taken).
    CMenuItem* addEntry(COptionMenu* submenu, const char* title);
    int32_t getNbEntries() const { return int32_t(entries.size()); }
    CMenuItem* getEntry(int32_t index) const;

    int32_t getStyle() const { return style; }
    void setStyle(int32_t s) { style = s; }
    int32_t getCurrentIndex() const { return currentIndex; }
    // False for a missing entry or a separator.
    bool setCurrent(int32_t index);
    bool checkEntry(int32_t index, bool on);
    // Checks exactly the entry at index.
    void checkEntryAlone(int32_t index);

    // The (sub)menu of the last choice and the entry's index in it; null when there was none.
    COptionMenu* getLastItemMenu(int32_t& index) const;
    int32_t getLastResult() const { return lastResult; }

    // Pops the menu up (without a modal loop: the platform's menu runner answers). A choice
    // sets the chosen (sub)menu's value and current index, the last result and menu, and is
    // reported to this menu's listener with the chosen (sub)menu as the control.
    bool takeFocus() override;
    // Pops the menu up with its top left corner at where (in frame's coordinates) rather than
    // at the pointer; itemHeight is the height of what where lies below, above which a menu
    // without room below opens.
    bool popup(CFrame* frame, const CPoint& where, double itemHeight = 0);

private:
    bool anchored = false;
    CPoint anchor;
    CFrame* anchorFrame = nullptr;
    double anchorItemHeight = 0;
    std::vector<CMenuItem*> entries;
    int32_t style;
    int32_t currentIndex = -1;
    int32_t lastResult = -1;
    COptionMenu* lastMenu = nullptr;
};

} // namespace VSTGUI
