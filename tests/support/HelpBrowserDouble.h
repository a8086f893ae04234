#pragma once
// A help browser a test installs in place of the help viewer: it keeps the pages the editor
// views ask it to show and answers page functions and the collaboration question as the test
// sets them. Shown pages bring the view's help in front, as the help viewer's pop-up does.
// Browsers made while it lives outlive it harmlessly: without it they only show and hide.
#include "ui/EditorView.h"
#include "ui/HelpBrowser.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace QxTest {

class HelpBrowserDouble
{
public:
    struct Shown
    {
        std::string page;
        bool keyboard;
        bool visible;
        bool operator==(const Shown&) const = default;
    };

    // For the editor views that make their help browser while this lives.
    HelpBrowserDouble() : before(Qx::helpBrowserMaker())
    {
        current() = this;
        Qx::installHelpBrowser(&make);
    }
    ~HelpBrowserDouble()
    {
        Qx::installHelpBrowser(before);
        current() = nullptr;
    }
    HelpBrowserDouble(const HelpBrowserDouble&) = delete;
    HelpBrowserDouble& operator=(const HelpBrowserDouble&) = delete;

    // The pages asked for, oldest first, and whether one of them names the text.
    std::vector<Shown> shown;
    bool showed(const std::string& text, std::size_t from = 0) const
    {
        for (std::size_t i = from; i < shown.size(); ++i)
            if (shown[i].page.find(text) != std::string::npos) return true;
        return false;
    }
    std::string answer;
    bool collaborating = false;

private:
    class Browser : public Qx::IHelpBrowser
    {
    public:
        explicit Browser(EditorView& v) : view(v) {}
        void showHelp(const char* page, bool keyboard, bool visible) override
        {
            if (HelpBrowserDouble* owner = current())
                owner->shown.push_back({page ? page : "", keyboard, visible});
            if (visible) view.setHelpShown(page != nullptr);
        }
        void helpFunction(const char*, char* result, int size) override
        {
            const HelpBrowserDouble* owner = current();
            if (result && size > 0)
                std::snprintf(result, std::size_t(size), "%s", owner ? owner->answer.c_str() : "");
        }
        bool isCollaborating() const override { return current() && current()->collaborating; }

    private:
        EditorView& view;
    };

    static HelpBrowserDouble*& current()
    {
        static HelpBrowserDouble* installed = nullptr;
        return installed;
    }
    static std::unique_ptr<Qx::IHelpBrowser> make(EditorView& view)
    {
        return std::make_unique<Browser>(view);
    }

    Qx::HelpBrowserMaker before;
};

} // namespace QxTest
