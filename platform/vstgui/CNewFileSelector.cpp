/*
 * Gathers the settings of a file panel, runs it and keeps the chosen paths. runModal() clears the
 * old result and calls the platform's runModalInternal(), which copies the settings into a panel;
 * run() does the same and then notifies a delegate.
 */
#include "platform/vstgui/CNewFileSelector.h"

#include "platform/cocoa/FileSelector.h"

namespace VSTGUI {

const char* const kSelectEndMessage = "CNewFileSelector Select End Message";

CNewFileSelector* CNewFileSelector::create(CFrame* parent, Style style)
{
    return new CocoaFileSelector(parent, style);
}

void CNewFileSelector::setDefaultExtension(const CFileExtension& e)
{
    // The default sits in slot 0: with one added type B, setting A gives A, B, and setting C
    // afterwards gives C, B.
    if (hasDefault)
        extensions.front() = e;
    else
        extensions.insert(extensions.begin(), e);
    hasDefault = true;
}

bool CNewFileSelector::runModal()
{
    result.clear();
    return runModalInternal();
}

bool CNewFileSelector::run(CBaseObject* delegate)
{
    const bool chosen = runModal();
    // The delegate is told even when nothing was chosen. The result is already filled, so it can
    // read the paths from the sender.
    if (delegate) delegate->notify(this, kSelectEndMessage);
    return chosen;
}

// The pointer belongs to the stored result and is valid only until the next run clears it.
const char* CNewFileSelector::getSelectedFile(int index) const
{
    return index >= 0 && index < int(result.size()) ? result[size_t(index)].c_str() : nullptr;
}

bool CocoaFileSelector::runModalInternal()
{
    using Platform::Cocoa::FilePanel;
    FilePanel panel;
    panel.kind = style == kSelectSaveFile    ? FilePanel::Save
                 : style == kSelectDirectory ? FilePanel::Folder
                                             : FilePanel::Open;
    panel.title = title;
    panel.initialFolder = initialDirectory;
    panel.defaultName = defaultSaveName;
    // Several files can be picked only in the open style; the other styles ignore the setting.
    panel.multiple = multiple && style == kSelectFile;
    for (const CFileExtension& e : extensions)
        panel.types.push_back({e.getDescription(), e.getExtension(), e.getMimeType()});
    result = Platform::Cocoa::runFilePanel(panel);
    return !result.empty();
}

} // namespace VSTGUI
