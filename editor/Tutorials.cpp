// The help menu's actions, and the tutorial, exercise, example and etude packages it opens:
// project archives among the bundle's resources with an optional page and detection video.
#include "base/Desktop.h"
#include "base/MemoryFile.h"
#include "base/System.h"
#include "editor/EditorPage.h"
#include "editor/HelpMenu.h"
#include "editor/PelornEditor.h"
#include "editor/PelornHelpUI.h"
#include "engine/Pelorn.h"
#include "model/Zip.h"
#include "ui/VSTMainFrame.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace Qx {

// Carries out the help menu's commands and opens tutorial packages. loadTutorial() asks first,
// then either loads the package into the engine under the song lock or unzips only its page, and
// in both cases passes the archive to loadVideo() before showing the help. The last package shown
// with text is remembered, so choosing it again just reopens its page while that file exists. The
// help panel may be absent or of another type, so each use of it is guarded.
VSTGUI::CResourceDescription PelornEditor::currentTutorial;
bool (*PelornEditor::fetch)(const char*, std::string&) = nullptr;

namespace {

// The current tutorial's name lives here; the description points at it.
std::string currentName;

bool startsWith(const char* s, const char* prefix)
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Packages whose page drives the work: shown with keyboard focus.
bool isPageDriven(const char* name)
{
    return startsWith(name, "Exercise") || std::strcmp(name, "Corvane.zip") == 0 ||
           std::strcmp(name, "GameMusic.zip") == 0;
}

// The answer selects the question loadTutorial() asks, and makes the help text count as present
// even when the archive holds no page.
bool isInteractive(const char* name)
{
    return startsWith(name, "Tutorial") || isPageDriven(name);
}

bool isOverlay(const char* name)
{
    return std::strcmp(name, "Tutorial15.zip") == 0 || startsWith(name, "ExerciseVelk");
}

// An empty path counts as missing, which covers a preferences path that could not be found.
bool exists(const std::string& path)
{
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

// The first key bound to a command of the live scheme; an empty key when there is none.
PelornKeyCode firstKey(const char* command)
{
    const PelornCommand* c = _commands.getChild(command);
    return c && !c->keys.empty() ? c->keys.front().key : PelornKeyCode{};
}

} // namespace

void PelornEditor::helpMenu(int id, const char* key)
{
    switch (id) {
    case HelpMenu::ShowHelp:
        if (mainFrame && help) mainFrame->help(nullptr, help->visible ? 8 : 6);
        break;
    case HelpMenu::GettingStarted:
        if (mainFrame) mainFrame->help("res://Welcome.htm", 6);
        break;
    case HelpMenu::ContextHelp:
        // Replaying the bound key sends the menu item through the same handler as the keyboard, so
        // it follows the user's bindings.
        onKeyDown(firstKey("HelpContext"));
        break;
    case HelpMenu::KeyboardShortcuts:
        onKeyDown(firstKey("HelpKeyboard"));
        break;
    case HelpMenu::CodeReference:
        if (mainFrame) mainFrame->help("CodeReference.htm", 12);
        break;
    case HelpMenu::LiveControl:
        // Called with null to drop the detections of an earlier package before this page is shown.
        loadVideo(nullptr);
        if (mainFrame) mainFrame->help("res://Controller.htm", 7);
        break;
    case HelpMenu::VideoTutorials:
        System::OpenURL(HelpMenu::videoLink);
        break;
    case HelpMenu::Tutorial:
    case HelpMenu::Example:
    case HelpMenu::Etude:
        if (key && key[0]) loadTutorial(VSTGUI::CResourceDescription(key));
        break;
    case HelpMenu::EtudesIntroduction:
        if (mainFrame) mainFrame->help("res://Etudes.htm", 6);
        break;
    default:
        break;
    }
}

void PelornEditor::loadTutorial(const VSTGUI::CResourceDescription& package)
{
    if (package.type != VSTGUI::CResourceDescription::kStringType || !package.name || !package.name[0])
        return;
    // The copy is needed because package.name may point into currentName, which is assigned
    // further down.
    const std::string name = package.name;
    auto* panel = dynamic_cast<PelornHelpUI*>(help);
    std::string page;
    System::GetPreferencesPath(page, "~zelktmp.htm");

    // Choosing the current package again shows its page without asking and without touching the
    // song. If the page file is gone, the code carries on as for a new choice.
    if (currentTutorial.type == VSTGUI::CResourceDescription::kStringType && name == currentName) {
        if (panel && isOverlay(name.c_str())) panel->overlay = true;
        if (exists(page)) {
            if (mainFrame) mainFrame->help(page.c_str(), 6);
            if (panel) panel->setWidth(PelornHelpUI::kTutorialWidth);
            return;
        }
        if (mainFrame) mainFrame->help(nullptr, 8);
    }

    const bool interactive = isInteractive(name.c_str());
    // Any answer but 6 leaves the song as it is but does not end the method: the page and the
    // video are still handled below.
    const int answer =
        interactive
            ? prompt("Loading the interactive version will clear the current music. (Selecting \"No\" "
                     "will just show the tutorial text.)",
                     "Load interactive tutorial...? ", 4)
            : prompt("This will clear all music data in the pattern. Are you sure?", "Load example...", 4);

    // A package missing from the resources reads as an empty archive.
    CMemoryFile archive;
    char path[System::kPathSize];
    if (System::GetResourcePath(path, name.c_str(), nullptr)) archive.open(path);
    const bool hasPage = archive.size > 0 && ZIP::contains(&archive, "readme.htm");
    const bool showText = hasPage || interactive;

    if (answer == 6 && engine) {
        // Playback is stopped before the wait for the lock. If the lock does not come in time, the
        // method returns before the paths or the song have changed.
        engine->stopNow();
        if (!engine->song.lock(Pelorn::kLoadLockTimeout)) {
            notify("ERROR: Song in use - stop playback before loading a new file.", 1, 1.0f);
            return;
        }
        // Without clearing both paths, a later saveModule(false) could write the tutorial over the
        // song that was open before.
        engine->projectPath[0] = 0;
        engine->modulePath[0] = 0;
        if (archive.size > 0) engine->loadQx(archive);
        engine->updateFrames();
        engine->prepareSong(true, nullptr, false);
        engine->preparePatterns(true, nullptr);
        const int pn = engine->song.instruments.find("Pn");
        if (pn >= 0 && pn <= 261) setCurrentInstrument(pn + 1);
        if (patternEditor) {
            patternEditor->reset();
            patternEditor->updateAll(true);
        }
        setPage(1, false);
        // The lock is held from the load through the preparation and the editor's refresh; a
        // return added in between would leave the song locked.
        engine->song.unlock();
    } else if (answer != 6 && hasPage && !page.empty()) {
        // Written byte for byte; the entry's name never reaches the file system.
        ZIP::unzip(&archive, page.c_str(), "readme.htm");
    }

    // This runs whatever the answer was, and an empty archive passes null, so detections from the
    // previous package never stay behind.
    loadVideo(archive.size > 0 ? &archive : nullptr);

    if (panel) panel->text = showText;
    if (!showText) {
        if (mainFrame) mainFrame->help(nullptr, 8);
        return;
    }
    // The name must be assigned before the description is built, since the assignment can move the
    // characters the description points at.
    currentName = name;
    currentTutorial = VSTGUI::CResourceDescription(currentName.c_str());
    if (panel) panel->page = name;
    if (exists(page)) {
        if (mainFrame) mainFrame->help(page.c_str(), isPageDriven(name.c_str()) ? 7 : 6);
        if (panel) panel->setWidth(PelornHelpUI::kTutorialWidth);
    } else if (mainFrame) {
        mainFrame->help(nullptr, 8);
    }
}

void PelornEditor::loadVideo(CMemoryFile* package)
{
    std::string temp;
    if (System::GetPreferencesPath(temp, "~zelktmp.obj")) std::remove(temp.c_str());
    auto* panel = dynamic_cast<PelornHelpUI*>(help);
    CMemoryFile data;
    AI::Video& video = vision.video;
    // The order of the tests matters: load() needs the unzipped data, and the frames are looked at
    // only after a successful load. An entry without frames is treated like a missing one.
    if (package && package->size > 0 && ZIP::unzip(package, &data, "video.obj") && video.load(&data) &&
        !video.frames.empty()) {
        video.currentFrame = 0;
        if (panel) panel->setVideo(&video);
        notify("Object detections loaded successfully.", 1, 0.0f);
        return;
    }
    // Also reached after a failed load(), which may have left part of its data in the video.
    video.records.clear();
    video.frames.clear();
    video.currentFrame = 0;
    // The panel holds a pointer to the editor's own video, so it is given null once there is
    // nothing to draw.
    if (panel) panel->setVideo(nullptr);
}

} // namespace Qx
