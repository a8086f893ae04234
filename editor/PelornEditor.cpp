#include "editor/PelornEditor.h"

#include "base/IPlugin.h"
#include "component/EditorCalls.h"
#include "engine/EditorLink.h"
#include "engine/Global.h"
#include "base/MemoryFile.h"
#include "base/System.h"
#include "engine/FileCommandScheme.h"
#include "engine/Pelorn.h"
#include "engine/PelornPreferences.h"
#include "model/XMLTag.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/PelornUI.h"
#include "ui/VSTMainFrame.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace Qx {

std::string statusBarText;

namespace {

int shownPattern(const PelornEditor* editor)
{
    return editor->page ? editor->page->getCurrentPattern() : -1;
}

void setPatternDirty(PelornEditor* editor, bool dirty, int channel)
{
    if (editor->page) editor->page->setDirty(dirty, channel);
}

bool patternCursor(const PelornEditor* editor, Position& at)
{
    if (!editor->page) return false;
    at = editor->page->getCursor();
    return true;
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

void copyFolder(char* out, const char* folder)
{
    std::snprintf(out, PelornEditor::kFolderSize, "%s", folder ? folder : "");
}

// The file holds 255 characters a value: a longer folder would be stored cut, naming another
// folder, so the setting keeps what it had and the user is told.
void keepFolder(char* setting, const char* folder, const char* kind)
{
    if (std::strlen(folder) < size_t(XMLTag::kValueSize)) {
        copyFolder(setting, folder);
        return;
    }
    if (_global)
        _global->notify(std::string("ERROR: The ") + kind + " folder is too long to be saved.",
                        Listener::Message, 1.0f);
}

// Whether the folder of a file exists as a folder.
bool folderExists(const std::string& file)
{
    const size_t slash = file.rfind('/');
    struct stat st;
    return slash != std::string::npos && stat(file.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void installLink()
{
    editorLink().install(shownPattern, setPatternDirty, patternCursor);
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
    if (engine) {
        copyFolder(projectFolder, engine->preferences.projectpath);
        copyFolder(instrumentFolder, engine->preferences.instrumentpath);
        copyFolder(sampleFolder, engine->preferences.samplepath);
        loadPreferences();
    }
}

bool PelornEditor::loadPreferences()
{
    return engine && engine->loadPreferences(&_commands);
}

void PelornEditor::savePreferences()
{
    if (!engine) return;
    PelornPreferences& p = engine->preferences;
    const PelornModule& song = engine->song;
    p.version = IPlugin::getVersion();
    // The nudge keeps a tempo such as 119.99999 from being stored as 119.
    p.defaulttempo = std::trunc(song.tempo + 0.0001);
    p.defaultresolution = int32_t(song.speed + 0.0001);
    p.defaultrowsperbeat = song.rowsPerQuarter;
    keepFolder(p.projectpath, projectFolder, "project");
    keepFolder(p.samplepath, sampleFolder, "sample");
    keepFolder(p.instrumentpath, instrumentFolder, "instrument");

    std::string path;
    if (!System::GetPreferencesPath(path, "Quorvalen.ini") || !folderExists(path)) {
        const char* text = "Error saving preferences (Could not access preferences folder).";
        if (mainFrame)
            mainFrame->prompt(text, "Quorvalen", 0);
        else
            VSTMainFrame().prompt(text, "Quorvalen", 0);
        return;
    }
    writeFileReplacing(path, [&](FILE* file) {
        PelornPreferences::beginDocument(file);
        p.save(file);
        _commands.save(file);
        PelornPreferences::endDocument(file);
    });
}

PelornEditor::~PelornEditor()
{
    // The host view and the plug-in may each delete the editor; unbound, it is deleted once.
    if (engine && engine->editor == this) engine->editor = nullptr;
    editorLink().forget(this);
    savePreferences();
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

bool PelornEditor::dispatcher(PELORN_COMMAND command)
{
    commands.push_back(command);
    // File, playback and octave commands, the keyboard reference and the page switch.
    return (command >= NewProject && command <= BaseOctaveUp) || command == HelpKeyboard ||
           command == PatternEditor;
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

void PelornEditor::handOver(const Live::Event& event)
{
    switch (event.type) {
    case 7:
        if (help) help->event(&event);
        break;
    case 8: {
        const uint64_t used = event.size < sizeof event.payload ? event.size : sizeof event.payload;
        CMemoryFile data(event.payload, uint32_t(used));
        vision.update(&data);
        break;
    }
    case 9:
        if (mainFrame && mainFrame->root()) mainFrame->root()->focus();
        break;
    default:
        break;
    }
}

void PelornEditor::update()
{
    ++updates;
    editorLink().take([](PelornEditor* target, const Live::Event& event) { target->handOver(event); });
    if (editorLink().takeDirty(this) && page) page->setDirty(true, -1);
    if (onUpdate) onUpdate();
    if (!toolbar) return;
    toolbar->update();
    if ((toolbar->isAnimated() || toolbar->isDirty()) && toolbarFrame) toolbarFrame->redraw();
}

} // namespace Qx
