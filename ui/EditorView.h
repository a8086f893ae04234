#pragma once
// The view inside the host view that carries the editor: its frames draw into it, and it shows
// the help panel and the overlay. This form keeps the help panel's state and records every
// help message it receives, in order, with its arguments ("showHelp:withKeyboard:isVisible:
// res://Welcome.htm NO YES"); the help browser itself belongs to the help viewer.
#include "platform/cocoa/View.h"

#include <string>
#include <vector>

namespace Qx {
class IEditor;
class IHelp;
class IOverlay;
} // namespace Qx

class EditorView : public Platform::Cocoa::View
{
public:
    explicit EditorView(const Platform::Cocoa::NSRect& frame = {});

    void setEditor(Qx::IEditor* e) { editor = e; }
    Qx::IEditor* getEditor() const { return editor; }

    bool isFullscreen() const { return isInFullScreenMode(); }
    void setFullscreen(bool on);

    void setHelp(Qx::IHelp* help);
    void showHelp(const char* page, bool keyboard, bool visible);
    void hideHelp();
    void say(const char* text);
    void showHelpPopup(const char* page, int position);
    void showOverlay(bool on);
    void setOverlay(Qx::IOverlay* overlay);
    void setHelpOffset(int gap, int bottom);
    // Runs a function of the current help page into result (at most size bytes, terminated).
    void helpFunction(const char* name, char* result, int size);
    bool isHelpVisible();
    bool isCollaborating();
    void redrawOverlay();

    // Every help message so far, oldest first.
    const std::vector<std::string>& messages() const { return log; }
    void clearMessages() { log.clear(); }
    // What the help page's functions answer, and whether a collaboration runs (tests).
    std::string functionAnswer;
    bool collaborating = false;

    int helpGap = 0;
    int statusHeight = 0;
    Qx::IHelp* helpPanel = nullptr;
    Qx::IOverlay* overlay = nullptr;
    bool overlayVisible = false;

private:
    void record(const std::string& message) { log.push_back(message); }

    Qx::IEditor* editor = nullptr;
    bool helpVisible = false;
    std::vector<std::string> log;
};
