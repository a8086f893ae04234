#include "ui/EditorView.h"

#include <algorithm>
#include <cstring>

namespace {
const char* yesNo(bool b)
{
    return b ? "YES" : "NO";
}
std::string text(const char* s)
{
    return s ? s : "";
}
} // namespace

EditorView::EditorView(const Platform::Cocoa::NSRect& frame) : View(frame) {}

void EditorView::setFullscreen(bool on)
{
    if (on)
        enterFullScreenMode();
    else
        exitFullScreenMode();
}

void EditorView::setHelp(Qx::IHelp* help)
{
    helpPanel = help;
    record("setHelp:");
}

void EditorView::showHelp(const char* page, bool keyboard, bool visible)
{
    helpVisible = visible;
    record("showHelp:withKeyboard:isVisible: " + text(page) + " " + yesNo(keyboard) + " " + yesNo(visible));
}

void EditorView::hideHelp()
{
    helpVisible = false;
    record("hideHelp");
}

void EditorView::say(const char* s)
{
    record("say: " + text(s));
}

void EditorView::showHelpPopup(const char* page, int)
{
    record("showHelpPopup:position: " + text(page));
}

void EditorView::showOverlay(bool on)
{
    overlayVisible = on;
    record(std::string("showOverlay: ") + yesNo(on));
}

void EditorView::setOverlay(Qx::IOverlay* o)
{
    overlay = o;
    record(o ? "setOverlay: overlay" : "setOverlay: nil");
}

void EditorView::setHelpOffset(int gap, int bottom)
{
    helpGap = gap;
    statusHeight = bottom;
    record("setHelpOffset:withBottom: " + std::to_string(gap) + " " + std::to_string(bottom));
}

void EditorView::helpFunction(const char* name, char* result, int size)
{
    record("helpFunction:withResult:andSize: " + text(name) + " " + std::to_string(size));
    if (!result || size <= 0) return;
    const size_t n = std::min(functionAnswer.size(), size_t(size - 1));
    std::memcpy(result, functionAnswer.data(), n);
    result[n] = 0;
}

bool EditorView::isHelpVisible()
{
    record("isHelpVisible");
    return helpVisible;
}

bool EditorView::isCollaborating()
{
    record("isCollaborating");
    return collaborating;
}

void EditorView::redrawOverlay()
{
    record("redrawOverlay");
}
