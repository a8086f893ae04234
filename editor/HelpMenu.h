#pragma once
// The help button of the pattern editor's toolbar: its drop list holds the help pages, the
// interactive tutorials, graded and workshop exercises, examples and etudes. The toolbar runs the
// chosen entry through the editor (`PelornEditor::helpMenu`). Main thread only.
#include "editor/Menu.h"
#include "ui/Button.h"

namespace Qx {

class HelpMenu : public ButtonMenu
{
public:
    // Ids of the entries.
    enum Id : int
    {
        ShowHelp = 0,
        GettingStarted = 2,
        ContextHelp = 3,
        KeyboardShortcuts = 4,
        CodeReference = 5,
        LiveControl = 6,
        VideoTutorials = 8,
        Tutorial = 9,
        Example = 10,
        EtudesIntroduction = 11,
        Etude = 12,
    };

    using ButtonMenu::ButtonMenu;

    // Pours the help menu into the button's drop list (emptied first).
    void build();
    // Before the menu shows: the first entry reads "Hide Help" while help is visible, else
    // "Show Help"; check marks are cleared, and with a package's text shown the tutorial entry
    // keyed by its name is checked.
    void prepare(bool helpVisible, const char* currentTutorial);

    // The menu as data.
    static const Menu& menu();
    // The address of the video tutorials' playlist (a setting).
    static const char* videoLink;
};

} // namespace Qx
