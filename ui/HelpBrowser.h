#pragma once
// What the editor view asks of the help browser, which lives in a higher floor: showing pages
// in the pop-up, running a page function, and whether a collaboration page is shown. The help
// viewer installs its maker when it is linked in; without one the editor view only keeps
// whether its help is shown.
#include <memory>

class EditorView;

namespace Qx {

class IHelpBrowser
{
public:
    virtual ~IHelpBrowser() = default;
    // The page (none: go back), whether it takes the keys, whether the help is shown.
    virtual void showHelp(const char* page, bool keyboard, bool visible) = 0;
    // Evaluates the script in the shown page; the result, cut to size - 1 bytes and
    // terminated, when result is given and size is above 0.
    virtual void helpFunction(const char* script, char* result, int size) = 0;
    virtual bool isCollaborating() const = 0;
};

// Makes the browser of an editor view on the view's first help request.
using HelpBrowserMaker = std::unique_ptr<IHelpBrowser> (*)(EditorView& view);
void installHelpBrowser(HelpBrowserMaker maker);
HelpBrowserMaker helpBrowserMaker();

} // namespace Qx
