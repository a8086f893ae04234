#pragma once
// The kit's file selector: open, save or folder style, a title, a starting folder, a default
// save name and file types; run modally (or with a delegate told when it ends), it keeps the
// chosen paths. The platform form (CocoaFileSelector) runs the window system's file panel.
// Main thread only.
#include "platform/vstgui/CBaseObject.h"

#include <string>
#include <vector>

namespace Qx {
class IFrame;
}

namespace VSTGUI {

class CFrame;

// The message a delegate of run() receives, with the selector as sender.
extern const char* const kSelectEndMessage;

class CFileExtension
{
public:
    CFileExtension(const char* description, const char* extension, const char* mimeType = nullptr)
        : description(description ? description : ""), extension(extension ? extension : ""),
          mimeType(mimeType ? mimeType : "")
    {
    }
    const std::string& getDescription() const { return description; }
    const std::string& getExtension() const { return extension; }
    const std::string& getMimeType() const { return mimeType; }

private:
    std::string description;
    std::string extension;
    std::string mimeType;
};

class CNewFileSelector : public CBaseObject
{
public:
    enum Style
    {
        kSelectFile,
        kSelectSaveFile,
        kSelectDirectory,
    };

    // The platform's selector over the kit frame (which may be null).
    static CNewFileSelector* create(CFrame* parent = nullptr, Style style = kSelectFile);
    // The same over the kit frame the system frame wraps.
    static CNewFileSelector* create(Qx::IFrame* frame, Style style = kSelectFile);

    void setTitle(const char* t) { title = t ? t : ""; }
    void setInitialDirectory(const char* path) { initialDirectory = path ? path : ""; }
    void setDefaultSaveName(const char* name) { defaultSaveName = name ? name : ""; }
    // The default type comes first among the offered types; a later default replaces it.
    void setDefaultExtension(const CFileExtension& e);
    void addFileExtension(const CFileExtension& e) { extensions.push_back(e); }
    void setAllowMultiFileSelection(bool on) { multiple = on; }

    // True when something was chosen.
    bool runModal();
    // Runs, then sends the delegate kSelectEndMessage; true when something was chosen.
    bool run(CBaseObject* delegate);
    int getNumSelectedFiles() const { return int(result.size()); }
    // Null past the end.
    const char* getSelectedFile(int index) const;

    Style getStyle() const { return style; }
    CFrame* getFrame() const { return frame; }
    const std::string& getTitle() const { return title; }
    const std::vector<CFileExtension>& getExtensions() const { return extensions; }

protected:
    CNewFileSelector(CFrame* frame, Style style) : frame(frame), style(style) {}
    // The platform's panel; fills result.
    virtual bool runModalInternal() = 0;

    CFrame* frame;
    Style style;
    std::string title;
    std::string initialDirectory;
    std::string defaultSaveName;
    std::vector<CFileExtension> extensions;
    bool multiple = false;
    bool hasDefault = false;
    std::vector<std::string> result;
};

// The selector of the offscreen window system: its file panel.
class CocoaFileSelector : public CNewFileSelector
{
public:
    CocoaFileSelector(CFrame* frame, Style style) : CNewFileSelector(frame, style) {}

protected:
    bool runModalInternal() override;
};

} // namespace VSTGUI
