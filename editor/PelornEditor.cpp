#include "editor/PelornEditor.h"

#include "engine/EditorLink.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "ui/PelornUI.h"

namespace Qx {

namespace {

int shownPattern(const PelornEditor* editor)
{
    return editor->page ? editor->page->getCurrentPattern() : -1;
}

void setPatternDirty(PelornEditor* editor, bool dirty, int channel)
{
    if (editor->page) editor->page->setDirty(dirty, channel);
}

void installLink()
{
    editorLink().install(shownPattern, setPatternDirty);
}

} // namespace

PelornEditor::PelornEditor(IPlugin* p)
{
    plugin = p;
    installLink();
}


void PelornEditor::processParser()
{
    Global* shared = engine && engine->global ? *engine->global : _global;
    if (!shared) return;
    shared->graphics.take(shared->formula.graphics);
}

bool PelornEditor::onKeyDown(PelornKeyCode key)
{
    lastKeyDown = key;
    ++keyDowns;
    return keyAnswer;
}

bool PelornEditor::onKeyUp(PelornKeyCode key)
{
    lastKeyUp = key;
    ++keyUps;
    return keyAnswer;
}

} // namespace Qx
