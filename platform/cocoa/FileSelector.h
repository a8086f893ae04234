#pragma once
// Open, save and folder panels of the offscreen window system, run without a modal loop: the
// panel is handed to the responder a test (or a real backend) installed and recorded. The
// responder answers the chosen paths, or none for a cancelled panel. Without a responder every
// panel is cancelled. Main thread only.
#include <functional>
#include <string>
#include <vector>

namespace Platform::Cocoa {

struct FilePanel
{
    enum Kind
    {
        Open,
        Save,
        Folder,
    };
    struct Type
    {
        std::string description;
        std::string extension;
        std::string mimeType;
    };

    Kind kind = Open;
    std::string title;
    std::string initialFolder;
    std::string defaultName;
    // The file types offered; the first is the default.
    std::vector<Type> types;
    bool multiple = false;
};

using FilePanelResponder = std::function<std::vector<std::string>(const FilePanel&)>;

// The chosen paths; empty when cancelled. A single-choice panel keeps the first path only.
std::vector<std::string> runFilePanel(const FilePanel& panel);

void setFilePanelResponder(FilePanelResponder responder);
// Every panel shown so far, oldest first.
const std::vector<FilePanel>& shownFilePanels();
void clearShownFilePanels();

} // namespace Platform::Cocoa
