#pragma once
// The help inside the editor view: the help file opened on first use, pages shown in the
// pop-up web view with a history for going back, keys kept with the editor unless a page
// asks for them, page functions evaluated for the editor, and page messages passed to the
// editor's help panel.
#include "help/CHMDocument.h"
#include "ui/HelpBrowser.h"

#include <memory>
#include <string>
#include <vector>

class EditorView;
class CHMWebView;

class HelpBridge : public Qx::IHelpBrowser
{
public:
    // The help file's resource name, and the temporary page that going back never returns to.
    static constexpr char kHelpFile[] = "Palundo.chm";
    static constexpr char kTemporaryPage[] = "~zelktmp.htm";

    explicit HelpBridge(EditorView& view);
    ~HelpBridge() override;

    void showHelp(const char* page, bool keyboard, bool visible) override;
    void helpFunction(const char* script, char* result, int size) override;
    bool isCollaborating() const override;

    // The page history of the process, oldest first.
    static std::vector<std::string>& history();
    const std::shared_ptr<CHMDocument>& document() const { return page; }
    CHMWebView* popup() const;
    // The keyboard focus lies in the pop-up.
    bool holdsFocus() const;

private:
    void open();
    void place(bool front, bool keyboard);

    EditorView& view;
    std::shared_ptr<CHMDocument> page;
};

// Installs the help bridge as the editor views' help browser.
void installHelpBridge();
