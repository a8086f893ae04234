/*
 * Answers file panels at once through the installed responder. A panel is logged before the
 * responder is looked up, so one cancelled for lack of a responder is still recorded.
 */
#include "platform/cocoa/FileSelector.h"

namespace Platform::Cocoa {
namespace {
FilePanelResponder gResponder;
std::vector<FilePanel> gShown;
} // namespace

std::vector<std::string> runFilePanel(const FilePanel& panel)
{
    gShown.push_back(panel);
    if (!gResponder) return {};
    std::vector<std::string> paths = gResponder(panel);
    // Empty strings go first, so {"", "/a"} from a single-choice panel yields "/a".
    std::erase(paths, std::string());
    if (!panel.multiple && paths.size() > 1) paths.resize(1);
    return paths;
}

void setFilePanelResponder(FilePanelResponder responder)
{
    gResponder = std::move(responder);
}

const std::vector<FilePanel>& shownFilePanels()
{
    return gShown;
}

void clearShownFilePanels()
{
    gShown.clear();
}

} // namespace Platform::Cocoa
