#include "pattern/PelornPatternEditorUI.h"

#include "editor/PelornEditor.h"
#include "engine/EditorLink.h"

namespace Qx {

namespace {

int shownPattern(const PelornEditor* editor)
{
    return editor->patternEditor ? editor->patternEditor->getCurrentPattern() : -1;
}

void setPatternDirty(PelornEditor* editor, bool dirty, int channel)
{
    if (editor->patternEditor) editor->patternEditor->setDirty(dirty, channel);
}

} // namespace

PelornPatternEditorUI::PelornPatternEditorUI(PelornEditor* editor) : editor(editor)
{
    editorLink().install(shownPattern, setPatternDirty);
    if (editor) editor->patternEditor = this;
}

PelornPatternEditorUI::~PelornPatternEditorUI()
{
    if (editor && editor->patternEditor == this) editor->patternEditor = nullptr;
}

void PelornPatternEditorUI::setDirty(bool flag, int channel)
{
    dirtyChannel.store(channel, std::memory_order_relaxed);
    dirty.store(flag, std::memory_order_release);
    dirtyRequests.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Qx
