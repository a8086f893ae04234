#include "editor/PelornEditor.h"

#include "base/IPlugin.h"
#include "component/EditorCalls.h"
#include "engine/EditorLink.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/PelornUI.h"
#include "ui/VSTMainFrame.h"

#include <cstdio>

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

void destroyEditor(PelornEditor* editor)
{
    delete editor;
}

// The plug-in goes: the editor must not reach it or its engine again.
void detachEditor(PelornEditor* editor)
{
    editor->engine = nullptr;
    editor->plugin = nullptr;
}

int fullScreen(PelornEditor* editor, bool toggle)
{
    auto* view = editor->mainFrame ? dynamic_cast<EditorView*>(editor->mainFrame->window()) : nullptr;
    if (!view) return -1;
    if (toggle) view->setFullscreen(!view->isFullscreen());
    return view->isFullscreen() ? 1 : 0;
}

void installLink()
{
    editorLink().install(shownPattern, setPatternDirty);
    editorCalls().install(destroyEditor, detachEditor, fullScreen);
}

} // namespace

void VersionString(char* out, double version)
{
    if (out) std::snprintf(out, 16, "%.2f", version);
}

PelornEditor::PelornEditor(IPlugin* p)
{
    plugin = p;
    if (p) engine = p->getEngine();
    installLink();
}

PelornEditor::~PelornEditor()
{
    // The host view and the plug-in may each delete the editor; unbound, it is deleted once.
    if (engine && engine->editor == this) engine->editor = nullptr;
    if (plugin) plugin->setEditor(nullptr);
    for (PelornEditor** holder : holders)
        if (*holder == this) *holder = nullptr;
    if (editorView && editorView->getEditor() == this) editorView->setEditor(nullptr);
    if (ownMainFrame && mainFrame == ownMainFrame.get()) mainFrame = nullptr;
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

void PelornEditor::dispatcher(PELORN_COMMAND command)
{
    commands.push_back(command);
}

void PelornEditor::showEditor()
{
    editorShown = true;
    if (!toolbar) return;
    toolbar->getEditButton()->setValue(1);
    toolbar->getEditButton()->setDirty(true);
}

void PelornEditor::open()
{
    if (plugin && plugin->isHostProduct("Quorvalen")) {
        if (toolbarFrame) toolbarFrame->setVisible(false);
        return;
    }
    if (!ownToolbar) ownToolbar = std::make_unique<PelornToolbarUI>(this);
    toolbar = ownToolbar.get();
    if (toolbarFrame) toolbarFrame->setView(toolbar);
}

bool PelornEditor::open(void* view)
{
    openedView = view;
    open();
    return true;
}

void PelornEditor::initEditor(void* view)
{
    editorView = static_cast<EditorView*>(view);
    ownMainFrame = std::make_unique<VSTMainFrame>();
    ownMainFrame->create(editorView, this);
    mainFrame = ownMainFrame.get();
}

void PelornEditor::update()
{
    ++updates;
    if (onUpdate) onUpdate();
    if (!toolbar) return;
    toolbar->update();
    if ((toolbar->isAnimated() || toolbar->isDirty()) && toolbarFrame) toolbarFrame->redraw();
}

} // namespace Qx
