// New, open, save and the Unity bundle: the dialogs, the unsaved-song rule, the status texts,
// the recent files and the last-used folder.
#include "base/System.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/Undo.h"
#include "platform/cocoa/Window.h"
#include "platform/vstgui/CNewFileSelector.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/PelornUI.h"
#include "ui/VSTMainFrame.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unistd.h>

namespace Qx {

namespace {

// Takes a song through its life on disk: clearing, opening, saving and exporting, with each path
// chosen in a modal dialog. An open first settles the unsaved song, then passes the chosen path to
// the loadModule() overload that stops the engine, loads, and leaves the refresh of the editor to
// afterLoad(). A save writes straight to the engine's project path when it has one, and otherwise
// goes round the dialog until a write succeeds or the user cancels. The folder of a chosen song is
// kept in lastFolder, which seeds the next dialog.
const char* const kSaveFailed =
    "File could not be saved.\nCheck location and file permissions and try again.";

// Compares without regard to case: for "a.ZIP" and ".zip" the lengths are 5 and 4, so the
// comparison starts at offset 1. The length test must come first, or a short path would be read
// from before its start.
bool endsWith(const char* path, const char* suffix)
{
    const size_t n = std::strlen(path), m = std::strlen(suffix);
    return n >= m && strcasecmp(path + n - m, suffix) == 0;
}

// The path chosen in a dialog; empty when cancelled. A save dialog proposes `name` when given.
std::string runDialog(VSTMainFrame* frame, VSTGUI::CNewFileSelector::Style style, const char* title,
                      const char* folder, std::initializer_list<VSTGUI::CFileExtension> types,
                      const char* name = nullptr)
{
    IFrame* root = frame ? frame->root() : nullptr;
    std::unique_ptr<VSTGUI::CNewFileSelector> selector(VSTGUI::CNewFileSelector::create(root, style));
    if (!selector) return {};
    selector->setTitle(title);
    if (folder && folder[0]) selector->setInitialDirectory(folder);
    if (name && name[0]) selector->setDefaultSaveName(name);
    bool first = true;
    for (const VSTGUI::CFileExtension& type : types) {
        // The order of the list matters: the first type becomes the default extension and the rest
        // are merely offered.
        if (first)
            selector->setDefaultExtension(type);
        else
            selector->addFileExtension(type);
        first = false;
    }
    // Cancelling and choosing nothing both give an empty string, like a selector that could not be
    // made, so callers have one case to test.
    if (!selector->runModal() || selector->getNumSelectedFiles() < 1) return {};
    const char* path = selector->getSelectedFile(0);
    return path ? path : "";
}

// The file's name without its folder.
const char* baseName(const char* path)
{
    // The result points into the argument, so it lives no longer than that. saveModule() also
    // relies on this when it subtracts the two pointers to get the folder's length.
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool folderExists(const char* path)
{
    // The slash stays in the tested path: "/a/b.kv" tests "/a/", which fails if "a" is a plain
    // file.
    const char* slash = std::strrchr(path, '/');
    return slash && access(std::string(path, size_t(slash - path) + 1).c_str(), F_OK) == 0;
}

} // namespace

class Undo* PelornEditor::undoHistory() const
{
    return patternEditor ? patternEditor->undoHistory() : nullptr;
}

// The undo history decides: with no history or fewer than two entries there is nothing to lose.
// From two entries on, the song is unsaved unless entry 0 carries the saved label; a null entry 0
// counts as unsaved.
bool PelornEditor::isUnsaved() const
{
    const class Undo* history = undoHistory();
    if (!history || history->count() < 2) return false;
    const Undo::Entry* newest = history->entry(0);
    return !(newest && std::strstr(newest->label, "Saved version."));
}

// With saveAs true, a song that already has a project path still goes through the save dialog.
bool PelornEditor::confirmOpen(bool saveAs)
{
    return askToSave("Save previous document before opening?", "Open...", saveAs);
}

bool PelornEditor::confirmClose()
{
    return askToSave("Save the song before closing?", "Close...", false);
}

bool PelornEditor::askToSave(const char* question, const char* title, bool saveAs)
{
    if (!isUnsaved()) return true;
    // Answer 6 goes on only if the save succeeds, so cancelling the save dialog also calls off the
    // open or close. Answer 7 goes on without saving, and any other answer stops.
    switch (prompt(question, title, 3)) {
    case 6:
        return saveModule(saveAs);
    case 7:
        return true;
    default:
        return false;
    }
}

void PelornEditor::rememberFolder(const char* path)
{
    // The stored folder keeps its slash: "/a/b.kv" gives "/a/" with length 3, while "/b.kv" gives
    // length 1 and is ignored. A folder too long for the buffer and its terminator leaves the old
    // one in place.
    const char* slash = std::strrchr(path, '/');
    if (!slash) return;
    const size_t length = size_t(slash - path) + 1;
    // A file directly in the root names no folder worth keeping.
    if (length < 3 || length >= sizeof lastFolder) return;
    std::memcpy(lastFolder, path, length);
    lastFolder[length] = 0;
}

void PelornEditor::addRecent(const std::string& path)
{
    if (!recentFiles.empty() && recentFiles.front() == path) return;
    recentFiles.add(path);
}

void PelornEditor::updateTitle()
{
    Platform::Cocoa::Window* window = editorView ? Platform::Cocoa::Window::forView(editorView) : nullptr;
    if (!window || !engine) return;
    // A song read from a module carries the module's name until it is saved as a project.
    const char* path = engine->projectPath[0] ? engine->projectPath : engine->modulePath;
    std::string title = isUnsaved() ? "*" : "";
    title += !path[0] ? "Untitled" : baseName(path);
    title += " - Quorvalen";
    if (window->title() != title) window->setTitle(title);
}

bool PelornEditor::newModule()
{
    if (prompt("This will erase all music data in the pattern. Are you sure?", "New...", 4) != 6)
        return false;
    playlist.clear();
    if (engine) {
        engine->clear();
        engine->song.order.init();
    }
    if (patternEditor) patternEditor->reset();
    setPage(1, true);
    notify("Project cleared.", 1, 0.0f);
    return true;
}

void PelornEditor::loadModule()
{
    if (!confirmOpen(true)) {
        notify("Loading... cancelled.", 0, -1.0f);
        return;
    }
    const std::string path =
        runDialog(mainFrame, VSTGUI::CNewFileSelector::kSelectFile, "Open Project...", lastFolder,
                  {{"Quorvalen Project", "kv"},
                   {"Compressed Archive", "zip", "application/zip"},
                   {"Quorvalen Playlist", "kvy", "application/kvy"}});
    if (path.empty())
        notify("Loading... cancelled.", 0, -1.0f);
    else
        loadModule(path.c_str(), false);
    redraw();
}

// True means a complete load or a playlist that was read; a song read with errors returns false
// although the editor now shows it.
bool PelornEditor::loadModule(const char* path, bool fromPlaylist)
{
    if (!path || !path[0] || !engine) return false;
    if (std::strlen(path) >= size_t(Pelorn::kPathSize)) {
        notify("Loading... failed.", 0, -1.0f);
        return false;
    }
    // The copy keeps the name valid even if the caller's pointer leads into storage that clearing
    // the playlist or loading changes.
    const std::string file = path;
    // Songs started from a playlist must skip this branch, or loading one would clear the list it
    // came from.
    if (!fromPlaylist) {
        playlist.clear();
        const char* dot = std::strrchr(file.c_str(), '.');
        if (dot && strcasecmp(dot, ".kvy") == 0) {
            if (!playlist.load(file.c_str())) return false;
            addRecent(file);
            return true;
        }
    }
    notify("Loading...", 0, 0.0f);
    redraw();
    // The history stays until the load is known to be complete.
    if (patternEditor) patternEditor->resetView();
    engine->stopNow();
    // The mode is read again after the stop, and any value but 1 refuses the load, so the song is
    // not replaced under a running engine.
    if (engine->playMode.load() != 1) {
        notify("ERROR: Error: You cannot load a song while Quorvalen is playing.", 1, 1.0f);
        return false;
    }
    // 0 means failed, 1 read with errors and 2 complete; afterLoad() runs for both 1 and 2.
    const int result = engine->load(file.c_str());
    if (result == 0)
        notify("Loading... failed.", 0, -1.0f);
    else
        afterLoad(result, file.c_str());
    rememberFolder(file.c_str());
    return result == 2;
}

void PelornEditor::afterLoad(int result, const char* path)
{
    std::string temp;
    if (System::GetPreferencesPath(temp, "~zelktmp.obj")) std::remove(temp.c_str());
    if (System::GetPreferencesPath(temp, "~zelktmp.htm") && access(temp.c_str(), R_OK) == 0) {
        if (mainFrame) mainFrame->help(temp.c_str(), 0);
    } else if (help) {
        help->visible = false;
    }
    notify(result == 1 ? "Loading... error." : "Loading... complete.", 0, -1.0f);

    // find() counts from 0 and the selection from 1: index 0 selects instrument 1 and 261 selects
    // 262. A negative index keeps the current selection.
    const int pn = engine->song.instruments.find("Pn");
    if (pn >= 0 && pn <= 261) setCurrentInstrument(pn + 1);
    if (patternEditor) {
        patternEditor->setCurrentPattern(0, true);
        patternEditor->updateAll(false);
    }
    updateInstrumentMenu();
    setPage(1, false);
    // After a load with errors the undo history is kept and the path stays out of the recent
    // files.
    if (result == 2) {
        if (patternEditor) patternEditor->clearUndo();
        addRecent(path);
    }
}

bool PelornEditor::saveModule(bool saveAs)
{
    if (!engine) return false;
    // A failed direct write doesn't return; it falls through to the dialog so the user can pick
    // another place.
    if (!saveAs && engine->projectPath[0] && engine->save(engine->projectPath, 0)) {
        notify("Saving... complete (updated).", 1, 0.0f);
        redraw();
        addRecent(engine->projectPath);
        return true;
    }
    // A song read from a module is proposed as a project of the module's name beside it: the
    // module itself is never written over.
    std::string folder = lastFolder, name;
    // For "/m/tune.abc" this proposes "tune.kv" in "/m/". A dot at position 0 is not taken as an
    // extension, so ".abc" becomes ".abc.kv" and not a bare ".kv".
    if (!engine->projectPath[0] && engine->modulePath[0]) {
        const char* module = engine->modulePath;
        const char* base = baseName(module);
        folder.assign(module, size_t(base - module));
        name = base;
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
        name += ".kv";
    }
    // A failed write asks again until the user writes somewhere or cancels.
    for (;;) {
        const std::string chosen = runDialog(
            mainFrame, VSTGUI::CNewFileSelector::kSelectSaveFile, "Save Project...", folder.c_str(),
            {{"Quorvalen Project", "kv"}, {"Compressed Archive", "zip", "application/zip"}}, name.c_str());
        if (chosen.empty()) {
            notify("Saving... cancelled.", 0, -1.0f);
            redraw();
            return false;
        }
        notify("Saving...", 0, 0.0f);
        redraw();
        char path[Pelorn::kPathSize];
        const bool named = endsWith(chosen.c_str(), ".zip") || endsWith(chosen.c_str(), ".kv");
        const int length = std::snprintf(path, sizeof path, named ? "%s" : "%s.kv", chosen.c_str());
        // snprintf returns the length it needed, so a value of at least the buffer size means the
        // path was cut. Such a path is never passed to the engine.
        const bool fits = length >= 0 && length < int(sizeof path);
        const bool ok = fits && engine->save(path, 0);
        if (ok) {
            std::memcpy(engine->projectPath, path, sizeof path);
            engine->modulePath[0] = 0;
            notify("Saving... complete.", 0, -1.0f);
            addRecent(path);
        } else {
            notify("Saving... failed.", 0, -1.0f);
        }
        // A folder that is not there would only seed the next dialog with the same failure.
        if (fits && (ok || folderExists(path))) rememberFolder(path);
        redraw();
        if (ok) return true;
        prompt(kSaveFailed, "Quorvalen Error", 0);
        // After a failure in an existing folder this reopens the dialog there; if the folder was
        // missing, lastFolder still holds the earlier one.
        folder = lastFolder;
    }
}

// An export leaves the project path, the recent files and lastFolder alone, so the next save still
// goes to the project. Unlike saveModule(), it tries once and doesn't ask again.
void PelornEditor::saveUnity()
{
    if (!engine) return;
    const std::string path = runDialog(mainFrame, VSTGUI::CNewFileSelector::kSelectSaveFile,
                                       "Export to Unity...", nullptr, {{"Quorvalen Unity Bundle", "kvu"}});
    if (path.empty()) {
        notify("Export to Unity... cancelled.", 0, -1.0f);
        return;
    }
    notify("Exporting to Unity...", 0, 0.0f);
    redraw();
    if (path.size() < size_t(Pelorn::kPathSize) && engine->save(path.c_str(), 2)) {
        notify("Exporting to Unity... complete.", 0, -1.0f);
        return;
    }
    notify("Exporting to Unity... failed.", 0, -1.0f);
    prompt(kSaveFailed, "ERROR", 0);
}

bool PelornEditor::import()
{
    if (!importer) return false;
    importer->show(true);
    return importer->isOpen();
}

} // namespace Qx
